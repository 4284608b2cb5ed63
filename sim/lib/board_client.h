// Client of the board simulator's control interface, for tests and tools.
//
// boardsim listens on the Unix stream socket $JPOS_ROOT/sim/boardsim.sock (a board on
// another device than BOARD_DEVICE on sim/boardsim-<device name>.sock). A client
// connects, writes one command line ending in "\n" and reads the reply until the simulator
// closes the connection. The commands are listed in sim/README.md and at the top of
// sim/boardsim.cpp.
#pragma once

#include <map>
#include <string>

#include "sim/lib/control.h"

// The board's device unless another is given.
inline constexpr const char* BOARD_DEVICE = "/dev/ttyACM0";

// The socket's path under the current root, of the board on `device`.
std::string BoardSocketPath(const std::string& device = BOARD_DEVICE);
// Sends one command; the reply without its final newline ("ok", "error: ...", or the lines
// of "state"), or "" when no simulator answered within timeout_ms.
std::string BoardControl(const std::string& command, int timeout_ms = SIM_CONTROL_TIMEOUT_MS,
                         const std::string& device = BOARD_DEVICE);
// The simulator's state as key/value pairs ("state"); empty when it did not answer.
std::map<std::string, std::string> BoardState(const std::string& device = BOARD_DEVICE);
// Waits up to timeout_ms until a simulator answers "ping"; true when one did.
bool BoardReady(int timeout_ms, const std::string& device = BOARD_DEVICE);
