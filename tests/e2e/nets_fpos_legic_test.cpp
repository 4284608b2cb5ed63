// Card payments in the running register on the terminals of types 41-44 (sim/eftsim "nets")
// and 131-132 ("fpos"), and with the stored-value card reader of type 91 ("legic"): tender 2
// a card tender, the terminal on port 2, keyed on the PC link's remote keyboard (sim/pcpeer
// on the USB device port), or on a serial keyboard where the PC link must stay free during a
// payment.
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

#include "app/core/params.h"
#include "app/engine/error.h"
#include "tests/support/eft_terminal.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"

namespace {

constexpr unsigned DEPT_1 = 5001, CASH = 701, CARD = 702, CLEAR = 1;

class NetsFposLegicTerminal : public EftTerminalTest {};

// One table over the protocols: the terminal's commands (separated by ";"), the error the
// card tender ends with, the tender the payment is booked on, and a state line of the
// terminal that must hold a text afterwards.
struct TerminalCase {
  const char* name;
  const char* protocol;
  u8 type;
  const char* command;
  int error;
  const char* booked;
  const char* key;
  const char* part;
};
// What a failure and the test list show of a case.
void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

class NetsFposLegicPayments : public NetsFposLegicTerminal,
                              public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(NetsFposLegicPayments, SaleEndsOrStaysOpen) {
  const TerminalCase& c = GetParam();
  Setup(c.protocol, c.type, 2);
  r_->SetParam(P_EFT_WAIT, 1);
  Start();
  ASSERT_TRUE(Commands(c.command));
  PayAndCheck(c.error, c.booked);
  if (c.key[0] != 0) {
    EXPECT_NE(TerminalState()[c.key].find(c.part), std::string::npos) << Log();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetsFposLegicPayments,
    ::testing::Values(
        TerminalCase{"Nets41", "nets", 41, "", 0, "Tender 2", "request", "60000000001020000"},
        TerminalCase{"Nets43", "nets", 43, "", 0, "Tender 2", "request_size", "52"},
        TerminalCase{"Nets44", "nets", 44, "", 0, "Tender 2", "request_size", "35"},
        TerminalCase{"Nets43TopUp", "nets", 43, "topup", 0, "Tender 3", "", ""},
        TerminalCase{"NetsDeclined", "nets", 41, "code 05", ERR_EFT_NOT_ACCEPTED, "", "", ""},
        TerminalCase{"Nets43TopUpDeclined", "nets", 43, "topup;code 05", ERR_EFT_NOT_ACCEPTED, "",
                     "", ""},
        TerminalCase{"NetsSilent", "nets", 42, "silent", ERR_EFT_COMM, "", "", ""},
        TerminalCase{"NetsBadCheck", "nets", 42, "badcheck 1", 0, "Tender 2", "naks_in", "1"},
        TerminalCase{"Fpos", "fpos", 131, "", 0, "Tender 2", "request", "10010000001250  1"},
        TerminalCase{"FposOtherRegister", "fpos", 132, "register 2", ERR_EFT_NOT_ACCEPTED, "", "",
                     ""},
        TerminalCase{"FposDeclined", "fpos", 131, "decline 5", ERR_EFT_NOT_ACCEPTED, "", "", ""},
        TerminalCase{"FposSilent", "fpos", 131, "silent", ERR_EFT_COMM, "", "", ""},
        TerminalCase{"FposBadCheck", "fpos", 131, "badcheck 1", 0, "Tender 2", "naks_in", "1"},
        TerminalCase{"Legic", "legic", 91, "card 4711 1250", 0, "Tender 2", "balance", "0"},
        TerminalCase{"LegicTooLittle", "legic", 91, "card 4711 1249", ERR_EFT_NOT_ACCEPTED, "",
                     "bookings", "0"},
        TerminalCase{"LegicFail", "legic", 91, "card 4711 5000;fail 7", ERR_EFT_NOT_ACCEPTED, "",
                     "balance", "5000"},
        TerminalCase{"LegicSilentAfterBooking", "legic", 91, "card 4711 5000;mute", ERR_EFT_COMM,
                     "", "bookings", "1"},
        TerminalCase{"LegicBadCheck", "legic", 91, "card 4711 5000;badcheck 1", 0, "Tender 2",
                     "balance", "3750"},
        TerminalCase{"LegicLength19", "legic", 91, "card 4711 5000 9000 19", 0, "Tender 2",
                     "balance", "3750"}),
    [](const ::testing::TestParamInfo<TerminalCase>& p) { return p.param.name; });

// A silent terminal: the register gives up with error 51 while the PC link is served; the
// sale stays open for cash. The keys come from a serial keyboard on port 2, the terminal is
// on port 3.
TEST_F(NetsFposLegicTerminal, SilentKeepsThePcLinkServed) {
  Setup("nets", 42, 3);
  r_->SetParam(P_EFT_WAIT, 1);
  SerialKeys keys(root_, {DEPT_1, CARD, CASH});
  Start();
  ASSERT_EQ(Terminal("silent"), "ok");
  keys.Keys("1250", {DEPT_1});
  ASSERT_TRUE(r_->WaitPrinted("Dept   1")) << Log();
  keys.Keys("", {CARD});
  ASSERT_TRUE(WaitFor([&] { return TerminalState()["frames_in"] == "1"; }, TIMEOUT_MS));
  EXPECT_EQ(r_->Answer("block R 20902 4").size(), 12u) << Log();
  EXPECT_TRUE(CashWhenFree(keys, CASH, "Tender 1")) << Log();
  EXPECT_EQ(CountPrinted("Tender 2"), 0);
}

// The card's number and balances are printed after its payment; the reader's refusal code
// stands over error text 52.
TEST_F(NetsFposLegicTerminal, LegicCardInfoAndRefusalCode) {
  Setup("legic", 91, 2);
  Start();
  ASSERT_TRUE(Commands("card 4711 5000;fail 7"));
  PayAndCheck(ERR_EFT_NOT_ACCEPTED);
  EXPECT_EQ(ErrorText52().substr(0, 9), "19;52;\"07") << ErrorText52();
  ASSERT_TRUE(Commands("card 4711 1250"));
  PayAndCheck(0);
  EXPECT_EQ(CountPrinted("Card#:"), 1) << Log();
  EXPECT_EQ(CountPrinted("4711"), 1) << Log();
  EXPECT_EQ(CountPrinted("Old Balance:", "12,50"), 1) << Log();
  EXPECT_EQ(CountPrinted("New Balance:", "0,00"), 1) << Log();
}

// No card on the reader: the register polls it until the clear key ends the wait (error 52,
// the status of the reader's last answer, 01, over error text 52); cash ends the sale. The
// keys come from a serial keyboard on port 2, the reader is on port 3.
TEST_F(NetsFposLegicTerminal, LegicClearWhileWaitingForACard) {
  Setup("legic", 91, 3);
  SerialKeys keys(root_, {DEPT_1, CARD, CASH});
  Start();
  ASSERT_TRUE(Commands("nocard"));
  keys.Keys("1250", {DEPT_1});
  ASSERT_TRUE(r_->WaitPrinted("Dept   1")) << Log();
  keys.Keys("", {CARD});
  ASSERT_TRUE(WaitFor([&] { return TerminalState()["frames_in"].size() >= 2; }, TIMEOUT_MS));
  EXPECT_TRUE(CashWhenFree(keys, CASH, "Tender 1")) << Log();
  EXPECT_EQ(CountPrinted("Tender 2"), 0);
  EXPECT_EQ(TerminalState()["bookings"], "0");
  EXPECT_EQ(ErrorText52().substr(0, 9), "19;52;\"01") << ErrorText52();
}

// Bad input in place of the terminal's answer (after its ACK of the request). The register
// refuses it (NAK), or ignores it where the protocol answers no frame; nothing is written
// past the register's buffers (ASan); the payment ends with its error, cash ends the sale,
// and the next card payment is approved.
std::string Bytes30(const std::string& head, std::size_t n, const std::string& tail) {
  std::string s = head;
  for (std::size_t i = 0; i < n; ++i) s += " 30";
  return s + tail;
}

struct BadInputCase {
  const char* name;
  const char* protocol;
  u8 type;
  std::string raw;
  int error;
  const char* naks;  // the register's NAKs the terminal counted
};
// What a failure and the test list show of a case.
void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }

class NetsFposLegicBadInput : public NetsFposLegicTerminal,
                              public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(NetsFposLegicBadInput, EndsThePayment) {
  const BadInputCase& c = GetParam();
  Setup(c.protocol, c.type, 2);
  r_->SetParam(P_EFT_WAIT, 1);
  Start();
  ASSERT_TRUE(Commands(std::string(c.protocol) == "legic" ? "card 4711 5000" : ""));
  ASSERT_EQ(Terminal("raw " + c.raw), "ok");
  PayAndCheck(c.error);
  EXPECT_EQ(TerminalState()["naks_in"], c.naks) << Log();
  PayAndCheck(0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetsFposLegicBadInput,
    ::testing::Values(
        BadInputCase{"NetsLengthNotBcd", "nets", 42, "02 00 A5 30 30 30 03 00", ERR_EFT_COMM, "1"},
        BadInputCase{"NetsOver512", "nets", 42, Bytes30("02 05 99", 599, " 03 00"), ERR_EFT_COMM,
                     "1"},
        BadInputCase{"FposOver256", "fpos", 131, Bytes30("02", 300, " 03 00"), ERR_EFT_COMM, "1"},
        BadInputCase{"LegicLength0", "legic", 91, "02 00 05", 0, "0"},
        BadInputCase{"LegicLength200", "legic", 91, Bytes30("02 C8", 200, ""), 0, "0"}),
    [](const ::testing::TestParamInfo<BadInputCase>& p) { return p.param.name; });

}  // namespace
