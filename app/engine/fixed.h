// Fixed function keys: the function codes below 300 that are not entry keys (paper feed,
// receipt on/off, subtotal, price keys, shifts, levels, tares, seats, ...), and the
// multiply key's quantity rule.
#pragma once

// Executes the fixed key in KeyCode: 1 handled (also when refused with an error), 0 when
// the code is no fixed key or the fiscal printer refuses it (the entry then stays).
int ProcessFixed();
// Takes the entry as the next quantity factor (WM_ItemQtyBcd, WM_MultiplyCount): 1, or 0
// with error 1.
int CheckMultiply();
