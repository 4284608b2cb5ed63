// The tender key (the tender file is in tender_file.cpp): the payment of a sale from the
// amount offered to the end of the transaction; cash rounding, the food-stamp and voucher rules,
// the postings by tender and the order code (see tender.h for the stored record and the
// transaction records of a payment).
#include "app/files/tender.h"

#include <algorithm>
#include <cstdint>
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
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/correction.h"
#include "app/engine/counters.h"
#include "app/engine/error.h"
#include "app/engine/fixed.h"
#include "app/engine/hold.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/engine/tbufpost.h"
#include "app/engine/transaction.h"
#include "app/files/files.h"
#include "app/guest/guest.h"
#include "app/output/logo.h"
#include "app/output/print.h"
#include "app/output/slip.h"
#include "app/reports/reports.h"
#include "app/reports/totals.h"

namespace {

// Texts of the payment (TM messages and captions).
constexpr int CAP_NUMBER = 47;

// Selection bits.
constexpr u16 SEL_DISPLAYS = PRN_OPERATOR | PRN_CUSTOMER;
constexpr u16 SEL_STYLE = 0x0F00;
constexpr u16 SEL_FISCAL_BITS = 0x4040;    // the fiscal printer and the slip it stands for
constexpr u16 SEL_ROUNDING_KEEP = 0x807C;  // bits 2-6 and 15
constexpr u16 SEL_INVOICE_STYLE = 0x78;

// Sale states (WM_SaleMode).
constexpr u8 SALE_NO_TENDER = 0, SALE_TENDERING = 1, SALE_FIRST_TENDER = 2, SALE_FOOD_STAMP = 3,
             SALE_TAXED = 4;
// Guest-check states (WM_BalState).
constexpr u8 CHECK_OPEN = 2, CHECK_SPLIT = 5, CHECK_SPLIT_ITEMS = 8;
constexpr u8 SINGLE_ITEM_SALE = 2;  // WM_SingleItem: the tender takes no amount
constexpr u8 TRANS_EFT = 2;         // WM_TransState: a payment terminal was used
// Item-entry modes of a refund or void paid back (WM_CorrMode).
constexpr u8 CORR_MODE_VOID = 2, CORR_MODE_REFUND = 6;

// Payment-terminal types (P96) and debit types (P136).
constexpr u8 EFT_DANISH = 71;
constexpr u8 EFT_CHANGED_AMOUNT[] = {102, 103, 104, 108};
constexpr u8 EFT_FUNCTIONS_OUTSIDE[] = {35, 36, 39, 81, 83, 84, 85, 86, 87};
constexpr u8 EFT_FUNCTIONS_FIRST[] = {53, 54, 55, 58, 59};
constexpr u8 EFT_ZERO_AMOUNT = 81;
constexpr u8 DEBIT_FUNCTIONS = 55;

constexpr u8 ROUNDING_TAX = 4;
constexpr u16 FISCAL_INVOICE_KEY = 6688;
constexpr int NUMBER_MAX = 32;
constexpr u32 VOUCHER_DAYS_SECONDS = 2592000;  // 30 days
constexpr int SALE_REGISTER_ROUND_DOWN = 4, SALE_REGISTER_ROUND_UP = 5;
constexpr int MAX_CHECK_TAX_RECORDS = 8;
constexpr int CHECK_BALANCE_ROUNDS = 1000;  // CheckBalance(6) ends long before
constexpr int TAXES = 8, STLZRS = 8;
constexpr int FTP_FORMAT_A = 5, FTP_FORMAT_B = 11;
constexpr int INVOICE_COUNTER = 4;
constexpr u16 FTP_ALL = 0xFFFF;
constexpr int BARCODE_BUILT = 2, BARCODE_GIVEN = 3;
constexpr int ORDER_CODE_SIZE = 9;

// The sum of the fiscal printer's taxable amounts that must still be reported as payment.
Bcd fprnamt = ZERO;

// --- Small helpers ---------------------------------------------------------------------------

bool is_zero(const Bcd& a) {
  return BcdCheckZero(a) == 0;
}
Bcd minus(Bcd a, const Bcd& b) {
  BcdSub(a, b);
  return a;
}
Bcd rounded(int kind, Bcd a) {
  BcdAmtRound(kind, a);
  return a;
}
// The amount with its last n digits cleared (smallest units).
Bcd without_last_digits(Bcd a, int n) {
  for (int i = 0; i < n; ++i) bcd_divide10(a.b + 1, 8);
  for (int i = 0; i < n; ++i) bcd_mult10(a.b + 1, 8);
  bcd_round(a);
  return a;
}
template <std::size_t N>
bool one_of(u8 v, const u8 (&list)[N]) {
  return std::find(std::begin(list), std::end(list), v) != std::end(list);
}
std::string text_of(std::string_view t) {
  return std::string(t);
}

bool sale_open() {
  return WM_TransState.get() != 0;
}
bool fiscal_printer() {
  return Param(P_FISCAL_PORT) != 0;
}
bool paid_back_mode() {
  const u8 mode = WM_CorrMode.get();
  return mode == CORR_MODE_VOID || mode == CORR_MODE_REFUND;
}

// One line on the outputs `sel` (style bits included); PrinterSelection is kept.
void print_line(u16 sel, const Bcd* count, const std::string& text, const Bcd* amount) {
  PrinterSelectionGuard keep;
  PrinterSelection.set(sel);
  OutPut(count, text.c_str(), amount);
}

std::string tender_name() {
  return std::string(WM_TenderName.text());
}

// The print routing of the tender lines: the tender's own, adjusted for a fiscal printer
// (the receipt goes to it), or with option 333 the fiscal bits of the balance function.
u16 tender_routing() {
  u16 routing = WM_TenderRouting.get();
  if (Option(OPT_FISCAL_ROUTING)) {
    routing =
        static_cast<u16>((routing & ~SEL_FISCAL_BITS) | (WM_BalFRouting.get() & SEL_FISCAL_BITS));
  } else if (fiscal_printer()) {
    routing = static_cast<u16>((routing & ~PRN_RECEIPT) | PRN_FISCAL);
  }
  return routing;
}

// The sale registers of a posting: count, amount.
void set_registers(const Bcd& count, const Bcd& amount) {
  WM_ItemRegisters.fill(0);
  StoreBcd(WM_ItemReg1, count);
  StoreBcd(WM_ItemAmount, amount);
}

// Keeps the sale registers for the life of the object.
class KeepRegisters {
 public:
  KeepRegisters() { WM_ItemRegisters.store(regs_); }
  ~KeepRegisters() { WM_ItemRegisters.load(regs_); }
  KeepRegisters(const KeepRegisters&) = delete;
  KeepRegisters& operator=(const KeepRegisters&) = delete;

 private:
  u8 regs_[WM_ItemRegisters.size];
};

// Stores a record whose field 1 and field 2 are given and sets record bytes afterwards.
// A tender after the sale stores nothing: the ticket it gives the change for is closed, and
// its copies show it as it was.
bool store(u16 code, const Bcd& f1, const Bcd& f2) {
  return sale_open() && TBufStore(code, &f1, &f2) != 0;
}
u8* last_record() {
  return TBufRecord(TBufCount() - 1);
}

// The foreign currency of the payment: its number and the amounts in it.
struct Foreign {
  u8 number = 0;
  u16 status = 0;
  Bcd offered = ZERO;     // the amount entered, in the currency
  Bcd due = ZERO;         // the amount due converted into it
  Bcd difference = ZERO;  // the change in the currency (bits 4 and 5)
};

// Prints (OutPut) in the currency's decimals and symbol; OutPut puts the home format back.
void foreign_format() {
  WM_Decimals.set(static_cast<u8>(WM_CurrStatus.get() & 7));
  for (std::size_t i = 0; i < 3; ++i) WM_CurrencyFmt[i] = WM_CurrSymbol[i];
}

// A key refused before it took its amount leaves the multiply factors as they were.
class KeepFactors {
 public:
  KeepFactors() : count_(WM_MultiplyCount.get()), quantity_(LoadBcd(WM_ItemQtyBcd)) {}
  ~KeepFactors() {
    if (!armed_ || PendingError(ErrorNumber.get()) == 0) return;
    WM_MultiplyCount.set(count_);
    StoreBcd(WM_ItemQtyBcd, quantity_);
  }
  KeepFactors(const KeepFactors&) = delete;
  KeepFactors& operator=(const KeepFactors&) = delete;
  void release() { armed_ = false; }

