// The discount file and the discount keys: the rate or amount, its base (the last item or the
// subtotal), the line, the records of the sale and the totals, the spread of a subtotal
// discount over the items, and the tax-1 extraction (see discount.h for the stored record).
#include "app/engine/discount.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "app/core/am.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jbcd.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/condiment.h"
#include "app/engine/correction.h"
#include "app/engine/counters.h"
#include "app/engine/depart.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/fixed.h"
#include "app/engine/group.h"
#include "app/engine/item.h"
#include "app/engine/keyboard.h"
#include "app/engine/recfile.h"
#include "app/engine/records.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/engine/tbufpost.h"
#include "app/engine/transaction.h"
#include "app/files/files.h"
#include "app/files/level.h"
#include "app/files/menu.h"
#include "app/files/plu.h"
#include "app/files/tax.h"
#include "app/guest/guest.h"
#include "app/output/print.h"
#include "app/output/slip.h"
#include "app/reports/reports.h"
#include "app/reports/totals.h"

namespace {

constexpr int DISC_FILE = 27;
constexpr int DISC_LABEL = 26;  // "Disc"
constexpr u16 DEFAULT_ROUTING = 0x807F;
constexpr u16 SEL_OPERATOR = 0x0001, SEL_DISPLAYS = 0x0003, SEL_CRT = 0x0004;
constexpr u16 SEL_LOW3 = 0x0007, SEL_TAX_STYLE = 0x0700, SEL_KEEP_CORR = 0xF8F8;
constexpr u16 PLU_LAYOUT_LINKS = 0x0040;
constexpr u16 STLZR_ON_DISCOUNT = 0x80;  // WM_STlzrStatus low byte bit 7
constexpr u16 DEPT_ONE_DECIMAL = 0x2000;
constexpr int CAP_SUBTOTAL = 0, CAP_TAX = 7, CAP_SENIORS = 47;
constexpr u32 PERCENT_MAX = 10000;  // 100.00 %
constexpr int RATE_DECIMALS = 4;
constexpr u8 BALF_COVERS = 0, BALF_COVERS_FIELD1 = 7;
constexpr int STLZRS = 8, TAXES = 8;
constexpr u8 SINGLE_SOLD = 1;
constexpr u8 SUBTOTAL_PRESSED = 1;

// clang-format off
const RecField kDiscFields[] = {
    {.wm = WM_DiscName.offset, .slot = WM_NAME_SLOT, .width_at = LONG_DESC.namelen, .text = true},
    {.wm = WM_DiscPreset.offset, .slot = 4},
    {.wm = WM_DiscLimit.offset, .slot = 4},
    {.wm = WM_DiscRouting.offset, .slot = 2},
    {.wm = WM_DiscStatus.offset, .slot = 2},
    {.wm = WM_DiscHalo.offset, .slot = 1},
    {.wm = WM_DiscItemizer.offset, .slot = 1, .when = {.needs_count = AM_STlzrCount.offset}},
};

const ProgLine kDiscLines[] = {
    {.line = 0, .kind = ProgKind::Number},
    {.line = 1, .kind = ProgKind::Name, .wm = WM_DiscName.offset, .caption = "Name"},
    {.line = 2, .kind = ProgKind::DWord, .wm = WM_DiscPreset.offset, .size = 4,
     .caption = "Preset"},
    {.line = 3, .kind = ProgKind::DWord, .wm = WM_DiscLimit.offset, .size = 4,
     .caption = "Limit"},
    {.line = 4, .kind = ProgKind::Bits, .wm = WM_DiscStatus.offset, .size = 2, .byte = 0,
     .caption = "Status 1"},
    {.line = 5, .kind = ProgKind::Bits, .wm = WM_DiscStatus.offset, .size = 2, .byte = 1,
     .caption = "Status 2"},
    {.line = 6, .kind = ProgKind::Bits, .wm = WM_DiscItemizer.offset,
     .when = {.needs_count = AM_STlzrCount.offset}, .caption = "Itemizer"},
    {.line = 7, .kind = ProgKind::Word, .wm = WM_DiscHalo.offset, .max_value = 255,
     .caption = "HALO"},
    {.line = 8, .kind = ProgKind::Bits, .wm = WM_DiscRouting.offset, .size = 2, .byte = 0,
     .caption = "Print 1"},
    {.line = 9, .kind = ProgKind::Bits, .wm = WM_DiscRouting.offset, .size = 2, .byte = 1,
     .caption = "Print 2"},
};
// clang-format on
constexpr int DISC_LAST_LINE = 9;

bool in(u16 v, u16 first, u16 last) {
  return v >= first && v <= last;
}
bool voided(const u8* rec) {
  return TRec_Flags.has(rec, TREC_FLAG_VOIDED);
}
Bcd absolute(Bcd a) {
  a.b[0] = static_cast<u8>(a.b[0] & ~BCD_SIGN);
  return a;
}
Bcd with_sign(Bcd a, bool minus) {
  a.b[0] = static_cast<u8>((a.b[0] & ~BCD_SIGN) | (minus && BcdCheckZero(a) != 0 ? BCD_SIGN : 0));
  return a;
}
// The discount register of the discount in work: the second one for a surcharge.
u8* disc_register(u16 st) {
  return (st & DISC_SURCHARGE) != 0 ? WM_ItemDisc2.ptr() : WM_ItemDisc.ptr();
}
u16 status() {
  return WM_DiscStatus.get();
}
bool itemizer_selection() {
  return AM_STlzrCount.get() != 0 && WM_DiscItemizer.get() != 0;
}
bool is_item(u16 c) {
  return in(c, CODE_MENU_FIRST, CODE_MENU_LAST) || c >= CODE_DEPT_FIRST;
}

void fill_disc(u32 n) {
  RecordDefaultName(DiscFile, WM_DiscName.ptr(), n);
  WM_DiscRouting.set(DEFAULT_ROUTING);
  WM_DiscStatus.set(DISC_SPREAD);  // as every write leaves it
}

// The discount's name as it prints: at most the file's name length.
std::string disc_name() {
  const std::string_view name = WM_DiscName.text();
  return std::string(
      name.substr(0, std::min<std::size_t>(name.size(), RecordNameLength(DiscFile))));
}

// Loads the department (and PLU) of item record code c; the item's itemizer bits, 0 for a menu.
bool load_item(u16 c, u8& itemizers) {
  itemizers = 0;
  if (in(c, CODE_MENU_FIRST, CODE_MENU_LAST)) {
    WM_MenuNo.set(static_cast<u8>(c - CODE_MENU_BASE));
    return ReadMenu() != 0;
  }
  if (c > CODE_PLU_BASE) {
    WM_PluNo.set(c - CODE_PLU_BASE);
    if (ReadPlu() == 0) return false;
    GetPluDept();
  } else {
    WM_DeptNo.set(static_cast<u16>(c - CODE_DEPT_BASE));
    if (ReadDept() == 0) return false;
  }
  itemizers = WM_DeptItemizer.get();
  return true;
}

// The amount of the item in the scratch record (its quantity x unit price, or the stored
// amount of the packed form); its price level into WM_LevelNo and its tax shift into
// WM_TaxShift.
Bcd scratch_item_amount() {
  const u8* rec = TRecScratch();
  Bcd qty, price, amount;
  if (TRecPacked(rec) != 0) {
    GetTRec1(&qty, &price, &amount);
    WM_TaxShift.set(static_cast<u8>(ExtractTaxShift(qty)));
    WM_LevelNo.set(static_cast<u8>(ExtractPriceLevel(price)));
    return amount;
  }
  GetTRec(&qty, &price);
  WM_TaxShift.set(static_cast<u8>(ExtractTaxShift(qty)));
  WM_LevelNo.set(static_cast<u8>(ExtractPriceLevel(price)));
  if (TRecCode(rec) >= CODE_DEPT_FIRST && Param(P_AMT_DECIMALS) == 2 &&
      (WM_DeptStatus.get() & DEPT_ONE_DECIMAL) != 0)
    price.b[0] = static_cast<u8>(price.b[0] | 1);
  amount = qty;
  BcdAmtMultiply(amount, price);
  BcdAmtRound(1, amount);
  return amount;
}

// The last item of the seat for an item discount: passes voided records, modifiers, menu
// headers and the later PLUs of a linked chain. -1 when there is none.
int last_item() {
  const int seat = TBufSeatStart();
  const bool links = (AM_PluLayout.get() & PLU_LAYOUT_LINKS) != 0;
  for (int i = TBufCount() - 1; i >= seat; --i) {
    const u8* rec = TBufRecord(i);
    const u16 c = TRecCode(rec);
    if (voided(rec) || in(c, CODE_MODI_FIRST, CODE_MODI_LAST) || c == CODE_MENU_BASE) continue;
    if (links && c > CODE_PLU_BASE && i - 1 >= seat) {
      const u16 before = TRecCode(TBufRecord(i - 1));
      if (before > CODE_PLU_BASE) {
        const u32 plu = WM_PluNo.get();
        WM_PluNo.set(before - CODE_PLU_BASE);
        const bool linked = ReadPlu() != 0 && WM_PluLink.get() != 0;
        WM_PluNo.set(plu);
        if (linked) continue;
      }
    }
    return i;
  }
  return -1;
}

// The item an item discount being reversed was posted to: the last department, PLU or menu
// line at or before index `from`; -1 when there is none.
int discounted_item(int from) {
  for (int i = std::min(from, TBufCount() - 1); i >= TBufSeatStart(); --i) {
    const u16 c = TRecCode(TBufRecord(i));
    if (c > CODE_DEPT_BASE || in(c, CODE_MENU_FIRST, CODE_MENU_LAST)) return i;
  }
  return -1;
}

// The item record at i as the base of an item discount: the item into the scratch record,
// the base into `base`. 0 with error 1 (no item) or 21 (outside the discount's itemizers).
int item_base(int i, Bcd& base) {
  if (i < 0) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  const u8* rec = TBufRecord(i);
  std::memcpy(TRecScratch(), rec, TREC_SIZE);
  const u16 c = TRecCode(rec);
  u8 itemizers = 0;
  if (!is_item(c) || voided(rec) || !load_item(c, itemizers)) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  if (itemizer_selection() && (itemizers & WM_DiscItemizer.get()) == 0) {
    ErrorNumber.set(ERR_DISCOUNT_NOT_ALLOWED);
    return 0;
  }
  base = scratch_item_amount();
  return 1;
}

// The rate of the key from the entry or the preset, mode 0: a percentage as hundredths of a
// percent, an amount in the smallest unit (both whole, positive). 0 with an error.
int key_value(Bcd& value) {
  const u16 st = status();
  const u8 halo = WM_DiscHalo.get();
  if (WM_MultiplyCount.get() == 0) {
    if (WM_DiscPreset.get() == 0 && (st & DISC_PRESET_ONLY) == 0) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 0;
    }
    DWordBcd(value, WM_DiscPreset.get());
    return 1;
  }
  if ((st & DISC_PRESET_ONLY) != 0) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  Bcd entered = absolute(LoadBcd(WM_ItemQtyBcd));
  if ((st & DISC_AMOUNT) == 0) {
    const int decimals = entered.b[0] & BCD_DECIMALS;
    if (decimals > 2) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 0;
    }
    BcdRound(entered, 2);
    entered.b[0] = 0;  // hundredths of a percent
    // A HALO code limits the percentage as it limits an amount of whole units: below
    // t x 10^u percent for a code t·10 + u.
    Bcd whole = entered;
    BcdDivide(whole, HUNDRED, 0);
    Bcd hundredths = whole;
    BcdMultiply(hundredths, HUNDRED, 0);
    if (BcdCompare(hundredths, entered) > 0) BcdSub(whole, ONE);  // the whole percent, cut
    const bool too_high = halo != 0
                              ? CheckLimit(halo, whole) == 0
                              : BcdDWord(entered) > PERCENT_MAX || BcdCompare(entered, MAXLONG) > 0;
    if (too_high) {
      ErrorNumber.set(ERR_ENTRY_TOO_HIGH);
      return 0;
    }
    value = entered;
  } else {
    if ((st & DISC_DIVIDE) != 0 && WM_DiscPreset.get() != 0) {
      Bcd divisor;
      DWordBcd(divisor, WM_DiscPreset.get());
      divisor.b[0] = 3;
      BcdDivide(entered, divisor, 0);
    }
    if (CheckAmtDecimal(entered) == 0 || CheckInputMask(entered) == 0 ||
        CheckEntryLimit(halo, nullptr, &entered) == 0)
      return 0;
    value = entered;
  }
  WM_MultiplyCount.set(0);
  FIP_Clear();
  return 1;
}

