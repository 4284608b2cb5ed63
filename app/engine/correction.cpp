// The correction file and the correction keys: the void of a selected line, the void and
// refund of the next item, the cancel of the whole sale, the correction of the next sale,
// and the insertion of condiments under an item already sold (see correction.h).
#include "app/engine/correction.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "app/comm/comm.h"
#include "app/core/am.h"
#include "app/core/jbcd.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/condiment.h"
#include "app/engine/counters.h"
#include "app/engine/depart.h"
#include "app/engine/discount.h"
#include "app/engine/error.h"
#include "app/engine/fixed.h"
#include "app/engine/item.h"
#include "app/engine/keyboard.h"
#include "app/engine/records.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/engine/tbufpost.h"
#include "app/engine/transaction.h"
#include "app/files/action.h"
#include "app/files/files.h"
#include "app/files/plu.h"
#include "app/files/tax.h"
#include "app/guest/guest.h"
#include "app/output/crt.h"
#include "app/output/keypad.h"
#include "app/output/print.h"
#include "app/reports/fip.h"
#include "app/reports/totals.h"

namespace {

constexpr int CORR_FILE = 28;
constexpr int CORR_LABEL = 27;  // "Correc"
constexpr u16 DEFAULT_ROUTING = 0x807F;
constexpr u16 CORR_WORD_ALL_STYLES = 0x0F00;  // the next-sale correction keeps every style

// clang-format off
const RecField kCorrFields[] = {
    {.wm = WM_CorrName.offset, .slot = WM_CORR_NAME_SIZE, .width_at = LONG_DESC.namelen,
     .text = true},
    {.wm = WM_CorrRouting.offset, .slot = 2},
    {.wm = WM_CorrType.offset, .slot = 2},
};

const ProgLine kCorrLines[] = {
    {.line = 0, .kind = ProgKind::Number},
    {.line = 1, .kind = ProgKind::Name, .wm = WM_CorrName.offset, .caption = "Name"},
    {.line = 2, .kind = ProgKind::Bits, .wm = WM_CorrType.offset, .size = 2, .byte = 0,
     .caption = "Type 1"},
    {.line = 3, .kind = ProgKind::Bits, .wm = WM_CorrType.offset, .size = 2, .byte = 1,
     .caption = "Type 2"},
    {.line = 4, .kind = ProgKind::Bits, .wm = WM_CorrRouting.offset, .size = 2, .byte = 0,
     .caption = "Print 1"},
    {.line = 5, .kind = ProgKind::Bits, .wm = WM_CorrRouting.offset, .size = 2, .byte = 1,
     .caption = "Print 2"},
};
// clang-format on
constexpr int CORR_LAST_LINE = 5;

// Guest-check states (WM_BalState).
constexpr u8 CHECK_OPEN = 2, CHECK_SPLIT = 5, CHECK_SPLIT_ITEMS = 8, CHECK_REOPENED = 9;
constexpr u8 SINGLE_NONE = 0, SINGLE_SOLD = 1, SINGLE_COUPON = 3;  // WM_SingleItem
constexpr u16 CLERK_MANAGER_CODES = 30000;  // a signed-on clerk word above: a manager

// Record codes the void walks meet: records below this code may follow a voided last discount.
constexpr u16 DISC_FOLLOWER_LIMIT = 117;
constexpr u16 MODI_STOPS_VOID = 0xF8F8;  // a modifier of these status bits stands alone
constexpr u16 MODI_KITCHEN_NIBBLE = 0x00F0;
constexpr u16 MODI_MARKS_ITEM = 0x0401;              // PLU-linked modifier, status bit 10
constexpr u16 DISC_TAX_SPLIT = 0x8000;               // discount status bit 15
constexpr u32 INSERT_ROOM = 789;                     // records a condiment insertion may start from
constexpr u16 WINDOW_BROWSE = 1, WINDOW_REDRAW = 2;  // modes of the screen text window

bool in(u16 c, u16 first, u16 last) {
  return c >= first && c <= last;
}
bool is_item(u16 c) {
  return c > CODE_DEPT_BASE;
}
bool is_plu(u16 c) {
  return c > CODE_PLU_BASE;
}
bool is_menu(u16 c) {
  return c > CODE_MENU_BASE && c < CODE_MENU_BASE + 100;
}
bool is_modifier(u16 c) {
  return c > CODE_MODI_BASE && c <= CODE_DEPT_BASE;
}
bool is_discount(u16 c) {
  return c > CODE_DISC_BASE && c < CODE_CORR_BASE;
}
bool sale_open() {
  return WM_TransState.get() != 0;
}
bool check_open() {
  return WM_BalState.get() >= CHECK_OPEN;
}

void fill_corr(u32 n) {
  RecordDefaultName(CorrFile, WM_CorrName.ptr(), n);
  WM_CorrRouting.set(DEFAULT_ROUTING);
  WM_CorrType.set(static_cast<u16>((n - 1) & CORR_TYPE_BITS));
}

// The item values of a stored item record: quantity without its tax shift, unit price
// without its price level, and the amount of a packed record (ZERO otherwise). The scratch
// record is left holding the record.
struct ItemValues {
  Bcd qty, price, amount;
  int shift, level;
  bool packed;
};
ItemValues item_values(const u8* rec) {
  ItemValues v{ZERO, ZERO, ZERO, 0, 0, TRecPacked(rec) != 0};
  WM_ScratchRecord.load(rec);
  if (v.packed)
    GetTRec1(&v.qty, &v.price, &v.amount);
  else
    GetTRec(&v.qty, &v.price);
  v.shift = ExtractTaxShift(v.qty);
  v.level = ExtractPriceLevel(v.price);
  return v;
}

// The status of modifier n read into its working copy (0 when it cannot be read); option
// 446 leaves the kitchen nibble out.
u16 modifier_status(u16 n) {
  WM_ModiNo.set(n);
  if (ReadModi() == 0) return 0;
  u16 status = WM_ModiStatus.get();
  if (Option(OPT_MODI_NIBBLE)) status &= static_cast<u16>(~MODI_KITCHEN_NIBBLE);
  return status;
}

// The window line of the record just voided.
void show_voided() {
  CrtVoid(1, CorrName().c_str());
}

// --- The line void ----------------------------------------------------------------------------

// The item of record i sold again in item-entry mode 1 (negative) with its own key, unit
// price, quantity, price level and tax shift. 1 done, 0 with the error of the sale.
int sell_again(int i) {
  const u8* rec = TBufRecord(i);
  const u16 code = TRecCode(rec);
  const ItemValues v = item_values(rec);
  ClearEntry();
  KeyCode.set(code);
  WM_PrevKeyCode.set(0);
  WM_CorrMode.set(ENTRY_LINE_VOID);
  StoreBcd(WM_ItemPriceBcd, v.price);
  WM_ItemRepeat.set(PRICE_TAKEN);
  if (v.packed) {
    // The record's own amount, booked back as the quantity is.
    StoreBcd(WM_RecordAmount, BcdNegated(v.amount));
    WM_ItemRepeat.set(PRICE_RECORD);
  }
  Bcd qty = v.qty;
  qty.b[0] &= static_cast<u8>(~BCD_SIGN);
  StoreBcd(WM_ItemQtyBcd, qty);
  WM_Factors.set(0, qty);
  WM_MultiplyCount.set(1);
  WM_LevelNo.set(static_cast<u8>(v.level));
  WM_TaxShift.set(static_cast<u8>(v.shift));
  if (is_menu(code))
    MenuProcessing(0);
  else if (is_plu(code))
    PluProcessing();
  else if (code < CODE_PLU_BASE)
    DeptProcessing();
  else
    ErrorNumber.set(ERR_CORR_NOT_ALLOWED);  // a department above the department keys
  WM_CorrMode.set(ENTRY_NORMAL);
  WM_MultiplyCount.set(0);
  WM_ItemRepeat.set(PRICE_NONE);
  return ErrorNumber.get() == 0 ? 1 : 0;
}

// Record i gets flag bit 5 and its window line is shown voided.
void mark_voided(int i) {
  TRec_Flags.mark(TBufRecord(i), TREC_FLAG_VOIDED);
  show_voided();
}

// The PLU of record `next` is the link of the PLU of record `prev`.
bool linked_to(int prev, int next) {
  const u16 a = TRecCode(TBufRecord(prev)), b = TRecCode(TBufRecord(next));
  if (!is_plu(a) || !is_plu(b) || !PluFieldPresent(WM_PluLink.offset)) return false;
  WM_PluNo.set(a - CODE_PLU_BASE);
  if (ReadPlu() == 0 || WM_PluLink.get() == 0) return false;
  const u16 keep = ErrorNumber.get();
  const u32 target = PluLinkedNumber();
  ErrorNumber.set(keep);
  return target == static_cast<u32>(b - CODE_PLU_BASE);
}

// The selection of the void moves to the head of what it belongs to: the first PLU of a link
// chain, the tax-split record before a discount, a menu before its header records.
int head_of(int sel) {
  const int first = TBufSeatStart();
  while (sel > first && linked_to(sel - 1, sel)) --sel;
  const u16 code = TRecCode(TBufRecord(sel));
  if (is_discount(code) && sel > first && TRecCode(TBufRecord(sel - 1)) == TREC_SPLIT) --sel;
  while (sel > first && TRecCode(TBufRecord(sel)) == CODE_MENU_BASE) --sel;
  return sel;
}

// A line that is not voided again: already voided, negative (items only) or discounted.
bool not_voidable(const u8* rec) {
  const u16 code = TRecCode(rec);
  if (TRec_Flags.has(rec, TREC_FLAG_VOIDED | TREC_FLAG_DISCOUNTED)) return true;
  return TRec_Flags.has(rec, TREC_FLAG_NEG1) && !is_discount(code) && !is_modifier(code);
}

// With option 137 only the last line may be voided; a discount also while only records
// below code 117 follow it.
bool last_line_rule(int sel) {
  const int last = TBufCount() - 1;
  if (!Option(OPT_VOID_LAST_LINE) || sel == last) return true;
  if (!is_discount(TRecCode(TBufRecord(sel)))) return false;
  for (int i = sel + 1; i <= last; ++i)
    if (TRecCode(TBufRecord(i)) >= DISC_FOLLOWER_LIMIT) return false;
  return true;
}

// The quantity of item record i may be taken back from what is sold of it.
bool item_covered(int i) {
  const u8* rec = TBufRecord(i);
  const ItemValues v = item_values(rec);  // the scratch record holds the item
  const u8 shift = WM_TaxShift.get();
  WM_TaxShift.set(static_cast<u8>(v.shift));
  const int covered = TBufCheck(TRecCode(rec), BcdNegated(v.qty));
  WM_TaxShift.set(shift);
  return covered != 0;
}

// The discount at index i reversed: the price level of the item before it, then VoidDiscount.
void reverse_discount(int i) {
  const int item = ItemBefore(i - 1);
  if (item >= 0) WM_LevelNo.set(static_cast<u8>(item_values(TBufRecord(item)).level));
  WM_ScratchRecord.load(TBufRecord(i));
  WM_CorrMode.set(ENTRY_LINE_VOID);
  VoidDiscount(i);
  WM_CorrMode.set(ENTRY_NORMAL);
}

// One record of the void walk handled; false (with an error) when it cannot be voided.
bool void_record(int i) {
  const u16 code = TRecCode(TBufRecord(i));
  if (is_menu(code) || is_item(code)) {
    if (sell_again(i) == 0) return false;
  } else if (in(code, CODE_BALF_BASE + 1, CODE_BALF_BASE + 99)) {
    WM_ScratchRecord.load(TBufRecord(i));
    KeyCode.set(code);
    WM_CorrMode.set(ENTRY_LINE_VOID);
    BalFProcessing();
    WM_CorrMode.set(ENTRY_NORMAL);
  } else if (is_discount(code)) {
    reverse_discount(i);
  } else if (code == TREC_SPLIT) {
    WM_ScratchRecord.load(TBufRecord(i));
    WM_CorrMode.set(ENTRY_LINE_VOID);
    DiscExtractVat1(3);
    WM_CorrMode.set(ENTRY_NORMAL);
  } else {
    ErrorNumber.set(ERR_CORR_NOT_ALLOWED);
    return false;
  }
  if (ErrorNumber.get() != 0) return false;
  mark_voided(i);
  return true;
}

// --- The cancel -------------------------------------------------------------------------------

// The printers of the correction's lines in the ticket: its routing without the displays.
u16 corr_printers() {
  return static_cast<u16>(WM_CorrRouting.get() & 0x00FC & PrintersStarted.get());
}

// The guest check of the ticket gives back what the cancelled sale added to it: its total less
// the balance it had (record 90); without a balance line the check is reset.
void check_gives_back(u16 kind, u16 number, const Bcd& total) {
  int balance = 0;
  for (int i = TBufSeatStart(); i < TBufCount() && balance == 0; ++i)
    if (TRecCode(TBufRecord(i)) == TREC_BALANCE_LINE) balance = i;
  if (balance == 0) {
    ResetBalTot(kind, number);
    NetworkCmdBal(kind, number, 'R');
  } else {
    Bcd before;
    TRec_RW(1, before, TBufRecord(balance));
    Bcd rest = total;
    BcdSub(rest, before);
    WM_BalKind.set(kind);
    WM_BalTotNo.set(number);
    if (ReadBalTot(0) != 0) {
      AddBalTotals(BcdNegated(rest));
      WriteBalTot();
      NetworkAddBal('A', BcdNegated(rest));
    }
  }
  if (CheckBalUpdate(1, kind) != 0) WM_SeatFirstRec.set(TBUF_FIRST_ITEM);
}

// --- The correction key -----------------------------------------------------------------------

// The void of the next item in a guest check: its discounts come first.
bool check_void_allowed() {
  if (!(check_open() && sale_open())) return true;
  if (CheckDiscSubt(0) != 0) return true;
  if (!Option(OPT_NO_DISCOUNT_MARK)) return false;  // error 23 stays
  if (WM_SingleItem.get() != SINGLE_NONE) {
    ErrorNumber.set(ERR_CLOSE_BALANCE);
    return false;
  }
  ErrorNumber.set(0);
  char text[ERROR_TEXT_SIZE];
  MessageText(ERR_ALREADY_DISCOUNTED, 0, text);
  const u16 yes = KeyCode.get();
  const u8 corr = WM_CorrNo.get();
  if (GetConfirmation(yes, text, CorrName().c_str()) == 0) {
    WM_CorrNo.set(corr);
    ReadCorr();
    ErrorNumber.set(ERR_ALREADY_DISCOUNTED);
    return false;
  }
  // Every discount not reversed yet is reversed as correction 1 would.
  for (int i = TBUF_FIRST_ITEM; i < TBufCount(); ++i) {
    const u8* rec = TBufRecord(i);
    if (!is_discount(TRecCode(rec)) ||
        TRec_Flags.has(rec, TREC_FLAG_ITEM_DISCOUNT | TREC_FLAG_VOIDED))
      continue;
    WM_ScratchRecord.load(rec);
    WM_ScratchCode.set(static_cast<u16>(i));
    WM_CorrNo.set(1);
    ReadCorr();
    WM_SplitState.set(1);
    WM_CorrMode.set(ENTRY_LINE_VOID);
    KeyCode.set(TRecCode(rec));
    DiscProcessing(3);
    WM_CorrMode.set(ENTRY_NORMAL);
  }
  WM_CorrNo.set(corr);
  ReadCorr();
  KeyCode.set(yes);
  return ErrorNumber.get() == 0;
}

// The void through the guest check's order records (option 253).
bool check_order_void() {
  const u8 state = WM_BalState.get();
  if (!(Option(OPT_CHECK_ORDER_VOID) && check_open() && sale_open() && state != CHECK_REOPENED))
    return true;
  if (BalOrderDate(2, WM_TicketBalKind.get(), nullptr) != 0) {
    ErrorNumber.set(ERR_CORR_NOT_ALLOWED);
    return false;
  }
  if ((WM_SingleItem.get() == SINGLE_NONE && state != CHECK_SPLIT) || state == CHECK_SPLIT_ITEMS) {
    const int error = SplitBalance(1, 0);
    if (error != 0) ErrorNumber.set(static_cast<u16>(error));
    return error == 0;
  }
  ErrorNumber.set(ERR_CLOSE_BALANCE);
  return false;
}

// The correction of the whole next sale.
void next_sale_correction(u8 number) {
  if (sale_open()) {
    ErrorNumber.set(ERR_STILL_IN_TRANS);
    return;
  }
  const bool manager_lock = LockPosition.get() == LOCK_M && !Option(OPT_MANAGER_NOT_IN_M);
  if ((WM_CorrType.get() & CORR_NEEDS_MANAGER) != 0 &&
      WM_ClerkSigned.get() <= CLERK_MANAGER_CODES && !manager_lock) {
    ErrorNumber.set(ERR_NOT_AUTHORIZED);
    return;
  }
  WM_ActiveCorr.set(number);
  WM_CorrWord.set(static_cast<u16>(WM_CorrRouting.get() | CORR_WORD_ALL_STYLES));
}

}  // namespace