 private:
  u8 count_;
  Bcd quantity_;
  bool armed_ = true;
};

// The state of one press of the tender key.
struct Payment {
  Bcd count = ONE;
  Bcd amount = ZERO;  // the amount offered, in the home currency
  bool entered = false;
  bool multiplied = false;
  Bcd rounding = ZERO;
  bool round_kept = false;  // status bit 14 rounded the amount due
  Bcd unrounded = ZERO;
  bool add_on = false;
  bool drawer_shut = false;
  Foreign foreign;
  // From the amount due on (steps 19-23): what is still due after the payment (below 0 the
  // change), the amount of the tender line and record, and the change given.
  Bcd due = ZERO;
  Bcd booked = ZERO;
  bool post_negated = false;  // an add-on tender's amount is posted negative
  Bcd change = ZERO;
  bool change_due = false;
};

u8 tender_of(u8 param) {
  return static_cast<u8>(param / 10);
}

// --- Steps of the tender key ----------------------------------------------------------------

// Step 3: the tender and the amount or count of the key. false ends the key.
bool take_key(Payment& p) {
  const u16 code = KeyCode.get();
  const bool entry = WM_EntryLen.get() != 0;
  if (code == CODE_TENDER_BASE) {
    // The tender by the number entered; a number beyond the tenders is no tender.
    const u32 n = entry ? WM_EntryNumber.get() : 0;
    WM_TenderNo.set(n > AM_TenderCount.get() || n > 0xFF ? 0 : static_cast<u8>(n));
  } else {
    WM_TenderNo.set(static_cast<u8>(code - CODE_TENDER_BASE));
    // The room-charge tender keeps the number given with the multiply key: it is the room.
    const u8 room = Param(P_ROOM_TENDER);
    if (!entry) {
      if (WM_MultiplyCount.get() != 0 && !(room != 0 && room == WM_TenderNo.get())) {
        p.amount = LoadBcd(WM_ItemQtyBcd);
        p.entered = p.multiplied = true;
        WM_MultiplyCount.set(0);
      }
    } else {
      if (TakeMultipliedAmount(&p.count) == 0) return false;
      p.entered = true;
    }
  }
  if (ReadTender() == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return false;
  }
  return true;
}

// Step 4: multiplied amounts and add-on tenders.
bool check_kind(Payment& p) {
  u16 status = WM_TenderStatus.get();
  if (p.multiplied && (status & TENDER_TERMINAL) == 0) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return false;
  }
  if ((status & TENDER_ADD_ON) == 0) return true;
  if (WM_ForeignCurr.get() != 0 || (!sale_open() && WM_CorrMode.get() != CORR_MODE_REFUND)) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return false;
  }
  if (!p.entered) {
    ErrorNumber.set(ERR_ENTER_AMOUNT);
    return false;
  }
  // Of the low byte only the drawers and the add-on bit stay; an amount is required, never
  // checked against the amount due nor rounded, and booked whole.
  status = static_cast<u16>((status & 0xFF00 & ~(TENDER_CHECK_AMOUNT | TENDER_ROUNDING)) |
                            (status & 0x0007) | TENDER_NEEDS_AMOUNT | TENDER_NO_CHANGE);
  WM_TenderStatus.set(status);
  p.add_on = true;
  return true;
}

// Step 5: the terminal's own functions outside a sale. true when the key ended here.
bool terminal_functions() {
  if (sale_open() || (WM_TenderStatus.get() & TENDER_EFT) == 0) return false;
  const u8 type = Param(P_EFT_TYPE);
  if (type == EFT_DANISH) {
    OpenDanskEFT();
    return true;
  }
  if (one_of(type, EFT_FUNCTIONS_OUTSIDE)) {
    ProcessEft(1, nullptr, nullptr);
    return true;
  }
  return false;
}

// Step 6: manager, subtotal of an entered amount, fiscal service, age check, room charge.
bool check_sale(Payment& p) {
  if (CheckManager(WM_TenderStatus.get()) == 0) return false;
  if (sale_open() || CorrectionInForce() || WM_CorrMode.get() != 0) {
    if (p.entered && sale_open()) {
      if (WM_SaleMode.get() == SALE_NO_TENDER) TransactionSubt(2);
      const Bcd due = LoadBcd(WM_SaleTotal);
      if (BcdIsNegative(due) || is_zero(due) || CorrectionInForce()) {
        ErrorNumber.set(ERR_INVALID_ENTRY);
        return false;
      }
    }
    if (CIS_Croatia(CIS_TENDER_CHECK) == 0) {
      if (ErrorNumber.get() != 0 || CIS_Croatia(CIS_START) == 0) return false;
    }
  }
  if (AGE_Control(1, nullptr) != 0) return false;
  const u8 room = Param(P_ROOM_TENDER);
  if (room != 0 && room == WM_TenderNo.get() && ROOM_Charge(0) == 0) return false;
  return true;
}

// Step 7: the amount entered is taken and checked.
bool take_amount(Payment& p) {
  if (WM_SingleItem.get() == SINGLE_ITEM_SALE) return true;
  const u16 status = WM_TenderStatus.get();
  const Bcd register0 = LoadBcd(WM_SaleAmount);
  if (!p.entered) {
    if ((status & (TENDER_NEEDS_AMOUNT | TENDER_NO_AMOUNT)) == TENDER_NEEDS_AMOUNT &&
        !CorrectionInForce() && (!sale_open() || !BcdIsNegative(register0)) &&
        (!Option(OPT_ZERO_SALE_TENDER) || !is_zero(register0))) {
      ErrorNumber.set(ERR_ENTER_AMOUNT);
      return false;
    }
    return true;
  }
  const bool terminal = (status & TENDER_TERMINAL) != 0;
  const Bcd entered = LoadBcd(WM_ItemQtyBcd);
  if (terminal && Param(P_EFT_TYPE) == EFT_ZERO_AMOUNT && WM_CorrMode.get() == 0 &&
      is_zero(entered))
    return true;
  Bcd amount = p.multiplied ? p.amount : entered;
  if (CheckAmtDecimal(amount) == 0) return false;
  if ((status & (TENDER_NO_AMOUNT | TENDER_CHECK_AMOUNT)) == TENDER_NO_AMOUNT &&
      WM_CorrMode.get() == 0) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return false;
  }
  WM_MultiplyCount.set(0);
  FIP_Clear();
  if (p.foreign.number == 0) {
    if ((WM_CorrMode.get() == 0 || (status & TENDER_ROUNDING) != 0) && CheckInputMask(amount) == 0)
      return false;
  } else {
    p.foreign.offered = amount;
    CalculateCurrency(1, amount);
  }
  if (CheckEntryLimit(WM_TenderLimit.get(), nullptr, &amount) == 0) return false;
  p.amount = amount;
  return true;
}

// Step 8: the subtotal taken first (option 439, or for the food-stamp tender).
bool subtotal_first() {
  const bool food =
      tender_of(Param(P_FOOD_STAMP)) != 0 && tender_of(Param(P_FOOD_STAMP)) == WM_TenderNo.get();
  if ((!Option(OPT_TENDER_SUBTOTAL) && !food) || !sale_open() ||
      WM_SaleMode.get() != SALE_NO_TENDER)
    return true;
  TransactionSubt(2);
  if (Option(OPT_TENDER_SUBTOTAL) && is_zero(LoadBcd(WM_SaleTotal)) &&
      WM_SingleItem.get() != SINGLE_ITEM_SALE) {
    ErrorNumber.set(ERR_NO_ZERO_SALE);
    return false;
  }
  return true;
}

// The fiscal printer's payment still to report: the per-tax taxable amounts when their sum
// is below the amount, else 0.
void set_fiscal_amount(const Bcd& amount) {
  Bcd sum = ZERO;
  for (int t = 0; t < TAXES; ++t) BcdAdd(sum, WM_Taxable.get(t));
  fprnamt = BcdCompare(sum, amount) < 0 ? sum : ZERO;
}

