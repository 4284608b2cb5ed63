// The balance-function file (program file 31, key codes 1300-1399) and its keys: each record
// names a function type and a guest-check kind; the key opens, services, marks for the bill,
// prints, counts covers, names or stamps the check of that kind (see balf.h).
#include "app/guest/balf.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "app/comm/comm.h"
#include "app/core/am.h"
#include "app/core/datetime.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/timer.h"
#include "app/core/tm.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/counters.h"
#include "app/engine/error.h"
#include "app/engine/fixed.h"
#include "app/engine/keyboard.h"
#include "app/engine/recfile.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/engine/tbufpost.h"
#include "app/engine/transaction.h"
#include "app/files/clerk.h"
#include "app/files/files.h"
#include "app/guest/guest.h"
#include "app/output/crt.h"
#include "app/output/print.h"

namespace {

// Runs the balance keys: a key code picks a function record, whose type word gives the action and
// the check kind, and the action then works on the sale and its check. BalFProcessing settles the
// function and the typed number, applies the general refusals and calls dispatch, which hands over
// to one handler for each group of types. The handlers share the function record in work, the
// check's working copy, WM_BalState and record 2 of the ticket buffer. A bill takes two steps:
// bill_mark notes the key in WM_SplitState, and the next press of the sale's own key stores the
// sale and prints. Calls that can replace shared working data are surrounded by saved values that
// are put back.
constexpr int BALF_FILE = 31;
constexpr int BALF_LABEL = 30;  // "BalFunc"
constexpr u32 DAY_SECONDS = 86400, HOUR_SECONDS = 3600, HALF_HOUR_SECONDS = 1800;
constexpr u32 TBUF_ROOM = 790;            // records the buffer may hold before it is full
constexpr u8 ORDER_TIME_BUILDING = 0x01;  // WM_Byte57921: a type-14 stamp is being built
constexpr u16 LIST_ORDER_KIND = 15, LIST_ORDER_DAY = 11, LIST_ORDER_HOUR = 12;
constexpr u16 LIST_SEAT_CHOICE = 281;
constexpr u16 SEL_DISPLAYS = PRN_OPERATOR | PRN_CUSTOMER;
constexpr u16 SEL_STYLE_BITS = 0x0F00;
constexpr u16 TRANS_FLAGS_CHECK = 0x0F00;
constexpr u16 MANAGER_NEEDED = 0x0100;
constexpr u8 ENDORSE_CHECK = 2;

// clang-format off
const RecField kBalFFields[] = {
    {.wm = WM_BalFName.offset, .slot = WM_NAME_SLOT, .width_at = LONG_DESC.namelen,
     .text = true},
    {.wm = WM_BalFRouting.offset, .slot = 2},
    {.wm = WM_BalFType.offset, .slot = 2},
};

const ProgLine kBalFLines[] = {
    {.line = 0, .kind = ProgKind::Number},
    {.line = 1, .kind = ProgKind::Name, .wm = WM_BalFName.offset,
     .when = {.nonzero_at = {LONG_DESC.namelen, NO_DESC_FIELD}}, .caption = "Name"},
    {.line = 2, .kind = ProgKind::Bits, .wm = WM_BalFType.offset, .size = 2, .byte = 0,
     .caption = "Status 1"},
    {.line = 3, .kind = ProgKind::Bits, .wm = WM_BalFType.offset, .size = 2, .byte = 1,
     .caption = "Status 2"},
    {.line = 4, .kind = ProgKind::Bits, .wm = WM_BalFRouting.offset, .size = 2, .byte = 0,
     .caption = "Display 1"},
    {.line = 5, .kind = ProgKind::Bits, .wm = WM_BalFRouting.offset, .size = 2, .byte = 1,
     .caption = "Display 2"},
};
// clang-format on
constexpr int BALF_LAST_LINE = 5;

// "Bal" and the number right-aligned in five places.
void fill_balf(u32 n) {
  // Three characters of label and five of number make eight: record 12 becomes "Bal", three spaces
  // and 12. The remainder keeps the number within five digits, and the zero-filled buffer is
  // copied whole so that no old text stays behind it.
  char name[WM_NAME_SLOT] = {};
  const std::string label(TmLabel(BALF_LABEL).substr(0, 3));
  std::snprintf(name, sizeof name, "%-3s%5u", label.c_str(), static_cast<unsigned>(n % 100000));
  std::memcpy(WM_BalFName.ptr(), name, sizeof name);
  WM_BalFRouting.set(BALF_DEFAULT_ROUTING);
}

std::string name_of_function() {
  return std::string(WM_BalFName.text());
}

bool in_sale() {
  return WM_TransState.get() != 0;
}
bool seat_mode_table(u16 kind) {
  return kind == TREC_TABLE && Option(OPT_SEAT_MODE) && Param(P_SEATS) != 0;
}
// The number typed before the key (WM_ItemQtyBcd), or 0.
Bcd typed_number() {
  // WM_MultiplyCount says whether the quantity belongs to this key. A typed 0 and no number both
  // give ZERO here, so callers that need the difference ask has_number.
  return WM_MultiplyCount.get() != 0 ? LoadBcd(WM_ItemQtyBcd) : ZERO;
}
bool has_number() {
  return WM_MultiplyCount.get() != 0;
}
bool counting_ticket() {
  return WM_NoCount.get() == 0;
}

// The check of the common finish: an open check's clerk becomes the current clerk where the
// kind's checks belong to their clerk, and a clerk of invoice tickets makes this one.
void take_check_clerk(u16 kind) {
  // The same ownership rule as in the opening of a check: tables whenever clerks own checks, other
  // kinds unless that is limited to tables. A closed check or one without a clerk changes nothing.
  const bool owned =
      Option(OPT_CHECK_CLERKS) && (kind == TREC_TABLE || !Option(OPT_CHECK_CLERKS_TABLES));
  if ((WM_BalStatus.get() & BAL_STATUS_OPEN) == 0 || WM_BalClerk.get() == 0 || !owned) return;
  WM_ClerkNo.set(WM_BalClerk.get());
  // The clerk record is read after the number was changed, because the status bit must be that of
  // the check's clerk.
  if (ReadClerk() != 0 && (WM_ClerkStatus.get() & 0x20) != 0) WM_InvoiceMode.set(1);
}

// Record 2 of the ticket: the check's kind, number, the invoice word and the clerk.
void ticket_check(u16 kind, u16 number, u16 word) {
  // The clerk stored is the one current at the call. open_outside calls this before
  // take_check_clerk, so the ticket names the clerk who opened the check and not its owner.
  TRecSetCode(TBufRecord(2), kind);
  WM_TicketBalNo.set(number);
  WM_BillCounter.set(word);
  TRec_CheckClerk.set(TBufRecord(2), WM_ClerkNo.get());
}

// The stored items of the check in work come back with the ticket: listed only in the
// screen's text window (option word 2 bit 6), or brought back without output.
void bring_back_items(u16 kind) {
  PrinterSelectionGuard keep;
  if ((WM_BalFType.get() & BALF_LIST_MODE) != 0)
    PrinterSelection.set(PRN_SCREEN);
  else
    PrinterSelection.set(0);
  // The block chain starts from the working copy, so the check must still be the one in work.
  BBufPrint(kind, WM_BalFirstBlock.get(), 0);
}

// The no-invoice line of a counting ticket, in the invoice line's print style.
void no_invoice_line() {
  const std::string text(TmMessage(MSG_NO_INVOICE));
  if (text.empty()) return;
  PrinterSelectionGuard keep;
  // Only the four style bits are exchanged; the chosen printers stay selected.
  PrinterSelection.set(
      static_cast<u16>((PrinterSelection.get() & ~SEL_STYLE_BITS) | InvoiceStyle()));
  OutPutStr(text.c_str());
}

// Opening outside a sale (or a view with type 10).
void open_outside(int type, u16 kind) {
  // Opens the check, starts the ticket, names the check in it and then brings back what the check
  // already holds. The order matters: the ticket's records can only be filled once the transaction
  // has started, and new items must come behind the old ones.
  if (!has_number()) {
    // Without a number the operator gets the list of checks of this kind, and nothing is opened.
    CrtSelection(kind);
    return;
  }
  const Bcd number = typed_number();
  if (OpenBalance(0, kind, number) == 0) return;
  // Remembered now, because several steps below treat a check that was already open differently
  // from a new one.
  const bool was_open = (WM_BalStatus.get() & BAL_STATUS_OPEN) != 0;
  if (type == BFT_ADD && !was_open) {
    ErrorNumber.set(ERR_BALANCE_NOT_OPEN);
    return;
  }
  WM_BalState.set(type == BFT_VIEW ? BSTATE_VIEW : BSTATE_OPEN);
  WM_TransFlags.set(static_cast<u16>(WM_BalFRouting.get() | TRANS_FLAGS_CHECK));
  // The check's salesperson replaces the sale's before the start, so the old one is kept for a
  // start that fails.
  const u16 salper = WM_SalPerNo.get();
  CheckBalSalPer();
  const u16 error = ErrorNumber.get();
  if (CheckLineFinder() == 0) {
    if (TransactionStart(0) == 0) {
      WM_BalState.set(0);
      WM_SalPerNo.set(salper);
      return;
    }
  } else if (ErrorNumber.get() != error) {
    // CheckLineFinder also returns 1 when the slip is missing. Only a changed error number tells
    // that case from a slip that was continued.
    return;
  }
  CheckBalUpdate(0, kind);
  const u16 record = WM_BalTotNo.get();
  ticket_check(kind, record, NO_INVOICE_WORD);
  NetworkCmdBal(kind, record, 'O');
  take_check_clerk(kind);
  // A counting ticket gets the no-invoice line, unless it is only viewed. A ticket that does not
  // count takes the next invoice number when invoice tickets are on, and otherwise replaces the
  // no-invoice word by 0.
  if (counting_ticket() && WM_BalState.get() != BSTATE_VIEW) {
    no_invoice_line();
  } else if (!counting_ticket() && Option(OPT_INVOICE_TICKETS)) {
    StoreInvoice(0, ZERO);
    WM_BillCounter.set(static_cast<u16>(RWCounter(2, COUNTER_INVOICE, 0)));
    PrintInvoiceNo(WM_BillCounter.get());
  } else if (!counting_ticket()) {
    WM_BillCounter.set(0);
  }
  PrintBalTot(2);
  // Seat 0 stands for the whole table, whose seats are printed together. For a single seat the
  // seat record is stored before its items come back.
  if (seat_mode_table(kind) && WM_SeatNo.get() == 0) {
    SeatBBufPrint();
  } else if (was_open && counting_ticket()) {
    if (WM_SeatNo.get() != 0) StoreSeat(WM_SeatNo.get());
    bring_back_items(kind);
  }
  PrintersStarted.set(static_cast<u16>(PrintersStarted.get() | PRN_SCREEN));
  // Marks the place behind the items brought back, where the new part of the ticket begins.
  WM_SeatFirstRec.set(static_cast<u16>(TBufCount()));
  StoreSelection();
  if (!was_open && counting_ticket()) ProcessTime(0);
  if (type == BFT_REOPEN) {
    PrinterSelectionGuard keep;
    PrinterSelection.set(static_cast<u16>(WM_BalFRouting.get() & ~0x0003u));
    OutPutStr(name_of_function().c_str());
    // The re-opening leaves a record of this key in the ticket.
    TBufStore(static_cast<u16>(CODE_BALF_BASE + WM_BalFNo.get()), nullptr, nullptr);
    ReOpenBal(4, kind);
  }
  if (seat_mode_table(kind)) {
    // The sale names the table's seat-1 record; its seat records say which seat is served.
    const u16 seat = WM_SeatNo.get();
    if (seat == 0) {
      StoreSeat(1);
    } else {
      // Goes from the seat's record back to that of seat 1: seat 3 in record 23 gives 23 + 1 - 3 =
      // 21.
      WM_TicketBalNo.set(static_cast<u16>(WM_TicketBalNo.get() + 1 - seat));
      StoreSeat(0);
    }
  }
}

// The common finish of a check put on the sale: clerk, routing, then the sale is stored.
void put_sale_on_check(u16 kind) {
  // The check must be in work before this is called. PrintersStarted joins the key's routing
  // below, so printers already running for the sale also get its end.
  take_check_clerk(kind);
  PrinterSelection.set(static_cast<u16>(WM_BalFRouting.get() | PrintersStarted.get()));
  WM_TransFlags.set(
      static_cast<u16>(WM_BalFRouting.get() | PrintersStarted.get() | TRANS_FLAGS_CHECK));
  if ((WM_BalFType.get() & BALF_ENDORSE) != 0) WM_EndorseFlag.set(ENDORSE_CHECK);
  // A check that was not open yet gets its time processed before the sale is stored on it.
  if ((WM_BalStatus.get() & BAL_STATUS_OPEN) == 0 && counting_ticket()) ProcessTime(0);
  CloseBalance(2);
}

// Drops the printers of another register (port above 9) from the started ones.
void drop_remote_printers() {
  u16 started = PrintersStarted.get();
  if (Param(P_RECEIPT_PORT) > 9) started &= static_cast<u16>(~PRN_RECEIPT);
  if (Param(P_JOURNAL_PORT) > 9) started &= static_cast<u16>(~PRN_JOURNAL);
  if (Param(P_SLIP_PORT) > 9) started &= static_cast<u16>(~PRN_SLIP);
  PrintersStarted.set(started);
}

// A sale without check (or a recalled sale, a transfer) goes to a check of `kind`.
void sale_to_check(int type, u16 kind) {
  // Besides sales without a check, two states with a check arrive here: a transfer looking for its
  // target and a recalled sale. They are let through even when option OPT_SALE_TO_CHECK is off.
  const u8 state = WM_BalState.get();
  if (!Option(OPT_SALE_TO_CHECK) && state != BSTATE_TRANSFER && state != BSTATE_RECALLED &&
      type != BFT_ADD) {
    ErrorNumber.set(ERR_STILL_IN_TRANS);
    return;
  }
  // A sale begun without a check may not move to a kind that posts only when paid, unless
  // OPT_UPDATE_MODE allows it. The 1 makes CheckBalUpdate answer without setting the update mode.
  if (WM_TicketBalKind.get() == 0 && CheckBalUpdate(1, kind) != 0 && !Option(OPT_UPDATE_MODE)) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return;
  }
  // A recalled sale may change its kind only if both kinds post at the same time, either both at
  // once or both when paid.
  if (state == BSTATE_RECALLED &&
      CheckBalUpdate(1, kind) != CheckBalUpdate(1, WM_TicketBalKind.get())) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return;
  }
  if (!has_number()) {
    CrtSelection(kind);
    return;
  }
  if (state == BSTATE_TRANSFER) {
    TransferBalance(kind);
    return;
  }
  const Bcd number = typed_number();
  if (OpenBalance(1, kind, number) == 0) return;
  // Has to come before put_sale_on_check, which adds the started printers to the selection.
  drop_remote_printers();
  const u16 record = WM_BalTotNo.get();
  if (state == BSTATE_RECALLED) {
    const u16 old = WM_TicketBalNo.get();
    const bool other = WM_TicketBalKind.get() != kind || old != record;
    if (other && Option(OPT_RECALL_MOVE_MANAGER) && CheckManager(MANAGER_NEEDED) == 0) return;
    WM_BalState.set(BSTATE_STORING);
    if (other) {
      // The ticket names the new check only for the length of the limit test. On refusal both the
      // number and the state go back, so the recalled sale can be tried again.
      WM_TicketBalNo.set(record);
      if (CheckBalLimit(3) == 0) {
        WM_BalState.set(BSTATE_RECALLED);
        WM_TicketBalNo.set(old);
        return;
      }
      // The sale keeps the check its items came from, which gives up their total; the
      // check in work (record 89 of the ticket) takes them.
      WM_TicketBalNo.set(old);
    }
    put_sale_on_check(kind);
    return;
  }
  WM_BalState.set(BSTATE_OPEN);
  TRecSetCode(TBufRecord(2), kind);
  WM_TicketBalNo.set(record);
  WM_BillCounter.set(NO_INVOICE_WORD);
  // The limit is tested with the ticket already naming the check. A refusal clears record 2, which
  // takes the kind, the number and the invoice word away again.
  if (CheckBalLimit(3) == 0) {
    WM_BalState.set(BSTATE_REFUSED);
    std::fill_n(TBufRecord(2), TREC_SIZE, u8{0});
    return;
  }
  TRec_CheckClerk.set(TBufRecord(2), WM_ClerkNo.get());
  NetworkCmdBal(kind, record, 'O');
  put_sale_on_check(kind);
}

