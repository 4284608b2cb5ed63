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
#include <cstdio>
#include <string>
#include <vector>

#include "common/platform_root.h"
#include "sim/lib/control.h"
#include "sim/lib/liquor_dispenser.h"

int main(int argc, char** argv) {
  // "--type" is taken out; the rest is the common command line of a device simulator.
  int type = 1;
  std::vector<char*> rest{argv[0]};
  bool good = true;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--type" && i + 1 < argc) {
      const std::string t = argv[++i];
      good = good && (t == "1" || t == "2" || t == "11" || t == "12");
      if (good) type = std::stoi(t);
    } else {
      rest.push_back(argv[i]);
    }
  }
  SimArgs args;
  args.device = "/dev/ttyS3";
  if (!good || !ParseSimArgs(static_cast<int>(rest.size()), rest.data(), args)) {
    std::fprintf(stderr,
                 "usage: liquorsim [--type 1|2|11|12] [--device /dev/ttyS3]\n"
                 "       liquorsim [--device /dev/ttyS3] --control '<command>'\n"
                 "JPOS_ROOT must name the simulated terminal's root folder.\n");
    return 2;
  }
  if (args.control)
    return ControlReplyStatus(
        SimControl(SimDeviceFile("liquorsim", args.device, ".sock"), args.command),
        "liquorsim: no dispenser answers for " + args.device + " under " + PlatformRoot());
  LiquorDispenser dispenser(type);
  return RunSerialDeviceSim("liquorsim", args.device, dispenser);
}
