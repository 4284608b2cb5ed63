// The Dutch card terminal and stored-value card readers for the terminal-simulator framework
// (terminal_sim.h).
#pragma once

#include <memory>

#include "sim/lib/terminal_sim.h"

std::unique_ptr<TerminalProtocol> MakeCcvTerminal();
std::unique_ptr<TerminalProtocol> MakeMcReader();
std::unique_ptr<TerminalProtocol> MakeSepReader();
std::unique_ptr<TerminalProtocol> MakeXaWriter();
std::unique_ptr<TerminalProtocol> MakeCsTerminal();
std::unique_ptr<TerminalProtocol> MakeAlTerminal();
