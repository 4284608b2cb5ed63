// The terminal of the German ECR protocol for the terminal-simulator framework
// (terminal_sim.h): its frames and its side of the register's payment dialogue.
#pragma once

#include <memory>

#include "sim/lib/terminal_sim.h"

std::unique_ptr<TerminalProtocol> MakeZvtTerminal();
