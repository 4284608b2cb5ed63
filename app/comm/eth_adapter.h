// The register's Ethernet frame adapter: the link set-up and close-down under the network
// services (JNetStatus bit 0), and the frame layer of the small TCP/IP stack of
// common/drv_tcp.h that both programs carry. In the register the stack receives no frames (its
// traffic goes through the sockets of app/core/lx_pkt.h), so the frame readers see no frame; they
// are kept whole for the stack's interface.
#pragma once

#include "app/core/memory.h"
#include "common/drv_tcp.h"

// The receive frame: at most ETH_FRAME_MAX bytes, its length P_Length and the read position
// bufp (never past the buffer).
inline constexpr int ETH_FRAME_MAX = 1514;
extern u8 BUF[ETH_FRAME_MAX];
extern u16 bufp;
extern u16 P_Length;
// The own MAC address (zeros while the link is down).
extern u8 MyMAC[6];
// The timer of the TCP stack: advanced every 250 ms by the UDP receive (UDPReceive), cleared
// by InitTimer: ISNGenHigh counts the steps, count250 the milliseconds since the last one.
extern u16 ISNGenHigh;
extern u16 count250;

// Brings the link up (JNetStatus 1, MyMAC from eth0) or leaves it down (JNetStatus 0).
void Init8900();
// Closes the link's sockets when it is up; the link is down afterwards.
void Close8900();
int Read8900();
u16 ReadFrame8900();
u16 ReadFrameBE8900();
u16 ReadHB1ST8900();
void CopyFromFrame8900(u8* destination, int n);
void DummyReadFrame8900(int n);
int CopyToFrame8900(const u8* frame, int length);
void InitTimer();
void Write8900();
void RequestSend();
void WriteFrame8900();
void ReleaseTimer();
int Rdy4Tx();

// The register's build of the TCP/IP stack on this adapter (5 sockets, 16-bit timer starts).
// The register polls it never (its frame layer receives nothing): its open and close start and
// stop the link, and it builds the register network's datagrams.
using RegisterStack = jtcp::TcpStack<5, u16>;
extern RegisterStack RegisterTcp;
void TCPLowLevelInit();
void TCPLowLevelClose();
// The UDP frame of the stack for UDPTxDataCount bytes (at UDP_DATA_AT) from port 2031 to port
// 2031 of register n of the network (its MAC from MC_MAC, its address from AM_OwnIpAddr with
// n - 1 added to the last byte): 1, or 0 when n is no register or its address leaves 1-254.
int PrepareUDP_JNET_FRAME(int n);
// The same frame built and sent: 1, or 0.
int UDPTransmitJNet(int n);
