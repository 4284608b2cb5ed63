// Corrections and voids: the correction file (program file 28, key codes 1100-1199, PC-link
// file 1100), the correction keys, the void of a line of the sale, the cancel of the whole
// sale and the insertion of condiments under an item already sold.
//
// Stored record (data memory, file format), fields in this order: name (name length, AM
// 3328), u16 print routing, u16 type word; the totals at the totals offset (AM 3326). The
// type word: bits 0-3 the correction type (below), bit 8 the manager for the correction of
// the next sale, bit 11 a closing mark 4 on the ticket.
//
// A correction type puts the item-entry mode WM_CorrMode = type + 1 in force for the next
// item key, or acts at once (the line void, the cancel, the next-sale correction).
#pragma once

#include <string>

#include "app/core/memory.h"
#include "app/engine/recfile.h"

// Correction types (the low four bits of the type word).
inline constexpr u8 CORR_VOID_LINE = 0;      // the line selected in the screen text window
inline constexpr u8 CORR_VOID_ITEM = 1;      // the next item, which must have been sold
inline constexpr u8 CORR_REFUND = 2;         // the next item, refunded
inline constexpr u8 CORR_CANCEL = 3;         // the whole sale
inline constexpr u8 CORR_NEXT_SALE = 4;      // the whole next sale
inline constexpr u8 CORR_NO_ITEMS = 5;       // items are refused while it is in force
inline constexpr u8 CORR_INSERT = 6;         // condiments under the selected item
inline constexpr u8 CORR_INSERT_PAUSED = 7;  // the same, taking up a paused prompting
inline constexpr u16 CORR_TYPE_BITS = 0x000F;
inline constexpr u16 CORR_NEEDS_MANAGER = 0x0100;  // type-word bit of the next-sale correction

// The item-entry modes that insert condiments (correction types 6 and 7).
inline constexpr u8 ENTRY_INSERT = 7;
inline constexpr u8 ENTRY_INSERT_PAUSED = 8;

extern const RecordFile CorrFile;

// The RecordFile operations on the correction numbered by WM_CorrNo (see recfile.h); ReadCorr
// and InitCorr are declared in records.h. The factory records: name "Correc" with the
// number right-aligned in characters 4-8, routing 0x807F, type n - 1 for correction n.
int GetCorrOffset();
int WriteCorr();
// The programming editor of program 28 (see ProgRecord): lines 0 number, 1 name, 2-3 type
// word, 4-5 print routing.
int ProgCorr(int mode, char* text, int line);
// The name of the correction in work as it prints: at most the name length of the file.
std::string CorrName();

// The correction key (KeyCode 1100-1199): 1100 takes the correction number from the entry,
// 1101-1199 take the entry as a quantity factor. Failure through ErrorNumber; the mode in
// force before the key stays then.
void CorrProcessing();
// Posts the item work registers (quantity WM_ItemReg1, amount WM_ItemAmount) to the totals
// of the correction in work.
void AddCorrTotal();
// Voids the line selected in the screen text window (WM_CrtLink) with the correction in
// work: its item (with its link PLUs and modifiers) is sold again negative, a discount or a
// balance-function record is reversed; each record handled gets flag bit 5. 1 done, 0 with
// an error (1 no sale or no line, 22 a line that may not be voided, 29 a guest check in a
// state that does not allow it).
int ProcessVoid();
// Cancels the whole sale with the correction in work: a line of "-", the cancel's line with
// the item count and the sale amount negated (record 1100 + number), the totals taken back
// and the ticket ended. 1 done, 0 with error 1 (no sale, a guest check that may not be
// changed) or the error of the promotions.
int ProcessTVoid();
// Reverses the discount record at buffer index `index`, copied to the scratch record with
// item-entry mode 1, and clears the discounted marks of what it covered.
void VoidDiscount(int index);
// The condiments inserted under an item already sold: 0 starts (item-entry modes 7 and 8,
// the item of the selected line), 1 inserts the scratch record behind the insertion point
// (WM_CondiRecIdx), 2 closes an insertion step. 1 done; 0 with an error: mode 0 error 1 (no
// sale, no item with condiment links, a voided, negative or paused item), 23 (discounted) or
// 7 (more than 789 records); mode 1 error 7 when the buffer holds 800 records (nothing moves,
// the prompting ends).
int InsertCondiments(int mode);
