// The life cycle of a transaction: TicketStart opens the ticket on its printers and writes
// the three header records of the buffer, TransactionAddDept keeps the running totals of
// the sale, TransactionSubt computes, prints and stores the subtotal, and TransactionEnd
// numbers, closes, posts, copies and saves the ticket. The header records are laid out in
// tbuffer.h (file and wire format); the running totals are WM registers (wm.h).
#include "app/engine/transaction.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/comm/comm.h"
#include "app/comm/netprint.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/datetime.h"
#include "app/core/exdisp.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jbcd.h"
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
#include "app/engine/correction.h"
#include "app/engine/counters.h"
#include "app/engine/discount.h"
#include "app/engine/error.h"
#include "app/engine/hold.h"
#include "app/engine/keyboard.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/engine/tbufpost.h"
#include "app/files/files.h"
#include "app/guest/guest.h"
#include "app/output/crt.h"
#include "app/output/keypad.h"
#include "app/output/kitchen.h"
#include "app/output/logo.h"
#include "app/output/print.h"
#include "app/output/screen.h"
#include "app/reports/reports.h"
#include "app/reports/totals.h"

namespace {

// TM texts.
constexpr int CAP_TOTAL = 11, CAP_BALANCE = 40, CAP_NET_SALES = 53, CAP_SUBTOTAL = 0;

constexpr u16 SEL_CRT = 4, SEL_STYLE = 0x0F00, STYLE_DOUBLE_WIDTH = 0x100,
              STYLE_DOUBLE_HEIGHT = 0x200;
constexpr int TAXES = 8, STLZRS = 8;

bool training_clerk() {
  return (WM_ClerkStatus.get() & CLERK_TRAINING) != 0;
}
bool clerk_interrupt() {
  return AM_ClerkIntSlots.get() != 0;
}
bool receipt_on() {
  return (WM_ReceiptOn.get() & 1) != 0;
}
bool lock_r_or_m() {
  const u8 lock = LockPosition.get();
  return lock == LOCK_R || lock == LOCK_M;
}

// A TM text as a NUL-terminated string.
std::string text_of(std::string_view t) {
  return std::string(t);
}

// Prints `text` on the outputs `sel` (style bits included) when it is not empty.
void print_text_line(u16 sel, std::string_view text) {
  if (text.empty()) return;
  PrinterSelectionGuard keep;
  PrinterSelection.set(sel);
  OutPutStr(text_of(text).c_str());
}

// A blank line on the outputs `sel`.
void blank_line(u16 sel) {
  PrinterSelectionGuard keep;
  PrinterSelection.set(sel);
  OutPutStr("");
}

// Item registers cleared, then the amount (and quantity, counter one) put in for a posting.
void set_registers(const Bcd& qty, const Bcd& amount) {
  WM_ItemRegisters.fill(0);
  StoreBcd(WM_ItemReg0, ONE);
  StoreBcd(WM_ItemReg1, qty);
  StoreBcd(WM_ItemAmount, amount);
}

// The receipt number conditions of fiscal numbering: a counting ticket opened in lock R or
// M, not by key 13, with an item or a guest check beyond state 2.
bool fiscal_number_due(bool with_item) {
  return WM_NoCount.get() == 0 && lock_r_or_m() && KeyCode.get() != CODE_ENTER &&
         (with_item || WM_BalState.get() > 2);
}

// The printer mask of a new ticket; `kept` receives the receipt and slip bits of the routing
// kept aside for clerk interrupt.
u16 ticket_mask(u16& kept) {
  u16 mask = 0;
  if (WM_NoCount.get() == 0) {
    if (training_clerk())
      mask = Option(OPT_TRAINING_JOURNAL) ? 0xFFFF : 0xFFE7;
    else if (Option(OPT_COPY_INVOICE_2) || Option(OPT_COPY_INVOICE_3))
      mask = 0xFFDF;
  } else if (Option(OPT_PROFORMA_SLIP) && Param(P_SLIP_TYPE) != 0) {
    PrinterSelection.set(PrinterSelection.get() | 0xC0);
    mask = 0xFFC7;
  } else {
    WM_ReceiptOn.set(WM_ReceiptOn.get() | 1);
    PrinterSelection.set(PrinterSelection.get() | PRN_RECEIPT);
    mask = 0xFF27;
  }
  kept = 0;
  if (clerk_interrupt()) {
    mask = static_cast<u16>((mask != 0 ? mask : 0xFFFF) & ~(PRN_RECEIPT | PRN_SLIP));
    kept = PrinterSelection.get() & (receipt_on() ? 0xE0 : 0xC0);
  }
  if (CorrectionInForce() || WM_ActiveCorr.get() == CORR_RECALL)
    mask = static_cast<u16>((mask != 0 ? mask : 0xFFFF) & WM_CorrWord.get());
  return mask;
}

// Special itemizer 1 is computed only on guest checks (status bit 5) and has a threshold.
bool stlzr1_on_checks() {
  const u8 current = WM_STlzrNo.get();
  WM_STlzrNo.set(1);
  const bool on =
      ReadSTlzr() != 0 && (WM_STlzrStatus.get() & 0x20) != 0 && WM_STlzrThreshold.get() != 0;
  WM_STlzrNo.set(current);
  return on;
}

// The fiscal receipt number and, outside guest checks, the invoice heading.
void fiscal_heading(u16 routing) {
  PrinterSelectionGuard keep;
  PrinterSelection.set(routing);
  PrntVatRcptNum();
  if (Option(OPT_NUMBER_AT_START)) InCrementReceiptCount(1);
  if (WM_BalState.get() != 0) return;
  const int type = Param(P_RECEIPT_TYPE);
  blank_line(routing);
  PrinterSelection.set(routing);
  PrintCentered(type, text_of(TmMessage(MSG_INVOICE_HEADING)).c_str());
  blank_line(routing);
  for (int line : {7, 8}) {
    const u8* l = AmReceiptLine(0, line);
    char text[AM_LINE_TEXT + 1] = {};
    std::memcpy(text, l, AM_LINE_TEXT);
    PrinterSelection.set(routing);
    PrintCentered(type, text);
  }
  blank_line(routing);
}

}  // namespace

