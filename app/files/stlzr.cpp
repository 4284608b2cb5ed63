// The special-itemizer file: its fields in the record-file framework, the itemizer formula,
// the subtotal computation with its lines and records, the guest-check recomputation and the
// age control of items (see stlzr.h for the stored record).
#include "app/files/stlzr.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "app/core/am.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/tbuffer.h"
#include "app/files/files.h"
#include "app/guest/guest.h"
#include "app/output/message.h"

namespace {

constexpr int STLZR_FILE = 44;
constexpr int TAXES = 8;
constexpr int STLZR_LABEL = 43;  // "Special"
constexpr int STLZR_LAST_LINE = 7;
constexpr u16 SEL_SCREEN = 0x0004;
constexpr u8 CHECK_OPEN = 2, CHECK_SPLIT = 5, CHECK_SPLIT_ONTO = 6;
constexpr int POOL_FIRST_OF_CODE = 4;
constexpr u32 AGE_BASE = 100;  // a confirmed age is kept as years + 100
constexpr u16 CLERK_RIGHTS_PASS = 20000;
constexpr std::size_t NAME_TEXT = 25;  // characters of an itemizer line's text
constexpr std::size_t TIME_SEPARATOR_WITHIN = 13;
constexpr std::size_t AGE_TEXT = 24;  // characters of the item text that the age prefix shifts

// clang-format off
const RecField kSTlzrFields[] = {
    {.wm = WM_STlzrName.offset, .slot = WM_NAME_SLOT, .width_at = LONG_DESC.namelen,
     .text = true},
    {.wm = WM_STlzrRate.offset, .slot = 4},
    {.wm = WM_STlzrThreshold.offset, .slot = 4},
    {.wm = WM_STlzrMask.offset, .slot = 2},
    {.wm = WM_STlzrStatus.offset, .slot = 2},
};

const ProgLine kSTlzrLines[] = {
    {.line = 0, .kind = ProgKind::Number},
    {.line = 1, .kind = ProgKind::Name, .wm = WM_STlzrName.offset, .caption = "Name"},
    {.line = 2, .kind = ProgKind::DWord, .wm = WM_STlzrRate.offset, .size = 4, .caption = "Rate",
     .decimals = 2},
    {.line = 3, .kind = ProgKind::DWord, .wm = WM_STlzrThreshold.offset, .size = 4,
     .caption = "Threshold"},
    {.line = 4, .kind = ProgKind::Bits, .wm = WM_STlzrStatus.offset, .size = 2, .byte = 0,
     .caption = "Status 1"},
    {.line = 5, .kind = ProgKind::Bits, .wm = WM_STlzrStatus.offset, .size = 2, .byte = 1,
     .caption = "Status 2"},
    {.line = 6, .kind = ProgKind::Bits, .wm = WM_STlzrMask.offset, .size = 2, .byte = 0,
     .caption = "Output 1"},
    {.line = 7, .kind = ProgKind::Bits, .wm = WM_STlzrMask.offset, .size = 2, .byte = 1,
     .caption = "Output 2"},
};
// clang-format on

void fill_stlzr(u32 n) {
  RecordDefaultName(STlzrFile, WM_STlzrName.ptr(), n);
}

bool in_range() {
  const u8 n = WM_STlzrNo.get();
  return n != 0 && n <= STLZR_MAX;
}

// The itemizers that exist: the count, at most 8.
int stlzr_count() {
  return std::min<int>(AM_STlzrCount.get(), STLZR_MAX);
}

bool has(u16 bits) {
  return (WM_STlzrStatus.get() & bits) != 0;
}

bool points_itemizer() {
  return has(STLZR_POINTS_AMOUNT | STLZR_POINTS_QTY);
}

// The itemizer whose companion goes with its amount (the food-stamp itemizer): 0 for none.
int selected_itemizer() {
  return Param(P_FOOD_STAMP_TAX) != 0 ? Param(P_FOOD_STAMP) % 10 : 0;
}

Bcd whole(u32 value) {
  Bcd b;
  DWordBcd(b, value);
  return b;
}

// The whole part of a number (its decimals cut off).
Bcd truncated(Bcd v) {
  const u8 decimals = v.b[0] & BCD_DECIMALS;
  for (u8 i = 0; i < decimals; ++i) bcd_divide10(v.b + 1, 8);
  v.b[0] &= BCD_SIGN;
  bcd_round(v);
  return v;
}

// Points of the current points itemizer from its amount and companion; 0 for none.
Bcd points_of(const Bcd& amount, const Bcd& companion) {
  const u32 rate = WM_STlzrRate.get();
  if (rate == 0) return ZERO;
  if (has(STLZR_POINTS_AMOUNT)) {
    if (BcdIsNegative(amount)) return ZERO;
    Bcd v = amount;
    v.b[0] &= BCD_SIGN;  // the amount as whole smallest units
    BcdDivide(v, whole(rate), BCD_MAX_DECIMALS);
    return truncated(v);
  }
  if (BcdIsNegative(companion)) return ZERO;
  Bcd v = companion;
  BcdRound(v, 0);
  BcdMultiply(v, whole(rate), 0);
  return v;
}

bool sale_open() {
  return WM_TransState.get() != 0;
}

// Asks for the age of the current age itemizer; true when the operator confirmed it.
bool age_confirmed() {
  char age[16];
  std::snprintf(age, sizeof age, "%5u?", static_cast<unsigned>(WM_STlzrThreshold.get() % 100000));
  return GetConfirmation(CODE_ENTER, "AGE Control", age) != 0;
}

// A refused age: error 79; when the age is checked at the tender, its text begins with the
// age asked for (two places, a blank in front of one digit), which the operator no longer
// sees beside the item.
void age_refused(u32 years) {
  if (Option(OPT_AGE_ITEMS) && years >= 1 && years <= 99) {
    u8* text = TmRecord(TextKind::Error, ERR_INVALID_AGE);
    if (text != nullptr) {
      text[0] = years < 10 ? ' ' : static_cast<u8>('0' + years / 10);
      text[1] = static_cast<u8>('0' + years % 10);
    }
  }
  ErrorNumber.set(ERR_INVALID_AGE);
}

// The itemizers selected for an age check of `mode`, as a bit mask (itemizer i at bit i - 1).
u8 age_selection(int mode) {
  if (mode == 0) return Option(OPT_AGE_ITEMS) ? 0 : WM_DeptItemizer.get();
  if (mode == 2) return WM_DeptItemizer.get();
  if (mode != 1 || !Option(OPT_AGE_ITEMS) || !sale_open() || WM_SingleItem.get() == 0) return 0;
  u8 mask = 0;
  for (int i = 0; i < STLZR_MAX; ++i)
    if (BcdCheckZero(WM_STlzrAmt.get(i)) != 0) mask = static_cast<u8>(mask | 1 << i);
  return mask;
}

// The clerk may sell age items on a guest check without asking.
bool clerk_passes_age() {
  if (WM_BalState.get() != CHECK_OPEN) return false;
  return (WM_ClerkStatus.get() & CLERK_MANAGER) != 0 || WM_ClerkSigned.get() > CLERK_RIGHTS_PASS;
}

}  // namespace

