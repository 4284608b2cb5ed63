// The fixed function keys (see fixed.h): the codes below 300 that are not entry keys, and
// the multiply key's quantity rule.
#include "app/engine/fixed.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/comm/comm.h"
#include "app/core/am.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/timer.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/devices/scale.h"
#include "app/engine/condiment.h"
#include "app/engine/counters.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/hold.h"
#include "app/engine/keyboard.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/engine/tbufpost.h"
#include "app/engine/transaction.h"
#include "app/files/clerk.h"
#include "app/files/files.h"
#include "app/files/tax.h"
#include "app/guest/guest.h"
#include "app/output/crt.h"
#include "app/output/keypad.h"
#include "app/output/logo.h"
#include "app/output/print.h"
#include "app/output/slip.h"
#include "app/reports/reports.h"

namespace {

constexpr u16 SEL_OPERATOR = 1, SEL_DISPLAYS = 3, SEL_STYLE = 0x0F00,
              SEL_RECEIPT_KEY = 0x8019,  // external printer, journals, operator display
    SEL_RECEIPT_INFO = 0x8018;
constexpr u16 STATUS_MANAGER = 0x0100;  // the status word of a key that needs the manager
constexpr u8 MAX_FACTORS = 3;
constexpr int QTY_DECIMALS = 3, QTY_DECIMALS_LONG = 5;
constexpr int CAP_SUBTOTAL = 0, CAP_QUANTITY = 2, CAP_RECEIPT_ON = 12, CAP_RECEIPT_OFF = 13,
              CAP_NUMBER = 47;
constexpr int NUMBER_MAX = 16;     // characters of a number record
constexpr int EASY_TEXT_MAX = 25;  // characters of an easy-programming text
constexpr u8 EASY_NAME = 3, EASY_NAME_2 = 4, EASY_TEXT = 20, EASY_NEGATIVE = 7, EASY_QUICK = 99;
constexpr u32 BRIGHTNESS_ENTRY = 9999;
constexpr u16 PROGRAMMING_RIGHTS = 30000;  // WM_ClerkSigned above it: a manager clerk
constexpr u8 COPY_MARKED = 0x80;           // WM_TicketCopy: a copy allowed by option
constexpr u8 TEXT_ENTRY = 0x01, MENU_KEY = 0x20;
constexpr u8 SEATS_ONE_DIGIT = 9;
constexpr u8 SEAT_DONE_CHOSEN = 3, SEAT_DONE_STORED = 4, SEAT_DONE_SPLIT = 1;
constexpr u16 LEVEL_ALLOWED = 0x0004, LEVEL_NAME_SHOWN = 0x0001;
constexpr u8 BAL_HOLDS_ITEMS = 0x10;
constexpr u8 MAX_TARE = 10;
constexpr int KEYBOARD_LEVELS = 8, PRICE_LEVELS = 3, TAX_SHIFTS = 4;
constexpr int LEVEL_NAME_SIZE = 26;
constexpr u8 IN_PROGRESS = 1;

bool entry() {
  return WM_EntryLen.get() != 0;
}
u8 factors() {
  return WM_MultiplyCount.get();
}
bool sale_open() {
  return WM_TransState.get() != 0;
}

// Error 1 and the key is handled.
int invalid() {
  ErrorNumber.set(ERR_INVALID_ENTRY);
  return 1;
}

// A text, with an amount or a quantity, on the operator display alone.
void show(const std::string& text, const Bcd* qty = nullptr, const Bcd* amount = nullptr) {
  PrinterSelectionGuard keep;
  PrinterSelection.set(SEL_OPERATOR);
  OutPut(qty, text.c_str(), amount);
}

// The entry as a whole number n from 1 to max (0 when it is none).
u32 entry_index(u32 max) {
  const u32 n = WM_EntryNumber.get();
  return entry() && n >= 1 && n <= max ? n : 0;
}

// The entry's characters (its last WM_EntryLen characters).
std::string entry_text() {
  const u32 len = std::min<u32>(WM_EntryLen.get(), WM_ENTRY_SIZE);
  return std::string(reinterpret_cast<const char*>(E_Buf.ptr()) + WM_ENTRY_SIZE - len, len);
}

// --- Multiply, scale ------------------------------------------------------------------------

int multiply() {
  if (CheckCondiments(5) != 0) return 1;
  if (entry()) {
    if (WM_ItemRepeat.get() == 4) {
      // The current PLU again, with the quantity now entered.
      if (CheckMultiply() == 0) return 1;
      ClearEntry();
      KeyCode.set(
          static_cast<u16>(CODE_PLU_BASE + std::min<u32>(WM_PluNo.get(), 0xFFFF - CODE_PLU_BASE)));
      WM_PrevKeyCode.set(0);
      ProcessKey();
      return 1;
    }
    if (Option(OPT_FACTOR_DIVIDES) && factors() >= 1) {
      const Bcd divisor = LoadBcd(WM_EntryBcd);
      // A quantity divided by nothing would be no quantity: refused like a fourth factor.
      if (factors() >= 2 || WM_EntryAlpha.get() != 0 || BcdCheckZero(divisor) == 0)
        return invalid();
      Bcd qty = LoadBcd(WM_ItemQtyBcd);
      BcdDivide(qty, divisor, QTY_DECIMALS);
      StoreBcd(WM_ItemQtyBcd, qty);
      WM_MultiplyCount.set(2);
      return 1;
    }
    if (CheckMultiply() == 0) return 1;
    const Bcd qty = LoadBcd(WM_ItemQtyBcd);
    show(std::string(TmCaption(CAP_QUANTITY)), &qty);
    return 1;
  }
  if (factors() != 0) return invalid();
  if (!sale_open()) {
    WM_InputMode.set(static_cast<u16>(Param(P_IDLE_TIME) * 10 + 1));
    return 1;
  }
  const u8* last = TBufRecord(TBufCount() - 1);
  const u16 last_code = last != nullptr && TBufCount() > TBUF_FIRST_ITEM ? TRecCode(last) : 0;
  if (Option(OPT_KEEP_REPEAT_LEVEL) && WM_PrevKeyCode.get() >= CODE_DEPT_BASE &&
      last_code > CODE_DEPT_BASE && WM_RepeatCount.get() != 0) {
    // The multiply key repeats the last item.
    KeyCode.set(last_code);
    WM_PrevKeyCode.set(last_code);
    ProcessKey();
    return 1;
  }
  return invalid();
}

int scale() {
  if (GetWeight(0, 0) == 0) return 1;
  KeyCode.set(CODE_MULTIPLY);
  return multiply();
}

// --- Paper feed, receipt on/off -------------------------------------------------------------

// Two lines on the receipt or journal printer: directly on the internal printer of this
// register, else through the printer's own feed command.
int paper_feed(u16 code) {
  const int which = code == CODE_FEED_RECEIPT ? 0 : 1;
  const u8 port = Param(which == 0 ? P_RECEIPT_PORT : P_JOURNAL_PORT);
  const u8 reg = port / 10;
  if (port % 10 == 0 && (reg == 0 || reg == Param(P_REGISTER)))
    RJFeedDirect(which, 2);
  else
    PaperFeed(which == 0 ? DEST_RECEIPT : DEST_JOURNAL, 2);
  return 1;
}

int receipt_on_off() {
  if (sale_open()) {
    ErrorNumber.set(ERR_STILL_IN_TRANS);
    return 1;
  }
  if ((Option(OPT_RECEIPT_KEY_JOURNAL) || Param(P_RECEIPT_KEY_JOURNAL) != 0) &&
      CheckEJournal(3) == 0)
    return 1;
  const Bcd qty = LoadBcd(WM_ItemQtyBcd);
  u8 on = static_cast<u8>(WM_ReceiptOn.get() ^ 1);
  if (factors() == 1 && BcdCompare(qty, ONE) == 0) on = 1;
  if (factors() == 1 && BcdCheckZero(qty) == 0) on = 0;
  // The factor is used up here: left pending, it would multiply the next item.
  WM_MultiplyCount.set(0);
  on = static_cast<u8>((WM_ReceiptOn.get() & ~1) | (on & 1));
  WM_ReceiptOn.set(on);
  WM_ReceiptOnDefault.set(on);
  const bool receipt = (on & 1) != 0;
  {
    PrinterSelectionGuard keep;
    PrinterSelection.set(SEL_RECEIPT_KEY);
    OutPutStr(std::string(TmCaption(receipt ? CAP_RECEIPT_ON : CAP_RECEIPT_OFF)).c_str());
  }
  TicketInfo(SEL_RECEIPT_INFO);
  Store_BJournal(1);
  // The setting survives a restart in the counter flags of the data memory.
  const u32 flags = RWCounter(4, COUNTER_RECEIPT, 0);
  RWCounter(3, COUNTER_RECEIPT, receipt ? flags & ~1u : flags | 1u);
  return 1;
}

// --- Price keys, shifts, proforma, number -----------------------------------------------------

int price_key(u16 code) {
  const char* caption = code == CODE_NEW_PRICE ? "New Price" : "Overwrite Price";
  if (!entry()) {
    if (WM_ItemRepeat.get() != 0 || !Option(OPT_PRICE_INQUIRY)) return invalid();
    show("Price Inquiry");
    WM_ItemRepeat.set(2);
    return 1;
  }
  Bcd price = LoadBcd(WM_EntryBcd);
  if (CheckAmtDecimal(price) == 0 || CheckInputMask(price) == 0) return 1;
  const bool manager =
      code == CODE_NEW_PRICE ? Option(OPT_NEW_PRICE_MANAGER) : Option(OPT_OVERWRITE_PRICE_MANAGER);
  if (manager && CheckManager(STATUS_MANAGER) == 0) return 1;
  StoreBcd(WM_ItemPriceBcd, price);
  show(caption, nullptr, &price);
  WM_ItemRepeat.set(code == CODE_NEW_PRICE ? 1 : 5);
  return 1;
}

int key_shift() {
  if (entry() || factors() != 0) return invalid();
  show("Key Shift");
  WM_KeyShift.set(1);
  return 1;
}

int proforma() {
  if (entry() || factors() != 0 || sale_open()) return invalid();
  if (Option(OPT_PROFORMA_MANAGER) && CheckManager(STATUS_MANAGER) == 0) return 1;
  show("Proforma");
  WM_NoCount.set(1);
  return 1;
}

int number_key() {
  const u8 ascii = WM_AsciiMode.get();
  if (Option(OPT_TEXT_ENTRY_KEYS)) {
    if (!entry()) {
      WM_AsciiMode.set(static_cast<u8>(ascii | TEXT_ENTRY | MENU_KEY));
      ReDrawKey();
      if (!Option(OPT_ON_SCREEN_KEYBOARD)) show("-ABC-");
      return 1;
    }
    if ((ascii & TEXT_ENTRY) != 0) {
      // The text typed stays as the entry of the next key.
      WM_AsciiMode.set(static_cast<u8>(ascii & ~(TEXT_ENTRY | MENU_KEY)));
      ReDrawKey();
      WM_EntryAlpha.set(1);
      DisplayEntry();
      return 0;
    }
  }
  const u8 len = WM_EntryLen.get();
  if (len == 0 || len > NUMBER_MAX || factors() != 0 || !sale_open()) return invalid();
  const std::string line = std::string(TmCaption(CAP_NUMBER)) + " " + entry_text();
  {
    PrinterSelectionGuard keep;
    PrinterSelection.set(static_cast<u16>(((PrintersStarted.get() | SEL_DISPLAYS) & ~SEL_STYLE)));
    OutPutStr(line.c_str());
  }
  const Bcd number = WM_EntryAlpha.get() != 0 ? ZERO : LoadBcd(WM_EntryBcd);
  TBufStore(CODE_NUMBER, nullptr, &number);
  return 1;
}

int validation() {
  if (entry() || factors() != 0 || TBufCount() == 0) return invalid();
  if (sale_open()) {
    ErrorNumber.set(ERR_STILL_IN_TRANS);
    return 1;
  }
  TBufTotal();
  const Bcd total = LoadBcd(WM_SaleTotal);
  Validate(nullptr, &total);
  return 1;
}

// --- Keyboard levels, price levels, kitchen grouping, tax shift --------------------------------

int keyboard_level(u16 code) {
  if (code == CODE_KB_LEVEL_BY_ENTRY) {
    const u32 n = entry_index(KEYBOARD_LEVELS);
    if (n == 0) return invalid();
    code = static_cast<u16>(CODE_KB_LEVEL_BY_ENTRY + n);
    KeyCode.set(code);
    ClearEntry();
  }
  if (AM_KeyboardCount.get() <= 1 && AM_TouchLayout.get() <= 1) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 1;
  }
  if (Option(OPT_LEVEL_KEY_MANAGER) && CheckManager(STATUS_MANAGER) == 0) return 1;
  char name[LEVEL_NAME_SIZE + 1] = {};
  if (ReadKeyBoard(1, code - CODE_KB_LEVEL_BY_ENTRY, name) == 0) return invalid();
  if (entry() || factors() != 0) return 0;
  show(name);
  return 1;
}

