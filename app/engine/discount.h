// Discounts and surcharges: the discount keys (1000-1099).
#pragma once

// Mode 0: the discount key in KeyCode; other modes re-post or reverse a stored discount.
void DiscProcessing(int mode);

// Reads the discount record numbered in WM_DiscNo into its working copy; 0 when out of
// range.
int ReadDisc();
// Splits a discount over the taxes of the items it discounts (0 the item in work, 5 the
// split of a stored discount record again).
void DiscExtractVat1(int mode);
// Posts the sale registers to the totals of the discount WM_DiscNo.
int AddDiscTotal();
// The programming editor of the discounts (program 27; the editor convention of program.h).
int ProgDisc(int mode, char* text, int line);
// No discount of `code` (0: of any discount) stands unreversed in the sale or its guest check:
// 1, else 0 with error 23.
int CheckDiscSubt(int code);
