// Neutral stand-ins for services of the article, payment and staff files that are not built
// yet: each does nothing and returns the value that means "nothing there". The Read of a file
// not built says so (NotBuilt), so that the PC link answers that it cannot serve the file.
#include "app/core/main.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/files/files.h"

int ReadSTlzr() {
  return NotBuilt();
}
void InitSTlzr() {}
void InitAction() {}
int ReadAction() {
  return NotBuilt();
}
int AddSTlzrTotal() {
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
void PrintSTlzr(const Bcd&) {}
int AGE_Control(int, const char*) {
  return 0;
}
void Action_Add(u8, u8, u8, const Bcd&, const Bcd&) {}
int EndorseInfo() {
  return 0;
}
// Programs whose files are not built have no lines.
int ProgSTlzr(int, char*, int) {
  return 0;
}
int ProgAction(int, char*, int) {
  return 0;
}
int Action_Used() {
  return 0;
}
