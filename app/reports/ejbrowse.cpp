// The journal browser of the register screen: a binary journal ticket by ticket in the order
// list (the previous, the next, the one of an entered receipt number) with a copy of the
// shown ticket on the printer; a text journal line by line (ejtext.cpp).
#include <cstring>

#include "app/core/am.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/engine/correction.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/records.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/output/crt.h"
#include "app/output/logo.h"
#include "app/output/print.h"
#include "app/reports/ejournal.h"
#include "app/reports/ejreport.h"
#include "app/reports/reports.h"

namespace {

constexpr u16 STATUS_MANAGER = 0x0100;  // a status word that asks for the manager
// Searches of ReadBinJournal.
constexpr int FIND_NUMBER = 0, FIND_PREVIOUS = 1, FIND_NEXT = 2, FIND_OLDEST = 4,
              FIND_OWN_CLERK = 100;
// The copy marks of WM_TicketCopy: a copy, a copy on the second form.
constexpr u8 COPY_PLAIN = 1, COPY_SECOND_FORM = 2;
// The closing mark a copy of an invoiced check's ticket carries: printed again.
constexpr u8 MARK_PRINTED_AGAIN = 2;
// The correction type of a key that would cancel the shown ticket.
constexpr u8 CORR_TYPE_CANCEL_SHOWN = 9;

// Whether correction `number` exists and is of `type`; the correction in work stays.
bool correction_of_type(u8 number, u8 type) {
  const u8 saved = WM_CorrNo.get();
  WM_CorrNo.set(number);
  const bool match = ReadCorr() != 0 && (WM_CorrType.get() & CORR_TYPE_BITS) == type;
  WM_CorrNo.set(saved);
  if (saved != 0) ReadCorr();
  return match;
}

bool text_journal() {
  return (AM_EJournalOptions.get() & EJOURNAL_BINARY) == 0 && AM_EJournalSlots.get() != 0;
}

bool binary_journal() {
  return (AM_EJournalOptions.get() & EJOURNAL_BINARY) != 0 && AM_EJournalSlots.get() != 0;
}

// Whether the signed-on user holds the manager right (no error is left when not).
bool manager() {
  const u16 error = ErrorNumber.get();
  const int right = CheckManager(STATUS_MANAGER);
  ErrorNumber.set(error);
  return right != 0;
}

// A ticket of the journal in the transaction buffer, shown in the order list.
bool shown() {
  return WM_EJPosition.get() != EJ_NO_POSITION && WM_CrtMode.get() == CRT_BROWSE &&
         TBufCount() != 0;
}

void close_browser() {
  WM_EJPosition.set(EJ_NO_POSITION);
}

// The ticket read back, shown in the order list; the window browses it, so that the next
// key of another kind leaves it and empties the buffer again.
void show_ticket() {
  CrtClear(0);
  TBufPrint(3, 0, PRN_SCREEN);
  WM_CrtMode.set(CRT_BROWSE);
  WM_CrtSelect.set(0);
}

// Finds and shows a ticket by `search`; with nothing found the browser closes.
int find(int search, u32 number) {
  // A search starts from the shown ticket only while it is still shown.
  if (!shown()) close_browser();
  if (Option(OPT_BROWSE_OWN_TICKETS) && !manager()) search += FIND_OWN_CLERK;
  if (ReadBinJournal(search, number) == 0) {
    close_browser();
    WM_TBufCount.set(0);
    CrtClear(0);
    WM_CrtMode.set(0);
    return 1;
  }
  CheckCancel();
  show_ticket();
  return 1;
}

// The copy of a ticket of a check with invoices (endorsement forms set up, an invoice word
// of the check) prints with the closing mark "printed again" unless it carries a mark.
void mark_invoiced_copy() {
  const u16 invoice = WM_BillCounter.get();
  if (AM_EndorseCount.get() == 0 || invoice == 0 || invoice == 0xFFFF) return;
  const int count = TBufCount();
  if (count >= static_cast<int>(WM_TBUF_RECORDS)) return;
  for (int i = 3; i < count; ++i)
    if (TRecCode(TBufRecord(i)) == TREC_CLOSING_MARK) return;
  if (TBufStore(TREC_CLOSING_MARK, nullptr, nullptr) != 0)
    TRec_Tag.set(TBufRecord(TBufCount() - 1), MARK_PRINTED_AGAIN);
}

// A correction key whose type would cancel the shown ticket: the cancel of a stored ticket
// is not offered, the key is refused (error 1) for a manager and needs the manager right
// otherwise. Other correction keys are not taken.
int cancel_key(u16 key) {
  if (!correction_of_type(static_cast<u8>(key - CODE_CORR_BASE), CORR_TYPE_CANCEL_SHOWN)) return 0;
  if (CheckManager(STATUS_MANAGER) != 0) ErrorNumber.set(ERR_INVALID_ENTRY);
  return 1;
}

// A copy of the shown ticket on the printer; the stored ticket's not-printed mark is
// cleared.
int copy() {
  if (Option(OPT_ONE_TICKET_COPY)) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 1;
  }
  if (Option(OPT_COPY_MANAGER) && CheckManager(STATUS_MANAGER) == 0) return 1;
  const bool second_form =
      Option(OPT_COPY_INVOICE) || Option(OPT_COPY_INVOICE_2) || Option(OPT_COPY_INVOICE_3);
  WM_TicketCopy.set(second_form ? COPY_SECOND_FORM : COPY_PLAIN);
  mark_invoiced_copy();
  PrintTicketCopy();
  CheckEJournal(5);
  return 1;
}

}  // namespace

