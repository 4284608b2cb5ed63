// omsim: the base station of OM handheld order terminals on the register's handheld port
// (P113 = 20-29 the handheld kind, P101 the port), simulated on a PC.
//
//   omsim [--device /dev/ttyS2]                    the base station, until SIGTERM, SIGINT or
//                                                  "quit"
//   omsim [--device /dev/ttyS2] --control '<command>'
//
// It makes a pseudo-terminal linked at the device's path under the root; the control
// commands are listed in sim/lib/om_base.h. Every message received and sent is appended to
// the transcript $JPOS_ROOT/sim/omsim-<device name>.txt as a "< " or "> " line of text, the
// received ones with their checksum verdict; the control socket is
// $JPOS_ROOT/sim/omsim-<device name>.sock. The records of a database download go one a line
// into $JPOS_ROOT/sim/omsim-db.txt.
#include <memory>
#include <string>

#include "common/platform_root.h"
#include "sim/lib/device_loop.h"
#include "sim/lib/om_base.h"

int main(int argc, char** argv) {
  const DeviceSimMain sim{"omsim", "/dev/ttyS2", "no base station",
      "usage: omsim [--device /dev/ttyS2]\n"
      "       omsim [--device /dev/ttyS2] --control '<command>'\n"
      "JPOS_ROOT must name the simulated terminal's root folder.\n"};
  return RunDeviceSimMain(argc, argv, sim, [](const std::string&) {
    return std::make_unique<OmBase>(PlatformRoot() + "/sim/omsim-db.txt");
  });
}
