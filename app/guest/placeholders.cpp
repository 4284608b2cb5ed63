// Neutral stand-ins for services of guest checks and attached devices that are not built
// yet: each does nothing and returns the value that means "nothing there"; the Read of a
// file not built says so (NotBuilt), so that the PC link answers that it cannot serve it.
#include "app/core/main.h"
#include "app/guest/guest.h"

void DK_Check(int, int, int) {}
void ML_Check(int, int, int) {}
void ML_Init(int) {}
void DK_Init(int) {}
void JA_Init(int) {}
int JA_Check(int, int) {
  return 0;
}
void JA_CheckEJournal(int) {}
u8 JA_InitFlag = 0;
u8 JA_MacAddress[48] = {};
u8 JA_Name[200] = {};
int BBufBackup(int, u16) {
  return 0;
}
int BalOrderDate(int, u16, const Bcd*) {
  return 0;
}
int ReOrderBal(u16, u16) {
  return 0;
}
