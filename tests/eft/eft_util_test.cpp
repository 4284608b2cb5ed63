// The entries of terminals without a driver and the drivers' action bytes and receipt store:
// what each gives and the error it leaves, in one table; a receipt text kept and collected
// under its tag.
#include "app/eft/eft_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "app/core/keycodes.h"
#include "app/core/params.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/tbuffer.h"
#include "tests/support/eft_line.h"
#include "tests/support/sale.h"

namespace {

class EftUtilHooks : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    WM_TBufCount.set(TBUF_FIRST_ITEM);
    WM_SeatFirstRec.set(TBUF_FIRST_ITEM);
    WM_ActiveCorr.set(0);
  }
};

TEST_F(EftUtilHooks, ResultsAndErrors) {
  Bcd amount{};
  struct Case {
    const char* what;
    std::function<int()> call;
    int result;
    u16 error;
  } cases[] = {
      {"EftRomania", [] { return EftRomania(); }, 0, ERR_INVALID_FUNCTION},
      {"EFT_Yomani", [] { return EFT_Yomani(); }, 0, ERR_INVALID_FUNCTION},
      {"EFT_Yomani_printReceipt", [] { return EFT_Yomani_printReceipt(); }, 0, 0},
      {"TMS_ingenicoIPP350", [] { return TMS_ingenicoIPP350(); }, 0, ERR_INVALID_FUNCTION},
      {"TMS_ingenicoIPP350_printTerminalReport",
       [] {
         TMS_ingenicoIPP350_printTerminalReport();
         return 0;
       },
       0, 0},
      {"Eft_UK type 150",
       [&] {
         SetParam(P_EFT_TYPE, 150);
         return Eft_UK(&amount);
       },
       0, 0},
      {"Eft_UK type 151",
       [&] {
         SetParam(P_EFT_TYPE, 151);
         return Eft_UK(&amount);
       },
       0, ERR_INVALID_FUNCTION},
      {"action slot 1 set",
       [] {
         EFTUTIL_setAction(1, 7);
         EFTUTIL_setAction(2, 9);  // ignored
         return EFTUTIL_getAction(1, 0, 0, 42);
       },
       7, 0},
      {"action slot 2 gives the default", [] { return EFTUTIL_getAction(2, 0, 0, 42); }, 42, 0},
      {"action slot -1 gives the default", [] { return EFTUTIL_getAction(-1, 0, 0, 43); }, 43, 0},
  };
  for (const Case& c : cases) {
    ErrorNumber.set(0);
    DWordBcd(amount, 1250);
    EXPECT_EQ(c.call(), c.result) << c.what;
    EXPECT_EQ(ErrorNumber.get(), c.error) << c.what;
  }
  // Type 151 marks a void's amount as a refund.
  SetParam(P_EFT_TYPE, 151);
  WM_ActiveCorr.set(1);
  DWordBcd(amount, 1250);
  Eft_UK(&amount);
  EXPECT_TRUE(BcdIsNegative(amount));
}

// A receipt text of 20 bytes under tag 3 is three records 61; another tag's text stays apart;
// collected, the text comes back padded to 24 bytes, and only within the room given.
TEST_F(EftUtilHooks, ReceiptKeptUnderItsTag) {
  const std::string text = "APPROVED 0042 VISA..";
  const std::string other = "OTHER";
  ASSERT_EQ(EFTUTIL_storeReceipt(3, reinterpret_cast<const u8*>(text.data()), 20), 1);
  ASSERT_EQ(EFTUTIL_storeReceipt(4, reinterpret_cast<const u8*>(other.data()), 5), 1);
  EXPECT_EQ(EFTUTIL_storeReceipt(3, nullptr, 5), 0);
  EXPECT_EQ(TRecCode(TBufRecord(TBUF_FIRST_ITEM)), TREC_EFT_RECEIPT);
  u8 out[32] = {};
  u16 length = 99;
  ASSERT_EQ(EFTUTIL_restoreReceipt(3, out, &length, sizeof out), 1);
  EXPECT_EQ(length, 24);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 20), text);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out) + 20, 4), std::string(4, '\0'));
  ASSERT_EQ(EFTUTIL_restoreReceipt(4, out, &length, sizeof out), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), other);
  EXPECT_EQ(EFTUTIL_restoreReceipt(3, out, &length, 16), 1);
  EXPECT_EQ(length, 16);
  EXPECT_EQ(EFTUTIL_restoreReceipt(5, out, &length, sizeof out), 0);
  EXPECT_EQ(length, 0);
}

}  // namespace
