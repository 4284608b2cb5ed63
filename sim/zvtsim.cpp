// zvtsim: a card-payment terminal of the German ECR protocol on a serial line of the
// register (terminal types 1, 5, 92 and 93), simulated on a PC: the same terminal as
// "eftsim --protocol zvt" (sim/lib/zvt_terminal.cpp), its files and control socket named
// zvtsim-<device name> under $JPOS_ROOT/sim.
//
//   zvtsim [--device /dev/ttyS1]                       the terminal, until SIGTERM, SIGINT or
//                                                      "quit"
//   zvtsim [--device /dev/ttyS1] --control '<command>' a control command (see
//                                                      sim/lib/terminal_sim.h)
#include <cstdio>

#include "sim/lib/terminal_sim.h"

int main(int argc, char** argv) {
  TerminalSimArgs args;
  args.protocol = "zvt";
  if (!ParseTerminalSimArgs(argc, argv, args) || args.protocol != "zvt" || args.port >= 0) {
    std::fprintf(stderr,
                 "usage: zvtsim [--device /dev/ttyS1]\n"
                 "       zvtsim [--device /dev/ttyS1] --control '<command>'\n"
                 "JPOS_ROOT must name the simulated terminal's root folder.\n");
    return 2;
  }
  return RunTerminalSim("zvtsim", args);
}