// The seniors count of a guest check (status bit 11): 1 passes, 0 with an error.
int seniors() {
  const bool entry = WM_MultiplyCount.get() != 0;
  if (WM_TicketBalKind.get() == 0) {
    if (entry) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 0;
    }
    StoreBcd(WM_ItemQtyBcd, ZERO);
    return 1;
  }
  if (!entry) {
    ErrorNumber.set(ERR_ENTER_COVERS);
    return 0;
  }
  const Bcd count = LoadBcd(WM_ItemQtyBcd);
  if ((count.b[0] & BCD_DECIMALS) != 0) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  const u16 keep = KeyCode.get();
  if (BBufGetItem(6, 0) != 0) {
    Bcd covers;
    GetTRec(&covers, nullptr);
    WM_Factors.set(0, covers);
    if (BcdCompare(count, covers) > 0) {
      ErrorNumber.set(ERR_ENTRY_TOO_HIGH);
      return 0;
    }
  }
  KeyCode.set(keep);
  if ((status() & (DISC_SENIOR_TAX | DISC_TAX_1_SPLIT)) == 0) {
    ErrorNumber.set(ERR_ENTER_COVERS);
    return 0;
  }
  WM_MultiplyCount.set(0);
  return 1;
}

// The discount line: with its percentage (status bit 5) or the name and the amount.
void print_line(const Bcd& rate, const Bcd& amount) {
  const std::string name = disc_name();
  if ((status() & (DISC_AMOUNT | DISC_PRINT_RATE)) == DISC_PRINT_RATE)
    PrintPercentage(rate, name.c_str(), amount, 1);
  else
    OutPut(nullptr, name.c_str(), &amount);
}

