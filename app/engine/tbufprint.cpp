// Printing the transaction from the buffer: the receipt and the other outputs of a whole
// ticket (copies, invoice forms, reprints, split-bill parts, the payment-terminal ticket)
// and single records for the screen text window, each record turned into its line by the
// print function of its kind. The record layouts are those of tbuffer.h.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/comm/comm.h"
#include "app/comm/netprint.h"
#include "app/core/am.h"
#include "app/core/jbcd.h"
#include "app/core/jlib.h"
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
#include "app/eft/eft.h"
#include "app/engine/counters.h"
#include "app/engine/depart.h"
#include "app/engine/discount.h"
#include "app/engine/error.h"
#include "app/engine/item.h"
#include "app/engine/macro.h"
#include "app/engine/records.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/files/files.h"
#include "app/guest/balf.h"
#include "app/guest/guest.h"
#include "app/output/crt.h"
#include "app/output/logo.h"
#include "app/output/print.h"
#include "app/reports/fip_record.h"
#include "app/reports/reports.h"

namespace {

// Texts of the ticket (messages and captions of TM).
constexpr int CAP_SUBTOTAL = 0, CAP_TOTAL = 11, CAP_RECEIPT_ON = 12, CAP_RECEIPT_OFF = 13,
              CAP_BALANCE = 40, CAP_ON_HOLD = 48, CAP_NET_SALES = 53;

constexpr u16 SEL_CRT = 4, SEL_STYLE = 0x0F00, STYLE_DOUBLE_HEIGHT = 0x200, STYLE_HEADER = 0x100;
constexpr u8 COMPLETE_MEAL = 0x80;
constexpr u16 NO_LINK = 0, INVOICED = 0xFFFE, LINK_NONE = 0xFFFF;
constexpr u8 REPORT_CURRENCIES = 103;

std::string text(std::string_view t) {
  return std::string(t);
}
template <class F>
std::string name(const F& field) {
  return std::string(field.text());
}
bool invoice_options() {
  return Option(OPT_COPY_INVOICE) || Option(OPT_COPY_INVOICE_2) || Option(OPT_COPY_INVOICE_3);
}
u16 header_style() {
  const u8 p = Param(P_HEADER_STYLE);
  return p != 0 ? static_cast<u16>(((p - 1) & 0x0F) << 8) : STYLE_HEADER;
}

// The receipt printer replaced for one print (receipt redirection), put back on every exit.
class ReceiptRedirect {
 public:
  ReceiptRedirect() : type_(Param(P_RECEIPT_TYPE)), port_(Param(P_RECEIPT_PORT)) {}
  ~ReceiptRedirect() {
    if (!active_) return;
    if (marked_) NetBufMarker(NET_JOB_END, 0);
    SetParam(P_RECEIPT_TYPE, type_);
    SetParam(P_RECEIPT_PORT, port_);
    WM_ReceiptRedirect.set(0);
  }
  ReceiptRedirect(const ReceiptRedirect&) = delete;
  ReceiptRedirect& operator=(const ReceiptRedirect&) = delete;
  void apply() {
    active_ = true;
    SetParam(P_RECEIPT_TYPE, Param(P_DEST15_TYPE));
    SetParam(P_RECEIPT_PORT, Param(P_DEST15_PORT));
    WM_ReceiptRedirect.set(1);
    if (Param(P_DEST15_PORT) > 9) {
      NetBufMarker(NET_JOB_OPEN, 15);
      marked_ = true;
    }
  }

 private:
  u8 type_, port_;
  bool active_ = false, marked_ = false;
};

// The state a print changes and puts back: the current clerk, salesperson and correction.
class PrintState {
 public:
  PrintState() : clerk_(WM_ClerkNo.get()), salper_(WM_SalPerNo.get()), corr_(WM_CorrNo.get()) {}
  ~PrintState() {
    WM_ClerkNo.set(clerk_);
    ReadClerk();
    WM_SalPerNo.set(salper_);
    ReadSalPer();
    WM_CorrNo.set(corr_);
  }
  PrintState(const PrintState&) = delete;
  PrintState& operator=(const PrintState&) = delete;

