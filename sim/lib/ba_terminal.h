// The BA terminal of register types 21-30, 73 and 82 for the terminal-simulator framework
// (see ba_terminal.cpp).
#pragma once

#include <memory>

#include "sim/lib/terminal_sim.h"

std::unique_ptr<TerminalProtocol> MakeBaTerminal();
