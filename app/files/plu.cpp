// The PLU file: its descriptor and record layout, the record codec, the factory records,
// the stock fields and the posting of a PLU's totals and stock (see plu.h for the stored
// record, which is a file format).
#include "app/files/plu.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/lineout_guard.h"
#include "app/core/options.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/reports/totals.h"

namespace {

constexpr int PLU_FILE = 20;
constexpr int PLU_LABEL = 19;  // "PLU"

// Layout bits of the descriptor (AM 2906-2907).
constexpr u16 LAYOUT_STATUS1 = 0x0001;
constexpr u16 LAYOUT_STATUS2 = 0x0002;
constexpr u16 LAYOUT_HALO = 0x0004;
constexpr u16 LAYOUT_TAX = 0x0008;
constexpr u16 LAYOUT_ITEMIZER = 0x0010;
constexpr u16 LAYOUT_OPTION = 0x0020;
constexpr u16 LAYOUT_LINK_PLU = 0x0040;
constexpr u16 LAYOUT_ACTION = 0x0080;
constexpr u16 LAYOUT_DEPT2 = 0x0100;
constexpr u16 LAYOUT_GROUP = 0x0200;

constexpr u32 MAX_CODE_BYTES = 8;       // 16 BCD digits
constexpr u32 MAX_CODED_PLUS = 0xFFFF;  // index slots hold u16 record numbers
constexpr u8 MAX_AMOUNT_WIDTH = 5;      // 4 bytes and an overflow byte
constexpr u8 WIDE_AMOUNT = 5;
constexpr u8 MAX_STOCK_WIDTH = 8;  // the digit bytes of a Bcd
constexpr u32 INDEX_HEAD = 8;      // N1 and N2
constexpr u32 INDEX_NUMBER = 2;    // the record number of a slot
constexpr u32 NAME_ROOM = WM_NAME_SLOT - 1;
constexpr u32 CONDI_ROOM = 4;
constexpr u8 WIDE_DEPT_LINKS = 255;  // above this many departments a link takes 2 bytes
constexpr u16 DEPT_CAPPED_99 = 99;
constexpr u8 CHANGED_MARK = 0x80;
constexpr u8 PLU_CODE_HEADER = 0x10;  // the header byte of a code read from the index
constexpr u16 DEFAULT_STATUS = 0x807F;

// The stock flag byte: sign and decimals of the quantity, bit 6 the sign of field 2.
constexpr u8 STOCK2_NEGATIVE = 0x40;
constexpr u8 STOCK_LINK_NIBBLE = 0x0A;  // the lowest digit of a quantity that is a link
constexpr int STOCK_QTY = 0, STOCK_VALUE = 1, STOCK_MIN = 2;
constexpr int UNITS_DECIMALS = 3;  // field 2 as units per sale unit

// Posting values that leave the stock alone or take a sale back.
constexpr u8 CORR_PLAIN = 0, CORR_UNCOUNTED = 100;
constexpr u8 POST_TAKE_BACK = 2, POST_OTHER_TAKE_BACK = 11, POST_OTHER = 10;
constexpr u16 LEVEL_PLU_QUANTITY = 0x0200;  // price-level status bit 9

// The descriptor as it stands in AM.
struct Settings {
  u32 count, recsize;
  u32 stock_at, totals_at;
  u8 code_len, name_len, name2_len, prices, price_w, cost_w;
  u8 stock_w[3];
  u8 condi_w;
  u16 layout;
};

Settings settings() {
  return {AM_PluCount.get(),
          AM_PluRecSize.get(),
          AM_PluStockOffset.get(),
          AM_PluTotOffset.get(),
          AM_PluCodeLen.get(),
          AM_PluNameLen.get(),
          AM_PluName2Len.get(),
          AM_PluPriceCount.get(),
          AM_PluPriceWidth.get(),
          AM_PluCostWidth.get(),
          {AM_PluStockLayout.get(), AM_PluStock2Width.get(), AM_PluStock3Width.get()},
          AM_PluLastField.get(),
          AM_PluLayout.get()};
}

u32 stock_size(const Settings& s) {
  u32 digits = static_cast<u32>(s.stock_w[0]) + s.stock_w[1] + s.stock_w[2];
  return digits == 0 ? 0 : 1 + digits;
}

u32 dept_link_width() {
  return AM_DeptCount.get() > WIDE_DEPT_LINKS ? 2 : 1;
}

// Calls part(width, wm, room, text) for each stretch of a stored record in order: `width`
// stored bytes, whose first `room` go to the working copy at `wm` (room 0: none do).
template <class Visit>
void walk_fields(const Settings& s, Visit&& part) {
  const auto amount = [&](u8 width, u32 wm, u32 over) {
    if (width == WIDE_AMOUNT) {
      part(4u, wm, wm != 0 ? 4u : 0u, false);
      part(1u, over, over != 0 ? 1u : 0u, false);
    } else {
      part(width, wm, wm != 0 ? 4u : 0u, false);
    }
  };
  const auto optional = [&](u16 bit, u32 width, u32 wm, bool exists = true) {
    if ((s.layout & bit) != 0 && exists) part(width, wm, width, false);
  };
  const u32 link = dept_link_width();
  part(s.name_len, WM_PluName.offset, NAME_ROOM, true);
  part(s.name2_len, WM_PluName2.offset, NAME_ROOM, true);
  part(link, WM_PluDept.offset, 2u, false);
  if ((s.layout & LAYOUT_DEPT2) != 0) part(link, WM_PluDept2.offset, 2u, false);
  optional(LAYOUT_GROUP, 1, WM_PluGroup.offset, AM_GroupCount.get() != 0);
  for (u32 i = 0; i < s.prices; ++i) {
    const bool kept = i < WM_PLU_PRICES;
    amount(s.price_w, kept ? WM_PluPrice.offset + 4 * i : 0, kept ? WM_PluPriceOver.offset + i : 0);
  }
  optional(LAYOUT_STATUS1, 2, WM_PluStatus1.offset);
  optional(LAYOUT_STATUS2, 2, WM_PluStatus2.offset);
  optional(LAYOUT_HALO, 1, WM_PluHalo.offset);
  optional(LAYOUT_TAX, 1, WM_PluTax.offset, AM_TaxCount.get() != 0);
  optional(LAYOUT_ITEMIZER, 1, WM_PluItemizer.offset, AM_STlzrCount.get() != 0);
  optional(LAYOUT_OPTION, 1, WM_PluOption.offset);
  optional(LAYOUT_LINK_PLU, 2, WM_PluLink.offset);
  if (s.cost_w != 0) amount(s.cost_w, WM_PluCost.offset, WM_PluCostOver.offset);
  optional(LAYOUT_ACTION, 1, WM_PluAction.offset, AM_ActionCount.get() != 0);
  if (s.condi_w != 0 && AM_CondiCount.get() != 0)
    part(s.condi_w, WM_PluCondi.offset, CONDI_ROOM, false);
}

u32 fields_bytes(const Settings& s) {
  u32 total = 0;
  walk_fields(s, [&](u32 width, u32, u32, bool) { total += width; });
  return total;
}

// --- The file's shape in the record-file framework ------------------------------------------

u32 shape_fields_size() {
  const Settings s = settings();
  const u32 fields = fields_bytes(s);
  const u32 stock = stock_size(s);
  return stock == 0 ? fields : std::max(fields, s.stock_at + stock);
}

u32 shape_stride() {
  const Settings s = settings();
  if (s.code_len == 0) return s.recsize;
  const u32 entry = INDEX_NUMBER + s.code_len;
  return s.recsize > entry ? s.recsize - entry : 0;
}

const char* shape_fault() {
  const Settings s = settings();
  if (s.code_len > MAX_CODE_BYTES) return "PLU code longer than 8 bytes";
  if (s.code_len != 0) {
    if (s.count > MAX_CODED_PLUS) return "more than 65535 PLUs by code";
    if (s.recsize <= INDEX_NUMBER + s.code_len) return "PLU record size without its index entry";
    if (AM_PluIndexBase.get() == 0) return "no base of the PLU code index";
  }
  if (s.price_w > MAX_AMOUNT_WIDTH || s.cost_w > MAX_AMOUNT_WIDTH) return "PLU price width above 5";
  if (std::any_of(std::begin(s.stock_w), std::end(s.stock_w),
                  [](u8 w) { return w > MAX_STOCK_WIDTH; }))
    return "PLU stock width above 8";
  if (stock_size(s) != 0 && s.stock_at < fields_bytes(s)) return "PLU stock inside the fields";
  return nullptr;
}

void shape_area(u32& base, u32& size) {
  const Settings s = settings();
  base = 0;
  size = 0;
  if (s.code_len == 0 || s.count == 0) return;
  base = AM_PluIndexBase.get();
  const std::uint64_t bytes =
      INDEX_HEAD + static_cast<std::uint64_t>(s.count) * (INDEX_NUMBER + s.code_len);
  size = static_cast<u32>(std::min<std::uint64_t>(bytes, UINT32_MAX));
}

const RecordShape kPluShape{shape_fields_size, shape_stride, shape_fault, shape_area};

// --- Small helpers ---------------------------------------------------------------------------

// Bytes of the working copy from the descriptor to the stock: what ReadPlu fills.
constexpr u32 FIELDS_BEGIN = WM_PluName.offset;
constexpr u32 FIELDS_END = WM_PluStock.offset;

void zero_data(u32 n) {
  static const u8 zeros[256] = {};
  while (n > 0) {
    const u16 chunk = static_cast<u16>(std::min<u32>(n, sizeof zeros));
    WriteData(zeros, chunk);
    n -= chunk;
  }
}

bool is_link(const Bcd& quantity) {
  return (quantity.b[1] & 0x0F) == STOCK_LINK_NIBBLE;
}

// The PLU a stock link names: its number (code mode: its position) or 0 when it names none.
u32 link_target(const Bcd& quantity) {
  Bcd n = quantity;
  n.b[0] = 0;
  bcd_divide10(n.b + 1, BCD_DIGITS / 2);
  const u8 code_len = AM_PluCodeLen.get();
  if (code_len == 0) {
    Bcd count;
    DWordBcd(count, AM_PluCount.get());
    return BcdCompare(n, count) <= 0 ? BcdDWord(n) : 0;
  }
  for (u32 i = 1 + code_len; i <= BCD_DIGITS / 2; ++i)
    if (n.b[i] != 0) return 0;  // more digits than a code has
  return BcdCheckZero(n) != 0 ? FindPluIndex(PLU_CALLER_MAIN_LOOP, 0, n) : 0;
}

// Where the stock of PLU `sold` (whose stock is in the working copy) is kept: the last PLU of
// its chain of links, with that PLU's stock in the working copy; `sold` again (its stock
// re-read) when the chain comes back on itself or names no PLU. The walk meets a cycle
// after at most about three times the chain's length (Brent's method), so it always ends.
u32 stock_holder(u32 sold) {
  u32 hare = sold, tortoise = sold, power = 1, steps = 0;
  for (;;) {
    const Bcd quantity = WM_PluStock.get(STOCK_QTY);
    if (!is_link(quantity)) return hare;
    const u32 next = link_target(quantity);
    WM_PluNo.set(next);
    if (next == 0 || next == tortoise || ReadPluInventory() == 0) break;
    hare = next;
    if (++steps == power) {
      tortoise = hare;
      power *= 2;
      steps = 0;
    }
  }
  WM_PluNo.set(sold);
  ReadPluInventory();
  return sold;
}

// Books the quantity and cost on the stock in the working copy: taken off for a sale,
// put back for anything that takes a sale back. A quantity that is a link stays.
void book_stock(const Bcd& quantity) {
  const u8 corr = WM_ActiveCorr.get();
  const u8 posting = WM_BalUpdate.get();
  const bool sale = (corr == CORR_PLAIN || corr == CORR_UNCOUNTED) && posting != POST_TAKE_BACK &&
                    posting != POST_OTHER_TAKE_BACK;
  const auto book = [sale](int field, const Bcd& value) {
    Bcd stock = WM_PluStock.get(field);
    if (sale)
      BcdSub(stock, value);
    else
      BcdAdd(stock, value);
    WM_PluStock.set(field, stock);
  };
  if (!is_link(WM_PluStock.get(STOCK_QTY))) book(STOCK_QTY, quantity);
  if (!Option(OPT_STOCK_UNITS)) book(STOCK_VALUE, LoadBcd(WM_ItemCost));
}

// The quantity the item takes from the stock of the PLU in the working copy.
Bcd stock_quantity() {
  Bcd quantity = LoadBcd(WM_ItemReg1);
  Bcd units = WM_PluStock.get(STOCK_VALUE);
  if (Option(OPT_STOCK_UNITS) && AM_PluStock2Width.get() != 0 && BcdCheckZero(units) != 0) {
    units.b[0] = static_cast<u8>((units.b[0] & BCD_SIGN) | UNITS_DECIMALS);
    BcdQtyMultiply(units, quantity);
    quantity = units;
  }
  return quantity;
}

// The stock is not booked for this posting.
bool stock_left_alone() {
  const u8 posting = WM_BalUpdate.get();
  return (AM_PluStockLayout.get() == 0 && AM_PluStock2Width.get() == 0) || WM_NoCount.get() != 0 ||
         (WM_InvoiceMode.get() != 0 && !Option(OPT_INVOICE_STOCK)) ||
         (Option(OPT_REPOST_ITEMS) && WM_ActiveCorr.get() == CORR_UNCOUNTED) ||
         WM_UpdateMode.get() == 1 ||
         (posting != POST_ADD && posting != POST_TAKE_BACK && posting != POST_OTHER &&
          posting != POST_OTHER_TAKE_BACK);
}

void fill_plu(u32 n) {
  char name[WM_NAME_SLOT] = {};
  const std::string_view label = TmLabel(PLU_LABEL);
  label.copy(name, std::min<std::size_t>(label.size(), NAME_ROOM));
  constexpr u32 DIGITS_AT = 3;  // the number from the fourth character on
  char digits[12];
  const int length = std::snprintf(digits, sizeof digits, "%u", n);
  std::memset(name + DIGITS_AT, 0, sizeof name - DIGITS_AT);
  std::memcpy(name + DIGITS_AT, digits, static_cast<std::size_t>(length));
  WM_PluName.load(name);
  WM_PluName2.load(name);
  WM_PluDept.set(1);
  WM_PluStatus1.set(DEFAULT_STATUS);
  WM_PluPrice.set(0, n);
  WM_PluCost.set(n);
}

}  // namespace