const RecordFile STlzrFile{STLZR_FILE,
                           AM_DESC_SPECIAL_ITEMIZERS,
                           LONG_DESC,
                           WM_STlzrNo.offset,
                           1,
                           WM_STlzrRec.offset,
                           WM_STlzrRec.size,
                           kSTlzrFields,
                           std::size(kSTlzrFields),
                           STLZR_LABEL};

// --- The record ------------------------------------------------------------------------------

int GetSTlzrOffset() {
  return in_range() ? GetRecordOffset(STlzrFile) : 0;
}

int ReadSTlzr() {
  return in_range() ? ReadRecord(STlzrFile) : 0;
}

int WriteSTlzr() {
  return in_range() ? WriteRecord(STlzrFile) : 0;
}

void InitSTlzr() {
  InitRecords(STlzrFile, fill_stlzr);
}

int ProgSTlzr(int mode, char* text, int line) {
  return ProgRecord(STlzrFile, kSTlzrLines, std::size(kSTlzrLines), STLZR_LAST_LINE, mode, text,
                    line);
}

int AddSTlzrTotal() {
  return in_range() ? AddRecordTotal(STlzrFile) : 0;
}

// --- The formula -------------------------------------------------------------------------------

// The result of the current itemizer for `amount` (smallest currency unit), in place: 0
// while the itemizer is not active (below its threshold, or at or above it with
// STLZR_BELOW); the rate as a fixed amount (FIXED with COMPUTED); else amount x rate / 10000
// (less the threshold first with bits 4 and 8 and no COMPUTED), negative for COMPUTED without
// POSITIVE, whole units, cash-rounded as an amount of kind 1.
void GetSTlzr(Bcd& amount) {
  Bcd magnitude = amount;
  magnitude.b[0] = 0;
  const Bcd threshold = whole(WM_STlzrThreshold.get());
  bool active = BcdCompare(magnitude, threshold) >= 0;
  if (has(STLZR_BELOW)) active = !active;
  if (!active) {
    amount = ZERO;
    return;
  }
  const bool computed = has(STLZR_COMPUTED);
  const bool negative = computed && !has(STLZR_POSITIVE);
  if (computed && has(STLZR_FIXED)) {
    amount = whole(WM_STlzrRate.get());
    if (negative) amount = BcdNegated(amount);
    return;
  }
  if (!computed && has(STLZR_LESS_THRESHOLD) && has(STLZR_LESS_THRESHOLD_2))
    BcdSub(amount, threshold);
  Bcd rate = whole(WM_STlzrRate.get());
  rate.b[0] = 4;  // hundredths of a percent
  if (negative) rate = BcdNegated(rate);
  BcdAmtMultiply(amount, rate);
  BcdAmtRound(1, amount);
}

