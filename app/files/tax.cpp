// The tax file: its fields in the record-file framework, its step tables, programming lines,
// factory records and totals; and the tax computation of the sale (see tax.h for the stored
// record).
#include "app/files/tax.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "app/comm/comm.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/error.h"
#include "app/engine/tbuffer.h"
#include "app/files/files.h"
#include "app/guest/guest.h"
#include "app/output/print.h"

namespace {

using u64 = std::uint64_t;

constexpr int TAX_FILE = 21;
constexpr int TAX_LABEL = 20;  // "Tax"
constexpr u16 DEFAULT_PRINT_MASK = 0x807F;
constexpr u32 HEAD_NUMBERS = 12;  // rate, limit, print mask and status behind the name
constexpr u64 RATE_ONE = 10000;   // a rate of 100 % in hundredths of a percent
constexpr u8 RATE_DECIMALS = 4;   // the rate as a number: 1900 is 0.1900
constexpr int FACTOR_DECIMALS = 4;
constexpr u32 STEP_TABLE_MAX = 255;  // a table's length is a descriptor byte
constexpr u32 STEP_MAX = 99;
constexpr int FIRST_STEP_LINE = 8, REPEAT_STEP_LINE = 58;
constexpr int ONLY_FOUR = 4;  // taxes the four-tax scheme works

// Cash-rounding kinds of BcdAmtRound.
constexpr int ROUND_NET = 2, ROUND_TAX = 3, ROUND_TAXABLE = 4;
constexpr u8 ROUND_EVERY_AMOUNT = 8;  // P91: nets, taxable amounts and taxes are rounded

// Modes of CalculateTax after its mapping.
constexpr int MODE_COMPUTE = 0, MODE_SALE = 1, MODE_PRINT = 3, MODE_TENDER = 5, MODE_QUIET = 9;

// Guest-check states (WM_BalState).
constexpr u8 STATE_OPEN = 2, STATE_SPLIT = 5, STATE_SPLIT_PAY = 6, STATE_SPLIT_ITEMS = 8;

// Printing.
constexpr u16 SEL_TAX_KEEP = 0xF8FC;  // the selection without the displays and the style
constexpr u16 SEL_ALL_STYLES = 0x0700;
constexpr u16 SEL_DISPLAYS = PRN_OPERATOR | PRN_CUSTOMER;
constexpr u16 SEL_DOUBLE_HEIGHT = 0x0200;
constexpr u16 BILL_LINK_LAST = 65533;  // WM_BillCounter: above it no bill or an invoice
constexpr int NAME_TEXT_MAX = 25;
constexpr int CAP_TOTAL = 11, CAP_NET_SALES = 53;
constexpr const char* GROSS = "Gross";
constexpr const char* TAXABLE = "Taxable";
constexpr u8 STAR = '*';

// Tenders and price levels.
constexpr u16 TENDER_ROUNDS = 0x4000;  // tender status bit 14: the amount due is cash-rounded
constexpr u16 LEVEL_TAX_SHIFT = 0x0040, LEVEL_SHIFT_KINDS = 0x0421;
constexpr u16 LEVEL_1_TO_2 = 0x0001, LEVEL_1_TO_3 = 0x0020, LEVEL_2_TO_3 = 0x0400,
              LEVEL_2_TO_1 = 0x0800;

// Guest-check item pool: the first record of a code, copied into the scratch record.
constexpr int POOL_FIRST_OF_CODE = 4;

// --- The record ----------------------------------------------------------------------------------

u32 head_size() {
  return AM_TaxNameLen.get() + HEAD_NUMBERS + (AM_TaxSteps.get() != 0 ? 1u : 0u) +
         (AM_TaxRepeatSteps.get() != 0 ? 1u : 0u);
}
u32 fields_size() {
  return head_size() + AM_TaxSteps.get() + AM_TaxRepeatSteps.get();
}

// clang-format off
const RecField kTaxFields[] = {
    {.wm = WM_TaxName.offset, .slot = WM_NAME_SLOT, .width_at = LONG_DESC.namelen, .text = true},
    {.wm = WM_TaxRate.offset, .slot = 4},
    {.wm = WM_TaxLimit.offset, .slot = 4},
    {.wm = WM_TaxPrintMask.offset, .slot = 2},
    {.wm = WM_TaxStatus.offset, .slot = 2},
    {.wm = WM_TaxStepsUsed.offset, .slot = 1, .when = {.min_at = TAX_DESC_STEPS, .min_value = 1}},
    {.wm = WM_TaxRepeatUsed.offset, .slot = 1,
     .when = {.min_at = TAX_DESC_REPEAT_STEPS, .min_value = 1}},
};

const ProgLine kTaxLines[] = {
    {.line = 0, .kind = ProgKind::Number},
    {.line = 1, .kind = ProgKind::Name, .wm = WM_TaxName.offset, .caption = "Name"},
    {.line = 2, .kind = ProgKind::DWord, .wm = WM_TaxRate.offset, .size = 4, .caption = "Rate",
     .decimals = RATE_DECIMALS},
    {.line = 3, .kind = ProgKind::DWord, .wm = WM_TaxLimit.offset, .size = 4, .caption = "Limit"},
    {.line = 4, .kind = ProgKind::Bits, .wm = WM_TaxStatus.offset, .size = 2, .byte = 0,
     .caption = "Status 1"},
    {.line = 5, .kind = ProgKind::Bits, .wm = WM_TaxStatus.offset, .size = 2, .byte = 1,
     .caption = "Status 2"},
    {.line = 6, .kind = ProgKind::Bits, .wm = WM_TaxPrintMask.offset, .size = 2, .byte = 0,
     .caption = "Print 1"},
    {.line = 7, .kind = ProgKind::Bits, .wm = WM_TaxPrintMask.offset, .size = 2, .byte = 1,
     .caption = "Print 2"},
};
// clang-format on
constexpr int TAX_HEAD_LAST_LINE = 7;

const RecordShape kTaxShape{fields_size, nullptr, nullptr, nullptr};

void fill_tax(u32 n) {
  RecordDefaultName(TaxFile, WM_TaxName.ptr(), n);
  WM_TaxPrintMask.set(DEFAULT_PRINT_MASK);
}

// --- Step tables
// -----------------------------------------------------------------------------------

// One step table of the current tax, read up to its length.
struct Steps {
  u32 length = 0;
  u8 width[STEP_TABLE_MAX] = {};
};

// DataOffset at the first step table of the current tax (the repeating one follows it);
// false when the record cannot be reached.
bool seek_tables() {
  if (!GetTaxOffset()) return false;
  // The consistency check of the file keeps both tables inside the record's fields.
  SkipData(RecordTotalsOffset(TaxFile) - AM_TaxSteps.get() - AM_TaxRepeatSteps.get());
  return true;
}

}  // namespace