// Step 10: the first tender of the sale prints the total, or starts a sale of its own.
bool first_tender(Payment& p) {
  if (WM_SaleMode.get() != SALE_NO_TENDER) return true;
  if (Option(OPT_FISCAL_FORM)) WM_PercentFlags.set(1);
  const u16 status = WM_TenderStatus.get();
  if (!sale_open()) {
    if (CorrectionInForce()) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return false;
    }
    if (!p.entered) {
      PrinterSelection.set(WM_TenderRouting.get());
      if ((status & TENDER_TERMINAL) != 0 && (status & TENDER_DEBIT) == 0) {
        if (one_of(Param(P_EFT_TYPE), EFT_FUNCTIONS_FIRST)) ProcessEft(1, nullptr, nullptr);
        return false;
      }
      if ((status & TENDER_TERMINAL) != 0 && Param(P_DEBIT_TYPE) == DEBIT_FUNCTIONS) {
        ProcessDebet(1, nullptr, nullptr);
        return false;
      }
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return false;
    }
    if (paid_back_mode()) {
      // A payment back without items: a sale of its own.
      PrinterSelection.set(tender_routing());
      if (TransactionStart(0) == 0) return false;
      WM_UpdateMode.set(0);
      StoreBcd(WM_SaleTotal, ZERO);
    } else if (Option(OPT_NO_TENDER_AFTER_SALE)) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return false;
    } else {
      TBufTotal();
    }
    WM_SaleMode.set(SALE_TENDERING);
    return true;
  }
  if (WM_CorrMode.get() != 0) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return false;
  }
  if (WM_BalState.get() < CHECK_OPEN) {
    CheckTaxShift();
    if (fiscal_printer() && (WM_BalFFlags.get() & 0x40) != 0) {
      TBufConsolidate();
      PrintTransaction(12);
    }
    TransactionSubt(1);
  } else {
    if (PrintBalInvoice() == 0) {
      if (fiscal_printer()) FIP_Error();
      return false;
    }
    // The items split off a check are paid as a sale of their own: their subtotal (the total
    // record that takes their amount off the check).
    if (WM_BalState.get() == CHECK_SPLIT) {
      CheckTaxShift();
      TransactionSubt(1);
    }
  }
  // The sale is in tender; its total goes to the grand totals once (below).
  WM_SaleMode.set(SALE_FIRST_TENDER);
  if (fiscal_printer() && (PrinterSelection.get() & PRN_FISCAL) != 0)
    set_fiscal_amount(LoadBcd(WM_SaleTotal));
  return true;
}

// Step 11: the sale's total in the grand totals, once, at its first tender.
void book_first_tender() {
  if (Option(OPT_TAX_LETTERS) || Option(OPT_TAX_STAR)) WM_ScratchCode.set(0);
  if (WM_SaleMode.get() != SALE_FIRST_TENDER) return;
  Bcd due = LoadBcd(WM_SaleTotal);
  if (Option(OPT_SUBTOTAL_ROUNDED)) {
    const Bcd before = due;
    BcdAmtRound(4, due);
    StoreBcd(WM_SaleTotal, due);
    PrinterSelectionGuard keep;
    PrinterSelection.set(PrintersStarted.get() & SEL_ROUNDING_KEEP);
    ProcessRounding(1, minus(due, before));
  }
  const Bcd kept = due;
  if ((AM_NumFormat.get() & NUMFORMAT_GRAND_TOTALS) != 0) {
    BcdSub(due, LoadBcd(WM_SaleTotal2));
    StoreBcd(WM_SaleTotal, due);
    const u8 state = WM_BalState.get();
    if (state > 1 && state != CHECK_SPLIT && state != CHECK_SPLIT_ITEMS) BBufGetItem(14, 0);
  }
  const Bcd direct = LoadBcd(WM_RefundTotal);
  if (Option(OPT_GRAND_TOTAL_RULES) && !is_zero(direct)) {
    const Bcd register0 = LoadBcd(WM_SaleAmount);
    UpdateNegativeNRGT(BcdIsNegative(register0) ? rounded(4, direct) : direct);
    if (!BcdIsNegative(register0)) {
      Bcd positive = direct;
      positive.b[0] &= static_cast<u8>(~BCD_SIGN);
      BcdAdd(positive, rounded(4, register0));
      UpdatePosNRGT(positive);
    }
    StoreBcd(WM_RefundTotal, ZERO);
  } else {
    UpdateNRGT(0, nullptr);
  }
  StoreBcd(WM_SaleTotal, kept);
  WM_SaleMode.set(SALE_TENDERING);
}

// Steps 13 and 14: cash rounding of the amount due, over- and under-tender.
bool check_amount(Payment& p) {
  const u16 status = WM_TenderStatus.get();
  Bcd due = LoadBcd(WM_SaleTotal);
  if ((status & TENDER_ROUNDING) != 0) {
    p.unrounded = due;
    BcdAmtRound(4, due);
    p.rounding = minus(due, p.unrounded);
    p.round_kept = true;
    StoreBcd(WM_SaleTotal, due);
  }
  if (!p.entered) {
    p.amount = due;
    return true;
  }
  if (p.foreign.number == 0 && (Param(P_CASH_ROUND_MODE) == 8 || Option(OPT_TAX_ROUND_SPREAD)))
    BcdAmtRound(2, p.amount);
  const bool checked = (status & TENDER_CHECK_AMOUNT) != 0 ||
                       (Option(OPT_ZERO_SALE_TENDER) && is_zero(due)) || paid_back_mode();
  if (checked) {
    Bcd against = due;
    Bcd offered = p.amount;
    if (p.foreign.number != 0) {
      CalculateCurrency(0, against);
      offered = p.foreign.offered;
    }
    const int c = BcdCompare(offered, against);
    u16 error = 0;
    if (c < 0 && (status & TENDER_NO_AMOUNT) != 0) error = ERR_NO_UNDER_TENDER;
    if (c > 0 && (status & TENDER_NO_AMOUNT) == 0) error = ERR_ENTRY_TOO_HIGH;
    if (error != 0) {
      if (p.round_kept) StoreBcd(WM_SaleTotal, p.unrounded);
      ErrorNumber.set(error);
      return false;
    }
  }
  if (p.multiplied) {
    BcdAdd(due, p.amount);
    StoreBcd(WM_SaleTotal, due);
  }
  return true;
}

// Step 16: the number asked for the payment (cheque or voucher number).
bool ask_number() {
  if ((WM_TenderStatus.get() & TENDER_NUMBER) == 0 || !sale_open()) return true;
  const std::string name = tender_name();
  if (Validate(name.c_str(), nullptr) == 0) return false;
  if (WaitConfirmation(7, KeyCode.get(), text_of(TmCaption(CAP_NUMBER)).c_str(), nullptr) == 0)
    return false;
  if (WM_EntryLen.get() > NUMBER_MAX) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return false;
  }
  const u8 voucher = tender_of(Param(P_VOUCHER));
  if (voucher != 0 && voucher == WM_TenderNo.get()) {
    // Dates are days: a voucher of 30 days ago is good all day long.
    const u32 date = ValidTimeDate(1);
    if (date == 0) {
      if (ErrorNumber.get() == 0) ErrorNumber.set(ERR_INVALID_DATE);
      return false;
    }
    u8 today[WM_NowTimeDate.size];
    ReadTimeDate(today);
    today[0] = today[1] = today[2] = 0;
    const u32 midnight = MakeSeconds(today);
    if (date < midnight && midnight - date > VOUCHER_DAYS_SECONDS) {
      ErrorNumber.set(ERR_VOUCHER_EXPIRED);
      return false;
    }
  }
  ReadTender();
  PrinterSelectionGuard keep;
  PrinterSelection.set(static_cast<u16>(tender_routing() & ~SEL_STYLE));
  ProcessDNumber(0, CODE_NUMBER);
  return true;
}

