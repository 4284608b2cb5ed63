// The terminals of types 121-130: the request text, the fields of an answer, and the exchange
// with a terminal whose bytes wait on the terminal port (a pseudo-terminal at /dev/ttyS1), on
// the manual clock.
#include "app/eft/ebs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/counters.h"
#include "app/engine/error.h"
#include "app/engine/tbuffer.h"
#include "tests/support/eft_line.h"

namespace {

using Bytes = std::vector<u8>;

Bcd cents(u32 v, bool negative = false) {
  Bcd b{};
  DWordBcd(b, v);
  return negative ? BcdNegated(b) : b;
}
Bytes ascii(const std::string& text) {
  return Bytes(text.begin(), text.end());
}
// An answer of the terminal with the response code `code` ("" none) and the other fields.
std::string answer(const std::string& code) {
  std::string a = "<?xml version=\"1.0\"?><PaymentReponse><TransactionCode>01</TransactionCode>";
  if (!code.empty()) a += "<ResponseCode>" + code + "</ResponseCode>";
  return a +
         "<TerminalId>T1234567</TerminalId><Pan>5413XXXXXXXX0042</Pan>"
         "<MerchantId>M77</MerchantId><DateTime>20261213143000</DateTime></PaymentReponse>";
}

class EbsTerminal : public EftDriverLine {
 protected:
  void SetUp() override {
    EftDriverLine::SetUp();
    SetParam(P_EFT_TYPE, 121);
    SetParam(P_EFT_WAIT, 1);
  }
};

// The receipt number by the counter and options 320 and 111; the amount as the register
// prints it.
TEST_F(EbsTerminal, Request) {
  RWCounter(1, COUNTER_RECEIPT, 42);
  SetOption(OPT_NUMBER_AT_START, false);
  SetOption(OPT_NUMBER_4_DIGITS, false);
  EXPECT_EQ(EbsRequest(cents(1250)), "000043,12,50\r\n");
  EXPECT_EQ(EbsRequest(cents(5)), "000043,0,05\r\n");
  EXPECT_EQ(EbsRequest(cents(123456)), "000043,1.234,56\r\n");
  EXPECT_EQ(EbsRequest(cents(1250, true)), "000043,-12,50\r\n");
  SetOption(OPT_NUMBER_AT_START, true);
  EXPECT_EQ(EbsRequest(cents(1250)), "000042,12,50\r\n");
  RWCounter(1, COUNTER_RECEIPT, 999999);
  EXPECT_EQ(EbsRequest(cents(1250)).substr(0, 6), "999999");
  SetOption(OPT_NUMBER_4_DIGITS, true);
  EXPECT_EQ(EbsRequest(cents(1250)).substr(0, 6), "009999");
  SetOption(OPT_NUMBER_AT_START, false);
  EXPECT_EQ(EbsRequest(cents(1250)).substr(0, 6), "000000");
  SetOption(OPT_NUMBER_4_DIGITS, false);
  EXPECT_EQ(EbsRequest(cents(1250)).substr(0, 6), "000000");
}

TEST(EbsFields, LookedUpByName) {
  struct Case {
    std::string answer;
    int field;
    bool found;
    std::string value;
  } cases[] = {
      {answer("00"), 1, true, "00"},
      {answer(""), 1, false, ""},
      {answer("00"), 4, true, "5413XXXXXXXX0042"},
      {answer("00"), 3, false, ""},
      {"<Pan a=\"1\">" + std::string(40, '9') + "</Pan>", 4, true, std::string(32, '9')},
      {"<Pan>12", 4, true, "12"},
      {"<Pan", 4, false, ""},
      {"<TerminalId></TerminalId>", 2, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    std::string value = "x";
    EXPECT_EQ(EbsField(c.answer, c.field, value), c.found);
    if (c.found) {
      EXPECT_EQ(value, c.value);
    }
  }
}

// The exchange: the result, the error and error text 52, and the records kept with the sale.
TEST_F(EbsTerminal, Exchanges) {
  struct Case {
    const char* what;
    std::string terminal;
    int result;
    u16 error;
    std::string code;  // the start of error text 52 after a refusal
  } cases[] = {
      {"approved", answer("00"), 1, 0, ""},
      {"declined", answer("05"), 0, ERR_EFT_NOT_ACCEPTED, "05 "},
      {"no code", answer(""), 0, ERR_EFT_NOT_ACCEPTED, "00 "},
      {"nothing", "", 0, ERR_EFT_COMM, ""},
      {"no end tag", answer("00").substr(0, 200), 0, ERR_EFT_COMM, ""},
      {"1024 bytes without the end", std::string(1024, 'A') + "</PaymentReponse>", 0, ERR_EFT_COMM,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ErrorNumber.set(0);
    const int before = TBufCount();
    Terminal(ascii(c.terminal));
    Bcd amount = cents(1250);
    EXPECT_EQ(Eft_EBS(&amount, &amount), c.result);
    EXPECT_EQ(ErrorNumber.get(), c.error);
    if (!c.code.empty()) {
      const u8* t = TmRecord(TextKind::Error, ERR_EFT_NOT_ACCEPTED);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(t), 3), c.code);
    }
    const Bytes sent = Sent();
    EXPECT_EQ(std::string(sent.begin(), sent.end()).substr(6), ",12,50\r\n");
    if (c.result == 1) {
      // Two dashed lines around the five fields that came (BatchNo did not).
      ASSERT_GT(TBufCount(), before + 6);
      EXPECT_EQ(TRecCode(TBufRecord(before)), TREC_CHAR_LINE);
      EXPECT_EQ(TRec_Tag.get(TBufRecord(before)), '-');
      EXPECT_EQ(TRecCode(TBufRecord(before + 1)), TREC_TERMINAL_NUMBER);
      EXPECT_EQ(TRecCode(TBufRecord(TBufCount() - 1)), TREC_CHAR_LINE);
    } else {
      EXPECT_EQ(TBufCount(), before);
    }
    while (Read232(TERMINAL_PORT, 0) < NO_DATA) {
    }
  }
}

}  // namespace
