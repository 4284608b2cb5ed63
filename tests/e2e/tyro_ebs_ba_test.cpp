// Card payments on the terminals of types 111-113 (sim/eftsim "tyro") in the running
// register: tender 2 a card tender, the terminal on port 2, keyed on the PC link's remote
// keyboard (sim/pcpeer on the USB device port).
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "app/core/params.h"
#include "app/engine/error.h"
#include "tests/support/eft_terminal.h"
#include "tests/support/fixtures.h"

namespace {

constexpr unsigned DEPT_1 = 5001, CASH = 701, CARD = 702, CLEAR = 1;

class PaymentTerminal : public EftTerminalTest {
 protected:
  bool WaitPrinted(const std::string& text, const std::string& also) const {
    return WaitFor([&] { return CountPrinted(text, also) > 0; }, TIMEOUT_MS);
  }
  // A sale of 12,50 on department 1 paid by the card tender: the error it ends with. A
  // refused payment leaves the sale open, and cash ends it.
  void PayAndCheck(int error) {
    ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1}), 0) << Log();
    EXPECT_EQ(Keys({CARD}), error) << Log();
    if (error == 0) {
      EXPECT_TRUE(WaitPrinted("Tender 2", "12,50")) << Log();
      return;
    }
    EXPECT_EQ(CountPrinted("Tender 2"), 0);
    ASSERT_EQ(Keys({CLEAR}), 0);
    ASSERT_EQ(Keys({CASH}), 0) << Log();
    EXPECT_TRUE(WaitPrinted("Tender 1", "12,50")) << Log();
  }
};

// One table over the protocols: the terminal's mode or fault, the error the card tender
// ends with, and a state line of the terminal that must hold a text afterwards.
struct PaymentCase {
  const char* name;
  const char* protocol;
  u8 type;
  const char* command;
  int error;
  const char* key;
  const char* part;
};

class Payments : public PaymentTerminal, public ::testing::WithParamInterface<PaymentCase> {};

TEST_P(Payments, SaleEndsOrStaysOpen) {
  const PaymentCase& c = GetParam();
  Setup(c.protocol, c.type, 2);
  Start();
  // The commands to the terminal, separated by ";".
  std::stringstream commands(c.command);
  for (std::string command; std::getline(commands, command, ';');) {
    ASSERT_EQ(Terminal(command), "ok");
  }
  PayAndCheck(c.error);
  if (c.key[0] != 0) {
    EXPECT_NE(TerminalState()[c.key].find(c.part), std::string::npos) << Log();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Payments,
    ::testing::Values(
        PaymentCase{"Tyro111", "tyro", 111, "", 0, "request",
                    "T 000000000001250000000000000000000000000"},
        PaymentCase{"Tyro112", "tyro", 112, "", 0, "display_acks", "1"},
        PaymentCase{"Tyro113", "tyro", 113, "after REMOVE CARD", 0, "display_acks", "2"},
        PaymentCase{"TyroDeclined", "tyro", 111, "decline 5", ERR_EFT_NOT_ACCEPTED, "", ""},
        PaymentCase{"Tyro113Declined", "tyro", 113, "decline 5;after REMOVE CARD",
                    ERR_EFT_NOT_ACCEPTED, "", ""},
        PaymentCase{"TyroSilent", "tyro", 111, "silent", ERR_EFT_COMM, "", ""},
        PaymentCase{"TyroBadCheck", "tyro", 112, "badcheck 1", 0, "naks_in", "1"},
        PaymentCase{"TyroEndlessNak", "tyro", 111, "nak 1000", ERR_EFT_COMM, "naks_out", "3"}),
    [](const ::testing::TestParamInfo<PaymentCase>& p) { return p.param.name; });

// The terminal's refusal text stands in error text 52 after a declined payment.
TEST_F(PaymentTerminal, TyroRefusalText) {
  Setup("tyro", 111, 2);
  Start();
  ASSERT_EQ(Terminal("decline 51"), "ok");
  ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1}), 0) << Log();
  EXPECT_EQ(Keys({CARD}), ERR_EFT_NOT_ACCEPTED) << Log();
  EXPECT_EQ(ErrorText52(), "19;52;\"DECLINED  Accepted\"");
}

}  // namespace
