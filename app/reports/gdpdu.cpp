// The tax-audit export of the binary journal: one line per transaction record of each
// ticket and a line for the ticket's total, in 21 columns separated by ';' with German column
// names, sent as report records (to the PC link, or to the open export file with CR LF); and
// the export's folder on the medium.
//
// File format (must not change, tax auditors read it): the first line the column names, then
// per line: register id; "EURO"; receipt number; date DD.MM.YYYY; time hh:mm; PLU number
// (or code); PLU name; department name; quantity; unit price; amount; tax 1 rate and amount;
// tax 2 rate and amount; tax 3 rate and amount; check total (or room charge); clerk name;
// kind; type. Texts never hold ';' (a blank stands in its place); empty fields stay empty.
//
// Folders on the medium: "<card folder>/gdpdu/YYMMDD/X" (or "Z" in lock Z), one new folder
// per export: "X", then "X_1" to "X_9" and "X_a" to "X_z"; in it "E_Journal.csv".
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "app/comm/comrecord.h"
#include "app/core/am.h"
#include "app/core/datetime.h"
#include "app/core/hw_mlinux.h"
#include "app/core/keycodes.h"
#include "app/core/tm.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/engine/correction.h"
#include "app/engine/depart.h"
#include "app/engine/discount.h"
#include "app/engine/error.h"
#include "app/engine/records.h"
#include "app/engine/tbuffer.h"
#include "app/files/clerk.h"
#include "app/files/currency.h"
#include "app/files/drawer.h"
#include "app/files/files.h"
#include "app/files/plu.h"
#include "app/files/tax.h"
#include "app/files/tender.h"
#include "app/reports/ejournal.h"
#include "app/reports/ejreport.h"
#include "app/reports/reports.h"
#include "app/reports/sreport.h"
#include "common/platform_root.h"

u8 SD_Error = 0;

