// The V-command payment terminal (register types 54, 58 and 59) for the terminal-simulator
// framework (terminal_sim.h).
#pragma once

#include <memory>

#include "sim/lib/terminal_sim.h"

std::unique_ptr<TerminalProtocol> MakeVcmdTerminal();
