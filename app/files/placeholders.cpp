// Neutral stand-ins for services of the article, payment and staff files that are not built
// yet: each does nothing and returns the value that means "nothing there". The Read of a file
// not built says so (NotBuilt), so that the PC link answers that it cannot serve the file.
#include "app/core/main.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/files/files.h"

int ZorvelInfo(int) {
  return 0;
}
int ReadSTlzr() {
  return NotBuilt();
}
void PrintEndorsement(u16) {}
void InitPoRa() {}
void InitEndorse() {}
void InitSTlzr() {}
void InitAction() {}
void PoRaProcessing(int) {}
int ReadPoRa() {
  return NotBuilt();
}
int ReadAction() {
  return NotBuilt();
}
int AddSTlzrTotal() {
  return 0;
}
int AddPoRaTotal() {
  return 0;
}
int AddActionTotal() {
  return 0;
}
void Action_Process(int) {}
void Action_UpdateItemizers() {}
void CalculateSTlzr(int, int) {}
void GetSTlzr(Bcd& amount) {
  amount = ZERO;
}
void GetBalanceSTlzr() {}
void BookSTlzrWithTax(int, const Bcd&, const Bcd&) {}
int CheckCoupon(int, const Bcd&) {
  return 0;
}
void PrintSTlzr(const Bcd&) {}
int AGE_Control(int, const char*) {
  return 0;
}
void Action_Add(u8, u8, u8, const Bcd&, const Bcd&) {}
int EndorseInfo() {
  return 0;
}
// Programs whose files are not built have no lines.
int ProgPoRa(int, char*, int) {
  return 0;
}
int ProgEndorse(int, char*, int) {
  return 0;
}
int ProgSTlzr(int, char*, int) {
  return 0;
}
int ProgAction(int, char*, int) {
  return 0;
}
int Action_Used() {
  return 0;
}