void CheckCancel() {
  const int count = TBufCount();
  for (int i = 3; i < count; ++i) {
    const u16 code = TRecCode(TBufRecord(i));
    if (code < CODE_CORR_FIRST || code > CODE_CORR_LAST) continue;
    const u8 number = static_cast<u8>(code - CODE_CORR_BASE);
    if (correction_of_type(number, CORR_NEXT_SALE)) {
      WM_ActiveCorr.set(number);
      return;
    }
  }
}

namespace {

// The text journal's keys: the cursor keys open it and move in it, the print keys print
// while it shows; any other key but the entry's closes it (and is not taken).
int text_keys(u16 key) {
  switch (key) {
    case CODE_UP:
    case CODE_DOWN:
    case CODE_PAGE_UP:
    case CODE_PAGE_DOWN:
      return TextJournal(key);
    case CODE_SUBTOTAL:
    case CODE_NTX_SUBTOTAL:
      if (WM_CrtMode.get() == CRT_TEXT_JOURNAL) return TextJournal(key);
      return 0;
    default:
      if (key > CODE_CHAR_LAST) CloseTextJournal();
      return 0;
  }
}

}  // namespace

int DisplayEJournal(u16 key) {
  const u8 lock = LockPosition.get();
  const bool allowed = (lock == LOCK_R || lock == LOCK_M) && WM_TransState.get() == 0 &&
                       !(AM_ClerkCount.get() != 0 && WM_ClerkNo.get() == 0);
  if (text_journal()) {
    if (allowed) return text_keys(key);
    CloseTextJournal();
    return 0;
  }
  if (!binary_journal() || !allowed) return 0;
  if (key >= CODE_CORR_FIRST && key <= CODE_CORR_LAST && shown()) return cancel_key(key);
  switch (key) {
    case CODE_UP:
    case CODE_PAGE_UP:
      if (WM_EntryLen.get() != 0) {
        u32 number = 0;
        if (!TypedTicketNumber(number)) return 1;
        return find(FIND_NUMBER, number);
      }
      return find(FIND_PREVIOUS, 0);
    case CODE_DOWN:
    case CODE_PAGE_DOWN:
      return find(shown() ? FIND_NEXT : FIND_OLDEST, 0);
    case CODE_SUBTOTAL:
    case CODE_NTX_SUBTOTAL:
      return shown() ? copy() : 0;
    default:
      // Entry keys build the number of the next search; others leave the browser.
      if (key > CODE_CHAR_LAST) close_browser();
      return 0;
  }
}
