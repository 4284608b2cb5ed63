// Neutral stand-ins for services of the transaction engine that are not built yet: each
// does nothing and returns the value that means "nothing there"; the Read of a file not
// built says so (NotBuilt), so that the PC link answers that it cannot serve the file.
#include "app/core/main.h"
#include "app/engine/hold.h"
#include "app/engine/macro.h"
#include "app/engine/records.h"

void CheckTimeMacro(int) {}
void InitMacro() {}
void MacroProcessing() {}

int ReadMacro() {
  return NotBuilt();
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
