// The balance-function file and the guest-check keys: program file 31, key codes 1300-1399.
//
// Stored record (data memory, file format), in this order: the name (name length, AM 3470),
// the routing word (PrinterSelection bits of the key's output), the type word (bits 0-3 the
// function type, bits 4-5 the kind: 0 table, 1 room, 2 account, 3 none; bit 6 list mode,
// bit 7 number switch, bit 8 manager control, bit 9 endorsement, bit 10 bill without
// invoice, bit 11 running balance, bit 12 its printed line); the totals at the totals offset
// (AM 3468). The descriptor is the long form at AM 3406, the base the file-base entry of file
// 31 (AM 1966). Key 1300 + n runs record n; key 1300 the record typed before it.
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"
#include "app/engine/recfile.h"

extern const RecordFile BalFFile;

// Function types (type word bits 0-3, read and written as WM_BalFFuncType).
inline constexpr int BFT_OPEN = 0, BFT_BILL_MARK = 1, BFT_PRINT = 2, BFT_PRINT_OR_MARK = 3,
                     BFT_TRANSFER = 4, BFT_SPLIT = 5, BFT_ADD = 6, BFT_COVERS = 7,
                     BFT_CLERK_TRANSFER = 8, BFT_REOPEN = 9, BFT_VIEW = 10, BFT_NAME = 11,
                     BFT_TRANSFER_FREE = 12, BFT_SPLIT_COUNT = 13, BFT_ORDER_TIME = 14,
                     BFT_NONE = 15;
// Bits of the type word.
inline constexpr u16 BALF_LIST_MODE = 0x0040, BALF_NUMBER_SWITCH = 0x0080, BALF_ENDORSE = 0x0200,
                     BALF_NO_INVOICE = 0x0400, BALF_RUNNING_BALANCE = 0x0800,
                     BALF_BALANCE_LINE = 0x1000;
inline constexpr u16 BALF_DEFAULT_ROUTING = 0x807F;

// Guest-check states of the sale (WM_BalState).
inline constexpr u8 BSTATE_NONE = 0, BSTATE_REFUSED = 1, BSTATE_OPEN = 2, BSTATE_BILL = 3,
                    BSTATE_TRANSFER = 4, BSTATE_RECALLED = 5, BSTATE_STORING = 6,
                    BSTATE_HANDOVER = 7, BSTATE_SPLIT_CORR = 8, BSTATE_VIEW = 9;
// The invoice word of record 2 (WM_BillCounter): a check opened without an invoice, and a
// bill printed without an invoice number.
inline constexpr u16 NO_INVOICE_WORD = 0xFFFF, BILL_WITHOUT_NUMBER = 0xFFFE;

// The RecordFile operations on the function numbered by WM_BalFNo: Get sets DataOffset to
// the record (0 for 0 or above the count), Read fills the working copy (name WM_BalFName,
// WM_BalFRouting, WM_BalFType), Write stores it back without touching the totals.
int GetBalFOffset();
int WriteBalF();
// The kind of a type word (TREC_TABLE, TREC_ROOM_CHECK, TREC_ACCOUNT), 0 for none.
u16 BalFKind(u16 type_word);
// The print style of the invoice and no-invoice lines (P109: 0 style 3, else P109 - 1), as
// the style bits of PrinterSelection.
u16 InvoiceStyle();

// The service of the sale's check: the sale is stored on it (mode 0 the service key, which
// ends the ticket; 1 before the check is switched or its bill printed; 2 at once after a
// sale was put on a check). 1 when the ticket was ended.
int CloseBalance(int mode);
// The bill (or plain print) of check `number` of `kind`, or with kind 0 of the check in
// work: 1 when its ticket ran, 0 on refusal (error set, the sale unchanged).
int PrintBalance(u16 kind, const Bcd& number);

// The items of a check, from its first block, on PrinterSelection (see bprint.cpp): mode 0
// a ticket, 2 clears the selection afterwards, 3 the items only, 4 as 0 under option 476.
void BBufPrint(u16 kind, u16 first, int mode);
// The records of one family of a check's chain (0 every record in stored order); 0 when it
// printed nothing.
int BBufItemPrint(int mode, u16 family, u16 first);
// The net amount of the check as a "NET Sales" line and record 85.
void BBufPrintNet();
// Name line `line` (0-4) of the check in work; the name lines from line 0 (mode 1 from line
// 1; 2 stops before an empty next line and before the last; 3 to the screen's text window
// and into the ticket as name records).
void PrintBalLine(int line);
void PrintBalName(int mode);

// Services of the later guest-check work.
// A transfer of the sale's check to a check of `kind` (types 4 and 12): the key marks it
// (state 4), the check key with the target's number performs it.
void TransferBalance(u16 kind);
// Moves check `number` of `kind` onto the check in work (WM_BalKind, WM_BalTotNo): mode 0 its
// items and taxes, the source cleared; 1 the items, the source cleared; 2 a copy, the source
// kept. A free target takes the source's record over. 0 when source and target are the same.
int TransferBalFromTo(int mode, u16 kind, u16 number);
// The invoice of check `number` of `kind` (its chain from block `first`, its total `moved`)
// moved onto a room or an account in work (WM_BalKind, whose total becomes `target_total`),
// on the fiscal printer of the second family with option 464: a receipt of its items paid
// with tender 1, or, when the target books its sales only when paid, the account print.
// The work memory is as before afterwards. 0 when the printer refused it (its receipt
// cancelled), else 1 (also when there is nothing to print).
int PrintTransferTableInvoice(u16 kind, u16 number, u16 first, const Bcd& moved,
                              const Bcd& target_total);
// One record of the invoice store, every field of the layout (those the store does not keep
// read as 0).
struct InvoiceRecord {
  u16 number = 0;
  Bcd amount = ZERO;
  u8 day = 0, month = 0, year = 0, hour = 0, minute = 0;
  u16 clerk = 0;
};
inline constexpr u32 INVOICE_RECORD_MAX = 2 + 9 + 3 + 2 + 2;
// Empties the invoice store (its count word 0) when the register has one; the memory reset.
void ClearInvoiceStore();
// Stores invoice `invoice` of `total` for `clerk` (0: the clerk in work); invoice 0 names no
// invoice. 1 when stored or nothing is to be stored; 0 when the store is full (error 37 when
// no clerk was given).
int StoreInvoice(u16 invoice, const Bcd& total, u16 clerk = 0);
// Reads (0) or writes (1) record `index` of the invoice store; 0 outside the store.
int RWInvoice(int direction, u16 index, InvoiceRecord& record);
// The stored invoice `invoice` gets `amount`: 1 done or no store, 0 not stored.
int UpdateInvoice(u16 invoice, const Bcd& amount);
