// Test support: the payment terminal's line of a register ready to sell (see eft_line.h).
#include "tests/support/eft_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/core/jh_pos.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "common/clock.h"
#include "tests/support/program.h"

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
  // A fatal failure inside Hold would otherwise end only Hold, and the set-up would go on without
  // a line.
  ASSERT_NO_FATAL_FAILURE(ports_.Hold(TERMINAL_PORT, LINE_9600_8N1));
}

void EftLineMemories::TearDown() {
  // The ports go before the memories of the base class, the reverse of SetUp.
  ports_.Release();
  SaleMemories::TearDown();
}

void EftLineMemories::Terminal(const std::vector<u8>& bytes) const {
  ports_.Write(TERMINAL_PORT, std::string(bytes.begin(), bytes.end()));
}

void EftLineMemories::TerminalArrived(const std::vector<u8>& bytes) const {
  ports_.Arrive(TERMINAL_PORT, std::string(bytes.begin(), bytes.end()));
}

std::vector<u8> EftLineMemories::Sent() const {
  const std::string sent = ports_.Sent(TERMINAL_PORT);
  return std::vector<u8>(sent.begin(), sent.end());
}

// With an empty `again` this ends once `first` is written; otherwise the text is topped up for
// each write, and only a write that takes nothing ends the loop.
std::size_t EftLineMemories::Flood(const std::string& first, const std::string& again) const {
  const int master = TerminalLine().master;
  std::string out = first;
  std::size_t taken = 0;
  for (;;) {
    while (!again.empty() && out.size() < 4096) out += again;
    const ssize_t n = ::write(master, out.data(), out.size());
    if (n <= 0) return taken;
    taken += static_cast<std::size_t>(n);
    // A write may take only part of the text; the rest stays in front, so the byte sequence on the
    // line has no gap.
    out.erase(0, static_cast<std::size_t>(n));
    if (out.empty() && again.empty()) return taken;
  }
}

// Reads until the port is empty, then gives late bytes 200 ms to show up; each new arrival starts
// another round.
std::size_t EftLineMemories::Unread() const {
  std::size_t n = 0;
  do {
    while (Read232(TERMINAL_PORT, 0) != NO_DATA) ++n;
  } while (WaitFor([] { return Check232(TERMINAL_PORT, 0) == 1; }, 200));
  return n;
}

void EftDriverLine::SetUp() {
  EftLineMemories::SetUp();
  // The clock turns manual only after the base class has set up the line, and TearDown makes it
  // real again before the line is closed.
  ClockManual(1700000000, 1);
  SetParam(P_EFT_PORT, TERMINAL_PORT);
  ErrorNumber.set(0);
}

void EftDriverLine::TearDown() {
  ClockReal();
  EftLineMemories::TearDown();
}
