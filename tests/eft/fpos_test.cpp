// The terminals of types 131 and 132: the request text, the answers that approve, and the
// exchange with a terminal whose bytes wait on the terminal port (a pseudo-terminal at
// /dev/ttyS1), on the manual clock.
#include "app/eft/fpos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/error.h"
#include "tests/support/eft_line.h"

namespace {

using Bytes = std::vector<u8>;
constexpr u8 STX = 0x02, ETX = 0x03, ACK = 0x06, NAK = 0x15;

// A frame: STX, the text, ETX and the XOR of all three (spoilt with `bad`).
Bytes framed(const std::string& text, bool bad = false) {
  Bytes f = cat({{STX}, ascii(text), {ETX}});
  u8 x = 0;
  for (u8 b : f) x ^= b;
  f.push_back(bad ? static_cast<u8>(x ^ 0x5A) : x);
  return f;
}

class FposTerminal : public EftDriverLine {
 protected:
  void SetUp() override {
    EftDriverLine::SetUp();
    SetParam(P_EFT_TYPE, 131);
    SetParam(P_EFT_WAIT, 1);
    SetParam(P_REGISTER, 0);
    WM_ActiveCorr.set(0);
  }
};

// Register 0 is sent as "01"; a refund of 12,50 sends "0000001250" and '5', as does a void;
// the answers of this register that approve, and those that do not.
TEST_F(FposTerminal, RequestAndAnswers) {
  EXPECT_EQ(FposRequest(cents(1250)), "10010000001250  1");
  EXPECT_EQ(FposRequest(BcdNegated(cents(1250))), "10010000001250  5");
  WM_ActiveCorr.set(1);
  EXPECT_EQ(FposRequest(cents(9999999)), "10010009999999  5");
  WM_ActiveCorr.set(0);
  SetParam(P_REGISTER, 12);
  EXPECT_EQ(FposRequest(cents(1)), "10120000000001  1");
  SetParam(P_REGISTER, 0);
  struct Case {
    const char* answer;
    bool approved;
  } cases[] = {{"200100", true},    {"200199x00", true}, {"200199x05", false},
               {"200105", false},   {"200200", false},   {"210100", false},
               {"200199x0", false}, {"2001", false},     {"", false}};
  for (const Case& c : cases) EXPECT_EQ(FposApproved(c.answer), c.approved) << c.answer;
}

// The exchanges: what the terminal sends, the result and error, and what the register sent.
TEST_F(FposTerminal, Exchanges) {
  const Bytes request = framed("10010000001250  1");
  struct Case {
    const char* what;
    Bytes terminal;
    int result;
    u16 error;
    Bytes sent;
  } cases[] = {
      {"approved", cat({{ACK}, framed("200100")}), 1, 0, cat({request, {ACK}})},
      {"another register", cat({{ACK}, framed("200200")}), 0, ERR_EFT_NOT_ACCEPTED,
       cat({request, {ACK}})},
      {"wrong LRC, then right", cat({{ACK}, framed("200100", true), framed("200100")}), 1, 0,
       cat({request, {NAK, ACK}})},
      {"NAK, then ACK", cat({{NAK}, {ACK}, framed("200199 00")}), 1, 0,
       cat({request, request, {ACK}})},
      {"never acknowledged", {}, 0, ERR_EFT_COMM, cat({request, request, request, request})},
      {"no answer", {ACK}, 0, ERR_EFT_COMM, request},
      {"three broken answers",
       cat({{ACK}, framed("200100", true), framed("200100", true), framed("200100", true)}), 0,
       ERR_EFT_COMM, cat({request, {NAK, NAK, NAK}})},
      {"an answer longer than 256 bytes, then a right one",
       cat({{ACK}, framed(std::string(300, '0')), framed("200100")}), 1, 0,
       cat({request, {NAK, ACK}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetParam(P_EFT_TYPE, 132);
    ErrorNumber.set(0);
    Terminal(c.terminal);
    Bcd a = cents(1250);
    EXPECT_EQ(FposExchange(FposRequest(a)), c.result);
    EXPECT_EQ(ErrorNumber.get(), c.error);
    EXPECT_EQ(Sent(), c.sent);
  }
  // The payment empties the port first: an approval that waited there is not taken.
  Terminal(framed("200100"));
  Bcd a = cents(1250);
  EXPECT_EQ(Eft_SA(&a, &a), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_EFT_COMM);
  EXPECT_EQ(Sent(), cat({request, request, request, request}));
}

// Types other than 131 and 132 are error 6, amounts of 8 digits or more error 20; nothing is
// sent then.
TEST_F(FposTerminal, RefusedBeforeSending) {
  struct Case {
    u8 type;
    u32 amount;
    u16 error;
  } cases[] = {{133, 1250, ERR_INVALID_FUNCTION},
               {131, 10000000, ERR_ENTRY_TOO_HIGH},
               {131, 100000000, ERR_ENTRY_TOO_HIGH}};
  for (const Case& c : cases) {
    SetParam(P_EFT_TYPE, c.type);
    ErrorNumber.set(0);
    Bcd a = cents(c.amount);
    EXPECT_EQ(Eft_SA(&a, &a), 0);
    EXPECT_EQ(ErrorNumber.get(), c.error);
    EXPECT_EQ(Sent(), Bytes{});
  }
}

}  // namespace
