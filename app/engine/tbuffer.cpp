// Transaction records and the transaction buffer: the two storage forms, the packed item
// form, the tax shift and price level inside the fields, and the buffer operations. The
// record layouts are described in tbuffer.h; they are file and wire formats.
#include "app/engine/tbuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/main.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/records.h"

// The WM names of the scratch record and of the header records are those records' fields.
static_assert(WM_ScratchCode.offset == TRec_Code.offset);
static_assert(WM_ScratchFlags.offset == TRec_Flags.offset);
static_assert(WM_TBuf.offset == WM_TBUF_OFFSET && WM_TBUF_RECORDS == TBUF_CAPACITY);
constexpr u32 header_field(u32 record, u32 offset) {
  return WM_TBUF_OFFSET + TREC_SIZE * record + offset;
}
static_assert(WM_TicketReceiptHigh.offset == header_field(0, TRec_HeadNumberHigh.offset));
static_assert(WM_TicketReceiptLow.offset == header_field(0, TRec_HeadNumberLow.offset));
static_assert(WM_TicketClerk.offset == header_field(0, TRec_HeadClerk.offset));
static_assert(WM_TicketSalPer.offset == header_field(0, TRec_HeadSalPer.offset));
static_assert(WM_TicketDay.offset >= header_field(1, TRec_DateTime.offset) &&
              WM_TicketYear.offset + 2 <=
                  header_field(1, TRec_DateTime.offset + TRec_DateTime.size));
static_assert(WM_TicketTaxExempt.offset == header_field(1, TRec_TaxExempt.offset));
static_assert(WM_TicketBalKind.offset == header_field(2, TRec_Code.offset));
static_assert(WM_TicketBalNo.offset == header_field(2, TRec_CheckNo.offset));
static_assert(WM_SeatFirstRec.offset == header_field(2, TRec_SeatFirst.offset));
static_assert(WM_BillCounter.offset == header_field(2, TRec_BillCounter.offset));

