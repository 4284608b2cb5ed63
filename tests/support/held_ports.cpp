// Test support: serial ports whose lines the test holds (see held_ports.h).
#include "tests/support/held_ports.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>

#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "tests/support/program.h"

namespace {

constexpr int ARRIVAL_MS = 90000;

// Bytes that wait to be read on the line's register end.
int readable(const SimPty& line) {
  int n = 0;
  return ::ioctl(line.hold, FIONREAD, &n) == 0 ? n : -1;
}

}  // namespace

void HeldPorts::Hold(int port, int setting, bool on_line) {
  held_.push_back({port, OpenSimPty("/dev/ttyS" + std::to_string(port - 1))});
  const SimPty& line = held_.back().line;
  ASSERT_GE(line.master, 0) << "no line for port " << port;
  if (!on_line) SetSimPtyOnLine(line, false);
  ASSERT_EQ(HW_SerialPort(0, port - 1), 1) << "port " << port;
  if (setting != KEEP_SETTING) {
    ASSERT_EQ(InitSerialPort(port, setting, 0), 1) << "port " << port;
  }
}

const SimPty& HeldPorts::Line(int port) const {
  // A port held again is on its newest line.
  for (auto h = held_.rbegin(); h != held_.rend(); ++h)
    if (h->port == port) return h->line;
  ADD_FAILURE() << "port " << port << " is not held";
  static const SimPty none;
  return none;
}

void HeldPorts::Write(int port, const std::string& bytes) const {
  WritePty(Line(port).master, bytes.data(), bytes.size());
}

void HeldPorts::Arrive(int port, const std::string& bytes) const {
  const SimPty& line = Line(port);
  const int before = readable(line);
  Write(port, bytes);
  const int want = before + static_cast<int>(bytes.size());
  EXPECT_TRUE(WaitFor([&] { return readable(line) >= want; }, ARRIVAL_MS))
      << readable(line) << " of " << want << " bytes arrived on port " << port;
}

std::string HeldPorts::Sent(int port) const {
  // The spooler sends a byte of the ring a pass; a ring that does not empty fails the test.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ARRIVAL_MS);
  while (TxPending(port) != 0 && std::chrono::steady_clock::now() < end) CheckSpooler();
  EXPECT_EQ(TxPending(port), 0u) << "port " << port << " kept bytes in its transmit ring";
  // A read of the far end takes in what the line still carries, so reading until nothing
  // comes gets every byte the port wrote.
  std::string s;
  char buf[4096];
  for (ssize_t n; (n = ::read(Line(port).master, buf, sizeof buf)) > 0;)
    s.append(buf, static_cast<std::size_t>(n));
  return s;
}

HeldPorts::~HeldPorts() {
  for (Held& h : held_) CloseSimPty(h.line);
}

void HeldPorts::Release() {
  for (int line = 0; line < SERIAL_LINES; ++line) HW_SerialPort(1, line);
  ResetBuffers();
  for (Held& h : held_) CloseSimPty(h.line);
  held_.clear();
}
