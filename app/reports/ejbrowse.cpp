// The journal browser of the register screen: a binary journal ticket by ticket in the order
// list (the previous, the next, the one of an entered receipt number) with a copy of the
// shown ticket on the printer.
#include <cstring>

#include "app/core/am.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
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
  show_ticket();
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
  PrintTicketCopy();
  CheckEJournal(5);
  return 1;
}

}  // namespace

int DisplayEJournal(u16 key) {
  if (!binary_journal()) return 0;
  const u8 lock = LockPosition.get();
  if ((lock != LOCK_R && lock != LOCK_M) || WM_TransState.get() != 0) return 0;
  if (AM_ClerkCount.get() != 0 && WM_ClerkNo.get() == 0) return 0;
  switch (key) {
    case CODE_UP:
    case CODE_PAGE_UP:
      if (WM_EntryLen.get() != 0) {
        GetEntry();
        const u32 number = WM_EntryNumber.get();
        ClearEntry();
        if (number == ENTRY_NO_NUMBER) {
          ErrorNumber.set(ERR_INVALID_ENTRY);
          return 1;
        }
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
