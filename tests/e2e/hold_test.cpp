// Hold and recall in the running register, keyed on the PC link's remote keyboard
// (sim/pcpeer): the factory hold key parks an open sale with its "On Hold" line, another sale
// runs meanwhile, and the recall brings the parked one back to be paid; the receipts are read
// from the board simulator's printer and the totals from the jpos.d00 that the register saved
// when it stopped: every department and the cash tender count each sale once. A sale parked
// after a part payment comes back in tender: a cancel takes all of it back, taxes included,
// and a payment ends it with its taxes printed and counted once.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/core/datamem.h"
#include "app/core/options.h"
#include "app/engine/error.h"
#include "app/reports/totals.h"
#include "tests/support/bcd_text.h"
#include "tests/support/keys.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"
#include "tests/support/sale.h"

namespace {

using Lines = std::vector<std::string>;

constexpr unsigned DEPT_1 = 5001, DEPT_2 = 5002, DEPT_3 = 5003, DEPT_4 = 5004, CASH = 701,
                   HOLD = 257, KEY_RESTART = 248;
constexpr int EXIT_MS = 60000;
constexpr unsigned CANCEL = 1104;
// The factory tender file at 20902: tender 1's totals (counter and amount) at 23. The factory
// tax file at 20150, records of 49 bytes, their totals at 26.
constexpr u32 TENDER_BASE = 20902, TENDER_TOTALS = 23;
constexpr u32 TAX_BASE = 20150, TAX_SIZE = 49, TAX_TOTALS = 26;
constexpr u8 COUNTER_AND_AMOUNT = 0x05;
// The factory total-sales record: its totals at 18 of the file at 20.
constexpr u32 TOTSAL_TOTALS = 20 + 18;

// The lines that hold `text` (and `amount`, when given).
int count_with(const Lines& lines, const std::string& text, const std::string& amount = "") {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(text) != std::string::npos && l.find(amount) != std::string::npos;
  }));
}

using HoldRun = PcSaleRun;

