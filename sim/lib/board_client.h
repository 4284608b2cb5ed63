// Client of the board simulator's control interface, for tests and tools.
//
// boardsim listens on the Unix stream socket $JPOS_ROOT/sim/boardsim.sock. A client
// connects, writes one command line ending in "\n" and reads the reply until the simulator
// closes the connection. The commands are listed in sim/README.md and at the top of
// sim/boardsim.cpp.
#pragma once

#include <map>
#include <string>

// The socket's path under the current root.
std::string BoardSocketPath();
// Sends one command; the reply without its final newline ("ok", "error: ...", or the lines
// of "state"), or "" when no simulator answered within timeout_ms.
std::string BoardControl(const std::string& command, int timeout_ms = 2000);
// The simulator's state as key/value pairs ("state"); empty when it did not answer.
std::map<std::string, std::string> BoardState();
// Waits up to timeout_ms until a simulator answers "ping"; true when one did.
bool BoardReady(int timeout_ms);
