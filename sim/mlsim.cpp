// mlsim: the base station of ML handhelds 2-17 on the register's handheld port (P113 = 2 to
// 19, P101 the port), simulated on a PC.
//
//   mlsim [--device /dev/ttyS2]                    the base station, until SIGTERM, SIGINT or
//                                                  "quit"
//   mlsim [--device /dev/ttyS2] --control '<command>'
//
// It makes a pseudo-terminal linked at the device's path under the root; the control
// commands are listed in sim/lib/ml_base.h. Every frame received and sent is appended to the
// transcript $JPOS_ROOT/sim/mlsim-<device name>.txt decoded ("< " received, "> " sent:
// address, command, data length, the sum's verdict, data in hexadecimal); the control socket
// is $JPOS_ROOT/sim/mlsim-<device name>.sock.
#include <cstdio>

#include "common/platform_root.h"
#include "sim/lib/control.h"
#include "sim/lib/ml_base.h"

int main(int argc, char** argv) {
  SimArgs args;
  args.device = "/dev/ttyS2";
  if (!ParseSimArgs(argc, argv, args)) {
    std::fprintf(stderr,
                 "usage: mlsim [--device /dev/ttyS2]\n"
                 "       mlsim [--device /dev/ttyS2] --control '<command>'\n"
                 "JPOS_ROOT must name the simulated terminal's root folder.\n");
    return 2;
  }
  if (args.control)
    return ControlReplyStatus(
        SimControl(SimDeviceFile("mlsim", args.device, ".sock"), args.command),
        "mlsim: no base station answers for " + args.device + " under " + PlatformRoot());
  MlBase base;
  return RunSerialDeviceSim("mlsim", args.device, base);
}