const RecordFile CorrFile{CORR_FILE,
                          AM_DESC_CORRECTIONS,
                          LONG_DESC,
                          WM_CorrNo.offset,
                          1,
                          WM_CorrWork.offset + 1,
                          WM_CorrWork.size - 1,
                          kCorrFields,
                          std::size(kCorrFields),
                          CORR_LABEL};

int GetCorrOffset() {
  return GetRecordOffset(CorrFile);
}

int ReadCorr() {
  return ReadRecord(CorrFile);
}

int WriteCorr() {
  return WriteRecord(CorrFile);
}

void InitCorr() {
  InitRecords(CorrFile, fill_corr);
}

int ProgCorr(int mode, char* text, int line) {
  return ProgRecord(CorrFile, kCorrLines, std::size(kCorrLines), CORR_LAST_LINE, mode, text, line);
}

std::string CorrName() {
  const std::string_view name = WM_CorrName.text();
  return std::string(name.substr(0, std::min<std::size_t>(name.size(), AM_CorrNameLen.get())));
}

// Update mode 1 posts nothing; a correction in an open guest check posts by option 449 with
// option 411.
void AddCorrTotal() {
  const bool by_check = WM_UpdateMode.get() == 1 && Option(OPT_CHECK_CORR_POSTS) && check_open();
  if (by_check) WM_UpdateMode.set(Option(OPT_UPDATE_MODE) ? 1 : 0);
  AddRecordTotal(CorrFile);
  if (by_check) WM_UpdateMode.set(1);
}

