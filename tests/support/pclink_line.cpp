// Test support: the PC link's line in the test process (see pclink_line.h).
#include "tests/support/pclink_line.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "app/comm/computer.h"
#include "app/core/clock.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/wm.h"
#include "common/dle_frame.h"
#include "tests/support/tx_ring.h"

namespace {

// The port and the Linux line of a device path.
int port_of(const std::string& device) {
  if (device == "/dev/ttyGS0") return USB_DEVICE_PORT;
  // Only the last digit counts: /dev/ttyS1 is port 2.
  return device.back() - '0' + 1;  // /dev/ttyS0 .. /dev/ttyS3
}
int line_of(const std::string& device) {
  const int port = port_of(device);
  return port == USB_DEVICE_PORT ? USB_DEVICE_LINE : port - 1;
}

}  // namespace

void PcLineTest::SetUp() {
  FactoryMemories::SetUp();
  ASSERT_TRUE(HW_ReopenDataFile());
}

void PcLineTest::TearDown() {
  // Goes over every serial line, whichever the test opened, and before the ptys behind them are
  // closed.
  for (int line = 0; line < SERIAL_LINES; ++line) HW_SerialPort(1, line);
  ResetBuffers();
  ClockReal();
  for (SimPty& p : lines_) CloseSimPty(p);
  FactoryMemories::TearDown();
}

SimPty& PcLineTest::HoldLine(const std::string& device) {
  lines_.push_back(OpenSimPty(device));
  EXPECT_GE(lines_.back().master, 0);
  // The line starts off-line, set before the port opens; a test that wants it on-line has to
  // switch it.
  SetSimPtyOnLine(lines_.back(), false);
  OpenLine(device);
  return lines_.back();
}

void PcLineTest::OpenLine(const std::string& device) {
  EXPECT_EQ(HW_SerialPort(0, line_of(device)), 1) << device;
  InitSerialPort(port_of(device), 0, 1);  // with handshake: the line's on-line state counts
}

void PcLineTest::Feed(const SimPty& line, const Octets& bytes) {
  WritePty(line.master, bytes.data(), bytes.size());
}

Octets PcLineTest::Take(const SimPty& line, std::size_t count, int timeout_ms) {
  Octets got;
  u8 buf[1024];
  // The timeout holds for each wait, not for the whole call. On a timeout, error or end the bytes
  // so far are returned, so callers should check the size.
  while (got.size() < count) {
    pollfd p{line.master, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) break;
    // Asks for no more than is still wanted, so later bytes stay in the pty for the next Take.
    ssize_t n = ::read(line.master, buf, std::min(sizeof buf, count - got.size()));
    if (n <= 0) break;
    got.insert(got.end(), buf, buf + n);
  }
  return got;
}

int PcLineTest::ReadUntilRecord(int port, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    // Looks for a finished record first and only then lets Check232 work on the port. Any result
    // but 0 is passed on; 0 means the time ran out.
    if (int n = ReadRecord(port, WM_ComBuf.ptr()); n != 0) return n;
    Check232(port, 10);
  }
  return 0;
}

Octets PcLineTest::Frame(const Octets& record) {
  return DleFrame(record.data(), record.size(), true);
}

std::vector<Octets> PcLineTest::Records(const Octets& wire) {
  std::vector<Octets> records;
  u8 buf[600];
  // One receiver runs over all bytes, so a wire with several frames gives several records. Each is
  // copied out of buf, which the next frame uses again; an unfinished frame at the end gives none.
  DleReceiver rx(buf, sizeof buf, true, 0, true);
  for (u8 b : wire)
    if (rx.Feed(b) == DleReceiver::Event::Record) records.emplace_back(buf, buf + rx.length());
  return records;
}

Octets PcLineTest::Ring(int port) {
  // Takes the bytes from the transmit ring, not from a pty as Take does.
  const std::string s = TakeTxRing(port);
  return Octets(s.begin(), s.end());
}

Octets BytesOf(const std::string& text) {
  return Octets(text.begin(), text.end());
}
