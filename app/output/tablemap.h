// Table maps: the restaurant's floor plans with their table boxes.
#pragma once

#include "app/core/memory.h"

// A touch of the screen while the table map shows (button bit 0 pressed, the point in
// pixels): 1 when the map took it.
int CheckMap(u16 button, int x, int y);
// Shows table map `map` (0-3: the clerk's map) when one is configured; non-zero when shown.
int POS_DisplayMap(int map);
