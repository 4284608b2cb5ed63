// ejmsim: the journal-memory module on a serial line of the register (P126 its port 1-6),
// simulated on a PC; its card is the folder $JPOS_ROOT/sim/ejm/.
//
//   ejmsim [--device /dev/ttyS2]                       the module, until SIGTERM, SIGINT or
//                                                      "quit"
//   ejmsim [--device /dev/ttyS2] --control '<command>'
//
// The control commands and the transcript's lines are described in sim/lib/ejm_module.h;
// the transcript is $JPOS_ROOT/sim/ejmsim-<device name>.txt, the control socket
// $JPOS_ROOT/sim/ejmsim-<device name>.sock.
#include <cstdio>

#include "common/platform_root.h"
#include "sim/lib/control.h"
#include "sim/lib/ejm_module.h"

int main(int argc, char** argv) {
  SimArgs args;
  args.device = "/dev/ttyS2";
  if (!ParseSimArgs(argc, argv, args)) {
    std::fprintf(stderr,
                 "usage: ejmsim [--device /dev/ttyS2]\n"
                 "       ejmsim [--device /dev/ttyS2] --control '<command>'\n"
                 "JPOS_ROOT must name the simulated terminal's root folder.\n");
    return 2;
  }
  if (args.control)
    return ControlReplyStatus(
        SimControl(SimDeviceFile("ejmsim", args.device, ".sock"), args.command),
        "ejmsim: no module answers for " + args.device + " under " + PlatformRoot());
  EjmModule module(RootedPath("/sim/ejm"));
  return RunSerialDeviceSim("ejmsim", args.device, module);
}