// Where the discount being reversed lies: mode 3 names its index in the scratch record's
// first word, a reversal through the key cut the buffer at it.
int reversed_index(int mode) {
  return mode == 3 ? WM_ScratchCode.get() : TBufCount();
}

// Posts an item discount (its amount in the discount register) to its item's files and adds
// it to the sale; the item's records are in the working copies.
void post_to_item(u16 c, const Bcd& amount) {
  const u16 st = status();
  WM_ItemRegisters.fill(0);
  StoreBcd(disc_register(st), amount);
  if (in(c, CODE_MENU_FIRST, CODE_MENU_LAST)) {
    MenuProcessing(1);
  } else {
    const bool plu = c > CODE_PLU_BASE;
    if (plu) AddPluTotal();
    if (!plu || !Option(OPT_PLU_NO_DEPT)) AddDeptTotal(WM_DeptNo.get());
    if (!plu || !Option(OPT_PLU_NO_GROUP)) {
      if (WM_DeptGroup.get() != 0) {
        AddGroupTotal(WM_DeptGroup.get());
        AddTotalSales();
      }
      if (WM_DeptGroup2.get() != 0) AddGroupTotal(WM_DeptGroup2.get());
    }
    if (AM_LevelCount.get() != 0) AddLevelTotal();
  }
  // Into the sale on the item's department; a menu's share by share on its components'.
  const auto to_sale = [st](const Bcd& part) {
    CheckDeptTax(1);
    if ((st & (DISC_NO_TAX | DISC_TAX_1_SPLIT)) != 0) WM_DeptTax.set(0);
    if ((st & DISC_NO_ITEMIZERS) != 0) WM_DeptItemizer.set(0);
    StoreBcd(WM_ItemReg1, ZERO);
    StoreBcd(WM_ItemAmount, part);
    TransactionAddDept();
    if ((st & DISC_TAX_1_SPLIT) != 0 && WM_DeptItemizer.get() != 0) UpdateSpecialItemizer(nullptr);
  };
  if (in(c, CODE_MENU_FIRST, CODE_MENU_LAST)) {
    ForEachMenuShare(amount, to_sale);
    StoreBcd(WM_ItemAmount, amount);
  } else {
    to_sale(amount);
  }
}

}  // namespace

const RecordFile DiscFile{
    DISC_FILE,         AM_DESC_DISCOUNTS, LONG_DESC,   WM_DiscNo.offset,       1,
    WM_DiscRec.offset, WM_DiscRec.size,   kDiscFields, std::size(kDiscFields), DISC_LABEL};

int GetDiscOffset() {
  return GetRecordOffset(DiscFile);
}

int ReadDisc() {
  const int read = ReadRecord(DiscFile);
  WM_DiscStatus.set(static_cast<u16>(WM_DiscStatus.get() | DISC_SPREAD));
  return read;
}

int WriteDisc() {
  WM_DiscStatus.set(static_cast<u16>(WM_DiscStatus.get() | DISC_SPREAD));
  return WriteRecord(DiscFile);
}

void InitDisc() {
  InitRecords(DiscFile, fill_disc);
}

int AddDiscTotal() {
  return AddRecordTotal(DiscFile);
}

int ProgDisc(int mode, char* text, int line) {
  return ProgRecord(DiscFile, kDiscLines, std::size(kDiscLines), DISC_LAST_LINE, mode, text, line);
}