// A bill marked in the sale: option 36 keeps bills to the print outside a sale, and with option
// 448 a check whose bill was printed before needs the manager.
bool bill_allowed(u16 kind) {
  if (Option(OPT_IDLE_SIGN_OFF)) {
    ErrorNumber.set(ERR_PRINT_INVOICE);
    return false;
  }
  if (!Option(OPT_HH_BILL_MARKED)) return true;
  // The sale's check replaces the one in work. A record that cannot be read counts as not open,
  // and the mark is then allowed.
  WM_BalKind.set(kind);
  WM_BalTotNo.set(WM_TicketBalNo.get());
  const u8 status = ReadBalTot(0) != 0 ? WM_BalStatus.get() : 0;
  if ((status & BAL_STATUS_OPEN) == 0 || (status & BAL_STATUS_MARKED) == 0) return true;
  if (CheckManager(MANAGER_NEEDED) != 0) return true;
  ErrorNumber.set(ERR_PRINT_INVOICE);
  return false;
}

// The key of the sale's own kind: service, bill print, or a switch to another check.
void own_check(int type, u16 kind) {
  (void)type;
  // Without a number the key closes the sale onto its check, or prints the bill if one was marked.
  // With a number it stores the present check and opens another of the same kind.
  if (!has_number()) {
    if (Option(OPT_INVOICE_TICKETS) && !counting_ticket()) {
      ErrorNumber.set(ERR_STILL_IN_TENDER);
      return;
    }
    if (WM_SplitState.get() == 0) {
      // The sale is stored only if AGE_Control returns 0.
      if (AGE_Control(1, nullptr) == 0) CloseBalance(0);
      return;
    }
    // A bill was marked: the sale is stored first, then the whole check prints as the bill.
    const u8 state = WM_BalState.get();
    if (state != BSTATE_BILL && !bill_allowed(kind)) return;
    const u8 choice = WM_SeatDone.get();
    const bool seats = seat_mode_table(kind);
    // Without seats, and for choices 0 and 3, the sale is stored before the bill prints, so the
    // bill includes its items.
    if (!seats || choice == 0 || choice == 3) {
      PrinterSelection.set(static_cast<u16>(PrinterSelection.get() & ~PRN_SCREEN));
      if ((WM_BalFType.get() & BALF_ENDORSE) != 0) WM_EndorseFlag.set(ENDORSE_CHECK);
      // A result of 0 alone is not taken as failure; an error must be set too.
      if (CloseBalance(1) == 0 && ErrorNumber.get() != 0) return;
      // The function record is read again after the closing, so the type word tested below is that
      // of WM_BalFNo.
      ReadBalF();
      if (choice == 3) {
        SetLastSeat();
        WM_SeatDone.set(0);
      }
    } else {
      // Seats paid all together or one by one: nothing is stored, the sale is closed.
      if (choice == 2) SetLastSeat();
      WM_TransState.set(0);
    }
    if (state != BSTATE_BILL && (WM_BalFType.get() & BALF_ENDORSE) != 0)
      WM_EndorseFlag.set(ENDORSE_CHECK);
    // From here on the key that marked the bill counts: bill_mark left its number in
    // WM_SplitState, and its routing decides where the bill prints. The endorsement test above has
    // to come first, since it belongs to the key just pressed.
    WM_BalFNo.set(WM_SplitState.get());
    ReadBalF();
    WM_TransFlags.set(static_cast<u16>(WM_BalFRouting.get() | TRANS_FLAGS_CHECK));
    PrinterSelection.set(static_cast<u16>(WM_BalFRouting.get() & ~SEL_DISPLAYS));
    WM_BalState.set(BSTATE_BILL);
    PrintBalance(0, ZERO);
    return;
  }
  // A switch by number needs its bit in the type word, except for tables in seat mode, where a
  // number may name another seat.
  if ((WM_BalFType.get() & BALF_NUMBER_SWITCH) == 0 && !seat_mode_table(kind)) {
    ErrorNumber.set(ERR_CLOSE_BALANCE);
    return;
  }
  // A marked bill has to be printed before the sale can leave this check.
  if (WM_SplitState.get() != 0) {
    ErrorNumber.set(ERR_PRINT_INVOICE);
    return;
  }
  // The function and the typed number are kept over the closing and put back, because open_outside
  // takes both from working memory.
  const u8 function = WM_BalFNo.get();
  const Bcd number = typed_number();
  if (CloseBalance(1) == 0 && ErrorNumber.get() != 0) return;
  WM_BalFNo.set(function);
  ReadBalF();
  // The old check may have made its own clerk the current one. The next check opens under the
  // clerk who signed on; a stored 10007 gives clerk 7.
  WM_ClerkNo.set(static_cast<u16>(WM_ClerkSigned.get() % 10000));
  StoreBcd(WM_ItemQtyBcd, number);
  WM_MultiplyCount.set(1);
  PrinterSelection.set(WM_BalFRouting.get());
  open_outside(BFT_OPEN, kind);
}

