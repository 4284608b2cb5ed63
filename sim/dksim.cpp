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
#include <memory>
#include <string>

#include "common/platform_root.h"
#include "sim/lib/device_loop.h"
#include "sim/lib/dk_handheld.h"

int main(int argc, char** argv) {
  const DeviceSimMain sim{"dksim", "/dev/ttyS2", "no handheld",
      "usage: dksim [--device /dev/ttyS2]\n"
      "       dksim [--device /dev/ttyS2] --control '<command>'\n"
      "JPOS_ROOT must name the simulated terminal's root folder.\n"};
  return RunDeviceSimMain(argc, argv, sim, [](const std::string&) {
    return std::make_unique<DkHandheld>(PlatformRoot() + "/sim/dksim-download.txt");
  });
}
