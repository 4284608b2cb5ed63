// Neutral stand-ins for services of screens and printing that are not built yet: each does
// nothing and returns the value that means "nothing there".
#include "app/output/crt.h"
#include "app/output/kitchen.h"
#include "app/output/screen.h"

void ProcessKp() {}
int PrintKPLine(int, const char*) {
  return 1;
}
void PrintOrderCount(int) {}
u8 KpTransfer() {
  return 0;
}
