// The journal's lines and records to the PC link while a journal report is sent there.
//
// Wire formats (report records, must not change), each after "p;b;i;s;" (the report's
// header fields with the section s):
// - 101: the running line number and the line's text.
// - 103 (and 250, the same text to the further printer's port with CR LF): the running line
//   number; register + 100 x store; the ticket's date "DD.MM.YYYY" and time "hh:mm"; "-" when
//   its receipt was not printed; the receipt number; the salesperson (empty without a
//   salesperson file); a guest check's invoice number, check number and total (else the
//   invoice number where copies are invoices, and two empty fields); the clerk; the record's
//   file base code and its number in the file; its text, quantity and amount (empty when
//   missing).
// - The other sections' lines to the PC link (104, the guest checks' items 14, 22, 24): the
//   current check's total (with a blank after the number when the record repeats the code
//   of the one before), the check's clerk; then the record's file, number, text, quantity
//   and amount as above.
#include <algorithm>
#include <cstdio>

#include "app/comm/comrecord.h"
#include "app/core/am.h"
#include "app/core/datetime.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/error.h"
#include "app/engine/tbuffer.h"
#include "app/reports/ejournal.h"
#include "app/reports/ejreport.h"
#include "app/reports/reports.h"
#include "app/reports/sreport.h"

namespace {

constexpr int SECTION_JOURNAL = 101;

}  // namespace

u16 WM_RepCounter = 0;

void SendEJournalLine(const char* text) {
  if (IsRemoteReport() == 0 || text == nullptr) return;
  WM_RepRecord.set(WM_RepRecord.get() + 1);
  ++WM_RepCounter;
  SetupComHeader(SECTION_JOURNAL);
  CopyDWordComBuf(WM_RepRecord.get());
  CopyStrComBuf(text);
  SendReportData();
}

// A line the electronic-journal output hands over in a binary journal: sent while the
// journal report (section 101) runs without error; a binary journal keeps no lines.
void SendEJournal(const char* record) {
  if ((AM_EJournalOptions.get() & EJOURNAL_BINARY) == 0) return;
  if (WM_RepSection.get() != SECTION_JOURNAL || PendingError(ErrorNumber.get()) != 0) return;
  SendEJournalLine(record);
}

namespace {

constexpr int SECTION_RANGE = 103, SECTION_EXPORT = 108, SECTION_PORT = 250;
constexpr u16 TIME_RECORD = CODE_TIME_IN;  // 296: its byte 2 2 makes it 297
constexpr u8 TIME_KIND_297 = 2;
constexpr u16 INVOICE_NONE = 0, INVOICE_UNSET = 0xFFFE, INVOICE_NO_LINK = 0xFFFF;
constexpr std::size_t DATE_TEXT = 16;

bool invoices_kept() {
  return Option(OPT_COPY_INVOICE) || Option(OPT_COPY_INVOICE_2) || Option(OPT_COPY_INVOICE_3);
}

// The ticket fields of a record of sections 103 and 250 (the ticket is in the transaction
// buffer: records 0 and 1 its end and date).
void ticket_fields() {
  const u8* head = TBufRecord(0);
  CopyDWordComBuf(WM_RepRecord.get());
  CopyWordComBuf(static_cast<u16>(TRec_HeadRegister.get(head) + 100u * TRec_HeadStore.get(head)));
  char date[DATE_TEXT], time[DATE_TEXT];
  TicketDateText(TBufRecord(1), date, time);
  CopyStrComBuf(date);
  CopyStrComBuf(time);
  if (Option(OPT_NUMBER_DASH) && (WM_ReceiptOn.get() & TREC_HEAD_NOT_PRINTED) != 0)
    CopyStrComBuf("-");
  else
    CopyEmptyComBuf();
  CopyDWordComBuf(EJournalReceiptNo(head));
  if (AM_SalPerCount.get() != 0)
    CopyWordComBuf(TRec_HeadSalPer.get(head));
  else
    CopyEmptyComBuf();
  const u16 invoice = WM_BillCounter.get();
  const bool invoice_shown =
      invoice != INVOICE_NONE && invoice != INVOICE_UNSET && invoice != INVOICE_NO_LINK;
  if (WM_TicketBalKind.get() != 0) {
    if (invoice_shown)
      CopyWordComBuf(invoice);
    else
      CopyEmptyComBuf();
    CopyWordComBuf(WM_TicketBalNo.get());
    CopyAmtComBuf(1, LoadBcd(WM_SaleTotal));
  } else {
    if (invoices_kept() && invoice_shown)
      CopyWordComBuf(invoice);
    else
      CopyEmptyComBuf();
    CopyEmptyComBuf();
    CopyEmptyComBuf();
  }
  CopyWordComBuf(TRec_HeadClerk.get(head));
}

// The code of the record sent last by the current report (0 at its first record).
u16 last_code = 0;

// The fields of a report line of the other sections: the current guest check's total (a
// blank after it when the record repeats the code of the one before) and its clerk.
void check_fields(u16 code) {
  CopyAmtComBuf(1, LoadBcd(WM_BalTotal));
  const u16 n = WM_ComLength.get();
  if (code == last_code && n > 0 && n < WM_ComData.size) {
    WM_ComData[n - 1] = ' ';
    CopyEmptyComBuf();
  }
  last_code = code;
  CopyWordComBuf(WM_BalClerk.get());
}

// The record's file and its number in that file.
void record_fields(const u8* rec) {
  const u16 code = TRecCode(rec);
  u16 base = GetFType(code);
  u32 number = code - base;
  if (code == TIME_RECORD && TRec_Tag.get(rec) == TIME_KIND_297) base = TIME_RECORD + 1;
  if (code == TREC_FISCAL) number = TRec_Tag.get(rec);
  if (base == 0) number = code;
  CopyWordComBuf(base);
  CopyDWordComBuf(number);
}

// The record's text as a field: the text written to the PC link (or the port) up to its
// end, blanks before it dropped.
void text_field(const char* text) {
  const char* p = text != nullptr ? text : "";
  while (*p == ' ') ++p;
  CopyStrComBuf(p);
}

// Section 250: the record's text to the further printer's port, its last ';' dropped, then
// CR LF.
void to_port() {
  int n = WM_ComLength.get();
  const u8* rec = WM_ComData.ptr();
  n = std::min<int>(n, static_cast<int>(WM_ComData.size));
  if (n > 0 && rec[n - 1] == ';') --n;
  const int port = Param(P_DEST13_PORT);
  for (int i = 0; i < n; ++i) Send232(port, rec[i]);
  Send232(port, '\r');
  Send232(port, '\n');
}

}  // namespace

