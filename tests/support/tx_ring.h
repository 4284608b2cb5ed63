// Test support: what waits in a serial port's transmit ring (a line that is off line keeps
// its bytes there).
#pragma once

#include <string>

// The bytes waiting in the transmit ring of port 1-4, oldest first; the ring is emptied.
std::string TakeTxRing(int port);
