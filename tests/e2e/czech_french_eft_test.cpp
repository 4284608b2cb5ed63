// Card payments on the Czech and French terminals in the running register: sim/eftsim as the
// terminal (cz, fr), tender 2 a card tender, keyed on the PC link's remote keyboard
// (sim/pcpeer on the USB device port) or on a serial keyboard where a key must come during
// a payment.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "app/core/params.h"
#include "app/engine/error.h"
#include "tests/support/eft_terminal.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"

namespace {

constexpr unsigned DEPT_1 = 5001, CASH = 701, CARD = 702, CLEAR = 1, ENTER = 13, CANCEL = 1104;
// The whole bounded wait of the Czech terminal for its result (1500 x 90 ms and three looks
// of 2000 ms) and room for a loaded machine.
constexpr int CZECH_WAIT_MS = 300000;

class CardTerminals : public EftTerminalTest {
 protected:
  // The register with `protocol` ("cz" or "fr") on port `port` (2: /dev/ttyS1, 3: /dev/ttyS2).
  void Setup(const std::string& protocol, u8 port = 2) {
    EftTerminalTest::Setup(protocol, protocol == "cz" ? 141 : 11, port);
  }
  // Starts the register, tells the terminal to send no result and pays a sale of 12,50 by
  // card with the serial keys; returns once the register has taken the terminal's text (it
  // is then in the wait for the result).
  void MutePayment(SerialKeys& keys) {
    Start();
    ASSERT_EQ(Terminal("mute"), "ok");
    keys.Keys("1250", {DEPT_1});
    ASSERT_TRUE(r_->WaitPrinted("Dept   1")) << Log();
    keys.Keys("", {CARD});
    ASSERT_TRUE(WaitFor(
        [&] {
          auto s = TerminalState();
          return s["frames_out"] == "1" && s["queued"] == "0";
        },
        TIMEOUT_MS))
        << Log();
  }
};

// Both terminals, one table: approved ends the sale with the card tender; refused leaves it
// open with the terminal's error (Czech '2': 6, '3': 1, others 52) and cash ends it; a
// terminal frame with a wrong check is asked for again and approves; a silent terminal gives
// 51 after its tries.
struct PaymentCase {
  const char* name;
  const char* protocol;
  const char* command;
  int error;
};
// What a failure and the test list show of a case.
void PrintTo(const PaymentCase& c, std::ostream* os) { *os << c.name; }

class CardPayments : public CardTerminals, public ::testing::WithParamInterface<PaymentCase> {};

TEST_P(CardPayments, SaleEndsOrStaysOpen) {
  const PaymentCase& c = GetParam();
  Setup(c.protocol);
  Start();
  ASSERT_EQ(Terminal(c.command), "ok");
  ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1}), 0) << Log();
  EXPECT_EQ(Keys({CARD}), c.error) << Log();
  if (c.error != 0) {
    EXPECT_EQ(CountPrinted("Tender 2"), 0);
    ASSERT_EQ(Keys({CLEAR}), 0);
    ASSERT_EQ(Keys({CASH}), 0) << Log();
    EXPECT_TRUE(r_->WaitPrinted("Tender 1")) << Log();
    EXPECT_EQ(CountPrinted("Tender 1", "12,50"), 1) << Log();
    return;
  }
  EXPECT_TRUE(r_->WaitPrinted("Tender 2")) << Log();
  EXPECT_EQ(CountPrinted("Tender 2", "12,50"), 1) << Log();
  const auto s = TerminalState();
  if (std::string(c.protocol) == "cz") {
    EXPECT_EQ(s.at("request"),
              "RQV010000      000000001250000000000000203"
              "0000");
    EXPECT_EQ(s.at("ends"), "1");
    if (std::string(c.command) == "badcheck 1") {
      EXPECT_EQ(s.at("naks_in"), "1");
    }
  } else {
    // "01", the amount, '0', the kind of a tender with status bit 6 alone, '0', the euro.
    EXPECT_EQ(s.at("request"), "0100001250010978          ");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CardPayments,
    ::testing::Values(PaymentCase{"CzechApproved", "cz", "approve", 0},
                      PaymentCase{"CzechDeclined", "cz", "decline 5", ERR_EFT_NOT_ACCEPTED},
                      PaymentCase{"CzechDeclined2", "cz", "decline 2", ERR_INVALID_FUNCTION},
                      PaymentCase{"CzechDeclined3", "cz", "decline 3", ERR_INVALID_ENTRY},
                      PaymentCase{"CzechBadCheck", "cz", "badcheck 1", 0},
                      PaymentCase{"CzechSilent", "cz", "silent", ERR_EFT_COMM},
                      PaymentCase{"FrenchApproved", "fr", "approve", 0},
                      PaymentCase{"FrenchDeclined", "fr", "decline 2", ERR_EFT_NOT_ACCEPTED},
                      PaymentCase{"FrenchBadCheck", "fr", "badcheck 1", 0},
                      PaymentCase{"FrenchSilent", "fr", "silent", ERR_EFT_COMM}),
    [](const ::testing::TestParamInfo<PaymentCase>& p) { return p.param.name; });

