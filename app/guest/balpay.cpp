// The payment of a guest check at the first tender: a check is paid only after its bill was
// marked (the bill-mark key; option 35 pays without one); the marked check is stored with
// the sale and closed by the kind's own balance-function key, which prints its bill, so that
// the tender pays the whole check and not just the items of this ticket.
#include <array>
#include <cstring>

#include "app/comm/comm.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/timer.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/salecheck.h"
#include "app/engine/transaction.h"
#include "app/guest/guest.h"

namespace {

constexpr int CHECK_DISCOUNT_AT_CLOSE = 3;
constexpr int SUBTOTAL_OF_SALE = 2;
constexpr u16 CHARGE_TIME = 1;

// The entry and the key of the tender, kept while the balance-function key runs.
struct EntryState {
  u16 key = KeyCode.get();
  u8 len = WM_EntryLen.get();
  u32 number = WM_EntryNumber.get();
  u8 multiply = WM_MultiplyCount.get();
  Bcd quantity = LoadBcd(WM_ItemQtyBcd);
  void Restore() const {
    KeyCode.set(key);
    WM_EntryLen.set(len);
    WM_EntryNumber.set(number);
    WM_MultiplyCount.set(multiply);
    StoreBcd(WM_ItemQtyBcd, quantity);
  }
};

u16 close_key(u16 kind) {
  switch (kind) {
    case TREC_TABLE:
      return CODE_BALF_BASE + 1;
    case TREC_ROOM_CHECK:
      return CODE_BALF_BASE + 2;
    case TREC_ACCOUNT:
      return CODE_BALF_BASE + 3;
    default:
      return 0;
  }
}

// The mark is the bill's (a function of type 1, or 3 in a sale), not a split count's, whose
// part invoices the end of the sale prints.
bool bill_marked() {
  // The function in work is read back as it was, with what the sale changed in it.
  constexpr u32 SIZE = WM_BalFType.offset + 2 - WM_BalFNo.offset;
  std::array<u8, SIZE> kept;
  std::memcpy(kept.data(), WM_BalFNo.ptr(), SIZE);
  WM_BalFNo.set(WM_SplitState.get());
  const int type = ReadBalF() != 0 ? WM_BalFFuncType.get() : -1;
  std::memcpy(WM_BalFNo.ptr(), kept.data(), SIZE);
  return type == BFT_BILL_MARK || type == BFT_PRINT_OR_MARK;
}

}  // namespace

int PrintBalInvoice() {
  const u16 kind = WM_TicketBalKind.get(), number = WM_TicketBalNo.get();
  if (CheckBalClerk(1, kind) == 0) return 0;
  const u8 state = WM_BalState.get();
  const bool counts = WM_NoCount.get() == 0;
  const bool marked = WM_SplitState.get() != 0;
  // A sale on the open check pays it only after its bill was marked; a split part (states 5
  // and 8) is paid as it stands.
  if (state == BSTATE_OPEN && !marked && !Option(OPT_PAY_UNBILLED_CHECK) && counts) {
    ErrorNumber.set(ERR_PRINT_INVOICE);
    return 0;
  }
  if (NetworkCmdBal(kind, number, 'N') != 0) return 0;
  // Only a sale on the open check is closed here: a bill printed by its key (or a split part,
  // a recalled sale) is already the ticket that the tender pays.
  // Option 35 pays a check without a mark whole, as the mark would: paying only the items
  // of this ticket would lose those stored on the check, which the end of the sale clears.
  const bool unmarked = !marked && Option(OPT_PAY_UNBILLED_CHECK);
  if (state != BSTATE_OPEN || !counts || (!unmarked && !bill_marked())) return 1;
  const u16 key = close_key(kind);
  if (key == 0) {
    if (unmarked) return 1;  // a check of no kind has no key to close it: the sale is paid
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  if (StoreInvoice(0, ZERO) == 0) return 0;
  const EntryState entry;
  // A check whose time runs is refused until its time is charged (time out first).
  ProcessTime(CHARGE_TIME);
  if (ErrorNumber.get() != 0) return 0;
  CheckBalance(CHECK_DISCOUNT_AT_CLOSE);
  u16 seats[7] = {};
  if (GetSeats(seats) != 0) {
    // The last seat becomes the current one; the sale's check stays the table's first seat,
    // from which the subtotal and the service find each seat's check.
    const u16 first_seat = WM_TicketBalNo.get();
    SetLastSeat();
    WM_TicketBalNo.set(first_seat);
    TransactionSubt(SUBTOTAL_OF_SALE);
  }
  WM_EntryLen.set(0);
  WM_EntryNumber.set(0);
  WM_MultiplyCount.set(0);
  // Without a mark the kind's own function stands for the bill: its key closes the check
  // and prints the bill by that function's routing.
  if (unmarked) WM_SplitState.set(static_cast<u8>(key - CODE_BALF_BASE));
  KeyCode.set(key);
  BalFProcessing();
  entry.Restore();
  if (ErrorNumber.get() != 0 && unmarked) WM_SplitState.set(0);
  return ErrorNumber.get() == 0 ? 1 : 0;
}