// Types 0, 6 and 10.
void open_key(int type, u16 kind) {
  if (type == BFT_ADD && in_sale()) {
    if (has_number()) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return;
    }
    if (WM_TicketBalKind.get() == 0) {
      // Adding without a check takes a free one. Its number is then put in as if typed, so the
      // ordinary path below opens it.
      if (GetBalance(2, kind, ZERO) == 0) {
        if (ErrorNumber.get() == 0) ErrorNumber.set(ERR_INVALID_BALANCE);
        return;
      }
      StoreBcd(WM_ItemQtyBcd, LoadBcd(WM_BalNumber));
      WM_MultiplyCount.set(1);
    }
  }
  if (kind == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  // Viewing takes this path inside a sale as well.
  if (!in_sale() || type == BFT_VIEW) {
    open_outside(type, kind);
    return;
  }
  if (WM_SaleMode.get() != 0) {
    ErrorNumber.set(ERR_STILL_IN_TENDER);
    return;
  }
  const u8 state = WM_BalState.get();
  const u16 sale_kind = WM_TicketBalKind.get();
  // A sale in transfer or recalled already names a check, but it is still looking for the one it
  // goes to, so the state is tested before the kinds are compared.
  if (sale_kind == 0 || state == BSTATE_TRANSFER || state == BSTATE_RECALLED)
    sale_to_check(type, kind);
  else if (sale_kind == kind)
    own_check(type, kind);
  else
    ErrorNumber.set(ERR_INVALID_FUNCTION);
}