int price_level(u16 code) {
  if (code == CODE_PRICE_LEVEL_BY_ENTRY) {
    const u32 n = entry_index(PRICE_LEVELS);
    if (n == 0) return invalid();
    code = static_cast<u16>(CODE_PRICE_LEVEL_BY_ENTRY + n);
    KeyCode.set(code);
  }
  WM_LevelNo.set(static_cast<u8>(code - CODE_PRICE_LEVEL_BY_ENTRY + 1 + WM_PriceLevel.get()));
  if (ReadLevel() == 0 || (WM_LevelStatus.get() & LEVEL_ALLOWED) == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 1;
  }
  if (CheckManager(WM_LevelStatus.get()) == 0) return 1;
  WM_LevelShift.set(static_cast<u8>(code - CODE_PRICE_LEVEL_BY_ENTRY));
  if ((WM_LevelStatus.get() & LEVEL_NAME_SHOWN) != 0) show(std::string(WM_LevelName.text()));
  return 1;
}

int kp_group() {
  if (entry() || factors() != 0 || !sale_open()) return invalid();
  const u8 on = WM_OrderFlag.get() == 0 ? 1 : 0;
  WM_OrderFlag.set(on);
  PutsO("KP Group", on != 0 ? "Yes" : "No");
  return 1;
}