int CheckDiscSubt(int code) {
  if (code != 0 && !Option(OPT_DISC_SUBTOTAL_POOL)) return 1;
  const auto refused = [&](u16 c) {
    return code == 0
               ? in(c, CODE_DISC_FIRST, static_cast<u16>(CODE_DISC_BASE + RecordCount(DiscFile)))
               : c == code;
  };
  for (int i = TBufSeatStart(); i < TBufCount(); ++i) {
    const u8* rec = TBufRecord(i);
    if (refused(TRecCode(rec)) &&
        !TRec_Flags.has(rec, TREC_FLAG_ITEM_DISCOUNT | TREC_FLAG_VOIDED)) {
      ErrorNumber.set(ERR_ALREADY_DISCOUNTED);
      return 0;
    }
  }
  if (WM_TicketBalKind.get() != 0) {
    const u16 first = code != 0 ? static_cast<u16>(code) : CODE_DISC_FIRST;
    const u16 last =
        code != 0 ? static_cast<u16>(code)
                  : static_cast<u16>(CODE_DISC_BASE + std::min<u32>(RecordCount(DiscFile), 99));
    u8 keep[TREC_SIZE];
    std::memcpy(keep, TRecScratch(), TREC_SIZE);
    bool found = false;
    for (u16 c = first; c <= last && !found; ++c) found = BBufGetItem(3, c) != 0;
    std::memcpy(TRecScratch(), keep, TREC_SIZE);
    if (found) {
      ErrorNumber.set(ERR_ALREADY_DISCOUNTED);
      return 0;
    }
  }
  return 1;
}

void GetDiscSubt() {
  if (!itemizer_selection()) {
    TransactionSubt(2);
    StoreBcd(WM_ItemAmount, LoadBcd(WM_SaleTotal));
    return;
  }
  const bool with_check =
      WM_BalState.get() >= 2 && (WM_SplitState.get() != 0 || Option(OPT_CHECK_AS_SPLIT));
  const bool seat_shift = Option(OPT_SEAT_MODE) && Param(P_SEATS) != 0 &&
                          WM_TicketBalKind.get() == TREC_TABLE && WM_SeatNo.get() > 0;
  const u16 number = WM_TicketBalNo.get();
  if (seat_shift) WM_TicketBalNo.set(static_cast<u16>(number + WM_SeatNo.get() - 1));
  Bcd sum = ZERO;
  const u8 selection = WM_DiscItemizer.get();
  const int count = std::min<int>(AM_STlzrCount.get(), STLZRS);
  for (int k = 1; k <= count; ++k) {
    if ((selection & (1 << (k - 1))) == 0) continue;
    BcdAdd(sum, WM_STlzrAmt.get(k - 1));
    if (with_check && BBufGetItem(1, static_cast<u16>(TREC_STLZR_BASE + k)) != 0) {
      Bcd amount;
      GetTRec(nullptr, &amount);
      BcdAdd(sum, amount);
    }
  }
  WM_TicketBalNo.set(number);
  StoreBcd(WM_ItemAmount, sum);
}

void CheckAmtDisc() {
  if ((status() & DISC_AMOUNT) == 0 || itemizer_selection()) return;
  Bcd base = LoadBcd(WM_ItemAmount);
  for (int i = TBufSeatStart(); i < TBufCount(); ++i) {
    u8* rec = TBufRecord(i);
    const u16 c = TRecCode(rec);
    if (voided(rec) ||
        !(in(c, CODE_DISC_FIRST, CODE_DISC_LAST) || in(c, CODE_PORA_FIRST, CODE_PORA_LAST)))
      continue;
    Bcd amount;
    TRec_RW(1, amount, rec);
    BcdSub(base, amount);
  }
  StoreBcd(WM_ItemAmount, base);
}

void UpdateItemizers(const Bcd& rate) {
  const u8 number = WM_DiscNo.get();
  const u16 st = status();
  const Bcd amount = LoadBcd(disc_register(st));
  if ((st & DISC_TAX_1_SPLIT) == 0) DisplayMessage(0, PROMPT_ONE_MOMENT);
  const Bcd subtotal = LoadBcd(WM_SaleTotal);
  StoreBcd(WM_SaleTotal, ZERO);
  // A correction in force takes the sale's postings back, so the rate turns with it.
  TBufProcess(1, CorrectionInForce() != 0 ? BcdNegated(rate) : rate);
  const Bcd spread = LoadBcd(WM_SaleTotal);
  if (BcdCompare(spread, amount) != 0) {
    // The rounding of the shares: the difference goes to the first item, so that the shares
    // add up to the discount (also when every share rounded to nothing).
    Bcd difference = amount;
    BcdSub(difference, spread);
    TBufProcess(2, difference);
  }
  // No item took the discount: it stays in the sale's further amounts.
  if (BcdCheckZero(LoadBcd(WM_SaleTotal)) == 0) AddBcd(WM_SaleAmount3, amount);
  StoreBcd(WM_SaleTotal, subtotal);
  WM_DiscNo.set(number);
  ReadDisc();
  StoreBcd(disc_register(st), amount);
  if ((st & DISC_TAX_1_SPLIT) != 0) return;
  PrinterSelectionGuard keep;
  PrinterSelection.set(SEL_OPERATOR);
  print_line(rate, amount);
}

