// The terminals of types 111-113: the request byte for byte (its check worked out apart), the
// sequence number's wrap, and the exchange with a terminal whose bytes wait on the terminal
// port (a pseudo-terminal at /dev/ttyS1), on the manual clock.
#include "app/eft/tyro.h"

#include <gtest/gtest.h>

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

Bytes ascii(const std::string& text) {
  return Bytes(text.begin(), text.end());
}
Bcd cents(u32 v, bool negative = false) {
  Bcd b{};
  DWordBcd(b, v);
  return negative ? BcdNegated(b) : b;
}
// A message of the terminal: STX, the text, ETX and its LRC (spoilt with `bad`).
Bytes message(const std::string& text, bool bad = false) {
  Bytes m = {0x02};
  u8 x = 0x03;
  for (char c : text) {
    m.push_back(static_cast<u8>(c));
    x ^= static_cast<u8>(c);
  }
  m.push_back(0x03);
  m.push_back(bad ? static_cast<u8>(x ^ 0x5A) : x);
  return m;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class TyroTerminal : public EftDriverLine {
 protected:
  void SetUp() override {
    EftDriverLine::SetUp();
    WM_ActiveCorr.set(0);
  }
  static std::string error_text(std::size_t n) {
    return std::string(reinterpret_cast<const char*>(TmRecord(TextKind::Error, 52)), n);
  }
};

// 50,00 against 30,00 due: purchase 30,00 and cash out 20,00; the LRC 4F by hand. A sale not
// above the amount due pays it all; a refund and a void ask the amount back; types 112 and
// 113 mark a sale 'P'.
TEST_F(TyroTerminal, RequestByteForByte) {
  const Bcd due = cents(3000);
  const std::string zeros(12, '0');
  EXPECT_EQ(TyroRequest(111, cents(5000), &due, 999),
            cat({{0x02}, ascii("T 999000000003000000000002000" + zeros), {0x03, 0x4F}}));
  const Bytes sale = TyroRequest(112, cents(1250), &due, 0);
  EXPECT_EQ(sale, cat({{0x02}, ascii("TP000000000001250" + zeros + zeros), {0x03, 0x31}}));
  EXPECT_EQ(sale.size(), TYRO_REQUEST_SIZE);
  const Bcd refund_due = cents(5000, true);
  const Bytes refund = TyroRequest(111, cents(1250, true), &refund_due, 7);
  EXPECT_EQ(std::string(refund.begin() + 1, refund.end() - 2),
            "TR007" + zeros + zeros + "000000001250");
  WM_ActiveCorr.set(1);
  EXPECT_EQ(TyroRequest(113, cents(1250), nullptr, 8)[2], 'R');
}

// The sequence number: taken for the request, then counted; 999 is followed by 000. A NAK
// sends the same request again; a terminal that answers only NAK ends after three sends.
TEST_F(TyroTerminal, SequenceNumberAndRepeats) {
  SetParam(P_EFT_TYPE, 111);
  eti = 999;
  Bcd amount = cents(1250);
  Terminal({0x15, 0x15, 0x15});
  EXPECT_EQ(EftTyro(&amount, &amount), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_EFT_COMM);
  const Bytes first = TyroRequest(111, amount, &amount, 999);
  EXPECT_EQ(Sent(), cat({first, first, first}));
  ErrorNumber.set(0);
  Terminal(cat({{0x15, 0x06}, message("T00APPROVED")}));
  EXPECT_EQ(EftTyro(&amount, &amount), 1);
  const Bytes next = TyroRequest(111, amount, &amount, 0);
  EXPECT_EQ(std::string(next.begin() + 3, next.begin() + 6), "000");
  EXPECT_EQ(Sent(), cat({next, next, {0x06}}));
  EXPECT_EQ(eti, 1);
}

// The dialogues of the three types: what the terminal sends, the result, the error, and what
// the register sent after its request.
TEST_F(TyroTerminal, Dialogues) {
  const Bytes d00 = {0x02, 'D', '0', '0', 0x03, 'D' ^ '0' ^ '0' ^ 0x03};
  const std::string long_text(60, 'X');
  struct Case {
    const char* what;
    u8 type;
    Bytes terminal;
    int result;
    u16 error;
    Bytes answers;
  } cases[] = {
      {"approved",
       111,
       cat({{0x06}, message("DPRESENT CARD"), message("T00APPROVED")}),
       1,
       0,
       {0x06, 0x06}},
      {"wrong LRC, the message again",
       111,
       cat({{0x06}, message("T00APPROVED", true), message("T00APPROVED")}),
       1,
       0,
       {0x15, 0x06}},
      {"declined", 111, cat({{0x06}, message("T05DECLINED")}), 0, ERR_EFT_NOT_ACCEPTED, {0x06}},
      {"08 is no approval on 111",
       111,
       cat({{0x06}, message("T08HONOUR")}),
       0,
       ERR_EFT_NOT_ACCEPTED,
       {0x06}},
      {"no ACK", 111, {}, 0, ERR_EFT_COMM, {}},
      {"another byte for ACK", 111, {0x41}, 0, ERR_EFT_COMM, {}},
      {"no message", 111, {0x06}, 0, ERR_EFT_NOT_ACCEPTED, {}},
      {"a message over 60 bytes",
       111,
       cat({{0x06}, message("D" + long_text)}),
       0,
       ERR_EFT_NOT_ACCEPTED,
       {}},
      {"no ETX", 111, cat({{0x06, 0x02}, ascii("T00APPROVED")}), 0, ERR_EFT_NOT_ACCEPTED, {}},
      {"another letter", 111, cat({{0x06}, message("X00")}), 0, ERR_EFT_COMM, {0x06}},
      {"empty message", 111, cat({{0x06}, message("")}), 0, ERR_EFT_COMM, {0x06}},
      {"112 acknowledges a display, 08 approves", 112,
       cat({{0x06}, message("DPRESENT CARD"), {0x06}, message("T08APPROVED")}), 1, 0,
       cat({{0x06}, d00, {0x06}})},
      {"112: the acknowledgement not taken", 112, cat({{0x06}, message("DPRESENT CARD")}), 0,
       ERR_EFT_COMM, cat({{0x06}, d00})},
      {"113 ends at the display after the result", 113,
       cat({{0x06}, message("T00APPROVED"), message("DREMOVE CARD"), {0x06}}), 1, 0,
       cat({{0x06, 0x06}, d00})},
      {"113 declined, then the display", 113,
       cat({{0x06}, message("T51NO FUNDS"), message("DREMOVE CARD"), {0x06}}), 0,
       ERR_EFT_NOT_ACCEPTED, cat({{0x06, 0x06}, d00})},
      {"113: an approval stands when nothing follows",
       113,
       cat({{0x06}, message("T00APPROVED")}),
       1,
       0,
       {0x06}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetParam(P_EFT_TYPE, c.type);
    ErrorNumber.set(0);
    eti = 5;
    Bcd amount = cents(1250);
    Terminal(c.terminal);
    EXPECT_EQ(EftTyro(&amount, &amount), c.result);
    EXPECT_EQ(ErrorNumber.get(), c.error);
    const Bytes request = TyroRequest(c.type, amount, &amount, 5);
    const Bytes sent = Sent();
    ASSERT_GE(sent.size(), request.size());
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + static_cast<long>(request.size())), request);
    EXPECT_EQ(Bytes(sent.begin() + static_cast<long>(request.size()), sent.end()), c.answers);
    while (Read232(TERMINAL_PORT, 0) < NO_DATA) {
    }
  }
}

// A refusal's text stands over error text 52, at most 20 characters of it.
TEST_F(TyroTerminal, RefusalTextOverErrorText) {
  SetParam(P_EFT_TYPE, 111);
  Bcd amount = cents(1250);
  const std::string before = error_text(TM_ERROR_SIZE);
  Terminal(cat({{0x06}, message("T05DECLINED BY THE CARD ISSUER")}));
  EXPECT_EQ(EftTyro(&amount, &amount), 0);
  EXPECT_EQ(error_text(TM_ERROR_SIZE), "DECLINED BY THE CARD" + before.substr(20));
  Sent();
}

}  // namespace
