// Errors and confirmations: the error display and its clearing, and the error numbers that
// several modules set (error n shows the text record at TM 250 + 26n).
#pragma once

#include "app/core/memory.h"

inline constexpr u16 ERR_TBUF_FULL = 7;        // "TransBuf  Full"
inline constexpr u16 ERR_ENTRY_TOO_HIGH = 20;  // "Entry too High!!"

// Main-loop step: shows a pending error, clears a shown one when its time has come.
void CheckError();
