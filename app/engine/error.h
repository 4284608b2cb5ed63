// Errors and confirmations: the error display and its clearing, the one-line prompts and the
// modal confirmations. The names of the error numbers, with their factory texts, are in
// app/core/errors.h (included here), so that every floor can name an error.
//
// A failing operation writes its number (1-128 have a text: error n shows the 26-byte
// record at TM 250 + 26n) into ErrorNumber and returns 0; it shows nothing itself. Bit 15 of
// ErrorNumber is set once the error has been shown; CLEAR (or, with P162, the next key or
// time) clears it.
#pragma once

#include "app/core/errors.h"
#include "app/core/memory.h"

// Shows error n (1-128: its text) or, when n is 0 or above 128, prompt m (1-128) on the
// operator display (PrinterSelection 1 for this one line, restored after) and as the first
// line of the external operator display. With option 477 an error's text has the prefix
// "E07-" (n up to 99) or "120-" (three digits); above 128 the prefix stands alone.
void DisplayMessage(u16 n, u16 m);
// The text DisplayMessage shows, into `text` (room for ERROR_TEXT_SIZE bytes, NUL-ended).
inline constexpr int ERROR_TEXT_SIZE = 32;
void MessageText(u16 n, u16 m, char* text);

// Main-loop step: raises a printer error, shows a pending prompt or error (in the message
// window when it opens, else on the operator display, with a 1000 ms buzzer), and clears a
// shown error by itself after P162 x 100 ms when P162 is set.
void CheckError();

// Shows two lines (message window with option 321, else the operator display), sounds the
// buzzer for 500 ms and waits for the yes key `yes` (its function code or its attribute).
// 1 when confirmed, 0 when cancelled.
int GetConfirmation(u16 yes, const char* line1, const char* line2);

// The modal wait for the operator (modes 0-15, see WaitConfirmation in error.cpp): 0 when
// cancelled, 1 when confirmed, or in modes 5 and 10 the function code of the key that ended
// it. `prompt` (null: none) is shown first, at most 30 characters; `extra` (may be null)
// receives the function code of the last key. The background round runs while it waits;
// the wait ends on a key or a change of the mode lock.
u16 WaitConfirmation(int mode, u16 code, const char* prompt, u16* extra);

// Test seam: when set, called with each pair of lines this module and the entry display
// send to the operator display (line 2 may be null).
extern void (*OperatorDisplayTrace)(const char* line1, const char* line2);