void TicketDateText(const u8* date_record, char* date, char* time) {
  u8 td[TIMEDATE_SIZE];
  TRec_DateTime.store(date_record, td);
  std::snprintf(date, DATE_TEXT, "%02u.%02u.%04u", td[TD_DAY] % 100u, td[TD_MONTH] % 100u,
                TimeDateYear(td) % 10000u);
  std::snprintf(time, DATE_TEXT, "%02u:%02u", td[TD_HOUR] % 100u, td[TD_MINUTE] % 100u);
}

// A line of a journal report's ticket sent to the PC link (section 103), or of a ticket
// copied to the further printer's port (section 250): the ticket's fields, the record's
// file and number, its text, quantity and amount. A line of another report sent to the PC
// link (the clerk's journal 104, the guest checks' items) carries the check's total and
// clerk in place of the ticket's fields. The tax-audit export (108) writes lines of its own.
void SendERecord(const Bcd* quantity, const char* text, const Bcd* amount) {
  const int section = WM_RepSection.get();
  const bool ticket = section == SECTION_RANGE || section == SECTION_PORT;
  if (section == SECTION_EXPORT || (!ticket && IsRemoteReport() == 0)) return;
  // The journal report's own lines (no ticket read back) are not the ticket's.
  if (section == SECTION_RANGE && (IsRemoteReport() == 0 || TBufCount() == 0)) return;
  if (PendingError(ErrorNumber.get()) != 0) return;
  // The copy of a ticket to the port numbers its lines from 1 (its caller clears the count).
  if (WM_RepCounter == 0) {
    WM_RepRecord.set(0);
    last_code = 0;
  }
  ++WM_RepCounter;
  WM_RepRecord.set(WM_RepRecord.get() + 1);
  WM_ComLength.set(0);
  const u8 mode = WM_ReportMode.get();
  if (mode == 0) WM_ReportMode.set('X');  // the header is written for the port too
  SetupComHeader(section);
  WM_ReportMode.set(mode);
  if (ticket)
    ticket_fields();
  else
    check_fields(TRecCode(TRecScratch()));
  record_fields(TRecScratch());
  text_field(text);
  if (quantity != nullptr)
    CopyQtyComBuf(1, *quantity);
  else
    CopyEmptyComBuf();
  if (amount != nullptr)
    CopyAmtComBuf(1, *amount);
  else
    CopyEmptyComBuf();
  if (section == SECTION_PORT)
    to_port();
  else
    SendReportData();
}
