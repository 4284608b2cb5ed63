// Neutral stand-ins for services of the service program's modules that are not built yet
// (declared in service.h): each does nothing and returns the value that means "nothing
// there".
#include "service/service.h"

namespace dvs {

void JNet(int) {}
bool JNetUDPTraffic() {
  return false;
}
int JNetUDPTxd(const u8*, u16) {
  return 0;
}
void ENET_Put_IP_ADDR(const u8*, int) {}

int DBG_Linux_Init() {
  return 0;
}
void DBG_Linux_DeInit() {}

void LCD_Init() {}
u8 LCD_Get_Type_Display() {
  return 0;
}
u8 LCD_Get_Contr() {
  return 0;
}
void LCD_Set_Contr(u8) {}
void LCD_SetMode(u8) {}
void LCD_Clear() {}

void FMP_Init() {}
u32 FMP_Get_Size() {
  return 0;
}

int PSBC_Jump_To_Application() {
  return 0;
}
u8 PSBC_GetMaschineType(int) {
  return 0;
}
int PSBC_GetFM_Recover() {
  return 0;
}

u8 PRN_Get_Type_Printer() {
  return 0;
}
int PRN_Init_Printer(u8) {
  return 0;
}
u8 PRN_GetEnergy_Level() {
  return 0;
}
int PRN_SetEnergy_Level(u8) {
  return 0;
}

void DV_Set_PowerFail() {}
bool SERV_Check_USB_Stick_Connect() {
  return false;
}

}  // namespace dvs