int SeekTaxTables() {
  return seek_tables() ? 1 : 0;
}

namespace {

// DataOffset at byte `index` of step table `repeat` (0 the first, 1 the repeating one) of the
// current tax; false when the record cannot be reached or the index lies outside the table.
bool seek_step(int repeat, u32 index) {
  const u32 first = AM_TaxSteps.get(), second = AM_TaxRepeatSteps.get();
  if (index >= (repeat != 0 ? second : first) || !seek_tables()) return false;
  SkipData((repeat != 0 ? first : 0) + index);
  return true;
}

// Both step tables of the current tax; empty when the record cannot be reached. DataOffset
// is kept.
void read_steps(Steps& first, Steps& repeat) {
  const u32 saved = DataOffset;
  first.length = repeat.length = 0;
  if (seek_tables()) {
    first.length = AM_TaxSteps.get();
    repeat.length = AM_TaxRepeatSteps.get();
    ReadData(first.width, static_cast<u16>(first.length));
    ReadData(repeat.width, static_cast<u16>(repeat.length));
  }
  DataOffset = saved;
}

// The steps of a table before its first 0.
u8 used_steps(const Steps& t) {
  u32 n = 0;
  while (n < t.length && t.width[n] != 0) ++n;
  return static_cast<u8>(n);
}

// The break-point count of a whole amount of `a` smallest units: the steps of the first table
// are summed until the sum reaches a (the count is the index of that step) or the table ends
// (the count is the steps taken); the repeating table then continues the sum cycle after
// cycle, counting every step whose sum stays below a. Whole cycles are counted at once, so
// the count costs at most one pass over each table whatever the amount.
u64 step_count(const Steps& first, const Steps& repeat, u64 a) {
  u64 sum = 0, count = 0;
  for (u32 k = 0; k < first.length && first.width[k] != 0; ++k) {
    sum += first.width[k];
    if (sum >= a) return k;
    count = k + 1;
  }
  const u8 cycle_steps = used_steps(repeat);
  if (cycle_steps == 0) return count;
  u64 cycle = 0;
  for (u32 k = 0; k < cycle_steps; ++k) cycle += repeat.width[k];
  const u64 whole = (a - sum - 1) / cycle;  // cycles that end below a
  count += whole * cycle_steps;
  sum += whole * cycle;
  for (u32 k = 0; k < cycle_steps; ++k) {
    sum += repeat.width[k];
    if (sum >= a) break;
    ++count;
  }
  return count;
}

// --- Numbers -------------------------------------------------------------------------------------

// The 16 digits of a Bcd as a whole number (sign and decimals ignored).
u64 digits_of(const Bcd& a) {
  u64 m = 0;
  for (int i = 8; i >= 1; --i) m = m * 100 + (a.b[i] >> 4) * 10 + (a.b[i] & 15);
  return m;
}

// A whole number as a Bcd with `decimals` decimals.
Bcd bcd_of(u64 v, u8 decimals = 0, bool minus = false) {
  Bcd x = ZERO;
  for (int i = 1; i <= 8 && v != 0; ++i, v /= 100)
    x.b[i] = static_cast<u8>(v % 10 | (v / 10 % 10) << 4);
  x.b[0] = decimals;
  if (minus && BcdCheckZero(x) != 0) x.b[0] |= BCD_SIGN;
  return x;
}

Bcd magnitude(Bcd a) {
  a.b[0] &= static_cast<u8>(~BCD_SIGN);
  return a;
}

bool is_zero(const Bcd& a) {
  return BcdCheckZero(a) == 0;
}

Bcd rounded(int kind, Bcd a) {
  BcdAmtRound(kind, a);
  return a;
}

// --- The walks ---------------------------------------------------------------------------------

// The taxes a walk goes through: the count, never more than the sale keeps; with `four` and
// option 179 only taxes 1-4.
int tax_walk(bool four) {
  int n = std::min<int>(AM_TaxCount.get(), TAX_REGISTERS);
  if (four && Option(OPT_FOUR_TAXES)) n = std::min(n, ONLY_FOUR);
  return n;
}

// Makes tax n current; false when it cannot be read.
bool read_tax(int n) {
  WM_TaxNo.set(static_cast<u8>(n));
  return ReadTax() != 0;
}

// Keeps the current tax (number and working copy) for the life of the object.
class KeepTax : public KeepRecord {
 public:
  KeepTax() : KeepRecord(TaxFile) {}
};

u8 bit_of(int n) {
  return n >= 1 && n <= TAX_REGISTERS ? static_cast<u8>(1u << (n - 1)) : 0;
}

bool add_on() {
  return (WM_TaxStatus.get() & TAX_ADD_ON) != 0;
}

// The tax record of tax n with the companion and the taxable amount.
void store_tax_record(int n, const Bcd& companion, const Bcd& taxable) {
  TBufStore(static_cast<u16>(TREC_TAX_BASE + n), &companion, &taxable);
}

// Companion, taxable amount and tax of one tax in the work registers of a totals posting.
void set_registers(const Bcd& companion, const Bcd& taxable, const Bcd& tax) {
  StoreBcd(WM_ItemReg1, companion);
  StoreBcd(WM_ItemAmount, taxable);
  StoreBcd(WM_ItemReg6, tax);
}

// Posts one tax to the current tax's totals, the other work registers cleared.
void post_tax(const Bcd& companion, const Bcd& taxable, const Bcd& tax) {
  WM_ItemRegisters.fill(0);
  set_registers(companion, taxable, tax);
  AddTaxTotal();
}

std::string text_of(std::string_view t) {
  return std::string(t);
}

// 1 when the tender of the key in progress rounds the amount due (status bit 14): the
// working copy when it holds that tender (the key may have changed its status there), else
// the record.
bool rounding_tender() {
  const u16 code = KeyCode.get();
  if (!TRecInRange(code, CODE_TENDER_BASE, 99)) return false;
  const u8 tender = WM_TenderNo.get(), key_tender = static_cast<u8>(code - CODE_TENDER_BASE);
  if (tender == key_tender) return (WM_TenderStatus.get() & TENDER_ROUNDS) != 0;
  WM_TenderNo.set(key_tender);
  const bool rounds = ReadTender() != 0 && (WM_TenderStatus.get() & TENDER_ROUNDS) != 0;
  WM_TenderNo.set(tender);
  ReadTender();
  return rounds;
}

// Moves taxable amount and companion of tax `from` into tax `to`.
void move_register(int from, int to) {
  WM_Taxable.add(to - 1, WM_Taxable.get(from - 1));
  WM_Taxable.set(from - 1, ZERO);
  WM_TaxableQty.add(to - 1, WM_TaxableQty.get(from - 1));
  WM_TaxableQty.set(from - 1, ZERO);
}

bool level_item(u16 code) {
  return TRecInRange(code, CODE_MENU_BASE, 99) || TRecInRange(code, CODE_MODI_BASE, 1000) ||
         code > CODE_DEPT_BASE;
}

// Puts the price level WM_LevelNo into item record `rec` where StorePriceLevel keeps it.
void put_level_into(u8* rec) {
  if (TRecPacked(rec) != 0) {
    u8 scratch[TREC_SIZE];
    std::memcpy(scratch, TRecScratch(), TREC_SIZE);
    std::memcpy(TRecScratch(), rec, TREC_SIZE);
    Bcd qty, price, amount;
    GetTRec1(&qty, &price, &amount);
    std::memcpy(TRecScratch(), scratch, TREC_SIZE);
    const int shift = ExtractTaxShift(qty);
    ExtractPriceLevel(price);
    const bool discounted = TRec_Flags.has(rec, TREC_FLAG_DISCOUNTED);
    // The values came out of a packed record and fit it again.
    if (TRecPackItem(rec, qty, price, amount, WM_LevelNo.get(), shift) != 0)
      if (discounted) TRec_Flags.mark(rec, TREC_FLAG_DISCOUNTED);
    return;
  }
  Bcd price;
  TRec_RW(1, price, rec);
  ExtractPriceLevel(price);
  StorePriceLevel(price);
  TRec_RW(101, price, rec);
}

// --- Printing --------------------------------------------------------------------------------

// The name of the current tax as its lines show it (at most 25 characters).
std::string tax_name() {
  const char* name = reinterpret_cast<const char*>(WM_TaxName.ptr());
  return std::string(name, strnlen(name, NAME_TEXT_MAX));
}

void line(const std::string& text, const Bcd& amount) {
  OutPut(nullptr, text.c_str(), &amount);
}

// The caption of a "Gross" or "Taxable" line: the tax's name after it unless the tax is a
// combined one.
std::string base_caption(const char* caption, u16 status) {
  std::string text = caption;
  const std::string name = tax_name();
  if ((status & TAX_COMBINED) == 0 && !name.empty()) text += " " + name;
  return text;
}

// --- One tax of CalculateTax -------------------------------------------------------------------

struct Calc {
  int kind, mode;
  u8 mask;       // the toggle mask in use
  bool summary;  // the net and tax sums are kept
  Bcd net, tax;
};

void calculate_one(Calc& c, int n) {
  const u16 status = WM_TaxStatus.get();
  Bcd taxable = WM_Taxable.get(n - 1);
  if (Option(OPT_GRAND_TOTAL_RULES)) {
    BcdAmtRound(ROUND_TAXABLE, taxable);
    WM_Taxable.set(n - 1, taxable);
  }
  const Bcd companion = WM_TaxableQty.get(n - 1);
  if (Option(OPT_FOUR_TAXES)) CheckGST(n, taxable);
  Bcd net = taxable;
  if (c.kind != 0) RemoveGstVat(net);
  const u8 b = bit_of(n);
  Bcd tax = ZERO;
  if ((status & TAX_TOGGLED_ON) != 0 || (b & c.mask) == 0) {
    tax = net;
    GetTax(tax);
  }
  if (Param(P_CASH_ROUND_MODE) == ROUND_EVERY_AMOUNT) {
    BcdAmtRound(ROUND_NET, net);
    BcdAmtRound(ROUND_NET, taxable);
    BcdAmtRound(ROUND_TAX, tax);
  }
  if (c.mode == MODE_SALE || c.mode == MODE_PRINT) PrintTax(b & c.mask, &tax, &net);
  if (c.mode != MODE_COMPUTE && c.mode != MODE_QUIET) store_tax_record(n, companion, taxable);
  set_registers(companion, taxable, tax);
  // The items split off a guest check had their taxes booked when they were served: the
  // split's sale (paid, or put on another check) books them again only where the check's
  // sales are booked at payment.
  const bool booked_at_service =
      (WM_BalState.get() == STATE_SPLIT || WM_BalState.get() == STATE_SPLIT_PAY) &&
      CheckBalUpdate(1, WM_TicketBalKind.get()) == 0;
  if (c.mode != MODE_COMPUTE && c.mode != MODE_PRINT && !Option(OPT_TAX_PER_SALPER) &&
      !booked_at_service)
    AddTaxTotal();
  if (c.summary && (status & TAX_ON_TOTAL) == 0) {
    BcdAdd(c.net, net);
    BcdAdd(c.tax, tax);
  }
  if (c.kind == 0) AddBcd(WM_SaleTotal, tax);
}

// The taxes a pass of CalculateTax or GetBalanceTax serves: kind 0 the add-on taxes, any
// other kind the included ones.
bool of_kind(int kind) {
  return kind == 0 ? add_on() : !add_on();
}

// The stored record of code 260 + n in the ticket's guest check: its companion and taxable
// amount; false when the check holds none. The scratch record is kept.
bool stored_tax(int n, Bcd& companion, Bcd& taxable) {
  u8 scratch[TREC_SIZE];
  std::memcpy(scratch, TRecScratch(), TREC_SIZE);
  const bool found = BBufGetItem(POOL_FIRST_OF_CODE, static_cast<u16>(TREC_TAX_BASE + n)) != 0;
  if (found) GetTRec(&companion, &taxable);
  std::memcpy(TRecScratch(), scratch, TREC_SIZE);
  if (!found) companion = taxable = ZERO;
  return found;
}

}  // namespace

