// Card payments in the running register on the terminals of types 111-113 (sim/eftsim
// "tyro"), 121 ("ebs") and the BA terminals of types 21-30 ("ba"): tender 2 a card tender, the
// terminal on port 2, keyed on the PC link's remote keyboard (sim/pcpeer on the USB device port),
// or on a serial keyboard where the PC link must stay free during a payment.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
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

class PaymentTerminal : public EftTerminalTest {};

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
// What a failure and the test list show of a case.
void PrintTo(const PaymentCase& c, std::ostream* os) { *os << c.name; }

class TerminalPayments : public PaymentTerminal,
                         public ::testing::WithParamInterface<PaymentCase> {};

TEST_P(TerminalPayments, SaleEndsOrStaysOpen) {
  const PaymentCase& c = GetParam();
  Setup(c.protocol, c.type, 2);
  r_->SetParam(P_EFT_WAIT, 1);  // 10 s for the answer of type 121
  Start();
  ASSERT_TRUE(Commands(c.command));
  PayAndCheck(c.error);
  if (c.key[0] != 0) {
    EXPECT_NE(TerminalState()[c.key].find(c.part), std::string::npos) << Log();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalPayments,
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
        PaymentCase{"TyroEndlessNak", "tyro", 111, "nak 1000", ERR_EFT_COMM, "naks_out", "3"},
        PaymentCase{"Ebs", "ebs", 121, "chunks 7", 0, "request", ",12,50"},
        PaymentCase{"EbsDeclined", "ebs", 121, "decline 5", ERR_EFT_NOT_ACCEPTED, "", ""},
        PaymentCase{"Ba", "ba", 21, "", 0, "request", "00000001250"},
        PaymentCase{"BaDeclined", "ba", 21, "decline 5", ERR_EFT_NOT_ACCEPTED, "", ""},
        PaymentCase{"BaSilent", "ba", 21, "silent", ERR_EFT_COMM, "", ""},
        PaymentCase{"BaBadCheck", "ba", 21, "badcheck 1", 0, "naks_in", "1"},
        PaymentCase{"BaEndlessBadCheck", "ba", 21, "badcheck 1000", ERR_EFT_COMM, "naks_in", "3"}),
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

// Type 121 approved with the answer in pieces of 7 bytes: the answer's fields between two
// dashed lines on the receipt; the request carries the receipt number. Then a field left out
// of the answer is left out of the receipt, and a refusal's code stands in error text 52.
TEST_F(PaymentTerminal, EbsReceiptLines) {
  Setup("ebs", 121, 2);
  Start();
  ASSERT_EQ(Terminal("chunks 7"), "ok");
  ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1}), 0) << Log();
  ASSERT_EQ(Keys({CARD}), 0) << Log();
  EXPECT_TRUE(WaitPrinted("Tender 2", "12,50")) << Log();
  const std::string request = TerminalState()["request"];
  EXPECT_EQ(request.size(), 12u) << request;
  EXPECT_EQ(request.find_first_not_of("0123456789"), 6u) << request;
  EXPECT_EQ(CountPrinted("TerminalId:T1234567"), 1) << Log();
  EXPECT_EQ(CountPrinted("Pan:5413XXXXXXXX0042"), 1);
  EXPECT_EQ(CountPrinted("BatchNo:000042"), 1);
  EXPECT_EQ(CountPrinted("TransactionCode:01"), 1);
  EXPECT_EQ(CountPrinted("ResponseCode"), 0);
  EXPECT_GE(CountPrinted("----------"), 2);

  ASSERT_EQ(Terminal("omit BatchNo"), "ok");
  ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1}), 0) << Log();
  ASSERT_EQ(Keys({CARD}), 0) << Log();
  EXPECT_TRUE(WaitFor([&] { return CountPrinted("Pan:5413XXXXXXXX0042") == 2; }, TIMEOUT_MS))
      << Log();
  EXPECT_EQ(CountPrinted("BatchNo:"), 1);

  ASSERT_EQ(Terminal("decline 5"), "ok");
  ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1}), 0) << Log();
  EXPECT_EQ(Keys({CARD}), ERR_EFT_NOT_ACCEPTED) << Log();
  EXPECT_EQ(ErrorText52(), "19;52;\"05  Not   Accepted\"");
}

// A silent type-121 terminal: after P99 = 1 (10 s of empty reads) error 51, while the PC link
// is served; the sale stays open for cash. The keys come from a serial keyboard on port 2,
// the terminal is on port 3.
TEST_F(PaymentTerminal, EbsSilentKeepsThePcLinkServed) {
  Setup("ebs", 121, 3);
  r_->SetParam(P_EFT_WAIT, 1);
  SerialKeys keys(root_, {DEPT_1, CARD, CASH});
  ASSERT_EQ(Terminal("silent"), "ok");
  Start();
  keys.Keys("1250", {DEPT_1});
  ASSERT_TRUE(r_->WaitPrinted("Dept   1")) << Log();
  keys.Keys("", {CARD});
  ASSERT_TRUE(WaitFor([&] { return TerminalState()["frames_in"] == "1"; }, TIMEOUT_MS));
  EXPECT_EQ(r_->Answer("block R 20902 4").size(), 12u) << Log();
  // Keys typed while the payment waits are swallowed: clear and cash are typed again until
  // the payment has given up and they end the sale.
  EXPECT_TRUE(CashWhenFree(keys, CASH, "Tender 1")) << Log();
  EXPECT_EQ(CountPrinted("Tender 2"), 0);
}

