// Pop-up keypads, the QWERTY keyboard and menus of the register screen.
#pragma once

#include "app/core/memory.h"

// One QWERTY or USB-keyboard key into the key queue: bit 15 clear a position of the pop-up
// or a window button, bit 15 set a USB keyboard key (the low 15 bits its input key code).
void Process_Qwerty(u16 code);