// The long descriptor with a u32 count, and the stock offset before the place of the totals.
constexpr DescForm PLU_DESC{
    4, DESC_LAYOUT + PLU_DESC_SHIFT,          PLU_DESC_RECSIZE,
    4, AM_PluTotOffset.offset - AM_DESC_PLUS, AM_PluNameLen.offset - AM_DESC_PLUS};

const RecordFile PluFile{PLU_FILE, AM_DESC_PLUS,     PLU_DESC,       WM_PluNo.offset,
                         4,        WM_PluRec.offset, WM_PluRec.size, nullptr,
                         0,        PLU_LABEL,        &kPluShape};

// --- The record ------------------------------------------------------------------------------

int GetPluOffset() {
  const u32 n = WM_PluNo.get();
  const Settings s = settings();
  if (n == 0 || n > s.count || !RecordFileConsistent(PluFile)) return 0;
  const u32 record = s.code_len != 0 ? ReadPluIndex(n) : n;
  if (record == 0 || record > s.count) return 0;
  DataOffset = RecordFileBase(PluFile) + RecordStride(PluFile) * (record - 1);
  return 1;
}

int ReadPlu() {
  const Settings s = settings();
  const Bcd code = LoadBcd(WM_PluCode);
  if (s.code_len != 0) WM_PluCode.fill(0);
  if (!GetPluOffset()) {
    StoreBcd(WM_PluCode, code);
    return 0;
  }
  if (s.code_len != 0 && BcdCheckZero(LoadBcd(WM_PluCode)) != 0) WM_PluCode[0] = PLU_CODE_HEADER;
  std::memset(WM + FIELDS_BEGIN, 0, FIELDS_END - FIELDS_BEGIN);
  walk_fields(s, [](u32 width, u32 wm, u32 room, bool) {
    const u32 take = std::min(width, room);
    if (take != 0) ReadData(WM + wm, static_cast<u16>(take));
    SkipData(width - take);
  });
  if (Option(OPT_PLU_CHANGED_MARK) && s.name_len != 0 && s.name_len <= NAME_ROOM)
    WM_PluName[s.name_len - 1u] = static_cast<u8>(WM_PluName[s.name_len - 1u] & ~CHANGED_MARK);
  return 1;
}

