// Discounts and surcharges: the discount file and the discount keys (1000-1099).
//
// A discount record (file 27, long form) holds, in stored order: the name (the file's name
// length), the preset value (u32: an amount in the smallest unit with status bit 0, else a
// percentage with 2 decimals), the limit (u32, 0 none), the print routing (u16), the status
// word (u16), the HALO code (u8), the itemizer byte (u8, only while special itemizers exist),
// then its totals (counter and amount). The layout is a file format.
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"

struct RecordFile;
extern const RecordFile DiscFile;

// Status bits of a discount (WM_DiscStatus).
inline constexpr u16 DISC_AMOUNT = 0x0001;       // an amount; clear: a percentage
inline constexpr u16 DISC_SURCHARGE = 0x0002;    // added; clear: taken off
inline constexpr u16 DISC_PRESET_ONLY = 0x0004;  // an entered value is refused
inline constexpr u16 DISC_ITEM = 0x0008;         // on the last item; clear: on the subtotal
inline constexpr u16 DISC_BY_SUBTOTAL = 0x0010;  // the kind follows the subtotal key
inline constexpr u16 DISC_PRINT_RATE = 0x0020;   // the line shows its percentage
inline constexpr u16 DISC_PRINT_SUBTOTAL = 0x0040;
inline constexpr u16 DISC_LIMIT_MAX = 0x0080;  // the limit is a maximum
inline constexpr u16 DISC_MANAGER = 0x0100;
inline constexpr u16 DISC_DIVIDE = 0x0200;  // an entered amount is divided by the preset
inline constexpr u16 DISC_SENIOR_TAX = 0x0400;
inline constexpr u16 DISC_SENIORS = 0x0800;
inline constexpr u16 DISC_SPREAD = 0x1000;  // always set
inline constexpr u16 DISC_NO_TAX = 0x2000;
inline constexpr u16 DISC_NO_ITEMIZERS = 0x4000;
inline constexpr u16 DISC_TAX_1_SPLIT = 0x8000;  // computed on the amount less its tax 1

// The discount key and its other uses, by mode: 0 the key in KeyCode (also the reversal of a
// stored discount with item-entry mode 1); 1 and 2 the discount of the open guest check
// (rate WM_ItemQtyBcd with 2 decimals, limit WM_Factors 0); 3 the reversal of the stored
// discount in the scratch record (its index in the scratch record's first word); 11 and 12
// the subtotal discount computed with the preset (11 into WM_SaleTotal, 12 the amount alone
// into WM_SaleTotal). Failure through ErrorNumber; nothing is printed, stored or posted before
// a refusal.
void DiscProcessing(int mode);

// The RecordFile operations on the discount numbered in WM_DiscNo (see recfile.h); status
// bit 12 is set in the working copy on every read and write. InitDisc is in records.h.
int GetDiscOffset();
int ReadDisc();
int WriteDisc();
// Posts the work registers (quantity WM_ItemReg1, amount WM_ItemAmount) to the discount's
// totals.
int AddDiscTotal();
// The programming editor of program 27: 0 number, 1 name, 2 preset, 3 limit, 4-5 status,
// 6 itemizer byte, 7 HALO, 8-9 print routing.
int ProgDisc(int mode, char* text, int line);

// No unreversed discount of `code` (0: of any discount) stands in the seat or in the guest
// check's item pool: 1, else 0 with error 23. With a code, only while option 131 is set.
int CheckDiscSubt(int code);
// The base of a subtotal discount into WM_ItemAmount: the selected special itemizers, else
// the subtotal.
void GetDiscSubt();
// An amount subtotal discount without itemizer selection: the discounts and paid-outs already
// in the seat are taken off the base in WM_ItemAmount.
void CheckAmtDisc();
// Spreads a subtotal discount (amount in WM_ItemDisc or WM_ItemDisc2) over the items of the
// sale by `rate`.
void UpdateItemizers(const Bcd& rate);
// The discount applied to the special itemizers: without a rate (null) the tax 1 of the
// amount in WM_ItemAmount to the item's itemizers; with a rate each itemizer times the rate.
void UpdateSpecialItemizer(const Bcd* rate);
// The tax-1 extraction of `amount` by mode (see discount.cpp): 1 done, 0 without effect
// (zero amount, no tax 1, an add-on tax 1 or a rate of 0).
int DiscExtractVat1(int mode, Bcd& amount);
// The same on WM_ItemAmount.
int DiscExtractVat1(int mode);
// The covers of guest check kind/number, 0 when none.
int GetCover(u16 kind, u16 number);
// The seniors line ("Number:", the discount's first word, "/s:") on `selection`.
void PrnNumberOfSeniors(u16 selection);
