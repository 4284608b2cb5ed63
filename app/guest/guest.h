// Services of guest checks and attached devices that the rest of the register calls.
// Each moves to its own module's header when that module is built.
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"
#include "app/guest/balance.h"
#include "app/guest/balf.h"
#include "app/guest/bbuffer.h"
#include "app/guest/btotal.h"
#include "app/guest/callerid.h"
#include "app/guest/liquor.h"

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
// The queued handheld order events become function codes.
void HH_BufRead();
// One poll of a handheld protocol on `port`.
void NN_Check(int a, int b, int port);
void OM_Check(int a, int b, int port);
void DK_Check(int a, int b, int port);
void ML_Check(int a, int b, int port);
void OM_Init(int mode);
void ML_Init(int mode);
void NN_Init(int mode);
void DK_Init(int mode);
// Takes over the programming from another register of the network (mode 1).
void JA_Init(int mode);
// The room balances by age (service codes 327-329).
void CheckDelivery(int code);
// The ordering-app link (ja_link.cpp): 1 loads the pairing table at start-up, 2 shows the
// device list, 3 and 4 find a device's slot, 0 the device list's entry x, 10 a balance
// record from device x.
int JA_Check(int mode, int x);
// The electronic journal shared over the network (ja_link.cpp): 0 the answer status of a
// journal frame, 1 stores its records, 2 takes the lock at the start of a ticket, 3 frees it
// at its end.
int JA_CheckEJournal(int mode);

// 1 when it took a tender or balance-function key for a seat invoice (the key's own
// handler then does not run), 0 when the key goes its normal way.
int CheckSeatInvoice();
// Executes the balance-function key in KeyCode (1300-1399; 1301-1303 close the open table,
// room or account).
void BalFProcessing();
// --- The item sale and the scale ----------------------------------------------------------
// The tare of the item from its status word (bits 15, 14 and 12 choose tares 1-6; bit 12
// alone needs one chosen with a tare key): 1 when the sale may go on, 0 with error 1 (a tare
// twice, or a tare for an item without tare bits unless option 286) or 61.
int CheckTare();
// Reads the scale of P92 on port P93 into the entry (right-aligned text, its decimals as
// keyed). Modes: 0 the scale key (no item), 1 an item (3 with option 460), 2 the weight
// check, 3 weigh until the operator confirms with the multiply key. P178 tries, at least 3
// (3 more in mode 3). 1 with the weight; 0 with error 47, or another error.
int GetWeight(int mode, int kind);
// One request of the scale's protocol; `attempt` 255 is continuous polling (no port set-up).
// 1 when a weight was put into the entry; the entry is empty otherwise.
int AskWeight(int mode, int attempt);
// The 16-bit remainder of `value` divided by 0x186A3 over GF(2).
u16 CheckCSKW(u32 value);
// Shows the net weight and amount of the weighed item and waits up to 1000 ms for the
// operator: 1 the multiply key confirmed it, 0 weigh again, 2 the weighing ends (the mode
// lock changed, or an error such as 24 for a tare above the weight).
int ConfirmWeight(int descriptor);
// Checks a pre-weighed item against the scale: 0 when the weight is within its tolerance or
// no check applies, 1 with an error (85, or the scale's).
int CheckWeight();
// The weight line of a weighed item (weight, unit, "@" and the unit price per unit), or the
// quantity line of another item, before its line; `code` is the item's key code.
void PrintWeight(const Bcd& quantity, const Bcd& price, u16 code);
// Writes `amount` at place without leading blanks (at most 23 characters); returns its
// length. Mode 1: an amount (grouped, with the currency symbol unless P92 is 11); mode 0: a
// weight or quantity.
int CopyBcdBuf(int mode, const Bcd& amount, char* place);
// The scale's version text, for scale type 11 only.
void PrintScaleVersion();

// The slot (1-8) waiting to be paired while the pairing dialog is open, else 0.
extern u8 JA_InitFlag;
// The seat text of seat number `seat` ("Seat#" and the number, a seat above 10000 as the
// seat less 10000 and "+"), at most width (30) characters, into buffer (room for width + 1
// bytes); a null buffer prints it.
void GetSeatStr(char* buffer, int seat, int width);
// The amount of seat `seat` of the sale's table for a list line: right-aligned in width
// places, grouped, "**" when it does not fit; empty for a seat that is not open.
void GetSeatAmt(char* buffer, int seat, int width);
// The ordering-app pairing table, stored in jpos.mac: 8 MAC addresses of 6 bytes, then
// 8 names of 25 bytes.
extern u8 JA_MacAddress[48];
extern u8 JA_Name[200];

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