// --- Lines ---------------------------------------------------------------------------------

// The line of the current itemizer with `amount` (points in the quantity place for a points
// itemizer) on the itemizer's print mask; a zero amount prints only with STLZR_PRINT_ZERO.
// PrinterSelection is restored.
void PrintSTlzr(const Bcd& amount) {
  if (BcdCheckZero(amount) == 0 && !has(STLZR_PRINT_ZERO)) return;
  PrinterSelectionGuard keep;
  PrinterSelection.set(
      static_cast<u16>(((PrinterSelection.get() & 0xF8FC) | 0x700) & WM_STlzrMask.get()));
  std::string name(WM_STlzrName.text());
  if (has(STLZR_COMPUTED | STLZR_LESS_THRESHOLD) && has(STLZR_SHOW_RATE) && !has(STLZR_FIXED)) {
    Bcd rate = whole(WM_STlzrRate.get());
    rate.b[0] = 4;
    bcd_round(rate);
    if (has(STLZR_COMPUTED) && !has(STLZR_POSITIVE)) rate = BcdNegated(rate);
    char text[64] = {};
    GetPercentageStr(text, rate, name.c_str());
    name.assign(text, std::min(std::strlen(text), NAME_TEXT));
  } else if (points_itemizer()) {
    OutPut(&amount, name.c_str(), nullptr);
    return;
  }
  if (WM_STlzrNo.get() != selected_itemizer())
    PrinterSelection.set(PrinterSelection.get() & static_cast<u16>(~SEL_SCREEN));
  OutPut(nullptr, name.c_str(), &amount);
}

// --- The subtotal ------------------------------------------------------------------------------

