// Neutral stand-ins for services of the transaction engine that are not built yet: each
// does nothing and returns the value that means "nothing there".
#include "app/engine/discount.h"
#include "app/engine/hold.h"
#include "app/engine/macro.h"
#include "app/engine/records.h"

void CheckTimeMacro(int) {}
void InitMacro() {}
void InitDisc() {}
void DiscProcessing(int) {}
void MacroProcessing() {}

int ReadDisc() {
  return 0;
}
void DiscExtractVat1(int) {}
int ReadMacro() {
  return 0;
}
void RW_TJournal(int) {}
void TransactionHold(int) {}
int OpenSeat(int) {
  return 0;
}
void GetInvoiceName() {}
int AddDiscTotal() {
  return 0;
}
// Programs whose files are not built have no lines.
int ProgDisc(int, char*, int) {
  return 0;
}
int ProgMacro(int, char*, int) {
  return 0;
}
int CheckDiscSubt(int) {
  return 1;
}