// Bad input in place of the terminal's answer: a message of the type-111 terminal longer
// than 60 bytes or without its ETX, an answer of type 121 of 1100 bytes without its end tag.
// The payment ends with its error (nothing is written past the register's buffers: ASan),
// cash ends the sale, and the next card payment is approved.
std::string Bytes41(const std::string& head, std::size_t n, const std::string& tail) {
  std::string s = head;
  for (std::size_t i = 0; i < n; ++i) s += " 41";
  return s + tail;
}

struct BadInputCase {
  const char* name;
  const char* protocol;
  u8 type;
  std::string raw;
  int error;
};
// What a failure and the test list show of a case.
void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }

class TerminalBadInput : public PaymentTerminal,
                         public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(TerminalBadInput, EndsThePayment) {
  const BadInputCase& c = GetParam();
  Setup(c.protocol, c.type, 2);
  r_->SetParam(P_EFT_WAIT, 1);
  Start();
  ASSERT_EQ(Terminal("raw " + c.raw), "ok");
  PayAndCheck(c.error);
  PayAndCheck(0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalBadInput,
    ::testing::Values(
        BadInputCase{"TyroLong", "tyro", 111, Bytes41("06 02 44", 70, " 03 00"),
                     ERR_EFT_NOT_ACCEPTED},
        BadInputCase{"TyroNoEtx", "tyro", 111, "06 02 54 30 30", ERR_EFT_NOT_ACCEPTED},
        BadInputCase{"EbsNoEndTag", "ebs", 121, Bytes41("41", 1100, ""), ERR_EFT_COMM}),
    [](const ::testing::TestParamInfo<BadInputCase>& p) { return p.param.name; });

// A BA receipt text: ']' printed as byte 197, the text ended by SO FF with a cut.
TEST_F(PaymentTerminal, BaReceiptText) {
  Setup("ba", 21, 2);
  Start();
  PayAndCheck(0);
  EXPECT_EQ(CountPrinted("KR<C5>NE 12,50"), 1) << Log();
  EXPECT_EQ(CountPrinted("BA TERMINAL"), 1);
  // The cut after the terminal's text, and the receipt's own at its end.
  EXPECT_TRUE(WaitFor([&] { return CountPrinted("<1F><1C>J") == 2; }, TIMEOUT_MS)) << Log();
}

// The clear key while the BA terminal waits sends the cancel once, however often it is
// pressed; the terminal's refusal then ends the payment with 52 and cash ends the sale. The
// keys come from a serial keyboard on port 2, the terminal is on port 3.
TEST_F(PaymentTerminal, BaClearKeySendsOneCancel) {
  Setup("ba", 21, 3);
  SerialKeys keys(root_, {DEPT_1, CARD, CASH});
  ASSERT_EQ(Terminal("hold"), "ok");
  Start();
  keys.Keys("1250", {DEPT_1});
  ASSERT_TRUE(r_->WaitPrinted("Dept   1")) << Log();
  keys.Keys("", {CARD});
  ASSERT_TRUE(WaitState("answers", "1")) << Log();
  keys.Keys("", {CLEAR});
  ASSERT_TRUE(WaitState("cancels", "1")) << Log();
  keys.Keys("", {CLEAR});
  EXPECT_TRUE(CashWhenFree(keys, CASH, "Tender 1")) << Log();
  EXPECT_EQ(TerminalState()["cancels"], "1");
  EXPECT_EQ(CountPrinted("Tender 2"), 0);
}

// Type 82 refuses the second transaction kind (mode 2, a paid-out with a terminal payment)
// with error 6, before a word goes to the terminal.
TEST_F(PaymentTerminal, BaType82RefusesMode2) {
  constexpr unsigned PORA_1 = 901;
  constexpr u32 PORA_1_STATUS = 21510 + 18;  // the factory record's status, little-endian
  constexpr u8 PORA_TERMINAL = 0x80;         // a terminal payment in mode 2
  Setup("ba", 82, 2);
  std::ifstream file(root_.sd() / "jpos.d00", std::ios::binary);
  file.seekg(PORA_1_STATUS);
  const u8 status = static_cast<u8>(file.get());
  PatchFile(root_.sd() / "jpos.d00", PORA_1_STATUS, {static_cast<u8>(status | PORA_TERMINAL)});
  Start();
  EXPECT_EQ(Keys({'1', '2', '5', '0', PORA_1}), ERR_INVALID_FUNCTION) << Log();
  EXPECT_EQ(TerminalState()["frames_in"], "0");
}

// The debit device (P136 21 on P137 3) pays a debit tender on its own port.
TEST_F(PaymentTerminal, BaDebitDevice) {
  constexpr u32 TENDER_2_STATUS = 20902 + 39 + 18;
  constexpr u8 DEBIT_STATUS = 0x49;  // bits 0, 3 and 6: a debit-device tender opening drawer 1
  Setup("ba", 21, 3);
  r_->SetParam(P_EFT_PORT, 2);
  r_->SetParam(P_DEBIT_TYPE, 21);
  r_->SetParam(P_DEBIT_PORT, 3);
  PatchFile(root_.sd() / "jpos.d00", TENDER_2_STATUS, {DEBIT_STATUS, 0});
  Start();
  PayAndCheck(0);
  EXPECT_EQ(TerminalState()["request"].substr(0, 1), "Q");
}

}  // namespace