// A silent terminal keeps the PC link served while the register waits for it; the sale then
// stays open for cash. The keys come from a serial keyboard on port 2, the terminal is on
// port 3.
class Silent : public CardTerminals, public ::testing::WithParamInterface<const char*> {};

TEST_P(Silent, TerminalKeepsThePcLinkServed) {
  Setup(GetParam(), 3);
  SerialKeys keys(root_, {DEPT_1, CARD, CASH});
  ASSERT_EQ(Terminal("silent"), "ok");
  Start();
  keys.Keys("1250", {DEPT_1});
  ASSERT_TRUE(r_->WaitPrinted("Dept   1")) << Log();
  keys.Keys("", {CARD});
  // The register has begun: the Czech terminal's wake-up, the French one's ENQ.
  ASSERT_TRUE(WaitFor(
      [&] {
        auto s = TerminalState();
        const auto begun = [](const std::string& n) { return !n.empty() && n != "0"; };
        return begun(s["wakes"]) || begun(s["enqs"]);
      },
      TIMEOUT_MS))
      << Log();
  EXPECT_EQ(r_->Answer("block R 20902 4").size(), 12u) << Log();
  // Keys typed while the payment waits are dropped when it ends: clear and cash are typed
  // again until the payment has given up and they end the sale.
  bool paid = false;
  for (int i = 0; i < 60 && !paid; ++i) {
    keys.Keys("", {CLEAR});
    keys.Keys("", {CASH});
    paid = r_->WaitPrinted("Tender 1", 1000);
  }
  EXPECT_TRUE(paid) << Log();
  EXPECT_EQ(CountPrinted("Tender 2"), 0);
}

INSTANTIATE_TEST_SUITE_P(Protocols, Silent, ::testing::Values("cz", "fr"),
                         [](const auto& p) { return std::string(p.param); });

// Bytes that make no good frame in place of the terminal's answer: a stray byte before STX,
// a frame without its ETX, a wrong LRC (Czech); a record longer than 128 bytes after stray
// bytes (French). Each is asked for again with NAK, and the good frame behind them approves.
struct BadCase {
  const char* protocol;
  const char* raw;  // "Z" stands for 200 bytes '0'
  const char* naks;
};
// What a failure and the test list show of a case.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.protocol; }

class CardBadInput : public CardTerminals, public ::testing::WithParamInterface<BadCase> {};

TEST_P(CardBadInput, IsAskedForAgain) {
  const BadCase& c = GetParam();
  std::string raw = c.raw;
  std::string zeros;
  for (int i = 0; i < 200; ++i) zeros += " 30";
  if (const auto z = raw.find(" Z"); z != std::string::npos) raw.replace(z, 2, zeros);
  Setup(c.protocol);
  Start();
  ASSERT_EQ(Terminal("raw " + raw), "ok");
  ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1}), 0) << Log();
  EXPECT_EQ(Keys({CARD}), 0) << Log();
  EXPECT_TRUE(r_->WaitPrinted("Tender 2")) << Log();
  EXPECT_EQ(TerminalState()["naks_in"], c.naks) << Log();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CardBadInput,
    ::testing::Values(
        BadCase{"cz", "78 02 4D 30 30 41 02 4D 30 30 42 03 00 02 52 30 30 30 30 03 51", "2"},
        BadCase{"fr", "05 78 79 02 Z 03 00 02 30 31 30 03 32 04", "1"}),
    [](const ::testing::TestParamInfo<BadCase>& p) { return std::string(p.param.protocol); });