namespace {

using u64 = std::uint64_t;

constexpr u32 SHIFT_UNIT = 100000000;  // the tax shift in the binary form: digits 8 and 9
constexpr u32 PACKED_QTY_LIMIT = 100000;
constexpr u32 PACKED_VALUE_LIMIT = 1000000;
constexpr u8 PRINT_STYLE_BITS = 0x07;  // high byte of PrinterSelection: 0x700

bool bcd_form() {
  return (AM_NumFormat.get() & 1) != 0;
}
bool taxes_exist() {
  return AM_TaxCount.get() != 0;
}

u8 to_bcd2(int v) {
  v %= 100;
  return static_cast<u8>((v / 10) << 4 | (v % 10));
}
int from_bcd2(u8 b) {
  return (b >> 4) * 10 + (b & 15);
}
// The 16 digits of a as a whole number, its decimals ignored.
u64 digits_of(const Bcd& a) {
  u64 v = 0;
  for (int i = 8; i >= 1; --i) v = v * 100 + static_cast<u64>((a.b[i] >> 4) * 10 + (a.b[i] & 15));
  return v;
}
// value x 10^-decimals, negative when asked and non-zero.
Bcd make_number(u32 value, int decimals, bool negative) {
  Bcd a;
  DWordBcd(a, value);
  a.b[0] = static_cast<u8>(decimals | (negative && value != 0 ? BCD_SIGN : 0));
  return a;
}

// Field 1 (which 0) or field 2 (which 1) in the storage form in force: the 8 digit bytes
// of a Bcd in the BCD form, its lowest 10 digits as a u32 in the binary form. The Bcd's
// header byte (sign and decimals) is the caller's.
void read_field(const u8* rec, int which, Bcd& bcd) {
  if (bcd_form())
    std::memcpy(bcd.b + 1, which == 0 ? TRec_Field1Bcd.ptr(rec) : TRec_Field2Bcd.ptr(rec), 8);
  else
    DWordBcd(bcd, which == 0 ? TRec_Field1Binary.get(rec) : TRec_Field2Binary.get(rec));
}
void write_field(u8* rec, int which, const Bcd& bcd) {
  if (bcd_form())
    std::memcpy(which == 0 ? TRec_Field1Bcd.ptr(rec) : TRec_Field2Bcd.ptr(rec), bcd.b + 1, 8);
  else if (which == 0)
    TRec_Field1Binary.set(rec, BcdDWord(bcd));
  else
    TRec_Field2Binary.set(rec, BcdDWord(bcd));
}
void clear_field(u8* rec, int which) {
  if (bcd_form())
    std::memset(which == 0 ? TRec_Field1Bcd.ptr(rec) : TRec_Field2Bcd.ptr(rec), 0, 8);
  else if (which == 0)
    TRec_Field1Binary.set(rec, 0);
  else
    TRec_Field2Binary.set(rec, 0);
}
// The u32 of a field in the binary form.
u32 binary_field(const u8* rec, int which) {
  return which == 0 ? TRec_Field1Binary.get(rec) : TRec_Field2Binary.get(rec);
}
// The 8 digit bytes of a field in the BCD form.
const u8* bcd_field(const u8* rec, int which) {
  return which == 0 ? TRec_Field1Bcd.ptr(rec) : TRec_Field2Bcd.ptr(rec);
}

// The tax shift inside a quantity: BCD form digit byte 8 as it stands, binary form the two
// digits of digit byte 5.
int take_shift(Bcd& qty, bool clear) {
  int shift;
  if (bcd_form()) {
    shift = qty.b[8];
    if (clear) qty.b[8] = 0;
  } else {
    shift = from_bcd2(qty.b[5]);
    if (clear) qty.b[5] = 0;
  }
  return shift;
}
void put_shift(Bcd& qty, int shift) {
  if (bcd_form())
    qty.b[8] = static_cast<u8>(shift);
  else
    qty.b[5] = to_bcd2(shift);
}

// The price level inside a unit price. Where it lies: BCD form digit byte 8 as it stands;
// binary form with fewer than 5 level records and no course levels the high nibble of digit
// byte 5; otherwise digit byte 5 as two digits (values 0-41 only, so that the u32 holds it).
bool course_levels() {
  return Param(P_COURSE_BASE) != 0;
}
enum class LevelPlace { Byte8, HighNibble, TwoDigits };
LevelPlace level_place() {
  if (bcd_form()) return LevelPlace::Byte8;
  if (AM_LevelCount.get() < 5 && !course_levels()) return LevelPlace::HighNibble;
  return LevelPlace::TwoDigits;
}
void put_level(Bcd& price, int value) {
  switch (level_place()) {
    case LevelPlace::Byte8:
      price.b[8] = static_cast<u8>(value);
      break;
    case LevelPlace::HighNibble:
      price.b[5] = static_cast<u8>((price.b[5] & 0x0F) | (value & 0x0F) << 4);
      break;
    case LevelPlace::TwoDigits:
      if (value < 42) price.b[5] = to_bcd2(value);
      break;
  }
}
int take_level(Bcd& price, bool clear) {
  int value = 0;
  switch (level_place()) {
    case LevelPlace::Byte8:
      value = price.b[8];
      if (clear) price.b[8] = 0;
      break;
    case LevelPlace::HighNibble:
      value = price.b[5] >> 4;
      if (clear) price.b[5] &= 0x0F;
      break;
    case LevelPlace::TwoDigits:
      value = from_bcd2(price.b[5]);
      if (clear) price.b[5] = 0;
      break;
  }
  return value;
}

// The three 20-bit values of a packed item record.
struct Packed {
  u32 v1, v2, v3;
  int level;  // price level - 1
};
Packed unpack(const u8* rec) {
  const u8 high = TRec_PackedHigh.get(rec), level = TRec_PackedLevel.get(rec);
  return {TRec_PackedQty.get(rec) | static_cast<u32>(high >> 4) << 16,
          TRec_PackedPrice.get(rec) | static_cast<u32>(high & 0x0F) << 16,
          TRec_PackedAmount.get(rec) | static_cast<u32>(level >> 4) << 16, level & 0x0F};
}

// The quantity as the packed form keeps it: 3 decimals, or at most 3 with option 506.
Bcd packed_quantity(const Bcd& qty) {
  Bcd q = qty;
  if (!Option(OPT_WEIGHT_FORM) || (q.b[0] & BCD_DECIMALS) > 3) BcdRound(q, 3);
  return q;
}

// Index of the first record from `from` on that is an unvoided record of the code with the
// tax shift of the item in work, the opposite of qty as its quantity and price as its unit
// price; 0 when there is none.
int find_item(u16 code, const Bcd& qty, const Bcd& price) {
  const Bcd opposite = BcdNegated(qty);
  const int n = TBufCount();
  for (int i = TBufSeatStart(); i < n; ++i) {
    u8* rec = TBufRecord(i);
    if (TRecCode(rec) != code || TRec_Flags.has(rec, TREC_FLAG_VOIDED)) continue;
    Bcd q, p;
    TRec_RW(0, q, rec);
    TRec_RW(1, p, rec);
    if (take_shift(q, true) != WM_TaxShift.get()) continue;
    if (BcdCompare(q, opposite) == 0 && BcdCompare(p, price) == 0) return i;
  }
  return 0;
}

}  // namespace

