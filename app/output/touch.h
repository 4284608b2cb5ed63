// Touch input and hit-testing of the register screen.
#pragma once

// Main-loop step of the touch interface (also runs the deferred save).
void POS_Check();
// The number of the touch key held (0 none).
extern u16 C_KeyNo;
