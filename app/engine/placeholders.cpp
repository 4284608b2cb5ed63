// Neutral stand-ins for services of the transaction engine that are not built yet: each
// does nothing and returns the value that means "nothing there".
#include "app/engine/condiment.h"
#include "app/engine/correction.h"
#include "app/engine/discount.h"
#include "app/engine/fixed.h"
#include "app/engine/hold.h"
#include "app/engine/item.h"
#include "app/engine/locks.h"
#include "app/engine/macro.h"
#include "app/engine/records.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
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
int ProcessItem(int) {
  return 0;
}
void CheckItemRepeat() {}
int ItemEnd() {
  return 1;
}
int GetDeptTax() {
  return 0;
}
int CheckAmtDecimal(const Bcd&) {
  return 1;
}
int CheckInputMask(const Bcd&) {
  return 1;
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
int CheckManager(u16) {
  return 1;
}

int CheckSelection() {
  return 1;
}
int StoreSelection() {
  return 1;
}
int GetZones(const u8*) {
  return 0;
}
void PrintTip(int) {}
void PrintOfficialMessage() {}
void PrnSubtDomRep(const Bcd&, const char*, const Bcd&, int) {}
int PrintItem(u16, const Bcd&, const Bcd&, const Bcd&) {
  return 1;
}
void CheckDeptTax(int) {}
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
