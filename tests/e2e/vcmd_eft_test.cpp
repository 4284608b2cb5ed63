// Card payments in the running register on the V-command terminals of types 54 and 58
// (sim/eftsim "vcmd"): tender 2 a card tender, the terminal on port 2 (port 3 where a serial
// keyboard takes port 2), keyed on the PC link's remote keyboard (sim/pcpeer).
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include "app/core/options.h"
#include "app/core/params.h"
#include "app/engine/error.h"
#include "tests/support/eft_terminal.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/pcpeer.h"

namespace {

constexpr unsigned DEPT_1 = 5001, CASH = 701, CARD = 702, CLEAR = 1;
constexpr unsigned LOCK_X = 252, ENTER = 13, MULTIPLY = 2;

class VCommandTerminal : public EftTerminalTest {
 protected:
  bool WaitPrinted(const std::string& text, const std::string& also = "") const {
    return WaitFor([&] { return CountPrinted(text, also) > 0; }, TIMEOUT_MS);
  }
  // The index of the first printed line holding `text`, -1 none.
  long LineOf(const std::string& text) const {
    const Lines p = Printed();
    for (std::size_t i = 0; i < p.size(); ++i)
      if (p[i].find(text) != std::string::npos) return static_cast<long>(i);
    return -1;
  }
  // The times the register sent a message with the letter `letter`.
  long Sent(char letter) {
    const std::string commands = TerminalState()["commands"];
    long n = 0;
    for (std::size_t at = commands.find(std::string("V") + letter); at != std::string::npos;
         at = commands.find(std::string("V") + letter, at + 1))
      ++n;
    return n;
  }
};

// One table over types 58 and 54: the terminal's mode, the error the card tender ends with,
// the tender the payment is booked on. Approved: the terminal's receipt lines (type 58) stand
// on the sale's receipt before the tender line. Refused: error 52 with the terminal's code
// over its text, or 51, and the sale open for cash.
struct VCommandCase {
  const char* name;
  u8 type;
  const char* command;
  int error;
  const char* tender = "Tender 2";
  const char* code = nullptr;  // the start of error text 52
};
// What a failure and the test list show of a case.
void PrintTo(const VCommandCase& c, std::ostream* os) { *os << c.name; }

class VCommandPayments : public VCommandTerminal,
                         public ::testing::WithParamInterface<VCommandCase> {};

TEST_P(VCommandPayments, SaleEndsOrStaysOpen) {
  const VCommandCase& c = GetParam();
  Setup("vcmd", c.type, 2);
  Start();
  std::stringstream commands(c.command);
  for (std::string command; std::getline(commands, command, ';');) {
    ASSERT_EQ(Terminal(command), "ok");
  }
  ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1}), 0) << Log();
  EXPECT_EQ(Keys({CARD}), c.error) << Log();
  if (c.error == 0) {
    EXPECT_TRUE(WaitPrinted(c.tender, "12,50")) << Log();
    EXPECT_EQ(TerminalState()["amount"], "1250");
    if (c.type == 58) {
      const long paid = LineOf("BETAALD");
      EXPECT_GE(paid, 0) << Log();
      EXPECT_LT(LineOf("KLANTTICKET"), paid);
      EXPECT_LT(paid, LineOf(c.tender)) << Log();
      EXPECT_GE(LineOf("AUTORISATIECODE 0815"), 0) << Log();
      // The terminal's euro sign 0xA4 goes to the printer as its currency sign 0x80.
      EXPECT_EQ(CountPrinted("BETAALD <80> 12,50"), 1) << Log();
    }
    return;
  }
  if (c.code != nullptr) {
    EXPECT_NE(ErrorText52().find(std::string(";\"") + c.code), std::string::npos) << ErrorText52();
  }
  EXPECT_EQ(CountPrinted("Tender 2"), 0);
  ASSERT_EQ(Keys({CLEAR}), 0);
  ASSERT_EQ(Terminal("approve"), "ok");
  ASSERT_EQ(Keys({CASH}), 0) << Log();
  EXPECT_TRUE(WaitPrinted("Tender 1", "12,50")) << Log();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VCommandPayments,
    ::testing::Values(
        VCommandCase{"Approved58", 58, "", 0}, VCommandCase{"Approved54", 54, "", 0},
        VCommandCase{"Brand58", 58, "brand 1", 0, "Tender 3"},
        VCommandCase{"Declined58", 58, "decline 1234", ERR_EFT_NOT_ACCEPTED, "", "1234"},
        VCommandCase{"Declined54", 54, "decline 1234", ERR_EFT_NOT_ACCEPTED, "", "1234"},
        VCommandCase{"OtherAmount58", 58, "amount 1000", ERR_EFT_NOT_ACCEPTED},
        VCommandCase{"Busy58", 58, "busy", ERR_EFT_NOT_ACCEPTED},
        VCommandCase{"Silent58", 58, "silent", ERR_EFT_COMM},
        VCommandCase{"Silent54", 54, "silent", ERR_EFT_COMM},
        VCommandCase{"BadCheckOnce58", 58, "badcheck 1", 0},
        VCommandCase{"BadCheckAlways58", 58, "badcheck 4", ERR_EFT_COMM},
        // A frame of the terminal crosses the state request and comes before its ACK.
        VCommandCase{"FrameBeforeTheAck58", 58, "before 01 06 50 45 00 00 00 00 00 00 00 00", 0},
        VCommandCase{"FrameBeforeTheAck54", 54, "before 01 03 50 45 00 00 00 00 00 00 00 00", 0}),
    [](const ::testing::TestParamInfo<VCommandCase>& p) { return p.param.name; });

