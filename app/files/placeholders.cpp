// Neutral stand-ins for services of the article, payment and staff files that are not built
// yet: each does nothing and returns the value that means "nothing there".
#include "app/files/files.h"

void ZorvelInfo(int) {}
void CheckFloatClerk(int) {}
void CheckUpdatePlu() {}
int ReadTax() {
  return 0;
}
int ReadCurr() {
  return 0;
}
int ReadSTlzr() {
  return 0;
}
int ReadClerk() {
  return 0;
}
int ReadSalPer() {
  return 0;
}
int ReadDrawer() {
  return 0;
}
void PrintEndorsement(u16) {}
void ProcessDNumber(int, u16) {}
void GetTax(Bcd& amount) {
  amount = ZERO;
}
void InitPlu() {}
void InitTax() {}
void InitClerk() {}
void InitSalPer() {}
void InitTender() {}
void InitDrawer() {}
void InitPoRa() {}
void InitCurr() {}
void InitModi() {}
void InitEndorse() {}
void InitMenu() {}
void InitLevel() {}
void InitTType() {}
void InitSTlzr() {}
void InitWlu() {}
void InitAction() {}
void LevelProcessing() {}
void TTypeProcessing() {}
void MenuProcessing(int) {}
void TenderProcessing() {}
void DrawerProcessing() {}
void PoRaProcessing(int) {}
void CurrProcessing() {}
void WluProcessing() {}
void ClerkProcessing() {}
void SalPerProcessing() {}
void ModiProcessing() {}
void PluProcessing() {}
u32 FindPluIndex(int, int, const Bcd&) {
  return 0;
}
