// The French terminal: its request record byte for byte (the records worked out by a
// separate script), and the exchange of both records with a terminal whose bytes wait on the
// terminal port (a pseudo-terminal at /dev/ttyS1), on the manual clock.
#include "app/eft/france.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/jh_pos.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/error.h"
#include "common/clock.h"
#include "sim/lib/hex_text.h"
#include "tests/support/eft_line.h"

namespace {

using Bytes = std::vector<u8>;

constexpr u8 STX = 0x02, ETX = 0x03, EOT = 0x04, ENQ = 0x05, ACK = 0x06, NAK = 0x15;

Bytes hex(const std::string& text) {
  Bytes out;
  EXPECT_TRUE(ParseHex(text, out)) << text;
  return out;
}
// The terminal's record: STX, text, ETX, the XOR of text and ETX (spoilt when not `good`).
Bytes record(const std::string& text, bool good = true) {
  u8 lrc = ETX;
  for (char c : text) lrc ^= static_cast<u8>(c);
  return cat({{STX}, ascii(text), {ETX, good ? lrc : static_cast<u8>(lrc ^ 0x5A)}});
}

// 12,50 by the tender's status bits 7 and 6: '0' both, '1' bit 6 alone, 'C' otherwise.
const char* const REQUEST_0 =
    "02 30 31 30 30 30 30 31 32 35 30 30 30 30 39 37 38 20 20 20 20 20 20 20 20 20 20 03 02";
const char* const REQUEST_1 =
    "02 30 31 30 30 30 30 31 32 35 30 30 31 30 39 37 38 20 20 20 20 20 20 20 20 20 20 03 03";
const char* const REQUEST_C =
    "02 30 31 30 30 30 30 31 32 35 30 30 43 30 39 37 38 20 20 20 20 20 20 20 20 20 20 03 71";

class FrenchTerminal : public EftLineMemories {
 protected:
  void SetUp() override {
    EftLineMemories::SetUp();
    ClockManual(1700000000, 1);
    SetParam(P_EFT_TYPE, 11);
    SetParam(P_EFT_PORT, TERMINAL_PORT);
    SetParam(P_EFT_WAIT, 1);  // the terminal's ENQ within 10 reads of a second
    WM_TenderStatus.set(0x00C0);
    ErrorNumber.set(0);
  }
  void TearDown() override {
    ClockReal();
    EftLineMemories::TearDown();
  }
};

TEST_F(FrenchTerminal, RequestByteForByte) {
  struct Case {
    u16 status;
    const char* request;
  } cases[] = {{0x00C0, REQUEST_0}, {0x0040, REQUEST_1}, {0x0080, REQUEST_C}, {0x0001, REQUEST_C}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    WM_TenderStatus.set(c.status);
    u8 out[FRENCH_REQUEST_SIZE] = {};
    FrenchRequest(cents(1250), out);
    EXPECT_EQ(Bytes(out, out + FRENCH_REQUEST_SIZE), hex(c.request));
  }
}

// The send until the terminal takes the record (again without a new ENQ when it is not
// acknowledged, EOT in every case), the terminal's record taken with ACK or asked for again
// with NAK, and the result character.
TEST_F(FrenchTerminal, Exchanges) {
  const Bytes request = hex(REQUEST_0);
  const Bytes send = cat({{ENQ}, request, {EOT}});
  const Bytes approved = record("010");
  struct Case {
    const char* what;
    u8 type;
    Bytes terminal;
    int result;
    u16 error;
    Bytes sent;  // what the register sent
  } cases[] = {
      {"approved", 11, cat({{ACK, ACK, ENQ}, approved, {EOT}}), 1, 0, cat({send, {ACK, ACK}})},
      {"refused", 11, cat({{ACK, ACK, ENQ}, record("012"), {EOT}}), 0, ERR_EFT_NOT_ACCEPTED,
       cat({send, {ACK, ACK}})},
      {"'1' on type 11", 11, cat({{ACK, ACK, ENQ}, record("011"), {EOT}}), 0, ERR_EFT_NOT_ACCEPTED,
       cat({send, {ACK, ACK}})},
      {"'1' on type 12", 12, cat({{ACK, ACK, ENQ}, record("011"), {EOT}}), 1, 0,
       cat({send, {ACK, ACK}})},
      {"the record not acknowledged once", 11, cat({{ACK, NAK, ACK, ENQ}, approved, {EOT}}), 1, 0,
       cat({{ENQ}, request, request, {EOT, ACK, ACK}})},
      {"a wrong LRC, then good", 11, cat({{ACK, ACK, ENQ}, record("010", false), approved, {EOT}}),
       1, 0, cat({send, {ACK, NAK, ACK}})},
      {"stray bytes and a second STX", 11, cat({{ACK, ACK, ENQ, 'x', 'y', STX, 'z'}, approved}), 1,
       0, cat({send, {ACK, ACK}})},
      {"a record over 128 bytes, then good", 11,
       cat({{ACK, ACK, ENQ}, record(std::string(200, '0')), approved}), 1, 0,
       cat({send, {ACK, NAK, ACK}})},
      {"no record, ever", 11, cat({{ACK, ACK, ENQ, STX, '0', '1'}}), 0, ERR_EFT_COMM,
       cat({send, {ACK, NAK, NAK, NAK}})},
      {"no ENQ from the terminal", 11, {ACK, ACK}, 0, ERR_EFT_COMM, send},
      {"the record never taken",
       11,
       {ACK, NAK, NAK, NAK},
       0,
       ERR_EFT_COMM,
       cat({{ENQ}, request, request, request, {EOT, ENQ, EOT, ENQ, EOT}})},
      {"a silent terminal", 11, {}, 0, ERR_EFT_COMM, {ENQ, EOT, ENQ, EOT, ENQ, EOT}},
      {"type 13", 13, cat({{ACK, ACK, ENQ}, approved, {EOT}}), 0, ERR_INVALID_FUNCTION, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetParam(P_EFT_TYPE, c.type);
    ErrorNumber.set(0);
    Terminal(c.terminal);
    Bcd amount = cents(1250);
    EXPECT_EQ(EftFrance(&amount), c.result);
    EXPECT_EQ(ErrorNumber.get(), c.error);
    EXPECT_EQ(Sent(), c.sent);
    while (Read232(TERMINAL_PORT, 0) < NO_DATA) {
    }
  }
}

}  // namespace