int tax_shift(u16 code) {
  if (code == CODE_TAX_SHIFT_BY_ENTRY) {
    const u32 n = entry_index(TAX_SHIFTS);
    if (n == 0) return invalid();
    code = static_cast<u16>(CODE_TAX_SHIFT_BY_ENTRY + n);
    KeyCode.set(code);
  }
  const int tax = code - CODE_TAX_SHIFT_BY_ENTRY;  // 1-4
  const u8 bit = static_cast<u8>(1u << (tax - 1));
  const u8 mask = static_cast<u8>(WM_TaxMask.get() ^ bit);
  WM_TaxMask.set(mask);
  WM_TaxNo.set(static_cast<u8>(tax));
  const bool read = ReadTax() != 0;
  std::string shifted = "No";
  if (mask != 0) {
    shifted = "       ";
    for (int t = 0; t < TAX_SHIFTS; ++t)
      if ((mask & (1u << t)) != 0) shifted[2 * t] = static_cast<char>('1' + t);
  }
  if (!read || (WM_TaxStatus.get() & TAX_TOGGLED_ON) == 0) {
    PutsO("TAX Shift", shifted.c_str());
    return 1;
  }
  const bool now_shifted = (mask & bit) != 0;
  if (!now_shifted && sale_open() && WM_TicketBalKind.get() != 0 &&
      CheckManager(STATUS_MANAGER) == 0) {
    WM_TaxMask.set(static_cast<u8>(mask ^ bit));  // the shift stays
    return 1;
  }
  PrintTax(0, nullptr, nullptr);
  std::string name(WM_TaxName.text());
  if (now_shifted) name += ' ';
  show(name);
  return 1;
}