// The common tests of the keys that work on the sale's check (types 1, 3, 11, 14).
bool sale_check_ok(u16 kind, bool correction_refused) {
  // A key without a kind fits whatever check the sale has. The order-time key passes false and so
  // works during a correction; the name key does not.
  if (WM_TicketBalKind.get() == 0) {
    ErrorNumber.set(ERR_ENTER_BALANCE);
    return false;
  }
  if (correction_refused && WM_ActiveCorr.get() != 0) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return false;
  }
  if (kind != 0 && kind != WM_TicketBalKind.get()) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return false;
  }
  return true;
}

// Type 1 and type 3 inside a sale: the bill mark.
void bill_mark(int type, u16 kind) {
  // Option OPT_FISCAL_ROUTING lets the mark key also work on a sale without a check. The sale kind
  // is then 0, and the kind comparison and the network question below are left out.
  const bool without_check = type == BFT_BILL_MARK && Option(OPT_FISCAL_ROUTING) && in_sale() &&
                             WM_TicketBalKind.get() == 0;
  if (WM_TicketBalKind.get() == 0 && !without_check) {
    ErrorNumber.set(ERR_ENTER_BALANCE);
    return;
  }
  if (WM_ActiveCorr.get() != 0) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return;
  }
  const u8 state = WM_BalState.get();
  if (state == BSTATE_TRANSFER || state == BSTATE_SPLIT_CORR) {
    ErrorNumber.set(ERR_CLOSE_BALANCE);
    return;
  }
  const u16 sale_kind = WM_TicketBalKind.get();
  if (kind != 0 && sale_kind != 0 && kind != sale_kind) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  if (CheckBalClerk(1, sale_kind) == 0) return;
  u8 choice = 0;
  if (seat_mode_table(sale_kind)) {
    if (!has_number()) {
      // The first press only shows the three choices; the choice comes back as a number before the
      // same function. In own_check, 3 stores the sale before the bill, while 1 and 2 end it
      // without storing.
      CrtSelection(0, LIST_SEAT_CHOICE);
      return;
    }
    const u32 n = BcdDWord(typed_number());
    // Decimals are tested on the typed value itself, so that something like 1.5 is not taken for a
    // choice.
    if (n < 1 || n > 3 || (typed_number().b[0] & BCD_DECIMALS) != 0) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return;
    }
    choice = static_cast<u8>(n);
  }
  if (sale_kind != 0 && NetworkCmdBal(sale_kind, WM_TicketBalNo.get(), 'N') != 0) return;
  PrinterSelectionGuard keep;
  if (choice != 0) {
    WM_SeatDone.set(choice);
  } else {
    PrinterSelection.set(PRN_OPERATOR);
    OutPutStr(name_of_function().c_str());
  }
  // The mark is set last, after every refusal. It holds the function number and not just a flag,
  // because own_check reads that record again to print.
  WM_SplitState.set(WM_BalFNo.get());
}