void UpdateSpecialItemizer(const Bcd* rate) {
  if (!Option(OPT_OR_RECEIPT)) return;
  const u8 keep_no = WM_STlzrNo.get();
  const u8 item_bits = WM_DeptItemizer.get();
  const int count = std::min<int>(AM_STlzrCount.get(), STLZRS);
  const bool correction = WM_CorrMode.get() != 0;
  for (int k = 1; k <= count; ++k) {
    WM_STlzrNo.set(static_cast<u8>(k));
    if (ReadSTlzr() == 0 || (WM_STlzrStatus.get() & STLZR_ON_DISCOUNT) == 0) continue;
    if (rate == nullptr) {
      if ((item_bits & (1 << (k - 1))) == 0) continue;
      Bcd tax = LoadBcd(WM_ItemAmount);
      if (DiscExtractVat1(9, tax) != 0) WM_STlzrAmt.add(k - 1, tax);
      continue;
    }
    Bcd amount = WM_STlzrAmt.get(k - 1);
    if (!correction) {
      if (WM_BalState.get() >= 2 && (WM_SplitState.get() != 0 || Option(OPT_CHECK_AS_SPLIT)) &&
          BBufGetItem(1, static_cast<u16>(TREC_STLZR_BASE + k)) != 0)
        GetTRec(nullptr, &amount);
      if ((status() & DISC_SENIORS) != 0 && BcdCheckZero(LoadBcd(WM_ItemQtyBcd)) != 0) {
        BcdMultiply(amount, LoadBcd(WM_ItemQtyBcd), 0);
        BcdDivide(amount, WM_Factors.get(0), 0);
      }
      BcdAmtMultiply(amount, *rate);
      WM_STlzrAmt.add(k - 1, amount);
    } else {
      // Taken back: itemizer k / (1 + rate) for a discount, / (rate - 1) for a surcharge.
      Bcd divisor = with_sign(ONE, BcdIsNegative(*rate));
      BcdSub(divisor, *rate);
      divisor = BcdNegated(divisor);
      Bcd current = WM_STlzrAmt.get(k - 1);
      BcdAmtDivide(current, divisor);
      WM_STlzrAmt.set(k - 1, current);
    }
  }
  WM_STlzrNo.set(keep_no);
}

int DiscExtractVat1(int mode, Bcd& amount) {
  if (BcdCheckZero(amount) == 0) return 0;
  const u8 tax_no = WM_TaxNo.get();
  WM_TaxNo.set(1);
  if (ReadTax() == 0 || (WM_TaxStatus.get() & TAX_ADD_ON) != 0 || WM_TaxRate.get() == 0) {
    WM_TaxNo.set(tax_no);
    return 0;
  }
  Bcd t = amount;
  GetTax(t);
  t = BcdNegated(t);
  if (mode == 9) {
    amount = BcdNegated(t);
    return 1;
  }
  if (mode == 0) {
    BcdAdd(amount, t);
    return 1;
  }
  if ((status() & DISC_NO_TAX) != 0) return 1;
  bool print = false;
  switch (mode) {
    case 1:
    case 3:
    case 6:
    case 8:
      AddBcd(WM_SaleAmount, t);
      print = true;
      break;
    case 4:
    case 5:
      if ((status() & DISC_SPREAD) != 0) {
        if (mode == 4) {
          TBufProcess(14, t);
        } else {
          Bcd rate;
          DWordBcd(rate, 10000 + WM_TaxRate.get());
          rate.b[0] = RATE_DECIMALS;
          const Bcd subtotal = LoadBcd(WM_SaleTotal);
          StoreBcd(WM_SaleTotal, ZERO);
          TBufProcess(12, rate);
          const Bcd share = LoadBcd(WM_SaleTotal);
          if (BcdCompare(share, t) != 0) {
            Bcd difference = t;
            BcdSub(difference, share);
            TBufProcess(13, difference);
          }
          StoreBcd(WM_SaleTotal, subtotal);
        }
      } else {
        const u16 key = KeyCode.get();
        if (in(key, CODE_CORR_FIRST, CODE_CORR_LAST)) {
          WM_CorrNo.set(static_cast<u8>(key - CODE_CORR_BASE));
          ReadCorr();
        }
        WM_ItemRegisters.fill(0);
        StoreBcd(WM_ItemAmount, t);
        if (AM_LevelCount.get() != 0) AddLevelTotal();
        AddTotalSales();
      }
      break;
    case 7:
      print = true;
      break;
    default:
      print = true;
      break;
  }
  if (print) {
    PrinterSelectionGuard keep;
    if (mode == 3) {
      PrinterSelection.set(static_cast<u16>((PrinterSelection.get() & SEL_KEEP_CORR) |
                                            (WM_CorrRouting.get() & SEL_TAX_STYLE)));
      OutPutStr(CorrName().c_str());
      if (GetDeptTax() != 0) {
        char line[48] = {};
        Bcd rate;
        DWordBcd(rate, WM_TaxRate.get());
        rate.b[0] = RATE_DECIMALS;
        const std::string caption(TmCaption(CAP_TAX));
        OutPutStr(GetPercentageStr(line, rate, caption.c_str()));
        WM_TaxNo.set(1);
        ReadTax();
      }
    }
    PrintTax(0, nullptr, nullptr);
    if (mode != 7) {
      PrinterSelection.set(static_cast<u16>((PrinterSelection.get() & ~SEL_TAX_STYLE) |
                                            (WM_TaxStatus.get() & SEL_TAX_STYLE)));
      const std::string name(WM_TaxName.text());
      OutPut(nullptr, name.c_str(), &t);
    }
    if (mode == 1 || mode == 6) {
      // The tax split of the discount: kind 1 and the status in field 1, the split amount in
      // field 2, so that a reversal can take it out again.
      Bcd kind = ZERO;
      if (TBufStore(TREC_SPLIT, &kind, &t) == 0) {
        WM_TaxNo.set(tax_no);
        return 0;
      }
      u8* rec = TBufRecord(TBufCount() - 1);
      TRec_Kind.set(rec, TREC_SPLIT_DISCOUNT);
      TRec_SplitStatus.set(rec, 2);
    }
  }
  if (mode == 7) amount = t;
  WM_TaxNo.set(tax_no);
  return 1;
}

int DiscExtractVat1(int mode) {
  Bcd amount = LoadBcd(WM_ItemAmount);
  const int done = DiscExtractVat1(mode, amount);
  StoreBcd(WM_ItemAmount, amount);
  return done;
}

