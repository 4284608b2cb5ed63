// The Czech card terminal (register types 141 and 142) for the terminal-simulator framework
// (terminal_sim.h).
#pragma once

#include <memory>

#include "sim/lib/terminal_sim.h"

std::unique_ptr<TerminalProtocol> MakeCzechTerminal();
