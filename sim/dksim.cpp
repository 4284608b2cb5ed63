// dksim: a DK handheld on the register's handheld port (P113 = 0 or 1 the handheld kind, P101
// the port), simulated on a PC.
//
//   dksim [--device /dev/ttyS2]                    the handheld, until SIGTERM, SIGINT or
//                                                  "quit"
//   dksim [--device /dev/ttyS2] --control '<command>'
//
// It makes a pseudo-terminal linked at the device's path under the root; the control
// commands are listed in sim/lib/dk_handheld.h. Every line received and sent is appended to
// the transcript $JPOS_ROOT/sim/dksim-<device name>.txt as a "< " or "> " line; the control
// socket is $JPOS_ROOT/sim/dksim-<device name>.sock. The records of a download go one a line
// into $JPOS_ROOT/sim/dksim-download.txt.
#include <cstdio>

#include "common/platform_root.h"
#include "sim/lib/control.h"
#include "sim/lib/dk_handheld.h"

int main(int argc, char** argv) {
  SimArgs args;
  args.device = "/dev/ttyS2";
  if (!ParseSimArgs(argc, argv, args)) {
    std::fprintf(stderr,
                 "usage: dksim [--device /dev/ttyS2]\n"
                 "       dksim [--device /dev/ttyS2] --control '<command>'\n"
                 "JPOS_ROOT must name the simulated terminal's root folder.\n");
    return 2;
  }
  if (args.control)
    return ControlReplyStatus(
        SimControl(SimDeviceFile("dksim", args.device, ".sock"), args.command),
        "dksim: no handheld answers for " + args.device + " under " + PlatformRoot());
  DkHandheld handheld(PlatformRoot() + "/sim/dksim-download.txt");
  return RunSerialDeviceSim("dksim", args.device, handheld);
}
