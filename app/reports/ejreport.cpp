// The journal report: the stored electronic journal printed (or sent to the PC link) ticket
// by ticket, the whole journal or the newest tickets, one clerk's tickets, a range of receipt
// numbers for the PC, and the reset report that empties the journal once it is out; and the
// small helpers that classify transaction records for the journal's readers.
#include "app/reports/ejreport.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/comm/comrecord.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/tbuffer.h"
#include "app/output/print.h"
#include "app/reports/ejournal.h"
#include "app/reports/reports.h"
#include "app/reports/sreport.h"

namespace {

constexpr int SECTION_JOURNAL = 101, SECTION_END_ONLY = 102, SECTION_RANGE = 103,
              SECTION_CLERK = 104, SECTION_EXPORT = 108, SECTION_RESEND = 109;
// The resend asked after user report 1 while receipts are pending.
constexpr int RESEND_AFTER_REPORT = 1109;
constexpr u32 ENTRY_MAX = 999999999;
constexpr int COLUMNS_MAX = 4;
constexpr char COLUMN_SEPARATOR = '|';

bool binary() {
  return (AM_EJournalOptions.get() & EJOURNAL_BINARY) != 0;
}

bool error_pending() {
  return PendingError(ErrorNumber.get()) != 0;
}

u32 record_size() {
  return std::min<u32>(AM_EJournalRecSize.get(), EJ_RECORD_MAX);
}

// The clerk of a text end line (its number record); 0 when the line holds none.
u16 text_clerk(const u8* rec) {
  const u8* digits = EJournalTextDigits(rec, EJ_TEXT_CLERK);
  if (digits == nullptr) return 0;
  u32 clerk = 0;
  for (u32 i = 0; i < EJ_TEXT_CLERK_DIGITS; ++i) clerk = clerk * 10 + (digits[i] - '0');
  return clerk > 0xFFFF ? 0 : static_cast<u16>(clerk);
}

// What a run walks: from `start` to the end of the journal; `clerk` non-zero keeps only that
// clerk's tickets, `low`..`high` only binary tickets with receipt numbers in that range.
struct Walk {
  int section = 0;
  bool remote = false;
  bool reset = false;
  u32 start = 0;
  u16 clerk = 0;
  u32 low = 0, high = 0xFFFFFFFF;
};

// The records of a text ticket side by side: as many columns of R characters, with a
// separator between them, as the receipt printer's width takes (1 to 4); the end mark
// shows as a blank. Each line is printed, or sent to the PC link as a line record.
void text_ticket(const std::vector<std::string>& records, bool remote) {
  const int width = GetPrintLength(Param(P_RECEIPT_TYPE), 0);
  const int size = static_cast<int>(record_size());
  const int columns = std::clamp((width + 1) / (size + 1), 1, COLUMNS_MAX);
  for (std::size_t i = 0; i < records.size(); i += static_cast<std::size_t>(columns)) {
    std::string line;
    for (std::size_t k = i; k < records.size() && k < i + static_cast<std::size_t>(columns); ++k) {
      if (k != i) line += COLUMN_SEPARATOR;
      line += records[k];
    }
    if (remote)
      SendEJournalLine(line.c_str());
    else
      OutPutStr(line.c_str());
  }
}

// The R characters of a text record as a line: the end mark and other control bytes blank.
std::string text_of(const u8* rec) {
  std::string s(reinterpret_cast<const char*>(rec), record_size());
  for (char& c : s)
    if (static_cast<u8>(c) < ' ') c = ' ';
  return s;
}

// A binary ticket read back and printed as a copy (written as export lines for the
// tax-audit export; sent again to the fiscal service and written back for the resend); the
// report's clerk, salesperson and receipt flag are its own again afterwards.
void binary_ticket(u32 start, int section) {
  const u16 clerk = WM_ClerkNo.get(), salper = WM_SalPerNo.get();
  const u8 receipt_on = WM_ReceiptOn.get();
  if (ReadETicket(start) != 0) {
    if (section == SECTION_RESEND && CIS_Croatia(CIS_RESEND) != 0) WriteETicket(start);
    if (section == SECTION_RESEND && error_pending()) {
      // A refused resend leaves the ticket as it was.
    } else if (section == SECTION_EXPORT) {
      GdpduTBuf();
    } else {
      PrinterSelectionGuard keep;
      TBufPrint(3, 0, PrinterSelection.get());
    }
  }
  WM_TBufCount.set(0);
  WM_ClerkNo.set(clerk);
  WM_SalPerNo.set(salper);
  WM_ReceiptOn.set(receipt_on);
  if (section != SECTION_EXPORT) RepoCharLine('-');
}

// Walks the tickets from w.start to the end of the journal and puts out those the walk
// keeps; a reset report asked by the PC link with option 287 drops each ticket once out.
// False when the operator broke it off or an error ended it.
bool walk(const Walk& w) {
  u32 first = 0, end = 0;
  if (EJournalBounds(first, end) == 0) return false;
  const bool bin = binary();
  const bool drop_each = w.reset && w.remote && Option(OPT_JOURNAL_CLEAR_EACH);
  u8 end_rec[EJ_RECORD_MAX] = {};
  u32 at = w.start;
  // Each round moves on by at least one record; the journal never holds more than the
  // slots (or the card file's records) between first and end.
  while (at != end) {
    const u32 count = EJournalTicket(at, end_rec);
    u32 n = count;
    if (n == 0) {
      // Text lines behind the last end mark (the newest start's lines) are a ticket too;
      // a binary ticket without its end is not whole and is left.
      if (bin) break;
      for (u32 i = at; i != end; i = EJournalNext(i)) ++n;
    }
    bool keep = true;
    if (bin && w.section == SECTION_RESEND) {
      // Only tickets that the fiscal service has not accepted.
      CountEJournal(at, end);
      keep = WM_RepOffline.get() != 0;
    } else if (bin) {
      const u32 number = EJournalReceiptNo(end_rec);
      if (w.clerk != 0 && TRec_HeadClerk.get(end_rec) != w.clerk) keep = false;
      if (number < w.low || number > w.high) keep = false;
    } else if (w.clerk != 0 && (count == 0 || text_clerk(end_rec) != w.clerk)) {
      keep = false;
    }
    u32 next = at;
    if (keep && bin) {
      binary_ticket(at, w.section);
    } else if (keep) {
      std::vector<std::string> records;
      u8 rec[EJ_RECORD_MAX];
      for (u32 i = 0; i < n; ++i, next = EJournalNext(next)) {
        if (EJournalRecord(next, rec) == 0) return false;
        records.push_back(text_of(rec));
      }
      text_ticket(records, w.remote);
    }
    next = at;
    for (u32 i = 0; i < n; ++i) next = EJournalNext(next);
    if (drop_each && !error_pending()) EJournalSetTail(next);
    at = next;
    if (error_pending() || CheckBreak(w.reset ? 0 : 1) != 0) return false;
  }
  return true;
}

// The checks and the start position of a report asked at the register: the entry is the
// number of tickets from the end (none: 1); false with the error.
bool keyboard_walk(Walk& w) {
  if (w.section == SECTION_RANGE) {
    ErrorNumber.set(ERR_UNKNOWN_REPORT);
    return false;
  }
  const bool entered = WM_EntryLen.get() != 0;
  u32 count = 1;
  if (w.section == SECTION_END_ONLY) {
    if (entered) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return false;
    }
    if (Option(OPT_NO_JOURNAL_END_REPORT) || Param(P_RECEIPT_KEY_JOURNAL) != 0) {
      ErrorNumber.set(ERR_UNKNOWN_REPORT);
      return false;
    }
    count = 0;
  } else if (entered) {
    count = WM_EntryNumber.get();
    if (count == ENTRY_NO_NUMBER || count > ENTRY_MAX) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return false;
    }
  }
  ClearEntry();
  w.start = EJournalFromEnd(count);
  w.reset = count == 0 && LockPosition.get() == LOCK_Z && w.section != SECTION_CLERK;
  return true;
}

