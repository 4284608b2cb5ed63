// Walks of the transaction buffer that merge its records and post them to the totals of
// their files: merging equal items, the end-of-sale walk that marks the totals the sale
// touched and books it into its guest check, the re-postings of a sale with a mode, and
// the sold quantity of an item. The records are laid out in tbuffer.h.
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"

// Merges equal item records (and menus) from the first record of the current seat: the
// later record's quantity goes into the earlier one and the later record with its trailing
// modifiers gets code 0 (the count stays). Redraws the screen text window when anything
// was merged. Returns 1.
int TBufConsolidate();
// The end-of-sale walk: merges the buffer (unless update mode 2 or option 20), then for a
// counting ticket marks the totals of every record (posting kind 1) under the ticket's
// clerk and salesperson, collects the kitchen-printer requests and books the sale into its
// guest check (item pool, taxes, network). Returns 1.
int TBufResetCC();
// The counted marks of the totals that the sale's records reach, under the ticket's clerk and
// salesperson, nothing booked: cleared (POST_MARK) when the sale is parked, so that the sales
// finished meanwhile count their customers and items, and set again (POST_MARK_COUNTED) when
// it is taken up again, so that it does not count them twice. Returns 1.
int TBufMarkCounted(u8 posting);
// Posts the sale again in `mode` (see tbufpost.cpp); `value` is the amount, factor or rate
// of the modes that take one. Returns the index of a discount record that is to be
// recomputed, 0 when none (1 at once for a ticket that does not count).
int TBufProcess(int mode, const Bcd& value);
// The quantity (tax shift out), unit price (price level out) and rounded amount of the item
// record at index k, whose department (and PLU) are in the working copies; its price level.
// The scratch record stays as it was.
int TBufItemValues(int k, Bcd& qty, Bcd& price, Bcd& amount);
// The same for an item record anywhere (a copy in a guest check's item pool).
int TRecItemValues(const u8* rec, Bcd& qty, Bcd& price, Bcd& amount);
// Posts the work registers to the totals of item `code` in the working copies: PLU (with its
// department and group unless the options keep them apart), department, groups, price level
// `level`; not to total sales.
void TBufPostItem(u16 code, int level);
// Re-posts the sale with TBufProcess and corrects the rate discounts it reports by the
// difference between their recomputed and recorded amounts. Returns 0.
int TBufUpdate(int mode);
// 1 when the quantity qty (negative for a void) may be taken back from what is sold of
// item `code` at the unit price of the scratch record and the tax shift WM_TaxShift
// (the open guest check's items included); else 0, with error 23 when a matching item was
// discounted already.
int TBufCheck(u16 code, const Bcd& qty);
// Books the per-tax and per-itemizer sums of the sale into the tax and itemizer totals
// (not when only_store is 1), stores their total as a record 99 into the item pool of guest
// check kind/number and adds it to the check's balance totals (not with BAL_TAX_POST_ONLY:
// the sale's own total, which holds its added-on taxes, went into the check already).
// At the end of a split paid off an open guest check, before its closing lines: what the
// check's computed itemizers and added-on taxes make of what the split leaves, less what they
// made of the whole, plus the split's own (what the check's total takes beside the split's
// total at the end of the sale) prints, a line each.
void PrintSplitLeaves();
inline constexpr int BAL_TAX_POST_ONLY = 2;
void UpdateBalTax(int only_store, u16 kind, u16 number);
// Adds an amount to the totals of the guest check in work (WM_BalTotals): all four periods,
// or only the first with option 107.
void AddBalTotals(const Bcd& amount);