// --- Records ---------------------------------------------------------------------------------

u8* TRecScratch() {
  return WM_ScratchRecord.ptr();
}

u8* TBufRecord(int i) {
  if (i < 0 || i >= TBUF_CAPACITY) return nullptr;
  return WM_TBuf.ptr() + TREC_SIZE * static_cast<u32>(i);
}

u16 TRecCode(const u8* rec) {
  return TRec_Code.get(rec);
}

void TRecSetCode(u8* rec, u16 code) {
  TRec_Code.set(rec, code);
}

int TRecBcdForm() {
  return bcd_form() ? 1 : 0;
}

u32 TRecCopySize() {
  return bcd_form() ? TREC_SIZE : TREC_BINARY_SIZE;
}

int TRecPacked(const u8* rec) {
  return TRecCode(rec) > CODE_DEPT_BASE &&
                 (TRec_Flags.get(rec) & TREC_FLAG_NIBBLE) >= TREC_PACKED_NIBBLE
             ? 1
             : 0;
}

// Field transfers in the storage form in force; see the header for the ops. The flag byte
// has room for 7 decimals of field 1, so a value with more is rounded to 7 first (bit 3 of
// the flag byte is a mark of its own and must not be hit).
void TRec_RW(int op, Bcd& bcd, u8* rec) {
  switch (op) {
    case 0:
      read_field(rec, 0, bcd);
      bcd.b[0] = TRec_Flags.get(rec) & (TREC_FLAG_NEG1 | TREC_FLAG_DECIMALS);
      break;
    case 1:
      read_field(rec, 1, bcd);
      bcd.b[0] = TRec_Flags.has(rec, TREC_FLAG_NEG2) ? BCD_SIGN : 0;
      break;
    case 100: {
      Bcd v = bcd;
      if ((v.b[0] & BCD_DECIMALS) > TREC_FLAG_DECIMALS) BcdRound(v, TREC_FLAG_DECIMALS);
      write_field(rec, 0, v);
      TRec_Flags.clear(rec, TREC_FLAG_NEG1 | TREC_FLAG_DECIMALS);
      TRec_Flags.mark(rec, v.b[0] & (BCD_SIGN | TREC_FLAG_DECIMALS));
      break;
    }
    case 101:
      write_field(rec, 1, bcd);
      TRec_Flags.clear(rec, TREC_FLAG_NEG2);
      if ((bcd.b[0] & BCD_SIGN) != 0) TRec_Flags.mark(rec, TREC_FLAG_NEG2);
      break;
    default:
      break;
  }
}

void GetTRec(Bcd* qty, Bcd* amount) {
  if (qty != nullptr) TRec_RW(0, *qty, TRecScratch());
  if (amount != nullptr) TRec_RW(1, *amount, TRecScratch());
}

// Quantity: value 1 modulo 100000 with 3 decimals (with option 506 the decimals of the flag
// nibble: 12 -> 0 ... 15 -> 3), negative with flag bit 7, its tax shift (value 1 / 100000)
// put back when taxes exist. Unit price: value 2 modulo 1000000, negative with flag bit 6,
// with the price level of byte 9 put in where ExtractPriceLevel looks for it. Amount:
// value 3 modulo 1000000, negative when exactly one of the two sign bits is set.
void GetTRec1(Bcd* qty, Bcd* price, Bcd* amount) {
  const u8* rec = TRecScratch();
  const Packed p = unpack(rec);
  const bool qty_negative = TRec_Flags.has(rec, TREC_FLAG_NEG1);
  const bool price_negative = TRec_Flags.has(rec, TREC_FLAG_NEG2);
  if (qty != nullptr) {
    int decimals = 3;
    if (Option(OPT_WEIGHT_FORM)) {
      const int nibble = TRec_Flags.get(rec) & TREC_FLAG_NIBBLE;
      if (nibble >= TREC_PACKED_NIBBLE && nibble < TREC_PACKED_THOUSANDTHS)
        decimals = nibble - TREC_PACKED_NIBBLE;
    }
    *qty = make_number(p.v1 % PACKED_QTY_LIMIT, decimals, qty_negative);
    const int shift = static_cast<int>(p.v1 / PACKED_QTY_LIMIT);
    if (shift != 0 && taxes_exist()) StoreTaxShift(shift, *qty);
  }
  if (price != nullptr) {
    *price = make_number(p.v2 % PACKED_VALUE_LIMIT, 0, price_negative);
    if (p.level != 0) put_level(*price, course_levels() ? 10 * std::min(p.level, 3) : p.level);
  }
  if (amount != nullptr)
    *amount = make_number(p.v3 % PACKED_VALUE_LIMIT, 0, qty_negative != price_negative);
}

