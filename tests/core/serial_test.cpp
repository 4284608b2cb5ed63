// Serial lines on pseudo-terminals: the line codes, a serial printer fed through its
// transmit ring, the off-line failure, block sends and the USB device line's reopening.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "app/core/clock.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/loop_wait.h"
#include "common/device_look.h"
#include "sim/lib/pty.h"
#include "tests/support/eft_line.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"

namespace {

class SerialLines : public FactoryMemories {
 protected:
  void TearDown() override {
    for (int line = 0; line < SERIAL_LINES; ++line) HW_SerialPort(1, line);
    ResetBuffers();
    ClockReal();
    for (auto& p : ptys_) CloseSimPty(p);
    FactoryMemories::TearDown();
  }
  SimPty& Pty(const std::string& device) {
    ptys_.push_back(OpenSimPty(device));
    EXPECT_GE(ptys_.back().master, 0);
    return ptys_.back();
  }
  std::deque<SimPty> ptys_;  // references stay valid as lines are added
};

// Reads the far end of a line until `count` bytes came or nothing came for `quiet_ms`. The
// default only bounds a broken test: it lies far beyond any pause of a loaded machine.
std::vector<u8> ReadAll(int master, std::size_t count, int quiet_ms = 30000) {
  std::vector<u8> got;
  u8 buf[4096];
  while (got.size() < count) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, quiet_ms) <= 0) break;
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    got.insert(got.end(), buf, buf + n);
  }
  return got;
}

std::vector<u8> Pattern(std::size_t n) {
  std::vector<u8> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<u8>((i * 7 + i / 251) & 0xFF);
  return v;
}

// Sent last, it ends what the far end reads: neighbours in a pattern differ by 7 or 8, never
// as 0x00 and 0xFF do, so a byte too many anywhere before it leaves the read bytes unequal
// to what was sent.
const std::vector<u8> kEnd{0x00, 0xFF};

std::vector<u8> WithEnd(std::vector<u8> bytes) {
  bytes.insert(bytes.end(), kEnd.begin(), kEnd.end());
  return bytes;
}

// Runs the transmit rings until the ring of a port is empty and the port idle again.
void Drain(int port) {
  for (int i = 0; i < 20000000 && TxPending(port) != 0; ++i) CheckSpooler();
  CheckSpooler();
}

TEST_F(SerialLines, EveryLineCodeGivesItsSpeedAndWordFormat) {
  const speed_t baud[10] = {B1200,  B2400,  B4800,   B9600, B19200,
                            B38400, B57600, B115200, B9600, B9600};
  struct Format {
    tcflag_t size;
    char parity;  // 'N', 'E', 'O'
    int stop;
  };
  const Format formats[12] = {{CS8, 'N', 1}, {CS8, 'N', 2}, {CS8, 'E', 1}, {CS8, 'E', 2},
                              {CS8, 'O', 1}, {CS8, 'O', 2}, {CS7, 'N', 1}, {CS7, 'N', 2},
                              {CS7, 'E', 1}, {CS7, 'E', 2}, {CS7, 'O', 1}, {CS7, 'O', 2}};
  SimPty& pty = Pty("/dev/ttyS1");
  ASSERT_EQ(HW_SerialPort(0, 1), 1);
  int far = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(far, 0);
  for (int code = 0; code <= 130; ++code) {
    SCOPED_TRACE("line code " + std::to_string(code));
    const Format& f = formats[code / 10 < 12 ? code / 10 : 0];  // beyond the table: 8N1
    int handshake = code % 2;
    // What the line is given ...
    termios want;
    HW_LineSettings(code, handshake, &want);
    EXPECT_EQ(want.c_cflag & CSIZE, f.size);
    EXPECT_EQ((want.c_cflag & PARENB) != 0, f.parity != 'N');
    EXPECT_EQ((want.c_cflag & PARODD) != 0, f.parity == 'O');
    EXPECT_EQ((want.c_cflag & CSTOPB) != 0, f.stop == 2);
    EXPECT_EQ(cfgetospeed(&want), baud[code % 10]);
    // ... and what the line then has. A pseudo-terminal keeps the speed, the stop bits and
    // the flow control; it always reports 8 bits without parity.
    HW_Init232(1, code, handshake);
    termios got;
    ASSERT_EQ(tcgetattr(far, &got), 0);
    EXPECT_EQ(cfgetospeed(&got), baud[code % 10]);
    EXPECT_EQ(cfgetispeed(&got), baud[code % 10]);
    EXPECT_EQ((got.c_cflag & CSTOPB) != 0, f.stop == 2);
    EXPECT_EQ((got.c_cflag & CRTSCTS) != 0, handshake != 0);
    EXPECT_EQ(got.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(got.c_oflag & OPOST, 0u);
  }
  ::close(far);
  // Line code 23 is format 2 at 9600 baud: 8 data bits, even parity, 1 stop bit; code 33
  // has the 2 stop bits.
  termios t;
  HW_LineSettings(23, 0, &t);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), CS8 | PARENB);
  HW_LineSettings(33, 0, &t);
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), CS8 | PARENB | CSTOPB);
}

