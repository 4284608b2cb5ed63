// The screen text window: the transaction view and its lines.
#pragma once

#include "app/core/memory.h"

void CrtClear(int mode);
// One line of the line output (35 characters) into the screen text window; null only
// redraws the window.
void CrtPuts(const char* text);
// Opens the pick list of the screen text window for a function code (5000 + n: the
// departments from n); non-zero when the list is shown.
int CrtSelection(u16 code);
