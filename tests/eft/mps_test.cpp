// The external payment client's side in the register: the fields of its log (bounded), its
// arguments (each one argument as it stands, whatever it holds) and the approved amount
// that replaces the one asked for.
#include "app/eft/mps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/eft/usa.h"
#include "app/engine/error.h"
#include "app/output/print.h"
#include "tests/support/eft_line.h"

namespace {

class UsPaymentClient : public EftDriverLine {
 protected:
  void SetUp() override {
    EftDriverLine::SetUp();
    SetParam(P_EFT_TYPE, 102);
    dtt = UsTransaction{};
    res = UsResult{};
  }
};

TEST_F(UsPaymentClient, Fields) {
  const std::string log = "000=v1.5\r\n1002=wrong\r\n002=Approved\r\n003=\r\n008=10.00";
  struct Case {
    int n;
    int max;
    const char* value;
  } cases[] = {{0, 40, "v1.5"}, {2, 40, "Approved"}, {2, 3, "App"},
               {3, 40, ""},     {8, 40, "10.00"},    {4, 40, ""}};
  for (const Case& c : cases) {
    char out[64];
    EXPECT_EQ(MPS_Field(log, c.n, out, c.max), static_cast<int>(std::strlen(c.value))) << c.n;
    EXPECT_STREQ(out, c.value) << c.n;
  }
  // A field of 10000 characters without CR is cut to the room asked for.
  const std::string huge = "003=" + std::string(10000, 'x');
  std::vector<char> out(MPS_FIELD_MAX + 1);
  EXPECT_EQ(MPS_Field(huge, 3, out.data(), MPS_FIELD_MAX), static_cast<int>(MPS_FIELD_MAX));
}

// A keyed credit card: the code 100 + kind 4, the expiry as keyed; a swiped one sends the
// expiry "0". A clerk's name with quotes and a command stays one argument as it is.
TEST_F(UsPaymentClient, Arguments) {
  WM_ClerkName.fill(0);
  const std::string clerk = "A \"B\" $(x)";
  std::memcpy(WM_ClerkName.ptr(), clerk.data(), clerk.size());
  dtt.kind = US_KIND_SALE;
  dtt.card_class = US_CLASS_CREDIT;
  dtt.flags = US_FLAG_KEYED;
  std::strcpy(dtt.card, "4111111111111111");
  std::strcpy(dtt.expiry, "1227");
  Bcd amount{};
  DWordBcd(amount, 1250);
  std::vector<std::string> a = MpsArguments(0, amount, 0);
  ASSERT_EQ(a.size(), 11u);
  EXPECT_EQ(a[3], clerk);
  EXPECT_EQ(a[4], "104");
  EXPECT_EQ(a[6], "12.50");
  EXPECT_EQ(a[7], "4111111111111111");
  EXPECT_EQ(a[8], "1227");
  EXPECT_EQ(a[9], "0");
  EXPECT_EQ(a[10], "0");
  dtt.flags = 0;
  a = MpsArguments(0, BcdNegated(amount), 0);
  EXPECT_EQ(a[4], "4");
  EXPECT_EQ(a[6], "12.50");
  EXPECT_EQ(a[8], "0");
  a = MpsArguments(1, amount, 233);
  EXPECT_EQ(a[4], "233");
  EXPECT_EQ(a[7], "0");
}

// An approval takes the approved amount's digits; a missing status is error 51; another
// status is error 52, already shown.
TEST_F(UsPaymentClient, Answers) {
  Bcd amount{};
  DWordBcd(amount, 1250);
  EXPECT_EQ(MPS_Data("002=Approved\r\n006=A1\r\n007=R2\r\n008=$10.00\r\n", &amount), 1);
  EXPECT_EQ(BcdDWord(amount), 1000u);
  EXPECT_STREQ(res.approval, "A1");
  EXPECT_STREQ(res.reference, "R2");
  EXPECT_EQ(MPS_Data("003=no status\r\n", &amount), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_EFT_COMM);
  ErrorNumber.set(0);
  EXPECT_EQ(MPS_Data("001=000051\r\n002=Declined\r\n003=INSUFF FUNDS\r\n", &amount), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_EFT_NOT_ACCEPTED | ERROR_SHOWN);
}

// A stored-value card's approval (a code whose last two digits pass 50) prints the new
// balance of field 011; a credit card's (code 4) does not.
TEST_F(UsPaymentClient, NewBalanceOfStoredValueCards) {
  dtt.kind = US_KIND_SALE;
  Bcd amount{};
  DWordBcd(amount, 1250);
  const std::string log = "002=Approved\r\n011=$23.45\r\n";
  struct Case {
    u8 card_class;
    bool printed;
  } cases[] = {{US_CLASS_CARD, true}, {US_CLASS_CARD_MODE4, true}, {US_CLASS_CREDIT, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card_class);
    dtt.card_class = c.card_class;
    PrinterSelection.set(PRN_RECEIPT);  // the tender's printers
    SpooledText();
    ASSERT_EQ(MPS_Data(log, &amount), 1);
    int found = 0;
    for (const std::string& line : SpooledText())
      if (line.find("New Balance:") != std::string::npos) {
        ++found;
        EXPECT_NE(line.find("23"), std::string::npos) << line;
        EXPECT_NE(line.find("45"), std::string::npos) << line;
      }
    EXPECT_EQ(found, c.printed ? 1 : 0);
  }
}

}  // namespace