 private:
  u16 clerk_, salper_;
  u8 corr_;
};

struct Print {
  int output;
  u16 sel;
  bool whole;
  bool reprint;
  bool meal;
  bool negate = false;  // a voided record printed with the opposite sign
  Bcd parts = ONE;
  int bill_at = -1;  // the bill record under which the check's items are listed, -1: none
};

// An amount as the print shows it: divided by the parts of a split bill, negated for a void.
Bcd shown(const Print& p, Bcd a) {
  if (p.output == 6) BcdAmtDivide(a, p.parts);
  return p.negate ? BcdNegated(a) : a;
}

void line(const Print& p, const Bcd* qty, const std::string& t, const Bcd* amount) {
  Bcd q, a;
  if (qty != nullptr) q = p.negate ? BcdNegated(*qty) : *qty;
  if (amount != nullptr) a = shown(p, *amount);
  OutPut(qty != nullptr ? &q : nullptr, t.c_str(), amount != nullptr ? &a : nullptr);
}

// The selection of a record whose file has a print routing: the routing's style, its output
// bits narrowing the selection, the fiscal printer kept.
void route(u16 sel, u16 routing) {
  PrinterSelection.set(static_cast<u16>(((routing & 0x700) | sel) & (routing | 0x4000)));
}

// The "** COPY RECEIPT ******" line, with the copy number under option 89.
void copy_line(u8 copy) {
  std::string t = text(TmMessage(MSG_COPY));
  if (t.empty()) return;
  if (Option(OPT_COPY_NUMBER)) t += " " + std::to_string(copy);
  OutPutStr(t.c_str());
}

// The item line on the fiscal printer, which takes an item as its quantity and unit price:
// the record's own, put into the item registers for the call and put back after it. A part
// of a split bill goes as one piece at the line's share of the amount, so that the parts add
// up to the bill as the receipts print them. 0 when the printer refused it.
int fiscal_item(const Print& p, u16 c, const Bcd& qty, const Bcd& price, const Bcd& amount) {
  const Bcd quantity_before = LoadBcd(WM_ItemReg1);
  const Bcd price_before = LoadBcd(WM_ItemPriceBcd);
  if (p.output == 6) {
    Bcd one = BcdCheckZero(qty) == 0 ? ZERO : ONE;
    if (BcdIsNegative(amount)) one = BcdNegated(one);
    Bcd share = amount;
    share.b[0] &= static_cast<u8>(~BCD_SIGN);
    StoreBcd(WM_ItemReg1, one);
    StoreBcd(WM_ItemPriceBcd, share);
  } else {
    StoreBcd(WM_ItemReg1, qty);
    StoreBcd(WM_ItemPriceBcd, price);
  }
  const int ok = FipProcessing(c, 1, 0, 0);
  StoreBcd(WM_ItemReg1, quantity_before);
  StoreBcd(WM_ItemPriceBcd, price_before);
  return ok;
}

// An item record (department, PLU, menu): quantity, unit price and amount from its fields.
int print_item(const Print& p, u16 c) {
  const u8* rec = TRecScratch();
  Bcd qty, price, amount;
  if (TRecPacked(rec)) {
    GetTRec1(&qty, &price, &amount);
  } else {
    GetTRec(&qty, &price);
  }
  const int shift = ExtractTaxShift(qty);
  const int level = ExtractPriceLevel(price);
  if (c > CODE_PLU_BASE) {
    WM_PluNo.set(c - CODE_PLU_BASE);
    ReadPlu();
    GetPluDept();
  } else if (c > CODE_DEPT_BASE) {
    WM_DeptNo.set(static_cast<u16>(c - CODE_DEPT_BASE));
    ReadDept();
  } else {
    WM_MenuNo.set(static_cast<u8>(c - CODE_MENU_BASE));
    ReadMenu();
  }
  if (!TRecPacked(rec)) {
    if (TRec_Flags.has(rec, TREC_FLAG_ONE_DECIMAL) ||
        (c > CODE_DEPT_BASE && (WM_DeptStatus.get() & 0x20) != 0 && Param(P_AMT_DECIMALS) == 2))
      price.b[0] = static_cast<u8>((price.b[0] & BCD_SIGN) | 1);
    amount = qty;
    BcdAmtMultiply(amount, price);
    BcdAmtRound(1, amount);
  }
  const u8 tax_shift = WM_TaxShift.get();
  const u8 level_no = WM_LevelNo.get();
  WM_TaxShift.set(static_cast<u8>(shift));
  WM_LevelNo.set(static_cast<u8>(level));
  CheckDeptTax(1);
  if (p.negate) {
    qty = BcdNegated(qty);
    amount = BcdNegated(amount);
  }
  if (p.output == 6) BcdAmtDivide(amount, p.parts);
  PrintItem(c, qty, price, amount);
  WM_TaxShift.set(tax_shift);
  WM_LevelNo.set(level_no);
  if ((p.sel & PRN_FISCAL) != 0) return fiscal_item(p, c, qty, price, amount);
  return 1;
}

// Whether a whole ticket printed on `output` lists a check's bill with its items: the ticket
// and its copies (outputs 0, 1, 2 and 4), not a reprint, the payment terminal's ticket or a
// part of a split bill.
bool lists_bills(int output) {
  return output == 0 || output == 1 || output == 2 || output == 4;
}

// The bill among the records from `first` on whose check's items the whole ticket lists, as the
// bill did: the first record of a bill function (types 1 to 3) while the ticket's check still
// holds the items (the bill is paid, and its receipt and copies printed, before the check is
// cleared). -1 when none. The function in work is put back.
int listed_bill_at(const Print& p, int first) {
  if (!p.whole || !lists_bills(p.output)) return -1;
  const u16 kind = WM_TicketBalKind.get();
  if (kind < TREC_TABLE || kind > TREC_ACCOUNT) return -1;
  WM_BalKind.set(kind);
  WM_BalTotNo.set(WM_TicketBalNo.get());
  if (ReadBalTot(0) == 0 || (WM_BalStatus.get() & BAL_STATUS_OPEN) == 0) return -1;
  const u8 function = WM_BalFNo.get();
  int at = -1;
  for (int i = first; i < TBufCount() && at < 0; ++i) {
    const u8* rec = TBufRecord(i);
    const u16 c = TRecCode(rec);
    if (!TRecInRange(c, CODE_BALF_BASE, 200) || c == CODE_BALF_BASE ||
        TRec_Flags.has(rec, TREC_FLAG_VOIDED))
      continue;
    WM_BalFNo.set(static_cast<u8>(c - CODE_BALF_BASE));
    if (ReadBalF() == 0) continue;
    const u8 type = static_cast<u8>(WM_BalFFuncType.get());
    if (type >= 1 && type <= 3) at = i;
  }
  if (WM_BalFNo.get() != function) {
    WM_BalFNo.set(function);
    ReadBalF();
  }
  return at;
}

// The items of the ticket's check as its bill lists them, for the whole ticket printed from
// the sale's records.
void list_bill(const Print& p) {
  const u16 kind = WM_TicketBalKind.get();
  WM_BalKind.set(kind);
  WM_BalTotNo.set(WM_TicketBalNo.get());
  if (ReadBalTot(0) == 0) return;
  PrinterSelection.set(p.sel);
  // The listing stores its lines' records when the bill prints; a copy leaves the sale as it
  // is.
  const u16 count = WM_TBufCount.get();
  BBufPrint(kind, WM_BalFirstBlock.get(), Option(OPT_BILL_ITEMS_ONLY_MODE) ? 4 : 0);
  WM_TBufCount.set(count);
}

// The separator line the bill stored under the items it listed, which lies directly before its
// bill record: a ticket that lists the bill again prints the line under the items there.
bool bill_separator(const Print& p, int i, const u8* rec) {
  return p.bill_at >= 0 && i == p.bill_at - 1 && TRecCode(rec) == TREC_CHAR_LINE &&
         TRec_Tag.get(rec) == '-';
}

// --- The printers of the records, by code -------------------------------------------------------

// What the printer of a record works on: the print, the record's place in the buffer, the
// scratch record with its code and two fields, and the selection the print started with.
struct Rec {
  Print& p;
  int i;
  u8* rec;
  u16 c;
  u16 sel;
  Bcd f1, f2;
};
// The printer of a kind of record: 0 when the fiscal printer refused the line, else 1.
using RecordPrinter = int (*)(Rec&);

int number_line(Rec& r) {
  ProcessDNumber(1, static_cast<u16>(r.i));
  return 1;
}
int nothing(Rec&) {
  return 1;
}
int message_line(Rec& r, int message, const Bcd* amount) {
  line(r.p, nullptr, text(TmMessage(message)), amount);
  return 1;
}
int caption_line(Rec& r, int caption, const Bcd* amount) {
  line(r.p, nullptr, text(TmCaption(caption)), amount);
  return 1;
}

// Departments, PLUs and menu items.
int item_line(Rec& r) {
  return print_item(r.p, r.c);
}

int modifier_line(Rec& r) {
  WM_ModiNo.set(static_cast<u16>(r.c - CODE_MODI_BASE));
  ReadModi();
  route(r.sel, WM_ModiRouting.get());
  if ((WM_ModiStatus.get() & 4) != 0)
    ProcessDNumber(1, static_cast<u16>(r.i));
  else
    PrintModifier(3, r.rec);
  return 1;
}

int salesperson_line(Rec& r) {
  WM_SalPerNo.set(static_cast<u16>(r.c - CODE_SALPER_BASE));
  if (ReadSalPer() != 0) line(r.p, nullptr, name(WM_SalPerName), nullptr);
  return 1;
}

int clerk_line(Rec& r) {
  WM_ClerkNo.set(static_cast<u16>(r.c - CODE_CLERK_BASE));
  if (ReadClerk() != 0) line(r.p, nullptr, name(WM_ClerkName), nullptr);
  return 1;
}

int report_info(Rec&) {
  ReportBInfo(nullptr);
  return 1;
}

int macro_line(Rec& r) {
  WM_MacroNo.set(static_cast<u8>(r.c - CODE_MACRO_BASE));
  if (ReadMacro() != 0 && (WM_MacroStatus.get() & 8) != 0)
    line(r.p, nullptr, name(WM_MacroName), nullptr);
  return 1;
}

int balance_function_line(Rec& r) {
  WM_BalFNo.set(static_cast<u8>(r.c - CODE_BALF_BASE));
  if (ReadBalF() == 0) return 1;
  route(r.sel, WM_BalFRouting.get());
  const std::string n = name(WM_BalFName);
  switch (WM_BalFFuncType.get()) {
    case 0:
      line(r.p, nullptr, n, &r.f2);
      break;
    case 7:
    case 13:
      line(r.p, &r.f1, n, nullptr);
      break;
    case 14:
      PrintInOutTime(TRec_Tag.get(r.rec), TRec_Seconds.get(r.rec));
      break;
    case 4:
      if (r.p.reprint && BcdCheckZero(r.f2) != 0)
        line(r.p, nullptr, n, &r.f2);
      else
        line(r.p, nullptr, n, nullptr);
      break;
    case 5:
    case 6:
    case 8:
    case 9:
      line(r.p, nullptr, n, nullptr);
      break;
    case 1:
    case 2:
    case 3:
      // A check's bill: the ticket printed from the sale's records (with the clerk
      // interrupt the receipt, a slip, the copies) lists the check's items as the bill did,
      // which lie on the check, not among the sale's records; then the bill's line. Once the
      // check is paid and cleared its items are gone: a later copy prints the bill's line.
      if (r.i == r.p.bill_at) {
        list_bill(r.p);
        PrinterSelection.set(r.p.sel);
        line(r.p, BcdCompare(r.f1, ONE) > 0 ? &r.f1 : nullptr, n, &r.f2);
      } else if (r.p.whole && lists_bills(r.p.output) && BcdCheckZero(r.f2) != 0) {
        // Not on the fiscal printer, which took the bill with its items when it was paid.
        PrinterSelection.set(static_cast<u16>(PrinterSelection.get() & ~PRN_FISCAL));
        line(r.p, BcdCompare(r.f1, ONE) > 0 ? &r.f1 : nullptr, n, &r.f2);
      }
      break;
    default:
      break;
  }
  return 1;
}

int currency_line(Rec& r) {
  WM_CurrNo.set(static_cast<u8>(r.c - CODE_CURR_BASE));
  if (ReadCurr() == 0) return 1;
  route(r.sel, WM_CurrRouting.get());
  if (r.p.reprint && Option(OPT_CURRENCY_REPORT) && WM_ReportMode.get() != 0 &&
      WM_RepSection.get() == REPORT_CURRENCIES)
    line(r.p, nullptr, name(WM_CurrName), &r.f2);
  else
    line(r.p, nullptr, name(WM_CurrName), nullptr);
  return 1;
}

int correction_line(Rec& r) {
  if (TRec_Flags.has(r.rec, TREC_FLAG_VOIDED)) return 1;
  WM_CorrNo.set(static_cast<u8>(r.c - CODE_CORR_BASE));
  if (ReadCorr() == 0) return 1;
  route(r.sel, WM_CorrRouting.get());
  const std::string n = name(WM_CorrName);
  if ((WM_CorrType.get() & 0x0F) == 3)
    line(r.p, &r.f1, n, &r.f2);
  else
    line(r.p, nullptr, n, nullptr);
  // The correction goes to the fiscal printer as its own key; the key in work when the
  // ticket prints (a tender's, ending a split bill) is not the record's and must not go.
  if (Option(OPT_FISCAL_ROUTING) && r.c - CODE_CORR_BASE > 2 && (r.sel & PRN_FISCAL) != 0)
    return FipProcessing(r.c, 1, 0, 0);
  return 1;
}

int discount_line(Rec& r) {
  WM_DiscNo.set(static_cast<u8>(r.c - CODE_DISC_BASE));
  if (ReadDisc() == 0) return 1;
  route(r.sel, WM_DiscRouting.get());
  if ((WM_DiscStatus.get() & 0x21) == 0x20) {
    const Bcd a = shown(r.p, r.f2);
    PrintPercentage(r.f1, name(WM_DiscName).c_str(), a, 1);
  } else {
    line(r.p, nullptr, name(WM_DiscName), &r.f2);
  }
  // A part of a split bill gives the fiscal printer its discount as a sale does, so that
  // the part's fiscal receipt ends at the part's total: the discount's key, keyed with its
  // rate, or with the part's share of its amount.
  if (r.p.output == 6 && !r.p.negate && (r.sel & PRN_FISCAL) != 0)
    return FipDiscount(r.c, (WM_DiscStatus.get() & DISC_AMOUNT) != 0 ? shown(r.p, r.f2) : r.f1);
  return 1;
}

int paid_out_line(Rec& r) {
  WM_PoRaNo.set(static_cast<u8>(r.c - CODE_PORA_BASE));
  if (ReadPoRa() == 0) return 1;
  route(r.sel, WM_PoRaRouting.get());
  line(r.p, nullptr, name(WM_PoRaName), &r.f2);
  if ((WM_PoRaStatus.get() & 4) != 0 && (r.sel & PRN_RECEIPT) != 0) PrintSignature(1);
  return 1;
}

int drawer_line(Rec& r) {
  WM_DrawerNo.set(static_cast<u8>(r.c - CODE_DRAWER_BASE));
  if (ReadDrawer() == 0) return 1;
  route(r.sel, WM_DrawerRouting.get());
  line(r.p, nullptr, name(WM_DrawerName), BcdCheckZero(r.f2) != 0 ? &r.f2 : nullptr);
  return 1;
}

int tender_line(Rec& r) {
  WM_TenderNo.set(static_cast<u8>(r.c - CODE_TENDER_BASE));
  if (ReadTender() == 0) return 1;
  route(r.sel, WM_TenderRouting.get());
  line(r.p, nullptr, name(WM_TenderName), &r.f2);
  if ((WM_TenderStatus.get() & 4) != 0 && (r.sel & PRN_RECEIPT) != 0) PrintSignature(1);
  return 1;
}

// The header record of a menu.
int menu_line(Rec& r) {
  PrintMenuItem(0, r.rec);
  return 1;
}

int action_line(Rec& r) {
  WM_ActionNo.set(static_cast<u8>(r.c - CODE_ACTION_BASE));
  if (ReadAction() == 0) return 1;
  route(r.sel, WM_ActionRouting.get());
  if ((WM_ActionStatus.get() & 0x0A) != 0)
    line(r.p, nullptr, name(WM_ActionName), &r.f2);
  else
    line(r.p, &r.f1, name(WM_ActionName), &r.f2);
  return 1;
}

int itemizer_line(Rec& r) {
  WM_STlzrNo.set(static_cast<u8>(r.c - TREC_STLZR_BASE));
  // The record keeps what the itemizer collected; its line shows what that came to, as
  // the sale printed it.
  if (ReadSTlzr() != 0 && (WM_STlzrStatus.get() & 1) != 0) {
    Bcd result = r.f2;
    GetSTlzr(result);
    PrintSTlzr(shown(r.p, result));
  }
  return 1;
}

int tax_line(Rec& r) {
  WM_TaxNo.set(static_cast<u8>(r.c - TREC_TAX_BASE));
  if (ReadTax() == 0) return 1;
  const u16 status = WM_TaxStatus.get();
  if ((status & 1) == 0 && WM_TicketBalKind.get() != 0 && WM_BillCounter.get() == NO_LINK &&
      !Option(OPT_TAX_ON_CHECK))
    return 1;
  // Field 2 the taxable amount; the tax line shows it as the sale did (net of the other
  // included taxes for an included tax).
  Bcd taxable = r.f2;
  RemoveGstVat(taxable);
  Bcd tax = taxable;
  GetTax(tax);
  const Bcd x = shown(r.p, tax), n = shown(r.p, taxable);
  PrintTax(0, &x, &n);
  return 1;
}

// The ranges of codes, base + 1 to base + count, each with its printer; the first range that
// holds a code prints it.
struct CodeRange {
  u16 base;
  u16 count;
  RecordPrinter print;
};
constexpr CodeRange kRanges[] = {
    {CODE_DEPT_BASE, 0xFFFF - CODE_DEPT_BASE, item_line},  // departments and PLUs
    {CODE_MENU_BASE, 99, item_line},
    {CODE_MODI_BASE, 1000, modifier_line},
    {CODE_SALPER_BASE, 1000, salesperson_line},
    {CODE_CLERK_BASE, 1000, clerk_line},
    {TREC_REPORT_INFO - 1, 1, report_info},
    {CODE_MACRO_BASE, 499, macro_line},
    {CODE_BALF_BASE, 200, balance_function_line},
    {CODE_CURR_BASE, 100, currency_line},
    {CODE_CORR_BASE, 100, correction_line},
    {CODE_DISC_BASE, 100, discount_line},
    {CODE_PORA_BASE, 100, paid_out_line},
    {CODE_DRAWER_BASE, 100, drawer_line},
    {CODE_TENDER_BASE, 100, tender_line},
    {CODE_MENU_BASE - 1, 1, menu_line},
    {CODE_ACTION_BASE, 99, action_line},
    {TREC_STLZR_BASE, 13, itemizer_line},
    {TREC_TAX_BASE, 20, tax_line},
};

// --- Records of one code ---

int course_line(Rec& r) {
  WM_ModiNo.set(static_cast<u16>(Param(P_COURSE_BASE) + BcdDWord(r.f1) - 1));
  if (ReadModi() != 0 && (WM_ModiStatus.get() & 4) != 0)
    line(r.p, nullptr, name(WM_ModiName), nullptr);
  return 1;
}

int in_out_time(Rec& r) {
  PrintInOutTime(TRec_Tag.get(r.rec), TRec_Seconds.get(r.rec));
  return 1;
}

int pause_line(Rec& r) {
  return message_line(r, TRec_Zero(0, r.rec) != 0 ? MSG_ENTRY_CONTINUED : MSG_ENTRY_PAUSED,
                      nullptr);
}

int sign_on_lines(Rec& r) {
  WM_ClerkNo.set(static_cast<u16>(BcdDWord(r.f1)));
  if (ReadClerk() != 0) line(r.p, nullptr, name(WM_ClerkName), nullptr);
  PrintSignTime(0, BcdDWord(r.f2));
  return message_line(r, TRec_Tag.get(r.rec) == 0 ? MSG_SIGNED_ON : MSG_SIGNED_OFF, nullptr);
}

int parked_totals_line(Rec& r) {
  line(r.p, &r.f1, text(TmCaption(CAP_ON_HOLD)), &r.f2);
  return 1;
}

int closing_mark(Rec& r) {
  if ((r.sel & PRN_RECEIPT) != 0) WM_EndorseFlag.set(TRec_Tag.get(r.rec));
  return 1;
}

int total_line(Rec& r) {
  if (!Option(OPT_GRAND_TOTAL_RULES))
    PrinterSelection.set(static_cast<u16>((r.sel & ~SEL_STYLE) | STYLE_DOUBLE_HEIGHT));
  const bool with_count = BcdCheckZero(r.f1) != 0 && !Option(OPT_NO_ITEM_COUNT) && !r.p.meal;
  line(r.p, with_count ? &r.f1 : nullptr, text(TmCaption(CAP_TOTAL)), &r.f2);
  if ((r.sel & PRN_RECEIPT) != 0) {
    PrinterSelection.set(r.sel);
    CheckCurrencyPrint(shown(r.p, r.f2));
  }
  return 1;
}

int change_line(Rec& r) {
  if ((WM_TenderStatus.get() & 0x8004) != 0) return 1;
  Bcd change = r.f2;
  if (Option(OPT_CHANGE_UNSIGNED)) change.b[0] &= static_cast<u8>(~BCD_SIGN);
  return message_line(r, MSG_CHANGE, &change);
}

int tendered_line(Rec& r) {
  return message_line(
      r, TRec_Kind.get(r.rec) == TREC_TENDERED_MULTIPLIED ? MSG_EFT_TOTAL : MSG_TENDERED, &r.f2);
}

int short_line(Rec& r) {
  return message_line(r, MSG_SHORT, &r.f2);
}

int char_line(Rec& r) {
  if (r.p.reprint) return 1;
  const char ch = static_cast<char>(TRec_Tag.get(r.rec));
  if (ch == ' ') {
    u16 s = static_cast<u16>(r.sel & ~SEL_CRT);
    if (Option(OPT_CHECK_SLIP)) s &= static_cast<u16>(~PRN_SLIP);
    PrinterSelection.set(s);
    OutPutStr("");
  } else {
    PrintCharLine(ch);
  }
  return 1;
}

int local_currency_line(Rec& r) {
  return message_line(r, MSG_LOCAL_CURRENCY, nullptr);
}

int balance_line(Rec& r) {
  return caption_line(r, CAP_BALANCE, &r.f2);
}

int check_line(Rec& r) {
  WM_BalKind.set(TRec_CheckKind.get(r.rec));
  WM_BalTotNo.set(TRec_CheckNumber.get(r.rec));
  if (ReadBalTot(0) != 0) PrintBalTot(0);
  return 1;
}

int tax_total_lines(Rec& r) {
  if ((r.sel & PRN_RECEIPT) == 0) return 1;
  if (Option(OPT_NET_SALES_LINE) || Option(OPT_NET_SALES)) caption_line(r, CAP_NET_SALES, &r.f2);
  if (Option(OPT_TOTAL_TAX)) message_line(r, MSG_TOTAL_TAX, &r.f1);
  return 1;
}

int declared_lines(Rec& r) {
  PrintDeclared(r.f1, r.f2);
  return 1;
}

int room_line(Rec& r) {
  return caption_line(r, TRec_Tag.get(r.rec), &r.f2);
}

int seat_line(Rec& r) {
  if (Option(OPT_SEAT_MODE)) {
    char seat[OUT_LINE_MAX + 1] = {};
    GetSeatStr(seat, static_cast<int>(BcdDWord(r.f1)), 30);
    line(r.p, nullptr, seat, nullptr);
  } else {
    line(r.p, &r.f1, text(TmMessage(MSG_SEAT)), nullptr);
  }
  return 1;
}

int new_balance_line(Rec& r) {
  return message_line(r, MSG_NEW_BALANCE, &r.f2);
}

int old_balance_line(Rec& r) {
  return message_line(r, MSG_OLD_BALANCE, &r.f2);
}

int card_number_lines(Rec& r) {
  message_line(r, MSG_CARD, nullptr);
  return number_line(r);
}

// Record 74: the payment terminal's information, or a number.
int eft_info_lines(Rec& r) {
  if (TRec_Tag.get(r.rec) == 0) {
    PrintEftInfo(r.rec);
    return 1;
  }
  return number_line(r);
}

int message_record(Rec& r) {
  switch (TRec_Kind.get(r.rec)) {
    case TREC_MESSAGE_TEXT:
      if (TRec_Tag.get(r.rec) == MSG_POWERED_UP)
        line(r.p, nullptr, std::string(1, GetLockCode()) + " " + text(TmMessage(MSG_POWERED_UP)),
             nullptr);
      else
        message_line(r, TRec_Tag.get(r.rec), nullptr);
      break;
    case TREC_MESSAGE_CAPTION:
      caption_line(r, TRec_Tag.get(r.rec), nullptr);
      break;
    case TREC_MESSAGE_BALANCE:
      caption_line(r, CAP_BALANCE, &r.f2);
      break;
    default:
      break;
  }
  return 1;
}

int split_record(Rec& r) {
  switch (TRec_Kind.get(r.rec)) {
    case TREC_SPLIT_ROUNDING:
      if (!Option(OPT_NO_ROUNDING_LINE)) message_line(r, MSG_ROUNDING, &r.f2);
      break;
    case TREC_SPLIT_DEPT:
      WM_DeptNo.set(static_cast<u16>(BcdDWord(r.f2)));
      if (ReadDept() != 0) line(r.p, nullptr, name(WM_DeptName), nullptr);
      break;
    case TREC_SPLIT_POINTS:
      message_line(r, MSG_POINTS, &r.f2);
      break;
    case TREC_SPLIT_INVOICE: {
      Bcd number = r.f2;
      line(r.p, &number, text(TmMessage(MSG_INVOICE_NO)), nullptr);
      break;
    }
    default:  // 1: the tax split of a discount prints with the discount
      break;
  }
  return 1;
}

int order_code_line(Rec& r) {
  PrintOrderCode(TRec_Value.ptr(r.rec));
  return 1;
}

int fiscal_record(Rec& r) {
  CIS_TBuf(r.i, 0, nullptr);
  return 1;
}

int subtotal_line(Rec& r) {
  const int next = r.i + 1;
  if (next < TBufCount() && TRecInRange(TRecCode(TBufRecord(next)), CODE_DISC_BASE)) {
    WM_DiscNo.set(static_cast<u8>(TRecCode(TBufRecord(next)) - CODE_DISC_BASE));
    if (ReadDisc() != 0 && (WM_DiscStatus.get() & 0x40) == 0) return 1;
    route(r.sel, WM_DiscRouting.get());
  }
  return caption_line(r, CAP_SUBTOTAL, &r.f2);
}

int receipt_switch_line(Rec& r) {
  return caption_line(r, (TRec_ReceiptOn.get(r.rec) & 1) != 0 ? CAP_RECEIPT_ON : CAP_RECEIPT_OFF,
                      nullptr);
}

// The codes outside the ranges, each with its printer; any other code prints as a number.
struct CodePrinter {
  u16 code;
  RecordPrinter print;
};
constexpr CodePrinter kCodes[] = {
    {CODE_COURSE, course_line},
    {CODE_TIME_IN, in_out_time},
    {CODE_PAUSE, pause_line},
    {TREC_SIGN_ON, sign_on_lines},
    {TREC_PARKED_TOTALS, parked_totals_line},
    {CODE_NUMBER, number_line},
    {TREC_CLOSING_MARK, closing_mark},
    {TREC_TOTAL, total_line},
    {TREC_DRAWER, change_line},
    {TREC_TENDERED, tendered_line},
    {TREC_SHORT, short_line},
    {TREC_CHAR_LINE, char_line},
    {TREC_LOCAL_CURRENCY, local_currency_line},
    {TREC_BALANCE_LINE, balance_line},
    {TREC_CHECK, check_line},
    {TREC_TAX_TOTAL, tax_total_lines},
    {TREC_CASH_DECLARATION, declared_lines},
    {TREC_ROOM, room_line},
    {TREC_SEAT, seat_line},
    {TREC_CARD_NEW_BALANCE, new_balance_line},
    {TREC_CARD_OLD_BALANCE, old_balance_line},
    {TREC_CARD_INFO_NUMBER, card_number_lines},
    {74, eft_info_lines},
    {TREC_MESSAGE, message_record},
    {TREC_SPLIT, split_record},
    {TREC_ORDER_CODE, order_code_line},
    {TREC_FISCAL, fiscal_record},
    {CODE_SUBTOTAL, subtotal_line},
    {CODE_RECEIPT_ON_OFF, receipt_switch_line},
    // Records that print nothing.
    {TREC_ORDER_DATE, nothing},
    {64, nothing},
    {65, nothing},
    {66, nothing},
    {83, nothing},
    {TREC_HEADER, nothing},
    {TREC_DATE, nothing},
    {CODE_PROFORMA, nothing},
    {TREC_TICKET_CODE, nothing},
    {0, nothing},
};

// The line of record i (in the scratch record). 0 when the fiscal printer refused it.
int print_record(Print& p, int i) {
  Rec r{p, i, TRecScratch(), 0, p.sel, {}, {}};
  r.c = TRecCode(r.rec);
  GetTRec(&r.f1, &r.f2);
  for (const CodeRange& range : kRanges)
    if (TRecInRange(r.c, range.base, range.count)) return range.print(r);
  for (const CodePrinter& code : kCodes)
    if (code.code == r.c) return code.print(r);
  return number_line(r);
}

// The header lines of a whole ticket. 0 when the printers could not be started.
int print_header(Print& p, int part) {
  PrinterSelection.set(p.sel);
  if (StartPrinters(0) == 0) return 0;
  const u16 style = header_style();
  auto header = [&](const std::string& t) {
    if (t.empty()) return;
    PrinterSelection.set(static_cast<u16>((p.sel & ~SEL_STYLE) | style));
    OutPutStr(t.c_str());
  };
  if (p.output == 6) {
    PrinterSelection.set(static_cast<u16>((p.sel & ~SEL_STYLE) | style));
    PrintBillNo(part, static_cast<int>(BcdDWord(p.parts)));
  }
  if (WM_NoCount.get() != 0) header(text(TmMessage(MSG_PROFORMA)));
  if ((WM_ClerkStatus.get() & CLERK_TRAINING) != 0) header(text(TmMessage(MSG_TRAINING)));
  const u8 copy = WM_TicketCopy.get();
  if (p.output == 0 && copy != 0 && !(Option(OPT_COPY_INVOICE) && copy == 1)) {
    PrinterSelection.set(static_cast<u16>((p.sel & ~SEL_STYLE) | style));
    copy_line(copy);
  }
  const u16 link = WM_BillCounter.get();
  if (invoice_options() && link >= 1 && link <= 0xFFFD) {
    PrinterSelection.set(p.sel);
    PrintInvoiceNo(link);
  }
  if (Option(OPT_NUMBER_AT_START)) {
    PrinterSelection.set(p.sel);
    PrintInfo(1, TBufRecord(1), TBufRecord(0));
    PrinterSelection.set(p.sel);
    OutPutStr("");
  }
  return 1;
}

// The guest check's header lines of a whole ticket.
void print_check_header(const Print& p) {
  const u16 link = WM_BillCounter.get();
  const u8 p109 = Param(P_HEADER_STYLE);
  const u16 style = p109 != 0 ? static_cast<u16>(((p109 - 1) & 0x0F) << 8) : 0x300;
  PrinterSelection.set(static_cast<u16>((p.sel & ~SEL_STYLE) | style));
  if (link == INVOICED) {
    OutPutStr(text(TmMessage(MSG_INVOICE)).c_str());
  } else if (!invoice_options() && link != NO_LINK && link != LINK_NONE) {
    PrintInvoiceNo(link);
  } else if ((link == NO_LINK || link == LINK_NONE) && WM_NoCount.get() == 0 &&
             WM_BalState.get() != 9) {
    OutPutStr(text(TmMessage(MSG_NO_INVOICE)).c_str());
  }
  PrinterSelection.set(p.sel);
  WM_BalKind.set(WM_TicketBalKind.get());
  WM_BalTotNo.set(WM_TicketBalNo.get());
  // The check's line with its name lines and the rule over the items, as the check's own
  // tickets print it; a table's reprint takes the line alone with the short table reprint.
  const bool short_form =
      p.reprint && WM_BalKind.get() == TREC_TABLE && Option(OPT_SHORT_TABLE_REPRINT);
  if (ReadBalTot(0) != 0) PrintBalTot(short_form ? 0 : 1);
}

void print_trailer(Print& p) {
  PrinterSelection.set(p.sel);
  if (p.output == 3) {
    PrintInfo(2, TBufRecord(1), TBufRecord(0));
    PrinterSelection.set(p.sel);
    PrintTicketCode(1);
  } else if (p.output == 5) {
    OutPutStr("");
    PrintEndorsement(PRN_RECEIPT);
    PrinterSelection.set(p.sel);
    PrintSignature(1);
  } else if (p.output != 0 && p.output != 4 && p.output != 6) {
    PrintSignature(1);
  }
  PrinterSelection.set(p.sel);
  if (p.output != 3 && !Option(OPT_NUMBER_AT_START)) PrintInfo(0, TBufRecord(1), TBufRecord(0));
  PrinterSelection.set(p.sel);
  if (WM_TicketReceiptLow.get() != 0 || WM_TicketReceiptHigh.get() != 0) PrintOfficialMessage();
  PrinterSelection.set(p.sel);
  if (Param(P_BARCODE) != 0) PrintBarcode(0, p.sel, nullptr);
  PrinterSelection.set(p.sel);
  if (Param(P_QR_CODE) != 0) PrintQRCode(p.sel, nullptr);
  const u8 copy = WM_TicketCopy.get();
  if ((p.output == 0 || p.output == 1) && copy != 0) {
    if (Param(P_COPY_MARK) != 0 && WM_EndorseFlag.get() == 0)
      WM_EndorseFlag.set(Param(P_COPY_MARK));
    if (!(Option(OPT_COPY_INVOICE) && copy == 1)) {
      PrinterSelection.set(p.sel);
      copy_line(copy);
    }
    WM_TicketCopy.set(static_cast<u8>(copy == 255 ? 1 : copy + 1));
  }
}

}  // namespace