// Type 2 and type 3 outside a sale: the bill of a check.
void print_key(int type, u16 kind) {
  if (type == BFT_PRINT && in_sale()) {
    ErrorNumber.set(ERR_STILL_IN_TRANS);
    return;
  }
  if (kind == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  if (!has_number()) {
    CrtSelection(kind);
    return;
  }
  const u16 salper = WM_SalPerNo.get();
  // The function is put in WM_SplitState as if the bill had been marked by this key. A failed
  // print clears it again together with the state and restores the salesperson.
  WM_SplitState.set(WM_BalFNo.get());
  // Outside a sale the bill is for the whole number typed, so the seat choice is preset instead of
  // asked.
  if (seat_mode_table(kind)) WM_SeatDone.set(3);
  WM_TransFlags.set(static_cast<u16>(WM_BalFRouting.get() | TRANS_FLAGS_CHECK));
  WM_BalState.set(BSTATE_BILL);
  if (PrintBalance(kind, typed_number()) == 0) {
    WM_BalState.set(0);
    WM_SplitState.set(0);
    WM_SalPerNo.set(salper);
  }
}

// Types 7 (covers) and 13 (split count): a count on the sale's table.
void count_key(int type, u16 kind) {
  // Both counts need an open table sale and a whole number above zero. The split count only notes
  // its number in the ticket and marks the bill; covers also change the table's status and the
  // function's totals.
  if (WM_TicketBalKind.get() != TREC_TABLE) {
    ErrorNumber.set(ERR_ENTER_BALANCE);
    return;
  }
  if (kind != 0 && kind != TREC_TABLE) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  const Bcd number = typed_number();
  if (WM_BalState.get() != BSTATE_OPEN || !has_number() || (number.b[0] & BCD_DECIMALS) != 0) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return;
  }
  if (BcdCheckZero(number) == 0) {
    ErrorNumber.set(ERR_ENTER_QUANTITY);
    return;
  }
  if (CheckEntryLimit(0, &number, nullptr) == 0) return;
  const u16 code = static_cast<u16>(CODE_BALF_BASE + WM_BalFNo.get());
  const u16 record = WM_TicketBalNo.get();
  PrinterSelectionGuard keep;
  if (type == BFT_SPLIT_COUNT) {
    if (CheckBalClerk(1, TREC_TABLE) == 0) return;
    if (WM_SeatDone.get() != 0) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return;
    }
    if (NetworkCmdBal(TREC_TABLE, record, 'N') != 0) return;
    OutPut(&number, name_of_function().c_str(), nullptr);
    TBufStore(code, &number, &ZERO);
    // From here on the split count acts as the bill mark, and the next press of the table key
    // prints.
    WM_SplitState.set(WM_BalFNo.get());
    return;
  }
  WM_BalKind.set(TREC_TABLE);
  WM_BalTotNo.set(record);
  if (ReadBalTot(0) == 0) {
    ErrorNumber.set(ERR_INVALID_BALANCE);
    return;
  }
  Bcd covers = number;
  const u8 corr = WM_CorrMode.get();
  bool voided = false;
  // WM_CorrMode decides the sign and what is kept: 0 adds covers, 1 voids them without a ticket
  // record, and 2 takes back covers entered earlier in this ticket.
  if (corr == 0) {
    if ((WM_BalStatus.get() & BAL_STATUS_KEPT) != 0) {
      // A paid check kept for re-opening is cleared before new covers go on it, and the other
      // registers are told.
      ResetBalTot(TREC_TABLE, record);
      NetworkCmdBal(TREC_TABLE, record, 'R');
    }
    WM_BalStatus.set(static_cast<u8>(WM_BalStatus.get() | BAL_STATUS_ITEMS));
  } else if (corr == 1) {
    voided = true;
    covers = BcdNegated(number);
    // The items mark goes only from a check that is not open, and only while WM_SingleItem is 0;
    // otherwise the check keeps it.
    if ((WM_BalStatus.get() & BAL_STATUS_OPEN) == 0 && WM_SingleItem.get() == 0)
      WM_BalStatus.set(static_cast<u8>(WM_BalStatus.get() & ~BAL_STATUS_ITEMS));
  } else if (corr == 2) {
    // Covers can be taken back only if the ticket holds an entry with this code and this number.
    if (TBufCheck(code, number) == 0) {
      ErrorNumber.set(ERR_CORR_NOT_ALLOWED);
      return;
    }
    covers = BcdNegated(number);
  } else {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return;
  }
  WriteBalTot(2);
  u16 sel = PrinterSelection.get();
  if (voided) {
    // A void is not shown in the text window, nor on the operator display when WM_CrtMode is 1.
    sel &= static_cast<u16>(~PRN_SCREEN);
    if (WM_CrtMode.get() == 1) sel &= static_cast<u16>(~PRN_OPERATOR);
  }
  PrinterSelection.set(sel);
  OutPut(&covers, name_of_function().c_str(), nullptr);
  if (!voided) TBufStore(code, &covers, &ZERO);
  // AddBalFTotal takes its figures from working memory. The registers are cleared first so that
  // nothing of the last item is posted, then one use and the signed number of covers are set:
  // taking back 4 posts -4.
  WM_ItemRegisters.fill(0);
  StoreBcd(WM_ItemReg1, ONE);
  StoreBcd(WM_ItemAmount, covers);
  AddBalFTotal();
}

