// Touch input and hit-testing of the register screen.
#pragma once

// Main-loop step of the touch interface (also runs the deferred save).
void POS_Check();
// The number of the touch key held (0 none).
extern u16 C_KeyNo;

// One step of touch input: 0, or a key number (1 to 239) to queue.
int POS_Input();
// Parses one line of the key text file into its key record (the line is modified).
void ImportRecord(char* line);
