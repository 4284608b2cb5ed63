// liquorsim: a telegram liquor dispenser on a serial line of the register (P104 = 1 or 2 the
// dispenser type, P105 its port), simulated on a PC.
//
//   liquorsim [--device /dev/ttyS3]                    the dispenser, until SIGTERM, SIGINT or
//                                                      "quit"
//   liquorsim [--device /dev/ttyS3] --control '<command>'
//
// It makes a pseudo-terminal linked at the device's path under the root; the control
// commands are listed in sim/lib/liquor_dispenser.h. Every byte received and sent is appended
// to the transcript $JPOS_ROOT/sim/liquorsim-<device name>.txt as "< " and "> " lines in
// hexadecimal; the control socket is $JPOS_ROOT/sim/liquorsim-<device name>.sock.
#include <cstdio>

#include "common/platform_root.h"
#include "sim/lib/control.h"
#include "sim/lib/liquor_dispenser.h"

int main(int argc, char** argv) {
  SimArgs args;
  args.device = "/dev/ttyS3";
  if (!ParseSimArgs(argc, argv, args)) {
    std::fprintf(stderr,
                 "usage: liquorsim [--device /dev/ttyS3]\n"
                 "       liquorsim [--device /dev/ttyS3] --control '<command>'\n"
                 "JPOS_ROOT must name the simulated terminal's root folder.\n");
    return 2;
  }
  if (args.control)
    return ControlReplyStatus(
        SimControl(SimDeviceFile("liquorsim", args.device, ".sock"), args.command),
        "liquorsim: no dispenser answers for " + args.device + " under " + PlatformRoot());
  LiquorDispenser dispenser;
  return RunSerialDeviceSim("liquorsim", args.device, dispenser);
}
