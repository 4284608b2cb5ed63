// Services of programming and communication that the rest of the register calls.
// Each moves to its own module's header when that module is built.
#pragma once

// One PC-link poll of the background round.
void CheckComputer();
// One round of the register network.
void CheckNetwork();
// The web and UDP record services: 1 start, 0 poll, 2 close.
void JNet(int mode);
// Frames a print job for a printer of another register (251 start, 250 end).
void NetBufMarker(int marker, int dest);
// Leaves programming mode (saving the memories); non-zero when it was active.
int ExitProgramming();
