// The framed exchange of the serial terminal protocols: frames of both framings byte for
// byte, the send that repeats a frame until its ACK, and the receive that asks for a broken
// frame again, with a terminal whose bytes wait on the terminal port (a pseudo-terminal at
// /dev/ttyS1). Time is the manual clock: every wait runs at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/jh_pos.h"
#include "app/eft/eft.h"
#include "app/eft/eft_frame.h"
#include "app/engine/error.h"
#include "common/clock.h"
#include "sim/lib/hex_text.h"
#include "tests/support/eft_line.h"

namespace {

using Bytes = std::vector<u8>;

constexpr u8 ACK = 0x06, NAK = 0x15;

Bytes hex(const std::string& text) {
  Bytes out;
  EXPECT_TRUE(ParseHex(text, out)) << text;
  return out;
}

// STX text ETX and an LRC that covers STX too; 2 sends, 3 tries.
constexpr EftFraming STX_LRC = {.dle = false,
                                .check = EftCheck::Lrc,
                                .check_start = 0x02,
                                .sends = 2,
                                .ack_ms = 600,
                                .tries = 3,
                                .first_byte_ms = 1000,
                                .byte_ms = 100,
                                .quiet_ms = 0,
                                .pause_ms = 0,
                                .head = 1,
                                .max_size = 8,
                                .length = nullptr,
                                .abort_error = ERR_EFT_NOT_ACCEPTED};
// DLE STX ... DLE ETX with CRC-16/KERMIT.
constexpr EftFraming DLE_CRC = {.dle = true,
                                .check = EftCheck::Crc16Kermit,
                                .check_start = 0,
                                .sends = 3,
                                .ack_ms = 5000,
                                .tries = 3,
                                .first_byte_ms = 5000,
                                .byte_ms = 200,
                                .quiet_ms = 200,
                                .pause_ms = 0,
                                .head = 3,
                                .max_size = 300,
                                .length = nullptr,
                                .abort_error = ERR_EFT_NOT_ACCEPTED};

class EftFrame : public EftLineMemories {
 protected:
  void SetUp() override {
    EftLineMemories::SetUp();
    ClockManual(1700000000, 1);
  }
  void TearDown() override {
    ClockReal();
    EftLineMemories::TearDown();
  }
};

// Both framings byte for byte: the LRC over STX, text and ETX; DLE doubled in the message
// and counted once in the CRC (the checks worked out by hand and by a separate script).
TEST_F(EftFrame, FramesByteForByte) {
  struct Case {
    const EftFraming* framing;
    const char* message;
    const char* frame;
  } cases[] = {
      {&STX_LRC, "31 30 30", "02 31 30 30 03 30"},
      {&STX_LRC, "10 41", "02 10 41 03 50"},
      {&DLE_CRC, "06 D1 10 00 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F",
       "10 02 06 D1 10 10 00 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 10 03 24 8D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Bytes message = hex(c.message);
    EXPECT_EQ(EftLine(*c.framing).Frame(message.data(), message.size()), hex(c.frame));
  }
}

// A frame goes again after a NAK or another byte and is done at the ACK; a terminal that
// never acknowledges gets the frame `sends` times: time-out when nothing came, refused when
// it answered otherwise.
TEST_F(EftFrame, SendRepeatsUntilTheAck) {
  const Bytes message = hex("41"), frame = hex("02 41 03 40");
  struct Case {
    const char* what;
    Bytes answers;
    EftFrameResult result;
    int frames;
  } cases[] = {
      {"ACK", {ACK}, EftFrameResult::Done, 1},
      {"NAK, then ACK", {NAK, ACK}, EftFrameResult::Done, 2},
      {"nothing", {}, EftFrameResult::TimedOut, 2},
      {"NAK, NAK", {NAK, NAK}, EftFrameResult::Refused, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Terminal(c.answers);
    EftLine line(STX_LRC);
    line.port = TERMINAL_PORT;
    EXPECT_EQ(line.Send(message.data(), message.size()), c.result);
    Bytes expected;
    for (int i = 0; i < c.frames; ++i) expected.insert(expected.end(), frame.begin(), frame.end());
    EXPECT_EQ(Sent(), expected);
  }
}

// A frame with a wrong check, or one that does not start right, is asked for again with NAK
// and taken at the next try with ACK; three broken tries end with a last NAK; a message
// longer than the protocol takes is broken too.
TEST_F(EftFrame, ReceiveAsksForABrokenFrameAgain) {
  struct Case {
    const char* what;
    const char* terminal;
    EftFrameResult result;
    const char* message;
    const char* answers;
  } cases[] = {
      {"good", "02 41 42 03 02", EftFrameResult::Done, "41 42", "06"},
      {"bad check, then good", "02 41 42 03 00 02 41 42 03 02", EftFrameResult::Done, "41 42",
       "15 06"},
      {"wrong start, then good", "05 02 41 42 03 02", EftFrameResult::Done, "41 42", "15 06"},
      {"three bad checks", "02 41 03 00 02 41 03 00 02 41 03 00", EftFrameResult::BadFrame, "",
       "15 15 15"},
      {"too long, then good", "02 31 32 33 34 35 36 37 38 39 02 41 42 03 02", EftFrameResult::Done,
       "41 42", "15 06"},
      {"nothing", "", EftFrameResult::TimedOut, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Terminal(hex(c.terminal));
    EftLine line(STX_LRC);
    line.port = TERMINAL_PORT;
    Bytes got = {0x99};
    EXPECT_EQ(line.Receive(got), c.result);
    EXPECT_EQ(got, hex(c.message));
    EXPECT_EQ(Sent(), hex(c.answers));
    // Whatever is left of the terminal's bytes does not go into the next case.
    while (Read232(TERMINAL_PORT, 0) < NO_DATA) {
    }
  }
}

}  // namespace