int WritePlu() {
  if (!GetPluOffset()) return 0;
  const u32 at = DataOffset;
  const PluRecordWrites writes(at);
  const Settings s = settings();
  if (s.code_len != 0 && s.name_len != 0 && WM_PluName[0] == 0) WM_PluName[0] = ' ';
  const u16 depts = AM_DeptCount.get();
  const u16 capped = Option(OPT_PLU_DEPT_99) ? DEPT_CAPPED_99 : depts;
  if (WM_PluDept.get() > depts) WM_PluDept.set(capped);
  if (WM_PluDept2.get() > depts) WM_PluDept2.set(capped);
  walk_fields(s, [](u32 width, u32 wm, u32 room, bool) {
    const u32 take = std::min(width, room);
    if (take != 0) WriteData(WM + wm, static_cast<u16>(take));
    SkipData(width - take);  // what lies behind the working copy's room stays as stored
  });
  if (Option(OPT_PLU_CHANGED_MARK) && s.name_len != 0) {
    u8 last = 0;
    DataOffset = at + s.name_len - 1;
    ReadData(&last, 1);
    last |= CHANGED_MARK;
    DataOffset = at + s.name_len - 1;
    WriteData(&last, 1);
  }
  return 1;
}

void InitPlu() {
  if (AM_PluCodeLen.get() != 0) {
    PrinterSelectionGuard keep;
    PrinterSelection.set(0);  // nothing printed but the progress on the operator display
    ClearPluIndex(PLU_CALLER_MAIN_LOOP, 253);
    ClearPluIndex(PLU_CALLER_MAIN_LOOP, 255);
    return;
  }
  const u32 saved = WM_PluNo.get();
  for (u32 n = 1; n <= AM_PluCount.get(); ++n) {
    WM_PluNo.set(n);
    WM_PluRec.fill(0);
    fill_plu(n);
    if (!WritePlu()) break;  // the file cannot be reached: no record can
  }
  WM_PluNo.set(saved);
}

