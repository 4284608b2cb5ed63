// The sales-action file (program file 47, PC-link file 500, records 501-599 of a sale): up to
// 99 promotions. Each action collects, while a sale runs, the quantities and amounts of what
// it covers (its linked PLUs, or the items of given taxes and special itemizers); at the
// subtotal every action that came due turns into a discount, limited by a maximum, which is
// printed, stored, posted and spread over the taxable and itemizer registers of the sale.
//
// Stored record (data memory, file format), fields in this order: the name (name length, AM
// 3890), a u16 print mask, a u16 of status bits (ACTION_... below), three amounts of w bytes
// each (w = AM 2616, 4 when 0; the low digit bytes of a Bcd, bytes 1 onward), a u8 count of
// the links in use, then the sale area and, at the totals offset (AM 3888), the totals.
// Long-form descriptor at AM 3826 (descriptor byte 65, AM 3891: links per action), base the
// file-base entry of file 47 (AM 2030); at most 99 records are used.
//
// The sale area: a header of a flag byte, an amount and a quantity (w bytes each), then the
// entries. A linked action has one entry per link of 2w + c + 1 bytes: a flag byte, field A
// (w, collected in the sale), field B (w, programmed: the link's required quantity, or its
// amount for an action counting amounts) and the code (c bytes: a PLU code in code mode, else
// a PLU number, or for a meal deal a department number; c = PluCodeLen in code mode, else 3
// with more than 9999 PLUs, else 2). Any other action has one entry of w + 1 bytes (flag byte
// and amount) per tax and one more for items without tax, then one per special itemizer and
// one more for items without itemizer. A flag byte has bits 0-3 the decimals and bit 6 the
// sign of the quantity, bit 7 the sign of the amount, bit 4 set when the entry holds data;
// the header's bit 5 marks the action due and its bit 6 negative deals.
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"
#include "app/engine/recfile.h"

extern const RecordFile ActionFile;

inline constexpr int ACTION_MAX = 99;

// Status bits of an action (WM_ActionStatus).
inline constexpr u16 ACTION_BY_AMOUNT = 0x0001;  // counts the collected amount, not quantity
inline constexpr u16 ACTION_ONE_DEAL = 0x0002;
inline constexpr u16 ACTION_PERCENT = 0x0004;     // amount 2 is a percentage (4 decimals)
inline constexpr u16 ACTION_FIXED = 0x0008;       // a fixed discount
inline constexpr u16 ACTION_UNIT_PRICE = 0x0010;  // the base is the average unit price itself
inline constexpr u16 ACTION_DEAL_PRICE = 0x0020;  // with a match: amount 2 is the deal price
inline constexpr u16 ACTION_LINKED = 0x0040;      // the links name PLUs
inline constexpr u16 ACTION_MATCH = 0x0080;       // mix and match: every link must be filled
inline constexpr u16 ACTION_WHOLE_SALE = 0x0100;  // spread over the sale, cannot be corrected
inline constexpr u16 ACTION_MEAL_DEAL = 0x0200;   // the links name departments
inline constexpr u16 ACTION_OVERRIDE = 0x0400;    // price override: amount less amount 2 a unit
inline constexpr u16 ACTION_CHAIN = 0x0800;       // the last link names the next action
inline constexpr u16 ACTION_LIMITED = 0x1000;     // deals at most the quantity in the area

// The RecordFile operations on the action of WM_ActionNo: 0 for 0, above the count or above
// 99, or an inconsistent file. Read fills the working copy (the amounts as Bcds, the link
// count cut to the links per action); Write stores it without touching the sale area.
int GetActionOffset();
int WriteAction();
// Link k (0-based) of the current action: write 0 reads into `buffer` (16 bytes: the link's
// programmed amount as Bcd digit bytes 0-7, read only for a mix-and-match action, and its
// code as digit bytes 8-15), 1 writes from it. 0 when the action has no links (buffer
// cleared) or k is not below the links per action.
int GetActionLink(int write, int k, u8* buffer);
// The same for the PC link: place counted from 1, dir 0 read, 1 write.
int ActionLinkBytes(int dir, int place, u8* bytes);
// Adds `amount` to the taxable registers of the taxes in `tax` and to the special-itemizer
// registers of `itemizer` (bit i - 1 for tax or itemizer i).
void Action_UpdateItemizers(u8 tax, u8 itemizer, const Bcd& amount);
// What the actions stored in the sale from the present seat on took off (their records'
// amounts, negative for a discount), voided records left out: the part of the sale's total
// that its item amounts do not show.
Bcd ActionsStored();
// A walk of the sale posts the stored record of the action in work (its deals and its
// discount d): a meal deal's discount went item by item into its items' PLU, department,
// group and level totals when it was posted, and the walk posts those shares again, by the
// walk's posting kind (a cancel takes them back). The items are allotted again as they were;
// the taxable and itemizer registers are left alone. Other actions: nothing.
void Action_PostShares(const Bcd& deals, const Bcd& d);
