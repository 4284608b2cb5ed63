// The register network: up to 24 registers exchange frames over a shared serial line or UDP,
// each frame answered by an answer frame and repeated until the answer comes; and the data
// records (guest checks, PLUs, clerk time stamps, register status) that keep their files in
// step. The link runs inside CheckNetwork, in the background pass and every wait loop.
//
// Wire format (must not change; the other registers rely on it): a frame is destination
// register, source register, sequence number, type, sub-code (the status in an answer) and
// at most 539 data bytes, 544 bytes in all; numbers in the data are high byte first. An
// answer (type 6) carries bytes 2 to 5 of the frame it answers as its data. A data record
// is a frame of type 252 whose sub-code is the record type.
#pragma once

#include "app/comm/comm.h"
#include "app/core/memory.h"

inline constexpr u8 NET_FRAME_ANSWER = 6;
inline constexpr u8 NET_FRAME_DATA = 252;
// Print frames carry the print ring's job markers as their type: NET_JOB_OPEN, NET_JOB_END
// (netprint.h).
inline constexpr int NET_HEADER = 5;         // destination, source, sequence, type, sub-code
inline constexpr int NET_ATTEMPTS = 25;      // attempts of a frame unless a request sets fewer
inline constexpr int NET_BAUD_UDP = 7;       // the character time used over UDP
inline constexpr u8 MC_SWITCHED_OFF = 0x01;  // McStatus bit 0
inline constexpr u8 MC_MISSED_CHECK = 0x02;  // McStatus bit 1

// The character time of a network line in microseconds by baud index 0-7.
inline constexpr u16 NET_TIMING[8] = {8333, 4166, 2083, 1041, 520, 260, 192, 128};

// The baud index of the network line (its port setting modulo 10, 7 above; 7 over UDP).
int NetBaudIndex();
// The time-out in ms of one attempt of a frame of `length` data bytes: the whole frame
// (length + 50 characters) on the first attempt, 5 x own number + 306 characters (doubled at
// baud index 6 and 7) on a repeat.
u16 NetAttemptTimeout(int baud, int length, bool first);
// The tries of a request of `type` and `sub` code (25; 6 for 'A'; modulo 10 over UDP; 3 for
// a presence check), and the attempts of each try.
int NetRequestTries(u8 type, u8 sub);
int NetRequestAttempts(u8 type, u8 sub);

// One pass of the link: receive and serve a frame, take the next data record, drive the
// transmit slot.
void CheckNetwork();
// Receives and serves at most one frame.
void NetworkRxd();
// Serves the frame of `length` bytes in WM_NetRxFrame that came by link kind `kind`
// (WM_NetReply's values; 1 on a serial line). Frames that cannot name two registers of the
// network (shorter than 5 bytes, source or destination outside 1-24, answers shorter than 7)
// are dropped unanswered. So are, and counted in NetRefusedFrames, frames for this register
// from a source number above the count of registers (P55) and, over UDP, from an address
// that is not the address of the register the source number names; on port 2029 a sender
// with no register's address is an ordering-app device, whose kinds of frame alone are taken.
void NetworkServeFrame(int length, int kind);
// Frames refused for their sender since the start (shown by the program information of the
// service test).
extern u32 NetRefusedFrames;
// Drives the transmit slot: send, time out, repeat, give up.
void NetworkTxd();
// The link is set up (a network port and an own register number).
bool NetworkLinkSet();
// The next sequence number of a print frame for register `r`.
u8 NetworkNextPrintSeq(int r);
// Puts a print frame (type 251 or 250, sub-code the output code) into the transmit slot.
void NetworkLoadFrame(u8 dest, u8 seq, u8 type, u8 sub, const u8* data, int length);
// Sends a request (header: destination, a byte the caller fills, type, sub-code) with `data`
// and waits for its answer; non-zero on success, else error 43 and 0.
int SendNetRequest(const u8* header, const u8* data, int length);
// Shows "Retry MC#" and the destination of the slot on the operator display (the entry line
// of the register screen), only while the screen shows the running transaction (WM_CrtMode 0:
// not over a program, a list or the screen saver).
void NetworkError();
// Applies a received 'S' record (register, status byte); forgets what was received from a
// register (its sequence numbers with the frames last taken, and the guest check it had in
// use).
void NetworkRxMcStatus(const u8* data, int length);
void ClearMcInfo(int r);

// --- Data records --------------------------------------------------------------------------
// Queues one record for the other registers (nothing unless the network is set and has at
// least 2 registers).
void WriteNetworkRecord(u8 type, const u8* data, int length);
// Takes the next record out of the data ring when none is in flight and puts the record in
// flight into the transmit slot.
void NetworkData();
// Moves the record in flight on to its next register: 1, or 0 when it is done.
int TxDataNextMc();
// The receivers of the records (data and length of the frame's data).
void NetworkStoreItem(u8 type, const u8* data, int length, int source);
// 0 when an item record ('I' or 'i', the frame's data) takes back more of its item than its
// check holds here (records of the item's code, price and tax shift), else 1.
int NetworkItemHeld(u8 type, const u8* data, int length);
void NetworkBalCmd(const u8* data, int length, int source);
void NetworkUpdatePlu(u8 type, const u8* data, int length);
void NetworkUpdateClerk(const u8* data, int length);

// --- Requests and their answer records ---------------------------------------------------
// Sends the answer record (`letter`, the request's sequence byte and sub-code, `data`) of
// the request frame `request` of `request_length` bytes to the register that asked. With
// `keep` (a request that changes something here) the answer is kept: the same request
// repeated (its answer frame lost) gets it again and is not carried out twice.
void NetworkSendAnswer(const u8* request, int request_length, u8 letter, const u8* data, int length,
                       bool keep);
// Forgets every kept answer record (a restart of the link).
void NetworkForgetAnswers();
// Serve the request frames of other registers: 'X' guest-check data ('x' answer record),
// 'Q' the report totals of a record ('T': "0" no more records in the range; "1" and the
// 72-byte totals block, the 27 bytes of the grand totals, or the stock fields; "2" and the
// next record with totals, in code mode followed by its PLU code; mode C clears what it
// reads).
void SendFileData(const u8* request, int length);
void SendReportTotal(const u8* request, int length);
// 'F' a floating clerk's parked sale ('f': "0" none here; "1", a record count (u16, high
// first) and that many records, 256 bytes at most; "2" and the 21-byte slot header; "3"
// released, for block 65535; "R" the clerk is signed on here and the sale will be parked:
// ask again; "E" and the error that refuses the parking).
void SendFloatClerk(const u8* request, int length);
// The record of `kind` whose stored number is `stored` (the kind's number width of digit
// bytes): its record number, 0 when none; `free` gets the first free record (for a kind
// that keeps its checks by status flags claimed at once with the stored number written into
// it, and then the result when no record matched; for rooms with option 323 the first
// record without a stored number; else 0).
u16 FindFloatBalance(u16 kind, const u8* stored, u16* free);