int StoreCharLine(char ch) {
  if (TBufStore(TREC_CHAR_LINE, nullptr, nullptr) == 0) return 0;
  TRec_Tag.set(TBufRecord(WM_TBufCount.get() - 1), static_cast<u8>(ch));
  return 1;
}

// --- Start ------------------------------------------------------------------------------

int TransactionStart(int) {
  if (CheckSelection() == 0) return 0;
  return TicketStart();
}

// Opens the ticket. The mask of the ticket's printers goes to WM_PrintJob and narrows
// PrinterSelection; a sale already open only adds printers (error 11 in tender). For a new
// sale nothing is written before the printers have started: when they cannot, the sale
// stays closed, the mask is cleared and the result is 0.
int TicketStart() {
  WM_DryCleanLines.set(0);
  NetBufMarker(NET_JOB_END, 0);  // a network print job left open ends with what it holds
  WM_PrintJob.set(0);
  u16 kept = 0;
  const u16 mask = ticket_mask(kept);
  if (mask != 0) {
    WM_PrintJob.set(mask);
    PrinterSelection.set(PrinterSelection.get() & mask);
  }
  // An open guest check prints only on its own printers, with or without a mask.
  if (WM_BalState.get() >= 2 && WM_NoCount.get() == 0)
    PrinterSelection.set(PrinterSelection.get() & WM_TransFlags.get());
  if (WM_TransState.get() != 0) {
    if (WM_SaleMode.get() != 0) {
      ErrorNumber.set(ERR_STILL_IN_TENDER);
      return 0;
    }
    return StartPrinters(1);
  }
  if (CIS_Croatia(6009) == 0) return 0;
  ExCustCmd(0);
  ZorvelInfo(2);
  CrtClear(0);
  if (StartPrinters(0) == 0) {
    WM_PrintJob.set(0);
    if (WM_NoCount.get() != 0) WM_ReceiptOn.set(WM_ReceiptOnDefault.get());
    return 0;
  }
  if (clerk_interrupt()) PrintersStarted.set(PrintersStarted.get() | kept);
  ReadTimeDate(WM_NowTimeDate.ptr());

  const bool recall = WM_ActiveCorr.get() == CORR_RECALL;
  if (recall) {
    GetZones(TRec_DateTime.ptr(TBufRecord(1)));
    WM_ClerkNo.set(WM_TicketClerk.get());
    WM_SalPerNo.set(WM_TicketSalPer.get());
  } else {
    GetZones(WM_NowTimeDate.ptr());
    u8* r0 = TBufRecord(0);
    std::memset(r0, 0, TREC_SIZE);
    TRecSetCode(r0, TREC_HEADER);
    TRec_HeadRegister.set(r0, Param(P_REGISTER));
    TRec_HeadStore.set(r0, Param(P_STORE));
    TRec_HeadClerk.set(r0, WM_ClerkNo.get());
    TRec_HeadSalPer.set(r0, WM_SalPerNo.get());
    u8* r1 = TBufRecord(1);
    std::memset(r1, 0, TREC_SIZE);
    TRecSetCode(r1, TREC_DATE);
    static_assert(WM_NowTimeDate.size == TRec_DateTime.size);
    TRec_DateTime.load(r1, WM_NowTimeDate.ptr());
  }

  ResetTransTotals();
  if (!recall) std::memset(TBufRecord(2), 0, TREC_SIZE);
  WM_TBufCount.set(TBUF_FIRST_ITEM);
  WM_SeatFirstRec.set(TBUF_FIRST_ITEM);
  for (u8* state :
       {WM_RoundFlag.ptr(), WM_SaleMode.ptr(), WM_BalUpdate.ptr(), WM_SplitState.ptr(),
        WM_TicketCopy.ptr(), WM_EndorseFlag.ptr(), WM_CondiState.ptr(), WM_OrderFlag.ptr(),
        WM_PercentFlags.ptr(), WM_Validations.ptr(), WM_Byte54899.ptr(), WM_Byte54900.ptr()})
    *state = 0;

  PrintersStarted.set(PrintersStarted.get() | SEL_CRT);
  WM_InvoiceMode.set(training_clerk() ? 1 : 0);
  WM_TransState.set(1);
  const u16 sel = PrintersStarted.get();
  if (training_clerk())
    print_text_line(static_cast<u16>((sel & 0x807C) | STYLE_DOUBLE_WIDTH), TmMessage(MSG_TRAINING));
  if (WM_NoCount.get() != 0) {
    TBufStore(CODE_PROFORMA, nullptr, nullptr);
    print_text_line(static_cast<u16>((sel & 0x8064) | STYLE_DOUBLE_WIDTH), TmMessage(MSG_PROFORMA));
  }
  TransactionTime(0);
  if (Option(OPT_NUMBER_AT_START)) {
    PrinterSelectionGuard keep;
    PrinterSelection.set(PrintersStarted.get() & 0xF8);
    InCrementReceiptCount(1);
    PrintInfo(0, TBufRecord(1), TBufRecord(0));
    blank_line(PrintersStarted.get() & 0xF8);
  }
  if (Option(OPT_INVOICE_LINE) && (WM_AsciiMode.get() & 1) == 0) PrintDummyName();
  WM_UpdateMode.set(Option(OPT_UPDATE_MODE) ? 1 : 0);
  if (WM_BalState.get() < 2) StoreSelection();
  if (AM_TermModel.get() == 6 || AM_TermModel.get() == 14) POS_RegiInfo(0, 0);
  if (Option(OPT_FISCAL_FORM) &&
      fiscal_number_due(WM_BalState.get() == 0 && KeyCode.get() >= CODE_DEPT_BASE))
    fiscal_heading(PrintersStarted.get() & 0xF8);
  return 1;
}