// Type 14: the order time, a day and a half-hour built over three entries.
void order_time_key(u16 kind) {
  // The stamp grows in the buffer place just behind the last record and is not part of the ticket
  // until the count is raised. What that place already holds tells which entry is due: no tag
  // means the choice of 1 or 2, no code means the day, otherwise the half-hour.
  if (!sale_check_ok(kind, false)) return;
  if (WM_BalState.get() != BSTATE_OPEN) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return;
  }
  const u16 code = static_cast<u16>(CODE_BALF_BASE + WM_BalFNo.get());
  const bool building = (WM_Byte57921.get() & ORDER_TIME_BUILDING) != 0;
  const int count = TBufCount();
  // A press without a number starts the stamp afresh, also when one was half built. Room in the
  // buffer is tested here, before the place behind the last record is cleared.
  if (!has_number()) {
    if (count >= static_cast<int>(TBUF_ROOM)) {
      ErrorNumber.set(ERR_TBUF_FULL);
      return;
    }
    u8* rec = TBufRecord(count);
    std::fill_n(rec, TREC_SIZE, u8{0});
    u8 now[TIMEDATE_SIZE];
    ReadTimeDate(now);
    const u32 seconds = MakeSeconds(now);
    // Cuts the time back to midnight: 100000 seconds become 86400. The day and the half-hour are
    // added to this later.
    TRec_Seconds.set(rec, seconds - seconds % DAY_SECONDS);
    WM_Byte57921.set(static_cast<u8>(WM_Byte57921.get() | ORDER_TIME_BUILDING));
    CrtSelection(0, LIST_ORDER_DAY);
    return;
  }
  if (!building) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return;
  }
  u8* rec = TBufRecord(count);
  const u32 entry = BcdDWord(typed_number());
  if (TRec_Tag.get(rec) == 0) {
    if (entry != 1 && entry != 2) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return;
    }
    TRec_Tag.set(rec, static_cast<u8>(entry));
    CrtSelection(0, LIST_ORDER_KIND);
    return;
  }
  PrinterSelectionGuard keep;
  PrinterSelection.set(PRN_OPERATOR);
  if (TRecCode(rec) != code) {
    if (entry == 0) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return;
    }
    TRecSetCode(rec, code);
    // Entry 1 is today and adds nothing, entry 2 adds one day. The code is stored in the same step
    // and marks the day as done.
    TRec_Seconds.set(rec, TRec_Seconds.get(rec) + (entry - 1) * DAY_SECONDS);
    PrintInOutTime((TRec_Tag.get(rec) & 7) + 9, TRec_Seconds.get(rec));
    CrtSelection(0, LIST_ORDER_HOUR);
    return;
  }
  if (entry == 0) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return;
  }
  u32 seconds = TRec_Seconds.get(rec);
  // Entries count half-hours from 08:00, and the even ones are the half past: 1 is 08:00, 2 is
  // 08:30. For 4 the hour index is (4 - 1) / 2 = 1, which gives 09:30.
  if (entry % 2 == 0) seconds += HALF_HOUR_SECONDS;
  const u32 hour = (entry - 1) / 2;
  seconds += (hour < 25 ? hour + 8 : hour - 16) * HOUR_SECONDS;
  TRec_Seconds.set(rec, seconds);
  PrintInOutTime((TRec_Tag.get(rec) & 7) + 9, seconds);
  // Raising the count is what makes the stamp a record of the ticket; the building mark is dropped
  // with it.
  WM_TBufCount.set(static_cast<u16>(count + 1));
  WM_Byte57921.set(static_cast<u8>(WM_Byte57921.get() & ~ORDER_TIME_BUILDING));
}

