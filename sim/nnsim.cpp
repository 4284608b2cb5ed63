// nnsim: the base station of NN Bluetooth handhelds on the register's handheld port
// (P113 = 30 or above the handheld kind, P101 the port), simulated on a PC.
//
//   nnsim [--device /dev/ttyS2]                    the base station, until SIGTERM, SIGINT or
//                                                  "quit"
//   nnsim [--device /dev/ttyS2] --control '<command>'
//
// It makes a pseudo-terminal linked at the device's path under the root; the control
// commands are listed in sim/lib/nn_base.h. Every frame received and sent is appended to the
// transcript $JPOS_ROOT/sim/nnsim-<device name>.txt decoded ("< " received, "> " sent: frame
// number, code, parameter, bytes 38-39, payload length, CRC with its verdict, payload in
// hexadecimal); the control socket is $JPOS_ROOT/sim/nnsim-<device name>.sock. The lists of
// the register's download go into $JPOS_ROOT/sim/nnsim-lists.txt.
#include <cstdio>

#include "common/platform_root.h"
#include "sim/lib/control.h"
#include "sim/lib/nn_base.h"

int main(int argc, char** argv) {
  SimArgs args;
  args.device = "/dev/ttyS2";
  if (!ParseSimArgs(argc, argv, args)) {
    std::fprintf(stderr,
                 "usage: nnsim [--device /dev/ttyS2]\n"
                 "       nnsim [--device /dev/ttyS2] --control '<command>'\n"
                 "JPOS_ROOT must name the simulated terminal's root folder.\n");
    return 2;
  }
  if (args.control)
    return ControlReplyStatus(
        SimControl(SimDeviceFile("nnsim", args.device, ".sock"), args.command),
        "nnsim: no base station answers for " + args.device + " under " + PlatformRoot());
  NnBase base(PlatformRoot() + "/sim/nnsim-lists.txt");
  return RunSerialDeviceSim("nnsim", args.device, base);
}
