// The PC-link record dispatcher: every record that reaches the register from the PC (serial
// port, USB device port), the UDP record service or another register of the network is
// served here, one record per call, in ComBuf.
//
// Records (byte 0 the type letter):
//   C  command, the code in byte 1, an argument in byte 2 (ProcessCommand)
//   D  download of a file to the PC: "D<file>;[<first>;<last>;]", the records, then ACK + status
//   U  upload: "U<file>;<record>;<fields>"; file 5 is the remote keyboard ("U5;<code>;...")
//   P  binary record access; R report request; T clock "T<hhmmss><ddmmyyyy>"
//   B  data-memory block: "B", "R" (read) or another byte (write), u32 offset and u16 length
//      high byte first, the data from byte 8
//   L  login "LI<code>", "LS<code>", "LO"; M ignored
// Answers are records of their own: ACK 0x06 and a status byte (0 done, else an error
// number), the single byte 0x04 for an unknown command, 0x15 for a refused one.
#pragma once

#include "app/core/memory.h"

// The files of a full download ("D9999;"), in their order, ended by 0.
extern const u16 DownloadList[];

// Mode-lock positions of the remote keyboard's codes 250-255 (L, R, X, Z, M, P).
extern const u8 LOCKCODE[7];

// Serves the record in ComBuf (its length in ComBuf's count): the login gate (with a
// password set only "L" passes until the PC logs in), the activity line, the handler of the
// type; the error number and the PLU in work are those of before afterwards, and a shown
// busy window is shown again. The handler's result.
int ProcessRecord();
// The PC-link channels that reach the register over the network log in each for itself:
// the records another register passes on from its PC (channel = that register's number
// 1-24) and the records of the UDP record service (LOGIN_CHANNEL_UDP, whose login holds for
// the address that logged in, `peer`). Within the scope of a ChannelLogin the login flag is
// that channel's, afterwards again the PC port's own; a channel's login runs out as the
// port's does, LOGIN_SECONDS after its last record.
inline constexpr int LOGIN_CHANNEL_UDP = 25;
class ChannelLogin {
 public:
  ChannelLogin(int channel, u32 peer = 0);
  ~ChannelLogin();
  ChannelLogin(const ChannelLogin&) = delete;
  ChannelLogin& operator=(const ChannelLogin&) = delete;

 private:
  int channel_;
  u32 peer_;
  u8 port_login_;
};
// Answers the record in ComBuf when it only asks: the memory size "CV", the release "CH",
// the count of PLU codes "CPR" or a data-memory read "BR" (and the login gate is open). Nothing
// else of the register changes (no activity line, error number, cursor or working copy), so it
// may be answered while another record's job runs. 1 when answered, 0 (nothing done) for any
// other record.
int AnswerQuery();
// The command record "C".
int ProcessCommand();
// The download "D"; also called by the USB export and the SD-card jobs with a record they
// prepared.
int ProcessDownLoad();
// The upload "U"; a non-zero `quiet` (the SD-card and USB-stick programming jobs) sends no
// answer.
int ProcessUpLoad(int quiet);
// The data-memory block "B": at most 536 bytes inside the data memory, else ACK + 6.
int ProcessBackup();