// The checks come before anything changes: the record (6), the manager, factors typed with
// the multiply key before (1), the key's own entry as a factor; then the type decides. A
// refused key leaves the mode in force before it, and takes its factor back.
void CorrProcessing() {
  const u16 code = KeyCode.get();
  const bool entry = WM_EntryLen.get() != 0;
  u32 number = code - CODE_CORR_BASE;
  if (code == CODE_CORR_BASE) {
    const u32 typed = WM_EntryNumber.get();
    number = entry && typed != ENTRY_NO_NUMBER ? typed : 0;
  }
  WM_CorrNo.set(number > 0xFF ? 0 : static_cast<u8>(number));
  if (ReadCorr() == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  const u16 type_word = WM_CorrType.get();
  if (CheckManager(type_word) == 0) return;
  if (WM_MultiplyCount.get() != 0) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return;
  }
  const u8 type = static_cast<u8>(type_word & CORR_TYPE_BITS);
  if (type > CORR_INSERT_PAUSED) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  if (code != CODE_CORR_BASE && entry && CheckMultiply() == 0) return;

  const u8 before = WM_CorrMode.get();
  const u8 mode = static_cast<u8>(type + 1);
  bool split_taken = false;
  switch (type) {
    case CORR_VOID_LINE:
      ProcessVoid();
      break;
    case CORR_VOID_ITEM:
      if (!check_void_allowed()) break;
      split_taken = Option(OPT_CHECK_ORDER_VOID) && check_open() && sale_open() &&
                    WM_BalState.get() != CHECK_REOPENED;
      if (check_order_void()) WM_CorrMode.set(mode);
      break;
    case CORR_REFUND:
      if (Option(OPT_REFUND_FIRST) &&
          (WM_SingleItem.get() != SINGLE_NONE || (sale_open() && WM_SaleMode.get() != 0)))
        ErrorNumber.set(ERR_STILL_IN_TRANS);
      else
        WM_CorrMode.set(mode);
      break;
    case CORR_CANCEL:
      // The fiscal printer's receipt is cancelled with the register's.
      if (ProcessTVoid() != 0) FipProcessing(code, 0, 0, 0);
      break;
    case CORR_NEXT_SALE:
      next_sale_correction(WM_CorrNo.get());
      break;
    case CORR_NO_ITEMS:
      WM_CorrMode.set(mode);
      break;
    default:  // the insertion of condiments
      WM_CorrMode.set(mode);
      InsertCondiments(0);
      break;
  }
  if (WM_BalState.get() == CHECK_SPLIT_ITEMS && !split_taken && ErrorNumber.get() == 0 &&
      type != CORR_VOID_LINE && type != CORR_CANCEL)
    ErrorNumber.set(ERR_CLOSE_BALANCE);

  const bool immediate = type == CORR_VOID_LINE || type == CORR_CANCEL || type == CORR_NEXT_SALE;
  if (ErrorNumber.get() != 0) {
    if (!immediate && WM_CondiState.get() == 0) WM_CorrMode.set(before);
    WM_MultiplyCount.set(0);
    return;
  }
  if (immediate) {
    WM_CorrMode.set(ENTRY_NORMAL);
    WM_MultiplyCount.set(0);
  }
  PrinterSelectionGuard keep;
  PrinterSelection.set(PRN_OPERATOR);
  OutPutStr(CorrName().c_str());
}

