// Neutral stand-ins for services of the transaction engine that are not built yet: each
// does nothing and returns the value that means "nothing there".
#include "app/engine/condiment.h"
#include "app/engine/correction.h"
#include "app/engine/discount.h"
#include "app/engine/fixed.h"
#include "app/engine/hold.h"
#include "app/engine/locks.h"
#include "app/engine/macro.h"
#include "app/engine/records.h"
#include "app/engine/transaction.h"

void CheckLocks() {}
void CheckTimeMacro(int) {}
void InitMacro() {}
void InitDisc() {}
void InitCorr() {}
void InitCondi() {}
int ReadCorr() {
  return 0;
}
int ProcessFixed() {
  return 0;
}
int CheckMultiply() {
  return 0;
}
int CheckCondiments(int) {
  return 0;
}
void CondiProcessing() {}
void CorrProcessing() {}
void DiscProcessing(int) {}
int CheckSoftLock() {
  return 0;
}
void MacroProcessing() {}

void AddCorrTotal() {}
int ReadDisc() {
  return 0;
}
void DiscExtractVat1(int) {}
int ReadMacro() {
  return 0;
}
void RW_TJournal(int) {}
int AddDiscTotal() {
  return 0;
}
void GetInvoiceName() {}
