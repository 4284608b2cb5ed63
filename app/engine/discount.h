// Discounts and surcharges: the discount keys (1000-1099).
#pragma once

// Mode 0: the discount key in KeyCode; other modes re-post or reverse a stored discount.
void DiscProcessing(int mode);
// Reads the discount record numbered in WM_DiscNo (status WM_DiscStatus); 0 when the number
// is 0 or above the count.
int ReadDisc();
