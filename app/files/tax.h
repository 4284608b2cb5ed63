// The tax file (program file 21) and the tax computation of the sale: up to eight taxes,
// each an add-on tax (added to the sale total) or an included tax (contained in the
// prices), worked out by a rate, by break-point step tables, or exempt.
//
// Stored record (data memory, file format), fields in this order: name (name-length bytes,
// AM 2974, no terminator), u32 rate in hundredths of a percent (1900 = 19.00 %, used as a
// number of 4 decimals), u32 limit in the smallest currency unit, u16 print mask
// (PrinterSelection bits of the tax lines), u16 status (TAX_... below), the used-step count
// of the first step table (a byte, only when that table exists, AM 2976 non-zero), the
// used-step count of the repeating table (only when AM 2975 is non-zero). The two step
// tables (AM 2976 and AM 2975 bytes of step widths 0-99, each ending at its first 0) lie
// directly before the totals: the first at totals offset - AM 2976 - AM 2975. The totals
// lie from the totals offset (AM 2972) to the end of the record. Integers are little-endian.
//
// The sale keeps eight taxable amounts (WM_Taxable) and their companions (WM_TaxableQty, the
// taxed quantities): every walk over the taxes stops at tax 8, whatever count AM gives. A
// tax transaction record has the code 260 + tax number, field 1 the companion and field 2
// the taxable amount; the tax itself is worked out again wherever the record is read.
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"
#include "app/engine/recfile.h"

extern const RecordFile TaxFile;

// Status bits of a tax (WM_TaxStatus).
inline constexpr u16 TAX_ADD_ON = 0x0001;        // added to the sale total; else included
inline constexpr u16 TAX_BREAK_POINT = 0x0002;   // the step tables decide up to the limit
inline constexpr u16 TAX_ON_TOTAL = 0x0004;      // worked on the sale total in a second pass
inline constexpr u16 TAX_RATE_IN_NAME = 0x0008;  // the tax line shows the rate after the name
inline constexpr u16 TAX_NO_BASE_LINE = 0x0010;  // no "Gross" or "Taxable" line
inline constexpr u16 TAX_BASE_ONLY = 0x0020;     // the amount lines only, no tax line
inline constexpr u16 TAX_PRINT_ZERO = 0x0040;    // printed even when its amounts are zero
inline constexpr u16 TAX_GROSS_LINE = 0x0080;    // a "Gross" line
inline constexpr u16 TAX_COMBINED = 0x0100;      // included, on the net of all combined rates
inline constexpr u16 TAX_EXEMPT = 0x0200;        // always 0; its base counts as non-taxable
inline constexpr u16 TAX_TOGGLED_ON = 0x0400;    // applies only while toggled on (WM_TaxMask)
inline constexpr u16 TAX_BY_FACTOR = 0x0800;     // included, by rate / (1 + rate)

inline constexpr int TAX_REGISTERS = 8;  // taxes the sale keeps amounts for
// Step lines that programming offers for the first step table: lines 8-57 (the repeating
// table's lines begin at 58).
inline constexpr int TAX_STEP_LINES = 50;

// --- The record --------------------------------------------------------------------------------
// The RecordFile operations on the tax numbered by WM_TaxNo (1 or 0; see recfile.h): Get sets
// DataOffset to the record; Read fills the working copy WM_TaxRec (name with a terminating
// zero, rate, limit, print mask, status, used-step counts) field by field; Write stores it
// back without touching the step tables or the totals.
int GetTaxOffset();
int ReadTax();
int WriteTax();
// 1 and DataOffset at the first break-point table of the current tax (the repeating table
// follows it: AM 2976 and AM 2975 bytes), 0 when the record cannot be reached.
int SeekTaxTables();
// The factory records: name "Tax" with the number right-aligned in characters 4-8, print
// mask 0x807F, every other field and both step tables 0.
void InitTax();
// The programming editor (see ProgRecord): lines 0 number, 1 name, 2 rate (4 decimals), 3
// limit, 4-5 status bits, 6-7 print-mask bits, 8 to 7 + AM 2976 (at most TAX_STEP_LINES)
// the steps of the first table, 58 to 57 + AM 2975 the steps of the repeating table (0-99
// each); writing a step sets the table's used-step count to its steps before the first 0.
int ProgTax(int mode, char* text, int line);
// Posts the item work registers to the current tax's totals (callers put the companion
// into WM_ItemReg1, the taxable amount into WM_ItemAmount and the tax into WM_ItemReg6): the
// result of UpdateTotal, 0 when nothing was posted.
int AddTaxTotal();

