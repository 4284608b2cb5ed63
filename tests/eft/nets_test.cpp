// The terminals of types 41-44: the requests byte for byte (their checks worked out apart),
// and the exchange with a terminal whose bytes wait on the terminal port (a pseudo-terminal
// at /dev/ttyS1), on the manual clock.
#include "app/eft/nets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/error.h"
#include "app/files/tender.h"
#include "common/clock.h"
#include "tests/support/eft_line.h"

namespace {

using Bytes = std::vector<u8>;
constexpr u8 STX = 0x02, ETX = 0x03, ACK = 0x06, NAK = 0x15, FS = 0x1C;

Bytes request(u8 (&m)[NETS_MESSAGE_MAX], std::size_t n) {
  return Bytes(m, m + n);
}
// The frame of a message with its length digits and LRC (spoilt with `bad`).
Bytes framed(const Bytes& m, bool bad = false) {
  Bytes f;
  f.reserve(m.size() + 5);
  f.push_back(STX);
  f.push_back(static_cast<u8>(m.size() / 100));
  f.push_back(static_cast<u8>(m.size() / 10 % 10 << 4 | m.size() % 10));
  for (u8 b : m) f.push_back(b);
  f.push_back(ETX);
  u8 x = 0;
  for (std::size_t i = 1; i < f.size(); ++i) x ^= f[i];
  f.push_back(bad ? static_cast<u8>(x ^ 0x5A) : x);
  return f;
}
// An answer: the header with `function` at 12-13 and `code` at 14-15, then `fields`.
Bytes answer(const std::string& function, const std::string& code, const Bytes& fields = {FS}) {
  return cat({ascii("000000000000" + function + code + "0"), fields});
}

class NetsTerminal : public EftDriverLine {
 protected:
  void SetUp() override {
    EftDriverLine::SetUp();
    SetParam(P_EFT_TYPE, 41);
    SetParam(P_EFT_WAIT, 1);
    SetParam(P_REGISTER, 0);
    SetParam(P_STORE, 0);
    WM_TenderStatus.set(0);
  }
};

// A smart-card request of 35 bytes: STX 00 35, the request, ETX and the LRC 13 (by hand).
// The purchase request of types 41 and 42 with the store and register numbers; the card
// codes of the tender's option bits.
TEST_F(NetsTerminal, RequestsByteForByte) {
  const Bcd a = cents(1250);
  u8 m[NETS_MESSAGE_MAX];
  SetParam(P_EFT_TYPE, 44);
  const std::size_t n = Smart_Request(m, a);
  const Bytes smart = cat(
      {ascii("60000000001020000"), {FS}, ascii("40"), {0x00, 0x12}, ascii("000000001250"), {FS}});
  ASSERT_EQ(request(m, n), smart);
  u8 f[NETS_MESSAGE_MAX + 5];
  EXPECT_EQ(Bytes(f, f + NetsFrame(m, n, f)), cat({{STX, 0x00, 0x35}, smart, {ETX, 0x13}}));

  SetParam(P_EFT_TYPE, 41);
  SetParam(P_REGISTER, 3);
  SetParam(P_STORE, 7);
  const Bytes h4 = cat({ascii("H4"), {0x00, 0x10}, ascii("0000000703"), {FS}});
  EXPECT_EQ(request(m, Nets_Request(m, a)), cat({ascii("60000000001020000"),
                                                 {FS},
                                                 ascii("40"),
                                                 {0x00, 0x12},
                                                 ascii("000000001250"),
                                                 {FS},
                                                 h4}));
  SetParam(P_EFT_TYPE, 42);
  EXPECT_EQ(request(m, Nets_Request(m, a)), cat({ascii("00000000000020000"),
                                                 {FS},
                                                 ascii("40"),
                                                 {0x00, 0x12},
                                                 ascii("000000001250"),
                                                 {FS},
                                                 ascii("42"),
                                                 {0x00, 0x12},
                                                 ascii("000000000000"),
                                                 {FS},
                                                 h4}));
  struct Case {
    u8 type;
    u16 option;
    const char* codes;  // positions 12-13
  } cases[] = {
      {43, 0x08, "37"}, {43, 0x80, "25"}, {43, 0xC0, "24"}, {42, 0xC0, "26"}, {41, 0x40, "20"}};
  for (const Case& c : cases) {
    SetParam(P_EFT_TYPE, c.type);
    WM_TenderStatus.set(c.option);
    Nets_Request(m, a);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(m) + 12, 2), c.codes) << int(c.type);
  }
}

