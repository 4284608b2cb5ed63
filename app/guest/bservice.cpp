// The service of a guest check (the running sale stored on it, the check opened and booked,
// the ticket ended) and its bill print (the whole check printed, waiting for a tender).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/comm/comm.h"
#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/datetime.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/lx_jctl.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/counters.h"
#include "app/engine/error.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/engine/tbufpost.h"
#include "app/engine/transaction.h"
#include "app/files/clerk.h"
#include "app/files/files.h"
#include "app/files/tax.h"
#include "app/guest/guest.h"
#include "app/output/print.h"

namespace {

constexpr int CAP_BALANCE = 40;  // "Balance"
constexpr u16 SEL_NO_DISPLAYS = 0x807C;
constexpr u16 SEL_DISPLAYS = PRN_OPERATOR | PRN_CUSTOMER;
constexpr u16 CLERK_WORD_MODULO = 10000;   // the signed-on word: a kind offset plus the clerk
constexpr u8 CLOSING_MARK_CORRECTION = 4;  // the endorsement of a corrected service

bool seat_mode_table(u16 kind) {
  return kind == TREC_TABLE && Option(OPT_SEAT_MODE) && Param(P_SEATS) != 0;
}
// A check that continues its slip page (option 160) keeps the service's own lines off it
// (option 468).
bool slip_kept_quiet() {
  return Option(OPT_CHECK_SLIP) && Option(OPT_CHECK_SLIP_SERVICE);
}
Bcd positive(const Bcd& amount) {
  return BcdIsNegative(amount) ? BcdNegated(amount) : amount;
}
u32 now_seconds() {
  u8 now[TIMEDATE_SIZE];
  ReadTimeDate(now);
  return MakeSeconds(now);
}
bool load(u16 kind, u16 number, int part) {
  WM_BalKind.set(kind);
  WM_BalTotNo.set(number);
  return ReadBalTot(part) != 0;
}
void set_registers(const Bcd& quantity, const Bcd& amount) {
  WM_ItemRegisters.fill(0);
  StoreBcd(WM_ItemReg1, quantity);
  StoreBcd(WM_ItemAmount, amount);
}
// A line of the function's name (or a caption) with an amount.
void name_line(const std::string& text, const Bcd* quantity, const Bcd& amount) {
  OutPut(quantity, text.c_str(), &amount);
}
std::string function_name() {
  return std::string(WM_BalFName.text());
}

// The check is booked with the sale: steps 8 to 13 of the service. Returns whether it was
// open before and whether it stays free (a service of nothing on a free check).
struct Booking {
  bool was_open = false;
  bool left_free = false;
  bool clear_after = false;  // opened for a ticket that brought nothing to it
};

Booking book_check(int mode, u16 kind, u16 number, const Bcd& amount) {
  Booking b;
  const u8 state = WM_BalState.get();
  const bool items = WM_SingleItem.get() != 0;
  if (!load(kind, number, 0)) return b;
  if (state != BSTATE_STORING && !(kind == TREC_ROOM_CHECK && Option(OPT_ROOM_KEEPS_CLERK) &&
                                   (WM_BalStatus.get() & BAL_STATUS_OPEN) != 0))
    WM_BalClerk.set(WM_ClerkNo.get());
  b.was_open = (WM_BalStatus.get() & BAL_STATUS_OPEN) != 0;
  if (!b.was_open) {
    const bool nothing =
        !items && (WM_BalStatus.get() & BAL_STATUS_ITEMS) == 0 && state != BSTATE_STORING;
    if (nothing && mode == 0) {
      b.left_free = true;
      return b;
    }
    b.clear_after = nothing;
    if ((WM_BalStatus.get() & BAL_STATUS_KEPT) != 0) {
      ResetBalTot(kind, number);
      POS_RamSave();
      NetworkCmdBal(kind, number, 'R');
      load(kind, number, 0);
    }
    WM_BalClerk.set(WM_ClerkNo.get());
    u8 status = static_cast<u8>(WM_BalStatus.get() | BAL_STATUS_OPEN);
    if (kind == TREC_TABLE && state == BSTATE_STORING && Option(OPT_COVERS_FIRST))
      status |= BAL_STATUS_ITEMS;
    for (int p = 0; p < 4; ++p) WM_BalTotals.set(p, ZERO);
    u8* bytes = WM_BalStatusBytes.ptr();
    std::fill(bytes + 1, bytes + 5, u8{0});
    WM_BalStatus.set(status);
    if (kind == TREC_TABLE && (Option(OPT_EARLIEST_SEAT_TIME) || Option(OPT_TABLE_TIME_FROM_OPEN)))
      WM_BalOpenTime.set(now_seconds());
  }
  const BalLayout l = BalLayoutOf(kind);
  const bool time_set =
      kind == TREC_TABLE && Option(OPT_EARLIEST_SEAT_TIME) && WM_BalOpenTime.get() != 0;
  const u8* plu = WM_BalTimePlu.ptr();
  const bool no_plu = plu[0] == 0 && plu[1] == 0 && plu[2] == 0 && plu[3] == 0;
  if ((l.flags & BALDESC_TIME) != 0 && ((l.flags & BALDESC_PLU_MINUTES) == 0 || no_plu) &&
      !time_set)
    WM_BalOpenTime.set(now_seconds());
  Bcd booked = amount;
  if (WM_ActiveCorr.get() != 0) booked = BcdNegated(booked);
  const int totals = Option(OPT_BAL_FIRST_TOTAL) ? 1 : std::min<int>(l.totals, 4);
  for (int p = 0; p < totals; ++p) WM_BalTotals.add(p, booked);
  if (items || seat_mode_table(kind))
    WM_BalStatus.set(static_cast<u8>(WM_BalStatus.get() & ~BAL_STATUS_MARKED));
  if (WM_NoCount.get() == 0) {
    WriteBalTot(2);
    // A check opened now is opened on the other registers by its items: it needs its
    // amount there too.
    NetworkAddBal('A', booked);
  }
  return b;
}

// A seated table: each seat's part of the sale (from its seat record to the next) is booked
// on that seat's check with the totals of its part; the sale names the table's seat-1 record.
void book_seats(int mode, u16 kind, u16 first) {
  std::vector<Bcd> parts;
  std::vector<u16> records;
  u16 number = first;
  for (int i = TBufSeatStart(); i < TBufCount(); ++i) {
    const u8* rec = TBufRecord(i);
    const u16 c = TRecCode(rec);
    if (c == TREC_SEAT) {
      number = static_cast<u16>(first + std::max<u16>(TRec_SeatNumber.get(rec), 1) - 1);
      continue;
    }
    if (c != TREC_TOTAL) continue;
    Bcd total;
    TRec_RW(1, total, TBufRecord(i));
    const auto at = std::find(records.begin(), records.end(), number);
    if (at == records.end()) {
      records.push_back(number);
      parts.push_back(total);
    } else {
      BcdAdd(parts[static_cast<std::size_t>(at - records.begin())], total);
    }
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    book_check(mode, kind, records[i], parts[i]);
    NetworkCmdBal(kind, records[i], 'C');
  }
}

// The header of a check put on the sale at once (mode 2 of the service).
void header_after_put(u16 kind, u16 sel) {
  PrinterSelection.set(sel);
  PrintBalTot(1);
  if (seat_mode_table(kind)) StoreSeat(WM_SeatNo.get() != 0 ? WM_SeatNo.get() : 1);
  const std::string text(TmMessage(MSG_NO_INVOICE));
  if (WM_NoCount.get() == 0 && !text.empty()) {
    PrinterSelectionGuard keep;
    PrinterSelection.set(static_cast<u16>((sel & ~0x0F00u) | InvoiceStyle()));
    OutPutStr(text.c_str());
  }
}

// A text centred on the receipt printer.
void receipt_centred(const std::string& text) {
  PrinterSelectionGuard keep;
  PrinterSelection.set(PRN_RECEIPT);
  PrintCentered(Param(P_RECEIPT_TYPE), text.c_str());
}

// The printers that end the ticket of a service without new items.
void limit_end_printers() {
  u16 sel = PrinterSelection.get();
  const u8 slip = Param(P_SLIP_PORT);
  if (slip > 9) sel &= static_cast<u16>(~PRN_SLIP);
  const bool slip_on = (sel & PRN_SLIP) != 0;
  if (Param(P_RECEIPT_PORT) > 9 || (slip_on && Param(P_RECEIPT_PORT) == slip))
    sel &= static_cast<u16>(~PRN_RECEIPT);
  if (Param(P_JOURNAL_PORT) > 9 || (slip_on && Param(P_JOURNAL_PORT) == slip))
    sel &= static_cast<u16>(~PRN_JOURNAL);
  if (AM_ClerkIntSlots.get() != 0) sel &= static_cast<u16>(~(PRN_RECEIPT | PRN_JOURNAL | PRN_SLIP));
  PrinterSelection.set(sel);
  PrintersStarted.set(static_cast<u16>(PrintersStarted.get() & sel));
}

// A recalled sale whose items came off the ticket's check goes onto another check: the
// function that took them off (its record heads the seat's part of the sale, as a split's
// does) books what moved, and with option 494 the check they left loses its bill mark, as
// what it holds now has not been billed. The check in work stays the one that takes them.
void moved_elsewhere(u16 kind, u16 number) {
  const u16 work_kind = WM_BalKind.get(), work_number = WM_BalTotNo.get();
  const int first = TBufSeatStart();
  const u16 code = first < TBufCount() ? TRecCode(TBufRecord(first)) : 0;
  if (code > CODE_BALF_BASE && code < CODE_BALF_BASE + 100) {
    const u8 function = WM_BalFNo.get();
    WM_BalFNo.set(static_cast<u8>(code - CODE_BALF_BASE));
    if (ReadBalF() != 0) AddBalFTotal();
    WM_BalFNo.set(function);
    ReadBalF();
  }
  if (Option(OPT_TRANSFER_UNMARKS) && load(kind, number, 0)) {
    WM_BalStatus.set(static_cast<u8>(WM_BalStatus.get() & ~BAL_STATUS_MARKED));
    WriteBalTot(2);
  }
  load(work_kind, work_number, 0);
}

// The sale's total record, which the check stores, holds the sale's total as booked.
void stored_total_is_sale_total() {
  for (int i = TBufCount() - 1; i >= 3; --i) {
    u8* rec = TBufRecord(i);
    if (TRecCode(rec) != TREC_TOTAL) continue;
    Bcd total = LoadBcd(WM_SaleTotal);
    TRec_RW(101, total, rec);
    return;
  }
}

}  // namespace