// The itemizers of the sale into the subtotal. kind 0 the computed itemizers (their results
// go into WM_SaleTotal), 1 the others, 2 the points itemizers; mode 0 computes only, 1 and 3
// print, 1 and 2 post, every mode but 0 stores the records 281.. (and record 72 with the sum
// of points when two or more points itemizers gave points). The walk ends at the first
// itemizer that cannot be read. PrinterSelection and the current itemizer are kept.
void CalculateSTlzr(int kind, int mode) {
  KeepRecord keep(STlzrFile);
  PrinterSelectionGuard keep_selection;
  const u16 selection = PrinterSelection.get();
  const bool printing = mode == 1 || mode == 3;
  Bcd points_sum = ZERO;
  int points_count = 0;
  // The items split off a guest check were booked in the itemizers when they were served (a
  // split corrects what the checks' itemizers take): the split's sale (paid, or put on
  // another check) books them again only where the check's sales are booked at payment.
  const bool booked_at_service =
      (WM_BalState.get() == CHECK_SPLIT || WM_BalState.get() == CHECK_SPLIT_ONTO) &&
      CheckBalUpdate(1, WM_TicketBalKind.get()) == 0;
  WM_SaleRegs.fill(0);
  for (int i = 1; i <= stlzr_count(); ++i) {
    WM_STlzrNo.set(static_cast<u8>(i));
    if (ReadSTlzr() == 0) break;
    Bcd amount = WM_STlzrAmt.get(i - 1), companion = WM_STlzrQty.get(i - 1);
    if (BcdCheckZero(amount) == 0 && BcdCheckZero(companion) == 0) continue;
    PrinterSelection.set(selection);
    Bcd value = amount;
    if (!points_itemizer()) {
      if (kind == 2 || (kind == 0) != has(STLZR_COMPUTED)) continue;
    } else {
      if (kind != 2 || has(STLZR_COMPUTED)) continue;
      if (printing) PrinterSelection.set(PrinterSelection.get() | SEL_SCREEN);
      value = points_of(amount, companion);
      if (BcdCheckZero(value) == 0) continue;
      companion = value;
      WM_STlzrQty.set(i - 1, value);
      BcdAdd(points_sum, value);
      ++points_count;
    }
    if (has(STLZR_COMPUTED)) {
      if (has(STLZR_TIMED) && STlzrTime() == 0) continue;
      if (has(STLZR_CHECKS_ONLY) && WM_BalState.get() < CHECK_OPEN) continue;
      GetSTlzr(value);
    }
    WM_SaleRegs.fill(0);
    StoreBcd(WM_ItemAmount, amount);
    StoreBcd(WM_ItemReg1, companion);
    if (has(STLZR_COMPUTED))
      StoreBcd(has(STLZR_POSITIVE) ? WM_ItemDisc2.ptr() : WM_ItemDisc.ptr(), value);
    const bool selected = i == selected_itemizer();
    if (printing) {
      Bcd shown = value;
      if (selected) BcdAdd(shown, companion);
      const u16 now = PrinterSelection.get();
      PrintSTlzr(shown);
      PrinterSelection.set(now);
    }
    if (mode != 0) {
      TBufStore(static_cast<u16>(TREC_STLZR_BASE + i), &companion, &amount);
      if (mode != 3 && !booked_at_service) {
        if (selected) {
          AddBcd(WM_ItemAmount, companion);
          StoreBcd(WM_ItemReg1, ZERO);
        }
        AddSTlzrTotal();
      }
    }
    if (kind == 0) AddBcd(WM_SaleTotal, value);
  }
  if (kind == 2 && points_count > 1 && mode != 0) {
    if (printing) {
      PrinterSelection.set(selection);
      OutPut(&points_sum, std::string(TmMessage(MSG_POINTS)).c_str(), nullptr);
    }
    const Bcd four = whole(TREC_SPLIT_POINTS);
    TBufStore(TREC_SPLIT, &four, &points_sum);
  }
}

// An item sold on an open guest check while itemizer 1 works on guest checks against a
// threshold: itemizer 1 takes the amount net of tax `tax` (1-8; 0 none) unless that tax is
// added on, and the quantity.
void BookSTlzrWithTax(int tax, const Bcd& amount, const Bcd& quantity) {
  Bcd net = amount;
  if (tax >= 1 && tax <= TAXES) {
    KeepRecord keep(TaxFile);
    WM_TaxNo.set(static_cast<u8>(tax));
    if (ReadTax() != 0 && (WM_TaxStatus.get() & TAX_ADD_ON) == 0) {
      Bcd included = amount;
      GetTax(included);
      BcdSub(net, included);
    }
  }
  WM_STlzrAmt.add(0, net);
  WM_STlzrQty.add(0, quantity);
}

