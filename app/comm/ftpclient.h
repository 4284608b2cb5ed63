// The FTP client of the register's report uploads: one control connection to port 21 of the
// server (TCP slot 2), one command at a time with its three-digit reply code, login, and a
// data connection (TCP slot 3) that is passive (the register connects to the port of the
// server's 227 reply) or active (the server connects to the port the register announces with
// PORT). Every wait runs in periods of 1000 ms, P197 + 8 of them without a reply at most, and
// keeps the background services going; nothing waits beyond that.
//
// Server profiles are message texts of TM: profile 1 is record 90 (server address), 91 (user
// name), 92 (password), 93 (file-name template); profile 2 records 123 to 126. A profile is
// named by the record of its server address.
#pragma once

#include "app/core/memory.h"

inline constexpr int FTP_CMD_SLOT = 2, FTP_DATA_SLOT = 3;
inline constexpr int FTP_PROFILE_1 = 90, FTP_PROFILE_2 = 123;
inline constexpr int FTP_RX_SIZE = 536;  // one read of a reply, at most
inline constexpr u16 FTP_BASE_PORT = 3029;

// The base of the active mode's data port (the register listens on FTP_port + 1) and the
// command number of the upload under way (0, 1, 122, 123, 65535: one transaction).
extern u16 FTP_port;
extern u16 FTP_cmd;

// The last text received on the control connection (NUL-terminated).
const char* FtpReply();

// With field 0 the reply code of a server reply: the first line (lines end with LF) that
// begins with three digits and a blank, as a number; 0 when no line does. With field k >= 1
// the number of at most three digits at the start of the k-th "."-separated field.
u16 FTP_Code_3(int field, const char* text);
// Writes value (0-255) in decimal without leading zeros (no NUL); the count of characters.
int byte_to_asci(char* buffer, int value);
// Shows the reply (each line cut at its CR and at 40 characters) when showReply is non-zero,
// else error text 41, on the operator display and screen text window besides the current
// selection. One transaction's upload shows no replies and its error text goes to the
// displays and the journals.
void FTP_Error(int showReply);
// Opens the control connection and waits for the greeting: 1 connected, 0 failed.
int FTP_Connect();
// FTP_SendCommand is declared in comm.h.
// USER and PASS of the profile's records: 1 logged in, 0 not (the reply shown).
int FTP_Login(int profile);
// The active data channel: listens on FTP_port + 1 and announces it; 200 or 0.
int FTP_CMD_Port();
// The passive data channel: 227 when slot 3 is connected to the server's port, another reply
// code as it came, 500 for a 227 reply that names no usable port, 0 after a time-out.
int FTP_CMD_Pasv();
// accept 0: the listening socket of the active mode; accept 1: the server's connection on it,
// waited for as long as a reply. 1 or 0.
int FTP_OpenDataSocket(int accept);
// Closes the data connection (the file's end for the server) and waits for the reply: its
// code (226 expected), 0 after a time-out.
int FTP_CloseData();
int FTP_CloseDataSocket();
// QUIT, its reply shown, slot 2 closed.
void FTP_Disconnect();

// Test seam: the socket calls of the client (the TCP slots of lx_pkt.h by default).
struct FtpSockets {
  int (*open)(int slot);
  int (*send)(int slot, const u8* data, int length);
  int (*read)(int slot, u8* buffer, int max);
  int (*close)(int slot);
  int (*is_open)(int slot);
  int (*listen)(int slot, int port);
  int (*accept)(int slot);
};
extern FtpSockets FtpSocket;
extern const FtpSockets FtpTcpSockets;
