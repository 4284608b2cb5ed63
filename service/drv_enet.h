// The service program's Ethernet adapter: the frame layer under its TCP/IP stack (the received
// frame read field by field, whole frames sent through the raw socket of lx_pkt.h) and the
// own IP configuration. Tcp is the stack itself (common/drv_tcp.h) on this adapter.
#pragma once

#include <string>

#include "common/drv_tcp.h"
#include "service/hal_dalvex.h"

namespace dvs {

// The received frame: at most ENET_BUF_SIZE bytes, its length and the read cursor.
inline constexpr int ENET_BUF_SIZE = 1520;
extern u8 enet_buf[ENET_BUF_SIZE];
extern u16 enet_p_length;
extern u16 enet_bufp;
// The own configuration: MAC, and the addresses each in dotted order.
extern u8 MyMAC[6];
extern u8 MyIP[4];
extern u8 SubnetMask[4];
extern u8 GatewayIP[4];
// The Ethernet status: bit 0 the driver is up (the stack's bits in common/drv_tcp.h).
extern u8 JNetStatus;

using ServiceStack = jtcp::TcpStack<3, u32>;
extern ServiceStack Tcp;

void ENET_Init_Driver();
void ENET_Stop_Driver();
int ENET_Read();
u16 ENET_ReadFrameBE();
u16 ENET_ReadFrame();
void ENET_CopyFromFrame(u8* destination, int n);
void ENET_DummyReadFrame(int n);
u16 ENET_ReadHB1ST();
int ENET_CopyToFrame(const u8* frame, int len);
void ENET_Get_IP_ADDR(u8* config);
int ENET_Check_Online();
int ENET_Rdy4Tx();
int ENET_Get_LAN_Number();
void ENET_Write();
void ENET_WriteFrame();
void ENET_RequestSend();
void ENET_Reset_Driver();
void ENET_Backup_IP_ADDR();
void ENET_Restore_IP_ADDR();

// The set-up command that applies an address, netmask and broadcast (the broadcast is the
// address with every host bit set).
std::string ENET_IfConfigLine(const u8* config);

}  // namespace dvs