// --- Seat, tare --------------------------------------------------------------------------------

int seat() {
  if (WM_TicketBalKind.get() != TREC_TABLE) {
    ErrorNumber.set(ERR_ENTER_BALANCE);
    return 1;
  }
  const u8 seats = Param(P_SEATS);
  const u32 n = WM_EntryNumber.get();
  if (seats == 0 || !entry() || n < 1 || n > 99 || n > seats) return invalid();
  WM_BalKind.set(TREC_TABLE);
  WM_BalTotNo.set(WM_TicketBalNo.get());
  const u8 done = WM_SeatDone.get();
  if (done == SEAT_DONE_CHOSEN || done == SEAT_DONE_STORED) {
    PrinterSelectionGuard keep;
    PrinterSelection.set(static_cast<u16>(PrintersStarted.get() & ~SEL_STYLE));
    if (Option(OPT_SEAT_MODE)) {
      const int count = TBufCount();
      const u8* last = TBufRecord(count - 1);
      if (done == SEAT_DONE_CHOSEN && count > TBUF_FIRST_ITEM && last != nullptr &&
          TRecCode(last) == TREC_SEAT)
        WM_TBufCount.set(static_cast<u16>(count - 1));
      char text[31] = {};
      GetSeatStr(text, static_cast<int>(CODE_PLU_BASE + n), 30);
      OutPutStr(text);
    } else {
      const Bcd number = LoadBcd(WM_EntryBcd);
      OutPut(nullptr, std::string(TmMessage(MSG_SEAT)).c_str(), &number);
    }
    WM_SeatDone.set(SEAT_DONE_STORED);
    if (TBufStore(TREC_SEAT, nullptr, nullptr) != 0) {
      u8* rec = TBufRecord(TBufCount() - 1);
      TRec_SeatNumber.set(rec, static_cast<u16>(n));
      TRec_SeatMark.set(rec, TREC_SEAT_VOIDABLE);
    }
    return 1;
  }
  if (Option(OPT_SEAT_MODE)) {
    OpenSeat(static_cast<int>(n));
    return 1;
  }
  if (ReadBalTot(1) == 0) return 1;
  // The table's number with the seat as its decimals: 12 and seat 3 give 12.3 (12.03 with
  // ten seats or more).
  const int places = seats <= SEATS_ONE_DIGIT ? 1 : 2;
  Bcd factor = LoadBcd(WM_BalNumber);
  Bcd seat_part;
  DWordBcd(seat_part, n);
  seat_part.b[0] = static_cast<u8>(places);
  BcdAdd(factor, seat_part);
  BcdRound(factor, places);
  StoreBcd(WM_ItemQtyBcd, factor);
  WM_Factors.set(0, factor);
  WM_MultiplyCount.set(1);
  CrtCheckEntry();
  KeyCode.set(CODE_BALF_FIRST);
  ProcessKey();
  return 1;
}

