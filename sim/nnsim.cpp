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
#include <memory>
#include <string>

#include "common/platform_root.h"
#include "sim/lib/device_loop.h"
#include "sim/lib/nn_base.h"

int main(int argc, char** argv) {
  const DeviceSimMain sim{"nnsim", "/dev/ttyS2", "no base station",
      "usage: nnsim [--device /dev/ttyS2]\n"
      "       nnsim [--device /dev/ttyS2] --control '<command>'\n"
      "JPOS_ROOT must name the simulated terminal's root folder.\n"};
  return RunDeviceSimMain(argc, argv, sim, [](const std::string&) {
    return std::make_unique<NnBase>(PlatformRoot() + "/sim/nnsim-lists.txt");
  });
}
