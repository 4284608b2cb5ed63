// Key input and the entry buffer: raw keys become function codes; the operator's entry.
#pragma once

#include "app/core/memory.h"

// Main-loop poll: one waiting key through the key tables to ProcessKey.
void CheckKeyboard();
// Back to the first (or the configured) keyboard level; returns the level count.
int ResetKeyboard();
// 1 when `code` was an entry key (digits, clear, decimal point, ...) and was taken.
int CheckEntry(u16 code);
void ClearEntry();
// Turns a text of `length` characters in place into right-to-left form for output
// (Arabic shaping; runs of Latin characters and digits keep their reading order).
void ConvertEntry2Arab(char* text, int length, int flag);
// Factory records of the keyboard levels (nothing to write).
void InitKeyboards();
