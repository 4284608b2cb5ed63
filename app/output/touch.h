// Touch input and hit-testing of the register screen, and the touch interface's step of the
// main loop.
//
// Every touch becomes either a key number of the key field, queued like a key of a keyboard
// (1-170 the key field, 172 the entry box, 173-176 the bar of an open pop-up menu, 177-239
// its entries), or a direct action: a function code run at once (the receipt, clerk and
// power-off buttons), a change of the soft mode lock, an answer of a message window or of a
// pop-up. A key acts once, on the press; the release only redraws it. Main thread only.
#pragma once

#include "app/core/memory.h"

// --- Press state -------------------------------------------------------------------------
// KeyDown: 0 nothing held; 1 a key of the key field (or a pop-up) held, its number in
// C_KeyNo; 2 the press has been used up by an action, and the finger is ignored until it is
// lifted.
inline constexpr u16 PRESS_NONE = 0, PRESS_HELD = 1, PRESS_USED = 2;
extern u16 KeyDown;
extern u16 C_KeyNo;
// Latches of the receipt, clerk and lock buttons and of the order list: pressed and not yet
// released (each acts once per press).
extern u16 ClerkDown, RonDown, LockDown, CursorDown;
// The last touch position in screen pixels.
extern u16 C_x, C_y;

// One step of touch input, called by the key poll: 0, or a key number (1-239) to queue
// (queued as number - 1), or the non-zero value of HW_CheckInput.
int POS_Input();
// The key number at a point, 0 when none: the entries and bar of an open pop-up menu, the
// keys of the key field not hidden by it (the rectangles DrawKey1 draws), the entry box
// (172). A menu entry whose slot in MenuKeys is empty is no key (entry 177 always is).
int GetKeyPos(int x, int y);

// The info buttons and the order list: each takes the button state (bit 0 pressed) and the
// point and returns 1 when the touch belonged to it.
// Receipt on/off (with option 199): runs the receipt on/off key (code 17).
int CheckRonButton(u16 button, int x, int y);
// Power off: outside a sale, asks "Power Off?" and ends the program on yes.
int CheckOffButton(u16 button, int x, int y);
// Clerk (with option 210): runs the clerk key (2000) or the salesperson key (3000).
int CheckClerkButton(u16 button, int x, int y);
// Mode lock: steps the soft lock to the next mode the clerk may use; with the service access
// code as the entry it goes to P, and from P it ends the program.
int CheckLockPos(u16 button, int x, int y);
// The order list: moves the text window's cursor to the line touched; the cursor's line
// touched again pages up (first line) or down (last line).
int CheckCursorPos(u16 button, int x, int y);

// --- Main-loop step ------------------------------------------------------------------------
// The touch interface's step of the main loop: the switch to the key screen of the keyboard
// level chosen, and the deferred save of the memories (POS_Update, POS_Update_2) 2000 ms
// after a change.
void POS_Check();
// The milliseconds until POS_Check saves a pending change (0: at its next call), or -1 when
// nothing waits for a time (no change, or only data-memory changes during an open sale,
// which are saved when the sale ends). For the main loop's wait.
int DeferredSaveDueMs();
