// The screen text window: the transaction view and its lines.
#pragma once

#include "app/core/memory.h"

void CrtClear(int mode);
// Opens the pick list of the screen text window for a function code (5000 + n: the
// departments from n); non-zero when the list is shown.
int CrtSelection(u16 code);
