// The terminal of register types 111-113 for the terminal-simulator framework (see
// tyro_terminal.cpp).
#pragma once

#include <memory>

#include "sim/lib/terminal_sim.h"

std::unique_ptr<TerminalProtocol> MakeTyroTerminal();