// The part line of a split bill: "p/n DIVIDED BILL:", each number in one or two digits (a
// number above 99 is shown by its last two digits).
void PrintBillNo(int part, int parts) {
  char t[TM_MESSAGE_SIZE + 16];
  std::snprintf(t, sizeof t, "%d/%d %s", part % 100, parts % 100,
                std::string(TmMessage(MSG_DIVIDED)).c_str());
  OutPutStr(t);
}

// One record, in the scratch record, printed as a reprint on `selection`.
int TBufPrintRecord(u16 selection) {
  Print p{0, selection, false, true, false};
  PrinterSelection.set(selection);
  return print_record(p, 0);
}

// Outputs: 0 the ticket (PrintTransaction, CheckUsedPrinters), 1 and 2 receipt copies and
// invoice forms at the end of a sale (2: a guest check from the seat's first total), 3 a
// reprint (no printer start, no header lines, no character lines), 4 as 0 without the
// signature line, 5 the payment-terminal ticket, 6 part `from` of a split bill (every
// amount divided by the parts in WM_ItemQtyBcd; a count of parts that is not a whole number
// of 1 or more is error 1 and prints nothing). A `from` above 0 (outputs other than 6)
// prints record from - 1 alone, voided or not (the screen text window).
int TBufPrint(int output, int from, u16 selection) {
  const int n = TBufCount();
  if (from < 0 || (output != 6 && from > n)) return 0;
  PrinterSelectionGuard keep_selection;
  PrintState keep_state;
  // A print inside an open sale (a payment-terminal ticket) starts the printers again; the
  // printers the sale's own ticket has started are its own and are kept.
  const u16 started = PrintersStarted.get();
  const bool in_sale = WM_TransState.get() != 0;
  ReceiptRedirect redirect;
  Print p{output, selection, from == 0 || output == 6, output == 3, false};
  if (output == 6) {
    // A bill is split into a whole number of parts, one or more.
    p.parts = LoadBcd(WM_ItemQtyBcd);
    Bcd whole = p.parts;
    BcdRound(whole, 0);
    if (BcdCheckZero(p.parts) == 0 || (p.parts.b[0] & BCD_SIGN) != 0 ||
        BcdCompare(whole, p.parts) != 0) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 0;
    }
    p.parts = whole;
  }
  WM_ClerkNo.set(WM_TicketClerk.get());
  ReadClerk();
  WM_SalPerNo.set(WM_TicketSalPer.get());
  ReadSalPer();
  const u8 copy = WM_TicketCopy.get();
  p.meal = (copy & COMPLETE_MEAL) != 0 || output == 6;
  WM_TicketCopy.set(copy & static_cast<u8>(~COMPLETE_MEAL));

  int first = TBufSeatStart(), last = n;
  const u16 balance_kind = WM_TicketBalKind.get();
  const u16 link = WM_BillCounter.get();
  if (p.whole) {
    if (Option(OPT_SLIP_FORCED) && (p.sel & PRN_SLIP) != 0) p.sel |= PRN_FORCE_SLIP;
    if (Param(P_REDIRECT_LIMIT) != 0 && Param(P_DEST15_TYPE) != 0 && (p.sel & PRN_RECEIPT) != 0 &&
        balance_kind == TREC_TABLE) {
      WM_BalKind.set(TREC_TABLE);
      WM_BalTotNo.set(WM_TicketBalNo.get());
      if (ReadBalTot(2) != 0 && BcdDWord(LoadBcd(WM_BalNumber)) > Param(P_REDIRECT_LIMIT))
        redirect.apply();
    }
    if (output != 3) {
      if (print_header(p, from) == 0) {
        if (in_sale) PrintersStarted.set(started);
        return 0;
      }
    } else if (invoice_options() && link >= 1 && link <= 0xFFFD) {
      PrinterSelection.set(p.sel);
      PrintInvoiceNo(link);
    }
    if (balance_kind != 0 && link != NO_LINK && link != LINK_NONE) first = TBUF_FIRST_ITEM;
    p.bill_at = listed_bill_at(p, first);
    if (balance_kind != 0) print_check_header(p);
    if (p.meal && (p.sel & PRN_RECEIPT) != 0) {
      const int total_at = TBufTotal();
      if (total_at != 0) {
        PrinterSelection.set(p.sel);
        const Bcd total = LoadBcd(WM_SaleTotal);
        line(p, nullptr, text(TmMessage(MSG_COMPLETE_MEAL)), &total);
        PrinterSelection.set(p.sel);
        PrintCharLine('-');
        first = total_at;
      }
    }
    if (p.bill_at < first) p.bill_at = -1;
  } else {
    first = from - 1;
    last = from;
  }

  for (int i = first; i < last && i < TBufCount(); ++i) {
    if (p.whole) TBufWalkBackGround();
    std::memcpy(TRecScratch(), TBufRecord(i), TREC_SIZE);
    u8* rec = TRecScratch();
    PrinterSelection.set(p.sel);
    p.negate = false;
    if (bill_separator(p, i, rec)) continue;
    const bool voided = TRec_Flags.has(rec, TREC_FLAG_VOIDED) && TRecCode(rec) != TREC_CHAR_LINE;
    if (voided) {
      if (p.whole) {
        const bool void_lines =
            Option(OPT_VOID_LINES) || ((p.sel & PRN_EJOURNAL) != 0 && WM_ReportMode.get() != 0 &&
                                       WM_RepSection.get() == REPORT_CURRENCIES);
        if (!void_lines) continue;
        PrintVoid();
        PrinterSelection.set(p.sel);
        p.negate = true;
      }
    }
    if (print_record(p, i) == 0) {
      if (in_sale) PrintersStarted.set(started);
      return 0;
    }
    // The voided record's line in the screen text window carries the void mark.
    if (voided && (p.sel & SEL_CRT) != 0) CrtVoid(0, VoidName().c_str());
  }
  p.negate = false;
  if (p.whole || output == 3) print_trailer(p);
  // The void state ends with a whole ticket; a single record drawn for the screen text
  // window during a correction leaves the correction in force.
  if (p.whole) {
    WM_ActiveCorr.set(0);
    WM_EndorseFlag.set(0);
  }
  if (in_sale) PrintersStarted.set(started);
  return 1;
}
