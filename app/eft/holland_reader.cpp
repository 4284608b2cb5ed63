// The line of the stored-value card readers of types 52 and 55 (see holland_reader.h): the
// errors of a failed exchange and the plan of a booking.
#include "app/eft/holland_reader.h"

#include "app/eft/cardtable.h"

using namespace holland;

namespace holland {

// A failed exchange or card wait: its error (51, or 52 for the clear key or the end of the
// card wait) stands.
u32 reader_failed() {
  if (ErrorNumber.get() == 0) ErrorNumber.set(ERR_EFT_COMM);
  return 0;
}

// false when the card table refuses the card (error 83) or the amount does not fit the
// reader's 3 bytes (error 20). A card accepted with flag is credited with 0; otherwise a
// sale is a debit and a refund a credit, swapped while a void is in progress.
bool plan_booking(u32 card, u32 balance, const Bcd* amount, Booking& b) {
  const int verdict = CheckCardTable(1, card);
  if (verdict == 0) return false;
  const bool flagged = verdict == 2;
  b.value = flagged || amount == nullptr ? 0 : BcdDWord(*amount);
  if (b.value > READER_AMOUNT_MAX) {
    too_wide();
    return false;
  }
  b.command = flagged || refund_of(amount) ? CMD_CREDIT : CMD_DEBIT;
  DWordBcd(b.old_balance, balance);
  Bcd value{};
  DWordBcd(value, b.value);
  b.new_balance = b.old_balance;
  if (b.command == CMD_DEBIT)
    BcdSub(b.new_balance, value);
  else
    BcdAdd(b.new_balance, value);
  return true;
}

}  // namespace holland
