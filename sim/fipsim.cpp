// fipsim: the external fiscal printer on a serial line of the register (P122 its port 1-6),
// simulated on a PC.
//
//   fipsim [--device /dev/ttyS2]                       the printer, until SIGTERM, SIGINT or
//                                                      "quit"
//   fipsim [--device /dev/ttyS2] --control '<command>'
//
// The control commands and the transcript's lines are described in sim/lib/fip_printer.h;
// the transcript is $JPOS_ROOT/sim/fipsim-<device name>.txt, the control socket
// $JPOS_ROOT/sim/fipsim-<device name>.sock.
#include <cstdio>

#include "common/platform_root.h"
#include "sim/lib/control.h"
#include "sim/lib/fip_printer.h"

int main(int argc, char** argv) {
  SimArgs args;
  args.device = "/dev/ttyS2";
  if (!ParseSimArgs(argc, argv, args)) {
    std::fprintf(stderr,
                 "usage: fipsim [--device /dev/ttyS2]\n"
                 "       fipsim [--device /dev/ttyS2] --control '<command>'\n"
                 "JPOS_ROOT must name the simulated terminal's root folder.\n");
    return 2;
  }
  if (args.control)
    return ControlReplyStatus(
        SimControl(SimDeviceFile("fipsim", args.device, ".sock"), args.command),
        "fipsim: no printer answers for " + args.device + " under " + PlatformRoot());
  FipPrinter printer;
  return RunSerialDeviceSim("fipsim", args.device, printer);
}
