// Test support: the payment terminal's line of a register ready to sell (see eft_line.h).
#include "tests/support/eft_line.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "common/clock.h"

std::vector<u8> ascii(const std::string& text) {
  return std::vector<u8>(text.begin(), text.end());
}

std::vector<u8> cat(std::initializer_list<std::vector<u8>> parts) {
  std::vector<u8> all;
  for (const std::vector<u8>& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bcd cents(u32 value) {
  Bcd b{};
  DWordBcd(b, value);
  return b;
}

void EftLineMemories::SetUp() {
  SaleMemories::SetUp();
  pty_ = OpenSimPty("/dev/ttyS1");
  ASSERT_GE(pty_.master, 0);
  ASSERT_EQ(HW_SerialPort(0, TERMINAL_PORT - 1), 1);
  ASSERT_EQ(InitSerialPort(TERMINAL_PORT, LINE_9600_8N1, 0), 1);
}

void EftLineMemories::TearDown() {
  for (int line = 0; line < SERIAL_LINES; ++line) HW_SerialPort(1, line);
  ResetBuffers();
  CloseSimPty(pty_);
  SaleMemories::TearDown();
}

void EftLineMemories::Terminal(const std::vector<u8>& bytes) const {
  WritePty(pty_.master, bytes.data(), bytes.size());
}

void EftLineMemories::TerminalArrived(const std::vector<u8>& bytes) const {
  Terminal(bytes);
  for (int i = 0; i < 2000 && Check232(TERMINAL_PORT, 0) != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(Check232(TERMINAL_PORT, 0), 1);
}

std::vector<u8> EftLineMemories::Sent() {
  for (int i = 0; i < 1000 && TxPending(TERMINAL_PORT) != 0; ++i) CheckSpooler();
  std::vector<u8> out;
  for (;;) {
    pollfd p{pty_.master, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) break;
    u8 buf[512];
    const ssize_t n = ::read(pty_.master, buf, sizeof buf);
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

void EftDriverLine::SetUp() {
  EftLineMemories::SetUp();
  ClockManual(1700000000, 1);
  SetParam(P_EFT_PORT, TERMINAL_PORT);
  ErrorNumber.set(0);
}

void EftDriverLine::TearDown() {
  ClockReal();
  EftLineMemories::TearDown();
}
