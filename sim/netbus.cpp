// netbus: the serial network line of several registers, simulated on a PC (setting P89 the
// network's serial port 1-6, P53 each register's number, P55 their count).
//
//   netbus [--device /dev/ttyS2] <root> <root>...   the line, until SIGTERM, SIGINT or "quit"
//   netbus --control '<command>'
//
// It makes a pseudo-terminal linked at the device's path under each register's root and
// copies every byte one of them sends to all the others (sim/lib/net_bus.h; the control
// commands are listed there). Its own files are under $JPOS_ROOT: the transcript of the
// frames $JPOS_ROOT/sim/netbus.txt and the control socket $JPOS_ROOT/sim/netbus.sock.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/platform_root.h"
#include "sim/lib/control.h"
#include "sim/lib/device_loop.h"
#include "sim/lib/net_bus.h"
#include "sim/lib/pty.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: netbus [--device /dev/ttyS2] <root> <root>...\n"
               "       netbus --control '<command>'\n"
               "JPOS_ROOT must name the folder that keeps the bus's transcript and socket.\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The roots are taken out; the rest is the common command line of a device simulator.
  std::vector<std::string> roots;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--", 0) == 0 && i + 1 < argc) {
      rest.push_back(argv[i]);
      rest.push_back(argv[++i]);
    } else {
      roots.push_back(arg);
    }
  }
  SimArgs args;
  args.device = "/dev/ttyS2";
  if (!ParseSimArgs(static_cast<int>(rest.size()), rest.data(), args)) return usage();
  const std::string socket = RootedPath("/sim/netbus.sock");
  if (args.control)
    return ControlReplyStatus(SimControl(socket, args.command),
                              "netbus: no bus answers under " + PlatformRoot());
  if (roots.size() < 2 || args.device.empty() || args.device[0] != '/') return usage();
  std::vector<SimPty> lines;
  bool ok = true;
  for (const std::string& root : roots) {
    lines.push_back(OpenSimPtyAt(root + args.device));
    if (lines.back().master < 0) {
      std::fprintf(stderr, "netbus: no pseudo-terminal for %s%s\n", root.c_str(),
                   args.device.c_str());
      ok = false;
      break;
    }
    SetSimPtyOnLine(lines.back(), true);
  }
  std::error_code ec;
  std::filesystem::create_directories(RootedPath("/sim"), ec);
  const int listen_fd = ok ? OpenControlSocket(socket, "netbus") : -1;
  if (listen_fd >= 0) {
    for (const SimPty& p : lines) std::printf("netbus: %s -> %s\n", p.link.c_str(), p.slave.c_str());
    std::fflush(stdout);
    NetBus bus(lines.size());
    RunSerialLinesSim(lines, listen_fd, RootedPath("/sim/netbus.txt"), bus);
    ::close(listen_fd);
    ::unlink(socket.c_str());
  }
  for (SimPty& p : lines) CloseSimPty(p);
  return listen_fd >= 0 ? 0 : 1;
}