int tare(u16 code) {
  u32 n = 0;
  if (code == CODE_TARE_BY_ENTRY) {
    n = entry() ? WM_EntryNumber.get() : 0;
  } else {
    n = code - CODE_TARE_BY_ENTRY;
    WM_EntryLen.set(1);
    WM_EntryNumber.set(n);
  }
  if (n == 0 || n > MAX_TARE) return invalid();
  WM_TareSet.set(static_cast<u8>(n));
  const u16 weight = AM_Weights.get(n);
  if (n > 1 && weight == 0) return invalid();
  Bcd w;
  DWordBcd(w, weight);
  w.b[0] = static_cast<u8>(QTY_DECIMALS);
  StoreBcd(WM_EntryBcd, w);
  show("Tare Weight", &w);
  return 1;
}

// --- Subtotal ------------------------------------------------------------------------------------

// Adds the totals of the table's other seats that hold items (seat mode, a split table).
void add_other_seats() {
  const u8 seats = Param(P_SEATS);
  if (!Option(OPT_SEAT_MODE) || seats == 0 || WM_TicketBalKind.get() != TREC_TABLE ||
      WM_SplitState.get() == 0 || WM_SeatDone.get() != SEAT_DONE_SPLIT)
    return;
  // A keeper out of reach (error 43): the seats are added from this register's copy.
  if (Option(OPT_FLOATING_CHECKS)) GetFloatBalance(5, TREC_TABLE, 0);
  const u16 table = WM_TicketBalNo.get();
  for (u16 s = 1; s <= seats; ++s) {
    if (s == WM_SeatNo.get()) continue;
    WM_BalKind.set(TREC_TABLE);
    WM_BalTotNo.set(static_cast<u16>(table + s - 1));
    if (ReadBalTot(0) != 0 && (WM_BalStatus.get() & BAL_HOLDS_ITEMS) != 0)
      AddBcd(WM_SaleTotal, LoadBcd(WM_BalTotal));
  }
}

