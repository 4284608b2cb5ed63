// Neutral stand-ins for services of the payment terminal drivers that are not built yet.
// A driver not built yet refuses like the stub drivers: error 6 and 0, so that a terminal
// whose driver is missing never approves a payment. The other services do nothing and
// return the value that means "nothing there".
#include "app/core/main.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/error.h"

namespace {

int not_built() {
  ErrorNumber.set(ERR_INVALID_FUNCTION);
  return 0;
}

}  // namespace

void MPS_Init() {}
// The PIN pad: its reset (mode 2) does nothing; it reads no card and takes no PIN.
int Verifone_Pin(int mode, const Bcd*) {
  return mode == 2 ? 0 : not_built();
}