// --- Single amounts ---------------------------------------------------------------------------
// Replaces the amount (smallest unit) by the tax of the current tax on it: 0 for an exempt
// tax, a tax without rate or steps, a tax switched off (TAX_TOGGLED_ON with its bit of
// WM_TaxMask clear) or an add-on rate tax not above its limit; the step count for a
// break-point tax up to its limit; else by the rate (add-on and combined: amount x rate;
// included: amount - amount / (1 + rate), or with TAX_BY_FACTOR amount x (rate / (1 +
// rate)) kept to 4 decimals), cash-rounded as a tax (kind 3). DataOffset is kept.
void GetTax(Bcd& amount);
// Replaces a gross amount by its net for the current tax: nothing for an add-on, on-total or
// exempt tax; else less the tax of every included on-total tax and, for a combined tax,
// divided by 1 + the sum of the combined included rates (cash-rounded, kind 3). The current
// tax is read again afterwards.
void RemoveGstVat(Bcd& amount);
// Four-tax scheme (option 179): adds to the amount (of tax n, 2-4) tax 1 worked out on the
// register that holds the items taxed by both tax 1 and tax n (that of tax n + 3). Tax n is
// read again afterwards.
void CheckGST(int n, Bcd& amount);
// Subtracts from the amount the taxable amount of the first exempt tax.
void RemoveNonTax(Bcd& amount);

// --- The sale ---------------------------------------------------------------------------------
// A rounding tender: spreads the cash-rounding difference D of the sum of the taxable
// amounts over the taxed registers in proportion, so that the registers change by exactly D
// (the first taxed register takes what the proportions leave; without taxed registers the
// first zero-rate register takes D).
void CorrectTaxableRound();
// Works out the taxes of the sale from its taxable amounts: kind 0 the add-on taxes (added
// to WM_SaleTotal), any other kind the included ones. Mode 0 only computes; 1 and 3 print
// (PrintTax) and store the tax records; other modes store them; every mode but 0 and 3
// posts the tax totals (not with option 171). For a non-zero kind mode 1 becomes 9 outside
// guest checks (computed and posted only), 5 becomes 3, and 3 in split state returns. The
// toggle mask used is kept in the ticket header. The current tax is kept.
void CalculateTax(int kind, int mode);
// Prints the lines of the current tax on PrinterSelection as far as its print mask allows:
// the "Gross" and "Taxable" lines of the taxable amount (or the exempt line) and the tax
// line. `tax` or `taxable` may be null (absent); a non-zero `toggled` marks the tax with a
// star in place of the currency symbol. PrinterSelection is kept.
void PrintTax(int toggled, const Bcd* tax, const Bcd* taxable);
// At the tender: the price level in force (WM_PriceLevel + WM_LevelShift + 1) moves the
// taxable amounts between taxes when its status asks for a tax shift (ApplyTaxShift).
// Nothing without price levels or in split states.
void CheckTaxShift();
// The tax shift of a price level with status `level_status` (bit 6 and any of 0x421): bit 0
// moves tax 1 into tax 2 and tax 3 into tax 4; otherwise bit 5 tax 1 into tax 3, bit 10 tax
// 2 into tax 3, then bit 11 tax 2 into tax 1 (taxable amount and companion added to the
// target, the source cleared). With options 231 or 245 the unvoided item records of the
// seat then carry the level WM_LevelNo. 1 when it shifted, 0 when the status asks for none.
int ApplyTaxShift(u16 level_status);
// Option 171: posts the taxes of the sale under the tender (WM_TenderNo as the salesperson
// of the breakdown). The salesperson, the guest-check totals and the current tax are kept.
void UpdateSalPerTax();
// The taxes of an open guest check with the present sale (modes 0-8): 0 sets the on-total
// taxes' registers from the sale total; 1 and 2 (a toggle mask set) reverse the stored
// add-on taxes that the mask switches off, print and store them and a total line (2 also
// posts them); 3 and above work out each tax on the present register plus the check's
// stored taxable amount and print it (3 also corrects the sale total, 7 posts the included
// taxes). Modes 4 and 7 serve the included taxes, the others the add-on taxes.
void GetBalanceTax(int mode);
// A split paid off the open guest check (its records already out of the check; with `ahead`
// still in it, and each tax's difference prints as its tax line): the added-on taxes of what
// is left, less those of the whole before, plus the split's own; the check's total takes it.
// With `book` posted to the tax totals where the check's sales are booked as served.
Bcd SplitTax(bool book, bool ahead = false);
// A check moved onto an open check of `kind`: the added-on taxes (not those on the total) are
// worked on the joined taxable amounts (`moved` and `kept`, the two checks' stored taxable
// amounts, TAX_REGISTERS each); the cent a tax's rounding of the whole takes beyond the two
// checks' own prints as that tax's line (on the printers selected), is posted to its totals
// (where the checks are booked as served; not without `book`) and is returned, summed, for
// the check's total.
Bcd BookJoinedTax(u16 kind, const Bcd* moved, const Bcd* kept, bool book = true);
// Spreads a change amount over the positive taxable amounts of the included taxes in
// proportion (the first takes what the proportions leave), posting each part.
void CZ_AddChangeVat(const Bcd& change);
