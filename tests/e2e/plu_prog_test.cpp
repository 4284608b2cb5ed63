// Program 20 in the running register, driven from the PC link's remote keyboard in lock P:
// PLU 3 gets a name, price 1 and a stock link to PLU 12; the listing prints the changed
// lines, jpos.d00 holds the fields once the mode is left, program 105 lists PLU 3 as
// changed, a sale of PLU 3 then books its stock on PLU 12, and the stock report (section 20)
// lists PLU 12 but not PLU 3.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/core/options.h"
#include "app/core/params.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

using Lines = std::vector<std::string>;

constexpr unsigned RECORD = 2, ENTER = 13, REPORT = 14, TYPE = 19, PLU_3 = 10003, TENDER_1 = 701;
constexpr unsigned LOCK_CODE_R = 251, LOCK_CODE_X = 252, LOCK_CODE_P = 255;
constexpr int WAIT_MS = 90000;
// The factory PLU file: records of 118 bytes from 8350, price 1 at 25, the stock's flag
// byte at 39 and its three quantity bytes behind it.
constexpr u32 PLU_BASE = 8350, PLU_SIZE = 118, PRICE_1 = 25, STOCK = 39;

u32 At(u32 plu, u32 field) {
  return PLU_BASE + PLU_SIZE * (plu - 1) + field;
}

class PluProgramming : public PcRegisterTest {
 protected:
  void SetUp() override {
    register_ = std::make_unique<PcRegister>(root_);
    SetFileOption(root_, OPT_SOFT_MODE_LOCK);
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
    SetFileOption(root_, OPT_PLU_CHANGED_MARK);
    // A receipt printer on the board, where the list of changed PLUs prints.
    SetFileParam(root_, P_RECEIPT_TYPE, 1);
    Start();
  }
  static bool Has(const Lines& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != l.npos; });
  }
};

TEST_F(PluProgramming, APluProgrammedWithAStockLinkSellsOnTheLinkedStock) {
  ASSERT_EQ(Keys({LOCK_CODE_P}), 0);
  const std::size_t from = register_->Printed().size();
  ASSERT_EQ(Keys("20", TYPE), 0) << register_->Log();
  ASSERT_EQ(Keys("3", RECORD), 0);
  // The window shows lines 0, 1, 3, 6, 7, 8, 9, 10, 26, 27 and 34 of the factory file with the
  // cursor on line 1; Enter without an entry moves the cursor down one line.
  ASSERT_EQ(Keys("COFFEE", ENTER), 0);
  ASSERT_EQ(Keys({ENTER, ENTER}), 0);  // line 6
  ASSERT_EQ(Keys("250", ENTER), 0);
  ASSERT_EQ(Keys({ENTER, ENTER, ENTER, ENTER, ENTER, ENTER, ENTER}), 0);  // line 34
  ASSERT_EQ(Keys("12A", ENTER), 0);
  ASSERT_EQ(Keys({TYPE}), 0);
  ASSERT_TRUE(register_->WaitPrinted("Programming End")) << register_->Log();
  const Lines lines = Since(from);
  for (const char* text : {"Program Mode", "COFFEE", "Price 1", "2,50", "InvQty", "12A"})
    EXPECT_TRUE(Has(lines, text)) << text << " in " << testing::PrintToString(lines);
  EXPECT_TRUE(WaitData(At(3, PRICE_1), {0xFA, 0x00}));
  EXPECT_TRUE(WaitData(At(3, 0), {'C', 'O', 'F', 'F', 'E', 'E', 0}));
  // The descriptor's last byte carries the changed mark; program 105 lists the PLU.
  EXPECT_EQ(Data(At(3, 23), 1), std::vector<u8>{0x80});
  std::size_t mark = register_->Printed().size();
  ASSERT_EQ(Keys("105", TYPE), 0);
  ASSERT_TRUE(register_->WaitPrinted("Programming End")) << register_->Log();
  EXPECT_TRUE(WaitFor([&] { return Has(Since(mark), "#003"); }, WAIT_MS))
      << testing::PrintToString(Since(mark));
  EXPECT_FALSE(Has(Since(mark), "#004"));
  EXPECT_TRUE(WaitData(At(3, STOCK + 1), {0x2A, 0x01, 0x00})) << "a link to PLU 12";

  // The sale takes one off PLU 12's stock: the quantity 1 with the minus sign (0x80), and the
  // stock value its cost price, which turns it negative too (0x40).
  const std::vector<u8> before = Data(At(12, STOCK), 4);
  ASSERT_EQ(Keys({LOCK_CODE_R}), 0);
  ASSERT_EQ(Keys({PLU_3, TENDER_1}), 0) << register_->Log();
  EXPECT_TRUE(WaitData(At(12, STOCK), {0xC0, 0x01, 0x00, 0x00}))
      << testing::PrintToString(before) << " then "
      << testing::PrintToString(Data(At(12, STOCK), 4));
  EXPECT_EQ(Data(At(3, STOCK + 1), 3), (std::vector<u8>{0x2A, 0x01, 0x00})) << "the link stays";

  // The stock report: PLU 12 with its quantity; PLU 3, whose stock is a link, is left out.
  ASSERT_EQ(Keys({LOCK_CODE_X}), 0);
  mark = register_->Printed().size();
  ASSERT_EQ(Keys("20", REPORT), 0) << register_->Log();
  ASSERT_TRUE(WaitFor([&] { return Has(Since(mark), "X-Counter"); }, WAIT_MS))
      << testing::PrintToString(Since(mark));
  const Lines report = Since(mark);
  EXPECT_TRUE(Has(report, "#012")) << testing::PrintToString(report);
  EXPECT_TRUE(Has(report, "Quantity"));
  EXPECT_FALSE(Has(report, "#003"));
}

}  // namespace
