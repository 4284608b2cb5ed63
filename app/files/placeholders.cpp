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
void CheckFloatClerk(int) {}
void PrintEndorsement(u16) {}
void InitPoRa() {}
void InitEndorse() {}
void PoRaProcessing(int) {}
int ReadPoRa() {
  return NotBuilt();
}
int AddPoRaTotal() {
  return 0;
}
int CheckCoupon(int, const Bcd&) {
  return 0;
}
int ClerkIntCmd(int, int) {
  return 1;
}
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
