// Touch input and hit-testing of the register screen.
#pragma once

// Main-loop step of the touch interface (also runs the deferred save).
void POS_Check();
// The number of the touch key held (0 none).
extern u16 C_KeyNo;
// Press state: 0 nothing held, 1 a key held (C_KeyNo), 2 a press used up by an action; the
// latches of the clerk, receipt and lock buttons (pressed and not yet released).
extern u16 KeyDown, ClerkDown, RonDown, LockDown;

// One step of touch input: 0, or a key number (1 to 239) to queue.
int POS_Input();