namespace {

constexpr int CAP_REGISTER_ID = 113;
constexpr int NAME_WIDTH = 30, REGISTER_WIDTH = 25, CURRENCY_WIDTH = 15, DATE_WIDTH = 10,
              TIME_WIDTH = 5, INFO_WIDTH = REPORT_INFO_TEXT - 1;
constexpr u16 INVOICE_NO_LINK = 0xFFFF;
constexpr int EXPORT_TAXES = 3;
constexpr int TAX_RATE_DECIMALS = 4;  // WM_TaxRate
constexpr std::size_t DATE_TEXT = 16;

constexpr const char* const COLUMNS[] = {"Shop Name",
                                         "Currency Name",
                                         "Rechnungs Nr.",
                                         "Datum",
                                         "Zeit",
                                         "PLU Nr.",
                                         "PLU Name",
                                         "Warengruppen",
                                         "Menge",
                                         "Preis pro Einheit",
                                         "Preis",
                                         "Steuer 1 #",
                                         "Steuer 1",
                                         "Steuer 2 #",
                                         "Steuer 2",
                                         "Steuer 3 #",
                                         "Steuer 3",
                                         "TISCH",
                                         "Bediener",
                                         "Betriebsart",
                                         "Gesch\xC3\xA4"
                                         "ftstype"};

constexpr const char* KIND_SALE = "Normalverkauf";
constexpr const char* KIND_TAX_TOTAL = "Steuer Total";
constexpr const char* TYPE_REPORT = "Bericht";
constexpr const char* TYPE_CHECK = "Tischsystem";
constexpr const char* TYPE_INVOICE = "Rechnung";

// The name of the export's file and of its folder's root on the medium.
constexpr const char* FILE_NAME = "/E_Journal.csv";
constexpr const char* FOLDER_ROOT = "/gdpdu";
constexpr char SUFFIXES[] = "123456789abcdefghijklmnopqrstuvwxyz";

template <class F>
std::string name_of(const F& field) {
  return std::string(field.text());
}

// Appends `part` to the text of `size` bytes; false (text unchanged) when it does not fit.
bool append(char* text, int size, std::string_view part) {
  const std::size_t have = std::strlen(text);
  if (size <= 0 || have + part.size() + 1 > static_cast<std::size_t>(size)) return false;
  std::memcpy(text + have, part.data(), part.size());
  text[have + part.size()] = 0;
  return true;
}

// The export folder's path below the medium's top: the card folder (when one is set),
// "/gdpdu/YYMMDD/" and the lock's letter.
std::string date_folder() {
  char card[64] = {};
  SD_Path(card);
  u8 now[TIMEDATE_SIZE];
  WM_NowTimeDate.store(now);
  char date[DATE_TEXT];
  std::snprintf(date, sizeof date, "/%02u%02u%02u/", TimeDateYear(now) % 100u, now[TD_MONTH] % 100u,
                now[TD_DAY] % 100u);
  return std::string(card) + FOLDER_ROOT + date + (LockPosition.get() == LOCK_Z ? "Z" : "X");
}

bool folder_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The ticket's balance state in the transaction buffer (records 0-2 read back).
bool balance_ticket() {
  return WM_TicketBalKind.get() != 0;
}

// The ticket read back is an information ticket, which sells nothing: the start's, the receipt
// key's, a key macro's or a report's.
bool information_ticket() {
  if (TBufCount() <= TBUF_FIRST_ITEM) return true;
  const u16 c = TRecCode(TBufRecord(TBUF_FIRST_ITEM));
  return c == EJ_POWER_UP || c == EJ_RECEIPT_KEY || c == TREC_REPORT_INFO ||
         (c >= CODE_MACRO_BASE && c <= CODE_MACRO_LAST);
}

// The ticket read back is a correction of the whole sale: the register booked each of its
// amounts with the sign turned, though the records keep them as sold.
bool reversed_ticket() {
  for (int i = TBUF_FIRST_ITEM; i < TBufCount(); ++i) {
    const u16 c = TRecCode(TBufRecord(i));
    if (!TRecInRange(c, CODE_CORR_BASE)) continue;
    WM_CorrNo.set(static_cast<u8>(c - CODE_CORR_BASE));
    if (ReadCorr() != 0 && (WM_CorrType.get() & CORR_TYPE_BITS) == CORR_NEXT_SALE) return true;
  }
  return false;
}
// Set while the lines of such a ticket are written.
bool reversed = false;

Bcd as_booked(const Bcd& value) {
  return reversed && BcdCheckZero(value) != 0 ? BcdNegated(value) : value;
}

// Rate (as a percentage, 2 decimals) and tax amount of tax `n` from the ticket's tax record;
// false when the ticket has none or its tax is zero.
bool ticket_tax(int n, Bcd& rate, Bcd& tax) {
  const u16 code = static_cast<u16>(TREC_TAX_BASE + n);
  Bcd taxable;
  if (TBufGetFirstKeycode(code, nullptr, &taxable) == 0) return false;
  WM_TaxNo.set(static_cast<u8>(n));
  if (ReadTax() == 0) return false;
  RemoveGstVat(taxable);
  tax = taxable;
  GetTax(tax);
  if (BcdCheckZero(tax) == 0) return false;
  DWordBcd(rate, WM_TaxRate.get() / 100u);
  rate.b[0] = static_cast<u8>(TAX_RATE_DECIMALS - 2);
  return true;
}

// The record's own name in its file and, for items, its fields; "" when it belongs to no
// file the export names. The scratch record holds the record.
std::string record_name(u16 c, Bcd& qty, Bcd& price, Bcd& amount, bool& item) {
  item = false;
  const u8* rec = TRecScratch();
  if (c > CODE_DEPT_BASE || TRecInRange(c, CODE_MENU_BASE, 99)) {
    item = true;
    if (TRecPacked(rec)) {
      GetTRec1(&qty, &price, &amount);
    } else {
      GetTRec(&qty, &price);
    }
    ExtractTaxShift(qty);
    ExtractPriceLevel(price);
    if (!TRecPacked(rec)) {
      amount = qty;
      BcdAmtMultiply(amount, price);
      BcdAmtRound(1, amount);
    }
    if (c > CODE_PLU_BASE) {
      WM_PluNo.set(c - CODE_PLU_BASE);
      if (ReadPlu() == 0) return "";
      const std::string n = name_of(WM_PluName);
      GetPluDept();
      ReadDept();
      return n;
    }
    if (c > CODE_DEPT_BASE) {
      WM_DeptNo.set(static_cast<u16>(c - CODE_DEPT_BASE));
      return ReadDept() != 0 ? name_of(WM_DeptName) : "";
    }
    WM_MenuNo.set(static_cast<u8>(c - CODE_MENU_BASE));
    return ReadMenu() != 0 ? name_of(WM_MenuName) : "";
  }
  GetTRec(&qty, &amount);
  if (TRecInRange(c, CODE_MODI_BASE, 1000)) {
    WM_ModiNo.set(static_cast<u16>(c - CODE_MODI_BASE));
    return ReadModi() != 0 ? name_of(WM_ModiName) : "";
  }
  if (TRecInRange(c, CODE_CLERK_BASE, 1000)) {
    WM_ClerkNo.set(static_cast<u16>(c - CODE_CLERK_BASE));
    return ReadClerk() != 0 ? name_of(WM_ClerkName) : "";
  }
  if (TRecInRange(c, CODE_CURR_BASE)) {
    WM_CurrNo.set(static_cast<u8>(c - CODE_CURR_BASE));
    return ReadCurr() != 0 ? name_of(WM_CurrName) : "";
  }
  if (TRecInRange(c, CODE_CORR_BASE)) {
    WM_CorrNo.set(static_cast<u8>(c - CODE_CORR_BASE));
    return ReadCorr() != 0 ? name_of(WM_CorrName) : "";
  }
  if (TRecInRange(c, CODE_DISC_BASE)) {
    WM_DiscNo.set(static_cast<u8>(c - CODE_DISC_BASE));
    return ReadDisc() != 0 ? name_of(WM_DiscName) : "";
  }
  if (TRecInRange(c, CODE_PORA_BASE)) {
    WM_PoRaNo.set(static_cast<u8>(c - CODE_PORA_BASE));
    return ReadPoRa() != 0 ? name_of(WM_PoRaName) : "";
  }
  if (TRecInRange(c, CODE_DRAWER_BASE)) {
    WM_DrawerNo.set(static_cast<u8>(c - CODE_DRAWER_BASE));
    return ReadDrawer() != 0 ? name_of(WM_DrawerName) : "";
  }
  if (TRecInRange(c, CODE_TENDER_BASE)) {
    WM_TenderNo.set(static_cast<u8>(c - CODE_TENDER_BASE));
    return ReadTender() != 0 ? name_of(WM_TenderName) : "";
  }
  if (TRecInRange(c, CODE_ACTION_BASE, 99)) {
    WM_ActionNo.set(static_cast<u8>(c - CODE_ACTION_BASE));
    return ReadAction() != 0 ? name_of(WM_ActionName) : "";
  }
  if (TRecInRange(c, TREC_TAX_BASE, 20)) {
    WM_TaxNo.set(static_cast<u8>(c - TREC_TAX_BASE));
    return ReadTax() != 0 ? name_of(WM_TaxName) : "";
  }
  return "";
}

}  // namespace

