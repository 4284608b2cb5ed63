// Condiments: the condiment tables of an item and their prompting.
#pragma once

#include "app/core/memory.h"

// The condiment prompting in its modes (2 and 3 after CLEAR, 6 before a key runs): 1 when
// the key was taken here, 0 when it goes on.
int CheckCondiments(int mode);
// The condiment-list keys (1400-1499).
void CondiProcessing();
// The programming editor of the condiment lists (program 46; the editor convention of program.h).
int ProgCondi(int mode, char* text, int line);
// Reads the condiment table numbered in WM_CondiNo into its working copy (name, status); 0
// when the number is 0 or above the count.
int ReadCondi();
// Item n (1 to the items of a table) of the current condiment table (mode 0); 0 for none.
u16 GetCondiItem(int mode, int n);
