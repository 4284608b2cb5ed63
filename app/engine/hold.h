// Hold and recall: one open sale parked in the hold area and taken up again later, the hold
// journal that keeps the last ticket's records for its copies and invoices, the seat opening
// of the seat key and the invoice print with the recipient's lines.
//
// The hold area (HOLD_AREA_OFFSET in BufPtr, datamem.h) lives in RAM; a parked sale is saved
// with the data memory as the image jpos.hld (app/core/hold_keep.h) and put back at the start,
// since its items are in the totals. Its layout, from byte 0:
//   0      u16  PrintersStarted of the parked ticket
//   2      u8   guest-check state (WM_BalState)
//   3      u16  WM_TransFlags, only with option 294
//   3 / 5  u8   guest-check split state
//   4 / 6  u16  n, the records parked (closing records included)
//   6 / 8       the records: n x 19 bytes; with option 388 in PLU code mode each record in the
//               storage form's length (TRecCopySize) and every PLU record followed by its
//               scanned code (PluCodeLen bytes)
// The closing records that StoreTransaction appends behind the sale: 257 (item count, sale
// amount), 300 + price level (byte 2 tax mask, byte 3 kitchen grouping; only when one of
// them is set), 88 and 87 (the sale's further amounts as they stand), 261 + i (tax i: its
// companion and taxable amount) and 281 + i (special itemizer i: action amount and amount)
// for the non-zero ones, and last 86 (the amount still due) while the sale is in tender.
//
// The hold journal (AM_HoldJournalBase, capacity AM_HoldJournalSize records; data-memory
// format): a u16 record count, then the records in the storage form's length, each PLU record
// followed by its scanned code as in the hold area.
#pragma once

#include "app/core/memory.h"

// WM_HoldFlags of a sale parked while no clerk was signed on: no clerk has this number, so
// the area never reads as empty while it holds a sale.
inline constexpr u16 HOLD_NO_CLERK = 0xFFFF;

// Copies n bytes between `buffer` and the hold area at `offset` (read when `read` is not 0).
// 1, or 0 when offset + n passes the usable size (8192 bytes, 7678 with option 281).
int RWHoldBuf(int read, u32 offset, u8* buffer, u32 n);
// Copies records 0 .. n - 1 of the transaction buffer: mode 0 stores them into the hold area
// at `offset`, 1 loads them back (0 when the area refuses the copy); 100 and 200 write, 101
// and 201 read the data memory at `offset`, record by record in the storage form's length,
// a PLU record carrying its scanned code as in the hold area (200 and 201: every record is
// followed by PluCodeLen bytes, code or gap, so that records take fixed slots). A loaded PLU
// record gets the code its scanned code has in the code index now. 1, or 0 as said.
int RW_TBuf(int mode, u32 offset, int n);
// Appends the closing records of a sale about to be parked behind its records; the buffer's
// count stays as it was. The new record count, or 0 when they do not fit (error 7, or 20
// for a value the record form cannot hold).
int StoreTransaction();
// Rebuilds an open sale from records 0 .. n - 1 of the buffer: the running totals, taxes,
// itemizers, price level and tax mask from the closing records, the clerk and salesperson
// of the ticket, the screen text window. The buffer ends in front of the first record 257.
// The rebuilt record count, 0 when no record 257 was found from the seat start.
int RecallTransaction(int n);
// The hold area copy: mode 0 parks the open sale (error 7 when it does not fit the area; the
// sale stays open), 1 brings the parked one back (its printers started again). 1, or 0.
int ProcessHoldBuf(int mode);
// The summary lines of the ticket: after parking (1) the "On Hold" line, the parked record
// and the end of the ticket; after recalling (0) the "Recall" line.
void PrintHoldTotal(int parked);

// The hold key (form 0) or a handheld's takeover (non-zero): parks the open sale when none
// is parked, brings the parked one back when no sale is open. Errors: 6 the key is not in
// use (option 294, clerk interrupt), 1 an entry or nothing to do, 46 a sale is open while
// another one is parked, 8 a correction or proforma ticket in progress.
void TransactionHold(int form);
// The hold journal: 0 writes the buffer's records into it, 1 reads them back into the
// buffer (without a journal, in code mode with the binary journal, the last ticket comes
// from the electronic journal). Returns 1.
int RW_TJournal(int read);
// Opens the guest check of seat `seat` of the ticket's table; the result of the key it
// runs, 0 on failure.
int OpenSeat(int seat);
// Prints the last ticket again as an invoice with the recipient's lines typed by the
// operator (prompts 84-86; an unfinished dialog prints nothing).
void GetInvoiceName();