// 1,00 and 2,50 parked: a line of "-" and "On Hold" with 3,50 end the ticket without a receipt
// number. A sale of 5,00 meanwhile cannot park over it (46) and is paid; then the recall
// prints "Recall" with 3,50 and cash ends it. Departments 1-3 count once each, cash twice
// with 8,50. The hold key with nothing to park or recall is error 1.
TEST_F(HoldRun, AParkedSaleComesBackAndIsPaidOnce) {
  ASSERT_TRUE(r_->Start()) << r_->Log();
  EXPECT_EQ(r_->Keys({HOLD}), ERR_INVALID_ENTRY) << r_->Log();
  ASSERT_EQ(r_->Keys({'1', '0', '0', DEPT_1, '2', '5', '0', DEPT_2}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({HOLD}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("On Hold")) << r_->Log();
  {
    const Lines printed = r_->Printed();
    const auto held = std::find_if(printed.begin(), printed.end(), [](const std::string& l) {
      return l.find("On Hold") != std::string::npos;
    });
    EXPECT_NE(held->find("3,50"), std::string::npos) << *held;
    EXPECT_NE(std::prev(held)->find("-----"), std::string::npos) << *std::prev(held);
    EXPECT_EQ(count_with(printed, "#000001"), 0);  // the parked ticket takes no number
  }

  ASSERT_EQ(r_->Keys({'5', '0', '0', DEPT_3}), 0) << r_->Log();
  EXPECT_EQ(r_->Keys({HOLD}), ERR_STILL_ON_HOLD) << r_->Log();
  ASSERT_EQ(r_->Keys({CASH}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000001")) << r_->Log();

  ASSERT_EQ(r_->Keys({HOLD}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("Recall")) << r_->Log();
  ASSERT_EQ(r_->Keys({CASH}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000002")) << r_->Log();
  const Lines printed = r_->Printed();
  const auto recall = std::find_if(printed.begin(), printed.end(), [](const std::string& l) {
    return l.find("Recall") != std::string::npos;
  });
  EXPECT_NE(recall->find("3,50"), std::string::npos) << *recall;
  EXPECT_EQ(r_->Keys({HOLD}), ERR_INVALID_ENTRY) << r_->Log();

  StopAndLoad();
  const struct {
    int dept;
    const char* amount;
  } depts[] = {{1, "100"}, {2, "250"}, {3, "500"}};
  for (const auto& d : depts) {
    SCOPED_TRACE(d.dept);
    EXPECT_EQ(DeptTotals(d.dept).counter, "1");
    EXPECT_EQ(DeptTotals(d.dept).amount, d.amount);
  }
  const TotalBlock cash = TotalBlockAt(TENDER_BASE + TENDER_TOTALS, 0, COUNTER_AND_AMOUNT);
  Bcd count = cash.field[TOT_COUNTER];
  count.b[0] = static_cast<u8>(count.b[0] & ~TOTAL_COUNTED);
  EXPECT_EQ(str(count), "2");
  EXPECT_EQ(str(cash.field[TOT_AMOUNT]), "850");
}

// A sale on department 1 is parked, once as it is and once after a part payment in cash;
// another sale on department 1 paid in cash meanwhile, then the parked one recalled and paid.
// Each of the four sales is a customer of total sales and of department 1 and a payment of
// cash: the parked sale's marks do not swallow the count of the sale between.
TEST_F(HoldRun, EverySaleAroundAParkedOneCountsOnce) {
  SetFileOption(root_, OPT_OPEN_DRAWER_OK);  // the sales follow each other, the drawer open
  ASSERT_TRUE(r_->Start()) << r_->Log();
  const struct {
    std::vector<unsigned> parked;
    const char* between;
    const char* recalled;
  } cases[] = {{{'1', '0', '0', DEPT_1, HOLD}, "#000001", "#000002"},
               {{'5', '0', '0', DEPT_1, '1', '0', '0', CASH, HOLD}, "#000003", "#000004"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.between);
    ASSERT_EQ(r_->Keys(c.parked), 0) << r_->Log();
    ASSERT_EQ(r_->Keys({'2', '0', '0', DEPT_1, CASH}), 0) << r_->Log();
    ASSERT_TRUE(r_->WaitPrinted(c.between)) << r_->Log();
    ASSERT_EQ(r_->Keys({HOLD}), 0) << r_->Log();
    ASSERT_EQ(r_->Keys({CASH}), 0) << r_->Log();
    ASSERT_TRUE(r_->WaitPrinted(c.recalled)) << r_->Log();
  }

  StopAndLoad();
  EXPECT_EQ(TotalsAt(TOTSAL_TOTALS).counter, "4");
  EXPECT_EQ(TotalsAt(TOTSAL_TOTALS).amount, "1000");
  EXPECT_EQ(DeptTotals(1).counter, "4");
  const TotalBlock cash = TotalBlockAt(TENDER_BASE + TENDER_TOTALS, 0, COUNTER_AND_AMOUNT);
  Bcd count = cash.field[TOT_COUNTER];
  count.b[0] = static_cast<u8>(count.b[0] & ~TOTAL_COUNTED);
  EXPECT_EQ(str(count), "4");
  EXPECT_EQ(str(cash.field[TOT_AMOUNT]), "1000");
}

// A sale of 4,00 is parked, then the register stops with it: cut off (a power cut), or ended by
// the restart key with exit code 88. Started again, the hold key brings the sale back
// ("Recall" 4,00) and cash pays it; at the end total sales, department 4 and cash hold both
// sales, 8,00 each, and nothing is parked any more.
TEST_F(HoldRun, AParkedSaleIsThereAfterAStop) {
  SetFileOption(root_, OPT_OPEN_DRAWER_OK);  // the second sale starts with the drawer open
  ASSERT_TRUE(r_->Start()) << r_->Log();
  const struct {
    bool cut;
    const char* receipt;
  } stops[] = {{true, "#000001"}, {false, "#000002"}};
  int parked = 0;
  for (const auto& stop : stops) {
    SCOPED_TRACE(stop.cut ? "cut off" : "restart key");
    ASSERT_EQ(r_->Keys({'4', '0', '0', DEPT_4, HOLD}), 0) << r_->Log();
    ++parked;
    ASSERT_TRUE(WaitFor([&] { return count_with(r_->Printed(), "On Hold", "4,00") == parked; },
                        EXIT_MS))
        << r_->Log();
    if (stop.cut) {
      r_->Signal(SIGKILL);
      ASSERT_NE(r_->Wait(EXIT_MS), -1) << r_->Log();
    } else {
      ASSERT_EQ(r_->Keys({KEY_RESTART}), 0) << r_->Log();
      ASSERT_EQ(r_->Wait(EXIT_MS), 88) << r_->Log();
    }
    ASSERT_TRUE(r_->Start()) << r_->Log();
    ASSERT_EQ(r_->Keys({HOLD}), 0) << r_->Log();
    ASSERT_TRUE(WaitFor([&] { return count_with(r_->Printed(), "Recall", "4,00") == parked; },
                        EXIT_MS))
        << r_->Log();
    ASSERT_EQ(r_->Keys({CASH}), 0) << r_->Log();
    ASSERT_TRUE(r_->WaitPrinted(stop.receipt)) << r_->Log();
  }
  EXPECT_EQ(r_->Keys({HOLD}), ERR_INVALID_ENTRY) << "nothing is parked any more";

  StopAndLoad();
  EXPECT_EQ(TotalsAt(TOTSAL_TOTALS).counter, "2");
  EXPECT_EQ(TotalsAt(TOTSAL_TOTALS).amount, "800");
  EXPECT_EQ(DeptTotals(4).amount, "800");
  const TotalBlock cash = TotalBlockAt(TENDER_BASE + TENDER_TOTALS, 0, COUNTER_AND_AMOUNT);
  EXPECT_EQ(str(cash.field[TOT_AMOUNT]), "800");
}

// VAT 19 % included on department 1, a 5 % sales tax added on department 2: 119,00 and 10,00
// come to 129,50, of which 50,00 are paid before the sale is parked. Recalled, it is in
// tender with 79,50 due. The first such sale is cancelled: nothing of it stays, neither in
// the departments nor in the taxes nor in cash. The second is paid: its receipt ends with the
// included VAT, and departments, taxes and cash count it once.
TEST_F(HoldRun, ASaleParkedInTenderIsCancelledOrPaidWhole) {
  ASSERT_TRUE(r_->Start()) << r_->Log();
  for (const char* record :
       {"260;1;\"VAT\";1900;0,00;;;1234567;8", "260;2;\"Sales\";500;0,00;1;;1234567;8",
        "5000;1;\"Dept   1\";1;;;;0;1234567;8;1;;;;;",
        "5000;2;\"Dept   2\";1;;;;0;1234567;8;2;;;;;"})
    ASSERT_EQ(r_->Answer(std::string("upload ") + record), (std::vector<u8>{0x06, 0x00}))
        << record << "\n"
        << r_->Log();
  const struct {
    unsigned last_key;
    const char* ticket;
  } sales[] = {{CANCEL, "#000001"}, {CASH, "#000002"}};
  for (const auto& sale : sales) {
    SCOPED_TRACE(sale.ticket);
    const int recalls = count_with(r_->Printed(), "Recall");
    ASSERT_EQ(r_->Keys({'1', '1', '9', '0', '0', DEPT_1, '1', '0', '0', '0', DEPT_2}), 0)
        << r_->Log();
    ASSERT_EQ(r_->Keys({'5', '0', '0', '0', CASH}), 0) << r_->Log();
    ASSERT_EQ(r_->Keys({HOLD}), 0) << r_->Log();
    ASSERT_EQ(r_->Keys({HOLD}), 0) << r_->Log();
    ASSERT_TRUE(WaitFor([&] { return count_with(r_->Printed(), "Recall") > recalls; }, 90000))
        << r_->Log();
    ASSERT_EQ(r_->Keys({sale.last_key}), 0) << r_->Log();
    ASSERT_TRUE(r_->WaitPrinted(sale.ticket)) << r_->Log();
  }
  const Lines printed = r_->Printed();
  EXPECT_EQ(count_with(printed, "On Hold", "79,50"), 2);
  EXPECT_EQ(count_with(printed, "Recall", "79,50"), 2);
  const auto recall = std::find_if(printed.rbegin(), printed.rend(), [](const std::string& l) {
    return l.find("Recall") != std::string::npos;
  });
  const Lines paid(recall.base(), printed.end());
  EXPECT_EQ(count_with(paid, "Taxable VAT", "100,00"), 1);
  EXPECT_EQ(count_with(paid, "    VAT", "19,00"), 1);

  StopAndLoad();
  EXPECT_EQ(DeptTotals(1).amount, "11900");
  EXPECT_EQ(DeptTotals(2).amount, "1000");
  EXPECT_EQ(TotalsAt(TAX_BASE + TAX_TOTALS).amount, "11900");  // VAT: what it is included in
  EXPECT_EQ(TotalsAt(TAX_BASE + TAX_SIZE + TAX_TOTALS).amount, "1000");
  const TotalBlock cash = TotalBlockAt(TENDER_BASE + TENDER_TOTALS, 0, COUNTER_AND_AMOUNT);
  EXPECT_EQ(str(cash.field[TOT_AMOUNT]), "12950");
}

}  // namespace
