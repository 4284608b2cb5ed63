// eftsim: a payment terminal of any protocol of sim/lib/terminal_protocols.cpp, simulated
// on a PC, on a serial line of the register (a pseudo-terminal linked at the device's path
// under the root) or on a TCP port of 127.0.0.1. Its transcript and control socket are
// $JPOS_ROOT/sim/eftsim-<device name or tcp<port>>.txt and .sock.
//
//   eftsim --protocol NAME [--device /dev/ttyS1 | --port N]    the terminal, until SIGTERM,
//                                                               SIGINT or "quit"
//   eftsim [--device /dev/ttyS1 | --port N] --control '<command>'
//                                                               a control command (see
//                                                               sim/lib/terminal_sim.h)
#include <cstdio>

#include "sim/lib/terminal_sim.h"

int main(int argc, char** argv) {
  TerminalSimArgs args;
  if (!ParseTerminalSimArgs(argc, argv, args) || (args.protocol.empty() && !args.control)) {
    std::fprintf(stderr,
                 "usage: eftsim --protocol NAME [--device /dev/ttyS1 | --port N]\n"
                 "       eftsim [--device /dev/ttyS1 | --port N] --control '<command>'\n"
                 "NAME: %s. JPOS_ROOT must name the simulated terminal's root folder.\n",
                 TerminalProtocolNames().c_str());
    return 2;
  }
  return RunTerminalSim("eftsim", args);
}
