// Services of guest checks that the rest of the register calls.
// Each moves to its own module's header when that module is built.
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"
#include "app/guest/balance.h"
#include "app/guest/balf.h"
#include "app/guest/bbuffer.h"
#include "app/guest/btotal.h"

// The invoice report (user report 100).
void PrintInvoiceReport();
// Guest checks kept by another register. Argument 0 (start-up, option 412 off): fetches
// every check of each kind from its keeper, 0. 65535: routes an outgoing 'I', 'B' or 'i'
// record to the keeper of its kind (WM_NetDataDest), 1 when it did. A kind: 1 when this
// register may book checks of the kind itself (option 412 and no keeper or itself).
int CheckFloatBalance(int mode);
inline constexpr int FLOAT_ROUTE_RECORD = 65535;
// Factory records of the balance functions.
void InitBalF();
// Asks the register that keeps checks of `kind` (nothing when this register keeps them or
// there is no keeper). Mode 0: every check of the kind copied here after the operator
// confirms; 1: check `number` (0: the current one) with its items; 5: its total record only;
// 2: the check whose stored number is `data` (8 bytes), WM_BalTotNo set, result its record
// + 1 (1 when none); 3: which check each register has in use (WM_NetBalInUse); 4: the next
// free check, result its record + 1. 0 when nothing was asked or no answer came. `failed`
// (when given) tells the one case that needs its own road: the keeper was asked and did not
// answer usably within the tries (error 43 stands; a check may have come only in part).
// Nothing asked, a declined question or an answer that finds nothing leaves it false.
int GetFloatBalance(int mode, int kind, int number = 0, const u8* data = nullptr,
                    bool* failed = nullptr);
// The room balances by age (service codes 327-329).
void CheckDelivery(int code);

// 1 when it took a tender or balance-function key for a seat invoice (the key's own
// handler then does not run), 0 when the key goes its normal way.
int CheckSeatInvoice();
// Executes the balance-function key in KeyCode (1300-1399; 1301-1303 close the open table,
// room or account).
void BalFProcessing();
// The seat text of seat number `seat` ("Seat#" and the number, a seat above 10000 as the
// seat less 10000 and "+"), at most width (30) characters, into buffer (room for width + 1
// bytes); a null buffer prints it.
void GetSeatStr(char* buffer, int seat, int width);
// The amount of seat `seat` of the sale's table for a list line: right-aligned in width
// places, grouped, "**" when it does not fit; empty for a seat that is not open.
void GetSeatAmt(char* buffer, int seat, int width);

// --- Guest checks as the sale books them ------------------------------------------------
// Makes `seat` current (when not 0), shows the table and seat, prints the seat text and puts
// a seat record (code 79) of the current seat into the transaction buffer (replacing a seat
// record at its very end).
void StoreSeat(int seat);
// The seat of the last seat record of the sale (1 when none) becomes current and the sale's
// check that seat's record (seat mode, a table sale).
void SetLastSeat();
// 1 when the sale holds seat records; marks their seats (1-99) in `bitmap` (7 words).
int GetSeats(u16* bitmap);
// Lists every open seat of the table in work (from WM_BalTotNo, seat 1) into the sale: the
// seat, its items, then one set of closing lines for them all with the "Total".
void SeatBBufPrint();
// A paid seat: kept paid (option 252, its total stored with `code`) or cleared.
void ResetSeatBalance(u16 kind, u16 number, u16 code);
// Reads the balance function WM_BalFNo into its working copy; 0 when out of range.
int ReadBalF();
// Posts the work registers to the current balance function's totals.
int AddBalFTotal();
// The guest-check backups of the PC link: the items of the current check sent as PC-link
// records of backup file `file` (mode 0; its chain walked, nothing when it has none), one
// received item record of a short backup read into its pool (0 when nothing was done).
void BBufTransfer(int mode, int file);
int BBufBackup(int mode, u16 kind);
// The check's header line (mode 0), with its name lines and the rule under them (modes 1 and
// 2; 2 also fills the register information box); the invoice number line.
void PrintBalTot(int mode);
void PrintInvoiceNo(u16 link);
// The payment of a guest check: its invoice printed at the first tender (0 when it failed);
// the invoice of a split part `split` printed (mode 1).
int PrintBalInvoice();
// Split invoices of function `split`: mode 0 1 for a split count (type 13), 2 the count of
// invoices in the sale (1-99, 0 without), 1 prints them (and the copies of option word 2
// bit 15); returns the count.
int CheckSplitInvoice(int mode, u8 split);
// Hands the open guest checks of kind `kind` of the present clerk to `clerk` (the clerk key
// in guest-check state 7); 1 when handled.
int TransferBalClerk(u16 kind, u16 clerk);
// The programming editor of the balance functions (program 31); the editor convention of
// program.h.
int ProgBalF(int mode, char* text, int line);
// The order records of a guest check: mode 2 non-zero when checks of `kind` keep them (a void
// then goes through them).
int BalOrderDate(int mode, u16 kind, const Bcd* amount);
// The split of the open guest check (mode 0 the split key, 1 a correction): 0 when it goes
// on, else an error number.
int SplitBalance(int mode, u16 kind);
// One guest check of a report section (tables, rooms, accounts: their totals or items), the
// report selection's record, by the selection's flags; 1 when it printed the check, 0 when it
// left it out. With checks kept by another register, `keeper_lost` (false at the start of a
// section) is set once the keeper did not answer; from then on the section takes this
// register's copies without asking, and a report that clears leaves them as they are.
int PrintBalReport(int flags, bool& keeper_lost);

// --- Services of the later guest-check work --------------------------------------------------
// Paid checks kept for re-opening: mode 5 1 when `kind` keeps them, 0 books the current
// check paid and kept, 1 brings the current paid check back, 2 gives up one paid check of
// `kind` to free its item blocks, 6 takes the check's earlier balance (the balance line before
// `index`) out of the total record in the scratch record. 0 when nothing was done.
int ReOpenBal(int mode, u16 kind, int index = 0);
// The records of the check whose chain starts at `first` posted to the totals by the walk of
// a bill (take_back false: its sales, without payments and included taxes) or taken out of
// them again (true: with the included taxes as the tender booked them). The sale's records,
// seat start and scratch record are as before afterwards.
void PostCheckRecords(u16 first, bool take_back);
// A paid and kept check opened again: 1 when the re-order took it over.
int ReOrderBal(u16 kind, u16 number);
// The tax (itemizer) record of a check brought up to date with its rate; with `update` the
// change is added to the sale's per-tax (per-itemizer) sums.
void BBufTax(int update, u8* record);
void BBufSTlzr(int update, u8* record);
// The price level taken out of a record stored into a check (option 442).
void BBufRemoveLevel(u8* record);
// A typed modifier text in a check's chain at `slot` of `block` (mode 3: moved into the sale).
void BBufModiText(int mode, int slot, u16 block, u8* buffer);
