// The FPOS terminal of register types 131 and 132 for the terminal-simulator framework (see
// fpos_terminal.cpp).
#pragma once

#include <memory>

#include "sim/lib/terminal_sim.h"

std::unique_ptr<TerminalProtocol> MakeFposTerminal();