// --- Running totals -----------------------------------------------------------------------

void ResetTransTotals() {
  for (u8* total : {WM_SaleAmount.ptr(), WM_SaleTotal1.ptr(), WM_SaleTotal2.ptr(),
                    WM_SaleAmount3.ptr(), WM_SaleAmount4.ptr(), WM_RefundTotal.ptr()})
    StoreBcd(total, ZERO);
  if (WM_ProgNumber.get() != '^') {
    WM_Taxable.fill(0);
    WM_TaxableQty.fill(0);
  }
  WM_STlzrAmt.fill(0);
  WM_STlzrQty.fill(0);
  if (AM_ActionCount.get() != 0 && (WM_BalState.get() < 2 || Option(OPT_PROMO_COUNTERS)))
    Action_Process(0);
}

// The item amount (WM_ItemAmount) and quantity (WM_ItemReg1) of the item just sold go into
// the running totals of the sale, its taxable amounts and its special itemizers.
void TransactionAddDept() {
  const Bcd amount = LoadBcd(WM_ItemAmount);
  Bcd qty = LoadBcd(WM_ItemReg1);
  AddBcd(WM_SaleAmount, amount);
  if (Option(OPT_COUNT_UNITS) && (qty.b[0] & BCD_DECIMALS) != 0) {
    Bcd unit = ONE;
    unit.b[0] = static_cast<u8>(qty.b[0] & BCD_SIGN);
    AddBcd(WM_SaleTotal1, unit);
  } else {
    AddBcd(WM_SaleTotal1, qty);
  }

  u8 taxes = WM_DeptTax.get();
  if (Option(OPT_FOUR_TAXES)) {
    taxes &= 0x0F;
    if ((taxes & 1) != 0) taxes = static_cast<u8>(taxes | (taxes & 0x0E) << 3);
  }
  const u8 item_taxes = taxes;
  Bcd share[TAXES];
  for (Bcd& s : share) s = amount;
  const int tax_count = std::min<int>(AM_TaxCount.get(), TAXES);
  const u8 tax_no = WM_TaxNo.get();
  if (taxes == 0) {
    // Add-on taxes that also apply to untaxed items.
    for (int t = 1; t <= tax_count; ++t) {
      WM_TaxNo.set(static_cast<u8>(t));
      if (ReadTax() != 0 && (WM_TaxStatus.get() & 0x200) != 0)
        taxes |= static_cast<u8>(1 << (t - 1));
    }
  } else if (Option(OPT_SPLIT_TAX_SHARES)) {
    // The amount split over two or more included taxes by their rates.
    u32 rate[TAXES] = {};
    u32 sum = 0;
    int n = 0;
    for (int t = 1; t <= TAXES; ++t) {
      if ((taxes & (1 << (t - 1))) == 0) continue;
      WM_TaxNo.set(static_cast<u8>(t));
      if (ReadTax() == 0 || (WM_TaxStatus.get() & 0x305) != 0) continue;
      rate[t - 1] = WM_TaxRate.get();
      sum += rate[t - 1];
      ++n;
    }
    if (n >= 2) {
      Bcd divisor;
      DWordBcd(divisor, 10000 + sum);
      for (int t = 0; t < TAXES; ++t) {
        if (rate[t] == 0) continue;
        Bcd factor;
        DWordBcd(factor, 10000 + rate[t]);
        BcdAmtMultiply(share[t], factor);
        BcdAmtDivide(share[t], divisor);
      }
    }
  }
  WM_TaxNo.set(tax_no);

  u8 itemizers = WM_DeptItemizer.get();
  // Itemizer 1 computed on guest checks against a threshold takes the item with its tax.
  if ((itemizers & 1) != 0 && !Option(OPT_OR_RECEIPT) && WM_BalState.get() >= 2 &&
      stlzr1_on_checks()) {
    itemizers = static_cast<u8>(itemizers & ~1);
    int highest = 0;
    for (int t = 1; t <= TAXES; ++t)
      if ((item_taxes & (1 << (t - 1))) != 0) highest = t;
    BookSTlzrWithTax(highest, amount, qty);
  }
  Bcd net = amount;
  if (Option(OPT_OR_RECEIPT)) {
    DiscExtractVat1(0);
    net = LoadBcd(WM_ItemAmount);
    StoreBcd(WM_ItemAmount, amount);
  }
  for (int t = 0; t < TAXES; ++t) {
    if ((taxes & (1 << t)) == 0) continue;
    WM_Taxable.add(t, share[t]);
    WM_TaxableQty.add(t, qty);
  }
  const u8 fs = Param(P_FOOD_STAMP);
  const int food_stamp = Param(P_FOOD_STAMP_TAX) != 0 && fs >= 2 ? fs % 10 - 1 : -1;
  const u8 stlzr_no = WM_STlzrNo.get();
  for (int i = 0; i < STLZRS; ++i) {
    if ((itemizers & (1 << i)) == 0) continue;
    Bcd value = amount;
    WM_STlzrNo.set(static_cast<u8>(i + 1));
    if (Option(OPT_OR_RECEIPT) && ReadSTlzr() != 0 && (WM_STlzrStatus.get() & 0x80) != 0)
      value = net;
    const int slot = i == food_stamp ? 0 : i;
    WM_STlzrAmt.add(slot, value);
    WM_STlzrQty.add(slot, qty);
  }
  WM_STlzrNo.set(stlzr_no);
}

