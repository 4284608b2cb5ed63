// Neutral stand-ins for services of guest checks and attached devices that are not built
// yet: each does nothing and returns the value that means "nothing there"; the Read of a
// file not built says so (NotBuilt), so that the PC link answers that it cannot serve it.
#include "app/core/main.h"
#include "app/guest/guest.h"

int BalOrderDate(int, u16, const Bcd*) {
  return 0;
}
int ReOrderBal(u16, u16) {
  return 0;
}
