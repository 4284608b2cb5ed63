// The electronic journal: a ring of fixed-size records in the data memory that keeps a copy
// of every printed line (text journal) or every finished transaction as its transaction
// records (binary journal), and the checks that stop sales before it overflows.
//
// Settings in AM: the ring's base AM_EJournalBase, its slot count S (AM_EJournalSlots, 0: no
// journal), its record size R (AM_EJournalRecSize) and AM_EJournalOptions (bit 0 binary,
// bit 1 item records keep the scanned code). A journal whose settings do not fit (fewer than
// 3 slots, a record size of 0 or above EJ_RECORD_MAX, a binary record shorter than a
// transaction record, base 0, where the counters lie, or a ring that passes the end of the
// data memory) is no journal: nothing is stored and nothing is checked.
//
// Ring in the data memory at the base (file format, jpos.d00; little-endian):
//   0     u32 tail: index of the oldest record
//   4     u32 head: index of the next record to write
//   8     record i (R bytes) at 8 + i x R, i = 0 .. S - 2
// Indices run modulo S - 1 (index S - 2 is followed by 0); slot S - 1 is never written by the
// journal (the fiscal service keeps its pending marker there). head = tail is an empty ring;
// it holds at most S - 2 records. A header whose tail or head is not below S - 1 is read as
// an empty ring.
//
// Text record: the R characters of one printed line; byte 0 is EJ_TEXT_END on the last line
// of a ticket. Binary record: the 19 bytes of a transaction record (the rest zero); with
// option bit 1 an item record keeps the scanned article code in its last PluCodeLen bytes.
// A binary ticket is its records, then 'P' (the check's name) when it has one, 94 (date and
// time), 2 (the guest-check record, its u16 at bytes 5-6 the number of item records) and
// 95 (register, receipt number, clerk, salesperson) last. Information tickets start with 73
// (power-up), 17 (receipt on/off), 1700 (report end) or a macro's code.
#pragma once

#include "app/core/memory.h"

inline constexpr u32 EJ_HEADER_SIZE = 8;
inline constexpr u16 EJ_RECORD_MAX = 256;  // the largest record size taken
inline constexpr u8 EJ_TEXT_END = 3;       // byte 0 of a text ticket's last line
inline constexpr u32 EJ_NO_POSITION = 0xFFFFFFFF;
// Record codes of the binary journal of their own.
inline constexpr u16 EJ_POWER_UP = 73;
inline constexpr u16 EJ_RECEIPT_KEY = 17;
inline constexpr u16 EJ_BALANCE_NAME = 80;  // 'P'
// The message shown with the fill level and the search progress.
inline constexpr const char* EJ_TITLE = "Electronic Journal";

// Appends one record at the head. In a text journal `record` is a text (up to its NUL, at
// most R characters, blanks behind it); in a binary journal it is R bytes as they stand.
// A full ring drops its oldest whole ticket, or only its oldest record when it holds no
// ticket end before the new record; with the overwrite stop (option 7 or the fiscal mode
// P203) the newest slot is written again and the header is left. With the journal on the
// card the ring is drained into the card file first when it would become full. `type` (the
// kind of ticket line) is not kept.
void StoreEJournal(const char* record, int type);
// Stores a printed line in a text journal (cut to its record size); nothing in a binary
// journal or without a journal.
void StoreEJournalLine(const char* line);
// Reads record `index` (R bytes) into `buffer`; an index of S - 1 or more has S - 1
// subtracted once. 1, or 0 without a journal.
int ReadEJournal(u32 index, u8* buffer);
// The index of the first record of the n-th newest ticket of the ring between `tail` and
// `head` (n = 1 the newest ticket, 0 the head): walking back from the head, the record
// behind the n-th end mark below the newest ticket's own, or the tail when it comes first.
u32 GetStartTicket(u32 n, u32 tail, u32 head);
// The number of records from `start` up to and including the first end mark, or up to (not
// including) `end`; never more than the ring holds.
u32 CountEJournal(u32 start, u32 end);
// Binary records (19 bytes in `record`): mode 0 appends, 1 writes record `index` (modulo
// S - 1), 2 reads it; with the journal on the card modes 1 and 2 reach the card file. With
// option bit 1 and a PLU code length the stored copy keeps the item's scanned code, and an
// item read back gets the key code its code has now (CheckScanPlu). 1, or 0 without a
// journal (or when the card refuses).
int RW_BJournal(int mode, u32 index, u8* record);
// Stores the finished transaction of the buffer as a binary ticket (binary journal, a
// transaction that counts; during a correction only one that posts).
void StoreBinJournal();
// Builds the information record of `kind` in the scratch record: 0 power-up (73, byte 2 1,
// byte 4 the mode lock), 1 receipt on/off (17, byte 3 the receipt flag), 2 a macro run (the
// caller's code stays), 3 report end (1700 with the report's flags, number, counter and
// the X or Z counter).
void Store_BInfo(int kind);
// Stores the information ticket of `kind` (Store_BInfo) in a binary journal.
void Store_BJournal(int kind);
// Reads the binary ticket that starts at `position` back into the transaction buffer: its
// records from index 3, then 94, 2 and 95 as records 1, 2 and 0. 1, or 0 (and an empty
// buffer) when no whole ticket stands there.
int ReadETicket(u32 position);
// Finds a binary ticket and reads it back (its position into WM_EJPosition): mode 0 the
// newest sales ticket (number 0) or the newest whose receipt number is at most `number`, 1
// the previous and 2 the next sales ticket from the current position, 4 the oldest ticket;
// 100 more: only the tickets of the signed-on clerk. Mode 5 clears the not-printed mark of
// this register's sales ticket `number` in the journal. 1, or 0 when no ticket matches.
int ReadBinJournal(int mode, u32 number);
// Writes transaction records 3 on over the stored ticket at `position` (never over its 94).
// 1, or 0 without a journal.
int WriteETicket(u32 position);
// The fill check (capacity C = S - 1, or the card file's): 1 go on, 0 stop with error 25.
// Mode 0 warns above 80 % (entry line and buzzer), 1 stops at the reserve or at 98 %, 2
// prints the fill level, 3 stops at the reserve (before a sale key), 4 returns the free
// records, 5 clears the not-printed mark of the current receipt. Without the overwrite stop
// a ring is never full (modes 0, 1 and 3 return 1).
int CheckEJournal(int mode);
// Writes the R bytes of a record as hexadecimal text, "XX " a byte, into `text` (room for
// 3 R + 1 bytes); its length.
int MakeAsci(const u8* record, char* text);
// Puts the end mark on the newest record of a text journal (the last line of the ticket
// that ends).
void MarkEJournalEnd();
// Empties the ring (tail and head 0); nothing without a journal.
void EmptyEJournal();

