// Neutral stand-ins for services of reports, journal and fiscal devices that are not built
// yet: each does nothing and returns the value that means "nothing there".
#include "app/reports/reports.h"

int CIS_LastDate(int) {
  return 0;
}
int CIS_Croatia(int) {
  return 1;
}
void CIS_TBuf(int, int, int) {}
