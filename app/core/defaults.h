// The factory images of AM and TM built into the program, and the default keyboard layout.
#pragma once

#include <array>

#include "app/core/memory.h"

// The default AM image (5111 bytes), built at program start; its key table of keys 0-127
// holds the default keyboard layout (TestKey1 and TestKey2).
extern u8 DefApp[AM_SIZE];
// The default TM image (10388 bytes).
extern u8 DefTxt[TM_SIZE];

// The default keyboard layout: the function codes of keys 0-127 (u16 each, low byte
// first) and their attribute bytes.
extern const std::array<u8, 256> TestKey1;
extern const std::array<u8, 128> TestKey2;