const RecordFile TaxFile{
    TAX_FILE,         AM_DESC_TAXES,  LONG_DESC,  WM_TaxNo.offset,       1,
    WM_TaxRec.offset, WM_TaxRec.size, kTaxFields, std::size(kTaxFields), TAX_LABEL,
    &kTaxShape};

// --- The record ----------------------------------------------------------------------------------

int GetTaxOffset() {
  return GetRecordOffset(TaxFile);
}

int ReadTax() {
  return ReadRecord(TaxFile);
}

int WriteTax() {
  return WriteRecord(TaxFile);
}

void InitTax() {
  InitRecords(TaxFile, fill_tax);
  static constexpr u8 kZeros[2 * STEP_TABLE_MAX] = {};
  const u16 tables = static_cast<u16>(AM_TaxSteps.get() + AM_TaxRepeatSteps.get());
  const u8 saved = WM_TaxNo.get();
  for (u32 n = 1; tables != 0 && n <= std::min<u32>(AM_TaxCount.get(), 255); ++n) {
    WM_TaxNo.set(static_cast<u8>(n));
    if (!seek_tables()) break;
    WriteData(kZeros, tables);
  }
  WM_TaxNo.set(saved);
}

int ProgTax(int mode, char* text, int line) {
  if (line <= TAX_HEAD_LAST_LINE || mode == 2)
    return ProgRecord(TaxFile, kTaxLines, std::size(kTaxLines), TAX_HEAD_LAST_LINE, mode, text,
                      line);
  // A step line: the record being programmed first, as on the other lines.
  const u32 number = WM_ProgRecNo.get();
  const u8 saved = WM_TaxNo.get();
  WM_TaxNo.set(number > 255 ? 0 : static_cast<u8>(number));
  if (!ReadTax()) {
    WM_TaxNo.set(saved);
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  const u32 first = std::min<u32>(AM_TaxSteps.get(), TAX_STEP_LINES);
  const u32 second = AM_TaxRepeatSteps.get();
  const int repeat = line >= REPEAT_STEP_LINE ? 1 : 0;
  const u32 index = static_cast<u32>(line - (repeat != 0 ? REPEAT_STEP_LINE : FIRST_STEP_LINE));
  if (repeat != 0 && index >= second) return 0;  // above the last line
  if (index >= (repeat != 0 ? second : first)) return 2;
  if (mode == 3) return 1;
  u8 step = 0;
  if (seek_step(repeat, index)) ReadData(&step, 1);
  const bool take = mode == 1 && WM_EntryLen.get() != 0;
  const u32 value = ProgWord(take, step, STEP_MAX);
  if (take && ErrorNumber.get() != 0) return 0;
  if (take && value <= STEP_MAX && seek_step(repeat, index)) {
    step = static_cast<u8>(value);
    WriteData(&step, 1);
    Steps steps1, steps2;
    read_steps(steps1, steps2);
    if (repeat != 0)
      WM_TaxRepeatUsed.set(used_steps(steps2));
    else
      WM_TaxStepsUsed.set(used_steps(steps1));
    WriteTax();
  }
  Bcd shown;
  DWordBcd(shown, step);
  if (text != nullptr) {
    std::strncpy(text, repeat != 0 ? "Repeat step" : "Step", 35);
    text[35] = 0;
  }
  ProgField field{PROG_KIND_NUMBER,
                  PROG_LABEL_IN_LINE,
                  static_cast<u16>(index + 1),
                  text,
                  static_cast<u8>(take),
                  &shown};
  GetProgInfo(&field);
  return 1;
}

int AddTaxTotal() {
  return AddRecordTotal(TaxFile);
}

// --- Single amounts ---------------------------------------------------------------------------

void GetTax(Bcd& amount) {
  const u16 status = WM_TaxStatus.get();
  const u32 rate = WM_TaxRate.get();
  const bool switched_off =
      (status & TAX_TOGGLED_ON) != 0 && (WM_TaxMask.get() & bit_of(WM_TaxNo.get())) == 0;
  if ((rate == 0 && (status & TAX_BREAK_POINT) == 0) || is_zero(amount) ||
      (status & TAX_EXEMPT) != 0 || switched_off) {
    amount = ZERO;
    return;
  }
  const u64 whole = digits_of(amount);
  const u64 limit = WM_TaxLimit.get();
  if ((status & TAX_BREAK_POINT) == 0) {
    if ((status & TAX_ADD_ON) != 0 && whole <= limit) {
      amount = ZERO;
      return;
    }
  } else if (limit == 0 || whole <= limit) {
    Steps first, repeat;
    read_steps(first, repeat);
    amount = bcd_of(step_count(first, repeat, whole), 0, BcdIsNegative(amount));
    return;
  }
  const Bcd r = bcd_of(rate, RATE_DECIMALS);
  Bcd tax = amount;
  if ((status & (TAX_ADD_ON | TAX_COMBINED)) != 0) {
    BcdAmtMultiply(tax, r);
  } else if ((status & TAX_BY_FACTOR) == 0) {
    Bcd net = amount;
    BcdAmtDivide(net, bcd_of(RATE_ONE + rate, RATE_DECIMALS));
    BcdSub(tax, net);
  } else {
    Bcd factor = r;
    BcdDivide(factor, bcd_of(RATE_ONE + rate, RATE_DECIMALS), FACTOR_DECIMALS);
    BcdAmtMultiply(tax, factor);
  }
  amount = rounded(ROUND_TAX, tax);
}

void RemoveGstVat(Bcd& amount) {
  const u16 status = WM_TaxStatus.get();
  if ((status & (TAX_ADD_ON | TAX_ON_TOTAL | TAX_EXEMPT)) != 0) return;
  u64 combined = 0;
  {
    KeepTax keep;
    for (int t = 1; t <= tax_walk(false) && read_tax(t); ++t) {
      const u16 s = WM_TaxStatus.get();
      if ((s & TAX_ADD_ON) != 0) continue;
      if ((s & TAX_ON_TOTAL) != 0) {
        Bcd tax = amount;
        GetTax(tax);
        BcdSub(amount, tax);
      }
      if ((s & TAX_COMBINED) != 0) combined += WM_TaxRate.get();
    }
  }
  if ((status & TAX_COMBINED) != 0) {
    BcdAmtDivide(amount, bcd_of(RATE_ONE + combined, RATE_DECIMALS));
    BcdAmtRound(ROUND_TAX, amount);
  }
}

void CheckGST(int n, Bcd& amount) {
  // Tax 1 puts the items it shares with taxes 2-4 also into taxes 5-7.
  constexpr int SHARED_WITH_TAX_1 = 3;
  const int shared = n + SHARED_WITH_TAX_1;
  if (n < 2 || shared > TAX_REGISTERS) return;
  Bcd base = WM_Taxable.get(shared - 1);
  if (is_zero(base)) return;
  if (read_tax(1)) {
    GetTax(base);
    BcdAdd(amount, base);
  }
  read_tax(n);
}

void RemoveNonTax(Bcd& amount) {
  KeepTax keep;
  const int last =
      Option(OPT_FOUR_TAXES) && AM_TaxCount.get() > ONLY_FOUR ? ONLY_FOUR : tax_walk(false);
  for (int t = 1; t <= last && read_tax(t); ++t) {
    if ((WM_TaxStatus.get() & TAX_EXEMPT) == 0) continue;
    BcdSub(amount, WM_Taxable.get(t - 1));
    return;
  }
}

// --- The sale ---------------------------------------------------------------------------------

void CorrectTaxableRound() {
  KeepTax keep;
  const int walked = tax_walk(false);
  bool taxed[TAX_REGISTERS] = {};
  int read = 0;
  Bcd all = ZERO, with_rate = ZERO;
  for (; read < walked && read_tax(read + 1); ++read) {
    const Bcd reg = WM_Taxable.get(read);
    if (is_zero(reg)) continue;
    BcdAdd(all, reg);
    taxed[read] = WM_TaxRate.get() != 0;
    if (taxed[read]) BcdAdd(with_rate, reg);
  }
  Bcd difference = rounded(ROUND_TAXABLE, all);
  BcdSub(difference, all);
  if (is_zero(difference)) return;
  const bool down = BcdIsNegative(difference);
  int first_taxed = -1;
  Bcd spread = ZERO;
  if (!is_zero(with_rate)) {
    Bcd factor = difference;
    BcdDivide(factor, with_rate, FACTOR_DECIMALS);
    for (int i = 0; i < read; ++i) {
      if (!taxed[i]) continue;
      if (first_taxed < 0) first_taxed = i;
      Bcd part = WM_Taxable.get(i);
      BcdAmtMultiply(part, factor);
      part = magnitude(part);
      if (down) part = BcdNegated(part);
      WM_Taxable.add(i, part);
      BcdAdd(spread, part);
    }
  }
  if (first_taxed >= 0) {
    Bcd rest = difference;
    BcdSub(rest, spread);
    if (!is_zero(rest)) WM_Taxable.add(first_taxed, rest);
    return;
  }
  for (int i = 0; i < read; ++i) {
    if (is_zero(WM_Taxable.get(i))) continue;
    WM_Taxable.add(i, difference);
    return;
  }
}

void CalculateTax(int kind, int mode) {
  const u8 state = WM_BalState.get();
  if (kind != 0) {
    if (mode == MODE_SALE && state < STATE_OPEN)
      mode = MODE_QUIET;
    else if (mode == MODE_PRINT && state == STATE_SPLIT)
      return;
    else if (mode == MODE_TENDER)
      mode = MODE_PRINT;
  }
  Calc c{kind, mode, 0, false, ZERO, ZERO};
  c.summary = kind != 0 && (mode == MODE_SALE || mode == MODE_PRINT) &&
              (Option(OPT_NET_SALES_LINE) || Option(OPT_TOTAL_TAX));
  if (Option(OPT_SALE_TAX_SHIFT) &&
      (state <= 1 || state == STATE_SPLIT || state == STATE_SPLIT_ITEMS || mode == MODE_COMPUTE ||
       WM_NoCount.get() != 0))
    c.mask = WM_TaxMask.get();
  WM_ItemRegisters.fill(0);
  if (kind != 0 && mode != MODE_COMPUTE && Option(OPT_TAX_ROUND_SPREAD) && rounding_tender())
    CorrectTaxableRound();

  KeepTax keep;
  const int walked = tax_walk(true);
  bool second_pass = false;
  for (int n = 1; n <= walked && read_tax(n); ++n) {
    const u16 status = WM_TaxStatus.get();
    if (kind != 0 && add_on()) {
      if (c.summary && (status & TAX_ON_TOTAL) == 0) BcdAdd(c.net, WM_Taxable.get(n - 1));
      continue;
    }
    if (!of_kind(kind)) continue;
    if ((status & TAX_ON_TOTAL) != 0) {
      second_pass = true;
      continue;
    }
    if (is_zero(WM_Taxable.get(n - 1)) && is_zero(WM_TaxableQty.get(n - 1)) &&
        !((status & TAX_TOGGLED_ON) != 0 && state >= STATE_OPEN) && (status & TAX_PRINT_ZERO) == 0)
      continue;
    calculate_one(c, n);
  }
  if (second_pass) {
    // The taxes on the total: the sale total now holds the add-on taxes of the first pass.
    Bcd base = LoadBcd(WM_SaleTotal);
    if (Option(OPT_TAX_NON_TAXABLE_OUT)) RemoveNonTax(base);
    const Bcd count = LoadBcd(WM_SaleTotal1);
    for (int n = 1; n <= walked && read_tax(n); ++n) {
      if ((WM_TaxStatus.get() & TAX_ON_TOTAL) == 0 || !of_kind(kind)) continue;
      WM_Taxable.set(n - 1, base);
      WM_TaxableQty.set(n - 1, count);
      calculate_one(c, n);
    }
  }
  if (c.summary) {
    if (Option(OPT_NET_SALES_LINE)) {
      BcdSub(c.net, c.tax);
      line(text_of(TmCaption(CAP_NET_SALES)), c.net);
    }
    if (Option(OPT_TOTAL_TAX)) line(text_of(TmMessage(MSG_TOTAL_TAX)), c.tax);
    // Field 1 the tax (zero unless option 363 sums it), field 2 the net: where the readers of
    // record 85 look for them.
    const Bcd tax = Option(OPT_TOTAL_TAX) ? c.tax : ZERO;
    TBufStore(TREC_TAX_TOTAL, &tax, &c.net);
  }
  if (mode != MODE_COMPUTE) WM_TicketTaxExempt.set(c.mask);
}

void PrintTax(int toggled, const Bcd* tax, const Bcd* taxable) {
  const u16 status = WM_TaxStatus.get();
  bool with_tax = tax != nullptr;
  const Bcd x = with_tax ? *tax : ZERO;
  if (with_tax && is_zero(x)) {
    if ((status & TAX_NO_BASE_LINE) != 0) {
      if ((status & TAX_TOGGLED_ON) != 0 && (status & TAX_PRINT_ZERO) == 0) return;
    } else if ((status & TAX_PRINT_ZERO) == 0) {
      if (taxable != nullptr && is_zero(*taxable)) return;
      with_tax = false;
    }
  }
  PrinterSelectionGuard keep;
  u16 sel = static_cast<u16>(((PrinterSelection.get() & SEL_TAX_KEEP) | SEL_ALL_STYLES) &
                             WM_TaxPrintMask.get());
  if (Option(OPT_FISCAL_ROUTING)) {
    if (WM_TicketBalKind.get() == 0 || WM_BillCounter.get() > BILL_LINK_LAST) return;
  } else if ((status & TAX_ADD_ON) == 0 && !Option(OPT_INCLUDED_TAX_ON_SCREEN)) {
    sel = static_cast<u16>(sel & ~PRN_SCREEN);
  }
  PrinterSelection.set(sel);
  const Bcd base = taxable != nullptr ? *taxable : ZERO;
  if ((status & TAX_EXEMPT) != 0) {
    if ((status & TAX_NO_BASE_LINE) == 0) line(tax_name(), base);
    return;
  }
  const bool show_base = (status & TAX_PRINT_ZERO) != 0 || !is_zero(base);
  if ((status & TAX_GROSS_LINE) != 0 && show_base) {
    Bcd gross = base;
    if (with_tax && (status & (TAX_ADD_ON | TAX_COMBINED)) != 0) BcdAdd(gross, x);
    line(base_caption(GROSS, status), gross);
  }
  if ((status & TAX_NO_BASE_LINE) == 0 && show_base) {
    Bcd net = base;
    if (with_tax && (status & (TAX_ADD_ON | TAX_COMBINED)) == 0) BcdSub(net, x);
    line(base_caption(TAXABLE, status), net);
  }
  if (!with_tax || (status & TAX_BASE_ONLY) != 0) return;
  std::string name = tax_name();
  if ((status & TAX_RATE_IN_NAME) != 0 || AM_TaxNameLen.get() == 0) {
    char percent[32];
    GetPercentageStr(percent, bcd_of(WM_TaxRate.get(), RATE_DECIMALS), nullptr);
    name = name.empty() ? percent : name + " " + percent;
    name.resize(std::min<std::size_t>(name.size(), NAME_TEXT_MAX));
  }
  if (toggled != 0 && (status & TAX_TOGGLED_ON) == 0)
    for (int i = 0; i < 3; ++i) WM_CurrencyFmt[i] = STAR;
  line(name, x);
}

void CheckTaxShift() {
  if (AM_LevelCount.get() == 0) return;
  const u8 state = WM_BalState.get();
  if (state == STATE_SPLIT || state == STATE_SPLIT_PAY) return;
  WM_LevelNo.set(static_cast<u8>(WM_PriceLevel.get() + WM_LevelShift.get() + 1));
  if (ReadLevel() == 0) return;
  ApplyTaxShift(WM_LevelStatus.get());
}

int ApplyTaxShift(u16 level_status) {
  if ((level_status & LEVEL_TAX_SHIFT) == 0 || (level_status & LEVEL_SHIFT_KINDS) == 0) return 0;
  if ((level_status & LEVEL_1_TO_2) != 0) {
    move_register(1, 2);
    move_register(3, 4);
  } else {
    if ((level_status & LEVEL_1_TO_3) != 0) move_register(1, 3);
    if ((level_status & LEVEL_2_TO_3) != 0) move_register(2, 3);
    if ((level_status & LEVEL_2_TO_1) != 0) move_register(2, 1);
  }
  if (Option(OPT_TAX_LETTERS) || Option(OPT_TAX_STAR)) {
    for (int i = TBufSeatStart(); i < TBufCount(); ++i) {
      u8* rec = TBufRecord(i);
      if (TRec_Flags.has(rec, TREC_FLAG_VOIDED) || !level_item(TRecCode(rec))) continue;
      put_level_into(rec);
    }
  }
  return 1;
}

void UpdateSalPerTax() {
  if (!Option(OPT_TAX_PER_SALPER) || WM_NoCount.get() != 0) return;
  const u16 salper = WM_SalPerNo.get();
  u8 totals[WM_BalTotals.size];
  std::memcpy(totals, WM + WM_BalTotals.offset, sizeof totals);
  u16 under = WM_TenderNo.get();
  if (under > AM_SalPerCount.get()) under = 1;
  WM_SalPerNo.set(under);
  {
    KeepTax keep;
    const u8 state = WM_BalState.get();
    const bool check = state >= STATE_OPEN && state != STATE_SPLIT && state != STATE_SPLIT_ITEMS;
    for (int n = 1; n <= tax_walk(true) && read_tax(n); ++n) {
      Bcd taxable = WM_Taxable.get(n - 1);
      if (check) {
        Bcd companion = ZERO, stored = ZERO;
        stored_tax(n, companion, stored);
        if (WM_SplitState.get() == 0) BcdAdd(stored, taxable);
        taxable = stored;
      }
      if (Option(OPT_FOUR_TAXES)) CheckGST(n, taxable);
      if (is_zero(taxable)) continue;
      Bcd tax = ZERO;
      if (add_on()) {
        tax = taxable;
        GetTax(tax);
      }
      post_tax(ZERO, taxable, tax);
    }
  }
  WM_SalPerNo.set(salper);
  std::memcpy(WM + WM_BalTotals.offset, totals, sizeof totals);
}

void GetBalanceTax(int mode) {
  constexpr int MODE_REVERSE = 1, MODE_REVERSE_POST = 2, MODE_CORRECT_TOTAL = 3, MODE_INCLUDED = 4,
                MODE_POST_INCLUDED = 7, MODE_NO_STORED = 8;
  const u8 mask = Option(OPT_SALE_TAX_SHIFT) ? WM_TaxMask.get() : 0;
  const bool reverse = mode == MODE_REVERSE || mode == MODE_REVERSE_POST;
  if (reverse && mask == 0) return;
  const int kind = mode == MODE_INCLUDED || mode == MODE_POST_INCLUDED ? 1 : 0;
  const bool with_stored = mode != MODE_NO_STORED && (WM_BalStatus.get() & 0x10) != 0;
  Bcd sum = ZERO;
  PrinterSelectionGuard keep_selection;
  const u16 selection = PrinterSelection.get();
  KeepTax keep;

  // One tax of the check.
  auto serve = [&](int n) {
    const u16 status = WM_TaxStatus.get();
    const u8 b = bit_of(n);
    Bcd companion = ZERO, stored = ZERO;
    if (reverse) {
      if ((b & mask) == 0 || (status & TAX_TOGGLED_ON) != 0) return;
      if (!stored_tax(n, companion, stored)) return;
      Bcd tax = stored;
      GetTax(tax);
      tax = BcdNegated(tax);
      stored = BcdNegated(stored);
      companion = BcdNegated(companion);
      PrinterSelection.set(selection);
      PrintTax(0, &tax, &stored);
      store_tax_record(n, companion, stored);
      BcdAdd(sum, tax);
      if (mode == MODE_REVERSE_POST) {
        if (!Option(OPT_TAX_PER_SALPER)) post_tax(companion, ZERO, tax);
        const u16 check_kind = WM_TicketBalKind.get();
        if (check_kind >= TREC_TABLE && check_kind <= TREC_ACCOUNT) {
          WM_BalFNo.set(static_cast<u8>(check_kind - TREC_TABLE + 1));
          WM_ItemRegisters.fill(0);
          StoreBcd(WM_ItemAmount, tax);
          AddBalFTotal();
        }
      }
      return;
    }
    if (mode < MODE_CORRECT_TOTAL) return;
    const Bcd present = WM_Taxable.get(n - 1);
    if (with_stored) stored_tax(n, companion, stored);
    Bcd whole = present;
    if (with_stored) BcdAdd(whole, stored);
    Bcd net = whole;
    if (kind != 0) RemoveGstVat(net);
    Bcd tax = net;
    GetTax(tax);
    PrinterSelection.set(selection);
    PrintTax(b & mask, &tax, &net);
    if (mode == MODE_CORRECT_TOTAL) {
      // The sale total holds the tax of the present sale and the check's stored tax.
      Bcd counted = present, counted_stored = stored;
      GetTax(counted);
      GetTax(counted_stored);
      Bcd difference = tax;
      BcdSub(difference, counted);
      BcdSub(difference, counted_stored);
      AddBcd(WM_SaleTotal, difference);
      // The check is one invoice: the cent its whole tax takes beyond the sale's and the
      // check's own rounded taxes is booked with this sale, in the tax totals as in its total,
      // where the check's sales are booked as they are served (else its payment books the
      // check's taxes whole).
      if (!is_zero(difference) && WM_NoCount.get() == 0 && !Option(OPT_TAX_PER_SALPER) &&
          CheckBalUpdate(1, WM_TicketBalKind.get()) == 0)
        post_tax(ZERO, ZERO, difference);
    }
    if (mode == MODE_POST_INCLUDED) {
      const u8 update = WM_UpdateMode.get();
      WM_UpdateMode.set(0);
      post_tax(WM_TaxableQty.get(n - 1), whole, tax);
      WM_UpdateMode.set(update);
    }
  };

  bool second_pass = false;
  for (int n = 1; n <= tax_walk(false) && read_tax(n); ++n) {
    if (!of_kind(kind)) continue;
    if ((WM_TaxStatus.get() & TAX_ON_TOTAL) != 0) {
      second_pass = true;
      continue;
    }
    serve(n);
  }
  if (second_pass) {
    Bcd base = LoadBcd(WM_SaleTotal);
    if (Option(OPT_TAX_NON_TAXABLE_OUT)) RemoveNonTax(base);
    for (int n = 1; n <= tax_walk(false) && read_tax(n); ++n) {
      if ((WM_TaxStatus.get() & TAX_ON_TOTAL) == 0 || !of_kind(kind)) continue;
      if (mode == MODE_CORRECT_TOTAL)
        WM_Taxable.add(n - 1, base);
      else
        WM_Taxable.set(n - 1, base);
      serve(n);
    }
  }
  if (reverse) {
    const u16 keep_height = Option(OPT_GRAND_TOTAL_RULES) ? 0 : SEL_DOUBLE_HEIGHT;
    PrinterSelection.set(static_cast<u16>((selection & ~(SEL_DISPLAYS | SEL_ALL_STYLES)) |
                                          (selection & keep_height)));
    line(text_of(TmCaption(CAP_TOTAL)), sum);
    TBufStore(TREC_TOTAL, &ZERO, &sum);
  }
}

namespace {

// What the current added-on tax misses when taxable amounts `a` and `b` of one invoice are
// taxed each on its own: its tax on both together less its taxes on each.
Bcd joined_tax(const Bcd& a, const Bcd& b) {
  Bcd both = a;
  BcdAdd(both, b);
  Bcd t_a = a, t_b = b;
  GetTax(both);
  GetTax(t_a);
  GetTax(t_b);
  BcdSub(both, t_a);
  BcdSub(both, t_b);
  return both;
}

// Walks the added-on taxes (those on the total excepted) for what each misses on two taxable
// amounts of one invoice taxed apart (joined_tax); `amounts(n, a, b)` gives tax n's two
// amounts, false when the tax takes no part. With `negate` the part is taken the other way
// round (what the two taxed apart give beyond the two together). A part that is not zero is
// summed, printed with `print`, and with `book` posted to the tax's totals where the checks of
// `kind` are booked as they are served. The current tax is kept. The sum of the parts.
template <class Amounts>
Bcd walk_joined_taxes(u16 kind, bool print, bool book, bool negate, Amounts amounts) {
  KeepTax keep;
  Bcd sum = ZERO;
  for (int n = 1; n <= tax_walk(false) && read_tax(n); ++n) {
    if (!add_on() || (WM_TaxStatus.get() & TAX_ON_TOTAL) != 0) continue;
    Bcd a = ZERO, b = ZERO;
    if (!amounts(n, a, b)) continue;
    Bcd part = joined_tax(a, b);
    if (is_zero(part)) continue;
    if (negate) part = BcdNegated(part);
    BcdAdd(sum, part);
    if (print) PrintTax(0, &part, nullptr);
    if (book && WM_NoCount.get() == 0 && !Option(OPT_TAX_PER_SALPER) &&
        CheckBalUpdate(1, kind) == 0)
      post_tax(ZERO, ZERO, part);
  }
  return sum;
}

}  // namespace

// The split's own taxable amount of each tax against the check's rest: the check without the
// split (its stored amount, less the split's when the split is not yet taken out of it).
Bcd SplitTax(bool book, bool ahead) {
  u8 scratch[TREC_SIZE];
  std::memcpy(scratch, TRecScratch(), TREC_SIZE);
  const auto rest_and_own = [ahead](int n, Bcd& rest, Bcd& own) {
    const u16 code = static_cast<u16>(TREC_TAX_BASE + n);
    for (int r = TBUF_FIRST_ITEM; r < TBufCount(); ++r) {
      if (TRecCode(TBufRecord(r)) != code) continue;
      Bcd taxable;
      TRec_RW(1, taxable, TBufRecord(r));
      BcdAdd(own, taxable);
    }
    if (is_zero(own)) return false;
    Bcd companion;
    stored_tax(n, companion, rest);
    if (ahead) BcdSub(rest, own);
    return true;
  };
  const Bcd sum = walk_joined_taxes(WM_TicketBalKind.get(), ahead, book, true, rest_and_own);
  std::memcpy(TRecScratch(), scratch, TREC_SIZE);
  return sum;
}

Bcd BookJoinedTax(u16 kind, const Bcd* moved, const Bcd* kept, bool book) {
  return walk_joined_taxes(kind, true, book, false, [moved, kept](int n, Bcd& a, Bcd& b) {
    a = moved[n - 1];
    b = kept[n - 1];
    return !is_zero(a) && !is_zero(b);
  });
}

void CZ_AddChangeVat(const Bcd& change) {
  KeepTax keep;
  const int walked = tax_walk(false);
  Bcd sum = ZERO;
  for (int n = 1; n <= walked && read_tax(n); ++n) {
    const Bcd reg = WM_Taxable.get(n - 1);
    if (!add_on() && !is_zero(reg) && !BcdIsNegative(reg)) BcdAdd(sum, reg);
  }
  if (is_zero(sum)) return;
  Bcd factor = change;
  BcdDivide(factor, sum, FACTOR_DECIMALS);
  Bcd spread = ZERO;
  int first = 0;
  for (int n = 1; n <= walked && read_tax(n); ++n) {
    const Bcd reg = WM_Taxable.get(n - 1);
    if (add_on() || is_zero(reg) || BcdIsNegative(reg)) continue;
    if (first == 0) first = n;
    Bcd part = reg;
    BcdAmtMultiply(part, factor);
    WM_Taxable.add(n - 1, part);
    BcdAdd(spread, part);
    post_tax(ZERO, part, ZERO);
  }
  Bcd rest = change;
  BcdSub(rest, spread);
  if (is_zero(rest) || !read_tax(first)) return;
  WM_Taxable.add(first - 1, rest);
  post_tax(ZERO, rest, ZERO);
}