// Step 17: the approval of a payment terminal. false ends the key.
bool terminal_approval(Payment& p) {
  const u16 status = WM_TenderStatus.get();
  if ((status & (TENDER_DEBIT | TENDER_TERMINAL)) == 0 || !sale_open()) return true;
  const std::string name = tender_name();
  if (Validate(name.c_str(), nullptr) == 0) return false;
  const bool back = WM_CorrMode.get() != 0;
  Bcd amount = back ? BcdNegated(p.amount) : p.amount;
  Bcd due = LoadBcd(WM_SaleTotal);
  const Bcd sent = amount;
  const u8 type = Param(P_EFT_TYPE);
  const bool debit =
      (status & TENDER_DEBIT) != 0 && ((type >= 21 && type <= 30) || (type >= 51 && type <= 60));
  const int result = debit ? ProcessDebet(0, &amount, &due) : ProcessEft(0, &amount, &due);
  if (result == 0) {
    if (back) {
      WM_SaleMode.set(SALE_NO_TENDER);
      WM_TransState.set(0);
      StopPrinters(0);
    }
    return false;
  }
  if (one_of(type, EFT_CHANGED_AMOUNT) && BcdCompare(amount, sent) != 0) p.entered = true;
  p.amount = back ? BcdNegated(amount) : amount;
  return true;
}

// Step 21 for a foreign currency with status bit 4 or 5: the change in the currency.
void foreign_change(Payment& p) {
  Foreign& f = p.foreign;
  const u16 curr = f.status;
  if ((curr & 0x30) == 0) return;
  f.difference = BcdCompare(f.offered, f.due) >= 0 ? minus(f.due, f.offered) : ZERO;
  if ((curr & 0x30) == 0x10) {
    p.amount = LoadBcd(WM_SaleTotal);
  } else if ((curr & 0x20) != 0) {
    f.difference = without_last_digits(f.difference, std::clamp<int>(curr & 7, 1, 4));
    Bcd sum = f.offered;
    BcdAdd(sum, f.difference);
    CalculateCurrency(1, sum);
    p.amount = sum;
  }
}

// The change drawer's postings of an over-tender (step 23).
void change_drawers(const Bcd& change) {
  const u8 link = WM_TenderChangeDrawer.get();
  if (link == 0) return;
  KeepRegisters keep;
  if ((WM_TenderStatus.get() & TENDER_NO_CHANGE) == 0 && WM_TenderDrawer.get() != 0) {
    set_registers(ZERO, change);
    WM_DrawerNo.set(WM_TenderDrawer.get());
    AddDrawerTotal();
  }
  set_registers(ONE, BcdNegated(change));
  WM_DrawerNo.set(link);
  AddDrawerTotal();
}

// Step 26: the guest check's taxes at the end of its payment.
void check_taxes() {
  const u8 state = WM_BalState.get();
  const u16 kind = WM_TicketBalKind.get();
  const int count = std::min<int>(AM_TaxCount.get(), TAXES);
  const u8 tax_no = WM_TaxNo.get();
  if (state == CHECK_SPLIT) {
    for (int t = 1; t <= count; ++t) {
      const Bcd taxable = WM_Taxable.get(t - 1);
      WM_TaxNo.set(static_cast<u8>(t));
      if (is_zero(taxable) || ReadTax() == 0 || (WM_TaxStatus.get() & TAX_ADD_ON) != 0) continue;
      // The check gives these taxes up through the sale's own tax records, which go into it
      // with inverted signs at the end of the sale; storing them into the check here as well
      // would leave the taxes of the items split off on it.
      if (CheckBalUpdate(1, kind) != 0 && !Option(OPT_TAX_PER_SALPER)) {
        Bcd tax = taxable;
        GetTax(tax);
        set_registers(ZERO, taxable);
        StoreBcd(WM_ItemReg6, tax);
        AddTaxTotal();
      }
    }
  } else {
    // The check's included taxes become the sale's; the sale's own tax records carry them
    // back into a check kept when paid, which gives up its old ones for them (else a re-opened
    // check would bill them twice).
    u8 taken[MAX_CHECK_TAX_RECORDS][TREC_SIZE];
    int took = 0;
    for (int k = 1; k <= MAX_CHECK_TAX_RECORDS; ++k) {
      if (BBufGetItem(7, static_cast<u16>(k)) == 0) break;
      const u16 code = TRecCode(TRecScratch());
      if (!TRecInRange(code, TREC_TAX_BASE, TAXES)) continue;
      std::memcpy(taken[took++], TRecScratch(), TREC_SIZE);
      Bcd taxable;
      GetTRec(nullptr, &taxable);
      const int t = code - TREC_TAX_BASE;
      WM_Taxable.add(static_cast<std::size_t>(t - 1), taxable);
      WM_TaxNo.set(static_cast<u8>(t));
      if (ReadTax() == 0) continue;
      if (CheckBalUpdate(1, kind) != 0 && !Option(OPT_TAX_PER_SALPER)) {
        Bcd tax = taxable;
        GetTax(tax);
        set_registers(ZERO, taxable);
        StoreBcd(WM_ItemReg6, tax);
        AddTaxTotal();
      }
    }
    if (ReOpenBal(5, kind) != 0) {
      for (int k = 0; k < took; ++k) {
        TRec_Flags.toggle(taken[k], TREC_FLAG_NEG1 | TREC_FLAG_NEG2);
        BBufStore(kind, WM_TicketBalNo.get(), taken[k], 0);
      }
    }
  }
  WM_TaxNo.set(tax_no);
  ReadTax();
}

// Step 26: the end of a paid guest check (other than a split bill in state 5).
void end_check() {
  for (int i = 0; i < CHECK_BALANCE_ROUNDS && CheckBalance(6) != 0; ++i) {
  }
  const bool counts = WM_NoCount.get() == 0;
  const u16 kind = WM_TicketBalKind.get();
  const u16 number = WM_TicketBalNo.get();
  const u8 split = WM_SplitState.get();
  TransactionEnd(0);
  if (counts) {
    ResetBalance(kind, number, kind == TREC_TABLE && Option(OPT_SEAT_MODE) ? 1 : 0);
    POS_RamSave();
  }
  if (split != 0) CheckSplitInvoice(1, split);
}

// Step 26: the end of a split bill's payment (state 5).
void end_split() {
  const u16 kind = WM_TicketBalKind.get();
  const u16 number = WM_TicketBalNo.get();
  u16 started = PrintersStarted.get();
  auto remote = [](int port) { return port >= 10; };
  if (remote(Param(P_RECEIPT_PORT)) || AM_ClerkIntSlots.get() != 0) started &= ~PRN_RECEIPT;
  if (remote(Param(P_JOURNAL_PORT))) started &= ~PRN_JOURNAL;
  if (remote(Param(P_SLIP_PORT))) started &= ~PRN_SLIP;
  PrintersStarted.set(started);
  const u8 split = WM_SplitState.get();
  const u16 receipt = PrintersStarted.get() & PRN_RECEIPT;
  TransactionEnd(0);
  if (split != 0) {
    WM_BalFNo.set(split);
    ReadBalF();
    if (!(Option(OPT_NO_COPIES_LATE_KINDS) && receipt != 0)) {
      const int copies = (Option(OPT_COPY_1) ? 1 : 0) + (Option(OPT_COPY_2) ? 2 : 0);
      for (int i = 0; i < copies; ++i) PrintTransaction(DEST_RECEIPT);
    }
  }
  NetworkCmdBal(kind, number, 'C');
}

