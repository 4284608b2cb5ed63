// Neutral stand-ins for services of the register runtime that are not built yet: each does
// nothing and returns the value that means "nothing there".
#include "app/core/exdisp.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/lineout.h"
#include "app/core/scanner.h"
#include "app/core/timer.h"

int CheckScanners(int) {
  return 0;
}
int CheckCardReader() {
  return 0;
}
void CheckTime() {}
int OutPut(const Bcd*, const char*, const Bcd*) {
  return 1;
}
void OutPutStr(const char*) {}
void ExCustCmd(int) {}
void ExCustDisplay(const char*, const char*) {}