// The checks and the start of a report asked by the PC link: the whole journal, or for a
// binary journal in mode X the tickets from the first to the second receipt number given
// with the multiply key; false with the error.
bool remote_walk(Walk& w) {
  const u8 mode = WM_ReportMode.get();
  u32 first = 0, end = 0;
  EJournalBounds(first, end);
  w.start = first;
  w.reset = mode == 'Z' || mode == 'C';
  if (!binary() || (w.section != SECTION_JOURNAL && w.section != SECTION_RANGE)) return true;
  if (WM_TransState.get() != 0) {
    ErrorNumber.set(ERR_STILL_IN_TRANS);
    return false;
  }
  const u8 factors = WM_MultiplyCount.get();
  if (factors == 0) return true;
  // A range clears nothing: a reset report sends (and so empties) the whole journal.
  if (mode != 'X') {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return false;
  }
  auto number = [](Bcd f) {
    BcdRound(f, 0);
    return BcdDWord(f);
  };
  w.low = number(WM_Factors.get(0));
  w.high = factors >= 2 ? number(WM_Factors.get(1)) : w.low;
  if (ReadBinJournal(0, w.low) != 0) w.start = WM_EJPosition.get();
  WM_TBufCount.set(0);
  WM_MultiplyCount.set(0);
  return true;
}

}  // namespace