// Removes a subtotal record that ends the buffer, and its line of the screen text window.
void drop_last_subtotal() {
  const int count = TBufCount();
  const u8* last = TBufRecord(count - 1);
  if (count <= TBUF_FIRST_ITEM || last == nullptr || TRecCode(last) != CODE_SUBTOTAL) return;
  WM_TBufCount.set(static_cast<u16>(count - 1));
  if (WM_CrtCount.get() != 0) WM_CrtCount.set(static_cast<u16>(WM_CrtCount.get() - 1));
}

int subtotal_in_sale(u16 code) {
  if (entry()) return invalid();
  if (Option(OPT_SUBTOTAL_MERGES)) TBufConsolidate();
  if (WM_SaleMode.get() == 0) {
    if (code == CODE_SUBTOTAL) {
      if (CheckBalance(4) == 0) TransactionSubt(2);
      add_other_seats();
    } else {
      Bcd total = LoadBcd(WM_SaleAmount);
      BcdAdd(total, LoadBcd(WM_SaleTotal2));
      BcdAdd(total, LoadBcd(WM_SaleAmount3));
      StoreBcd(WM_SaleTotal, total);
    }
  }
  WM_TenderKeep.set(IN_PROGRESS);
  PrinterSelectionGuard keep;
  PrinterSelection.set(SEL_DISPLAYS);
  Bcd total = LoadBcd(WM_SaleTotal);
  if (Option(OPT_SUBTOTAL_RECORD)) {
    PrinterSelection.set(static_cast<u16>((PrintersStarted.get() & ~SEL_STYLE) | SEL_DISPLAYS));
    drop_last_subtotal();
    TBufStore(code, &ZERO, &total);
  }
  if (code == CODE_SUBTOTAL) {
    CheckFoodStamp(11, total);
    if (Option(OPT_SUBTOTAL_ROUNDED) || Option(OPT_SUBTOTAL_ROUNDED_2)) BcdAmtRound(2, total);
    OutPut(nullptr, std::string(TmCaption(CAP_SUBTOTAL)).c_str(), &total);
  } else {
    OutPut(nullptr, "NTX Subtotal", &total);
  }
  return 1;
}

