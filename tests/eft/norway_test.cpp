// The BA terminals: the frames and requests byte for byte (the checks worked out by hand),
// the register's identification, the national characters of receipt texts, and the
// exchange with a terminal whose bytes wait on the terminal port (a pseudo-terminal at
// /dev/ttyS1), on the manual clock.
#include "app/eft/norway.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/jh_pos.h"
#include "app/core/main.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/error.h"
#include "tests/support/eft_line.h"

namespace {

using Bytes = std::vector<u8>;
constexpr u8 DLE = 0x10, STX = 0x02, ETX = 0x03, EOT = 0x04, ACK = 0x06, NAK = 0x15;

Bcd cents(u32 v, bool negative = false) {
  Bcd b{};
  DWordBcd(b, v);
  return negative ? BcdNegated(b) : b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
// A frame of the terminal: its text framed, spoilt with `bad`, and the EOT that ends it.
Bytes frame(const std::string& text, bool bad = false) {
  Bytes f = BaFrame(text);
  if (bad) f.back() ^= 0x5A;
  if (!bad) f.push_back(EOT);
  return f;
}

TEST(BaFrames, DleSentTwiceCheckedOnce) {
  // 0x51 ^ 0x10 ^ 0x58 ^ 0x13 = 0x0A.
  EXPECT_EQ(BaFrame("Q\x10X"), (Bytes{DLE, STX, 'Q', DLE, DLE, 'X', DLE, ETX, 0x0A}));
  EXPECT_EQ(BaFrame(""), (Bytes{DLE, STX, DLE, ETX, 0x13}));
}

class BaRequests : public EftDriverLine {};

// The payment request of clerk 7 for 12,50; the cash back with the amount due at 42-49; the
// authorisation code behind the 62 characters; the administration request and the cancel.
TEST_F(BaRequests, ByteForByte) {
  WM_ClerkNo.set(17);
  const Bcd amount = cents(1250), due = cents(1000);
  const std::string zeros(19, '0'), blanks(11, ' ');
  EXPECT_EQ(BaPaymentRequest('0', &amount, &due, ""),
            "Q" + zeros + "00017" + "00" + "000" + "00001250" + "0" + blanks + "0" + blanks);
  EXPECT_EQ(
      BaPaymentRequest('3', &amount, &due, ""),
      "Q" + zeros + "00017" + "03" + "000" + "00001250" + "0" + "000" + "00001000" + "0" + blanks);
  const std::string auth = BaPaymentRequest('@', &amount, &due, "123456");
  EXPECT_EQ(auth.size(), BA_REQUEST_MAX);
  EXPECT_EQ(auth.substr(62),
            "\x1C\x1C\x1C"
            "123456");
  EXPECT_EQ(BaPaymentRequest('@', &amount, &due, "").size(), BA_REQUEST_FIELD);
  WM_ClerkNo.set(54321);
  EXPECT_EQ(BaAdminRequest(0x12), "S" + zeros + "04321" + "12\x1C");
  EXPECT_EQ(BaAdminRequest(0x05).size(), 28u);
}

// The identification: the release's characters at 23-24 and 34-41, the receipt printer's 42
// columns (a narrower journal printer's width when one is set), "30" and '1'.
TEST_F(BaRequests, DeviceIdentification) {
  const std::string r(Release);
  std::string expected = "aNRV YMT SERIES  YT8800X5    X.XX YY.MM.DD 24101   ";
  expected.replace(23, 2, r.substr(0, 2));
  expected.replace(34, 2, r.substr(2, 2));
  expected.replace(37, 2, r.substr(4, 2));
  expected.replace(40, 2, r.substr(6, 2));
  expected.replace(43, 4, "4230");
  expected[50] = '1';
  SetParam(P_JOURNAL_TYPE, 0);
  EXPECT_EQ(BaDevice(), expected);
  EXPECT_EQ(BaDevice().size(), 51u);
}

TEST(BaText, NationalCharacters) {
  std::string t = "[\\]{|}AZ";
  BA_CodeStr(t);
  EXPECT_EQ(t,
            "\xC6\xD8\xC5\xE6\xF8\xE5"
            "AZ");
}

class BaTerminal : public EftDriverLine {
 protected:
  void SetUp() override {
    EftDriverLine::SetUp();
    SetParam(P_EFT_TYPE, 21);
    WM_ClerkNo.set(1);
    WM_ActiveCorr.set(0);
  }
};

// The dialogues: what the terminal sends, the result, the error, and what the register sent
// after its request (the register's request and answers as frames).
TEST_F(BaTerminal, Dialogues) {
  const Bcd amount = cents(1250);
  const Bytes request = BaFrame(BaPaymentRequest('0', &amount, &amount, ""));
  const Bytes answer = cat({BaFrame("[00]"), {EOT}});
  struct Case {
    const char* what;
    Bytes terminal;
    int result;
    u16 error;
    Bytes after;  // what the register sent after its request and EOT
  } cases[] = {
      {"approved", cat({{ACK}, frame("A0  PRESENT CARD"), {ACK}, frame("D !"), {ACK}}), 1, 0,
       cat({{ACK}, answer, {ACK}, answer})},
      {"declined", cat({{ACK}, frame("D 0"), {ACK}}), 0, ERR_EFT_NOT_ACCEPTED,
       cat({{ACK}, answer})},
      {"a wrong LRC, the frame again", cat({{ACK}, frame("D !", true), frame("D !"), {ACK}}), 1, 0,
       cat({{NAK, ACK}, answer})},
      {"wrong LRCs without end",
       cat({{ACK}, frame("D !", true), frame("D !", true), frame("D !", true), frame("D !")}),
       0,
       ERR_EFT_COMM,
       {NAK, NAK, NAK}},
      {"acknowledgements 'b' and '[' go unanswered",
       cat({{ACK}, frame("b"), frame("[00]"), frame("D !"), {ACK}}), 1, 0,
       cat({{ACK, ACK, ACK}, answer})},
      {"the identification asked", cat({{ACK}, frame("`"), {ACK}, frame("D !"), {ACK}}), 1, 0,
       cat({{ACK}, BaFrame(BaDevice()), {EOT, ACK}, answer})},
      {"no ETX", cat({{ACK, DLE, STX}, Bytes(300, 'A')}), 0, ERR_EFT_COMM, {}},
      {"the answer not taken", cat({{ACK}, frame("D !")}), 0, ERR_EFT_COMM,
       cat({{ACK}, BaFrame("[00]"), BaFrame("[00]"), BaFrame("[00]"), BaFrame("[00]")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ErrorNumber.set(0);
    Terminal(c.terminal);
    Bcd a = amount, d = amount;
    EXPECT_EQ(EftNorway(0, &a, &d), c.result);
    EXPECT_EQ(ErrorNumber.get(), c.error);
    const Bytes sent = Sent();
    const Bytes head = cat({request, {EOT}});
    ASSERT_GE(sent.size(), head.size());
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + static_cast<long>(head.size())), head);
    EXPECT_EQ(Bytes(sent.begin() + static_cast<long>(head.size()), sent.end()), c.after);
    while (Read232(TERMINAL_PORT, 0) < NO_DATA) {
    }
  }
}

// A silent terminal: the request goes out 4 times, error 51. Type 82 refuses mode 2 and
// refunds without a word on the line; a cash back asks with code '3' and the amount due; the
// debit device (mode 100) talks on its own port.
TEST_F(BaTerminal, RequestsAndRefusals) {
  Bcd a = cents(1250), d = cents(1250);
  const Bytes request = BaFrame(BaPaymentRequest('0', &a, &d, ""));
  EXPECT_EQ(EftNorway(0, &a, &d), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_EFT_COMM);
  EXPECT_EQ(Sent(), cat({request, request, request, request}));

  SetParam(P_EFT_TYPE, 82);
  ErrorNumber.set(0);
  EXPECT_EQ(EftNorway(2, &a, &d), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_FUNCTION);
  Bcd refund = cents(1250, true);
  ErrorNumber.set(0);
  EXPECT_EQ(EftNorway(0, &refund, &d), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_NEGATIVE);
  EXPECT_TRUE(Sent().empty());

  SetParam(P_EFT_TYPE, 21);
  Bcd more = cents(5000), due = cents(3000);
  Terminal(cat({{ACK}, frame("D !"), {ACK}}));
  ErrorNumber.set(0);
  EXPECT_EQ(EftNorway(0, &more, &due), 1);
  const Bytes cash_back = BaFrame(BaPaymentRequest('3', &more, &due, ""));
  const Bytes sent = Sent();
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + static_cast<long>(cash_back.size())), cash_back);

  SetParam(P_EFT_PORT, 0);
  SetParam(P_DEBIT_TYPE, 21);
  SetParam(P_DEBIT_PORT, TERMINAL_PORT);
  Terminal(cat({{ACK}, frame("D !"), {ACK}}));
  EXPECT_EQ(EftNorway(100, &a, &d), 1);
  EXPECT_EQ(Sent().size(), request.size() + 1 + 1 + BaFrame("[00]").size() + 1);
}

}  // namespace
