// Services of the service program's later modules that the board layer, the command layer,
// the start-up and the menus call: the UDP and web service, the Ethernet adapter, the remote
// command server and the service centre's menus. Each is declared here once and defined in its
// module.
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

// Remote records: one round of the remote command server on COM1, COM2 and the USB device
// port and of the UDP and web service; every wait of the program serves it.
void SERV_Check_Communication();

// The service centre's menus (the argument is not used): the update menu (1 when the update
// asks for a restart; "-ca" opens it again after the restart it asked for), the settings
// menu, the hardware test menu, the information screen and the development tests (their
// code: ESC, the power button or power fail).
int DV_Update(int);
int DV_Settings(int);
int DV_HardwareTest(int);
int DV_Information(int);
u16 DV_DevTest();

}  // namespace dvs
