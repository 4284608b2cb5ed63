// The US serial card terminal of register types 101, 104 and 108 for the terminal-simulator
// framework (see dtc_terminal.cpp).
#pragma once

#include <memory>

#include "sim/lib/terminal_sim.h"

std::unique_ptr<TerminalProtocol> MakeDtcTerminal();