// The clear key while the terminal waits for the customer sends one cancel; the terminal's
// final answer then ends the payment with its code, and cash ends the sale.
TEST_F(VCommandTerminal, ClearKeySendsOneCancel) {
  Setup("vcmd", 58, 3);
  SerialKeys keys(root_, {DEPT_1, CARD, CASH});
  Start();
  ASSERT_EQ(Terminal("hold"), "ok");
  keys.Keys("1250", {DEPT_1});
  ASSERT_TRUE(r_->WaitPrinted("Dept   1")) << Log();
  keys.Keys("", {CARD});
  ASSERT_TRUE(WaitState("commands", "VD")) << Log();
  keys.Keys("", {CLEAR});
  ASSERT_TRUE(WaitState("cancels", "1")) << Log();
  ASSERT_TRUE(
      WaitFor([&] { return ErrorText52().find("\"0C00") != std::string::npos; }, TIMEOUT_MS))
      << ErrorText52() << Log();
  EXPECT_EQ(Sent('C'), 1);
  ASSERT_EQ(Terminal("hold 0"), "ok");
  EXPECT_TRUE(CashWhenFree(keys, CASH, "Tender 1")) << Log();
  EXPECT_EQ(Sent('C'), 1);
  EXPECT_EQ(CountPrinted("Tender 2"), 0);
}

// The idle register answers the terminal's event with a cancel; a type-54 payment above
// 500,00 is refused before anything goes to the terminal.
TEST_F(VCommandTerminal, EventAndLimit) {
  Setup("vcmd", 54, 2);
  Start();
  ASSERT_EQ(Terminal("event"), "ok");
  EXPECT_TRUE(WaitState("commands", "VC")) << Log();
  ASSERT_EQ(Keys({'5', '0', '0', '0', '1', DEPT_1}), 0) << Log();
  const std::string frames = TerminalState()["frames_in"];
  EXPECT_EQ(Keys({CARD}), ERR_ENTRY_TOO_HIGH) << Log();
  EXPECT_EQ(TerminalState()["frames_in"], frames);
  ASSERT_EQ(Keys({CLEAR}), 0);
  ASSERT_EQ(Keys({CASH}), 0) << Log();
  EXPECT_TRUE(WaitPrinted("Tender 1", "500,01")) << Log();
}

// A type-54 card through the card table: a refused card ends the payment with error 83
// before the debit; a number wider than 32 bits matches no entry; an accepted card is
// debited and its balances printed.
TEST_F(VCommandTerminal, CardThroughTheTable) {
  Setup("vcmd", 54, 2);
  WithCardTable(*r_);
  Start();
  ASSERT_EQ(r_->Answer("upload 242;1;12345678;0;2;0;0;"), (std::vector<u8>{0x06, 0x00})) << Log();
  ASSERT_EQ(Terminal("card 12345678 1000"), "ok");
  ASSERT_EQ(Keys({'2', '5', '0', DEPT_1}), 0) << Log();
  EXPECT_EQ(Keys({CARD}), ERR_INVALID_CARD) << Log();
  EXPECT_EQ(Sent('D'), 0);
  ASSERT_EQ(Keys({CLEAR}), 0);
  // 2^32 + 12345678: cut to 32 bits it would be the refused card; it is no card of the table.
  ASSERT_EQ(Terminal("card 4307312974 1000"), "ok");
  ASSERT_EQ(Keys({CARD}), 0) << Log();
  EXPECT_TRUE(WaitPrinted("Tender 2", "2,50")) << Log();
  EXPECT_EQ(CountPrinted("4307312974"), 1) << Log();
  EXPECT_EQ(CountPrinted("Old Balance:", "10,00"), 1) << Log();
  EXPECT_EQ(CountPrinted("New Balance:", "7,50"), 1) << Log();
}

