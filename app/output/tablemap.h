// Table maps: the restaurant's floor plans with their table boxes.
#pragma once

#include "app/core/memory.h"

// Shows table map `map` (0-3: the clerk's map) when one is configured; non-zero when shown.
int POS_DisplayMap(int map);
