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
#include <memory>
#include <string>

#include "common/platform_root.h"
#include "sim/lib/device_loop.h"
#include "sim/lib/ejm_module.h"

int main(int argc, char** argv) {
  const DeviceSimMain sim{"ejmsim", "/dev/ttyS2", "no module",
      "usage: ejmsim [--device /dev/ttyS2]\n"
      "       ejmsim [--device /dev/ttyS2] --control '<command>'\n"
      "JPOS_ROOT must name the simulated terminal's root folder.\n"};
  return RunDeviceSimMain(argc, argv, sim, [](const std::string&) {
    return std::make_unique<EjmModule>(RootedPath("/sim/ejm"));
  });
}
