// The Dutch terminal family: the frames of each protocol byte for byte (checked by hand and
// with an independent CRC library), the check of the '$' readers against its oracle value,
// and the card terminal's exchange with a terminal whose bytes wait on the terminal port (a
// pseudo-terminal at /dev/ttyS1), on the manual clock.
#include "app/eft/holland.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/core/jh_pos.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/error.h"
#include "tests/support/eft_line.h"

namespace {

using Bytes = std::vector<u8>;

// The 16-bit check of the '$' readers: "123456789" gives 0x6856, the value of
// CRC-16/CCITT-FALSE over the bytes each preceded by 00 (python3-crcmod).
TEST(DutchFrames, SepCheckValue) {
  const std::string check = "123456789";
  EXPECT_EQ(SepCheck(reinterpret_cast<const u8*>(check.data()), check.size()), 0x6856);
  EXPECT_EQ(SepCheck(nullptr, 0), 0xFFFF);
}

// The card terminal's request for 12,50; the reader commands 42 and 00 42 00 (the second's
// check 7DDD from crcmod over 00 00 00 42 00 00); a card writer's record.
TEST(DutchFrames, FramesByteForByte) {
  const Bytes request =
      cat({{0x02}, ascii("00C100000000000000001250                    00000000"), {0x03, 0x77}});
  EXPECT_EQ(CcvRequest(cents(1250)), request);
  EXPECT_EQ(CcvRequest(cents(1250)).size(), 55u);
  const u8 read = 0x42;
  EXPECT_EQ(McFrame(&read, 1), cat({{0x02}, ascii("42"), {0x03}, ascii("BD")}));
  const u8 sep_read[] = {0x42, 0x00};
  EXPECT_EQ(SepFrame(sep_read, 2), ascii("$004200#7DDD"));
  // The card writer's record of a normal card after a payment of 2,50 from 10,00: the check
  // C6 worked out by a separate script.
  const Bytes record = XaRecord(12345678, 750, 0);
  EXPECT_EQ(record, cat({{0x02}, ascii("1234567801000750" + std::string(23, '0') + "C6"), {0x0D}}));
  EXPECT_EQ(XaCheck(record), XaCheckOf(record));
  EXPECT_EQ(XaCheck(Bytes(record.begin(), record.begin() + 41)), -1);
}

// The text terminal's request without an amount: the check is the XOR of the text and ETX
// in 7 bits (77, by hand).
TEST(DutchFrames, TextTerminalFrame) {
  const Bytes text = ascii("A005");
  EXPECT_EQ(AlFrame(text.data(), text.size()), cat({{0x02}, text, {0x03, 0x77}}));
  const Bytes high = {0xC1};
  EXPECT_EQ(AlFrame(high.data(), 1), (Bytes{0x02, 0xC1, 0x03, 0x42}));
}

// The leading terminal's frame: an ESC in the data goes twice and counts once in the length.
TEST(DutchFrames, EscapeSentTwiceCountedOnce) {
  const u8 data[] = {0x1B, 0x01};
  EXPECT_EQ(CsFrame(0x18, data, 2),
            (Bytes{0x1B, 0x02, 0x18, 0x02, 0x1B, 0x1B, 0x01, 0x1A, 0x1B, 0x03}));
  EXPECT_EQ(CsFrame(0x01, nullptr, 0), (Bytes{0x1B, 0x02, 0x01, 0x00, 0x00, 0x1B, 0x03}));
}

class CardTerminal : public EftDriverLine {
 protected:
  void SetUp() override {
    EftDriverLine::SetUp();
    SetParam(P_EFT_TYPE, 51);
    SetParam(P_EFT_WAIT, 1);
  }
  // The terminal's answer frame with 'D' and the result characters at 27-28.
  static Bytes answer(const std::string& result, bool good_check = true) {
    Bytes text = ascii("00D100000000000000001250                    00000000");
    text[26] = static_cast<u8>(result[0]);
    text[27] = static_cast<u8>(result[1]);
    u8 x = 0x03;
    for (u8 c : text) x ^= c;
    return cat({{0x02}, text, {0x03, static_cast<u8>(good_check ? x : x ^ 0x55)}});
  }
  std::string error_text() const {
    const u8* t = TmRecord(TextKind::Error, ERR_EFT_NOT_ACCEPTED);
    return std::string(reinterpret_cast<const char*>(t), 2);
  }
};

// The request, ACK or repeats, the answer taken with ACK or asked for again with NAK, and the
// result: approved, refused with the terminal's characters, or no answer.
TEST_F(CardTerminal, Exchanges) {
  const Bytes request = CcvRequest(cents(1250));
  struct Case {
    const char* what;
    Bytes terminal;
    int result;
    u16 error;
    int requests;
    Bytes answers;  // what the register sent after its requests
  } cases[] = {
      {"approved", cat({{0x06}, answer("00")}), 1, 0, 1, {0x06}},
      {"ENQ on the way", cat({{0x06, 0x05}, answer("00")}), 1, 0, 1, {0x06, 0x06}},
      {"a wrong check, then good",
       cat({{0x06}, answer("00", false), answer("00")}),
       1,
       0,
       1,
       {0x15, 0x06}},
      {"refused", cat({{0x06}, answer("51")}), 0, ERR_EFT_NOT_ACCEPTED, 1, {0x06}},
      {"no ACK", {}, 0, ERR_EFT_COMM, 3, {}},
      {"NAK, then ACK", cat({{0x15, 0x06}, answer("00")}), 1, 0, 2, {0x06}},
      {"three wrong checks",
       cat({{0x06}, answer("00", false), answer("00", false), answer("00", false)}),
       0,
       ERR_EFT_COMM,
       1,
       {0x15, 0x15, 0x15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ErrorNumber.set(0);
    Terminal(c.terminal);
    Bcd amount = cents(1250);
    EXPECT_EQ(EftHolland(0, &amount), c.result);
    EXPECT_EQ(ErrorNumber.get(), c.error);
    Bytes expected;
    for (int i = 0; i < c.requests; ++i)
      expected.insert(expected.end(), request.begin(), request.end());
    expected.insert(expected.end(), c.answers.begin(), c.answers.end());
    EXPECT_EQ(Sent(), expected);
    if (c.error == ERR_EFT_NOT_ACCEPTED) {
      EXPECT_EQ(error_text(), "51");
    }
    while (Read232(TERMINAL_PORT, 0) < NO_DATA) {
    }
  }
}

// Amounts wider than the protocols take never reach the line: 8 digits for the card
// terminal, more than 8 for every type.
TEST_F(CardTerminal, TooWideAmounts) {
  for (u32 v : {10000000u, 99999999u}) {
    Bcd amount = cents(v);
    ErrorNumber.set(0);
    EXPECT_EQ(EftHolland(0, &amount), 0);
    EXPECT_EQ(ErrorNumber.get(), ERR_ENTRY_TOO_HIGH);
  }
  Bcd wide = cents(0);
  AsciBcd("123456789", wide);
  SetParam(P_EFT_TYPE, 52);
  EXPECT_EQ(EftHolland(0, &wide), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_ENTRY_TOO_HIGH);
  EXPECT_TRUE(Sent().empty());
}

// Random and mutated answers: the exchange ends with error 51 or 52 and never reads past
// what it keeps.
TEST_F(CardTerminal, RandomAnswersEndWithAnError) {
  std::mt19937 random(92);
  for (int round = 0; round < 40; ++round) {
    Bytes bytes = {0x06};
    if (round % 2 == 0) {
      Bytes good = answer("00");
      for (int k = 0; k < 3; ++k) good[random() % good.size()] = static_cast<u8>(random());
      bytes.insert(bytes.end(), good.begin(), good.end());
    } else {
      bytes.push_back(0x02);
      for (std::size_t k = random() % 500; k > 0; --k) bytes.push_back(static_cast<u8>(random()));
    }
    Terminal(bytes);
    Bcd amount = cents(250);
    ErrorNumber.set(0);
    if (EftHolland(0, &amount) == 0) {
      const u16 e = ErrorNumber.get();
      EXPECT_TRUE(e == ERR_EFT_COMM || e == ERR_EFT_NOT_ACCEPTED) << e;
    }
    Sent();
    while (Read232(TERMINAL_PORT, 0) < NO_DATA) {
    }
  }
}

}  // namespace
