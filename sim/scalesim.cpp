// scalesim: a counter scale on a serial line of the register (P92 scale type, P93 port),
// simulated on a PC.
//
//   scalesim --type <n> [--device /dev/ttyS1]       the scale, until SIGTERM, SIGINT or "quit"
//   scalesim [--device /dev/ttyS1] --control '<command>'
//
// It makes a pseudo-terminal linked at the device's path under the root and answers each
// request of the register in the layout of its scale type (sim/lib/scale_sim.h, which lists
// the control verbs). Every request and answer is appended to the transcript
// $JPOS_ROOT/sim/scalesim-<device name>.txt as "< " and "> " lines in hexadecimal; the
// control socket is $JPOS_ROOT/sim/scalesim-<device name>.sock.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/platform_root.h"
#include "sim/lib/control.h"
#include "sim/lib/device_loop.h"
#include "sim/lib/scale_sim.h"

namespace {

// The scale as the device of the common simulator loop.
class ScaleModel : public SerialDeviceModel {
 public:
  explicit ScaleModel(int type) : scale_(type) {}
  std::string Receive(const std::string& bytes) override { return take(scale_.Receive(bytes)); }
  std::string Control(const std::string& line, std::string&) override {
    return take(scale_.Control(line));
  }

 private:
  std::string take(std::string out) {
    transcript.insert(transcript.end(), scale_.transcript.begin(), scale_.transcript.end());
    scale_.transcript.clear();
    return out;
  }
  ScaleSim scale_;
};

int usage() {
  std::fprintf(stderr,
               "usage: scalesim --type <n> [--device /dev/ttyS1]\n"
               "       scalesim [--device /dev/ttyS1] --control '<command>'\n"
               "JPOS_ROOT must name the simulated terminal's root folder.\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // "--type <n>" is taken out; the rest is the common command line of a device simulator.
  int type = -1;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--type" && i + 1 < argc) {
      char* end = nullptr;
      const long t = std::strtol(argv[i + 1], &end, 10);
      if (*end != 0 || t < 1 || t > 18) return usage();
      type = static_cast<int>(t);
      ++i;
    } else {
      rest.push_back(argv[i]);
    }
  }
  SimArgs args;
  args.device = "/dev/ttyS1";
  if (!ParseSimArgs(static_cast<int>(rest.size()), rest.data(), args)) return usage();
  if (args.control)
    return ControlReplyStatus(
        SimControl(SimDeviceFile("scalesim", args.device, ".sock"), args.command),
        "scalesim: no scale answers for " + args.device + " under " + PlatformRoot());
  if (type < 0) return usage();
  ScaleModel scale(type);
  return RunSerialDeviceSim("scalesim", args.device, scale);
}