void PrintEJournal(int number) {
  const bool after_report = number == RESEND_AFTER_REPORT;
  const int section = after_report ? SECTION_RESEND : number;
  const bool remote = IsRemoteReport() != 0;
  u32 first = 0, end = 0;
  const bool journal = EJournalBounds(first, end) != 0;
  bool known = section >= SECTION_JOURNAL && section <= SECTION_CLERK;
  if (section == SECTION_RESEND) known = Param(P_RECEIPT_KEY_JOURNAL) != 0;
  // The tax-audit export: a binary journal's tickets as export lines, to the PC link or the
  // export file (both run it as a remote report).
  if (section == SECTION_EXPORT) known = binary() && Option(OPT_TAX_AUDIT_EXPORT) && remote;
  if (!journal || !known) {
    ErrorNumber.set(ERR_UNKNOWN_REPORT);
    return;
  }
  Walk w;
  w.section = section;
  w.remote = remote;
  if (section == SECTION_RESEND) {
    // The whole journal; a reset report only in Z (after user report 1 only with option 525).
    w.start = first;
    w.reset = LockPosition.get() == LOCK_Z && (!after_report || Option(OPT_CLEAR_JOURNAL_AT_Z));
  } else if (!(remote ? remote_walk(w) : keyboard_walk(w))) {
    return;
  }
  if (section == SECTION_CLERK) w.clerk = WM_ClerkNo.get();
  if (w.reset && section != SECTION_RESEND && EJournalPendingTime() != 0) {
    ErrorNumber.set(ERR_TRANS_PENDING);
    return;
  }

  PrinterSelectionGuard keep_selection;
  WM_RepSection.set(static_cast<u8>(section));
  WM_RepFlags.set(w.reset ? REP_Z : 0);
  WM_RepRecord.set(0);
  WM_RepCounter = 0;
  // The report's own lines go to the printers; a binary journal's tickets reach the PC link
  // through the electronic-journal output, a text journal's never go back into the journal.
  u16 sel = GetSysRepOutFlag();
  if (binary() && remote)
    sel |= PRN_EJOURNAL;
  else if (!binary())
    sel &= static_cast<u16>(~PRN_EJOURNAL);
  PrinterSelection.set(sel);
  const u8 receipt_on = WM_ReceiptOn.get();
  WM_ReceiptOn.set(static_cast<u8>(receipt_on | 1));
  if (ReportStart(section) == 0) {
    WM_ReceiptOn.set(receipt_on);
    return;
  }
  // The print job of a report sent to the PC link (which the title's line has applied to
  // the selection) keeps the tickets' way there.
  const u16 job = WM_PrintJob.get();
  if (binary() && remote) {
    if (job != 0) WM_PrintJob.set(static_cast<u16>(job | PRN_EJOURNAL));
    PrinterSelection.set(static_cast<u16>(PrinterSelection.get() | PRN_EJOURNAL));
  }
  const bool whole = walk(w);
  WM_TBufCount.set(0);
  if (whole && w.reset && !error_pending()) {
    EJournalClearPending();
    if (SD_EJournal(8, 0, nullptr) == 0) EmptyEJournal();
  } else if (whole && section == SECTION_RESEND && !error_pending()) {
    // Every receipt the service had not accepted is accepted now.
    EJournalClearPending();
  }
  if (section != SECTION_EXPORT) RepoCharLine('=');
  ReportEnd();
  WM_ReceiptOn.set(receipt_on);
}

// --- Helpers for the journal's readers --------------------------------------------------------

u16 GetFType(u16 code) {
  // Files whose records lie above their base code, highest first; the report record and
  // the menus' headers and the records of their own stand between them.
  static constexpr u16 ABOVE[] = {CODE_PLU_BASE, CODE_DEPT_BASE, CODE_MODI_BASE, CODE_SALPER_BASE,
                                  CODE_CLERK_BASE};
  for (u16 base : ABOVE)
    if (code > base) return base;
  if (code == TREC_REPORT_INFO) return code;
  static constexpr u16 LOWER[] = {CODE_MACRO_BASE,  CODE_BALF_BASE,  CODE_CURR_BASE,
                                  CODE_CORR_BASE,   CODE_DISC_BASE,  CODE_PORA_BASE,
                                  CODE_DRAWER_BASE, CODE_TENDER_BASE};
  for (u16 base : LOWER)
    if (code > base) return base;
  if (code >= CODE_MENU_BASE) return CODE_MENU_BASE;
  if (code > CODE_ACTION_BASE) return CODE_ACTION_BASE;
  switch (code) {
    case CODE_CLERK_TIME:
    case CODE_PAUSE:
    case CODE_TIME_IN:
    case TREC_ORDER_DATE:
    case TREC_FISCAL:
      return code;
    default:
      break;
  }
  if (code > TREC_STLZR_BASE) return TREC_STLZR_BASE;
  if (code > TREC_TAX_BASE) return TREC_TAX_BASE;
  return 0;
}

int EJCompare(const u8* a, const u8* b, int n) {
  for (int i = 0; i < n; ++i) {
    if (a[i] < b[i]) return -1;
    if (a[i] > b[i]) return 1;
  }
  return 0;
}
