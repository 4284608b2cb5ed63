// Services of guest checks and attached devices that the rest of the register calls.
// Each moves to its own module's header when that module is built.
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"

// Before a Z report from the keyboard: 1 with error 44 when a guest check of a kind that must
// be closed first is still open, else 0.
int CheckOpenBal();
// The invoice report (user report 100).
void PrintInvoiceReport();
// Start-up: settles which register keeps the guest checks (argument 0).
void CheckFloatBalance(int mode);
// Fetches a guest check of `kind` kept by another register of the network before it is read
// (mode 5: the tables of the sale's seats).
void GetFloatBalance(int mode, int kind, int x);
// Liquor dispensers: 1 opens the port, 0 polls it.
void CheckLiquor(int mode);
// The queued handheld order events become function codes.
void HH_BufRead();
// One poll of a handheld protocol on `port`.
void NN_Check(int a, int b, int port);
void OM_Check(int a, int b, int port);
void DK_Check(int a, int b, int port);
void ML_Check(int a, int b, int port);
void OM_Init(int mode);
void ML_Init(int mode);
// The ordering-app link (1, 0 at start-up).
int JA_Check(int mode, int x);
// The electronic journal shared over the network: 2 at the start of a ticket, 3 at its end.
void JA_CheckEJournal(int mode);
// Caller-ID boxes: the configured device, its buffer flushed at start-up and polled.
int CIDIF_enGetDeviceName();
void CIDIF_vFlushDeviceBuffer(int device);
void CIDIF_vRetrieveData(int device);
// Factory records of the balance functions and of the table, room and account totals.
void InitBalF();
void InitBalTot(int kind);

// 1 when it took a tender or balance-function key for a seat invoice (the key's own
// handler then does not run), 0 when the key goes its normal way.
int CheckSeatInvoice();
// Executes the balance-function key in KeyCode (1300-1399; 1301-1303 close the open table,
// room or account).
void BalFProcessing();
// --- The item sale ------------------------------------------------------------------------
// Decides the tare of a weighed item; 0 refuses the item (error set).
int CheckTare();
// Reads the scale (mode 1 normal, 3 with a quantity entered) into the entry; 0 on failure
// (error 47).
int GetWeight(int mode, int kind);
// Checks a pre-weighed item against the scale: 0 when the weight is within its tolerance or
// no check applies, 1 with an error.
int CheckWeight();
// Takes an item during a guest-check split; the result ends the item.
int BBufCheckItem(u16 code, const Bcd& price);
// The weight or quantity line of an item before its line.
void PrintWeight(const Bcd& quantity, const Bcd& price, u16 code);
// Mode 1: writes the amount (grouped, with the currency symbol unless P92 is 11) at place
// without leading blanks; returns its length in characters.
int CopyBcdBuf(int mode, const Bcd& amount, char* place);

// Non-zero once the ordering-app link has been initialised.
extern u8 JA_InitFlag;
// The seat text of seat number `seat`, at most width characters, into buffer (room for
// width + 1 bytes).
void GetSeatStr(char* buffer, int seat, int width);
// The ordering-app pairing table, stored in jpos.mac: 8 MAC addresses of 6 bytes, then
// 8 names of 25 bytes.
extern u8 JA_MacAddress[48];
extern u8 JA_Name[200];

// --- Guest checks as the sale books them ------------------------------------------------
// Reads the guest check of kind WM_BalKind and number WM_BalNo into its working copy (part
// 0 and 2 the whole record, 1 the header); 0 when it does not exist.
int ReadBalTot(int part);
// Reads the guest check of table `number` (a Bcd) into the working copy (status, clerk,
// total, names, opening time); 1 when the table is open, 0 when it is not open or does not
// exist.
int GetTableBalance(const Bcd& number);
// Writes the working copy back; 0 when the check does not exist.
int WriteBalTot();
// The record number of a check of `kind` (0 none), its record loaded into work: modes 0 and
// 1 by `number`, 2 a free check, 3 the check a ticket read back from the journal names (its
// name in WM_BalName1), 4 a paid check for re-opening.
u16 GetBalance(int mode, u16 kind, u16 number);
// Clears a guest check and gives its item blocks back to the pool.
void ResetBalTot(u16 kind, u16 number);
// Puts a seat record (code 79) for `seat` into the transaction buffer and shows the seat text.
void StoreSeat(int seat);
// Reads the balance function WM_BalFNo into its working copy; 0 when out of range.
int ReadBalF();
// Posts the work registers to the current balance function's totals.
int AddBalFTotal();
// Stores one transaction record (TREC_SIZE bytes) into the item pool of a guest check.
int BBufStore(u16 kind, u16 number, const u8* record, int seat);
// The guest-check backups of the PC link: the items of the current check sent as PC-link
// records of backup file `file` (its chain walked; nothing when it has none), one item of
// the scratch record added to its pool (kind 249-251), one received item record of a short
// backup read into its pool. 0 when nothing was done.
void BBufTransfer(int mode, int file);
int BBufStoreItem(int mode, u16 kind);
int BBufBackup(int mode, u16 kind);
// Reads the item pool of the ticket's check (see its modes); 0 when there is nothing.
int BBufGetItem(int mode, u16 code);
// The check's header and total lines (short form on a reprint); the invoice number line.
void PrintBalTot(int short_form);
void PrintInvoiceNo(u16 link);
// The payment of a guest check: its invoice printed at the first tender (0 when it failed);
// whether the sale may update a check of `kind` (mode 1: its taxes), 0 when its kind defers
// posting; the check cleared after its payment (with `keep_seat` the seat stays); the
// invoice of a split part `split` printed (mode 1).
int PrintBalInvoice();
int CheckBalUpdate(int mode, u16 kind);
void ResetBalance(u16 kind, u16 number, int keep_seat);
void CheckSplitInvoice(int mode, u8 split);
// Hands the open guest checks of kind `kind` of the present clerk to `clerk` (the clerk key
// in guest-check state 7); 1 when handled.
int TransferBalClerk(u16 kind, u16 clerk);
// The programming editors of the balance functions (program 31) and of the table, room and
// account totals (32-34, the kind by the program number); the editor convention of
// program.h.
int ProgBalF(int mode, char* text, int line);
int ProgBalTot(int mode, char* text, int line);
// The order records of a guest check: mode 2 non-zero when checks of `kind` keep them (a void
// then goes through them).
int BalOrderDate(int mode, u16 kind, const Bcd* amount);
// The split of the open guest check (mode 0 the split key, 1 a correction): 0 when it goes
// on, else an error number.
int SplitBalance(int mode, u16 kind);
// One guest check of a report section (tables, rooms, accounts: their totals or items), the
// report selection's record, by the selection's flags; 1 when it printed the check, 0 when it
// left it out.
int PrintBalReport(int flags);
// Moves item n of the current guest check (as BBufGetItem(0, n) reads it) to the split;
// 0 when there is none or it cannot be moved.
int BBufSplit(int n);