int GetCover(u16 kind, u16 number) {
  u8 registers[WM_ItemRegisters.size];
  WM_ItemRegisters.store(registers);
  PrinterSelectionGuard keep;
  const u16 keep_kind = WM_BalKind.get(), keep_number = WM_BalTotNo.get();
  WM_BalKind.set(kind);
  WM_BalTotNo.set(number);
  PrinterSelection.set(SEL_CRT);
  int covers = 0;
  for (u16 i = 1; i <= TBUF_CAPACITY && BBufGetItem(0, i) != 0; ++i) {
    const u8* rec = TRecScratch();
    const u16 c = TRecCode(rec);
    if (c <= CODE_BALF_BASE) continue;
    WM_BalFNo.set(static_cast<u8>((c - CODE_BALF_BASE) % 256));
    if (ReadBalF() == 0) continue;
    const u8 type = static_cast<u8>(WM_BalFFuncType.get());
    if (type == BALF_COVERS || type == BALF_COVERS_FIELD1) {
      Bcd f1, f2;
      GetTRec(&f1, &f2);
      const Bcd& v = type == BALF_COVERS ? f2 : f1;
      covers = type == BALF_COVERS_FIELD1 && voided(rec) ? 0 : static_cast<int>(BcdDWord(v));
      break;
    }
    if (ErrorNumber.get() != 0) {
      const u16 key = KeyCode.get();
      KeyCode.set(CODE_CLEAR);
      ProcessKey();
      KeyCode.set(key);
    }
  }
  WM_BalKind.set(keep_kind);
  WM_BalTotNo.set(keep_number);
  WM_ItemRegisters.load(registers);
  POS_RamSave();
  return covers;
}

void PrnNumberOfSeniors(u16 selection) {
  PrinterSelectionGuard keep;
  PrinterSelection.set(selection);
  std::string caption(TmCaption(CAP_SENIORS).substr(0, 12));
  const std::string name = disc_name();
  std::size_t word = name.find(' ');
  if (word == std::string::npos) word = name.size();
  if (word == 0 || word > 10) word = std::min<std::size_t>(6, name.size());
  const std::string line = caption + " " + name.substr(0, word) + "/s:";
  OutPut(nullptr, line.c_str(), nullptr);
}

// --- The discount key, step by step -----------------------------------------------------------

namespace {

// One discount being given, taken back or worked out for a caller (the mode of
// DiscProcessing): its kind, its rate and the amount it takes off the base.
struct Discount {
  int mode = 0;
  bool reversal = false;  // a stored discount taken back (item-entry mode of a line void)
  u16 st = 0;             // the discount's status word
  u16 code = 0;           // its record code, 1000 + number
  bool item = false;      // on the last item, else on the subtotal
  int item_index = -1;    // the item it discounts
  Bcd value = ZERO;       // the key's value: a percentage, or an amount
  bool minus = false;     // a discount (a surcharge's rate and amount are positive)
  Bcd rate = ZERO;
  Bcd amount = ZERO;
  Bcd base = ZERO;   // what the discount is taken off
  Bcd gross = ZERO;  // the base before its tax 1 was taken out
};

// The key: the discount's number and any factor typed with it, its record, and whether the
// sale takes a discount now. false ends the key.
bool take_disc_key(int mode) {
  const u16 code = KeyCode.get();
  const bool entry = WM_EntryLen.get() != 0;
  if (mode == 0 || mode == 3) {
    u32 number = code - CODE_DISC_BASE;
    if (code == CODE_DISC_BASE) {
      const u32 typed = WM_EntryNumber.get();
      number = entry && typed != ENTRY_NO_NUMBER ? typed : 0;
    }
    WM_DiscNo.set(number > 0xFF ? 0 : static_cast<u8>(number));
    if (mode == 0 && code != CODE_DISC_BASE) {
      if (entry) {
        if (CheckMultiply() == 0) return false;
      } else {
        WM_MultiplyCount.set(0);
      }
    }
  }
  if (ReadDisc() == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return false;
  }
  if (mode == 0 && CheckBalance(0) == 0) return false;
  if (CheckManager(status()) == 0) return false;
  if (WM_TransState.get() == 0 || WM_CorrMode.get() > ENTRY_LINE_VOID) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return false;
  }
  if (WM_SaleMode.get() != 0) {
    ErrorNumber.set(ERR_STILL_IN_TENDER);
    return false;
  }
  return true;
}

// The kind (the last item or the subtotal) and the rate: a percentage as hundredths of a
// percent, an amount in the smallest unit. false ends the key.
bool take_rate(Discount& d) {
  const u16 st = d.st;
  if (d.mode != 0)
    d.item = false;
  else if ((st & DISC_BY_SUBTOTAL) == 0)
    d.item = (st & DISC_ITEM) != 0;
  else
    d.item = WM_TenderKeep.get() != SUBTOTAL_PRESSED;
  if ((st & DISC_SENIORS) != 0 && seniors() == 0) return false;

  if (d.mode == 0) {
    if (key_value(d.value) == 0) return false;
  } else if (d.mode <= 10) {
    d.value = absolute(LoadBcd(WM_ItemQtyBcd));
    if ((st & DISC_AMOUNT) == 0) {
      BcdRound(d.value, 2);
      d.value.b[0] = 0;
    }
  } else {
    DWordBcd(d.value, WM_DiscPreset.get());
  }
  d.minus = (st & DISC_SURCHARGE) == 0;
  if ((st & DISC_AMOUNT) == 0) {
    d.rate = d.value;
    d.rate.b[0] = RATE_DECIMALS;
    d.rate = with_sign(d.rate, d.minus);
  }
  return true;
}

// The base: the last item's amount, or the subtotal (of the selected itemizers). false ends
// the key.
bool take_base(Discount& d) {
  if (d.item) {
    if (WM_SingleItem.get() == 0) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return false;
    }
    d.item_index = last_item();
    return item_base(d.item_index, d.base) != 0;
  }
  if (CheckDiscSubt(d.code) == 0) return false;
  if ((d.mode == 11 || d.mode == 12) && !itemizer_selection()) {
    d.base = LoadBcd(WM_SaleTotal);
  } else {
    GetDiscSubt();
    d.base = LoadBcd(WM_ItemAmount);
  }
  ReadDisc();
  return true;
}

