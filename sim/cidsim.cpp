// cidsim: a caller-ID box on a serial line of the register (setting P210: box type in the
// tens, port in the units), simulated on a PC.
//
//   cidsim --type ctm|arg [--device /dev/ttyS2]     the box, until SIGTERM, SIGINT or "quit"
//   cidsim [--device /dev/ttyS2] --control '<command>'
//
// It makes a pseudo-terminal linked at the device's path under the root; the control
// commands are listed in sim/lib/cid_box.h. Every byte received and sent is appended to the
// transcript $JPOS_ROOT/sim/cidsim-<device name>.txt as "< " and "> " lines in hexadecimal;
// the control socket is $JPOS_ROOT/sim/cidsim-<device name>.sock.
#include <cstdio>
#include <string>
#include <vector>

#include "common/platform_root.h"
#include "sim/lib/cid_box.h"
#include "sim/lib/control.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: cidsim --type ctm|arg [--device /dev/ttyS2]\n"
               "       cidsim [--device /dev/ttyS2] --control '<command>'\n"
               "JPOS_ROOT must name the simulated terminal's root folder.\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // "--type" is taken out; the rest is the common command line of a device simulator.
  std::string type;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--type" && i + 1 < argc) {
      type = argv[++i];
      if (type != "ctm" && type != "arg") return usage();
    } else {
      rest.push_back(argv[i]);
    }
  }
  SimArgs args;
  args.device = "/dev/ttyS2";
  if (!ParseSimArgs(static_cast<int>(rest.size()), rest.data(), args)) return usage();
  if (args.control)
    return ControlReplyStatus(
        SimControl(SimDeviceFile("cidsim", args.device, ".sock"), args.command),
        "cidsim: no caller-ID box answers for " + args.device + " under " + PlatformRoot());
  if (type.empty()) return usage();
  CidBox box(type == "arg");
  return RunSerialDeviceSim("cidsim", args.device, box);
}
