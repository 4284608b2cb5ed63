// The main loop of the serial-line simulators (see device_loop.h).
#include "sim/lib/device_loop.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "common/platform_root.h"
#include "sim/lib/control.h"

namespace {

// Each pass of the loop polls the lines and the control socket, hands input to the model, and
// writes out what the model left in one string per line. A stop signal only sets stop_flag, which
// is tested between passes, so the device is closed by ordinary code after the loop. A model of a
// single device runs in the same loop through OneDevice, which presents it as a model of one line.
// RunDeviceSimMain either passes a control command to a running simulator or makes the model and
// enters the loop.
volatile sig_atomic_t stop_flag = 0;
void on_signal(int) {
  stop_flag = 1;
}

void catch_signals() {
  CatchStopSignals(on_signal);
}

// The lines are cleared even when the file cannot be opened: they are then dropped, not kept for a
// later call.
void flush_transcript(std::vector<std::string>& lines, const std::string& path) {
  if (lines.empty()) return;
  if (FILE* f = std::fopen(path.c_str(), "a")) {
    for (const std::string& line : lines) std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
  lines.clear();
}

// One device on one line, as a model of lines.
class OneDevice : public SerialLinesModel {
 public:
  explicit OneDevice(SerialDeviceModel& device) : device_(device) {}
  void Receive(std::size_t, const std::string& bytes, std::vector<std::string>& out) override {
    out[0] = device_.Receive(bytes);
    take_transcript();
  }
  std::string Control(const std::string& line, std::vector<std::string>& out) override {
    const std::string reply = device_.Control(line, out[0]);
    take_transcript();
    return reply;
  }

 private:
  // Moves the device's lines into this model's transcript, the one the loop flushes. Without the
  // clear, old lines would be written again.
  void take_transcript() {
    transcript.insert(transcript.end(), device_.transcript.begin(), device_.transcript.end());
    device_.transcript.clear();
  }
  SerialDeviceModel& device_;
};

}  // namespace

void RunSerialLinesSim(const std::vector<SimPty>& lines, int listen_fd,
                       const std::string& transcript, SerialLinesModel& model) {
  catch_signals();
  const std::size_t n = lines.size();
  std::vector<pollfd> fds(n + 1);
  std::vector<std::string> out(n);
  auto send_out = [&] {
    // The file is written and closed before the bytes go out, so the transcript already holds an
    // exchange when the register reacts to it.
    flush_transcript(model.transcript, transcript);
    for (std::size_t k = 0; k < n; ++k) {
      if (!out[k].empty()) WritePty(lines[k].master, out[k].data(), out[k].size());
      out[k].clear();
    }
  };
  bool quit = false;
  while (!quit && stop_flag == 0) {
    // Filling the entries anew sets revents to 0, so a poll cut short by a signal leaves no stale
    // input flags. The 100 ms limit lets Tick and the stop_flag test run while the lines are
    // quiet.
    for (std::size_t k = 0; k < n; ++k) fds[k] = {lines[k].master, POLLIN, 0};
    fds[n] = {listen_fd, POLLIN, 0};
    ::poll(fds.data(), fds.size(), 100);
    for (std::size_t k = 0; k < n; ++k) {
      if ((fds[k].revents & POLLIN) == 0) continue;
      char buf[256];
      // Longer input stays for the next pass, so a model must accept a frame in several pieces.
      const ssize_t got = ::read(lines[k].master, buf, sizeof buf);
      if (got <= 0) continue;
      model.Receive(k, std::string(buf, static_cast<std::size_t>(got)), out);
      send_out();
    }
    if ((fds[n].revents & POLLIN) != 0)
      ServeControlClient(listen_fd, [&](const std::string& line) {
        if (line == "ping") return std::string("ok");
        if (line == "quit") {
          // Ends the loop only at its next test; Tick and a last send_out still run.
          quit = true;
          return std::string("ok");
        }
        const std::string reply = model.Control(line, out);
        send_out();
        return reply;
      });
    model.Tick(out);
    send_out();
  }
}

int RunSerialDeviceSim(const char* program, const std::string& device, SerialDeviceModel& model) {
  catch_signals();
  SimDevice sim;
  if (!OpenSimDevice(program, device, SimDeviceFile(program, device, ".sock"), sim)) return 1;
  OneDevice one(model);
  RunSerialLinesSim({sim.pty}, sim.listen_fd, SimDeviceFile(program, device, ".txt"), one);
  CloseSimDevice(sim);
  return 0;
}

int RunDeviceSimMain(
    int argc, char** argv, const DeviceSimMain& sim,
    const std::function<std::unique_ptr<SerialDeviceModel>(const std::string& type)>& make) {
  auto refused = [&] {
    std::fputs(sim.usage, stderr);
    return 2;
  };
  // "--type" and its value are taken out; the rest is the common command line.
  std::string type;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    // A "--type" at the very end, without a value, is left for ParseSimArgs. When it is repeated,
    // the last value counts.
    if (sim.type_ok && std::string(argv[i]) == "--type" && i + 1 < argc) {
      type = argv[++i];
      if (!sim.type_ok(type)) return refused();
    } else {
      rest.push_back(argv[i]);
    }
  }
  SimArgs args;
  args.device = sim.device;
  if (!ParseSimArgs(static_cast<int>(rest.size()), rest.data(), args)) return refused();
  if (args.control)
    return ControlReplyStatus(
        SimControl(SimDeviceFile(sim.program, args.device, ".sock"), args.command),
        std::string(sim.program) + ": " + sim.absent + " answers for " + args.device +
            " under " + PlatformRoot());
  // Tested after the control branch, so a control command needs no type.
  if (sim.type_needed && type.empty()) return refused();
  const std::unique_ptr<SerialDeviceModel> model = make(type);
  return RunSerialDeviceSim(sim.program, args.device, *model);
}