// --- The line void ----------------------------------------------------------------------------

int ProcessVoid() {
  const u8 state = WM_BalState.get();
  if (!sale_open()) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  if (state > CHECK_OPEN && state != CHECK_REOPENED) {
    ErrorNumber.set(ERR_CLOSE_BALANCE);
    return 0;
  }
  int sel = WM_CrtLink.get();
  const int last = TBufCount() - 1;
  if (sel < TBufSeatStart() || sel > last) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  if (!last_line_rule(sel)) {
    ErrorNumber.set(ERR_CORR_NOT_ALLOWED);
    return 0;
  }
  u8* rec = TBufRecord(sel);
  if (TRecCode(rec) == TREC_SEAT) {
    if ((Option(OPT_SEAT_MODE) && TRec_SeatMark.get(rec) != TREC_SEAT_VOIDABLE) ||
        TRec_Flags.has(rec, TREC_FLAG_VOIDED)) {
      ErrorNumber.set(ERR_CORR_NOT_ALLOWED);
      return 0;
    }
    mark_voided(sel);
    return 1;
  }
  sel = head_of(sel);
  rec = TBufRecord(sel);
  const u16 code = TRecCode(rec);
  if (not_voidable(rec) || ((is_item(code) || is_menu(code)) && !item_covered(sel))) {
    if (ErrorNumber.get() == 0 || PendingError(ErrorNumber.get()) == ERR_ALREADY_DISCOUNTED)
      ErrorNumber.set(ERR_CORR_NOT_ALLOWED);
    return 0;
  }
  // The selected record, then what belongs to it: the discount after a tax-split record, the
  // link PLUs of a chain and the modifiers after an item.
  if (!void_record(sel)) return 0;
  if (code == TREC_SPLIT) {
    const int next = sel + 1;
    if (next < TBufCount() && is_discount(TRecCode(TBufRecord(next))) &&
        !not_voidable(TBufRecord(next)))
      return void_record(next) ? 1 : 0;
    return 1;
  }
  if (!(is_item(code) || is_menu(code))) return 1;
  int prev = sel;
  for (int i = sel + 1; i < TBufCount(); ++i) {
    const u8* next = TBufRecord(i);
    const u16 c = TRecCode(next);
    if (is_modifier(c)) {
      if ((modifier_status(static_cast<u16>(c - CODE_MODI_BASE)) & MODI_STOPS_VOID) != 0) break;
      if (!TRec_Flags.has(next, TREC_FLAG_VOIDED)) {
        if (PrintModifier(2, next) == 0) return 0;
        mark_voided(i);
      }
      continue;
    }
    if (!linked_to(prev, i)) break;
    if (!TRec_Flags.has(next, TREC_FLAG_VOIDED) && !void_record(i)) return 0;
    prev = i;
  }
  return 1;
}

