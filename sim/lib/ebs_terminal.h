// The terminal of register types 121-130 for the terminal-simulator framework (see
// ebs_terminal.cpp).
#pragma once

#include <memory>

#include "sim/lib/terminal_sim.h"

std::unique_ptr<TerminalProtocol> MakeEbsTerminal();