// Step 26: the end of the sale.
void end_sale(Payment& p, u8 trans_state) {
  const u16 status = WM_TenderStatus.get();
  const u8 state = WM_BalState.get();
  if (WM_SaleMode.get() != SALE_TAXED) {
    if (state >= CHECK_OPEN) check_taxes();
    const Bcd left = LoadBcd(WM_SaleTotal);
    if ((status & TENDER_NO_CHANGE) != 0 && BcdIsNegative(left)) {
      // The amount booked beyond the sale is taxed with it.
      CZ_AddChangeVat(BcdNegated(left));
      CalculateTax(1, 5);
      CZ_AddChangeVat(left);
    } else {
      CalculateTax(1, 5);
    }
    WM_SaleMode.set(SALE_TAXED);
  }
  TBufUpdate(15);
  UpdateRoundTaxTenderCz();
  const Bcd due = LoadBcd(WM_SaleTotal);
  const Bcd change = BcdNegated(due);
  const bool changed = BcdIsNegative(due) && (status & TENDER_NO_CHANGE) == 0;
  auto final_line = [&](u16 sel) {
    if (changed)
      print_line(sel, nullptr, text_of(TmMessage(MSG_CHANGE)), &change);
    else
      print_line(sel, nullptr, tender_name(), &p.amount);
  };
  if (Option(OPT_COPY_INVOICE_2) || Option(OPT_COPY_INVOICE_3)) {
    GetInvoiceName();
    final_line(SEL_DISPLAYS);
  }
  if (Option(OPT_SLOT4_6_DIGITS) && WM_InvoiceMode.get() == 0) {
    Bcd number;
    DWordBcd(number, RWCounter(2, INVOICE_COUNTER, 0));
    const u8 style = Param(P_HEADER_STYLE);
    const u16 sel = static_cast<u16>(SEL_INVOICE_STYLE | (style != 0 ? (style - 1) << 8 : 0));
    print_line(sel, &number, text_of(TmMessage(MSG_INVOICE_NO)), nullptr);
    if (TBufStore(TREC_SPLIT, &ZERO, &number)) TRec_Kind.set(last_record(), TREC_SPLIT_INVOICE);
  }
  const u8 service = Param(P_RECEIPT_KEY_JOURNAL);
  const u8 limit = Param(P_CIS_TENDER_LIMIT);
  if (service != 0 && (limit == 0 || WM_TenderNo.get() < limit)) {
    u8 time[WM_NowTimeDate.size];
    TRec_DateTime.store(TBufRecord(1), time);
    if (CIS_Croatia(CIS_REGISTER) == 0) {
      TRec_DateTime.load(TBufRecord(1), time);
      ErrorNumber.set(ERR_FISCAL_SERVICE);
      return;
    }
  }
  final_line(PRN_OPERATOR);
  UpdateSalPerTender();
  if (!p.drawer_shut) DrawerOpen(static_cast<u16>(status & 0xFF));
  CalculateSTlzr(2, 1);
  const bool correction = CorrectionInForce();
  if (state < CHECK_OPEN) {
    if (fiscal_printer()) {
      PrinterSelection.set(WM_BalFRouting.get());
      CheckUsedPrinters(0);
    }
    TransactionEnd(0);
  } else if (state == CHECK_SPLIT) {
    end_split();
  } else {
    end_check();
  }
  if (trans_state == TRANS_EFT) PrintEftTicket(correction ? 2 : 1);
  const bool terminal = (status & TENDER_TERMINAL) != 0;
  if ((Param(P_EFT_TYPE) == EFT_DANISH && terminal && (WM_ReceiptOn.get() & 1) == 0) ||
      Option(OPT_COPY_INVOICE_2) || Option(OPT_COPY_INVOICE_3))
    PrintTicketCopy();
  const u8 ftp = Param(P_FISCAL_TYPE);
  if (ftp == FTP_FORMAT_A || ftp == FTP_FORMAT_B) UpdateFTP(2);
  if (Option(OPT_FTP_AFTER_SALE)) FTP_Transfer(FTP_ALL);
}

// The foreign currency chosen before the key: its record for the conversions below. false
// ends the key.
bool take_currency(Payment& p) {
  p.foreign.number = WM_ForeignCurr.get();
  if (p.foreign.number == 0) return true;
  WM_CurrNo.set(p.foreign.number);
  if (ReadCurr() == 0 || WM_CurrRate.get() == 0) {  // its rate taken away since its key
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return false;
  }
  return true;
}

// Steps 1-2: the subtotal key first (option 139); a fiscal printer needs its invoice state.
// false ends the key.
bool may_tender(const Payment& p) {
  if (Option(OPT_CLOSING_KEY_MARKED) && sale_open() && WM_SaleMode.get() == SALE_NO_TENDER &&
      WM_TenderKeep.get() == 0 && p.foreign.number == 0) {
    ErrorNumber.set(ERR_SUBTOTAL_FIRST);
    return false;
  }
  WM_TenderKeep.set(0);
  if (fiscal_printer() && Option(OPT_FISCAL_ROUTING)) {
    if (WM_SplitState.get() == 0 && WM_SaleMode.get() == SALE_NO_TENDER) {
      ErrorNumber.set(ERR_PRINT_INVOICE);
      return false;
    }
    if ((WM_BalFFlags.get() & 0x40) != 0 && WM_EntryNumber.get() != FISCAL_INVOICE_KEY &&
        FIP_CursorDown() == 0)
      return false;
  }
  return true;
}

// Steps 3-9: the tender, the amount and the checks before anything is booked. false ends the
// key, the multiply factors as they were when it ends before the amount is taken.
bool take_tender(Payment& p) {
  KeepFactors factors;
  if (!take_key(p) || !check_kind(p) || terminal_functions() || !check_sale(p) || !take_amount(p))
    return false;
  factors.release();
  if (!subtotal_first()) return false;
  Bcd eligible = p.amount;
  const int kind = p.entered ? 1 : 0;
  if (CheckFoodStamp(kind, eligible) != 0) {
    if (ErrorNumber.get() != 0) return false;
    p.amount = eligible;
    p.entered = true;
  }
  return true;
}

// Step 18: the validation, the room charge, the food-stamp tax credit. false ends the key.
bool validate_payment(Payment& p) {
  if (!sale_open() || WM_CorrMode.get() != 0) return true;
  const u8 endorse = WM_EndorseFlag.get();
  if (endorse == 0)
    WM_EndorseFlag.set(static_cast<u8>((WM_TenderStatus.get() & TENDER_ENDORSE) >> 11));
  Bcd shown = LoadBcd(WM_SaleTotal);
  if (BcdCompare(p.amount, shown) < 0) shown = p.amount;
  if (Validate(tender_name().c_str(), &shown) == 0) {
    WM_EndorseFlag.set(endorse);
    return false;
  }
  // A posting the hotel server refused (or never answered) leaves the sale unpaid.
  const u8 room = Param(P_ROOM_TENDER);
  if (room != 0 && room == WM_TenderNo.get() && ROOM_Charge(1) == 0) {
    WM_EndorseFlag.set(endorse);
    return false;
  }
  const u8 food = tender_of(Param(P_FOOD_STAMP));
  if (food != 0 && food == WM_TenderNo.get()) {
    CheckFoodStamp(2, p.amount);
    if (WM_SaleMode.get() != SALE_NO_TENDER) WM_SaleMode.set(SALE_FOOD_STAMP);
  }
  return true;
}

// Step 19: the amount due, and in a chosen currency its conversion.
void take_due(Payment& p) {
  p.due = LoadBcd(WM_SaleTotal);
  if (p.foreign.number == 0) return;
  WM_CurrNo.set(p.foreign.number);
  ReadCurr();
  p.foreign.status = WM_CurrStatus.get();
  p.foreign.due = p.due;
  CalculateCurrency(0, p.foreign.due);
}

// Step 20: a payment back in a correction mode is booked as the correction first, and its
// count turns negative. false refuses any other correction mode.
bool pay_back(Payment& p) {
  if (WM_CorrMode.get() == 0) return true;
  if (!paid_back_mode() || !p.entered) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return false;
  }
  print_line(static_cast<u16>(WM_CorrRouting.get() & ~SEL_DISPLAYS), nullptr,
             std::string(WM_CorrName.text()), nullptr);
  store(static_cast<u16>(CODE_CORR_BASE + WM_CorrNo.get()), BcdNegated(p.count),
        BcdNegated(p.amount));
  p.count = BcdNegated(p.count);
  return true;
}