// --- The cancel -------------------------------------------------------------------------------

int ProcessTVoid() {
  const u8 state = WM_BalState.get();
  const bool check = check_open();
  const bool tender = sale_open() && WM_SaleMode.get() != 0;
  const u16 kind = WM_TicketBalKind.get(), number = WM_TicketBalNo.get();
  if (!sale_open() || (check && state == CHECK_SPLIT) || WM_BillCounter.get() >= 1 ||
      (tender && Option(OPT_UPDATE_MODE) && check && CheckBalUpdate(1, kind) == 0)) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  if (Action_Used() != 0) return 0;

  PrinterSelectionGuard keep;
  const u16 printers = corr_printers();
  PrinterSelection.set(printers);
  PrintCharLine('-');
  StoreCharLine('-');

  Bcd amount = LoadBcd(WM_SaleAmount);
  BcdAdd(amount, LoadBcd(WM_SaleTotal2));
  BcdAdd(amount, LoadBcd(WM_SaleAmount3));
  // Actions the first tender stored took their discounts off the sale: the cancel takes
  // back what the sale came to with them.
  BcdAdd(amount, ActionsStored());
  StoreBcd(WM_SaleAmount, amount);

  if (tender) {
    TBufTotal();
    const bool reversed = CorrectionInForce() != 0;
    if (reversed) StoreBcd(WM_SaleTotal, BcdNegated(LoadBcd(WM_SaleTotal)));
    UpdateNRGT(1, nullptr);
    if (reversed) StoreBcd(WM_SaleTotal, BcdNegated(LoadBcd(WM_SaleTotal)));
    if (check) check_gives_back(kind, number, LoadBcd(WM_SaleTotal));
  }

  // The cancel's line and record: the item count and the sale amount, negated.
  amount = BcdNegated(amount);
  StoreBcd(WM_SaleAmount, amount);
  const Bcd count = LoadBcd(WM_SaleTotal1);
  PrinterSelection.set(static_cast<u16>(printers | (WM_CorrRouting.get() & PRN_OPERATOR)));
  OutPut(&count, CorrName().c_str(), &amount);
  const int stored = TBufStore(static_cast<u16>(CODE_CORR_BASE + WM_CorrNo.get()), &count, &amount);

  const u8 update = WM_UpdateMode.get();
  WM_UpdateMode.set(0);
  WM_ItemRegisters.fill(0);
  StoreBcd(WM_ItemReg1, count);
  StoreBcd(WM_ItemAmount, amount);
  WM_BalUpdate.set(POST_ADD);
  AddCorrTotal();
  WM_BalUpdate.set(POST_MARK);
  AddCorrTotal();
  WM_BalUpdate.set(POST_ADD);
  if (WM_SingleItem.get() == SINGLE_COUPON) WM_SingleItem.set(SINGLE_SOLD);
  WM_UpdateMode.set(update);

  // The sale's totals are taken back; the cancel's own record was booked just above, so the
  // walk stops before it.
  const u16 records = WM_TBufCount.get();
  if (stored != 0) WM_TBufCount.set(static_cast<u16>(records - 1));
  TBufUpdate(0);
  WM_TBufCount.set(records);
  if (!Option(OPT_UPDATE_MODE) && tender) {
    WM_TenderStatus.set(static_cast<u16>(WM_TenderStatus.get() & ~0x4000));
    WM_BalUpdate.set(POST_REPOST);
    WM_TenderNo.set(0);
    KeyCode.set(0);
    CalculateTax(1, 1);
    WM_BalUpdate.set(POST_ADD);
  }

  const bool ftp = Param(P_FISCAL_TYPE) == 5 && AM_FtpStoreCount.get() != 0 &&
                   WM_NoCount.get() == 0 && WM_UpdateMode.get() != 1;
  TransactionEnd(1);
  if (check) NetworkCmdBal(kind, number, 'C');
  if (ftp) UpdateFTP(2);
  return 1;
}