// --- Subtotal -------------------------------------------------------------------------------

void TransactionSubt(int mode) {
  Bcd subtotal = LoadBcd(WM_SaleAmount);
  BcdAdd(subtotal, LoadBcd(WM_SaleTotal2));
  BcdAdd(subtotal, LoadBcd(WM_SaleAmount3));
  StoreBcd(WM_SaleTotal, subtotal);
  const u8 state = WM_BalState.get();
  const bool split = state == 5 || state == 6;

  if (mode == 0 || mode == 2) {
    // With promotions the subtotal is what the promotions leave, their taxes and itemizers
    // included; without them it is the sale's amounts alone, the base of a subtotal discount,
    // whose add-on taxes come with the total at the first tender.
    u8 saved[WM_TaxItemizerSums.size];
    const bool promotions = AM_ActionCount.get() != 0;
    if (promotions) {
      WM_TaxItemizerSums.store(saved);
      Action_Process(1);
      CalculateSTlzr(0, 0);
      CalculateTax(0, 0);
    }
    if (mode == 2 && state >= 2 && state != 5 && state != 8 &&
        (WM_SplitState.get() != 0 || Option(OPT_CHECK_AS_SPLIT))) {
      WM_BalKind.set(WM_TicketBalKind.get());
      u16 number = WM_TicketBalNo.get();
      if (Option(OPT_SEAT_MODE) && Param(P_SEATS) != 0 && WM_BalKind.get() == TREC_TABLE &&
          WM_SeatNo.get() > 0)
        number = static_cast<u16>(number + WM_SeatNo.get() - 1);
      WM_BalTotNo.set(number);
      if (ReadBalTot(0) != 0 && (WM_BalStatus.get() & 0x10) != 0) {
        AddBcd(WM_SaleTotal, LoadBcd(WM_BalTotal));
        GetBalanceSTlzr();
        GetBalanceTax(0);
      }
    }
    Bcd total = LoadBcd(WM_SaleTotal);
    BcdAmtRound(0, total);
    StoreBcd(WM_SaleTotal, total);
    CheckFoodStamp(12, total);
    if (promotions) WM_TaxItemizerSums.load(saved);
    return;
  }

  // Modes 1 and 3: printed and stored on the printers of the ticket.
  PrinterSelectionGuard keep;
  u16 routing = static_cast<u16>(PrintersStarted.get() & ~SEL_STYLE);
  PrinterSelection.set(routing);
  Action_Process(split ? 3 : 2);
  PrinterSelection.set(routing);
  PrintCharLine('-');
  StoreCharLine('-');
  if (Option(OPT_FISCAL_FORM)) {
    PrinterSelection.set(routing);
    PrintCharLine('-');
    PrnSubtDomRep(LoadBcd(WM_SaleTotal1), text_of(TmCaption(CAP_SUBTOTAL)).c_str(),
                  LoadBcd(WM_SaleTotal), 0);
    PrinterSelection.set(routing);
    PrintCharLine('-');
  }
  // Closing a guest check quietly: the records are still stored, nothing more is printed.
  if (mode == 3 && Option(OPT_CLOSE_QUIET)) routing = 0;
  if (Option(OPT_NET_SALES)) {
    PrinterSelection.set(routing);
    const Bcd net = LoadBcd(WM_SaleTotal);
    OutPut(nullptr, text_of(TmCaption(CAP_NET_SALES)).c_str(), &net);
    TBufStore(TREC_TAX_TOTAL, &ZERO, &net);
  }
  PrinterSelection.set(routing);
  CalculateSTlzr(0, mode);
  PrinterSelection.set(routing);
  CalculateTax(0, mode);
  Bcd total = LoadBcd(WM_SaleTotal);
  BcdAmtRound(0, total);
  StoreBcd(WM_SaleTotal, total);

  if (mode == 3 && WM_TicketBalKind.get() != 0 && WM_TicketBalNo.get() != 0) {
    // Closing a guest check: the sale goes to the balance function of its kind, the check's
    // stored balance is added, and the sale is booked into the check.
    const u16 kind = WM_TicketBalKind.get();
    WM_BalFNo.set(static_cast<u8>(kind - TREC_TABLE + 1));
    set_registers(ONE, total);
    AddBalFTotal();
    WM_BalKind.set(kind);
    WM_BalTotNo.set(WM_TicketBalNo.get());
    if (ReadBalTot(0) == 0) {
      ResetBalTot(kind, WM_TicketBalNo.get());
      ReadBalTot(0);
      WM_BalClerk.set(WM_ClerkNo.get());
    }
    const Bcd balance = LoadBcd(WM_BalTotal);
    PrinterSelection.set(routing);
    OutPut(nullptr, text_of(TmCaption(CAP_BALANCE)).c_str(), &balance);
    TBufStore(TREC_BALANCE_LINE, &ZERO, &balance);
    Bcd sale = total;
    if (CorrectionInForce()) sale.b[0] ^= BCD_SIGN;
    AddBalTotals(sale);
    WriteBalTot();
    NetworkAddBal('A', sale);
    BcdAdd(total, balance);
    StoreBcd(WM_SaleTotal, total);
  }

  // The total line and its record.
  u16 style = Option(OPT_GRAND_TOTAL_RULES) || Option(OPT_FISCAL_FORM) ? 0 : STYLE_DOUBLE_HEIGHT;
  PrinterSelection.set(routing != 0 ? static_cast<u16>(routing | style) : 0);
  const Bcd count = LoadBcd(WM_SaleTotal1);
  const bool with_count = BcdCheckZero(count) != 0 && !Option(OPT_NO_ITEM_COUNT);
  OutPut(with_count ? &count : nullptr, text_of(TmCaption(CAP_TOTAL)).c_str(), &total);
  TBufStore(TREC_TOTAL, &count, &total);

  const u8 corr = WM_ActiveCorr.get();
  if (state == 8 || (corr != 0 && corr != CORR_RECALL && (WM_CorrWord.get() & 0x18) != 0)) {
    WM_CorrNo.set(corr);
    set_registers(ONE, total);
    AddCorrTotal();
  }
  PrinterSelection.set(routing);
  CheckCurrencyPrint(total);
  const int kind = split ? 3 : state >= 2 ? 2 : 1;
  PrinterSelection.set(routing);
  CalculateSTlzr(1, kind);
  PrinterSelection.set(routing);
  CalculateTax(1, kind);
  if (Option(OPT_CHECK_SLIP)) PrintersStarted.set(PrintersStarted.get() & ~PRN_SLIP);
  blank_line(routing & static_cast<u16>(~SEL_CRT));
  StoreCharLine(' ');
}

