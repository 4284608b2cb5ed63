// The register's 16-bit millisecond tick, on the clock that both programs share
// (common/clock.h: the monotonic tick, the calendar and the manual clock of the tests).
#pragma once

#include "app/core/memory.h"
#include "common/clock.h"

// The 16-bit millisecond tick (wraps at 65536) and the milliseconds since `start` (modulo
// 65536: a wait longer than 65535 ms cannot be measured with it).
u16 TimerRead();
u16 TimerCheck(u16 start);
