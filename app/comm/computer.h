// The PC link's transport: the framed record on the PC-link port, the record buffer ComBuf
// in WM, the choice of the channel a reply goes back on, the poll of the background round
// and the keep-alive byte of long jobs.
//
// Wire format (must not change; the PC program relies on it): a record travels in a frame of
// common/dle_frame.h with run packing: DLE STX (a receiver also takes DLE EOT), the record's
// bytes encoded, DLE ETX, the CRC-16 of the record (start 0xFFFF) high byte first; at most
// 544 record bytes. A frame whose CRC is wrong is answered with the two bytes DLE NAK. A
// reply to a register of the network on a serial line carries a 5-byte header in front of
// the record inside the frame (destination, this register, sequence, type, sub-code), which
// the CRC covers too.
#pragma once

#include "app/core/memory.h"

// The layout of a record buffer (ComBuf; the register network receives into one of its
// own): u16 count, u16 CRC word, receive state byte, then the data.
inline constexpr u32 COMBUF_COUNT = 0;
inline constexpr u32 COMBUF_CRC = 2;
inline constexpr u32 COMBUF_STATE = 4;
inline constexpr u32 COMBUF_DATA = 5;
inline constexpr u32 COMBUF_DATA_SIZE = 544;
inline constexpr u32 COMBUF_SIZE = COMBUF_DATA + COMBUF_DATA_SIZE;

// The programmed PC-link port while a round of the link serves another port (the USB
// device port); a record served in the round that changes the programmed port sets it here,
// and the round's end takes it over.
extern u8 COMP_port;

// The port the PC link is served on: during a round of CheckComputer the port the record
// came on (16 when the USB device port had a byte waiting), otherwise the programmed port
// (P1). The programmed port in AM is never changed for a round, so a save of AM in the
// middle of one stores the programmed port.
int ComPort();

// Sends `length` bytes encoded (0x10 doubled, runs of 0x00 and 0xFF as byte and count)
// through Send232 on `port`.
void SendDataField(int port, const u8* buffer, int length);
// Frames and sends one record of `length` bytes (at most 544 are taken): on the PC-link
// port after emptying its transmit ring, or, while WM_NetReply is set, with the network
// header on the network port (P89; 255 hands the record to JNetTxd unframed), clearing
// WM_NetReply. The USB device port's block goes out at once. Returns 1.
int SendRecord(const u8* buffer, int length);
// Sends a reply or report record on the channel the current request came on: the UDP
// record service, the PC link (WM_LoopFlag 0) or the register network to the register that
// asked (WM_LoopFlag its number).
void SendDataRecord(const u8* buffer, int length);
// DLE NAK on the PC-link port (its transmit ring emptied first); returns 1.
int SendNAK();

// Takes the bytes waiting on `port` into the receiver whose state is the header of the
// record buffer `buffer` (COMBUF_SIZE bytes: ComBuf or the network's), never waiting; bytes
// behind a finished frame stay in the port. Returns the length of a complete record with a
// good CRC (its data followed by a 0 byte, the count holding the length), else 0. A bad CRC
// drops the frame and, on the programmed PC-link port, answers DLE NAK.
int ReadRecord(int port, u8* buffer);

// The background round's PC-link poll: serves at most one record, on the USB device port
// when a byte waits there, else on the programmed port. A record for a register of the
// network ("#" and two digits) is served here when the digits are 00 or this register's
// number (the three bytes removed) and handed to SendNetwork otherwise. Not re-entered
// from a wait of the record it serves.
void CheckComputer();
// Serves a record of `length` bytes (1-543) that came by the UDP record service as a round
// of the link of its own: a record of the PC link in work meanwhile (the datagram served from
// one of its waits) keeps its ComBuf, channel and round. The dispatcher's result, 0 for a
// length outside 1-543.
int ServeUdpRecord(const u8* record, int length);
// Reads one record from the current PC-link port and serves it (ProcessRecord); its result,
// or 0 when no record was complete.
int CheckComputer1();
// Long jobs call it: sends SYN (0x16) as a record when 4000 ms passed since the last record
// to the PC, unless the job's output goes to a file, an FTP connection or the report
// journal.
void CheckSyncTimer();
