// Neutral stand-ins for services of programming and communication that are not built yet:
// each does nothing and returns the value that means "nothing there".
#include "app/comm/comm.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/error.h"

void CheckNetwork() {}
void NetBufMarker(int, int) {}
int NetwPaperStatus(int) {
  return 1;
}
int NetwPaperCheck(int) {
  return 1;
}
u8 McStatus[MC_REGISTERS + 1] = {};
void UpdateFTP(int) {}
void FTP_Report() {}
u8 NetwActive = 0;
void NetworkAddBal(char, const Bcd&) {}
int NetworkCmdBal(u16, u16, char) {
  return 0;
}
void NetworkSendItem(u16, u16, const u8*, int) {}
void NetworkAssignBal(u16, u16, const Bcd&) {}
void NetworkSendClerk(int, u16, u32, u32) {}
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
int SendFloatRequest(int, u16, u16, u8*, int) {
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
int HWTest(int) {
  return 0;
}
void NetworkTxMcStatus(int) {}
void FTP_ACNielsen() {}