// The card check before a sale's first item on type 54 (option 450): the terminal's card
// goes through the card table; a number wider than 32 bits is no usable card.
TEST_F(VCommandTerminal, CardCompulsory) {
  Setup("vcmd", 54, 2);
  WithCardTable(*r_);
  SetFileOption(root_, OPT_CARD_COMPULSORY);
  Start();
  ASSERT_EQ(r_->Answer("upload 242;1;12345678;0;2;0;0;"), (std::vector<u8>{0x06, 0x00})) << Log();
  EXPECT_EQ(Keys({'2', '5', '0', DEPT_1}), ERR_INVALID_CARD) << Log();
  EXPECT_GE(Sent('Y'), 1);
  ASSERT_EQ(Keys({CLEAR}), 0);
  ASSERT_EQ(Terminal("card 12345678 1000"), "ok");
  EXPECT_EQ(Keys({'2', '5', '0', DEPT_1}), ERR_INVALID_CARD) << Log();
  ASSERT_EQ(Keys({CLEAR}), 0);
  // 2^32 + 12345679: wider than 32 bits, no usable card (cut, it would be an accepted one).
  ASSERT_EQ(Terminal("card 4307312975 1000"), "ok");
  EXPECT_EQ(Keys({'2', '5', '0', DEPT_1}), ERR_INVALID_CARD) << Log();
  ASSERT_EQ(Keys({CLEAR}), 0);
  ASSERT_EQ(Terminal("card 12345679 1000"), "ok");
  ASSERT_EQ(Keys({'2', '5', '0', DEPT_1}), 0) << Log();
  ASSERT_EQ(Keys({CASH}), 0) << Log();
  EXPECT_TRUE(WaitPrinted("Tender 1", "2,50")) << Log();
}

// Type 58 outside a sale: the card tender asks for the terminal's last receipt, printed
// between two copy lines.
TEST_F(VCommandTerminal, LastReceipt) {
  Setup("vcmd", 58, 2);
  Start();
  ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1}), 0) << Log();
  ASSERT_EQ(Keys({CARD}), 0) << Log();
  ASSERT_TRUE(WaitPrinted("Tender 2", "12,50")) << Log();
  ASSERT_EQ(Keys({CARD}), 0) << Log();
  EXPECT_TRUE(WaitFor([&] { return CountPrinted("COPY RECEIPT") == 2; }, TIMEOUT_MS)) << Log();
  EXPECT_EQ(CountPrinted("BETAALD"), 2) << Log();
  EXPECT_EQ(Sent('C'), 1);
}

// Type 58 in lock X: the terminal's menus 200 and 201 typed before the report key run on the
// terminal; the report key's number 250 with an amount is no function of this terminal, and
// no card payment.
TEST_F(VCommandTerminal, TheReportKeyOpensTheTerminalMenus) {
  Setup("vcmd", 58, 2);
  Start();
  ASSERT_EQ(Keys({LOCK_X}), 0) << Log();
  ASSERT_EQ(Keys({'2', '0', '0', ENTER}), 0) << Log();
  ASSERT_EQ(Sent('M'), 1) << Log();
  ASSERT_EQ(Keys({'2', '0', '1', ENTER}), 0) << Log();
  EXPECT_EQ(Sent('M'), 2) << Log();
  ASSERT_EQ(Keys({'5', MULTIPLY, '2', '5', '0', ENTER}), ERR_INVALID_FUNCTION) << Log();
  EXPECT_EQ(Sent('D'), 0) << "no payment";
  EXPECT_EQ(Sent('M'), 2);
}

// Bad input from the terminal: answers announcing fields past their end (a text length of
// 9999, bitmap bits with nothing behind them) while the register is idle and as the final
// answer; nothing is read past a message, the payment is refused and the next approved.
TEST_F(VCommandTerminal, AnswersPastTheirEnd) {
  Setup("vcmd", 58, 2);
  Start();
  // Card information with a text length of 9999, a print answer whose bitmap asks for a
  // field of 9999 bytes, an event cut short.
  ASSERT_EQ(Terminal("send 01 06 43 49 80 00 00 00 00 00 00 00 80 00 00 00 00 00 00 00 00 00 "
                     "00 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                     "00 00 99 99 41"),
            "ok");
  ASSERT_EQ(Terminal("send 01 06 50 44 80 00 00 00 10 00 00 00 80 00 00 00 00 00 00 00 00 00 80"),
            "ok");
  ASSERT_EQ(Terminal("send 01 06 50"), "ok");
  ASSERT_TRUE(WaitState("queued", "0")) << Log();
  // A final answer whose fields run past it: refused.
  ASSERT_EQ(Terminal("hold"), "ok");
  ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1}), 0) << Log();
  std::string pd = "send 01 06 50 44 80 00 00 00 00 00 00 00 80 00 00 00 00 00 00 00 00 00 80 00";
  for (int i = 24; i < 32; ++i) pd += " 00";
  pd += " 00 04 E2 00 00";  // the amount 12,50 and the code 0000 at 32-36
  for (int i = 37; i < 70; ++i) pd += " 00";
  pd += " 99 99 41 42";  // a text of 9999 bytes that is not there
  // During the payment: card information whose text runs past it, then the final answer.
  std::thread later([&] {
    WaitState("commands", "VD");
    Terminal(
        "send 01 06 43 49 80 00 00 00 00 00 00 00 80 00 00 00 00 00 00 00 00 00 00 02 00 "
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 99 99 41");
    Terminal(pd);
  });
  EXPECT_EQ(Keys({CARD}), ERR_EFT_NOT_ACCEPTED) << Log();
  later.join();
  EXPECT_EQ(CountPrinted("Tender 2"), 0);
  ASSERT_EQ(Keys({CLEAR}), 0);
  ASSERT_EQ(Terminal("hold 0"), "ok");
  ASSERT_EQ(Keys({CARD}), 0) << Log();
  EXPECT_TRUE(WaitPrinted("Tender 2", "12,50")) << Log();
}

}  // namespace