// The limit: the base must lie below it (at or above it for a minimum). false refuses.
bool within_limit(const Discount& d) {
  if (WM_DiscLimit.get() == 0 && d.mode == 0) return true;
  Bcd limit;
  if (d.mode >= 1 && d.mode <= 10)
    limit = WM_Factors.get(0);
  else
    DWordBcd(limit, WM_DiscLimit.get());
  const bool at_or_above = BcdCompare(d.base, limit) >= 0;
  if (at_or_above == ((d.st & DISC_LIMIT_MAX) != 0) &&
      (BcdCheckZero(limit) != 0 || (d.st & DISC_LIMIT_MAX) != 0)) {
    ErrorNumber.set(ERR_DISCOUNT_NOT_ALLOWED);
    return false;
  }
  return true;
}

// The tax-1 extraction of the base: an item's base loses its tax 1; a subtotal's tax 1 line
// is printed and the base kept.
void take_out_tax_1(Discount& d) {
  d.gross = d.base;
  if ((d.st & DISC_TAX_1_SPLIT) == 0) return;
  if (d.item) {
    DiscExtractVat1(0, d.base);
  } else {
    Bcd shown = d.base;
    PrinterSelectionGuard keep;
    PrinterSelection.set(FiscalRouting(WM_DiscRouting.get()));
    DiscExtractVat1(100, shown);
  }
}

// The amount: the base times a percentage; or an amount, no more than the base, with the
// rate it makes of the base. false refuses.
bool work_out_amount(Discount& d) {
  if ((d.st & DISC_AMOUNT) == 0) {
    d.amount = d.base;
    BcdAmtMultiply(d.amount, d.rate);
    BcdAmtRound(1, d.amount);
    return true;
  }
  if (d.mode == 0) {
    if (BcdCompare(absolute(d.value), absolute(d.base)) > 0) {
      ErrorNumber.set(ERR_ENTRY_TOO_HIGH);
      return false;
    }
    d.amount = absolute(d.value);
  } else {
    d.amount = absolute(d.base);
  }
  if (d.item) {
    d.amount = with_sign(d.amount, BcdIsNegative(d.base) != d.minus);
  } else {
    d.amount = with_sign(d.amount, d.minus);
    StoreBcd(WM_ItemAmount, d.base);
    CheckAmtDisc();
    d.base = LoadBcd(WM_ItemAmount);
  }
  d.rate = d.amount;
  BcdQtyDivide(d.rate, d.base);
  BcdRound(d.rate, RATE_DECIMALS);
  return true;
}

// A reversal: the stored record (in the scratch record) gives the rate and the amount.
void take_reversed(Discount& d) {
  Bcd f1, f2;
  GetTRec(&f1, &f2);
  d.rate = BcdNegated(f1);
  d.amount = BcdNegated(f2);
  const u8 flags = WM_ScratchFlags.get();
  d.item = (d.st & DISC_BY_SUBTOTAL) == 0 ? (d.st & DISC_ITEM) != 0
                                          : (flags & TREC_FLAG_ITEM_DISCOUNT) != 0;
}

// Nothing is printed or stored before the buffer has room for the discount's records: the
// discount, a subtotal's mark, the tax-1 split. false refuses.
bool room_for(const Discount& d) {
  const int needed = (d.item ? 1 : 2) + ((d.st & DISC_TAX_1_SPLIT) != 0 ? 1 : 0);
  const int mode = d.mode;
  if (mode != 11 && mode != 12 && mode != 1 && mode != 2 && TBufCount() + needed > TBUF_CAPACITY) {
    ErrorNumber.set(ERR_TBUF_FULL);
    return false;
  }
  return true;
}

// A reversal before its line: a guest check's reversal stores its record at once; the key
// prints the correction's name; a subtotal discount's tax-1 split is taken back. false ends.
bool start_reversal(const Discount& d) {
  const u16 st = d.st;
  if (d.mode == 3 && TBufStore(d.code, &d.rate, &d.amount) == 0) return false;
  if (d.mode == 0) {
    PrinterSelection.set(static_cast<u16>(WM_CorrRouting.get() & ~SEL_LOW3));
    OutPutStr(CorrName().c_str());
    u16 sel = static_cast<u16>(FiscalRouting(WM_DiscRouting.get()) & ~SEL_CRT);
    if (WM_CrtMode.get() == 1) sel = static_cast<u16>(sel & ~SEL_OPERATOR);
    PrinterSelection.set(sel);
  }
  const int at = reversed_index(d.mode);
  if (!d.item && (st & DISC_TAX_1_SPLIT) != 0 && at - 1 >= TBUF_FIRST_ITEM &&
      TRecCode(TBufRecord(at - 1)) == TREC_SPLIT) {
    Bcd tax;
    TRec_RW(1, tax, TBufRecord(at - 1));
    if (Option(OPT_OR_RECEIPT) && (st & DISC_SENIOR_TAX) != 0) tax = ZERO;
    tax = BcdNegated(tax);
    if ((st & DISC_NO_TAX) == 0) {
      WM_Taxable.add(1, tax);
      Bcd shown = tax;
      DiscExtractVat1(101, shown);
      WM_Taxable.add(1, BcdNegated(tax));
    }
  }
  return true;
}

// The modes that work out a guest check's subtotal discount for a caller: the result in the
// subtotal, nothing printed or stored. true when the discount ends here.
bool worked_out_for_caller(const Discount& d) {
  if (d.mode == 11 && BcdCheckZero(d.amount) == 0) return true;
  if (d.mode == 12) {
    StoreBcd(WM_SaleTotal, d.amount);
    return true;
  }
  if (d.mode == 2) {
    Bcd total = d.base;
    if (itemizer_selection()) {
      TransactionSubt(2);
      total = LoadBcd(WM_SaleTotal);
    }
    BcdAdd(total, d.amount);
    StoreBcd(WM_SaleTotal, total);
    return true;
  }
  return false;
}

