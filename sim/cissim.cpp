// cissim: the fiscal service's client, simulated on a PC.
//
//   czech receipt|offline|echo [2|test]     (cissim linked or copied as "czech" into the
//                                           register's working folder) the local program
//   cissim [--device /dev/ttyS2]            the unit on a serial line, until SIGTERM, SIGINT
//                                           or "quit"
//   cissim [--device /dev/ttyS2] --control '<command>'
//
// What it answers, the files and the control commands are described in sim/lib/cis_client.h;
// the unit's transcript is $JPOS_ROOT/sim/cissim-<device name>.txt, its control socket
// $JPOS_ROOT/sim/cissim-<device name>.sock.
#include <memory>
#include <string>
#include <vector>

#include "sim/lib/cis_client.h"
#include "sim/lib/device_loop.h"

int main(int argc, char** argv) {
  const std::string self = argv[0];
  const bool client = self.size() >= 5 && self.compare(self.size() - 5, 5, "czech") == 0;
  if (client) return CisClientRun(std::vector<std::string>(argv + 1, argv + argc));
  const DeviceSimMain sim{"cissim", "/dev/ttyS2", "no unit",
                          "usage: czech receipt|offline|echo [2|test]\n"
                          "       cissim [--device /dev/ttyS2]\n"
                          "       cissim [--device /dev/ttyS2] --control '<command>'\n"
                          "JPOS_ROOT must name the simulated terminal's root folder.\n"};
  return RunDeviceSimMain(argc, argv, sim,
                          [](const std::string&) { return std::make_unique<CisUnit>(); });
}
