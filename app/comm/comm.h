// Services of programming and communication that the rest of the register calls.
// Each moves to its own module's header when that module is built.
#pragma once

#include "app/comm/program.h"
#include "app/core/jbcd.h"

// One round of the register network.
void CheckNetwork();
// The web and UDP record services: 1 start, 0 poll, 2 close.
void JNet(int mode);
// Frames a print job for a printer of another register (251 start, 250 end).
void NetBufMarker(int marker, int dest);
// 1 when the paper flag of output (print destination) `output` is clear, else 0.
int NetwPaperStatus(int output);
// Before a kitchen ticket: 1 when the printer of print destination `dest` may be used (local
// printers always; a TCP printer answers the echo test with option 431; another register's
// printer is asked with option 157), else 0. A flag set by a failed check is cleared by
// this call.
int NetwPaperCheck(int dest);
// 0 when register r of the network does not answer (its status byte is then marked), else 1.
int NetwMcCheck(int r);
// Asks register r for the totals of the record being reported ('X' read, 'C' read and
// clear); 0 when it did not answer, else 1 with its answer kept for GetReportTotal.
int SendReportRequest(int r, int mode);
// Asks register r for block `block` of clerk `clerk`'s parked sale (block 0xFFFF: the sale
// was taken, release it); the answer's data into `answer` (room bytes): a letter ('0' none,
// '1' a block of records with a u16 count high byte first, '2' the 21-byte slot header, '3'
// end, 'E' and an error number, 'R' busy) and what follows it. Its length, 0 when r did not
// answer.
int SendFloatRequest(int r, u16 clerk, u16 block, u8* answer, int room);
// The kept answer into `out` (room for 73 bytes): its status character ('0' no more
// records, '1' and the eight Bcds of the block, '2' and the next record that has totals,
// high byte first, in code mode followed by that PLU's Bcd code); returns the number of
// bytes after the status character.
int GetReportTotal(u8* out);
// One status byte per register number 1-24 (index 0 unused): bit 0 switched off, bit 1
// missed the presence check.
inline constexpr int MC_REGISTERS = 24;
extern u8 McStatus[MC_REGISTERS + 1];
// UpdateFTP, the FTP store's events, is declared in ftpstore.h.
u16 UpdateFTP(int event);
// The report of the FTP store (user report 120).
void FTP_Report();
// The article record of the market-research export into ComBuf, from the current PLU's working
// copy and the item registers (1 quantity, 2 amount); the caller sends it.
void FTP_ACNielsen();
// Queues a PLU change for the other registers: 'U' a changed or created PLU, 'D' a deleted
// one (by number or position), 'M' a re-index (by program number).
void NetworkSendPlu(char type, u32 number);

// --- What the PC link needs of the register network, the UDP record service, FTP and the
// file records --------------------------------------------------------------------------------
// Passes a PC-link record on through the register network: with length 0 the record in
// ComBuf to the register its "#" digits name (the PC link serves "#00" and its own number
// itself); else the reply to the register whose record is being served (WM_LoopFlag). 0
// when the record is to be served here, else 1.
int SendNetwork(const u8* data, int length);
// Waits until the network's transmit slot is free (its frame answered or given up).
void WaitNetReleased();
// The answer of the register that a relayed reply went to: 0 while none came, else its
// answer byte (NAK when the network gave the frame up). NetReplyRepeat: the next relayed
// reply keeps the sequence number of the last one (the same record sent again).
u16 NetReplyAnswer();
void NetReplyRepeat();
// The UDP record service: a reply record to the UDP peer being served (0 when none is); the
// next datagram of that peer into ComBuf (0 when no UDP peer is served).
int JNetUDPTxd(const u8* data, int length);
int JNetUDPRxd();
// With command null the text goes out on the FTP data connection; 1 sent, 0 not.
int FTP_SendCommand(const char* command, const char* argument);

// The report keys (codes 1700-1899 and the fall-back of code 13: start 0) and the FTP
// uploads of programs 122 and 123 (start 122, 123); see ftpjob.cpp.
void FTP_Check(int start);
// Set by the register network while it moves data; cleared by every transmit-ring round.
extern u8 NetwActive;
// Guest-check changes for the other registers: a balance record with the command letter
// ('A' add, 'S' subtract) and an amount for the current check; a command ('R' reset, 'C'
// close, 'T' transfer, 'I' its header changed; 'N' asks whether another register holds it:
// non-zero when one does, with that register's error) for a check; an item stored into a
// check; the number given to a free check.
void NetworkAddBal(char letter, const Bcd& amount);
int NetworkCmdBal(u16 kind, u16 number, char letter);
void NetworkSendItem(u16 kind, u16 number, const u8* record, int count);
void NetworkAssignBal(u16 kind, u16 record, const Bcd& number);
// A check paid here and about to be cleared: the other registers take what was paid here
// (its items and its total) out of their copies before the clear that follows, so that what
// they hold of it beyond that (served meanwhile on a register this one could not reach)
// stays open with them.
void NetworkPaidBal(u16 kind, u16 number);
// Clerk time keeping for the other registers: a sign-in (10), a sign-out (11) of `clerk`
// at `value` seconds with `duration`, or the clearing of period `value` (12).
void NetworkSendClerk(int operation, u16 clerk, u32 value, u32 duration);
// The room-charge link: mode 0 asks the hotel system for the room before the room-charge
// tender, 1 posts the payment after it; 0 refuses the tender (with an error number).
int ROOM_Charge(int mode);
// One FTP upload (see ftpjob.h): command 0 or 1 the report of server profile 1 or 2 after
// the report key, 122 or 123 programs 122 (profile 2) and 123 (profile 1), 65535 the current
// transaction to profile 2.
void FTP_Transfer(u16 command);
// The service tests and system reset codes typed as a program number (300 and above):
// non-zero when the number was taken.
int HWTest(int number);
// The memory reset (4444, 4445) or the grand-total reset (666666), then the closing ticket.
void ResetSystem(int code);
// Sends the status byte of register r (McStatus) to the other registers of the network.
void NetworkTxMcStatus(int r);
