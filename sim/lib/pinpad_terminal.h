// The PIN pad of register types 102 and 103 (and of debit cards on the US types) for the
// terminal-simulator framework (see pinpad_terminal.cpp).
#pragma once

#include <memory>

#include "sim/lib/terminal_sim.h"

std::unique_ptr<TerminalProtocol> MakePinPad();
