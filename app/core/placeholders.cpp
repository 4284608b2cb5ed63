// Neutral stand-ins for services of the register runtime that are not built yet: each does
// nothing and returns the value that means "nothing there".
#include <cstring>

#include "app/core/exdisp.h"
#include "app/core/font.h"
#include "app/core/hw_mlinux.h"
#include "app/core/input_event.h"
#include "app/core/jh_pos.h"
#include "app/core/lineout.h"
#include "app/core/picture.h"
#include "app/core/scanner.h"
#include "app/core/timer.h"
#include "app/core/usb.h"

u16 KbHit() {
  return 0;
}
u16 Getch() {
  return 0;
}
u8 ReadCentralLock() {
  return 0;
}
int InitSerialPort(int, int, int) {
  return 0;
}
u16 Read232(int, u16) {
  return 0xFF00;
}
void ResetBuffers() {}
void CheckSpooler() {}
void InternalPrinterInit(int) {}
void InternalLogoInit(int) {}
void SetKeyTone(int) {}
void SetContrast() {}
void DisplayInit(int, int, int) {}
void PutsO(const char*, const char*) {}
void Buzzer(u16) {}
int CheckProgKey(int) {
  return 0;
}
void ReleaseKey() {}
u8* KeyRecordPtr(int, int) {
  return nullptr;
}
void Delay(u16) {}
void ReadTimeDate(u8* record) {
  std::memset(record, 0, 8);
}
int WriteTimeDate(const u8*) {
  return 0;
}
void InitHardWare() {}

int CheckScanners(int) {
  return 0;
}
int CheckCardReader() {
  return 0;
}
void CheckTime() {}
void C_CheckEvent() {}
void InitFont() {}
void POS_InitKeyBmp(int, int) {}
int OutPut(const Bcd*, const char*, const Bcd*) {
  return 1;
}
void OutPutStr(const char*) {}
void ExCustCmd(int) {}
void ExOperDisplay(const char*, const char*) {}
int Read232Input(int, int) {
  return 0;
}
int USB_Command(int) {
  return 0;
}
int HW_SerialPort(int, int) {
  return 0;
}
void HW_Init232(int, int, int) {}
int HAL_GPIO_Init(int, int) {
  return 0;
}
void HAL_GPIO_DeInit(int) {}
void POS_InitText(int) {}
