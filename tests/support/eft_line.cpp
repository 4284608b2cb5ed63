// Test support: the payment terminal's line of a register ready to sell (see eft_line.h).
#include "tests/support/eft_line.h"

#include <gtest/gtest.h>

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
  ASSERT_NO_FATAL_FAILURE(ports_.Hold(TERMINAL_PORT, LINE_9600_8N1));
}

void EftLineMemories::TearDown() {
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