void ClearPlu() {
  if (!GetPluOffset()) return;
  const PluRecordWrites writes(DataOffset);
  zero_data(RecordStride(PluFile));
}

// --- Stock -----------------------------------------------------------------------------------

int ReadPluInventory() {
  if (!GetPluOffset()) return 0;
  const Settings s = settings();
  Bcd field[3] = {ZERO, ZERO, ZERO};
  if (stock_size(s) != 0) {
    SkipData(s.stock_at);
    u8 flag = 0;
    ReadData(&flag, 1);
    for (int i = 0; i < 3; ++i) ReadData(field[i].b + 1, s.stock_w[i]);
    field[STOCK_QTY].b[0] = static_cast<u8>(flag & ~STOCK2_NEGATIVE);
    if ((flag & STOCK2_NEGATIVE) != 0) field[STOCK_VALUE].b[0] = BCD_SIGN;
  }
  for (int i = 0; i < 3; ++i) WM_PluStock.set(i, field[i]);
  return 1;
}

int WritePluInventory(int download) {
  if (!GetPluOffset()) return 0;
  const Settings s = settings();
  if (stock_size(s) == 0) return 1;
  const PluRecordWrites writes(DataOffset);
  SkipData(s.stock_at);
  const Bcd quantity = WM_PluStock.get(STOCK_QTY);
  const Bcd value = WM_PluStock.get(STOCK_VALUE);
  const Bcd minimum = WM_PluStock.get(STOCK_MIN);
  u8 flag = static_cast<u8>(quantity.b[0] & ~STOCK2_NEGATIVE);
  if (BcdIsNegative(value)) flag |= STOCK2_NEGATIVE;
  if (download == 1 && Option(OPT_KEEP_DOWNLOADED_STOCK) && !is_link(quantity)) {
    SkipData(1u + s.stock_w[STOCK_QTY]);  // the stored stock quantity stays
  } else {
    WriteData(&flag, 1);
    WriteData(quantity.b + 1, s.stock_w[STOCK_QTY]);
  }
  WriteData(value.b + 1, s.stock_w[STOCK_VALUE]);
  WriteData(minimum.b + 1, s.stock_w[STOCK_MIN]);
  return 1;
}