int CloseBalance(int mode) {
  const u16 sel = PrinterSelection.get();
  const u16 kind = WM_TicketBalKind.get(), number = WM_TicketBalNo.get();
  const u8 state = WM_BalState.get();
  const u8 function = WM_BalFNo.get();
  const bool items = WM_SingleItem.get() != 0;
  if (Option(OPT_FLOATING_CHECKS) && state != BSTATE_STORING) {
    const u32 time = WM_BalOpenTime.get();
    // A keeper out of reach (error 43) does not stop the sale from being stored: the check was
    // fetched whole when it was opened and has been in use here since, so the copy it opened
    // with is the keeper's. The keeper only ever receives what changes (items, the amount
    // added, the close), never this copy, so it cannot be set back by it; the sale is booked
    // once, here and in the records queued for the keeper.
    GetFloatBalance(1, kind, number);
    if ((BalLayoutOf(kind).flags & BALDESC_TIME) != 0) WM_BalOpenTime.set(time);
  }
  CheckTaxShift();
  const bool slip_quiet = slip_kept_quiet() && mode != 2;
  // The check's whole added-on tax is worked out where the service shows it: always with
  // option 162, else when the sale is served onto a check that holds items already.
  bool whole_tax = items;
  if (!Option(OPT_CLOSE_QUIET) || state == BSTATE_STORING || WM_NoCount.get() != 0) {
    const u16 slip = PrintersStarted.get() & PRN_SLIP;
    if (slip_quiet) PrintersStarted.set(static_cast<u16>(PrintersStarted.get() & ~PRN_SLIP));
    TransactionSubt(1);
    PrintersStarted.set(static_cast<u16>(PrintersStarted.get() | slip));
    whole_tax = items && state != BSTATE_STORING && WM_NoCount.get() == 0 &&
                !seat_mode_table(kind) && (WM_BalStatus.get() & BAL_STATUS_OPEN) != 0;
  } else {
    const u16 started = PrintersStarted.get();
    PrintersStarted.set(0);
    TransactionSubt(1);
    PrintersStarted.set(started);
  }
  if (whole_tax) {
    // A check is one invoice: its itemizers and added-on taxes are those of its whole
    // amounts, so the sale books what its own results and the check's stored ones miss (in
    // its total, the total record the check stores, and the itemizer and tax totals).
    PrinterSelectionGuard keep;
    u16 dash = PrintersStarted.get() & SEL_NO_DISPLAYS;
    if (slip_quiet && mode == 0) dash &= static_cast<u16>(~PRN_SLIP);
    PrinterSelection.set(dash);
    PrintCharLine('-');
    GetBalanceSTlzr(true);
    GetBalanceTax(3);
    if (!seat_mode_table(kind)) stored_total_is_sale_total();
  }
  // Where tables belong to their clerk, the sale is booked to the clerk who serves the table
  // now, whoever opened its ticket.
  const u16 header_clerk = WM_TicketClerk.get();
  if (kind == TREC_TABLE && Option(OPT_CHECK_CLERKS))
    WM_TicketClerk.set(static_cast<u16>(WM_ClerkSigned.get() % CLERK_WORD_MODULO));
  if (CheckBalUpdate(1, kind) == 0)
    TBufUpdate(15);
  else if (Option(OPT_CHECK_CORR_POSTS))
    TBufUpdate(16);
  WM_TicketClerk.set(header_clerk);

  WM_BalFNo.set(function);
  ReadBalF();
  // The service's own lines are no item lines: they take no tax mark after the last item.
  if (Option(OPT_TAX_LETTERS) || Option(OPT_TAX_STAR)) WM_ScratchCode.set(0);
  const Bcd total = LoadBcd(WM_SaleTotal);
  set_registers(ONE, total);
  int end_mode = 6;
  Booking booking;
  if (state == BSTATE_STORING) {
    if (kind != WM_BalKind.get() || number != WM_BalTotNo.get()) moved_elsewhere(kind, number);
    u8* rec = nullptr;
    if (TBufStore(TREC_CHECK, nullptr, nullptr) != 0) rec = TBufRecord(TBufCount() - 1);
    if (rec != nullptr) {
      TRec_CheckKind.set(rec, WM_BalKind.get());
      TRec_CheckNumber.set(rec, WM_BalTotNo.get());
    }
    end_mode = 3;
  } else {
    Bcd amount = total;
    const u16 word = WM_BalFType.get();
    if ((word & BALF_RUNNING_BALANCE) != 0) {
      Bcd running = amount;
      if (load(kind, number, 0) && (WM_BalStatus.get() & BAL_STATUS_OPEN) != 0)
        BcdAdd(running, LoadBcd(WM_BalTotal));
      if ((word & BALF_BALANCE_LINE) != 0) {
        if (Option(OPT_TRANSFER_INVOICE)) running = positive(running);
        PrinterSelectionGuard keep;
        PrinterSelection.set(static_cast<u16>(sel & SEL_NO_DISPLAYS & ~0x0F00u));
        name_line(std::string(TmCaption(CAP_BALANCE)), nullptr, running);
        TBufStore(TREC_BALANCE_LINE, &ZERO, &running);
      }
    }
    if (seat_mode_table(kind)) {
      TBufSeatTotal();
      amount = LoadBcd(WM_SaleTotal);
    }
    // The booking keeps its sign (option 423 makes only the running balance shown positive):
    // a refund booked as positive would charge the check what the sale gave back.
    // On a check that keeps its slip page the function's line prints only with the running
    // balance.
    if (!slip_quiet || (word & BALF_RUNNING_BALANCE) != 0) {
      PrinterSelectionGuard keep;
      PrinterSelection.set(static_cast<u16>(PrintersStarted.get() & ~0x0F00u));
      name_line(function_name(), nullptr, amount);
    }
    set_registers(ONE, amount);
    AddBalFTotal();
    TBufStore(static_cast<u16>(CODE_BALF_BASE + function), &ONE, &amount);
    if (Option(OPT_CLOSE_QUIET)) GetBalanceTax(4);
    if (!seat_mode_table(kind))
      booking = book_check(mode, kind, number, amount);
    else if (WM_NoCount.get() == 0)
      book_seats(mode, kind, number);
    if (booking.left_free) {
      TransactionEnd(8);
      NetworkCmdBal(kind, number, 'C');
      PrinterSelection.set(sel);
      return 1;
    }
  }
  if (mode == 1) end_mode = 2;
  if (mode == 2) header_after_put(kind, sel);
  if (state != BSTATE_STORING) {
    WM_UpdateMode.set(0);
    CalculateSTlzr(2, 1);
    CheckBalUpdate(0, kind);
  }
  if (items) BalOrderDate(0, kind, &total);
  if (!items && state != BSTATE_STORING) limit_end_printers();
  // With option 455 a service whose sale voids or refunds on the check prints its ticket again
  // on the receipt when the receipt was not among its printers.
  const bool receipt_copy = Option(OPT_CHECK_CORR_RECEIPT) && state != BSTATE_STORING &&
                            (sel & PRN_RECEIPT) == 0 && CheckBalCorr() != 0;
  if (receipt_copy && AM_EndorseCount.get() > 3 &&
      TBufStore(TREC_CLOSING_MARK, nullptr, nullptr) != 0)
    TRec_Tag.set(TBufRecord(TBufCount() - 1), CLOSING_MARK_CORRECTION);
  TransactionEnd(end_mode);
  if (receipt_copy) PrintTransaction(DEST_RECEIPT);
  PrinterSelection.set(sel);
  if (!seat_mode_table(kind)) {
    if (booking.clear_after) {
      ResetBalTot(kind, number);
      POS_RamSave();
      NetworkCmdBal(kind, number, 'R');
    } else {
      NetworkCmdBal(kind, number, 'C');
    }
  }
  if (Option(OPT_FTP_AFTER_SALE) && (items || state == BSTATE_STORING)) {
    J_Controller(0xFFFF);
    if (TBufCount() != 0) FTP_Transfer(0xFFFF);
  }
  return 1;
}

