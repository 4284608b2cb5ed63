// Neutral stand-ins for services of screens and printing that are not built yet: each does
// nothing and returns the value that means "nothing there".
#include "app/core/input_event.h"
#include "app/output/crt.h"
#include "app/output/keypad.h"
#include "app/output/kitchen.h"
#include "app/output/logo.h"
#include "app/output/message.h"
#include "app/output/screen.h"
#include "app/output/slip.h"
#include "app/output/touch.h"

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
u16 MenuCap_2 = 0;
u16 KeyPadDown = 0;
u16 KeyPadKeyCode = 0;
int POS_qwerty(int, int) {
  return 0;
}
u16 Get_Qwerty(int) {
  return 0;
}
void ReDrawKey() {}
int POS_KeyPad(int, int, int, int, const char*) {
  return 0;
}
u16 C_KeyNo = 0;
u16 KeyDown = 0, ClerkDown = 0, RonDown = 0, LockDown = 0;
u16 MenuDown = 0;
u16 M_col = 0;
u16 MenuKeys[MENU_KEYS] = {};
int POS_WinMessage(int, const char*, const char*) {
  return 0;
}
void SelectSlip(int) {}
void EjectSlip(int) {}
int Validate(const char*, const Bcd*) {
  return 1;
}
void PrintLogo(int, int) {}
void ExternalLogoInit(int) {}
// Until the touch interface is built, its poll keeps only its first step: the power checks,
// the input devices and the iButton reader (HW_CheckInput).
int POS_Input() {
  return HW_CheckInput();
}
void PrintBarcode() {}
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
void ShowMenu(int, int) {}
void Process_Qwerty(u16) {}
