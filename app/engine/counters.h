// Counters and grand totals.
#pragma once

#include "app/core/memory.h"

// Reads or writes counter n of the counter store (op 1 writes `value`, op 4 returns the
// stored receipt flag byte, ...).
u32 RWCounter(int op, int n, u32 value);