// A text field of the export: leading blanks dropped, at most `width` characters, each ';'
// a blank, then ';'.
void GdpduStrComBuf(const char* text, int width) {
  const char* p = text != nullptr ? text : "";
  while (*p == ' ') ++p;
  std::string field(p, std::min<std::size_t>(std::strlen(p), static_cast<std::size_t>(width)));
  std::replace(field.begin(), field.end(), ';', ' ');
  CopyComBuf(field.c_str());
}

// The export's first line: the 21 column names.
void GdpduHeader(int) {
  WM_ComLength.set(0);
  for (const char* column : COLUMNS) GdpduStrComBuf(column, NAME_WIDTH);
  SendReportData();
}

// One line of the export for the record in the scratch record of the ticket in the
// transaction buffer: `name` its name in its file; for items (codes above 5000) `quantity`
// and `amount` the item's (and `unit_price`), for other records `amount` their amount in the
// price column; any may be null (an empty field). The tax-total line (code 260) carries the
// rates and amounts of taxes 1-3. Columns as the file's header comment lists them.
void GdpduRecord(const char* name, const Bcd* quantity, const Bcd* amount, const Bcd* unit_price) {
  const u8* rec = TRecScratch();
  const u16 code = TRecCode(rec);
  const u8* head = TBufRecord(0);
  WM_ComLength.set(0);
  const std::string id(TmCaption(CAP_REGISTER_ID));
  GdpduStrComBuf(id.c_str(), REGISTER_WIDTH);
  GdpduStrComBuf("EURO", CURRENCY_WIDTH);
  CopyDWordComBuf(EJournalReceiptNo(head));
  char date[DATE_TEXT], time[DATE_TEXT];
  TicketDateText(TBufRecord(1), date, time);
  GdpduStrComBuf(date, DATE_WIDTH);
  GdpduStrComBuf(time, TIME_WIDTH);
  const bool item = code > CODE_DEPT_BASE;
  if (code > CODE_PLU_BASE) {
    if (AM_PluCodeLen.get() != 0)
      CopyBcdComBuf(LoadBcd(WM_PluCode));
    else
      CopyWordComBuf(static_cast<u16>(code - CODE_PLU_BASE));
    GdpduStrComBuf(name, NAME_WIDTH);
  } else {
    CopyEmptyComBuf();
    CopyEmptyComBuf();
  }
  if (item) {
    const std::string dept = name_of(WM_DeptName);
    GdpduStrComBuf(code > CODE_PLU_BASE ? dept.c_str() : name, NAME_WIDTH);
    CopyQtyComBuf(quantity != nullptr, quantity != nullptr ? *quantity : ZERO);
    CopyAmtComBuf(unit_price != nullptr, unit_price != nullptr ? *unit_price : ZERO);
  } else {
    CopyEmptyComBuf();
    CopyEmptyComBuf();
    CopyEmptyComBuf();
  }
  CopyAmtComBuf(amount != nullptr, amount != nullptr ? *amount : ZERO);
  for (int n = 1; n <= EXPORT_TAXES; ++n) {
    Bcd rate, tax;
    if (code == TREC_TAX_BASE && ticket_tax(n, rate, tax)) {
      CopyBcdComBuf(rate);
      CopyAmtComBuf(1, as_booked(tax));
    } else {
      CopyEmptyComBuf();
      CopyEmptyComBuf();
    }
  }
  Bcd room;
  if (balance_ticket())
    CopyAmtComBuf(1, LoadBcd(WM_SaleTotal));
  else if (TBufGetFirstKeycode(TREC_ROOM, nullptr, &room) != 0)
    CopyAmtComBuf(1, room);
  else
    CopyEmptyComBuf();
  WM_ClerkNo.set(TRec_HeadClerk.get(head));
  GdpduStrComBuf(ReadClerk() != 0 ? name_of(WM_ClerkName).c_str() : "", NAME_WIDTH);
  if ((code > CODE_MENU_BASE && code < CODE_MENU_BASE + 100) || code > CODE_MODI_BASE) {
    GdpduStrComBuf(KIND_SALE, NAME_WIDTH);
  } else if (code == TREC_TAX_BASE) {
    GdpduStrComBuf(KIND_TAX_TOTAL, NAME_WIDTH);
  } else if (code == TREC_REPORT_INFO) {
    char info[REPORT_INFO_TEXT] = {};
    ReportBInfo(info);
    GdpduStrComBuf(info, INFO_WIDTH);
  } else {
    GdpduStrComBuf(name, NAME_WIDTH);
  }
  if (code == TREC_REPORT_INFO)
    GdpduStrComBuf(TYPE_REPORT, NAME_WIDTH);
  else if (balance_ticket() && WM_BillCounter.get() == INVOICE_NO_LINK)
    GdpduStrComBuf(TYPE_CHECK, NAME_WIDTH);
  else
    GdpduStrComBuf(TYPE_INVOICE, NAME_WIDTH);
  SendReportData();
}

