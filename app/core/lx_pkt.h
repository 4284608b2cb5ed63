// Sockets of the register: the Ethernet set-up, the UDP and TCP sockets of the network
// services, the TCP client slots and the echo test of a peer.
//
// Wire formats (must not change): a register-network datagram is the 5-byte header
// (destination register, sending register, sequence number, type, sub-code) and at most 544
// bytes of data; datagrams to port 2029 carry 6 bytes in front of the frame: the MAC address of
// the device that sent it. The echo request
// is an ICMP echo of 64 bytes.
//
// Every socket is non-blocking, every receive is a poll that returns 0 when nothing came,
// and every wait is bounded; a failure leaves the socket or slot closed and gives 0.
#pragma once

#include "app/core/memory.h"

inline constexpr int UDP_RECORD_PORT = 2030;  // the UDP record service
inline constexpr int NET_UDP_PORT = 2031;     // register network: frames as they are
inline constexpr int NET_REPLY_PORT = 2029;   // register network: frames answered to the sender
inline constexpr int WEB_PORT = 80;
inline constexpr int WEB_BACKLOG = 20;
inline constexpr int NET_FRAME_MAX = 544;   // data bytes of a network frame
inline constexpr int NET_UDP_HEADER = 5;    // header of a frame sent by JNetTxd
inline constexpr int NET_REPLY_PREFIX = 6;  // bytes before the frame on port 2029
inline constexpr int UDP_SEND_MAX = 1500;   // UDPTransmit and TCPTransmit
inline constexpr int ROOM_DEFAULT_PORT = 2015;
inline constexpr int FTP_COMMAND_PORT = 21;
// The endpoint texts of TM (messages.h), each a dotted address ":" port: the TCP printers
// 250-259 (MSG_TCP_PRINTER_FIRST + port mod 10), the spare link, the room-charge server.
// The TCP client slots: 0 network printer or register link, 1 spare link, 2 FTP command,
// 3 FTP data, 5 room-charge link (4 is not used).
inline constexpr int TCP_SLOTS = 6;

// Sets up the Ethernet (argument: the driver number, 3) from the settings in AM and opens the
// sockets; 1 when the link is up, 0 (everything closed) without eth0 or when a socket fails.
// The address of register `n` of the network (base address AM_OwnIpAddr, n - 1 added to its
// last byte) into `ip`; false when that byte would leave 1-254.
bool register_address(int n, u8* ip);
int PktInitDriver(int n);
int CreateSocket(int tcp, int port);
int PktIFConfig(int which, char* text);
int PktGetAddress(u8* buffer);
void PktExitDriver();
int PktTransmit(const u8* frame, int length);
int PktReceive(u8* buffer, int max);

int UDPReceive(u8* buffer, int max);
int UDPTransmit(const u8* data, int length);
// The address of the last sender on port 2030 (as the socket holds it), 0 before any.
u32 UDPPeerAddress();
int JNetRxd();
// The 6 bytes in front of the last frame received on port 2029 (the sending device's MAC
// address); all zero after a frame of port 2031.
const u8* JNetSender();
// The register number 1-24 whose address (register_address) sent the last frame received on
// either port; 0 when the sender has no register's address.
int JNetSenderRegister();
// Keeps the sender of the last frame received on port 2029 as the address of the frame that
// answers it: that frame's repeats (link state 5) go back to it, also when other senders came
// in between.
void JNetKeepSender();
inline constexpr u8 NET_LINK_KEPT_SENDER = 5;
// Sends a register-network frame by UDP: the 5-byte header (destination, this register,
// sequence, type, sub-code) and at most 544 bytes of data; 1 when sent.
int JNetTxd(const u8* data, int length);
int TCPReceive(u8* buffer, int max);
int TCPTransmit(int socket, const u8* data, int length);

int TCP_Open(int slot);
int TCP_Send(int slot, const u8* data, int length);
int TCP_Read(int slot, u8* buffer, int max);
int TCP_Close(int slot);
// 1 while the slot holds a connection (its peer has not ended it), else 0.
int TCP_IsOpen(int slot);
// A slot that waits for its peer to connect: TCP_Listen puts a socket listening on `port` of
// every local address (address reuse on, one connection waiting at most) into a free slot;
// 1, or 0 with the slot free. TCP_Accept waits up to 2 x 100 ms for the connection: 1 when it
// came (the slot then holds it and no longer listens), 0 when none came yet (the slot still
// listens), -1 when the listening socket failed (the slot is then free).
int TCP_Listen(int slot, int port);
int TCP_Accept(int slot);

// Sends an echo request to the peer whose dotted address and port stand in the 26-byte text
// record `text` (null: the gateway) and waits for the reply; 1 answered, 0 not.
int TCP_Ping(const char* text);
int TCP_Ping_1(const char* text);
u16 checksum(const u8* data, int length);
