// The NETS terminal of register types 41-44 for the terminal-simulator framework (see
// nets_terminal.cpp).
#pragma once

#include <memory>

#include "sim/lib/terminal_sim.h"

std::unique_ptr<TerminalProtocol> MakeNetsTerminal();
