// The French card terminal (register types 11 and 12) for the terminal-simulator framework
// (terminal_sim.h).
#pragma once

#include <memory>

#include "sim/lib/terminal_sim.h"

std::unique_ptr<TerminalProtocol> MakeFrenchTerminal();