// Type 11: the name lines of the sale's check.
void name_key(u16 kind) {
  if (!sale_check_ok(kind, true)) return;
  const u8 state = WM_BalState.get();
  if (state == BSTATE_TRANSFER || state == BSTATE_SPLIT_CORR) {
    ErrorNumber.set(ERR_CLOSE_BALANCE);
    return;
  }
  const u16 sale_kind = WM_TicketBalKind.get();
  if (CheckBalClerk(1, sale_kind) == 0) return;
  // The names are the check's own data, so another register holding the check refuses the change
  // before the input starts.
  if (NetworkCmdBal(sale_kind, WM_TicketBalNo.get(), 'N') != 0) return;
  GetBalName(0, 0);
}

// Type 9: a paid check opened again.
void reopen_key(u16 kind) {
  if (ReOpenBal(5, kind) == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  if (in_sale()) {
    ErrorNumber.set(ERR_STILL_IN_TRANS);
    return;
  }
  if (!has_number()) {
    CrtSelection(kind, 1);
    return;
  }
  if (CheckSelection() == 0) return;
  const Bcd number = typed_number();
  // OpenBalance runs twice for this key. Mode 3 here turns the paid check back into an open one,
  // and open_outside then opens it by number like any other.
  if (OpenBalance(3, kind, number) == 0) return;
  // open_outside reads the number from the quantity field, so it is put back there after the first
  // opening.
  StoreBcd(WM_ItemQtyBcd, number);
  WM_MultiplyCount.set(1);
  open_outside(BFT_REOPEN, kind);
}

// The types excepted below may leave the kind open, because their handlers take it from the sale's
// check or work on tables only. For the remaining types a missing kind is refused before a handler
// runs.
void dispatch(int type, u16 kind) {
  const bool needs_kind = type != BFT_NONE && type != BFT_CLERK_TRANSFER;
  if (needs_kind && kind == 0 && type != BFT_BILL_MARK && type != BFT_COVERS &&
      type != BFT_SPLIT_COUNT && type != BFT_NAME && type != BFT_ORDER_TIME) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  switch (type) {
    case BFT_OPEN:
    case BFT_ADD:
    case BFT_VIEW:
      open_key(type, kind);
      return;
    case BFT_BILL_MARK:
      bill_mark(type, kind);
      return;
    case BFT_PRINT:
      print_key(type, kind);
      return;
    case BFT_PRINT_OR_MARK:
      if (in_sale())
        bill_mark(type, kind);
      else
        print_key(type, kind);
      return;
    case BFT_TRANSFER:
    case BFT_TRANSFER_FREE:
    case BFT_SPLIT:
    case BFT_CLERK_TRANSFER:
      // The transfer and split keys share this refusal: they need a ticket that counts.
      if (WM_NoCount.get() != 0) {
        ErrorNumber.set(ERR_INVALID_ENTRY);
        return;
      }
      if (type == BFT_SPLIT) {
        if (WM_BalState.get() == BSTATE_SPLIT_CORR) {
          ErrorNumber.set(ERR_CLOSE_BALANCE);
          return;
        }
        SplitBalance(0, kind);
      } else if (type == BFT_CLERK_TRANSFER) {
        TransferBalClerk(kind, 0);
      } else {
        TransferBalance(kind);
      }
      return;
    case BFT_COVERS:
    case BFT_SPLIT_COUNT:
      count_key(type, kind);
      return;
    case BFT_REOPEN:
      reopen_key(kind);
      return;
    case BFT_NAME:
      name_key(kind);
      return;
    case BFT_ORDER_TIME:
      order_time_key(kind);
      return;
    default:
      ErrorNumber.set(ERR_INVALID_FUNCTION);
      return;
  }
}

}  // namespace

