// Counters and grand totals.
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"

// Reads or writes counter n of the counter store (op 1 writes `value`, op 4 returns the
// stored receipt flag byte, ...).
u32 RWCounter(int op, int n, u32 value);
// Non-resettable grand totals: books `amount` as a finished sale does (UpdatePosNRGT: a
// positive or zero amount into NRGT A, a negative one into NRGT B) or as a reversed sale
// does (UpdateNegativeNRGT: a negative amount out of NRGT B, any other out of NRGT A).
void UpdatePosNRGT(const Bcd& amount);
void UpdateNegativeNRGT(const Bcd& amount);
