// Services of the service program's later modules that the board layer, the command layer,
// the start-up and the touch input call: the UDP and web service, the Ethernet adapter, the
// remote command server, the customer display, the fiscal memory module, subcontroller
// programming, the printer and the menus' power-fail flag and removable media. Each is declared
// here once; until its module is built, placeholders.cpp holds a neutral stand-in that does nothing
// and gives "nothing there".
#pragma once

#include "service/hal_dalvex.h"

namespace dvs {

// UDP record service and web page: mode 1 starts, 2 stops, others poll.
void JNet(int mode);
// True while a UDP exchange is in progress (its answer goes back by UDP).
bool JNetUDPTraffic();
// Sends the data as one datagram to the peer of the exchange; 1, else 0.
int JNetUDPTxd(const u8* data, u16 len);
// Takes the own address, net mask and gateway (12 bytes, each in dotted order); `apply`
// hands them to the system.
void ENET_Put_IP_ADDR(const u8* config, int apply);

// The remote command server's debug layer: 0 when ready (anything else ends the program).
int DBG_Linux_Init();
void DBG_Linux_DeInit();

// Customer display: identify ("GI"), its type (0 none, 'A', 'R', 'S'), contrast, mode, clear.
void LCD_Init();
u8 LCD_Get_Type_Display();
u8 LCD_Get_Contr();
void LCD_Set_Contr(u8 value);
void LCD_SetMode(u8 mode);
void LCD_Clear();

// Fiscal memory module: test and size it; its size in bytes (0 without a module).
void FMP_Init();
u32 FMP_Get_Size();

// Subcontroller programming: start the board's application from its boot block (1 on
// success), the machine type (read from the board when asked), the fiscal recovery state.
int PSBC_Jump_To_Application();
u8 PSBC_GetMaschineType(int read);
int PSBC_GetFM_Recover();

// Printer: its type (0 none), initialise it as a type, read and set its energy level.
u8 PRN_Get_Type_Printer();
int PRN_Init_Printer(u8 type);
u8 PRN_GetEnergy_Level();
int PRN_SetEnergy_Level(u8 level);

// The menus: sets the power-fail flag (it then ends every menu); looks for a removable medium
// and sets the update source folder to it (true) or to the download folder (false).
void DV_Set_PowerFail();
bool SERV_Check_USB_Stick_Connect();

}  // namespace dvs
