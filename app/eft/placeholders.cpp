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

int EftUSA(int, Bcd*) {
  return not_built();
}

void MPS_Init() {}
int Verifone_Pin(int, const Bcd*) {
  return 0;
}
void DTC_CloseBatch() {}
void DTC_OpenBatch() {}
void DTC_Manager(int) {}
void PrintAgreement() {}