namespace {

// What the computed itemizer in work misses when amounts `a` and `b` of one invoice are worked
// each on its own: its result on both together less its results on each.
Bcd joined_difference(const Bcd& a, const Bcd& b) {
  Bcd both = a;
  BcdAdd(both, b);
  Bcd r_both = both, r_a = a, r_b = b;
  GetSTlzr(r_both);
  GetSTlzr(r_a);
  GetSTlzr(r_b);
  BcdSub(r_both, r_a);
  BcdSub(r_both, r_b);
  return r_both;
}

// The difference `r` of the itemizer in work posted to its totals, where the checks of `kind`
// are booked as they are served.
void book_difference(const Bcd& r, u16 kind) {
  if (WM_NoCount.get() != 0 || CheckBalUpdate(1, kind) != 0) return;
  WM_SaleRegs.fill(0);
  StoreBcd(has(STLZR_POSITIVE) ? WM_ItemDisc2.ptr() : WM_ItemDisc.ptr(), r);
  AddSTlzrTotal();
}

// Walks the computed itemizers for what each misses on two amounts of one invoice worked
// apart (joined_difference); `amounts(i, a, b)` gives itemizer i's two amounts, false when the
// itemizer takes no part. With `negate` the part is taken the other way round (what the two
// worked apart give beyond the two together). A part that is not zero is summed, printed with
// `print`, and with `book` booked to the itemizer's totals where the checks of `kind` are
// booked as they are served. The itemizer in work is kept. The sum of the parts.
template <class Amounts>
Bcd walk_joined_stlzrs(u16 kind, bool print, bool book, bool negate, Amounts amounts) {
  KeepRecord keep(STlzrFile);
  Bcd sum = ZERO;
  for (int i = 1; i <= stlzr_count(); ++i) {
    WM_STlzrNo.set(static_cast<u8>(i));
    if (ReadSTlzr() == 0) break;
    if (!has(STLZR_COMPUTED)) continue;
    Bcd a = ZERO, b = ZERO;
    if (!amounts(i, a, b)) continue;
    Bcd part = joined_difference(a, b);
    if (BcdCheckZero(part) == 0) continue;
    if (negate) part = BcdNegated(part);
    BcdAdd(sum, part);
    if (print) PrintSTlzr(part);
    if (book) book_difference(part, kind);
  }
  return sum;
}

}  // namespace

// The computed itemizers of an open guest check: the sale total already holds the result of
// the present sale and the check's stored result; the difference to the result on both
// amounts together (an itemizer that a threshold turns on only for the whole check) is added.
// A sale served onto the check books that difference, as the check is one invoice: its line
// prints and the itemizer's totals take it (where the check's sales are booked as served).
void GetBalanceSTlzr(bool book) {
  PrinterSelectionGuard keep_selection;
  const u16 selection = PrinterSelection.get();
  KeepRecord keep(STlzrFile);
  u8 scratch[TREC_SIZE];
  std::memcpy(scratch, TRecScratch(), TREC_SIZE);
  for (int i = 1; i <= stlzr_count(); ++i) {
    WM_STlzrNo.set(static_cast<u8>(i));
    if (ReadSTlzr() == 0) break;
    const Bcd present = WM_STlzrAmt.get(i - 1);
    if (!has(STLZR_COMPUTED) || BcdCheckZero(present) == 0) continue;
    if (BBufGetItem(POOL_FIRST_OF_CODE, static_cast<u16>(TREC_STLZR_BASE + i)) == 0) continue;
    Bcd companion, stored;
    GetTRec(&companion, &stored);
    const Bcd r_both = joined_difference(present, stored);
    AddBcd(WM_SaleTotal, r_both);
    if (!book || BcdCheckZero(r_both) == 0) continue;
    PrinterSelection.set(selection);
    PrintSTlzr(r_both);
    book_difference(r_both, WM_TicketBalKind.get());
  }
  std::memcpy(TRecScratch(), scratch, TREC_SIZE);
}

Bcd BookJoinedSTlzr(u16 kind, const Bcd* moved, const Bcd* kept, bool book) {
  return walk_joined_stlzrs(kind, true, book, false, [moved, kept](int i, Bcd& a, Bcd& b) {
    a = moved[i - 1];
    b = kept[i - 1];
    return BcdCheckZero(a) != 0 && BcdCheckZero(b) != 0;
  });
}

