// Touch input and hit-testing of the register screen.
#pragma once

#include "app/core/memory.h"

// Main-loop step of the touch interface: the deferred save of the memories, 2000 ms after
// the last change of stored data (POS_Update, POS_Update_2).
void POS_Check();
// The milliseconds until POS_Check saves a pending change (0: at its next call), or -1 when
// nothing waits for a time (no change, or only data-memory changes during an open sale,
// which are saved when the sale ends). For the main loop's wait.
int DeferredSaveDueMs();
// The number of the touch key held (0 none).
extern u16 C_KeyNo;
// Press state: 0 nothing held, 1 a key held (C_KeyNo), 2 a press used up by an action; the
// latches of the clerk, receipt and lock buttons (pressed and not yet released).
extern u16 KeyDown, ClerkDown, RonDown, LockDown;

// One step of touch input: 0, or a key number (1 to 239) to queue.
int POS_Input();