// Outside a sale with a number: an easy-programming value, the brightness mode (9999) or
// programming mode for the manager.
int subtotal_number() {
  const u8 easy = WM_EasyProg.get();
  if (easy != 0) {
    if (easy == EASY_NAME || easy == EASY_NAME_2 || easy == EASY_TEXT) {
      if (WM_EntryLen.get() > EASY_TEXT_MAX) return invalid();
      const std::string text = entry_text();
      WM_PluName.fill(0);
      std::memcpy(WM_PluName.ptr(), text.data(), text.size());
      show(text);
    } else if (WM_EntryAlpha.get() != 0 || easy == EASY_QUICK) {
      return invalid();
    }
    Bcd value = LoadBcd(WM_EntryBcd);
    if (easy == EASY_NEGATIVE && BcdCheckZero(value) != 0) value.b[0] |= BCD_SIGN;
    StoreBcd(WM_ItemQtyBcd, value);
    WM_Factors.set(0, value);
    WM_MultiplyCount.set(1);
    DisplayEasyProgField();
    return 1;
  }
  if (WM_EntryNumber.get() == BRIGHTNESS_ENTRY) {
    CrtContrast(0, 0);
    return 1;
  }
  if (WM_ClerkSigned.get() > PROGRAMMING_RIGHTS ||
      (LockPosition.get() == LOCK_M && !Option(OPT_MANAGER_NOT_IN_M))) {
    StartProgramming(0);
    return 1;
  }
  ErrorNumber.set(ERR_NOT_AUTHORIZED);
  return 1;
}

// Outside a sale without a number: leaves programming, or prints a copy of the last ticket.
int ticket_copy() {
  if (ExitProgramming() != 0) return 1;
  if (TBufCount() == 0) return 1;
  if (Option(OPT_COPY_MANAGER) && CheckManager(STATUS_MANAGER) == 0) return 1;
  if (Option(OPT_COPY_NEEDS_LINK) && WM_TicketBalKind.get() != 0 && WM_BillCounter.get() == 0xFFFF)
    return invalid();
  const u8 copies = WM_TicketCopy.get();
  if (copies != 0) {
    const u8 limit = Param(P_COPY_LIMIT);
    if (Option(OPT_ONE_TICKET_COPY) || (limit != 0 && (copies & ~COPY_MARKED) > limit))
      return invalid();
    if (copies == 1 && Option(OPT_COPY_INVOICE) && !entry() && !Option(OPT_COPY_INVOICE_2) &&
        !Option(OPT_COPY_INVOICE_3)) {
      GetInvoiceName();
      return 1;
    }
  }
  if (entry() && !(Option(OPT_COPY_INVOICE) && WM_EntryLen.get() == 1)) {
    if (!Option(OPT_MARKED_COPY)) return invalid();
    WM_TicketCopy.set(static_cast<u8>(WM_TicketCopy.get() | COPY_MARKED));
  }
  KeyCode.set(0);
  WM_ActiveCorr.set(0);
  WM_NoCount.set(0);
  WM_SplitState.set(0);
  RW_TJournal(1);
  // A receipt the fiscal service has not accepted yet is sent again first, so that the copy
  // carries its answer; when that fails the copy still prints and the error shows after it.
  u16 resend_error = 0;
  if (CIS_Croatia(CIS_RESEND) == 0) {
    resend_error = ErrorNumber.get();
    ErrorNumber.set(0);
  }
  // A receipt registered with the fiscal service counts its copies (at most P95) in its
  // exchange marker, which the copy prints; the count is kept with the last ticket.
  if (CIS_ReceiptInfo(0) != 0)
    RW_TJournal(0);
  else if (ErrorNumber.get() != 0)
    return 1;
  PrintTicketCopy();
  CheckEJournal(5);
  if (WM_TicketCopy.get() == 0) WM_TicketCopy.set(1);
  if (resend_error != 0) ErrorNumber.set(resend_error);
  return 1;
}