// Option bit 7 on type 44: the long smart request of 97 bytes with its sequence number,
// store and register, amount and timestamp.
TEST_F(NetsTerminal, SmartRequestWithSequence) {
  SetParam(P_EFT_TYPE, 44);
  SetParam(P_REGISTER, 3);
  SetParam(P_STORE, 7);
  WM_TenderStatus.set(0x80);
  u8 m[NETS_MESSAGE_MAX];
  const std::size_t n = Smart_Request(m, cents(1250));
  ASSERT_EQ(n, 97u);
  const std::string s(reinterpret_cast<char*>(m), n);
  EXPECT_EQ(s.substr(0, 17), "600000000010E2000");
  EXPECT_EQ(s.substr(17, 9),
            "\x1c"
            "F0" +
                std::string("\x00\x04", 2) + "Z200");
  EXPECT_EQ(s.substr(26, 5),
            "\x1c"
            "F6" +
                std::string("\x00\x16", 2));
  EXPECT_EQ(s.substr(31, 10), "0000000000");
  EXPECT_EQ(s.substr(47, 13),
            "\x1c"
            "16" +
                std::string("\x00\x08", 2) + "00000703");
  EXPECT_EQ(s.substr(60, 17),
            "\x1c"
            "F7" +
                std::string("\x00\x12", 2) + "000000001250");
  EXPECT_EQ(s.substr(77, 5),
            "\x1c"
            "F3" +
                std::string("\x00\x14", 2));
  char stamp[14];
  Smart_TimeStamp(stamp);
  EXPECT_EQ(s.substr(82, 14), std::string(stamp, 14));
  EXPECT_EQ(s.substr(82, 2), "20");
  EXPECT_EQ(m[96], FS);
}

// The exchanges: what the terminal sends, the result and error, and what the register sent
// after its request.
TEST_F(NetsTerminal, Exchanges) {
  const Bytes ok = framed(answer("00", "00"));
  struct Case {
    const char* what;
    u8 type;
    Bytes terminal;
    int result;
    u16 error;
    Bytes answers;
  } cases[] = {
      {"approved", 41, cat({{ACK}, ok}), 1, 0, {ACK}},
      {"declined 05", 42, cat({{ACK}, framed(answer("24", "05"))}), 0, ERR_EFT_NOT_ACCEPTED, {ACK}},
      {"wrong LRC, then right",
       42,
       cat({{ACK}, framed(answer("00", "00"), true), ok}),
       1,
       0,
       {NAK, ACK}},
      {"no ACK", 42, {}, 0, ERR_EFT_COMM, {}},
      {"no answer", 42, {ACK}, 0, ERR_EFT_COMM, {}},
      {"length digit above 9",
       42,
       cat({{ACK, STX, 0x00, 0x3A}, Bytes(60, '0'), ok}),
       1,
       0,
       {NAK, ACK}},
      {"frame of 600 bytes",
       42,
       cat({{ACK}, framed(answer("00", "00", Bytes(580, FS))), ok}),
       1,
       0,
       {NAK, ACK}},
      {"three broken frames",
       43,
       cat({{ACK},
            framed(answer("00", "00"), true),
            framed(answer("00", "00"), true),
            framed(answer("00", "00"), true)}),
       0,
       ERR_EFT_COMM,
       {NAK, NAK, NAK}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetParam(P_EFT_TYPE, c.type);
    ErrorNumber.set(0);
    Terminal(c.terminal);
    Bcd a = cents(1250);
    EXPECT_EQ(EftSingapore(&a), c.result);
    EXPECT_EQ(ErrorNumber.get(), c.error);
    u8 m[NETS_MESSAGE_MAX], f[NETS_MESSAGE_MAX + 5];
    const Bytes frame(f, f + NetsFrame(m, Nets_Request(m, a), f));
    const Bytes sent = Sent();
    ASSERT_GE(sent.size(), frame.size());
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + frame.size()), frame);
    if (c.terminal.empty()) {
      EXPECT_EQ(sent, cat({frame, frame, frame}));
    } else {
      EXPECT_EQ(Bytes(sent.begin() + frame.size(), sent.end()), c.answers);
    }
  }
}

