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
#include <memory>
#include <string>

#include "sim/lib/cid_box.h"
#include "sim/lib/device_loop.h"

int main(int argc, char** argv) {
  const DeviceSimMain sim{"cidsim", "/dev/ttyS2", "no caller-ID box",
                          "usage: cidsim --type ctm|arg [--device /dev/ttyS2]\n"
                          "       cidsim [--device /dev/ttyS2] --control '<command>'\n"
                          "JPOS_ROOT must name the simulated terminal's root folder.\n",
                          [](const std::string& t) { return t == "ctm" || t == "arg"; }, true};
  return RunDeviceSimMain(argc, argv, sim, [](const std::string& type) {
    return std::make_unique<CidBox>(type == "arg");
  });
}
