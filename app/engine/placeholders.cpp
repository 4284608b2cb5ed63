// Neutral stand-ins for services of the transaction engine that are not built yet: each
// does nothing and returns the value that means "nothing there".
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/idreader.h"
#include "app/engine/item.h"
#include "app/engine/keyboard.h"
#include "app/engine/locks.h"
#include "app/engine/macro.h"
#include "app/engine/records.h"
#include "app/engine/salecheck.h"

void CheckKeyboard() {}
int ResetKeyboard() {
  return 0;
}
int CheckEntry(u16) {
  return 0;
}
void ClearEntry() {}
void ConvertEntry2Arab(char*, int, int) {}
void InitKeyboards() {}
void ProcessKey() {}
void CheckError() {}
void CheckLocks() {}
void CheckTimeMacro(int) {}
void InitMacro() {}
void IDR_handleAccount() {}
void InitDisc() {}
void InitCorr() {}
void InitCondi() {}
int ReadCorr() {
  return 0;
}
int ProcessItem(int) {
  return 0;
}
void CheckItemRepeat() {}
int ItemEnd() {
  return 1;
}
int CheckAmtDecimal(const Bcd&) {
  return 1;
}
int CheckInputMask(const Bcd&) {
  return 1;
}