int TRecPackFits(const Bcd& qty, const Bcd& price, const Bcd& amount, int shift) {
  const Bcd q = packed_quantity(qty);
  if (digits_of(q) >= PACKED_QTY_LIMIT || digits_of(price) >= PACKED_VALUE_LIMIT ||
      digits_of(amount) >= PACKED_VALUE_LIMIT || (taxes_exist() && (shift < 0 || shift > 7))) {
    ErrorNumber.set(ERR_ENTRY_TOO_HIGH);
    return 0;
  }
  return 1;
}

int TRecFieldFits(const Bcd& value) {
  if (bcd_form() || digits_of(value) <= 0xFFFFFFFFu) return 1;
  ErrorNumber.set(ERR_ENTRY_TOO_HIGH);
  return 0;
}

int TRecPackItem(u8* rec, const Bcd& qty, const Bcd& price, const Bcd& amount, int level,
                 int shift) {
  if (TRecPackFits(qty, price, amount, shift) == 0) return 0;
  const bool weight_form = Option(OPT_WEIGHT_FORM) != 0;
  const Bcd q = packed_quantity(qty);
  const int decimals = q.b[0] & BCD_DECIMALS;
  const u64 qty_digits = digits_of(q);
  const u64 price_digits = digits_of(price);
  const u64 amount_digits = digits_of(amount);
  const bool with_shift = taxes_exist();
  const u32 v1 = static_cast<u32>(qty_digits) + (with_shift ? PACKED_QTY_LIMIT * shift : 0);
  const u32 v2 = static_cast<u32>(price_digits);
  const u32 v3 = static_cast<u32>(amount_digits);
  const int nibble = AM_LevelCount.get() != 0 && level >= 1 && level <= 16 ? level - 1 : 0;
  TRec_Flags.set(
      rec, static_cast<u8>((weight_form ? TREC_PACKED_NIBBLE + decimals : TREC_PACKED_THOUSANDTHS) |
                           (BcdIsNegative(price) ? TREC_FLAG_NEG2 : 0) |
                           (BcdIsNegative(qty) ? TREC_FLAG_NEG1 : 0)));
  TRec_PackedQty.set(rec, static_cast<u16>(v1));
  TRec_PackedPrice.set(rec, static_cast<u16>(v2));
  TRec_PackedAmount.set(rec, static_cast<u16>(v3));
  TRec_PackedLevel.set(rec, static_cast<u8>(nibble | (v3 >> 16) << 4));
  TRec_PackedHigh.set(rec, static_cast<u8>((v2 >> 16) | (v1 >> 16) << 4));
  return 1;
}

int TRec_Zero(int which, const u8* rec) {
  if (which != 0 && which != 1) return 0;
  if (TRecPacked(rec)) {
    const Packed p = unpack(rec);
    return (which == 0 ? p.v1 % PACKED_QTY_LIMIT : p.v2 % PACKED_VALUE_LIMIT) == 0 ? 1 : 0;
  }
  const bool item = TRecCode(rec) > CODE_MODI_BASE;  // the tax shift is not counted
  if (bcd_form()) {
    const u8* f = bcd_field(rec, which);
    const int bytes = which == 0 && item ? 7 : 8;
    return std::all_of(f, f + bytes, [](u8 b) { return b == 0; }) ? 1 : 0;
  }
  u32 v = binary_field(rec, which);
  if (which == 0 && item) v %= SHIFT_UNIT;
  return v == 0 ? 1 : 0;
}

void TRec_SetZero(int which, u8* rec) {
  if (which == 0 || which == 2) clear_field(rec, 0);
  if (which == 1 || which == 2) clear_field(rec, 1);
}

