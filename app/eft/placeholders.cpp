// Neutral stand-ins for services of the payment terminal drivers that are not built yet.
// A driver not built yet refuses like the stub drivers: error 6 and 0, so that a terminal
// whose driver is missing never approves a payment. The other services do nothing and
// return the value that means "nothing there".
#include "app/eft/eft.h"

void MPS_Init() {}