int subtotal(u16 code) {
  if (sale_open()) return subtotal_in_sale(code);
  if (entry() && WM_EntryNumber.get() != 0) return subtotal_number();
  return ticket_copy();
}

bool in(u16 code, u16 first, u16 last) {
  return code >= first && code <= last;
}

}  // namespace

// The first factor becomes the quantity (rounded to 3 decimals when it has 4 or more, or
// with option 453 to 5 when it has more than 5); a second and a third multiply it. Each
// factor is also kept as entered. A fourth factor, and an entry that is no number, are
// error 1.
int CheckMultiply() {
  const u8 count = WM_MultiplyCount.get();
  if (count >= MAX_FACTORS || WM_EntryAlpha.get() != 0) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  const Bcd factor = LoadBcd(WM_EntryBcd);
  Bcd qty = factor;
  if (count == 0) {
    const int decimals = qty.b[0] & BCD_DECIMALS;
    if (Option(OPT_QTY_5_DECIMALS)) {
      if (decimals > QTY_DECIMALS_LONG) BcdRound(qty, QTY_DECIMALS_LONG);
    } else if (decimals > QTY_DECIMALS) {
      BcdRound(qty, QTY_DECIMALS);
    }
  } else {
    qty = LoadBcd(WM_ItemQtyBcd);
    BcdQtyMultiply(qty, factor);
  }
  StoreBcd(WM_ItemQtyBcd, qty);
  WM_Factors.set(count, factor);
  WM_MultiplyCount.set(static_cast<u8>(count + 1));
  return 1;
}

// The fiscal printer sees every fixed key first and may refuse it (result 0); then the key
// acts by its code. Codes below 300 that are no fixed key give 0.
int ProcessFixed() {
  FIP_ClerkProcessing();
  if (FipProcessing(LockPosition.get(), 6, 0, 0) == 0) return 0;
  const u16 code = KeyCode.get();
  if (FipProcessing(code, 0, 0, 0) == 0) return 0;
  if (code == CODE_MULTIPLY) return multiply();
  if (code == CODE_FEED_RECEIPT || code == CODE_FEED_JOURNAL) return paper_feed(code);
  if (code == CODE_RECEIPT_ON_OFF) return receipt_on_off();
  if (code == CODE_NEW_PRICE || code == CODE_OVERWRITE_PRICE) return price_key(code);
  if (code == CODE_SUBTOTAL || code == CODE_NTX_SUBTOTAL) return subtotal(code);
  if (code == CODE_KEY_SHIFT) return key_shift();
  if (code == CODE_PROFORMA) return proforma();
  if (code == CODE_NUMBER) return number_key();
  if (code == CODE_HOLD) {
    TransactionHold(0);
    return 1;
  }
  if (code == CODE_SCALE) return scale();
  if (code == CODE_VALIDATE) return validation();
  if (in(code, CODE_KB_LEVEL_BY_ENTRY, CODE_KB_LEVEL_LAST)) return keyboard_level(code);
  if (in(code, CODE_PRICE_LEVEL_BY_ENTRY, CODE_PRICE_LEVEL_LAST)) return price_level(code);
  if (code == CODE_KP_GROUP) return kp_group();
  if (in(code, CODE_TAX_SHIFT_BY_ENTRY, CODE_TAX_SHIFT_LAST)) return tax_shift(code);
  if (code == CODE_SEAT) return seat();
  if (in(code, CODE_TARE_BY_ENTRY, CODE_TARE_LAST)) return tare(code);
  if (code == CODE_CLERK_TIME) {
    ClerkTime(0, 0);
    return 1;
  }
  if (code == CODE_TIME_IN || code == CODE_TIME_OUT) {
    ProcessTime(code);
    return 1;
  }
  if (code == CODE_COURSE) {
    CourseLevel();
    return 1;
  }
  return 0;
}
