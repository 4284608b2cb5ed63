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
#include <memory>
#include <string>

#include "sim/lib/device_loop.h"
#include "sim/lib/ml_base.h"

int main(int argc, char** argv) {
  const DeviceSimMain sim{"mlsim", "/dev/ttyS2", "no base station",
      "usage: mlsim [--device /dev/ttyS2]\n"
      "       mlsim [--device /dev/ttyS2] --control '<command>'\n"
      "JPOS_ROOT must name the simulated terminal's root folder.\n"};
  return RunDeviceSimMain(argc, argv, sim, [](const std::string&) {
    return std::make_unique<MlBase>();
  });
}