// The lines of the ticket read back into the transaction buffer: one for each record from
// index 3 on that belongs to a named file (clerk, currency, correction, discount, paid-out,
// drawer, tender, menu, sales action, tax, PLU, modifier, department), then the line of the
// ticket's total with its taxes; each amount and quantity as the register booked it (turned
// in a correction of the whole sale; a line voided in place as sold and again negated). An
// information ticket sells nothing: only a report's record is written, as a report's line,
// and no total.
void GdpduTBuf() {
  const int count = TBufCount();
  if (information_ticket()) {
    const u8* rec = TBufRecord(TBUF_FIRST_ITEM);
    if (count > TBUF_FIRST_ITEM && TRecCode(rec) == TREC_REPORT_INFO) {
      std::memcpy(TRecScratch(), rec, TREC_SIZE);
      GdpduRecord("", nullptr, nullptr, nullptr);
    }
    return;
  }
  reversed = reversed_ticket();
  for (int i = 3; i < count && PendingError(ErrorNumber.get()) == 0; ++i) {
    std::memcpy(TRecScratch(), TBufRecord(i), TREC_SIZE);
    const u16 c = TRecCode(TRecScratch());
    Bcd qty = ZERO, price = ZERO, amount = ZERO;
    bool item = false;
    if (c == TREC_REPORT_INFO) {
      GdpduRecord("", nullptr, nullptr, nullptr);
      continue;
    }
    const std::string name = record_name(c, qty, price, amount, item);
    if (name.empty()) continue;
    std::memcpy(TRecScratch(), TBufRecord(i), TREC_SIZE);
    qty = as_booked(qty);
    amount = as_booked(amount);
    if (item) {
      GdpduRecord(name.c_str(), &qty, &amount, &price);
      // A line voided in place was sold, then taken back: a second line, negated.
      if (TRec_Flags.has(TRecScratch(), TREC_FLAG_VOIDED)) {
        qty = BcdNegated(qty);
        amount = BcdNegated(amount);
        GdpduRecord(name.c_str(), &qty, &amount, &price);
      }
    } else {
      GdpduRecord(name.c_str(), nullptr, &amount, nullptr);
    }
  }
  if (PendingError(ErrorNumber.get()) == 0) {
    TBufTotal();
    const Bcd total = as_booked(LoadBcd(WM_SaleTotal));
    TRecSetCode(TRecScratch(), TREC_TAX_BASE);
    GdpduRecord("", nullptr, &total, nullptr);
  }
  reversed = false;
}

