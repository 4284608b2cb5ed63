// The main loop of the serial-line simulators: the pseudo-terminals of the lines and the
// control socket, what a register sends handed to the model, what the model gives back written
// to the lines, every transcript line appended to the transcript file.
//
// A simulator of one device (a scale, a dispenser, a caller-ID box) has one line and answers
// the register on it (SerialDeviceModel, RunSerialDeviceSim). A simulator of a line that
// several registers share has one pseudo-terminal for each of them (SerialLinesModel,
// RunSerialLinesSim).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/lib/pty.h"

class SerialDeviceModel {
 public:
  virtual ~SerialDeviceModel() = default;
  // Takes bytes of the register; returns what the device sends back (maybe nothing).
  virtual std::string Receive(const std::string& bytes) = 0;
  // Carries out a control command; `send` gets what the device sends on the line at once.
  // The reply ("ok", "error: ...", or lines of state).
  virtual std::string Control(const std::string& line, std::string& send) = 0;
  // Lines for the transcript since the last call ("< hex" received, "> hex" sent).
  std::vector<std::string> transcript;
};

// Runs `model` on `device` until SIGTERM, SIGINT or "quit": 0, or 1 when the device could
// not be set up. Files: $JPOS_ROOT/sim/<program>-<device name>.txt and .sock. What a control
// command sends is on the line before the command is answered.
int RunSerialDeviceSim(const char* program, const std::string& device, SerialDeviceModel& model);

// The main() of a simulator of one device: the command line "[--type <t>] [--device <path>]
// [--control '<command>']". With "--control" the command goes to the simulator that runs on
// the device, and its reply is printed (ControlReplyStatus: "<program>: <absent> answers for
// <device> under <root>" when none answers); else `make(type)` gives the model, which
// RunSerialDeviceSim runs. "--type" is taken only when `type_ok` is given and accepts its
// value; `type_needed` refuses a run without one. A refused command line prints `usage` on
// the standard error and gives 2.
struct DeviceSimMain {
  const char* program;
  const char* device;  // the default device
  const char* absent;  // what does not answer: "no scale"
  const char* usage;
  std::function<bool(const std::string&)> type_ok;
  bool type_needed = false;
};
int RunDeviceSimMain(
    int argc, char** argv, const DeviceSimMain& sim,
    const std::function<std::unique_ptr<SerialDeviceModel>(const std::string& type)>& make);

class SerialLinesModel {
 public:
  virtual ~SerialLinesModel() = default;
  // Takes bytes that came from line `from`; out[k] gets what line k is sent (out has one
  // entry a line, empty on entry).
  virtual void Receive(std::size_t from, const std::string& bytes,
                       std::vector<std::string>& out) = 0;
  // Carries out a control command ("ping" and "quit" are the loop's); out as for Receive.
  virtual std::string Control(const std::string& line, std::vector<std::string>& out) = 0;
  // Called at every pass of the loop (at least every 100 ms); out as for Receive.
  virtual void Tick(std::vector<std::string>& /*out*/) {}
  // Lines for the transcript since the last call.
  std::vector<std::string> transcript;
};

// Runs `model` on the open `lines` and the control socket `listen_fd` until SIGTERM, SIGINT
// or "quit", appending the model's transcript to the file `transcript`. The caller opens
// and closes the lines and the socket.
void RunSerialLinesSim(const std::vector<SimPty>& lines, int listen_fd,
                       const std::string& transcript, SerialLinesModel& model);