// A split paid off an open guest check, its records already taken out of the check (with
// `ahead` not yet: then each itemizer's difference also prints): what the check's computed
// itemizers take of what is left, less what they took of the whole before the split, plus
// what they take of the split's own amounts (the split's receipt holds that). The check is
// one invoice, so its total takes this; with `book` the itemizers' totals take it too, where
// the check's sales are booked as served. The sum of all itemizers. The split's own amount
// is worked against the check's rest: its stored amount, less the split's while the split is
// still in it.
Bcd SplitSTlzr(bool book, bool ahead) {
  u8 scratch[TREC_SIZE];
  std::memcpy(scratch, TRecScratch(), TREC_SIZE);
  const auto rest_and_own = [ahead](int i, Bcd& rest, Bcd& own) {
    if (points_itemizer()) return false;
    const u16 code = static_cast<u16>(TREC_STLZR_BASE + i);
    for (int r = TBUF_FIRST_ITEM; r < TBufCount(); ++r) {
      if (TRecCode(TBufRecord(r)) != code) continue;
      Bcd amount;
      TRec_RW(1, amount, TBufRecord(r));
      BcdAdd(own, amount);
    }
    if (BcdCheckZero(own) == 0) return false;
    if (BBufGetItem(POOL_FIRST_OF_CODE, code) != 0) GetTRec(nullptr, &rest);
    if (ahead) BcdSub(rest, own);
    return true;
  };
  const Bcd sum = walk_joined_stlzrs(WM_TicketBalKind.get(), ahead, book, true, rest_and_own);
  std::memcpy(TRecScratch(), scratch, TREC_SIZE);
  return sum;
}

// --- Time window -------------------------------------------------------------------------------

u32 ReadTime(const char* text) {
  u32 n = 0;
  for (const char* p = text; *p != 0 && *p != ';'; ++p)
    if (*p >= '0' && *p <= '9') n = n * 10 + static_cast<u32>(*p - '0');
  return n;
}

int STlzrTime() {
  const std::string text(TmCaption(CAP_STLZR_TIME));
  u8 now[8] = {};
  ReadTimeDate(now);
  const u32 hhmm = now[2] * 100u + now[1];
  if (hhmm < ReadTime(text.c_str())) return 0;
  const std::size_t semi = text.find(';');
  if (semi != std::string::npos && semi < TIME_SEPARATOR_WITHIN) {
    const u32 end = ReadTime(text.c_str() + semi + 1);
    if (end != 0 && hhmm > end) return 0;
  }
  return 1;
}

// --- Age control -------------------------------------------------------------------------------

// The age check of the itemizers an item or a sale selects (only with OPT_AGE_CHECK): mode 0
// an item is sold (not with OPT_AGE_ITEMS), 1 the subtotal (with OPT_AGE_ITEMS: every itemizer
// the sale fed), 2 the item's line: the first age group's name's first character goes in
// front of `text` (25 bytes: at most 24 characters and the NUL; the last one drops), result 1.
// For each selected age group in number order the customer's age is asked unless a higher or
// equal age was confirmed in the sale already (WM_AgeLimit, years + 100) or the clerk may
// pass on a guest check. Returns 1 (with error 79; at the tender the age in front of its
// text) when the sale of the item, or at the tender the sale, must stop.
int AGE_Control(int mode, char* text) {
  if (!Option(OPT_AGE_CHECK)) return 0;
  const u8 selected = age_selection(mode);
  if (selected == 0) return 0;
  KeepRecord keep(STlzrFile);
  for (int i = 1; i <= stlzr_count(); ++i) {
    if ((selected & (1 << (i - 1))) == 0) continue;
    WM_STlzrNo.set(static_cast<u8>(i));
    if (ReadSTlzr() == 0) break;
    if (!has(STLZR_AGE)) continue;
    if (mode == 2) {
      if (text == nullptr) return 1;
      char shifted[AGE_TEXT + 1] = {};
      shifted[0] = WM_STlzrName.text().empty() ? ' ' : WM_STlzrName.text()[0];
      std::strncpy(shifted + 1, text, AGE_TEXT - 1);
      std::memcpy(text, shifted, sizeof shifted);
      return 1;
    }
    const u32 required = WM_STlzrThreshold.get() + AGE_BASE;
    if (clerk_passes_age()) continue;
    const u32 limit = WM_AgeLimit.get();
    if (!sale_open() || limit < required) {
      if (!age_confirmed()) {
        age_refused(WM_STlzrThreshold.get());
        return 1;
      }
      if (Option(OPT_AGE_EACH_ITEM)) return 0;
      WM_AgeLimit.set(static_cast<u16>(std::min<u32>(required, 0xFFFF)));
    }
  }
  return 0;
}