// --- Discounts --------------------------------------------------------------------------------

void VoidDiscount(int index) {
  const int count = TBufCount();
  if (index <= TBUF_FIRST_ITEM || index >= count) return;
  const u16 code = TRecCode(TBufRecord(index));
  WM_DiscNo.set(static_cast<u8>(code - CODE_DISC_BASE));
  ReadDisc();
  const bool split = TRecCode(TBufRecord(index - 1)) == TREC_SPLIT &&
                     (WM_DiscStatus.get() & DISC_TAX_SPLIT) != 0 && index - 2 >= TBUF_FIRST_ITEM;
  KeyCode.set(code);
  WM_ScratchCode.set(static_cast<u16>(index - (split ? 2 : 1)));
  WM_TBufCount.set(static_cast<u16>(index));
  DiscProcessing(0);
  if (split && TRecCode(TBufRecord(index - 2)) == CODE_SUBTOTAL)
    TRec_Flags.mark(TBufRecord(index - 2), TREC_FLAG_VOIDED);
  WM_TBufCount.set(static_cast<u16>(count));
  if (TRecCode(TBufRecord(index - 1)) == CODE_SUBTOTAL)
    TRec_Flags.mark(TBufRecord(index - 1), TREC_FLAG_VOIDED);
  // The items and discounts it covered are no longer discounted, back to the subtotal discount
  // before it.
  for (int i = index - 1; i >= TBufSeatStart(); --i) {
    u8* rec = TBufRecord(i);
    const u16 c = TRecCode(rec);
    if (!is_discount(c) && !is_item(c)) continue;
    TRec_Flags.clear(rec, TREC_FLAG_DISCOUNTED);
    if (is_discount(c) && i > TBUF_FIRST_ITEM && TRecCode(TBufRecord(i - 1)) == CODE_SUBTOTAL)
      break;
  }
}

