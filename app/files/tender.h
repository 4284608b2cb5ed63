// The tender file (program file 24, key codes 700-799, PC-link file 700): the means of
// payment of the register, one record per tender key, and the tender key that settles the
// open sale: amount and count, add-on tenders, the subtotal of the first tender, cash
// rounding, over- and under-tender, the number prompt, the payment-terminal approval,
// foreign-currency change, the postings and lines of the payment and the end of the sale.
//
// Stored record (data memory, file format), fields in this order: name (name length of the
// descriptor at AM 3060, no terminator), u16 print routing (PrinterSelection bits of the
// tender lines), u16 status (TENDER_... below), u8 entry limit (the HALO code of an entered
// amount), u8 drawer link and u8 change drawer link (both only while the drawer file has
// records, AM 3063 non-zero); the totals at the place the descriptor gives (u16 at AM 3058).
//
// Transaction records of a payment (tbuffer.h): 700 + n the tender (field 1 the count, the
// foreign currency's number in record byte 4; field 2 the amount booked), 97 the amount
// offered (record byte 3 0x75 for a multiplied amount), 98 the change, 96 the amount still
// due, 92 the local-currency text, 72 a cash rounding (kind 0 in record byte 3, tax number 4
// in the flag byte's decimals, field 2 the difference), 70 an order code (its 9 code bytes in
// record bytes 2-10), 1200 + n the currency of the payment.
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"
#include "app/engine/recfile.h"

extern const RecordFile TenderFile;

// Status bits of a tender (WM_TenderStatus).
inline constexpr u16 TENDER_DRAWERS = 0x0003;       // bits 0-1: the drawers it opens
inline constexpr u16 TENDER_ADD_ON = 0x0004;        // bit 2: the amount is added to the sale
inline constexpr u16 TENDER_DEBIT = 0x0008;         // bit 3: the second payment device
inline constexpr u16 TENDER_NEEDS_AMOUNT = 0x0010;  // bit 4 (bit 5 clear): an amount is required
inline constexpr u16 TENDER_NO_AMOUNT = 0x0020;  // bit 5: no amount (with bit 9: no under-tender)
inline constexpr u16 TENDER_TERMINAL = 0x00C0;   // bits 6-7: payment through a terminal
inline constexpr u16 TENDER_EFT = 0x0040;        // bit 6
inline constexpr u16 TENDER_MANAGER = 0x0100;    // bit 8
inline constexpr u16 TENDER_CHECK_AMOUNT = 0x0200;  // bit 9: checked against the amount due
inline constexpr u16 TENDER_SIGNATURE = 0x0400;     // bit 10: a signature block
inline constexpr u16 TENDER_ENDORSE = 0x1800;       // bits 11-12: endorsement number 0-3
inline constexpr u16 TENDER_ORDER_CODE = 0x1000;    // bit 12: an order-code barcode (with P150)
inline constexpr u16 TENDER_NUMBER = 0x2000;        // bit 13: a number is asked first
inline constexpr u16 TENDER_ROUNDING = 0x4000;      // bit 14: the amount due is cash-rounded
inline constexpr u16 TENDER_NO_CHANGE = 0x8000;     // bit 15: an over-tender is booked whole

extern const RecordFile TenderFile;
// The RecordFile operations on the tender numbered by WM_TenderNo (see recfile.h): Get sets
// DataOffset to the record (0 for number 0, above the count or an inconsistent file), Read
// fills the working copy WM_TenderRec field by field (the two drawer links 0 without drawer
// records), Write stores it back without touching the totals.
int GetTenderOffset();
int ReadTender();
int WriteTender();
// The factory records: name "Tender" with the number right-aligned in characters 4-8, print
// routing 0x837F, status 0x0001 (cash: drawer 1 opens), every other field 0.
void InitTender();
// The programming editor of the tender file (see ProgRecord): lines 0 number, 1 name (not
// with a name length of 0), 2-3 status, 4 entry limit (0-255), 5-6 print routing, 7 drawer
// link and 8 change drawer link (0 to the drawer count; not without drawer records).
int ProgTender(int mode, char* text, int line);
// Posts the sale registers (count WM_ItemReg1, amount WM_ItemAmount, rounding in registers
// 4 and 5) to the current tender's totals: the result of UpdateTotal, 0 when nothing was
// posted.
int AddTenderTotal();

// The tender key (KeyCode 700: the tender by the entered number, nothing else taken from
// the entry; 701-799: tender code - 700, the entry the amount offered). Failure through
// ErrorNumber: 1 invalid entry or combination, 6 no such tender, 10 under-tender refused,
// 11 food-stamp tender already used, 20 amount too high, 30 fiscal invoice first, 45 amount
// required, 50 negative food-stamp amount, 53 subtotal first, 80 voucher sale mismatch, 81
// voucher too old, 82 zero sale, 86 fiscal service refused; and the errors of what it calls.
// A refused payment leaves the tender totals, the drawers and the items of the sale as they
// were; once the first tender has printed the total, the sale stays in tender.
void TenderProcessing();

// A cash-rounding difference (smallest unit, signed): nothing for 0; else "++Rounding" and
// the difference on the printers of the selection (without displays and style; not with
// option 275), the difference added to tax 4's taxable amount of the sale and (post 1) to
// its totals, and record 72. PrinterSelection and the current tax are kept.
void ProcessRounding(int post, const Bcd& difference);
// The food-stamp and voucher rules (P152, P153, P167; modes 0 a tender without amount, 1
// with an amount, 2 the tax credit of a food-stamp payment, 11 the subtotal key, 12 the
// silent subtotal). 1 when a rule applied (with or without an error; mode 0 may replace
// `amount` by the eligible amount), 0 when none did.
int CheckFoodStamp(int mode, Bcd& amount);
// With option 171 or 273 on a counting ticket with salespersons: the taxes of the sale (and
// with option 273 the sale twice more) posted under the last tender of the buffer. The
// current tender stays.
void UpdateSalPerTender();
// With option 258 on a counting guest-check ticket being split: the check's per-tax amounts
// rounded as a rounding tender spreads them, and a change of exactly one tax posted to it.
void UpdateRoundTaxTenderCz();
// The order code of the ticket: with `code` (the 9 bytes of a record 70, from its flag byte)
// it is printed as barcode kind 3; null builds it (P150's two digits, then the seconds,
// minutes, hours, day and month of the ticket's time record as two digits each, in a Bcd),
// prints it as barcode kind 2 and stores it as record 70. Then "Number:" and the code on
// the printers of the selection without print style. PrinterSelection is kept.
void PrintOrderCode(const u8* code);
// The amount typed on a money key, after an optional multiply factor: the multiply is
// checked (CheckMultiply). A factor in front of a home-currency amount is a count of that
// amount and must be whole, below a million and not negative; it is put in *count. Returns
// 1, or 0 with ErrorNumber set.
int TakeMultipliedAmount(Bcd* count);