int UpdatePluInventory(int check) {
  const u32 sold = WM_PluNo.get();
  u8 copy[WM_PluRec.size];
  WM_PluRec.store(copy);
  if (!ReadPluInventory()) return 0;
  if (check && AM_PluStockLayout.get() == 0) {  // no stock quantity: nothing to refuse
    WM_PluRec.load(copy);
    return 1;
  }
  const Bcd quantity = stock_quantity();
  const u32 holder = stock_holder(sold);
  int result = 1;
  if (check) {
    const Bcd stock = WM_PluStock.get(STOCK_QTY);
    result = is_link(stock) || BcdCompare(quantity, stock) <= 0 ? 1 : 0;
  } else {
    WM_PluNo.set(holder);
    book_stock(quantity);
    WritePluInventory(0);
  }
  WM_PluNo.set(sold);
  // The working copy is the sold PLU's again; its stock shows what was booked on it.
  if (!check && holder == sold)
    std::memcpy(copy + (WM_PluStock.offset - WM_PluRec.offset), WM + WM_PluStock.offset,
                WM_PluStock.size);
  WM_PluRec.load(copy);
  return result;
}

// --- Totals ----------------------------------------------------------------------------------

int AddPluTotal() {
  const u8* layout = RecordLayout(PluFile);
  if (layout == nullptr || !GetPluOffset()) return 0;
  SkipData(AM_PluTotOffset.get());
  if (Option(OPT_OU_AMOUNTS) && (WM_LevelStatus.get() & LEVEL_PLU_QUANTITY) != 0) {
    Bcd quantity = LoadBcd(WM_ItemReg1);
    if ((quantity.b[0] & BCD_DECIMALS) != 0)  // a weighed item counts as one
      quantity = (quantity.b[0] & BCD_SIGN) != 0 ? Bcd{{BCD_SIGN, 1}} : ONE;
    StoreBcd(WM_ItemReg5, quantity);
    StoreBcd(WM_ItemReg6, LoadBcd(WM_ItemAmount));
  }
  const int result = UpdateTotal(layout);
  if (!stock_left_alone()) UpdatePluInventory(0);
  return result;
}

// --- The sale --------------------------------------------------------------------------------

bool PluStockIsLink(const Bcd& quantity) {
  return is_link(quantity);
}

bool PluFieldPresent(u32 wm) {
  bool present = false;
  walk_fields(settings(), [&](u32 width, u32 at, u32, bool) {
    if (at == wm && width != 0) present = true;
  });
  return present;
}

// --- Amounts of width 5 ------------------------------------------------------------------------

Bcd PluAmount(u32 remainder, u8 overflow) {
  Bcd value, over;
  DWordBcd(value, remainder);
  DWordBcd(over, overflow);
  BcdAmtMultiply(over, MAXLONG);
  BcdAdd(value, over);
  return value;
}

bool SplitPluAmount(const Bcd& amount, u32& remainder, u8& overflow) {
  Bcd rest = amount;
  rest.b[0] = 0;
  u32 count = 0;
  while (BcdCompare(rest, MAXLONG) > 0) {
    if (count == UINT8_MAX) return false;
    BcdSub(rest, MAXLONG);
    ++count;
  }
  remainder = BcdDWord(rest);
  overflow = static_cast<u8>(count);
  return true;
}
