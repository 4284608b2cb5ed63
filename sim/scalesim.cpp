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
#include <cstdlib>
#include <memory>
#include <string>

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

// A scale type of 1-18.
bool scale_type(const std::string& t) {
  char* end = nullptr;
  const long n = std::strtol(t.c_str(), &end, 10);
  return *end == 0 && n >= 1 && n <= 18;
}

}  // namespace

int main(int argc, char** argv) {
  const DeviceSimMain sim{"scalesim", "/dev/ttyS1", "no scale",
                          "usage: scalesim --type <n> [--device /dev/ttyS1]\n"
                          "       scalesim [--device /dev/ttyS1] --control '<command>'\n"
                          "JPOS_ROOT must name the simulated terminal's root folder.\n",
                          scale_type, true};
  return RunDeviceSimMain(argc, argv, sim, [](const std::string& type) {
    return std::make_unique<ScaleModel>(std::stoi(type));
  });
}