// --- Condiments under an item already sold ------------------------------------------------------

namespace {

// Mode 0: the item of the selected line, its condiment links, and where the insertion goes.
int insert_start() {
  const u8 corr = WM_CorrMode.get();
  const bool paused = corr == ENTRY_INSERT_PAUSED;
  if (!sale_open()) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  const int count = TBufCount();
  int point = std::min<int>(WM_CrtLink.get(), count - 1);
  WM_CondiRecIdx.set(static_cast<u16>(std::max(point, 0)));
  WM_DeptCondi.fill(0);
  const int bottom = paused ? TBUF_FIRST_ITEM : TBufSeatStart();
  int item = -1;
  for (int i = point; i >= bottom; --i) {
    const u16 c = TRecCode(TBufRecord(i));
    if (c == CODE_PAUSE || (c >= CODE_MODI_BASE && c <= CODE_DEPT_BASE)) continue;
    if (is_plu(c)) {
      WM_PluNo.set(c - CODE_PLU_BASE);
      if (ReadPlu() != 0) GetPluDept();
      item = i;
    } else if (is_item(c)) {
      WM_DeptNo.set(static_cast<u16>(c - CODE_DEPT_BASE));
      ReadDept();
      item = i;
    }
    break;
  }
  const u8* rec = item >= 0 ? TBufRecord(item) : nullptr;
  const u32 links = LoadLe<u32>(WM_DeptCondi.ptr());
  if (rec == nullptr || links == 0 || TRec_Flags.has(rec, TREC_FLAG_VOIDED | TREC_FLAG_NEG1)) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  if (TRec_Flags.has(rec, TREC_FLAG_DISCOUNTED)) {
    ErrorNumber.set(ERR_ALREADY_DISCOUNTED);
    return 0;
  }
  if (count > static_cast<int>(INSERT_ROOM)) {
    ErrorNumber.set(ERR_TBUF_FULL);
    return 0;
  }
  WM_CondiState.set(0);
  int pause = -1;
  for (int i = item + 1; i < count; ++i) {
    const u8* r = TBufRecord(i);
    const u16 c = TRecCode(r);
    if (c != CODE_PAUSE && !(c >= CODE_MODI_BASE && c <= CODE_DEPT_BASE)) break;
    if (c != CODE_PAUSE) continue;
    if (!paused) {
      WM_CondiState.set(0);
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 0;
    }
    if (TRec_PauseTable.get(r) != 0 && (pause < 0 || i == point)) pause = i;
  }
  if (paused) {
    if (pause < 0) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 0;
    }
    WM_CondiState.set(static_cast<u8>(TRec_PauseTable.get(TBufRecord(pause))));
    WM_CondiRecIdx.set(static_cast<u16>(pause));
    if (pause < TBufSeatStart()) {
      // A pause of an earlier part of the sale: it goes to the end with a copy of its item,
      // under which the condiments are entered.
      u8 moved[TREC_SIZE], copy[TREC_SIZE];
      std::memcpy(moved, TBufRecord(pause), TREC_SIZE);
      std::memcpy(copy, TBufRecord(item), TREC_SIZE);
      u8* old = TBufRecord(pause);
      TRecSetCode(old, 0);
      TRec_PauseTable.set(old, 0);
      WM_ScratchRecord.load(copy);
      TRec_SetZero(1, TRecScratch());
      std::memcpy(copy, TRecScratch(), TREC_SIZE);
      WM_ScratchRecord.load(moved);
      TBufStore(0, nullptr, nullptr);
      WM_ScratchRecord.load(copy);
      TBufStore(0, nullptr, nullptr);
      WM_CondiRecIdx.set(static_cast<u16>(TBufCount() - 1));
      if (Option(OPT_MENU_CAPTION_A)) {
        WM_CrtMode.set(WINDOW_REDRAW);
        WM_CorrMode.set(ENTRY_NORMAL);
        CrtTransaction(0);
        WM_CorrMode.set(corr);
      }
    }
  }
  WM_CondiLinks.set(links);
  CheckCondiments(0);
  return ErrorNumber.get() == 0 ? 1 : 0;
}

