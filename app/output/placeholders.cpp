// Neutral stand-ins for services of screens and printing that are not built yet: each does
// nothing and returns the value that means "nothing there".
#include "app/output/calibrate.h"
#include "app/output/crt.h"
#include "app/output/kitchen.h"
#include "app/output/logo.h"
#include "app/output/screen.h"
#include "app/output/slip.h"
#include "app/output/tablemap.h"

void CrtClear(int) {}
void CrtPuts(const char*) {}
int CrtSelection(u16, int) {
  return 0;
}
void CrtMenu(int, int) {}
int CrtCheck(u16) {
  return 0;
}
int CrtTransaction(u16) {
  return 0;
}
void CrtStatus() {}
void DisplayLine(int, int, const char*) {}
u16 MenuMode = 0;
u16 MenuKeyCode = 0;
u16 MenuSelection = 0;
int V_Crt_Lines = 0;
void POS_Calibrate(int) {}
void SelectSlip(int) {}
void EjectSlip(int) {}
int Validate(const char*, const Bcd*) {
  return 1;
}
void PrintLogo(int, int) {}
void ExternalLogoInit(int) {}
int CheckMap(u16, int, int) {
  return 0;
}
void PrintBarcode() {}
void PrintBarcode(int, u16, const char*) {}
void PrintQRCode() {}
void PrintTicketCopy() {}
int CrtContrast(int, u16) {
  return 0;
}
void CrtCheckEntry() {}
void ProcessKp() {}
int PrintKPLine(int, const char*) {
  return 1;
}
void PrintOrderCount(int) {}
u8 KpTransfer() {
  return 0;
}
void CrtVoid() {}
int POS_DisplayMap(int) {
  return 0;
}
