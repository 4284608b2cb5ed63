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
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/platform_root.h"
#include "sim/lib/control.h"
#include "sim/lib/pty.h"
#include "sim/lib/scale_sim.h"

namespace {

volatile sig_atomic_t stop_flag = 0;
void on_signal(int) {
  stop_flag = 1;
}

void flush_transcript(ScaleSim& scale, const std::string& path) {
  if (scale.transcript.empty()) return;
  if (FILE* f = std::fopen(path.c_str(), "a")) {
    for (const std::string& line : scale.transcript) std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
  scale.transcript.clear();
}

int run(const std::string& device, int type) {
  ScaleSim scale(type);
  const std::string transcript = SimDeviceFile("scalesim", device, ".txt");
  SimDevice sim;
  if (!OpenSimDevice("scalesim", device, SimDeviceFile("scalesim", device, ".sock"), sim)) return 1;
  bool quit = false;
  while (!quit && stop_flag == 0) {
    pollfd fds[2] = {{sim.pty.master, POLLIN, 0}, {sim.listen_fd, POLLIN, 0}};
    ::poll(fds, 2, 100);
    if ((fds[0].revents & POLLIN) != 0) {
      char buf[256];
      const ssize_t n = ::read(sim.pty.master, buf, sizeof buf);
      if (n > 0) {
        const std::string out = scale.Receive(std::string(buf, static_cast<std::size_t>(n)));
        flush_transcript(scale, transcript);
        if (!out.empty()) WritePty(sim.pty.master, out.data(), out.size());
      }
    }
    if ((fds[1].revents & POLLIN) != 0)
      ServeControlClient(sim.listen_fd, [&](const std::string& line) {
        if (line == "ping") return std::string("ok");
        if (line == "quit") {
          quit = true;
          return std::string("ok");
        }
        return scale.Control(line);
      });
  }
  CloseSimDevice(sim);
  return 0;
}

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
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  return run(args.device, type);
}
