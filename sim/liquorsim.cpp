// liquorsim: a liquor dispenser on a serial line of the register (P104 the dispenser type,
// P105 its port), simulated on a PC: a telegram dispenser (types 1 and 2, the default) or a
// line dispenser (--type 11 or 12).
//
//   liquorsim [--type 1|11|12] [--device /dev/ttyS3]   the dispenser, until SIGTERM, SIGINT or
//                                                      "quit"
//   liquorsim [--device /dev/ttyS3] --control '<command>'
//
// It makes a pseudo-terminal linked at the device's path under the root; the control
// commands are listed in sim/lib/liquor_dispenser.h. Every byte received and sent is appended
// to the transcript $JPOS_ROOT/sim/liquorsim-<device name>.txt as "< " and "> " lines in
// hexadecimal; the control socket is $JPOS_ROOT/sim/liquorsim-<device name>.sock.
#include <memory>
#include <string>

#include "sim/lib/device_loop.h"
#include "sim/lib/liquor_dispenser.h"

int main(int argc, char** argv) {
  const DeviceSimMain sim{
      "liquorsim", "/dev/ttyS3", "no dispenser",
      "usage: liquorsim [--type 1|2|11|12] [--device /dev/ttyS3]\n"
      "       liquorsim [--device /dev/ttyS3] --control '<command>'\n"
      "JPOS_ROOT must name the simulated terminal's root folder.\n",
      [](const std::string& t) { return t == "1" || t == "2" || t == "11" || t == "12"; }};
  return RunDeviceSimMain(argc, argv, sim, [](const std::string& type) {
    return std::make_unique<LiquorDispenser>(type.empty() ? 1 : std::stoi(type));
  });
}