// --- The journal as its readers walk it (the ring between tail and head, or the card file) ---

// The first record and the end (one behind the newest record): the ring's tail and head, or
// 0 and the card file's record count. 1, or 0 without a journal.
int EJournalBounds(u32& first, u32& end);
// The index behind record `i` (the ring wraps).
u32 EJournalNext(u32 i);
// The R bytes of record `i` as stored (the ring's slot or the card file's record); 1, or 0
// without a journal or when the card refuses.
int EJournalRecord(u32 i, u8* buffer);
// The number of records of the whole ticket that starts at `start` (up to and with its end
// mark, never beyond the end of the journal); 0 when no end mark comes before the end.
// `end_record` (null: not wanted) gets the R bytes of the ticket's last record.
u32 EJournalTicket(u32 start, u8* end_record);
// The first record of the n-th newest ticket (n = 0: the end of the journal), the first
// record of the journal when it holds fewer tickets.
u32 EJournalFromEnd(u32 n);
// Moves the tail to `position` (a ring index between tail and head); nothing on the card.
void EJournalSetTail(u32 position);
// The ring itself, also while the journal is kept on the card (where the ring only holds
// what has not been moved into the card file yet): its tail, head and usable slots (S - 1);
// 1, or 0 without a journal. EJournalRingTail moves the tail to `position` (below S - 1).
int EJournalRing(u32& tail, u32& head, u32& slots);
void EJournalRingTail(u32 position);
// The receipt number of a binary ticket's end record (95).
u32 EJournalReceiptNo(const u8* end_record);
// The number of records between the first and the end, and the index of the k-th of them
// (k from 0; k of the count or more gives the end).
u32 EJournalCount();
u32 EJournalAt(u32 k);
// A text ticket's last line is the journal record of its number line: "RR NNNNNNNN CCCCC
// SSSSS" (register, receipt number, clerk, salesperson), one character further on for a ticket
// of another register ("*RR ..."), the end mark over its first character. The digits of the
// receipt number (8) or of the clerk (5) in such a line of R bytes; null when the line holds
// no such field (a short record size, another kind of line).
inline constexpr int EJ_TEXT_RECEIPT = 0, EJ_TEXT_CLERK = 1;
inline constexpr u32 EJ_TEXT_RECEIPT_DIGITS = 8, EJ_TEXT_CLERK_DIGITS = 5;
const u8* EJournalTextDigits(const u8* record, int field);
// The text journal's search by receipt number: the offset from the first record (as
// EJournalAt counts) of the first ticket whose end line's receipt number is at least
// `number`, looking at no more than `limit` records; the record count when none is. A card
// file of 100 records or more shows the search's progress.
u32 FindTicket(u32 number, u32 limit);
// The receipt number typed before a browser's jump key, the entry cleared; false, with
// error 1, when the entry is no whole number.
bool TypedTicketNumber(u32& number);
// The fiscal service's pending marker in the last slot of the ring: the time of the first
// receipt it has not accepted (0: none pending) with its journal position, its setting and
// its clearing.
u32 EJournalPendingTime();
void EJournalSetPending(u32 time, u32 position);
void EJournalClearPending();

// The key code of a stored scanned code (PluCodeLen digit bytes, least significant first):
// 10000 + the PLU's position when the code is in the code index and its record in use,
// else 5000 + the department count (an open-code item).
u16 CheckScanPlu(const u8* code);