namespace {

// What a print of a check's balance works with, from its start to its end.
struct BalancePrint {
  u16 kind = 0;
  u16 record = 0;
  bool given = false;  // the check was named, not the one in work
  u8 state = 0;
  bool bill = false;  // a bill (the check is marked for one, or every print is one)
  bool no_invoice = false;
  u8 endorse = 0;
  u8 function = 0;  // the bill mark's function
  int splits = 0;
  u16 sel = 0;  // the printers of the sale
};

// The check named (kind and number, or the check in work when kind is 0), opened for its bill
// with its clerk and salesperson checked. 0 when it cannot be printed.
int take_check(u16& kind, const Bcd& number, bool given) {
  if (given) {
    if (OpenBalance(2, kind, number) == 0) return 0;
    if (CheckBalClerk(2, kind) == 0) return 0;
    CheckBalSalPer();
  } else {
    kind = WM_BalKind.get();
    if (ReadBalTot(0) == 0) {
      ErrorNumber.set(ERR_INVALID_BALANCE);
      return 0;
    }
    // The seat of the check in work becomes the current seat, which heads its items on the
    // bill (a table's own record, seat 0, is taken while a seat choice is pending).
    if (seat_mode_table(kind)) {
      Bcd seat_number = LoadBcd(WM_BalNumber);
      CheckSeatNum(0, seat_number);
    }
  }
  return 1;
}

// The sale of the print started: the bill's function and invoice, the receipt switch, the
// sale's check record and clerk. 0 when it could not start.
int start_sale(BalancePrint& b) {
  if (b.bill) {
    WM_BalFNo.set(b.function);
    if (ReadBalF() != 0) {
      b.no_invoice = (WM_BalFType.get() & BALF_NO_INVOICE) != 0;
      b.endorse = (WM_BalFType.get() & BALF_ENDORSE) != 0 ? 1 : 0;
    }
    if (!b.no_invoice && StoreInvoice(0, ZERO) == 0) return 0;
  }
  const u8 receipt = WM_ReceiptOn.get();
  if (Option(OPT_NUMBER_DASH) && (WM_TransFlags.get() & 0x20) == 0)
    WM_ReceiptOn.set(static_cast<u8>(receipt & ~1u));
  else
    WM_ReceiptOn.set(static_cast<u8>(receipt | 1u));
  // A split count given in the sale (the function of the bill is then the split-count
  // function) divides the bill into that many invoices.
  b.splits = CheckSplitInvoice(2, b.function);
  if (TransactionStart(0) == 0) {
    WM_ReceiptOn.set(WM_ReceiptOnDefault.get());
    return 0;
  }
  // The bill's function stays marked for the tender that pays the bill.
  WM_SplitState.set(b.function);
  CheckBalUpdate(0, b.kind);
  TRecSetCode(TBufRecord(2), b.kind);
  WM_TicketBalNo.set(b.record);
  TRec_CheckClerk.set(TBufRecord(2), WM_ClerkNo.get());
  load(b.kind, b.record, 0);
  if ((WM_BalStatus.get() & BAL_STATUS_OPEN) != 0 && WM_BalClerk.get() != 0) {
    WM_ClerkNo.set(WM_BalClerk.get());
    if (ReadClerk() != 0 && (WM_ClerkStatus.get() & 0x20) != 0) WM_InvoiceMode.set(1);
  }
  return 1;
}

// The invoice line: the invoice number of a bill, the bill without a number, or "no invoice".
void invoice_line(const BalancePrint& b) {
  PrinterSelectionGuard keep;
  PrinterSelection.set(static_cast<u16>((b.sel & ~0x0F00u) | InvoiceStyle()));
  if (b.bill && !b.no_invoice && !Option(OPT_COPY_INVOICE_2) && !Option(OPT_COPY_INVOICE_3) &&
      !Option(OPT_SLOT4_6_DIGITS)) {
    u32 invoice = 0;
    if (WM_InvoiceMode.get() != 0) {
      invoice = RWCounter(0, COUNTER_INVOICE, 0);
      if (invoice == 0) invoice = 1;
    } else {
      invoice = RWCounter(2, COUNTER_INVOICE, 0);
    }
    WM_BillCounter.set(static_cast<u16>(invoice));
    PrintInvoiceNo(WM_BillCounter.get());
  } else if (b.bill) {
    WM_BillCounter.set(BILL_WITHOUT_NUMBER);
    const std::string text(TmMessage(MSG_INVOICE));
    if (!text.empty()) OutPutStr(text.c_str());
  } else {
    WM_BillCounter.set(NO_INVOICE_WORD);
    const std::string text(TmMessage(MSG_NO_INVOICE));
    if (WM_NoCount.get() == 0 && !text.empty()) OutPutStr(text.c_str());
  }
}

// The heading of the bill (the fiscal form's), the check's totals and its items.
void bill_lines(const BalancePrint& b) {
  if (Option(OPT_NUMBER_AT_START)) StoreSelection();
  // The fiscal form's bill (option 319) is headed on the receipt: "INVOICE#" and, in the
  // registering and manager locks, header lines 8 and 9.
  const bool fiscal_bill =
      Option(OPT_FISCAL_FORM) && b.state > BSTATE_OPEN && WM_NoCount.get() == 0;
  if (fiscal_bill) {
    PrinterSelectionGuard keep;
    PrinterSelection.set(PRN_RECEIPT);
    OutPutStr("");
    receipt_centred(std::string(TmMessage(MSG_INVOICE_HEADING)));
  }
  PrintBalTot(2);
  if (seat_mode_table(b.kind) && WM_SeatNo.get() != 0) StoreSeat(WM_SeatNo.get());
  PrinterSelection.set(static_cast<u16>(PrinterSelection.get() & ~SEL_DISPLAYS));
  load(b.kind, b.record, 0);
  if (fiscal_bill && (LockPosition.get() == LOCK_R || LockPosition.get() == LOCK_M)) {
    for (int line : {7, 8}) {
      char text[AM_LINE_TEXT + 1] = {};
      std::memcpy(text, AmReceiptLine(0, line), AM_LINE_TEXT);
      receipt_centred(text);
    }
  }
  BBufPrint(b.kind, WM_BalFirstBlock.get(), Option(OPT_BILL_ITEMS_ONLY_MODE) ? 4 : 0);
}

// A check marked for its bill: the bill is booked with its function, the sale stays open for
// the tender that pays it.
int book_bill(const BalancePrint& b) {
  NetworkCmdBal(b.kind, b.record, 'O');
  CheckBalClerk(0, b.kind);
  load(b.kind, b.record, 0);
  GetBalanceTax(2);
  const Bcd total = LoadBcd(WM_BalTotal);
  StoreBcd(WM_SaleTotal, total);
  WM_SeatFirstRec.set(static_cast<u16>(TBufCount()));
  if (!b.no_invoice) StoreInvoice(WM_BillCounter.get(), total);
  WM_BalFNo.set(b.function);
  ReadBalF();
  set_registers(ONE, total);
  AddBalFTotal();
  // Split invoices print their number with the function's name, and the record keeps it
  // for the tender, which prints that many.
  Bcd parts = ONE;
  const bool split = CheckSplitInvoice(0, b.function) != 0 && b.splits > 0;
  if (split) DWordBcd(parts, static_cast<u32>(b.splits));
  {
    PrinterSelectionGuard keep;
    PrinterSelection.set(static_cast<u16>(b.sel & ~SEL_DISPLAYS));
    name_line(function_name(), split ? &parts : nullptr, total);
  }
  TBufStore(static_cast<u16>(CODE_BALF_BASE + WM_BalFNo.get()), &parts, &total);
  {
    PrinterSelectionGuard keep;
    PrinterSelection.set(static_cast<u16>(b.sel & ~SEL_DISPLAYS & ~0x0F00u));
    PrintCharLine(Option(OPT_FISCAL_FORM) ? '-' : ' ');
  }
  StoreCharLine(Option(OPT_FISCAL_FORM) ? '-' : ' ');
  if (!b.no_invoice) {
    // A bill in a sale on the check books that sale too: the walk takes it from record 3.
    if (CheckBalUpdate(1, b.kind) != 0 && WM_NoCount.get() == 0) {
      // The walk books what the check's sales stored, which the sale does not hold.
      load(b.kind, b.record, 0);
      PostCheckRecords(WM_BalFirstBlock.get(), false);
      TBufUpdate(6);
      PrinterSelectionGuard keep;
      PrinterSelection.set(PRN_OPERATOR);
      PrintBalTot(0);
    }
    WM_SaleMode.set(2);
  } else if (b.given) {
    WM_SplitState.set(0);
    WM_BalState.set(BSTATE_OPEN);
  }
  PrintersStarted.set(static_cast<u16>(PrintersStarted.get() | PRN_SCREEN));
  WM_EndorseFlag.set(b.endorse);
  if (!Option(OPT_NUMBER_AT_START)) StoreSelection();
  WM_PercentFlags.set(0);
  return 1;
}

// A balance that is no bill: the sale ends.
int end_balance(const BalancePrint& b) {
  GetBalanceTax(1);
  WM_EndorseFlag.set(b.endorse);
  TransactionEnd(5);
  WM_ReceiptOn.set(WM_ReceiptOnDefault.get());
  WM_SeatFirstRec.set(3);
  NetworkCmdBal(b.kind, b.record, 'C');
  if (Option(OPT_BILL_ALWAYS_INVOICE) && WM_BillCounter.get() != NO_INVOICE_WORD) {
    TBufTotal();
    StoreInvoice(WM_BillCounter.get(), LoadBcd(WM_SaleTotal));
  }
  if (Option(OPT_FTP_AFTER_SALE)) {
    J_Controller(0xFFFF);
    if (TBufCount() != 0) FTP_Transfer(0xFFFF);
  }
  return 1;
}

}  // namespace

int PrintBalance(u16 kind, const Bcd& number) {
  if (WM_ActiveCorr.get() != 0) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  BalancePrint b;
  b.given = kind != 0;
  if (take_check(kind, number, b.given) == 0) return 0;
  b.kind = kind;
  b.record = WM_BalTotNo.get();
  if (NetworkCmdBal(kind, b.record, 'N') != 0) return 0;
  b.state = WM_BalState.get();
  b.bill = b.state == BSTATE_BILL || Option(OPT_BILL_ALWAYS_INVOICE);
  b.endorse = WM_EndorseFlag.get();
  b.function = WM_SplitState.get();
  if (start_sale(b) == 0) return 0;
  b.sel = PrinterSelection.get();
  invoice_line(b);
  bill_lines(b);
  if (b.state == BSTATE_BILL) return book_bill(b);
  return end_balance(b);
}
