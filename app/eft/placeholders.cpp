// Neutral stand-ins for services of the payment terminal drivers that are not built yet:
// each does nothing and returns the value that means "nothing there".
#include "app/eft/eft.h"

int JE_Process(int, int) {
  return 0;
}
int EftDenmark(int, int) {
  return 0;
}
void MPS_Init() {}
int CardCompulsory() {
  return 1;
}
int Verifone_Pin(int, const Bcd*) {
  return 0;
}
void CloseDanskEFT() {}
int ZVT700Closing() {
  return 1;
}
void DTC_CloseBatch() {}
void DTC_OpenBatch() {}
int NL_Loyalty() {
  return 0;
}
int RW_CardRecord(int, int) {
  return 0;
}
void OpenDanskEFT() {}
void DTC_Manager(int) {}
// Without the card table program 50 has no lines.
int ProgCardTable(int, char*, int) {
  return 0;
}
int EFT_Command(int, int) {
  return 0;
}
