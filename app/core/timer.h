// Clock jobs: the once-a-second check of the main loop, time records and time keys.
#pragma once

#include "app/core/memory.h"

void CheckTime();
// The time record of a ticket (0 at its start).
void TransactionTime(int mode);
// A time line of `kind` (time in, time out, duration, first and last sale ...) for a moment
// in seconds since 2000.
void PrintInOutTime(int kind, u32 seconds);
// The time keys (296 time in, 297 time out) and the guest-check codes 0-2: 1 when done, 0
// when refused or not applicable.
int ProcessTime(u16 code);