int TRec_Compare(int which, const u8* a, const u8* b) {
  const bool bf = bcd_form();
  switch (which) {
    case 0:
    case 1:
      return bf ? std::memcmp(bcd_field(a, which), bcd_field(b, which), 8) != 0
                : binary_field(a, which) != binary_field(b, which);
    case 2:  // BCD form: digit byte 8 of the quantity; binary form: its digits 8 and 9
      return bf ? bcd_field(a, 0)[7] != bcd_field(b, 0)[7]
                : binary_field(a, 0) / SHIFT_UNIT != binary_field(b, 0) / SHIFT_UNIT;
    default:
      return 0;
  }
}

void TRecAdd(int which, u8* dst, const u8* src) {
  u8 s[TREC_SIZE];  // src may be dst, and TRec_RW takes a writable record
  std::memcpy(s, src, TREC_SIZE);
  if (which != 1) {
    Bcd a, b;
    TRec_RW(0, a, dst);
    TRec_RW(0, b, s);
    const bool item = TRecCode(dst) > CODE_DEPT_BASE;
    int shift = 0;
    if (item) {
      shift = take_shift(a, true);
      take_shift(b, true);
    }
    BcdAdd(a, b);
    if (item) put_shift(a, shift);
    TRec_RW(100, a, dst);
  }
  if (which != 0) {
    Bcd a, b;
    TRec_RW(1, a, dst);
    TRec_RW(1, b, s);
    BcdAdd(a, b);
    TRec_RW(101, a, dst);
  }
}

// --- Tax shift and price level ----------------------------------------------------------------

void StoreTaxShift(int shift, Bcd& qty) {
  if (taxes_exist()) put_shift(qty, shift);
}

int ExtractTaxShift(Bcd& qty) {
  return take_shift(qty, true);
}

// The stored value is the level index (WM_LevelNo - 1), or with course levels 10 x (level
// number, at most 4, - 1) + the course digit (units digit of WM_PriceLevelItem).
void StorePriceLevel(Bcd& price) {
  const bool courses = course_levels();
  if (AM_LevelCount.get() == 0 && !courses) return;
  const int level = std::max<int>(WM_LevelNo.get(), 1);
  const int value =
      courses ? 10 * (std::min(level, 4) - 1) + WM_PriceLevelItem.get() % 10 : level - 1;
  put_level(price, value);
  if (Option(OPT_DAY_ZONE_LEVEL))
    WM_Zones[2] = static_cast<u8>(std::min<int>(level, AM_MonthDayZoneCount.get()));
}

int ExtractPriceLevel(Bcd& price) {
  const bool courses = course_levels();
  if (!courses && AM_LevelCount.get() < 2) return 1;
  const int value = take_level(price, true);
  return (courses ? value / 10 : value) + 1;
}

int ExtractCourseLevel(const Bcd& price) {
  Bcd copy = price;
  return take_level(copy, false) % 10;
}

// --- The buffer ---------------------------------------------------------------------------

// A new record is cleared before its code and fields are written, so that bytes a form does
// not use never carry an earlier ticket's data.
int TBufStore(u16 code, const Bcd* p1, const Bcd* p2) {
  const u16 count = WM_TBufCount.get();
  if (count >= TBUF_CAPACITY) {
    ErrorNumber.set(ERR_TBUF_FULL);
    return 0;
  }
  const bool two_fields = code != 0 && p1 != nullptr && p2 != nullptr;
  Bcd f1 = two_fields ? *p1 : ZERO, f2 = two_fields ? *p2 : ZERO;
  if (two_fields) {
    // Field 1 keeps at most 7 decimals (TRec_RW rounds it so) and is measured so.
    if ((f1.b[0] & BCD_DECIMALS) > TREC_FLAG_DECIMALS) BcdRound(f1, TREC_FLAG_DECIMALS);
    if (TRecFieldFits(f1) == 0 || TRecFieldFits(f2) == 0) return 0;
  }
  u8* rec = TBufRecord(count);
  if (code == 0) {
    std::memcpy(rec, TRecScratch(), TREC_SIZE);
  } else {
    std::memset(rec, 0, TREC_SIZE);
    TRecSetCode(rec, code);
    if (two_fields) {
      TRec_RW(100, f1, rec);
      TRec_RW(101, f2, rec);
    } else {
      const Bcd& raw = p1 != nullptr ? *p1 : p2 != nullptr ? *p2 : ZERO;
      TRec_Value.set(rec, raw);
    }
  }
  WM_TBufCount.set(static_cast<u16>(count + 1));
  return 1;
}

int TBufCount() {
  return std::min<int>(WM_TBufCount.get(), TBUF_CAPACITY);
}

