// The Danish payment terminals for the terminal-simulator framework (terminal_sim.h): the
// packet protocol that leads the dialogue (register type 71) and the simpler field protocol
// (type 72).
#pragma once

#include <memory>

#include "sim/lib/terminal_sim.h"

std::unique_ptr<TerminalProtocol> MakeDanishPacketTerminal();
std::unique_ptr<TerminalProtocol> MakeDanishFieldTerminal();
