// Neutral stand-ins for services of screens and printing that are not built yet: each does
// nothing and returns the value that means "nothing there".
#include "app/output/crt.h"
#include "app/output/screen.h"
#include "app/output/slip.h"

void SelectSlip(int) {}
void EjectSlip(int) {}
int Validate(const char*, const Bcd*) {
  return 1;
}
