// Neutral stand-ins for services of programming and communication that are not built yet:
// each does nothing and returns the value that means "nothing there".
#include "app/comm/comm.h"

void CheckComputer() {}
void CheckNetwork() {}
void JNet(int) {}
void NetBufMarker(int, int) {}
int ExitProgramming() {
  return 0;
}
