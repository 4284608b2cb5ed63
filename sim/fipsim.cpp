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
#include <memory>
#include <string>

#include "sim/lib/device_loop.h"
#include "sim/lib/fip_printer.h"

int main(int argc, char** argv) {
  const DeviceSimMain sim{"fipsim", "/dev/ttyS2", "no printer",
      "usage: fipsim [--device /dev/ttyS2]\n"
      "       fipsim [--device /dev/ttyS2] --control '<command>'\n"
      "JPOS_ROOT must name the simulated terminal's root folder.\n"};
  return RunDeviceSimMain(argc, argv, sim, [](const std::string&) {
    return std::make_unique<FipPrinter>();
  });
}