// Mode 1: the scratch record behind the insertion point, or over the pause record there.
int insert_record() {
  const int count = TBufCount();
  int point = WM_CondiRecIdx.get();
  if (point > count - 1) point = count - 1;
  const u8* rec = TRecScratch();
  u8* at = point >= 0 ? TBufRecord(point) : nullptr;
  if (WM_CorrMode.get() == ENTRY_INSERT_PAUSED && at != nullptr && TRecCode(at) == CODE_PAUSE &&
      TRec_PauseTable.get(at) != 0) {
    std::memcpy(at, rec, TREC_SIZE);
  } else {
    if (count >= TBUF_CAPACITY) {
      ErrorNumber.set(ERR_TBUF_FULL);
      return 0;
    }
    const int p = point + 1;
    std::memmove(TBufRecord(0) + static_cast<std::size_t>(p + 1) * TREC_SIZE,
                 TBufRecord(0) + static_cast<std::size_t>(p) * TREC_SIZE,
                 static_cast<std::size_t>(count - p) * TREC_SIZE);
    std::memcpy(TBufRecord(0) + static_cast<std::size_t>(p) * TREC_SIZE, rec, TREC_SIZE);
    WM_TBufCount.set(static_cast<u16>(count + 1));
    point = p;
    WM_CondiRecIdx.set(static_cast<u16>(point));
  }
  if (TRecCode(TBufRecord(point)) != CODE_PAUSE) {
    WM_ModiNo.set(WM_CondiModi.get());
    if (ReadModi() != 0 && (WM_ModiStatus.get() & MODI_MARKS_ITEM) != 0) MarkBackToItem(point);
  }
  return 1;
}

// Mode 2: the menu screen or the window again after an insertion step.
void insert_close() {
  if (WM_CrtMode.get() == WINDOW_BROWSE && Option(OPT_MENU_CAPTION_A)) {
    ShowMenu(0, nullptr);
    return;
  }
  const u8 corr = WM_CorrMode.get();
  WM_CorrMode.set(ENTRY_NORMAL);
  CrtCheck(0);
  WM_CorrMode.set(corr);
}

}  // namespace

int InsertCondiments(int mode) {
  switch (mode) {
    case 0:
      return insert_start();
    case 1:
      return insert_record();
    case 2:
      insert_close();
      return 1;
    default:
      return 0;
  }
}