const RecordFile BalFFile{BALF_FILE,
                          AM_DESC_BALANCE_FUNCTIONS,
                          LONG_DESC,
                          WM_BalFNo.offset,
                          1,
                          WM_BalFName.offset,
                          static_cast<u16>(WM_BalFType.offset + 2 - WM_BalFName.offset),
                          kBalFFields,
                          std::size(kBalFFields),
                          BALF_LABEL};

int GetBalFOffset() {
  return GetRecordOffset(BalFFile);
}

int ReadBalF() {
  return ReadRecord(BalFFile);
}

int WriteBalF() {
  return WriteRecord(BalFFile);
}

void InitBalF() {
  InitRecords(BalFFile, fill_balf);
}

int ProgBalF(int mode, char* text, int line) {
  return ProgRecord(BalFFile, kBalFLines, std::size(kBalFLines), BALF_LAST_LINE, mode, text, line);
}

int AddBalFTotal() {
  return AddRecordTotal(BalFFile);
}

u16 BalFKind(u16 type_word) {
  // Bits 4 and 5 of the type word hold the kind: 0x0020 gives 2 and so TREC_TABLE + 2, while
  // 0x0030 gives 3, which stands for no kind.
  const u16 bits = (type_word >> 4) & 3;
  return bits == 3 ? 0 : static_cast<u16>(TREC_TABLE + bits);
}

u16 InvoiceStyle() {
  const u8 p = Param(P_HEADER_STYLE);
  // The parameter counts from 1, and 0 stands for style 3. A value of 1 gives 0x0000, 3 gives
  // 0x0200 and 0 gives 0x0300, which places the style in the bits that no_invoice_line clears.
  return static_cast<u16>((p == 0 ? 3 : p - 1) << 8);
}

// A number before the key means two things. With the base code it names the function, with a
// direct code it is the number for the function, usually a check. Refusals that hold for all types
// are made here, so the handlers need not repeat them.
void BalFProcessing() {
  const u16 code = KeyCode.get();
  u32 number = 0;
  if (code == CODE_BALF_BASE) {
    if (WM_EntryLen.get() != 0 && WM_EntryNumber.get() != ENTRY_NO_NUMBER)
      number = WM_EntryNumber.get();
    // The typed number has served as the function number. It is cleared so that the handler does
    // not take it for a check.
    WM_EntryLen.set(0);
    WM_MultiplyCount.set(0);
  } else {
    number = code - CODE_BALF_BASE;
    // With OPT_TEXT_ENTRY_KEYS a typed text is left alone and not turned into a number.
    if (WM_EntryLen.get() != 0 && !(Option(OPT_TEXT_ENTRY_KEYS) && WM_EntryAlpha.get() != 0)) {
      if (CheckMultiply() == 0) return;
    } else if (WM_EntryLen.get() == 0) {
      // Clears a count left from earlier, which would otherwise make an old quantity look like a
      // typed check number.
      WM_MultiplyCount.set(0);
    }
  }
  // Tested before the number is cut to one byte: 257 would otherwise run function 1.
  if (number == 0 || number > 0xFF) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  WM_BalFNo.set(static_cast<u8>(number));
  if (ReadBalF() == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  const u16 word = WM_BalFType.get();
  const int type = WM_BalFFuncType.get();
  if (CheckManager(word) == 0) return;
  const u16 kind = BalFKind(word);
  // While a check is only being viewed, its name is the one thing a balance key may still change.
  if (WM_BalState.get() == BSTATE_VIEW && type != BFT_NAME) {
    ErrorNumber.set(ERR_STILL_IN_TRANS);
    return;
  }
  // Covers are the only type with a correction of its own; a recalled correction stops that one
  // too.
  if ((WM_CorrMode.get() != 0 && type != BFT_COVERS) || WM_ActiveCorr.get() == CORR_RECALL) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return;
  }
  PrinterSelection.set(WM_BalFRouting.get());
  // Runs before dispatch, so a caller's number counts as typed and the room opens directly instead
  // of showing the list.
  if (Param(P_CALLER_ID) != 0 && kind == TREC_ROOM_CHECK && type == BFT_OPEN && !has_number())
    CheckCallerID();
  dispatch(type, kind);
  // The number is used up by this key and must not reach the next one.
  WM_MultiplyCount.set(0);
}