// Type 43's top-up moves the payment to the next tender; a refusal looks for none; the
// field is looked for only in the bytes received; never past the tender count.
TEST_F(NetsTerminal, TopUp) {
  SetParam(P_EFT_TYPE, 43);
  const Bytes h6 = cat({{FS}, ascii("H6"), {0x00, 0x06}, ascii("000100"), {FS}});
  WM_TenderNo.set(2);
  ASSERT_EQ(ReadTender(), 1);
  Terminal(cat({{ACK}, framed(answer("24", "05", h6))}));
  Bcd a = cents(1250);
  EXPECT_EQ(EftSingapore(&a), 0);
  EXPECT_EQ(WM_TenderNo.get(), 2);
  Sent();
  ErrorNumber.set(0);
  Terminal(cat({{ACK}, framed(answer("24", "00", h6))}));
  EXPECT_EQ(EftSingapore(&a), 1);
  EXPECT_EQ(WM_TenderNo.get(), 3);
  Sent();

  const Bytes frame =
      framed(answer("24", "00", cat({{FS}, ascii("H6"), {0x00, 0x06}, ascii("000000"), {FS}})));
  WM_TenderNo.set(2);
  EXPECT_EQ(CheckTopUp(frame.data(), frame.size()), 0);
  // Stale bytes of an earlier, longer answer behind this one are not searched.
  std::vector<u8> buffer(NETS_FRAME_MAX, 0);
  const Bytes shorter = framed(answer("24", "00"));
  std::copy(shorter.begin(), shorter.end(), buffer.begin());
  std::copy(h6.begin(), h6.end(), buffer.begin() + shorter.size() - 1);
  buffer[shorter.size() - 2] = 'x';  // no ETX in the way either
  EXPECT_EQ(CheckTopUp(buffer.data(), shorter.size()), 0);
  EXPECT_EQ(CheckTopUp(buffer.data(), buffer.size()), 1);
  WM_TenderNo.set(static_cast<u8>(AM_TenderCount.get()));
  EXPECT_EQ(CheckTopUp(buffer.data(), buffer.size()), 0);
  EXPECT_EQ(WM_TenderNo.get(), AM_TenderCount.get());
}

// P99 3: the first wait for the answer is 30 s; 0 waits 180 s.
TEST_F(NetsTerminal, AnswerWaitFollowsP99) {
  SetParam(P_EFT_TYPE, 42);
  for (u8 p99 : {3, 0}) {
    SetParam(P_EFT_WAIT, p99);
    u8 buffer[NETS_FRAME_MAX];
    std::size_t n = 0;
    const std::uint64_t start = ClockTickMs();
    EXPECT_EQ(Nets_Rxd(buffer, sizeof buffer, &n), 0);
    const std::uint64_t waited = ClockTickMs() - start;
    const std::uint64_t want = p99 == 0 ? 180000 : 30000;
    EXPECT_GE(waited, want);
    EXPECT_LT(waited, want * 6 / 5);
  }
}

}  // namespace