// Step 21 with an amount offered: an add-on tender adds it to the amount due; any other takes
// it off and shows what is still due, or the change.
void show_tendered(Payment& p, u16 displays) {
  if (p.foreign.number != 0) foreign_change(p);
  if (p.add_on && (WM_TenderStatus.get() & TENDER_EFT) == 0) {
    BcdAdd(p.due, WM_CorrMode.get() != 0 ? BcdNegated(p.amount) : p.amount);
    print_line(displays, nullptr, tender_name(), &p.amount);
    p.post_negated = true;
    return;
  }
  BcdSub(p.due, p.amount);
  if (!BcdIsNegative(p.due)) {
    if (!is_zero(p.due)) print_line(displays, nullptr, text_of(TmMessage(MSG_SHORT)), &p.due);
    p.booked = p.amount;
  } else if ((WM_TenderStatus.get() & TENDER_NO_CHANGE) != 0) {
    print_line(displays, nullptr, tender_name(), &p.amount);
    p.booked = p.amount;
  } else {
    p.change = BcdNegated(p.due);
    p.change_due = true;
    p.booked = minus(p.amount, p.change);
    Bcd shown = p.change;
    if (Option(OPT_CHANGE_UNSIGNED)) shown.b[0] &= static_cast<u8>(~BCD_SIGN);
    print_line(displays, nullptr, text_of(TmMessage(MSG_CHANGE)), &shown);
  }
}

// Step 21: the displays: the tender line, or the change or the amount short. Works out what
// the tender books and what is still due.
void show_payment(Payment& p) {
  const u16 displays = Option(OPT_COMMAND_SET) ? PRN_OPERATOR : SEL_DISPLAYS;
  p.booked = p.amount;
  if (p.entered) {
    show_tendered(p, displays);
    return;
  }
  if (p.foreign.number != 0) {
    PrinterSelectionGuard keep;
    PrinterSelection.set(displays);
    foreign_format();
    OutPut(nullptr, tender_name().c_str(), &p.foreign.due);
  } else {
    print_line(displays, nullptr, tender_name(), &p.due);
  }
  p.booked = p.due;
  p.due = ZERO;
}

// Step 22 in a foreign currency: the currency's totals, the change and the currency to their
// drawers, the currency's line and record.
void post_foreign(const Payment& p) {
  KeepRegisters keep;
  // What the currency took: the amount offered in it (with its difference), or without an
  // amount the amount due converted into it.
  Bcd foreign_amount = p.entered ? p.foreign.offered : p.foreign.due;
  BcdAdd(foreign_amount, p.foreign.difference);
  set_registers(ONE, foreign_amount);
  AddCurrTotal();
  if (p.change_due && WM_TenderDrawer.get() != 0) {
    set_registers(ZERO, BcdNegated(p.change));
    WM_DrawerNo.set(WM_TenderDrawer.get());
    AddDrawerTotal();
  }
  if (WM_CurrDrawer.get() != 0) {
    set_registers(ONE, foreign_amount);
    WM_DrawerNo.set(WM_CurrDrawer.get());
    AddDrawerTotal();
  }
  PrinterSelectionGuard keep_sel;
  PrinterSelection.set(static_cast<u16>(WM_CurrRouting.get() & ~SEL_DISPLAYS));
  foreign_format();
  OutPut(nullptr, std::string(WM_CurrName.text()).c_str(), &foreign_amount);
  store(static_cast<u16>(CODE_CURR_BASE + p.foreign.number), ONE, foreign_amount);
}

// Step 22: the postings of an open sale: the rounding, a payment back, the tender's totals and
// its drawer (or the currency's postings).
void post_payment(const Payment& p) {
  if (!sale_open()) return;
  if (p.round_kept && !is_zero(p.rounding))
    WM_SaleRegs.set(BcdIsNegative(p.rounding) ? SALE_REGISTER_ROUND_DOWN : SALE_REGISTER_ROUND_UP,
                    p.rounding);
  if (paid_back_mode()) {
    KeepRegisters keep;
    AddCorrTotal();
  }
  AddTenderTotal();
  if (p.foreign.number == 0) {
    if (WM_TenderDrawer.get() != 0) {
      WM_DrawerNo.set(WM_TenderDrawer.get());
      AddDrawerTotal();
    }
  } else {
    post_foreign(p);
  }
  PrinterSelection.set(tender_routing());
  if (p.round_kept) ProcessRounding(1, p.rounding);
}

// The tender record (700 + n); in a foreign currency it names the currency.
void store_tender(const Payment& p, u16 tender_code, const Bcd& amount) {
  if (store(tender_code, p.count, amount) && p.foreign.number != 0)
    TRec_TenderCurrency.set(last_record(), p.foreign.number);
}

// Step 23 with an amount offered beyond the amount due: the change in the currency, the
// change drawers and the change line and record.
void print_change(const Payment& p, u16 printers) {
  if (p.foreign.number != 0 && !is_zero(p.foreign.difference)) {
    // The change in the currency (the difference is what the amount offered passed the
    // amount due by, negative).
    const Bcd foreign_change = BcdNegated(p.foreign.difference);
    PrinterSelectionGuard keep;
    PrinterSelection.set(printers);
    foreign_format();
    OutPut(nullptr, text_of(TmMessage(MSG_CHANGE)).c_str(), &foreign_change);
    store(TREC_DRAWER, ZERO, foreign_change);
  }
  if (!p.change_due) return;
  const std::string local = text_of(TmMessage(MSG_LOCAL_CURRENCY));
  if (p.foreign.number != 0 && !local.empty()) {
    print_line(printers, nullptr, local, nullptr);
    if (sale_open()) TBufStore(TREC_LOCAL_CURRENCY, nullptr, nullptr);
  }
  if (sale_open()) change_drawers(p.change);
  if ((WM_TenderStatus.get() & TENDER_NO_CHANGE) == 0) {
    Bcd shown = p.change;
    if (Option(OPT_CHANGE_UNSIGNED)) shown.b[0] &= static_cast<u8>(~BCD_SIGN);
    print_line(printers, nullptr, text_of(TmMessage(MSG_CHANGE)), &shown);
    store(TREC_DRAWER, ZERO, p.change);
  }
}

// Step 23 with an amount offered: the fiscal printer's payment, the "Tendered" line, the
// tender line and record, the change, the amount short.
void print_tendered(const Payment& p, u16 printers, u16 tender_code) {
  if (WM_CorrMode.get() == 0 && fiscal_printer()) FIP_TenderProcessing(1, 1, fprnamt, p.amount);
  const bool still_due = !BcdIsNegative(p.due) && !is_zero(p.due);
  if (Option(OPT_TENDER_SHORT) || !still_due) {
    print_line(printers, nullptr, text_of(TmMessage(p.multiplied ? MSG_EFT_TOTAL : MSG_TENDERED)),
               &p.amount);
    if (store(TREC_TENDERED, ZERO, p.amount) && p.multiplied)
      TRec_Kind.set(last_record(), TREC_TENDERED_MULTIPLIED);
  }
  if (p.foreign.number == 0 || (p.foreign.status & 0x80) == 0 ||
      (!Option(OPT_TENDER_SHORT) && still_due))
    print_line(printers, nullptr, tender_name(), &p.booked);
  store_tender(p, tender_code, p.booked);
  print_change(p, printers);
  if (Option(OPT_TENDER_SHORT) && still_due) {
    print_line(printers, nullptr, text_of(TmMessage(MSG_SHORT)), &p.due);
    store(TREC_SHORT, ZERO, p.due);
  }
}

// Step 23: the lines and records of the payment on the tender's printers.
void print_payment(const Payment& p, u16 printers) {
  const u16 tender_code = static_cast<u16>(CODE_TENDER_BASE + WM_TenderNo.get());
  if (p.entered) {
    print_tendered(p, printers, tender_code);
    return;
  }
  if (fiscal_printer() && !(WM_BalState.get() == CHECK_SPLIT)) {
    FIP_TenderProcessing(0, 1, ZERO, minus(p.booked, fprnamt));
    fprnamt = ZERO;
  }
  print_line(printers, nullptr, tender_name(), &p.booked);
  store_tender(p, tender_code, p.booked);
}

