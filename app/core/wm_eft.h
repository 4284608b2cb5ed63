// The fields of the work memory WM (see wm.h) of the payment terminals. Modules of the
// payment terminals include this; new payment-terminal fields go here.
#pragma once

#include "app/core/memory.h"

// The word of WM_ErrorTimer (wm.h) is also the tick of the last payment-terminal exchange:
// ProcessEft writes it when it reached a driver or refused the terminal's port.
inline constexpr WmU16<54927> WM_EftTime;
