// The main loop of a simulator of one serial device that answers the register and may send
// by itself on a control command: the device's pseudo-terminal and control socket
// (OpenSimDevice), what the register sends handed to the model, what the model gives back
// written to the line, every transcript line appended to the transcript file.
#pragma once

#include <string>
#include <vector>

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
