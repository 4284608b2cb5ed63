// The screen text window: the transaction view and its lines.
#pragma once

#include "app/core/memory.h"

void CrtClear(int mode);
// One line of the line output (35 characters) into the screen text window; null only
// redraws the window.
void CrtPuts(const char* text);
// Opens the pick list of the screen text window for a function code (5000 + n: the
// departments from n) or a list kind; non-zero when the list is shown or took the key.
int CrtSelection(u16 code, int quantity = 0);
// The pop-up form of a pick list (kind 0: redraw the open one).
void CrtMenu(int kind, int quantity);
// The window's key filter (brightness, pick lists, journal browser, transaction browse):
// non-zero when it consumed the key.
int CrtCheck(u16 key);
// Redraw (key 0) and the browse keys of the transaction view; 1 when it consumed the key.
int CrtTransaction(u16 key);
// The status line of the register screen.
void CrtStatus();
// The brightness mode of the window: `filter` 1 offers it a key, 0 starts it; 1 when it
// consumed the key.
int CrtContrast(int filter, u16 key);
// Gives the last multiply factor back to the entry buffer (the factors before it stay
// multiplied into the quantity).
void CrtCheckEntry();
// One line on a window row (kinds 20 and 30 plain, 21 and 31 highlighted, others list lines).
void DisplayLine(int kind, int row, const char* text);

// Pop-up pick-list state: the kind of list shown (0 none), the code of the key that opened
// it, the chosen line (from 1) and the PLU second-name switch.
extern u16 MenuMode;
extern u16 MenuKeyCode;
extern u16 MenuSelection;
extern u16 MenuCap_2;
// The rows of the window (set by CrtClear from the model, the screen and the line options).
extern int V_Crt_Lines;
// Marks the void of the line of the record in work in the screen text window.
void CrtVoid();
