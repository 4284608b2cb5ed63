// Test support: serial ports of the register (in the test's own process) whose lines the test
// holds. Port n (1-6) is the device /dev/ttyS(n-1); the line is a pseudo-terminal linked at
// that device under the test's root, and the test plays the far end.
#pragma once

#include <deque>
#include <string>

#include "sim/lib/pty.h"

class HeldPorts {
 public:
  static constexpr int KEEP_SETTING = -1;

  HeldPorts() = default;
  ~HeldPorts();
  HeldPorts(const HeldPorts&) = delete;
  HeldPorts& operator=(const HeldPorts&) = delete;

  // Links a line at port `port`'s device, on line or not, opens the port on it and, unless
  // KEEP_SETTING, sets the port's line (InitSerialPort's code: 3 is 9600 baud, 8N1). A step
  // that fails is a fatal failure of the running test.
  void Hold(int port, int setting = KEEP_SETTING, bool on_line = true);
  // The far end of a held port's line.
  const SimPty& Line(int port) const;
  // Bytes written at the far end; Arrive waits until the port can read them all (a broken
  // line fails the test after 10 s).
  void Write(int port, const std::string& bytes) const;
  void Arrive(int port, const std::string& bytes) const;
  // What the port sent: its transmit ring emptied onto the line, then the far end read.
  std::string Sent(int port) const;
  // Every serial line of the register closed and its buffers emptied (also when no port is
  // held), the lines removed. Lines still held at the end are removed.
  void Release();

 private:
  struct Held {
    int port;
    SimPty line;
  };
  std::deque<Held> held_;  // references stay valid as ports are added
};
