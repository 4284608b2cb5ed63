// Card payments on the Dutch terminals and stored-value card readers in the running
// register: sim/eftsim as the terminal (ccv, the card terminal of type 51; mc and sep, the
// card readers of types 52 and 55), tender 2 a card tender, keyed on the PC link's remote
// keyboard (sim/pcpeer on the USB device port) or on a serial keyboard where the PC link must
// stay free during a payment.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/engine/error.h"
#include "sim/lib/control.h"
#include "tests/support/eft_terminal.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

constexpr unsigned DEPT_1 = 5001, CASH = 701, CARD = 702, CLEAR = 1;
// The card the readers carry: its number and a balance of 10,00.
constexpr const char* CARD_ON_READER = "card 12345678 1000";

class DutchTerminal : public EftTerminalTest {
 protected:
  // The register with the terminal `protocol` of `type` on port `port` (2: /dev/ttyS1,
  // 3: /dev/ttyS2); the terminal waits P99 = 1 (10 s for a card).
  void Setup(const std::string& protocol, u8 type, u8 port = 2) {
    EftTerminalTest::Setup(protocol, type, port);
    r_->SetParam(P_EFT_WAIT, 1);
  }
  bool WaitPrinted(const std::string& text, const std::string& also) const {
    return WaitFor([&] { return CountPrinted(text, also) > 0; }, TIMEOUT_MS);
  }
};

// One table over the protocols: approved ends the sale (the readers print the card's
// balances, debit it, and the type-52 reader books the payment on the next tender);
// declined gives error 52 with the terminal's code over error text 52 and leaves the sale
// open for cash; a silent terminal gives 51; an answer with a wrong check is asked for again
// (NAK, or the command sent again) and approves.
struct PaymentCase {
  const char* name;
  const char* protocol;
  u8 type;
  const char* command;
  int error;
};

class DutchPayments : public DutchTerminal, public ::testing::WithParamInterface<PaymentCase> {};

TEST_P(DutchPayments, SaleEndsOrStaysOpen) {
  const PaymentCase& c = GetParam();
  const bool reader = c.type != 51;
  Setup(c.protocol, c.type);
  Start();
  if (reader) {
    ASSERT_EQ(Terminal(CARD_ON_READER), "ok");
  }
  ASSERT_EQ(Terminal(c.command), "ok");
  ASSERT_EQ(Keys({'2', '5', '0', DEPT_1}), 0) << Log();
  EXPECT_EQ(Keys({CARD}), c.error) << Log();
  if (c.error != 0) {
    if (c.error == ERR_EFT_NOT_ACCEPTED) {
      // The record of file 19: 19;52;"<text>".
      EXPECT_NE(ErrorText52().find(";\"51"), std::string::npos) << ErrorText52();
    }
    EXPECT_EQ(CountPrinted("Tender 2"), 0);
    EXPECT_EQ(CountPrinted("Balance"), 0);
    if (reader) {
      EXPECT_EQ(TerminalState().at("balance"), "1000");
    }
    ASSERT_EQ(Keys({CLEAR}), 0);
    ASSERT_EQ(Terminal("approve"), "ok");
    ASSERT_EQ(Keys({CASH}), 0) << Log();
    EXPECT_TRUE(WaitPrinted("Tender 1", "2,50")) << Log();
    return;
  }
  // The type-52 reader's payment is booked on the tender after the card tender.
  EXPECT_TRUE(WaitPrinted(c.type == 52 ? "Tender 3" : "Tender 2", "2,50")) << Log();
  if (!reader) {
    EXPECT_EQ(TerminalState().at("amount"), "00000250");
    return;
  }
  EXPECT_EQ(CountPrinted("Card#:"), 1) << Log();
  EXPECT_EQ(CountPrinted("12345678"), 1) << Log();
  EXPECT_EQ(CountPrinted("Old Balance:", "10,00"), 1) << Log();
  EXPECT_EQ(CountPrinted("New Balance:", "7,50"), 1) << Log();
  EXPECT_EQ(TerminalState().at("balance"), "750");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DutchPayments,
    ::testing::Values(PaymentCase{"ApprovedCcv", "ccv", 51, "approve", 0},
                      PaymentCase{"DeclinedCcv", "ccv", 51, "decline 51", ERR_EFT_NOT_ACCEPTED},
                      PaymentCase{"SilentCcv", "ccv", 51, "silent", ERR_EFT_COMM},
                      PaymentCase{"BadCheckCcv", "ccv", 51, "badcheck 1", 0},
                      PaymentCase{"ApprovedMc", "mc", 52, "approve", 0},
                      PaymentCase{"DeclinedMc", "mc", 52, "decline 81", ERR_EFT_NOT_ACCEPTED},
                      PaymentCase{"SilentMc", "mc", 52, "silent", ERR_EFT_COMM},
                      PaymentCase{"BadCheckMc", "mc", 52, "badcheck 1", 0},
                      PaymentCase{"ApprovedSep", "sep", 55, "approve", 0},
                      PaymentCase{"DeclinedSep", "sep", 55, "decline 81", ERR_EFT_NOT_ACCEPTED},
                      PaymentCase{"SilentSep", "sep", 55, "silent", ERR_EFT_COMM},
                      PaymentCase{"BadCheckSep", "sep", 55, "badcheck 1", 0}),
    [](const ::testing::TestParamInfo<PaymentCase>& p) { return p.param.name; });

}  // namespace