TEST_F(SerialLines, ASerialPrinterGetsEveryByteInOrder) {
  SimPty& pty = Pty("/dev/ttyS0");
  ASSERT_EQ(HW_SerialPort(0, 0), 1);
  ASSERT_EQ(InitSerialPort(1, 7, 1), 1);  // 115200 baud, 8N1, RTS/CTS
  const std::vector<u8> sent = Pattern(70000);
  std::vector<u8> got;
  std::thread printer([&] { got = ReadAll(pty.master, sent.size()); });
  for (u8 b : sent) SendPrinter(1, b);
  Drain(1);
  printer.join();
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent) << "the bytes arrived changed or out of order";
  EXPECT_EQ(PortStatus[0] & 0x07, 0);  // idle again
}

TEST_F(SerialLines, ALineOffLineForTenSecondsFailsAndLaterBytesAreDropped) {
  SimPty& pty = Pty("/dev/ttyS0");
  ASSERT_EQ(HW_SerialPort(0, 0), 1);
  ASSERT_EQ(InitSerialPort(1, 7, 1), 1);
  SetSimPtyOnLine(pty, false);
  // Time stands still while the ring fills: the line only waits.
  ClockManual(1700000000, 0);
  const std::vector<u8> sent = Pattern(TX_RING_SIZE - 1);
  for (u8 b : sent) SendPrinter(1, b);
  EXPECT_EQ(PortStatus[0] & 0x0F, PS_STARTED | PS_WAITING);
  // The ring is full: the next byte waits while the line stays off line, until more than
  // 10 s have passed; then the port fails and the byte is dropped.
  ClockManual(1700000000, 1);
  SendPrinter(1, 0xAA);
  EXPECT_EQ(PortStatus[0] & 0x07, PS_FAILED);
  EXPECT_EQ(CheckOnLine(1), 0);
  std::uint64_t before = ClockTickMs();
  for (int i = 0; i < 100; ++i) SendPrinter(1, 0xBB);  // dropped without a wait
  EXPECT_LT(ClockTickMs() - before, 2000u);
  // Back on line, the ring goes out: the bytes before the failure, none of the later ones.
  // The end sent once the port is idle again ends what the printer reads.
  SetSimPtyOnLine(pty, true);
  const std::vector<u8> want = WithEnd(sent);
  std::vector<u8> got;
  std::thread printer([&] { got = ReadAll(pty.master, want.size()); });
  ClockReal();
  Drain(1);
  EXPECT_EQ(CheckOnLine(1), 1);
  EXPECT_EQ(PortStatus[0] & 0x07, 0);
  for (u8 b : kEnd) SendPrinter(1, b);
  Drain(1);
  printer.join();
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

TEST_F(SerialLines, AFullRingThatNothingTakesFailsItsPortInsteadOfWaitingForEver) {
  SimPty& pty = Pty("/dev/ttyS3");
  ASSERT_EQ(HW_SerialPort(0, 3), 1);
  ASSERT_EQ(InitSerialPort(4, 7, 0), 1);  // no handshake: only the line's own queue holds it
  ClockManual(1700000000, 1);
  // Nobody reads the far end: the line's queue fills, then the ring, then the wait ends.
  const std::vector<u8> sent = Pattern(TX_RING_SIZE + 65536);
  for (u8 b : sent) SendPrinter(4, b);
  EXPECT_EQ(PortStatus[3] & 0x07, PS_FAILED);
  // What the line took came out in order.
  std::vector<u8> got = ReadAll(pty.master, sent.size(), 200);
  ASSERT_GT(got.size(), 0u);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), sent.begin()));
}

TEST_F(SerialLines, ABlockContinuesWhereAPartialWriteStopped) {
  SimPty& pty = Pty("/dev/ttyGS0");
  ASSERT_EQ(HW_SerialPort(0, USB_DEVICE_LINE), 1);
  ASSERT_EQ(InitSerialPort(USB_DEVICE_PORT, 0, 0), 1);
  // Far more than a pseudo-terminal holds: the line takes it in several writes.
  const std::vector<u8> block = Pattern(TX_RING_SIZE);
  // A last block, the end, ends what the peer reads.
  const std::vector<u8> want = WithEnd(block);
  std::vector<u8> got;
  std::thread peer([&] { got = ReadAll(pty.master, want.size()); });
  for (u8 b : block) Send232(USB_DEVICE_PORT, b);
  EXPECT_EQ(TxWriteUSB, TX_RING_SIZE);
  COM_USB_SendBlock();
  EXPECT_EQ(TxWriteUSB, 0);
  for (u8 b : kEnd) Send232(USB_DEVICE_PORT, b);
  COM_USB_SendBlock();
  peer.join();
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << "a partial write was sent again";
}