int TBufSeatStart() {
  return std::max<int>(WM_SeatFirstRec.get(), TBUF_FIRST_ITEM);
}

int TBufTotal() {
  StoreBcd(WM_SaleTotal, ZERO);
  for (int i = TBufCount() - 1; i >= TBUF_FIRST_ITEM; --i) {
    u8* rec = TBufRecord(i);
    if (TRecCode(rec) != TREC_TOTAL) continue;
    Bcd total;
    TRec_RW(1, total, rec);
    StoreBcd(WM_SaleTotal, total);
    return i;
  }
  return 0;
}

int TBufSeatTotal() {
  Bcd sum = ZERO;
  const int n = TBufCount();
  for (int i = TBufSeatStart(); i < n; ++i) {
    u8* rec = TBufRecord(i);
    if (TRecCode(rec) != TREC_TOTAL) continue;
    Bcd total;
    TRec_RW(1, total, rec);
    BcdAdd(sum, total);
  }
  StoreBcd(WM_SaleTotal, sum);
  return 1;
}

void TBufScanCheck(u16 code) {
  const int n = TBufCount();
  for (int i = TBUF_FIRST_ITEM; i < n; ++i) {
    u8* rec = TBufRecord(i);
    const u16 c = TRecCode(rec);
    if (c >= code && c < 0xFFFF) TRecSetCode(rec, static_cast<u16>(c + 1));
  }
}

namespace {

// Correction 1 (the void) read into the correction working copy; its name, at most its
// name length, into `name`. false when it cannot be read.
bool read_void(std::string& name) {
  WM_CorrNo.set(1);
  if (!ReadCorr()) return false;
  const u32 length = std::min<u32>(AM_CorrNameLen.get(), WM_CORR_NAME_SIZE);
  const std::string_view text = WM_CorrName.text();
  name = std::string(text.substr(0, std::min<std::size_t>(length, text.size())));
  return true;
}

}  // namespace

// The void line: correction 1 is read into the correction working copy; its routing
// narrows the selection and its print style (bits 0x700) replaces the selection's. The
// working copy of the correction in force is put back afterwards, so that a void line
// printed in the middle of a correction does not change the correction.
void PrintVoid() {
  u8 scratch[TREC_SIZE];
  WM_ScratchRecord.store(scratch);
  u8 correction[WM_CorrWork.size];
  WM_CorrWork.store(correction);
  {
    PrinterSelectionGuard keep;
    std::string name;
    if (read_void(name)) {
      const u16 routing = WM_CorrRouting.get();
      const u16 style = PRINT_STYLE_BITS << 8;
      PrinterSelection.set(
          static_cast<u16>((PrinterSelection.get() & routing & ~style) | (routing & style)));
      OutPutStr(name.c_str());
    }
  }
  WM_CorrWork.load(correction);
  WM_ScratchRecord.load(scratch);
}

std::string VoidName() {
  u8 correction[WM_CorrWork.size];
  WM_CorrWork.store(correction);
  std::string name;
  read_void(name);
  WM_CorrWork.load(correction);
  return name;
}

int TBufGetFirstKeycode(u16 code, Bcd* qty, Bcd* amount) {
  for (int i = TBUF_FIRST_ITEM; i < TBufCount(); ++i) {
    u8* rec = TBufRecord(i);
    if (TRecCode(rec) == code) {
      if (qty != nullptr) TRec_RW(0, *qty, rec);
      if (amount != nullptr) TRec_RW(1, *amount, rec);
      return i;
    }
    CheckBackGround();
  }
  return 0;
}

int TBufGetItemPos(u16 code, const Bcd& qty, const Bcd& price) {
  return find_item(code, qty, price);
}

int TBufGetItemPosGreekCorr(u16 code, const Bcd& qty, const Bcd& price) {
  return find_item(code, qty, price);
}

void TBufWalkBackGround() {
  DataOffsetGuard offset;
  PrinterSelectionGuard selection;
  u8 scratch[TREC_SIZE];
  u8 registers[WM_ItemRegisters.size];
  WM_ScratchRecord.store(scratch);
  WM_ItemRegisters.store(registers);
  const u16 clerk = WM_ClerkNo.get(), salper = WM_SalPerNo.get();
  const u8 posting = WM_BalUpdate.get();
  CheckBackGround();
  WM_ScratchRecord.load(scratch);
  WM_ItemRegisters.load(registers);
  WM_ClerkNo.set(clerk);
  WM_SalPerNo.set(salper);
  WM_BalUpdate.set(posting);
}
