// Neutral stand-ins for services of reports, journal and fiscal devices that are not built
// yet: each does nothing and returns the value that means "nothing there".
#include "app/reports/reports.h"

int CIS_LastDate(int) {
  return 0;
}
void FIP_Init(int) {}

int FipProcessing(u16, int, int, int) {
  return 1;
}
int FIP_ClerkProcessing() {
  return 1;
}
void FiscalCmd(int) {}
int CIS_Croatia(int) {
  return 1;
}
int FIP_CursorDown() {
  return 1;
}
void FIP_Clear() {}
int FIP_TenderProcessing(int, int, const Bcd&, const Bcd&) {
  return 1;
}
void FIP_Error() {}
void CIS_TBuf(int, int, int) {}
int FIP_MergePlu(int) {
  return 1;
}
