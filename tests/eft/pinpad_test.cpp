// The PIN pad of the US types on the terminal line (a pseudo-terminal at /dev/ttyS1 whose
// bytes wait before the register reads them, on the manual clock): the frames byte for byte
// (LRC worked out here), the send with its repeats, the PIN answers of both forms, broken
// answer frames asked for again, the waits that keys and EOT end, the card read of type 103
// and the end of the pad's transaction.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/core/jh_pos.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/eft/usa.h"
#include "app/engine/error.h"
#include "tests/support/eft_line.h"

namespace {

constexpr u8 STX = 0x02, ETX = 0x03, EOT = 0x04, ACK = 0x06, NAK = 0x15;
constexpr u16 RAW_CLEAR = 171, RAW_DIGIT_5 = 5;
const std::string KSN = "FFFF9876543210E0", BLOCK = "0123456789ABCDEF";
const std::string REQUEST =
    "700"
    "4111111111111111"
    "\x1c"
    "D12.50";

std::vector<u8> frame(const std::string& text, bool bad = false) {
  u8 lrc = ETX;
  for (char c : text) lrc ^= static_cast<u8>(c);
  return cat({{STX}, ascii(text), {ETX, static_cast<u8>(bad ? lrc ^ 0x55 : lrc)}});
}

class UsPinPad : public EftDriverLine {
 protected:
  void SetUp() override {
    EftDriverLine::SetUp();
    SetParam(P_EFT_TYPE, 102);
    dtt = UsTransaction{};
    dtt.card_class = US_CLASS_DEBIT;
    std::snprintf(dtt.card, sizeof dtt.card, "%s", "4111111111111111=2712101");
    amount_ = cents(1250);
  }
  Bcd amount_{};
};

// The PIN request goes out framed; the answer's PIN block (its last 16 characters) and key
// serial number (the 16 before it when the answer is long, else from the fourth or ninth
// character) land in the record. An answer of the other form is no PIN.
TEST_F(UsPinPad, PinAnswers) {
  struct Case {
    const char* what;
    u8 type;
    std::string answer;
    const char* ksn;  // nullptr: no PIN taken
  } cases[] = {
      {"71 form", 102, "710" + KSN + BLOCK, KSN.c_str()},
      {"71 form, short serial", 102, "710ABC" + BLOCK, "ABC"},
      {"71 form, long", 102, "710XYZ" + KSN + BLOCK, KSN.c_str()},
      {"73 form", 103, "73.00000" + KSN + BLOCK, KSN.c_str()},
      {"73 form, long", 103, "73.00000EXTRA" + KSN + BLOCK, KSN.c_str()},
      {"73 answer on type 102", 102, "73.00000" + KSN + BLOCK, nullptr},
      {"71 answer on type 103", 103, "710" + KSN + BLOCK, nullptr},
      {"too short", 102, "710" + BLOCK.substr(1), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetParam(P_EFT_TYPE, c.type);
    dtt.auth[0] = dtt.ref[0] = 0;
    Terminal(cat({{ACK}, frame(c.answer)}));
    const int n = Verifone_Pin(0, &amount_);
    EXPECT_EQ(Sent(), cat({frame(REQUEST), {ACK}}));
    if (c.ksn == nullptr) {
      EXPECT_EQ(n, 0);
      EXPECT_STREQ(dtt.ref, "");
      continue;
    }
    EXPECT_EQ(n, static_cast<int>(c.answer.size()));
    EXPECT_STREQ(dtt.auth, c.ksn);
    EXPECT_STREQ(dtt.ref, BLOCK.c_str());
  }
}

// The pad's answer to a frame: ACK takes it, EOT refuses it (2), NAK or silence send it
// again up to three times in all, then error 51; another byte is error 51 at once.
TEST_F(UsPinPad, SendsAFrameUpToThreeTimes) {
  struct Case {
    std::vector<u8> answers;
    int result, sends;
  } cases[] = {
      {{ACK}, 1, 1},           {{EOT}, 2, 1}, {{NAK, ACK}, 1, 2},
      {{NAK, NAK, NAK}, 0, 3}, {{}, 0, 3},    {{'x'}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sends);
    ErrorNumber.set(0);
    Terminal(c.answers);
    EXPECT_EQ(Verifone_Txd("Q2"), c.result);
    EXPECT_EQ(ErrorNumber.get(), c.result == 0 ? ERR_EFT_COMM : 0);
    std::vector<u8> sent;
    for (int i = 0; i < c.sends; ++i) sent = cat({sent, frame("Q2")});
    EXPECT_EQ(Sent(), sent);
  }
}

// A broken answer (wrong LRC, a frame that runs past 400 bytes without ETX) is answered NAK
// and awaited again; the third broken one is answered EOT and no PIN is taken.
TEST_F(UsPinPad, BrokenAnswersAreAskedAgain) {
  const std::string good = "710" + KSN + BLOCK;
  Terminal(cat({{ACK}, frame(good, true), {STX}, ascii(std::string(500, 'x')), frame(good)}));
  EXPECT_EQ(Verifone_Pin(0, &amount_), static_cast<int>(good.size()));
  EXPECT_EQ(Sent(), cat({frame(REQUEST), {NAK, NAK, ACK}}));
  EXPECT_STREQ(dtt.ref, BLOCK.c_str());

  dtt.ref[0] = 0;
  Terminal(cat({{ACK}, frame(good, true), frame(good, true), frame(good, true), frame(good)}));
  EXPECT_EQ(Verifone_Pin(0, &amount_), 0);
  EXPECT_EQ(Sent(), cat({frame(REQUEST), {NAK, NAK, EOT}}));
  EXPECT_STREQ(dtt.ref, "");
}

// The wait for the pad's answer has no limit of its own: the clear key ends the PIN wait
// (52), any key the card read (1, the card is then keyed), EOT either (the card read: 9).
TEST_F(UsPinPad, WaitsEndByKeyOrEot) {
  struct Case {
    int mode;
    u16 key;  // 0: EOT from the pad
    u16 error;
  } cases[] = {
      {0, RAW_CLEAR, ERR_EFT_NOT_ACCEPTED},
      {3, RAW_DIGIT_5, ERR_INVALID_ENTRY},
      {3, 0, ERR_USER_BREAK},
      {0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode * 1000 + c.key);
    ErrorNumber.set(0);
    KeyRead = KeyWrite = 0;
    if (c.key != 0) {
      StoreKey(c.key);
      Terminal({ACK});
    } else {
      Terminal({ACK, 'z', EOT});
    }
    EXPECT_EQ(Verifone_Pin(c.mode, &amount_), 0);
    EXPECT_EQ(ErrorNumber.get(), c.error);
    Sent();
  }
}

// Type 103 reads the card through the pad: "Q1", the track after "81." between ';' and '?'.
TEST_F(UsPinPad, CardReadOnType103) {
  SetParam(P_EFT_TYPE, 103);
  Terminal(cat({{ACK}, frame("81.4111111111111111=2712101")}));
  u8 track[64] = {};
  int length = 0;
  ASSERT_EQ(MPS_CardRead(track, sizeof track, &length), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(track), static_cast<std::size_t>(length)),
            ";4111111111111111=2712101?");
  EXPECT_EQ(Sent(), cat({frame("Q1"), {ACK}}));
  // Another answer is no card.
  Terminal(cat({{ACK}, frame("82.4111")}));
  EXPECT_EQ(MPS_CardRead(track, sizeof track, &length), 0);
  Sent();
}

// The end of the pad's transaction: "72", and after errors 9 and 52 the error's text on the
// pad; the reset of CLEAR only for a debit card or type 103, the class then cleared; a pad
// on no port sends nothing (the reset quietly, the rest with error 6).
TEST_F(UsPinPad, EndsItsTransaction) {
  ErrorNumber.set(ERR_EFT_NOT_ACCEPTED);
  Terminal({ACK, ACK});
  EXPECT_EQ(Verifone_Pin(4, nullptr), 1);
  EXPECT_EQ(Sent(), cat({frame("72"), frame("Z2\x1a"
                                            "EFT Not   Accepted")}));
  ErrorNumber.set(ERR_EFT_COMM);
  Terminal({ACK});
  EXPECT_EQ(Verifone_Pin(4, nullptr), 1);
  EXPECT_EQ(Sent(), frame("72"));

  ErrorNumber.set(0);
  dtt.card_class = US_CLASS_CREDIT;
  EXPECT_EQ(Verifone_Pin(2, nullptr), 0);
  EXPECT_TRUE(Sent().empty());
  dtt.card_class = US_CLASS_DEBIT;
  Terminal({ACK});
  EXPECT_EQ(Verifone_Pin(2, nullptr), 1);
  EXPECT_EQ(Sent(), frame("72"));
  EXPECT_EQ(dtt.card_class, 0);

  SetParam(P_EFT_PORT, 0);
  dtt.card_class = US_CLASS_DEBIT;
  EXPECT_EQ(Verifone_Pin(2, nullptr), 0);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(Verifone_Pin(0, &amount_), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_FUNCTION);
}

}  // namespace
