// The TCP card terminal of register types 81-90 (but 82), for eftsim --protocol cepa.
#pragma once

#include <memory>

#include "sim/lib/terminal_sim.h"

std::unique_ptr<TerminalProtocol> MakeCepaTerminal();
