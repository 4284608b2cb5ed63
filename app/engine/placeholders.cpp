// Neutral stand-ins for services of the transaction engine that are not built yet: each
// does nothing and returns the value that means "nothing there".
#include "app/engine/hold.h"
#include "app/engine/macro.h"
#include "app/engine/records.h"

void CheckTimeMacro(int) {}
void InitMacro() {}
void MacroProcessing() {}

int ReadMacro() {
  return 0;
}
void RW_TJournal(int) {}
void TransactionHold(int) {}
int OpenSeat(int) {
  return 0;
}
void GetInvoiceName() {}
// Programs whose files are not built have no lines.
int ProgMacro(int, char*, int) {
  return 0;
}
