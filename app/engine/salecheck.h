// Sale checks: the limits of entries, the decimals and the input mask of amounts, the
// manager requirement, the conditions for starting a sale, the guest-check conditions of an
// item and the refund limit; the time, weekday, day and date zones and the price level they
// choose; the clerk and salesperson lines of a ticket, the tip lines, the official-receipt
// message and the subtotal block in home currency; the PC-link command log and login.
//
// Every check returns 0 with an error number in ErrorNumber when it refuses.
//
// Settings read here (AM, file and wire format): the period widths (AM 2614-2629), the zone
// tables (AM 2354-2613: a count byte, the bounds, one price-level byte per zone), the
// PC-link password (AM 4302, u32). The journal line of the command log is
// "!" + the date and time (14 characters, dd-mm-yy hh:mm) + the command.
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"

// The flags byte (descriptor byte 9) of a guest-check kind (table, room, account); 0 for
// another kind.
u8 BalDescFlags(u16 kind);
// The correction number that marks the recall of a stored transaction (WM_ActiveCorr).
inline constexpr u8 CORR_RECALL = 100;
// 1 while a correction (a void or refund of the sale) is in force: WM_ActiveCorr is set and
// is not the recall mark.
int CorrectionInForce();

// --- Checks ---------------------------------------------------------------------------------

// 1 when the status word needs no manager (bit 8 clear), in lock M (unless option 152), or
// for a manager clerk (clerk status bit 4); 2 for a signed-on clerk code above 20000; else
// error 19 and 0.
int CheckManager(u16 status);
// 1 when the amount, taken as a whole number of its digits (decimals included), is below the
// limit of the HALO code: t x 10^u for a code t·10 + u, 10^10, 10^11 and 10^12 for 253-255;
// code 0 has no limit. Sets no error.
int CheckLimit(u8 code, const Bcd& amount);
// The entry limits of an item: the quantity (null: not checked) must have fewer digits than
// the narrowest quantity field of the period totals allows, the amount (null: not checked)
// must be whole, fit the narrowest amount field and pass CheckLimit(halo). 1, or 0 with
// error 20 (too high) or 1 (an amount with decimals).
int CheckEntryLimit(u8 halo, const Bcd* quantity, const Bcd* amount);
// An entered amount with decimals or a decimal point: with option 200 it is rounded in place
// to the money decimals and becomes a whole number of the smallest unit; otherwise error 1
// and 0.
int CheckAmtDecimal(Bcd& amount);
// Option 104: the last digit must be 0 or 5; option 300 for a tender key (700-799): the last
// two digits must be 00 or 50. 1, or error 1 and 0.
int CheckInputMask(const Bcd& amount);
// May a sale start: no drawer open, a clerk and a salesperson readable when configured, a
// number entered (option 170), a keyboard level chosen (option 353). 1, or 0 with error 18,
// 13, 14, 55 or 70 (or the error of the clerk's time check).
int CheckSelection();
// The open guest check and the key in progress: modes 0 and 1 an item (error 26, 29, 54);
// 2 takes the guest check's price level; 3 and 4 apply its stored discount, 6 its deposit;
// 5 asks whether the check has a price-level byte of 255. 1 passes, 0 refuses (or, for 5,
// answers no; for 6, nothing more to apply).
int CheckBalance(int mode);
// With the refund in WM_ItemAmount: 1 when the period's sales total stays at or above 0,
// else error 50 and 0.
int CheckRefund();
// The credit limit of the guest check of the sale (mode 0 an item, 1 and 2 subtotal
// amounts, 4 the guest check in work): 1, or error 60 and 0 when the check's total with
// this sale would pass its limit.
int CheckBalLimit(int mode);

// --- Zones and price levels ---------------------------------------------------------------

// The zones of the moment in a TimeDate record (8 bytes) into WM_Zones: time, weekday,
// day of month, date. With P110 a time before P110 x 10 minutes belongs to the day before.
// Returns the time zone.
int GetZones(const u8* timedate);
// Zone of a time hhmm / a date mmdd: the number of bounds at or below the value, the last
// zone when the value lies before the first bound (and 0 for a table without zones).
int GetTimeZone(u16 hhmm);
int GetDateZone(u16 mmdd);
// The same for a byte table of `count` bounds (at most 31).
int GetByteZone(const u8* table, u8 value, int count);
// With more than one PLU price: the price level (WM_PriceLevel) from the clerk, the guest
// check and the first zone with a level byte.
void SetRTCPriceLevel();

// --- Ticket lines ---------------------------------------------------------------------------

// The correction in force, the clerk and the salesperson of a new ticket, printed and
// stored as records 1100 + n, 2000 + clerk and 3000 + salesperson. The last store's result
// (1 when nothing was stored).
int StoreSelection();
// The tip lines of the ticket end (option 530): a blank line, the heading and 21, 24 and
// 32 percent of the sale's total. kind as TransactionEnd's.
void PrintTip(int kind);
// One tip line: "p%" and p x base / 100 (base WM_SaleTotal) in the receipt's width.
void SetTipLine(int percent, int width);
// The official-receipt message (option 264) in double width, then the senior-discount
// endorsement.
void PrintOfficialMessage();
void CheckSeniorDiscount();
// A subtotal line in home currency: the caption, the item count (omitted when 0 or with
// option 39) and the amount, or with `with_tax` the taxes of the sale.
void PrnSubtDomRep(const Bcd& count, const char* caption, const Bcd& amount, int with_tax);

// --- PC link --------------------------------------------------------------------------------

// Option 212: the PC-link record in WM_ComData becomes an activity line of the journal.
void StoreCommand();
// The login record "L" in WM_ComData (sub-code "I", "S" or "O", then the code as digits):
// answers a record 0x06 + status (0, 6 or 58).
void ProcessLogin();
