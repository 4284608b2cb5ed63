// The loyalty card reader for the terminal-simulator framework (terminal_sim.h).
#pragma once

#include <memory>

#include "sim/lib/terminal_sim.h"

std::unique_ptr<TerminalProtocol> MakeLoyaltyReader();