TEST_F(SerialLines, TheUsbDeviceLineSilentForTwoSecondsIsReopened) {
  SimPty& first = Pty("/dev/ttyGS0");
  ASSERT_EQ(HW_SerialPort(0, USB_DEVICE_LINE), 1);
  ClockManual(1700000000, 0);
  // The host reconnects: the device path now leads to another line.
  SimPty& second = Pty("/dev/ttyGS0");
  ASSERT_EQ(::write(second.master, "x", 1), 1);
  ASSERT_EQ(::write(first.master, "a", 1), 1);
  EXPECT_EQ(Read232(USB_DEVICE_PORT, 0), 'a');
  ClockAdvance(2000);
  EXPECT_EQ(Read232(USB_DEVICE_PORT, 0), NO_DATA) << "2000 ms are not yet silence";
  ClockAdvance(1);
  EXPECT_EQ(Read232(USB_DEVICE_PORT, 0), NO_DATA);  // reopened on this attempt
  EXPECT_EQ(Read232(USB_DEVICE_PORT, 0), 'x');
}

// In the main loop the USB device line, while it is missing, is not tried however long the
// register idles; it is opened once its device appears (a PC plugged in after the start), and
// what the PC sent first is there.
TEST_F(SerialLines, InTheMainLoopAMissingUsbDeviceLineIsOpenedWhenItAppears) {
  DeviceLookInLoop({LoopWatch, LoopReadable, LoopDrained});
  ClockManual(1700000000, 0);
  ASSERT_EQ(HW_SerialPort(0, USB_DEVICE_LINE), 0);  // no PC
  const std::uint64_t retries = DeviceLookRetries();
  for (int i = 0; i < 100; ++i) {
    ClockAdvance(100);
    EXPECT_EQ(Check232(USB_DEVICE_PORT, 0), NO_DATA);
  }
  EXPECT_EQ(DeviceLookRetries(), retries) << "10 s idle";
  EXPECT_EQ(PortInstalled(USB_DEVICE_PORT), 0);
  SimPty& pc = Pty("/dev/ttyGS0");
  ASSERT_EQ(::write(pc.master, "a", 1), 1);
  EXPECT_TRUE(WaitFor([] { return Check232(USB_DEVICE_PORT, 0) == 1; }, 10000));
  EXPECT_EQ(Read232(USB_DEVICE_PORT, 0), 'a');
  DeviceLookInLoop({});
}

TEST_F(SerialLines, BadPortsAndClosedLinesGiveNothing) {
  for (int port : {0, 7, 15, 17, -1}) {
    EXPECT_EQ(Read232(port, 0), NO_DATA) << port;
    EXPECT_EQ(Check232(port, 0), NO_DATA) << port;
    EXPECT_EQ(InitSerialPort(port, 0, 0), 0) << port;
    EXPECT_EQ(PortInstalled(port), 0) << port;
  }
  // Nothing is linked at /dev/ttyS2: the line stays closed and sends go nowhere.
  EXPECT_EQ(HW_SerialPort(0, 2), 0);
  EXPECT_EQ(Read232(3, 10), NO_DATA);
  Send232(3, 'x');
  EXPECT_EQ(TxPending(3), 0u);
  // Ports 5 and 6 belong to the board, which has not answered.
  Send232(5, 'x');
  EXPECT_EQ(TxPending(5), 0u);
  EXPECT_EQ(Read232(5, 0), NO_DATA);
}

// A device's line read within a budget of bytes (the manual clock: a wait passes at once).
class BoundedReads : public EftDriverLine {};

// A read gives the line's bytes until it is quiet or the budget is spent; a spent budget
// reads no further and leaves the rest on the line, and a drain stops where a read would.
TEST_F(BoundedReads, AReadStopsAtAQuietLineOrItsBudget) {
  struct Case {
    const char* what;
    std::string line;
    u32 budget;
    std::string read;
    bool spent;
    std::size_t left;
  };
  const Case cases[] = {
      {"a quiet line", "", 8, "", false, 0},
      {"data, then quiet", "abc", 8, "abc", false, 0},
      {"the budget reached", "0123456789", 4, "0123", true, 6},
      {"the data as long as the budget", "0123", 4, "0123", true, 0},
  };
  for (const Case& c : cases) {
    if (!c.line.empty()) TerminalArrived(ascii(c.line));
    BoundedRead line(TERMINAL_PORT, c.budget);
    std::string read;
    for (u16 b; (b = line.Next(50)) != NO_DATA;) read += static_cast<char>(b);
    EXPECT_EQ(read, c.read) << c.what;
    EXPECT_EQ(line.Spent(), c.spent) << c.what;
    EXPECT_EQ(Unread(), c.left) << c.what;
    if (!c.line.empty()) TerminalArrived(ascii(c.line));
    DrainPort(TERMINAL_PORT, 50, c.budget);
    EXPECT_EQ(Unread(), c.left) << c.what << " (drained)";
  }
}

}  // namespace
