// The counter scale on a serial port (scale.cpp): the services the sale calls.
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"

// The tare of the item from its status word (bits 15, 14 and 12 choose tares 1-6; bit 12
// alone needs one chosen with a tare key): 1 when the sale may go on, 0 with error 1 (a tare
// twice, or a tare for an item without tare bits unless option 286) or 61.
int CheckTare();
// Reads the scale of P92 on port P93 into the entry (right-aligned text, its decimals as
// keyed). Modes: 0 the scale key (no item), 1 an item (3 with option 460), 2 the weight
// check, 3 weigh until the operator confirms with the multiply key. P178 tries, at least 3
// (3 more in mode 3). 1 with the weight; 0 with error 47, or another error.
int GetWeight(int mode, int kind);
// One request of the scale's protocol; `attempt` 255 is continuous polling (no port set-up).
// 1 when a weight was put into the entry; the entry is empty otherwise.
int AskWeight(int mode, int attempt);
// The 16-bit remainder of `value` divided by 0x186A3 over GF(2).
u16 CheckCSKW(u32 value);
// Shows the net weight and amount of the weighed item and waits up to 1000 ms for the
// operator: 1 the multiply key confirmed it, 0 weigh again, 2 the weighing ends (the mode
// lock changed, or an error such as 24 for a tare above the weight).
int ConfirmWeight(int descriptor);
// Checks a pre-weighed item against the scale: 0 when the weight is within its tolerance or
// no check applies, 1 with an error (85, or the scale's).
int CheckWeight();
// The weight line of a weighed item (weight, unit, "@" and the unit price per unit), or the
// quantity line of another item, before its line; `code` is the item's key code.
void PrintWeight(const Bcd& quantity, const Bcd& price, u16 code);
// Writes `amount` at place without leading blanks (at most 23 characters); returns its
// length. Mode 1: an amount (grouped, with the currency symbol unless P92 is 11); mode 0: a
// weight or quantity.
int CopyBcdBuf(int mode, const Bcd& amount, char* place);
// The scale's version text, for scale type 11 only.
void PrintScaleVersion();