// Steps 24-25: signature, endorsement, order code; a tender after the sale ends its slip;
// the correction mode and the currency last one tender.
void after_payment(const Payment& p, u16 printers) {
  const u16 status = WM_TenderStatus.get();
  if ((status & TENDER_SIGNATURE) != 0) {
    PrinterSelection.set(printers);
    PrintSignature(1);
  }
  if (WM_EndorseFlag.get() == 0)
    WM_EndorseFlag.set(static_cast<u8>((status & TENDER_ENDORSE) >> 11));
  if ((status & TENDER_ORDER_CODE) != 0 && Param(P_ORDER_CODE) != 0) {
    PrinterSelection.set(printers);
    PrintOrderCode(nullptr);
  }
  // A tender after the sale (the change for the last ticket) books nothing, and no ticket is
  // open to take its lines: they end as a slip of their own, with the last ticket's
  // information line and the end of the receipt, instead of running into the next ticket.
  if (!sale_open()) {
    PrinterSelection.set(printers);
    PrintInfo(0, TBufRecord(1), TBufRecord(0));
    PrinterSelection.set(printers);
    StopPrinters(1);
  }
  WM_CorrMode.set(0);
  if (p.foreign.number != 0 && (p.foreign.status & 0x40) != 0 && sale_open()) {
    WM_CurrNo.set(p.foreign.number);
    PrinterSelection.set(printers);
    PrintCurrRate();
  }
  WM_ForeignCurr.set(0);
}

}  // namespace

// --- The tender key
// -------------------------------------------------------------------------------

void TenderProcessing() {
  Payment p;
  if (!take_currency(p)) return;
  const PrinterSelectionGuard keep_selection;
  // 1-9. Whether the key may tender, the tender, the amount and the checks before anything
  // is booked.
  if (!may_tender(p) || !take_tender(p)) return;
  // 10-11. The first tender: the total, and the sale in the grand totals.
  if (!first_tender(p)) return;
  book_first_tender();
  // 12. Nothing due: the drawer may stay shut.
  p.drawer_shut = sale_open() && Option(OPT_ZERO_SALE_NO_DRAWER) && !paid_back_mode() &&
                  is_zero(LoadBcd(WM_SaleTotal));
  // 13-14. Rounding, over- and under-tender.
  if (!check_amount(p)) return;
  // 15. The tender's lines print on its routing.
  PrinterSelection.set(tender_routing());
  // 16-18. The number, the payment terminal, the validation.
  if (!ask_number() || !terminal_approval(p)) return;
  const u8 trans_state = WM_TransState.get();
  if (!validate_payment(p)) return;
  // 19-21. The amount due, a payment back, the displays; the sale registers hold the count
  // and what the tender books.
  take_due(p);
  if (!pay_back(p)) return;
  show_payment(p);
  StoreBcd(WM_SaleTotal, p.due);
  set_registers(p.count, p.post_negated ? BcdNegated(p.booked) : p.booked);
  // 22-25. The postings, the lines and records, what follows the payment.
  post_payment(p);
  const u16 printers = static_cast<u16>(tender_routing() & ~SEL_DISPLAYS);
  print_payment(p, printers);
  after_payment(p, printers);
  // 26. The end of the sale.
  const Bcd& due = p.due;
  if ((BcdIsNegative(due) || is_zero(due)) && !p.add_on && sale_open()) end_sale(p, trans_state);
  // 27. The tender state: the working copy as stored (an add-on tender changed its status), and
  // nothing in tender outside a sale.
  if (!sale_open()) WM_SaleMode.set(SALE_NO_TENDER);
  ReadTender();
  WM_RoundFlag.set(0);
}

// --- Rounding ------------------------------------------------------------------------------------

void ProcessRounding(int post, const Bcd& difference) {
  if (is_zero(difference)) return;
  PrinterSelectionGuard keep;
  PrinterSelection.set(PrinterSelection.get() & SEL_ROUNDING_KEEP);
  if (!Option(OPT_NO_ROUNDING_LINE))
    OutPut(nullptr, text_of(TmMessage(MSG_ROUNDING)).c_str(), &difference);
  const u8 tax_no = WM_TaxNo.get();
  WM_TaxNo.set(ROUNDING_TAX);
  if (ReadTax() != 0 && post == 1) {
    WM_Taxable.add(ROUNDING_TAX - 1, difference);
    const u8 state = WM_BalState.get();
    const bool per_tender = Option(OPT_TAX_PER_SALPER);
    const bool skip =
        per_tender ? (state < CHECK_OPEN || state == CHECK_SPLIT)
                   : (state == CHECK_SPLIT && CheckBalUpdate(1, WM_TicketBalKind.get()) != 0);
    if (!skip) {
      KeepRegisters keep_regs;
      const u16 salper = WM_SalPerNo.get();
      if (per_tender) {
        const u16 n = WM_TenderNo.get();
        WM_SalPerNo.set(n > AM_SalPerCount.get() ? 1 : n);
      }
      Bcd tax = difference;
      GetTax(tax);
      set_registers(ZERO, difference);
      StoreBcd(WM_ItemReg6, tax);
      AddTaxTotal();
      WM_SalPerNo.set(salper);
    }
  }
  WM_TaxNo.set(tax_no);
  ReadTax();
  if (store(TREC_SPLIT, ZERO, difference)) {
    u8* rec = last_record();
    TRec_Flags.mark(rec, ROUNDING_TAX);  // the rounding's tax in the decimals of field 1
    TRec_Kind.set(rec, TREC_SPLIT_ROUNDING);
  }
}

// --- Food stamps and vouchers
// ----------------------------------------------------------------------

