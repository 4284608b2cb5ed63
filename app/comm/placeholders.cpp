// Neutral stand-ins for services of programming and communication that are not built yet:
// each does nothing and returns the value that means "nothing there".
#include "app/comm/comm.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/error.h"

void CheckNetwork() {}
void JNet(int) {}
void NetBufMarker(int, int) {}
int CheckMaxVatRcptNum() {
  return 1;
}
int NetwPaperStatus(int) {
  return 1;
}
u8 McStatus[MC_REGISTERS + 1] = {};
void UpdateFTP(int) {}
int ExitProgramming() {
  return 0;
}
int GetProgInfo(ProgField*) {
  return 1;
}
u16 ProgWord(int, u32 value, u32) {
  return static_cast<u16>(value);
}
u16 ProgBits(int, int, u16 value) {
  return value;
}
u32 ProgMaxDWord(int, u32 value, int) {
  return value;
}
u32 ProgHexDWord(int, u32 value) {
  return value;
}
int CheckProgramming() {
  return 0;
}
int StartProgramming(int) {
  return 0;
}
int ProgramDump() {
  return 0;
}
int FTP_Check(int) {
  return 0;
}
u8 NetwActive = 0;
void NetworkAddBal(char, const Bcd&) {}
void NetworkCmdBal(u16, u16, char) {}
void NetworkSendClerk(int, u16, u32, u32) {}
void PrntVatRcptNum() {}
int PrintProgMode(int, int, int) {
  return 1;
}
void NetworkSendPlu(char, u32) {}
int SendNetwork(const u8*, int) {
  return 1;
}
void WaitNetReleased() {}
u16 NetReplyAnswer() {
  return 0;
}
void NetReplyRepeat() {}
int JNetUDPTxd(const u8*, int) {
  return 0;
}
int JNetUDPRxd() {
  return 0;
}
int FTP_SendCommand(const char*, const char*) {
  return 0;
}
// Without a network only the register itself answers.
int NetwMcCheck(int r) {
  return r != 0 && r == Param(P_REGISTER) ? 1 : 0;
}
int SendReportRequest(int, int) {
  return 0;
}
int GetReportTotal(u8* out) {
  out[0] = '0';
  return 0;
}
// Without the hotel link no room is charged.
int ROOM_Charge(int) {
  ErrorNumber.set(ERR_INVALID_FUNCTION);
  return 0;
}
void FTP_Transfer(u16) {}
void FTP_ACNielsen() {}
int GetProgLine(int, char*, int) {
  return 0;
}
