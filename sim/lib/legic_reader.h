// The stored-value card reader of register type 91 for the terminal-simulator framework (see
// legic_reader.cpp).
#pragma once

#include <memory>

#include "sim/lib/terminal_sim.h"

std::unique_ptr<TerminalProtocol> MakeLegicReader();
