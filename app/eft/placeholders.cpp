// Neutral stand-ins for services of the payment terminal drivers that are not built yet.
// A driver not built yet refuses like the stub drivers: error 6 and 0, so that a terminal
// whose driver is missing never approves a payment. The other services do nothing and
// return the value that means "nothing there"; the card table's records say that they are
// not built (NotBuilt), so that the PC link answers that it cannot serve them.
#include "app/core/main.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/error.h"

namespace {

int not_built() {
  ErrorNumber.set(ERR_INVALID_FUNCTION);
  return 0;
}

}  // namespace

int EftFrance(Bcd*) {
  return not_built();
}
int EftNorway(int, Bcd*, Bcd*) {
  return not_built();
}
int EftSingapore(Bcd*) {
  return not_built();
}
int EftHolland(int, Bcd*) {
  return not_built();
}
int EftSweden(int, Bcd*, Bcd*) {
  return not_built();
}
int EftSwiss(int, Bcd*, Bcd*) {
  return not_built();
}
int EftUSA(int, Bcd*) {
  return not_built();
}
int EftTyro(Bcd*, Bcd*) {
  return not_built();
}
int Eft_EBS(Bcd*, Bcd*) {
  return not_built();
}
int Eft_SA(Bcd*, Bcd*) {
  return not_built();
}
int EftCzech(int, Bcd*, Bcd*) {
  return not_built();
}
int DebetHolland(int, Bcd*) {
  return not_built();
}

int JE_Process(int, int) {
  return 0;
}
void MPS_Init() {}
int CardCompulsory() {
  return 1;
}
int Verifone_Pin(int, const Bcd*) {
  return 0;
}
void DTC_CloseBatch() {}
void DTC_OpenBatch() {}
int NL_Loyalty() {
  return 0;
}
int RW_CardRecord(int, int) {
  return NotBuilt();
}
void DTC_Manager(int) {}
// Without the card table program 50 has no lines.
int ProgCardTable(int, char*, int) {
  return 0;
}
void CEPA_Info(const u8*) {}
void CEPA_Text(int) {}
void PrintAgreement() {}
