// Counters and the non-resettable grand totals.
//
// Both lie at the very start of the data memory, in front of every record file; the layout
// is a file format (jpos.d00, and the PC link reads and sets it):
//   4 x s, s = 0 .. CounterCount - 1   counter slot s, u32 little-endian
//   4 x CounterCount                   NRGT A, the grand total of positive sales (Bcd)
//   4 x CounterCount + 9               NRGT B, the grand total of negative sales (Bcd)
//   4 x CounterCount + 18              NRGT C, the grand total of invoice tickets (Bcd)
// Slot 4 holds a 24-bit counter in its low bytes and a separate byte (the stored receipt
// flags) in its high byte.
#pragma once

#include "app/core/am.h"
#include "app/core/jbcd.h"
#include "app/core/memory.h"

// Logical counters (RWCounter's n).
inline constexpr int COUNTER_RECEIPT = 0;
inline constexpr int COUNTER_TRAINING = 1;  // receipts of training clerks
inline constexpr int COUNTER_X = 2;
inline constexpr int COUNTER_Z = 3;
inline constexpr int COUNTER_INVOICE = 4;
inline constexpr int COUNTER_VALIDATION = 5;  // with AM_NumFormat bit NUMFORMAT_COUNTER5
inline constexpr int COUNTER_TICKET_CODE = 6;
inline constexpr int COUNTER_COUPON = 7;  // sequence of the issued coupons

// The bytes of the three grand totals, NRGT_SIZE, are named in am.h beside the bit that
// says they exist (mode 4 of UpdateNRGT hands them out).

// Counter n of the counter store: op 0 read, 1 write value, 2 increment (with the wrap
// rules of the receipt options) and write, 3 set the high byte of slot 4 and save the data
// memory, 4 read the high byte of slot 4. Returns the value read or written (slot 4: its
// 24-bit counter), 0 for another op or a counter without a slot (nothing touched).
u32 RWCounter(int op, int n, u32 value);
// Gives the ticket its receipt number: mode 1 takes the current number (an increment when
// it is 0), 0 increments and takes it, 2 increments without writing it into header record
// 0. Returns the number.
u32 InCrementReceiptCount(int mode);
// The ticket's check code: 0 computes it from the ticket's total record, prints it, stores
// it as a record 78 and keeps it in the ticket-code counter; 1 reprints the stored one.
void PrintTicketCode(int which);
// The grand totals: 0 books the sale total (WM_SaleTotal) of a finished sale, 1 takes it
// back for a reversed sale, 2 sets them (A the entered quantity with a multiply factor, else
// zero; B and C zero), 3 prints and sends them for a report, 4 copies the 27 bytes to
// `record`, 11 and 12 set A or B to the Bcd 18 bytes into `record`. 1 done, 0 when the
// grand totals do not exist or nothing was done.
int UpdateNRGT(int mode, u8* record);
// Books `amount` as a finished sale does (UpdatePosNRGT: a positive or zero amount into
// NRGT A, a negative one into NRGT B) or as a reversed sale does (UpdateNegativeNRGT: a
// negative amount out of NRGT B, any other out of NRGT A); invoice tickets and corrections
// as UpdateNRGT 0 and 1.
void UpdatePosNRGT(const Bcd& amount);
void UpdateNegativeNRGT(const Bcd& amount);
// One grand-total line as a PC-link report record, only while a report is being sent.
// 1 sent, 0 when no report is being sent.
int SendNrgtData(int kind, const char* text, const Bcd& amount);