// --- End ------------------------------------------------------------------------------------

void TransactionEnd(int kind) {
  const Bcd count_before = LoadBcd(WM_SaleTotal1);
  const bool with_item = BcdCheckZero(count_before) != 0;
  if (kind == 0 && Option(OPT_OR_RECEIPT) && WM_SaleMode.get() != 0 && WM_TransState.get() != 0 &&
      TBufTotal() != 0) {
    const Bcd total = LoadBcd(WM_SaleTotal);
    if (BcdCheckZero(total) != 0 && ((total.b[0] & BCD_SIGN) != 0 || WM_ActiveCorr.get() != 0))
      kind = 9;
  }

  // Clerk interrupt: receipt and slip are printed as copies of the transaction.
  u16 copies = 0;
  if (clerk_interrupt()) {
    u16 sel = PrintersStarted.get();
    copies = kind == 4 ? 0 : sel;
    if ((sel & PRN_RECEIPT) != 0 && Param(P_RECEIPT_PORT) >= 10) {
      sel &= 0x3F;
      WM_PrintJob.set(WM_PrintJob.get() | PRN_RECEIPT);
    } else {
      sel &= 0x1F;
    }
    PrintersStarted.set(sel);
  }

  // The receipt number.
  const bool recall = WM_ActiveCorr.get() == CORR_RECALL;
  const bool no_number =
      recall || (kind != 0 && Option(OPT_NO_NUMBER_NONZERO_KIND)) || kind == 9 ||
      ((kind == 2 || kind == 6 || kind == 8) && Option(OPT_NO_ITEM_NUMBER) && !with_item);
  if (no_number) {
    if ((AM_EJournalOptions.get() & 1) != 0 && AM_EJournalSlots.get() != 0)
      PrintersStarted.set(PrintersStarted.get() & ~PRN_EJOURNAL);
  } else if (kind != 4 && !Option(OPT_FISCAL_FORM)) {
    InCrementReceiptCount(Option(OPT_NUMBER_AT_START) ? 2 : 0);
  }
  if (kind == 7) kind = 0;

  const u16 routing = [&] {
    u16 r = PrintersStarted.get() & 0x8078;
    if (kind != 9 && Option(OPT_END_NO_SLIP)) r &= static_cast<u16>(~PRN_SLIP);
    return r;
  }();
  PrinterSelection.set(routing);
  PrintSplitLeaves();
  PrinterSelection.set(routing);
  if (!Option(OPT_NUMBER_AT_START)) {
    if (Option(OPT_FISCAL_FORM) && !no_number && kind != 4 && fiscal_number_due(with_item))
      InCrementReceiptCount(0);
    PrintInfo(0, TBufRecord(1), TBufRecord(0));
  }
  PrinterSelection.set(routing);
  PrintOrderCount(0);
  PrinterSelection.set(routing);
  PrintTip(kind);
  PrinterSelection.set(routing);
  if (kind != 4 && kind != 9) PrintOfficialMessage();
  if (kind == 9) kind = 0;
  if (Option(OPT_FISCAL_FORM) && with_item) {
    PrinterSelection.set(routing);
    OutPut(&count_before, text_of(TmMessage(MSG_ARTICLES)).c_str(), nullptr);
  }
  PrinterSelection.set(routing);
  PrintTicketCode(0);
  PrinterSelection.set(routing);
  if (Param(P_BARCODE) != 0) PrintBarcode(0, routing, nullptr);
  PrinterSelection.set(routing);
  if (Param(P_QR_CODE) != 0) PrintQRCode(routing, nullptr);

  if (kind == 0 || kind == 5 || kind == 6) {
    const u8 mark = WM_EndorseFlag.get();
    if (mark != 0 && TBufStore(TREC_CLOSING_MARK, nullptr, nullptr))
      TRec_Tag.set(TBufRecord(WM_TBufCount.get() - 1), mark);
  } else {
    WM_EndorseFlag.set(0);
  }
  PrinterSelection.set(routing);
  if (!((WM_TenderStatus.get() & 0xC0) != 0 && Param(P_EFT_TYPE) == 'G')) StopPrinters(1);

  // The guest check's bill bytes (the slip page and line the bill continues on).
  auto write_bill = [&](bool mark_billed) {
    WM_BalKind.set(WM_TicketBalKind.get());
    WM_BalTotNo.set(WM_TicketBalNo.get());
    if (ReadBalTot(0) == 0) return;
    if (mark_billed && (WM_BalStatus.get() & 0x10) != 0)
      WM_BalStatus.set(WM_BalStatus.get() | 0x80);
    WM_BalBillPage.set(WM_SlipPage.get());
    WM_BalBillLines.set(WM_SlipLines.get());
    WriteBalTot();
  };
  if (kind == 5 || (kind == 6 && WM_SlipPage.get() != 0)) write_bill(kind == 5);

  if ((PrintersStarted.get() & PRN_EJOURNAL) != 0 || recall) StoreBinJournal();
  if (kind != 1 && kind != 4 && kind != 5 && kind != 8) TBufResetCC();
  if (kind == 4) TBufMarkCounted(POST_MARK);  // parked: the totals it counted are free again
  if (CorrectionInForce()) WM_KpRequest.set(0);
  CheckUsedPrinters(1);
  WM_PrintJob.set(0);

  if (copies != 0) {
    if ((copies & PRN_SLIP) != 0 && (!Option(OPT_SLIP_FORCED) || (copies & PRN_FORCE_SLIP) != 0)) {
      PrintTransaction(DEST_SLIP);
      if (kind == 5 || kind == 6) write_bill(false);
    }
    if ((copies & PRN_RECEIPT) != 0 && receipt_on() && WM_TicketCopy.get() == 0) {
      PrintTransaction(DEST_RECEIPT);
      WM_TicketCopy.set(1);
    }
  }
  if (kind == 6 && !receipt_on() && (WM_TransFlags.get() & 0x20) != 0 &&
      (Option(OPT_INVOICE_FORM_1) || Option(OPT_INVOICE_FORM_2))) {
    WM_ReceiptOn.set(WM_ReceiptOn.get() | 1);
    PrintTransaction(DEST_RECEIPT);
  }

  // Receipt copies and invoice forms.
  if ((routing & PRN_RECEIPT) != 0) {
    if (kind != 2 && kind != 4) {
      // Each copy is a ticket of its own: it ends with the trailer and the cut.
      if (kind == 6) {
        if (Option(OPT_INVOICE_FORM_1)) PrintReceiptCopy(1);
        if (Option(OPT_INVOICE_FORM_2)) PrintReceiptCopy(2);
      }
      int extra = (Option(OPT_COPY_1) ? 1 : 0) + (Option(OPT_COPY_2) ? 2 : 0);
      if (kind >= 3 && Option(OPT_NO_COPIES_LATE_KINDS)) extra = 0;
      for (int i = 0; i < extra; ++i) {
        if (Option(OPT_COPY_INVOICE) || Option(OPT_COPY_INVOICE_2) || Option(OPT_COPY_INVOICE_3))
          WM_TicketCopy.set(2);
        PrintReceiptCopy(1);
      }
    }
  }

  // Kitchen tickets.
  if (!CorrectionInForce() && WM_KpRequest.get() != 0 && kind != 3 && kind != 4) ProcessKp();
  const u8 course = WM_PriceLevelItem.get();
  if (Param(P_COURSE_BASE) != 0 && course > 9 && course < 20 && WM_BalState.get() >= 2 &&
      kind != 1 && kind != 4) {
    WM_KpRequest.set(0xFF);
    ProcessKp();
  }

  // The paper cut of a dry-cleaning receipt printer.
  if (WM_TransState.get() != 0 && Param(P_RECEIPT_TYPE) == 28 && WM_DryCleanLines.get() == 0) {
    WM_TransState.set(0);
    const bool remote = Param(P_RECEIPT_PORT) >= 10;
    if (remote) NetBufMarker(NET_JOB_OPEN, DEST_RECEIPT);
    PaperCut(DEST_RECEIPT, 1);
    if (remote) NetBufMarker(NET_JOB_END, 0);
  }
  if ((Param(P_FISCAL_TYPE) == 5 || Param(P_FISCAL_TYPE) == 11) && CorrectionInForce()) {
    StoreBcd(WM_SaleAmount4, BcdNegated(LoadBcd(WM_SaleAmount4)));
  }

  // The sale state.
  const bool no_count = WM_NoCount.get() != 0;
  WM_ActiveCorr.set(0);
  WM_TransState.set(0);
  WM_SaleMode.set(0);
  WM_RoundFlag.set(0);
  WM_InvoiceMode.set(0);
  WM_BalState.set(0);
  WM_EndorseFlag.set(0);
  WM_PercentFlags.set(0);
  WM_PriceLevelItem.set(0);
  if (WM_SingleItem.get() == 3) CheckCoupon(1, ZERO);
  WM_SingleItem.set(0);
  if ((kind == 6 && Option(OPT_INVOICE_FORM_1)) || no_count)
    WM_ReceiptOn.set(WM_ReceiptOnDefault.get());
  if (no_count) {
    WM_NoCount.set(0);
    WM_TBufCount.set(0);
  }

  if (kind != 2) {
    WM_SeatDone.set(0);
    WM_AgeLimit.set(0);
    WM_UpdateMode.set(0);
    const u16 sign_on = WM_ClerkSignOn.get();
    if (Option(OPT_CLERK_SIGN_OFF) || sign_on != 0)
      WM_ClerkNo.set(sign_on);
    else if (WM_TicketBalKind.get() != 0)
      WM_ClerkNo.set(static_cast<u16>(WM_ClerkSigned.get() % 10000));
    if (Option(OPT_SALPER_CLEAR)) WM_SalPerNo.set(0);
    if (Option(OPT_SALPER_DEFAULT)) {
      const u8 s = Param(P_DEFAULT_SALPER);
      WM_SalPerNo.set(s == 0 || s > AM_SalPerCount.get() ? 1 : s);
    }
    if (Option(OPT_LEVEL_RESET)) WM_PriceLevel.set(Param(P_PRICE_LEVEL));
    if (Option(OPT_KEYBOARD_RESET)) ResetKeyboard();
    if (Option(OPT_TAXSHIFT_RESET)) WM_TaxMask.set(0);
    RW_TJournal(0);
    ShowMenu(0, nullptr);
    POS_RamSave();
  }
}