// The line and the records of the sale: the validation, the subtotal mark of a subtotal
// discount, the tax-1 split, the discount's line, the fiscal printer, the record and the
// grand totals. false ends the key.
bool book_discount(const Discount& d) {
  const u16 st = d.st;
  const std::string name = disc_name();
  if (Validate(name.c_str(), &d.amount) == 0 || CheckBalLimit(2) == 0) return false;
  StoreBcd(disc_register(st), d.amount);

  if (!d.item && !d.reversal) {
    if ((st & DISC_PRINT_SUBTOTAL) != 0) {
      PrinterSelection.set(static_cast<u16>(PrinterSelection.get() & ~SEL_DISPLAYS));
      const std::string caption(TmCaption(CAP_SUBTOTAL));
      const Bcd shown = (st & DISC_TAX_1_SPLIT) != 0 ? d.gross : d.base;
      OutPut(nullptr, caption.c_str(), &shown);
    }
    if (TBufStore(CODE_SUBTOTAL, &d.base, nullptr) == 0) return false;
    PrinterSelection.set(FiscalRouting(WM_DiscRouting.get()));
  }
  if ((st & DISC_TAX_1_SPLIT) != 0 && !d.reversal) {
    Bcd tax = d.amount;
    DiscExtractVat1(d.item ? 6 : 101, tax);
  }
  print_line(d.rate, d.amount);

  if (!d.reversal) {
    if (FipProcessing(d.code, 0, 0, 0) == 0) return false;
    if (TBufStore(d.code, &d.rate, &d.amount) == 0) return false;
    if (Option(OPT_GRAND_TOTAL_RULES) && (st & DISC_SURCHARGE) == 0) {
      UpdateNegativeNRGT(d.amount);
      UpdatePosNRGT(absolute(d.amount));
    }
  }
  return true;
}

// The discount's totals (one discount, minus one taken back), the store's export amount, and
// a reversal's correction totals.
void add_disc_totals(const Discount& d) {
  StoreBcd(WM_ItemReg1, d.reversal ? BcdNegated(ONE) : ONE);
  StoreBcd(WM_ItemAmount, d.amount);
  AddDiscTotal();
  if (AM_FtpStoreCount.get() != 0 && (AM_FtpStoreLayout.get() & 2) != 0 &&
      !Option(OPT_UPDATE_MODE) && (d.st & DISC_SURCHARGE) == 0)
    AddBcd(WM_SaleAmount4, d.amount);
  if (d.reversal && d.mode != 3) AddCorrTotal();
  StoreBcd(WM_ItemReg1, ZERO);
}

// An item discount is posted to the item it discounts.
void post_item_discount(const Discount& d) {
  int at = d.item_index;
  if (d.reversal) at = discounted_item(reversed_index(d.mode) - 1);
  if (at < TBUF_FIRST_ITEM) return;
  const u8 level = WM_LevelNo.get();
  u8* item_rec = TBufRecord(at);
  if (!d.reversal) {
    // The discount record is marked as an item discount; the item only as discounted, since
    // the same flag bit on an item record would read its unit price with one decimal
    // whenever the sale is posted again.
    TRec_Flags.mark(TBufRecord(TBufCount() - 1), TREC_FLAG_ITEM_DISCOUNT);
    TRec_Flags.mark(item_rec, TREC_FLAG_DISCOUNTED);
  }
  u8 itemizers = 0;
  const u16 c = TRecCode(item_rec);
  std::memcpy(TRecScratch(), item_rec, TREC_SIZE);
  if (load_item(c, itemizers)) {
    scratch_item_amount();
    if (!d.reversal) WM_LevelNo.set(level);
    post_to_item(c, d.amount);
  }
  if ((d.st & DISC_TAX_1_SPLIT) != 0 && !d.reversal) {
    WM_DiscFrom.set(static_cast<u16>(at));
    Bcd tax = d.amount;
    DiscExtractVat1(4, tax);
  }
}

// A subtotal discount is spread over the items of the sale and their itemizers.
void spread_discount(const Discount& d) {
  const u16 st = d.st;
  if ((st & DISC_TAX_1_SPLIT) == 0) {
    UpdateItemizers(d.rate);
    return;
  }
  Bcd spread = d.amount;
  BcdQtyDivide(spread, d.gross);
  WM_DiscStatus.set(static_cast<u16>(st | DISC_NO_ITEMIZERS));
  UpdateItemizers(spread);
  if ((st & DISC_NO_ITEMIZERS) == 0) UpdateSpecialItemizer(&d.rate);
  if (!d.reversal) {
    Bcd tax = d.amount;
    DiscExtractVat1(105, tax);
  }
}

}  // namespace

// The steps in order: the key and its record, the kind, the rate, the base (the last item or
// the subtotal), the limit, the amount; then (reversals joining here) the line, the records of
// the sale, the totals, and the posting to the item or the spread over the sale.
void DiscProcessing(int mode) {
  if (!take_disc_key(mode)) return;
  Discount d;
  d.mode = mode;
  d.reversal = WM_CorrMode.get() == ENTRY_LINE_VOID;
  d.st = status();
  d.code = static_cast<u16>(CODE_DISC_BASE + WM_DiscNo.get());
  if (!d.reversal) {
    if (!take_rate(d) || !take_base(d) || !within_limit(d)) return;
    take_out_tax_1(d);
    if (!work_out_amount(d)) return;
  } else {
    take_reversed(d);
  }
  if (!room_for(d)) return;

  PrinterSelectionGuard keep;
  PrinterSelection.set(FiscalRouting(WM_DiscRouting.get()));
  WM_ItemRegisters.fill(0);
  if (d.reversal && !start_reversal(d)) return;
  if (mode == 0 && Option(OPT_TAX_LETTERS)) WM_ScratchCode.set(d.code);
  if (worked_out_for_caller(d)) return;
  if (!book_discount(d)) return;
  add_disc_totals(d);
  if (d.item)
    post_item_discount(d);
  else
    spread_discount(d);
  if (mode == 11) StoreBcd(WM_SaleTotal, d.amount);
  WM_TenderKeep.set(0);
  WM_SingleItem.set(SINGLE_SOLD);
  WM_CorrMode.set(ENTRY_NORMAL);
}
