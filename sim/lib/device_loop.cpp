// The main loop of a simulator of one serial device (see device_loop.h).
#include "sim/lib/device_loop.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "sim/lib/control.h"
#include "sim/lib/pty.h"

namespace {

volatile sig_atomic_t stop_flag = 0;
void on_signal(int) {
  stop_flag = 1;
}

void flush_transcript(SerialDeviceModel& model, const std::string& path) {
  if (model.transcript.empty()) return;
  if (FILE* f = std::fopen(path.c_str(), "a")) {
    for (const std::string& line : model.transcript) std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
  model.transcript.clear();
}

}  // namespace

int RunSerialDeviceSim(const char* program, const std::string& device, SerialDeviceModel& model) {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  const std::string transcript = SimDeviceFile(program, device, ".txt");
  SimDevice sim;
  if (!OpenSimDevice(program, device, SimDeviceFile(program, device, ".sock"), sim)) return 1;
  bool quit = false;
  while (!quit && stop_flag == 0) {
    pollfd fds[2] = {{sim.pty.master, POLLIN, 0}, {sim.listen_fd, POLLIN, 0}};
    ::poll(fds, 2, 100);
    if ((fds[0].revents & POLLIN) != 0) {
      char buf[256];
      const ssize_t n = ::read(sim.pty.master, buf, sizeof buf);
      if (n > 0) {
        const std::string out = model.Receive(std::string(buf, static_cast<std::size_t>(n)));
        flush_transcript(model, transcript);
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
        std::string send;
        const std::string reply = model.Control(line, send);
        flush_transcript(model, transcript);
        if (!send.empty()) WritePty(sim.pty.master, send.data(), send.size());
        return reply;
      });
  }
  CloseSimDevice(sim);
  return 0;
}