int Gdpdu_Path(int mode, char* text, int size) {
  if (text == nullptr) return 0;
  switch (mode) {
    case 1:
    case 6:
      return append(text, size, date_folder()) ? 1 : 0;
    case 2:
      return append(text, size, FILE_NAME) ? 1 : 0;
    case 0:
    case 5:
      break;
    default:
      return 0;
  }
  // The medium mounted at /media/card: folders are looked up and made below its top.
  const std::string top = RootedPath(USB_MOUNT_POINT);
  const GdpduFolders local{[&top](const std::string& path) { return folder_exists(top + path); },
                           [&top](const std::string& path) {
                             const std::string at = top + path;
                             return ::mkdir(at.c_str(), 0777) == 0 || folder_exists(at);
                           }};
  if (folder_exists(top) && Gdpdu_NewFolder(local, text, size) != 0) return 1;
  if (mode == 0) SD_UnMount_CARD();
  SD_Error = 4;
  return 0;
}

int Gdpdu_NewFolder(const GdpduFolders& medium, char* text, int size) {
  if (text == nullptr) return 0;
  const std::string base = date_folder();
  std::string folder = base;
  for (const char* s = SUFFIXES; medium.exists(folder); ++s) {
    if (*s == 0) return 0;
    folder = base + "_" + *s;
  }
  // Every level of the path that is not there yet is made, from the top down.
  for (std::size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
    const std::string level = folder.substr(0, at);
    if (!medium.exists(level) && !medium.make(level)) return 0;
    if (at == std::string::npos) break;
  }
  return append(text, size, folder + FILE_NAME) ? 1 : 0;
}
