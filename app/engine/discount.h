// Discounts and surcharges: the discount keys (1000-1099).
#pragma once

// Mode 0: the discount key in KeyCode; other modes re-post or reverse a stored discount.
void DiscProcessing(int mode);
