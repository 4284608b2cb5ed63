// Condiments: the condiment tables of an item and their prompting.
#pragma once

// The condiment prompting in its modes (2 and 3 after CLEAR, 6 before a key runs): 1 when
// the key was taken here, 0 when it goes on.
int CheckCondiments(int mode);
// The condiment-list keys (1400-1499).
void CondiProcessing();
// The programming editor of the condiment lists (program 46; the editor convention of program.h).
int ProgCondi(int mode, char* text, int line);