int CheckFoodStamp(int mode, Bcd& amount) {
  const u8 voucher_param = Param(P_VOUCHER), food_param = Param(P_FOOD_STAMP);
  const u8 tender = WM_TenderNo.get();
  const u8 sale_mode = WM_SaleMode.get();
  bool voucher = false;
  u8 itemizer = 0;
  if ((mode == 0 || mode == 1) && tender_of(voucher_param) != 0 &&
      tender_of(voucher_param) == tender) {
    voucher = true;
    itemizer = voucher_param % 10;
  } else if (tender_of(food_param) != 0 && ((mode <= 2 && tender_of(food_param) == tender) ||
                                            (mode == 12 && sale_mode == SALE_NO_TENDER) ||
                                            (mode == 11 && sale_mode != SALE_FOOD_STAMP))) {
    itemizer = food_param % 10;
  } else {
    return 0;
  }
  if (itemizer == 0 || itemizer > STLZRS || itemizer > AM_STlzrCount.get()) return 0;

  // The eligible amount of the sale (and of its guest check).
  Bcd eligible = WM_STlzrAmt.get(itemizer - 1u);
  const u8 state = WM_BalState.get();
  if (state != 0 && state != 1 && state != CHECK_SPLIT && state != CHECK_SPLIT_ITEMS &&
      (WM_SplitState.get() != 0 || Option(OPT_CHECK_AS_SPLIT)) &&
      BBufGetItem(4, static_cast<u16>(TREC_STLZR_BASE + itemizer)) != 0) {
    Bcd part;
    GetTRec(nullptr, &part);
    BcdAdd(eligible, part);
  }
  const u8 tax_param = Param(P_FOOD_STAMP_TAX);
  if (!voucher && tax_param != 0) {
    if (tax_param <= TAXES) {
      const u8 tax_no = WM_TaxNo.get();
      WM_TaxNo.set(tax_param);
      if (ReadTax() != 0 && (WM_TaxStatus.get() & TAX_ADD_ON) != 0 && WM_TaxRate.get() != 0) {
        Bcd tax = eligible;
        GetTax(tax);
        BcdAdd(eligible, tax);
      }
      WM_TaxNo.set(tax_no);
      ReadTax();
    }
    BcdAdd(eligible, WM_STlzrQty.get(itemizer - 1u));
  }

  if (!voucher) {
    if (mode == 12) {
      StoreBcd(WM_EuroBcd, eligible);
      return 1;
    }
    if (mode == 11) {
      Bcd saved = LoadBcd(WM_EuroBcd);
      Bcd shown = amount;
      if (CorrectionInForce()) {
        shown = BcdNegated(shown);
        saved = BcdNegated(saved);
      }
      // The displays show the two amounts; the subtotal after it prints without them.
      const u16 selection = PrinterSelection.get();
      PrinterSelection.set(SEL_DISPLAYS);
      DispInfoLine(0, shown, &saved);
      PrinterSelection.set(static_cast<u16>(selection & ~SEL_DISPLAYS));
      return 1;
    }
    if (mode == 2) {
      const int kind = tax_param / 10;
      const u8 tax_no = tax_param % 10;
      if ((kind != 1 && kind != 2) || tax_no == 0) return 1;
      const u8 current = WM_TaxNo.get();
      WM_TaxNo.set(tax_no);
      if (ReadTax() != 0 && (WM_TaxStatus.get() & TAX_ADD_ON) != 0 && WM_TaxRate.get() != 0) {
        Bcd base = eligible;
        if (kind == 1 && BcdCompare(amount, base) < 0) base = amount;
        Bcd tax = base;
        GetTax(tax);
        const Bcd credit = BcdNegated(tax), credit_base = BcdNegated(base);
        PrintTax(0, &credit, &credit_base);
        store(static_cast<u16>(TREC_TAX_BASE + tax_no), ZERO, credit_base);
        {
          KeepRegisters keep;
          set_registers(ZERO, credit_base);
          StoreBcd(WM_ItemReg6, credit);
          AddTaxTotal();
        }
        Bcd due = LoadBcd(WM_SaleTotal);
        BcdSub(due, tax);
        StoreBcd(WM_SaleTotal, due);
      }
      WM_TaxNo.set(current);
      ReadTax();
      return 1;
    }
    if (mode != 0 && mode != 1) return 0;
    eligible = LoadBcd(WM_EuroBcd);
  }

  // Modes 0 and 1: the payment by food stamps or voucher.
  if (WM_ForeignCurr.get() != 0 || !sale_open()) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 1;
  }
  if (!voucher && sale_mode == SALE_FOOD_STAMP) {
    ErrorNumber.set(ERR_STILL_IN_TENDER);
    return 1;
  }
  if (BcdIsNegative(eligible)) {
    ErrorNumber.set(ERR_NEGATIVE);
    return 1;
  }
  if (voucher) {
    if (BcdCompare(LoadBcd(WM_SaleAmount), eligible) == 0) return 0;
    ErrorNumber.set(ERR_ONLY_VOUCHER_SALES);
    return 1;
  }
  // Food stamps pay whole units of the money (1.00 with two decimals).
  const int decimals = Param(P_AMT_DECIMALS) & 7;
  Bcd unit = ONE;
  for (int i = 0; i < decimals; ++i) bcd_mult10(unit.b + 1, 8);
  const bool exact = (WM_TenderStatus.get() & TENDER_CHECK_AMOUNT) != 0;
  auto has_fraction = [&](const Bcd& a) {
    return BcdCompare(without_last_digits(a, decimals), a) != 0;
  };
  if (!exact && has_fraction(eligible)) {
    BcdAdd(eligible, unit);
    eligible = without_last_digits(eligible, decimals);
  }
  if (mode == 0) {
    amount = eligible;
    return 1;
  }
  if (!exact && has_fraction(amount)) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 1;
  }
  if (BcdCompare(amount, eligible) > 0) ErrorNumber.set(ERR_ENTRY_TOO_HIGH);
  return 1;
}

// --- Postings by tender
// -----------------------------------------------------------------------------

void UpdateSalPerTender() {
  if (!(Option(OPT_TAX_PER_SALPER) || Option(OPT_SALESPERSON_ONLY)) || WM_NoCount.get() != 0 ||
      AM_SalPerCount.get() == 0)
    return;
  const u8 tender = WM_TenderNo.get();
  for (int i = TBufCount() - 1; i >= TBUF_FIRST_ITEM; --i) {
    const u16 code = TRecCode(TBufRecord(i));
    if (TRecInRange(code, CODE_TENDER_BASE)) {
      WM_TenderNo.set(static_cast<u8>(code - CODE_TENDER_BASE));
      break;
    }
  }
  UpdateSalPerTax();
  if (Option(OPT_SALESPERSON_ONLY)) {
    const u8 posting = WM_BalUpdate.get();
    WM_BalUpdate.set(4);
    TBufProcess(4, ZERO);
    WM_BalUpdate.set(POST_MARK);
    TBufProcess(4, ZERO);
    WM_BalUpdate.set(posting);
  }
  WM_TenderNo.set(tender);
  ReadTender();
}

void UpdateRoundTaxTenderCz() {
  if (!Option(OPT_TAX_ROUND_SPREAD) || WM_NoCount.get() != 0 || WM_BalState.get() < CHECK_OPEN ||
      WM_SplitState.get() == 0)
    return;
  KeepRegisters keep_regs;
  u8 sums[WM_TaxItemizerSums.size];
  WM_TaxItemizerSums.store(sums);
  u8 scratch[TREC_SIZE];
  std::memcpy(scratch, TRecScratch(), TREC_SIZE);
  for (int t = 0; t < TAXES; ++t) {
    Bcd taxable = ZERO;
    if (BBufGetItem(1, static_cast<u16>(TREC_TAX_BASE + 1 + t)) != 0) GetTRec(nullptr, &taxable);
    WM_Taxable.set(static_cast<std::size_t>(t), taxable);
  }
  Bcd before[TAXES];
  for (int t = 0; t < TAXES; ++t) before[t] = WM_Taxable.get(static_cast<std::size_t>(t));
  CorrectTaxableRound();
  int changed = -1, changes = 0;
  for (int t = 0; t < TAXES; ++t) {
    if (BcdCompare(before[t], WM_Taxable.get(static_cast<std::size_t>(t))) != 0) {
      changed = t;
      ++changes;
    }
  }
  if (changes == 1) {
    const u8 tax_no = WM_TaxNo.get();
    WM_TaxNo.set(static_cast<u8>(changed + 1));
    if (ReadTax() != 0) {
      const Bcd difference =
          minus(WM_Taxable.get(static_cast<std::size_t>(changed)), before[changed]);
      Bcd tax = difference;
      GetTax(tax);
      set_registers(ZERO, difference);
      StoreBcd(WM_ItemReg6, tax);
      AddTaxTotal();
    }
    WM_TaxNo.set(tax_no);
    ReadTax();
  }
  std::memcpy(TRecScratch(), scratch, TREC_SIZE);
  WM_TaxItemizerSums.load(sums);
}

// --- The order code
// -----------------------------------------------------------------------------------

void PrintOrderCode(const u8* code) {
  PrinterSelectionGuard keep;
  Bcd value = ZERO;
  if (code != nullptr) {
    std::memcpy(value.b, code, ORDER_CODE_SIZE);
    value.b[0] = 0;
  } else {
    // P150's two digits, then five bytes of the ticket's time record, two digits each.
    const u8* time = TRec_DateTime.ptr(TBufRecord(1));
    std::uint64_t digits = Param(P_ORDER_CODE) % 100;
    for (int i = 0; i < 5; ++i) digits = digits * 100 + time[i] % 100;
    for (int i = 1; i <= 8 && digits != 0; ++i, digits /= 100)
      value.b[i] = static_cast<u8>(digits % 10 | (digits / 10 % 10) << 4);
  }
  char text[2 * 8 + 1] = {};
  BcdAsciLen(text, value, 6);
  if (code != nullptr) {
    PrintBarcode(BARCODE_GIVEN, PrinterSelection.get(), text);
  } else {
    PrintBarcode(BARCODE_BUILT, PrinterSelection.get(), text);
    TBufStore(TREC_ORDER_CODE, &value, nullptr);
  }
  PrinterSelection.set(PrinterSelection.get() & ~SEL_STYLE);
  OutPut(nullptr, (text_of(TmCaption(CAP_NUMBER)) + " " + text).c_str(), nullptr);
}

int TakeMultipliedAmount(Bcd* count) {
  const bool factor = WM_MultiplyCount.get() != 0;
  const Bcd before = LoadBcd(WM_ItemQtyBcd);
  if (CheckMultiply() == 0) return 0;
  if (!factor || WM_ForeignCurr.get() != 0) return 1;
  if ((before.b[0] & BCD_DECIMALS) != 0 || BcdCompare(before, MILLION) >= 0 ||
      BcdIsNegative(before)) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  *count = before;
  return 1;
}