// The Czech terminal takes the request and shows its text but sends no result: after the
// whole bounded wait (the register's three NAKs of its last looks) "EFT Comm  Error" stands
// until cleared, then the operator confirms the payment and the card tender ends the sale.
TEST_F(CardTerminals, CzechMuteTerminalAfterTheWholeWait) {
  Setup("cz", 3);
  SerialKeys keys(root_, {DEPT_1, CARD, CASH, ENTER});
  MutePayment(keys);
  ASSERT_TRUE(WaitFor([&] { return TerminalState()["naks_in"] == "3"; }, CZECH_WAIT_MS)) << Log();
  keys.Keys("", {CLEAR, ENTER});
  EXPECT_TRUE(r_->WaitPrinted("Tender 2")) << Log();
  EXPECT_EQ(CountPrinted("Tender 2", "12,50"), 1) << Log();
  EXPECT_EQ(TerminalState()["ends"], "0");
}

// The clear key during the Czech terminal's wait ends it at once with the same decision:
// the error cleared, the operator says no, and the sale stays open for cash.
TEST_F(CardTerminals, CzechClearKeyDuringTheWaitAndNo) {
  Setup("cz", 3);
  SerialKeys keys(root_, {DEPT_1, CARD, CASH, ENTER});
  MutePayment(keys);
  keys.Keys("", {CLEAR});  // ends the wait: error 51
  keys.Keys("", {CLEAR});  // clears it
  keys.Keys("", {CLEAR});  // no
  // Keys typed before the payment has ended are dropped with it: cash is typed again until
  // it ends the sale.
  bool paid = false;
  for (int i = 0; i < 30 && !paid; ++i) {
    keys.Keys("", {CASH});
    paid = r_->WaitPrinted("Tender 1", 1000);
  }
  EXPECT_TRUE(paid) << Log();
  EXPECT_EQ(CountPrinted("Tender 2"), 0);
}

// SIGTERM during the Czech terminal's wait for its result ends the register as it ends the
// register's other waits, long before the wait would be over (exit status 0).
TEST_F(CardTerminals, CzechWaitEndsOnSigterm) {
  Setup("cz", 3);
  SerialKeys keys(root_, {DEPT_1, CARD, CASH, ENTER});
  MutePayment(keys);
  EXPECT_EQ(r_->Stop(), 0) << Log();
}

// The Czech terminal sends a text frame of 3000 bytes before its text and result: the register
// throws the frame away and asks for what it lost again, takes the result and books the
// payment once.
TEST_F(CardTerminals, CzechLongFrameBeforeTheResult) {
  Setup("cz");
  Start();
  ASSERT_EQ(TenderBooked(2), "0 0");
  ASSERT_EQ(Terminal("long 3000"), "ok");
  ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1}), 0) << Log();
  ASSERT_EQ(Keys({CARD}), 0) << Log();
  EXPECT_EQ(TerminalState()["ends"], "1") << Log();
  EXPECT_TRUE(r_->WaitPrinted("Tender 2")) << Log();
  EXPECT_EQ(TenderBooked(2), "1 1250");
}

// A sale of 20,00 with 10,00 paid on the Czech terminal, then cancelled whole: the terminal
// receives the reversal (kind 11) of 10,00; the cancel completes though the terminal refuses
// it, no error is left, the refused reversal stands on the receipt with its amount and the
// terminal's error, and the next sale goes on.
TEST_F(CardTerminals, CzechCancelReversesTheCardTender) {
  Setup("cz");
  Start();
  ASSERT_EQ(Keys({'2', '0', '0', '0', DEPT_1}), 0) << Log();
  ASSERT_EQ(Keys({'1', '0', '0', '0', CARD}), 0) << Log();
  EXPECT_EQ(TerminalState()["request"].substr(0, 27), "RQV010000      000000001000");
  ASSERT_EQ(Terminal("decline 5"), "ok");
  EXPECT_EQ(Keys({CANCEL}), 0) << Log();
  const auto s = TerminalState();
  EXPECT_EQ(s.at("request"),
            "RQV110000      000000001000000000000000203"
            "0000");
  EXPECT_EQ(s.at("ends"), "2");
  EXPECT_TRUE(r_->WaitPrinted("Correc 4")) << Log();
  EXPECT_TRUE(WaitPrinted("Reversal refused", "10,00")) << Log();
  EXPECT_GE(CountPrinted("EFT Not   Accepted"), 1) << Log();
  ASSERT_EQ(Keys({'5', '0', '0', DEPT_1}), 0) << Log();
  ASSERT_EQ(Keys({CASH}), 0) << Log();
  EXPECT_TRUE(r_->WaitPrinted("Tender 1")) << Log();
}

}  // namespace
