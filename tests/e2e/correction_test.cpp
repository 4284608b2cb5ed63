// Corrections in the running register: the factory correction records of a cold start, the
// void of the line selected in the order list, the error correction of an item and the cancel
// of a whole sale, keyed on the PC link's remote keyboard (sim/pcpeer); the receipt is read
// from the board simulator's printer and the totals from the jpos.d00 that the register saved
// when it stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/params.h"
#include "app/reports/totals.h"
#include "tests/support/bcd_text.h"
#include "tests/support/fixtures.h"
#include "tests/support/pcpeer.h"
#include "tests/support/sale.h"

namespace {

using Bytes = std::vector<u8>;
using Lines = std::vector<std::string>;

constexpr unsigned CLEAR = 1, DEPT_1 = 5001, DEPT_2 = 5002, DEPT_3 = 5003, CASH = 701;
constexpr unsigned CURSOR_UP = 21, VOID_LINE = 1101, VOID_ITEM = 1102, CANCEL = 1104;
constexpr u16 ERROR_ITEM_NOT_SOLD = 15;
// The factory correction file: 6 records of 36 bytes at 21842: a 16-byte name, the print
// routing and the type word (little-endian), the totals (flag, counter, amount) at 20.
constexpr u32 CORR_BASE = 21842, CORR_SIZE = 36, CORR_TOTALS = 20;
constexpr u8 COUNTER_AND_AMOUNT = 0x05;

long count_with(const Lines& lines, const std::string& text) {
  return std::count_if(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

class CorrectionRun : public PcSaleRun {
 protected:
  void Start() { ASSERT_TRUE(r_->Start()) << r_->Log(); }
  int Keys(std::initializer_list<unsigned> codes) { return r_->Keys(codes); }
  // Counter, quantity and amount of department n; counter and amount of correction n.
  static std::string Dept(int n) {
    const DeptBlock d = DeptTotals(n);
    return d.counter + " " + d.quantity + " " + d.amount;
  }
  static std::string Corr(int n) {
    const TotalBlock b = TotalBlockAt(CORR_BASE + CORR_SIZE * static_cast<u32>(n - 1) + CORR_TOTALS,
                                      0, COUNTER_AND_AMOUNT);
    Bcd counter = b.field[TOT_COUNTER];
    counter.b[0] = static_cast<u8>(counter.b[0] & ~TOTAL_COUNTED);
    return str(counter) + " " + str(b.field[TOT_AMOUNT]);
  }
};

// The cold start that made the memory files wrote corrections 1 to 6: "Correc n", routing
// 0x807F, type word n - 1 (checked by eye against the record layout above).
TEST_F(CorrectionRun, TheColdStartWritesTheSixCorrections) {
  const auto d00 = ReadFileBytes(root_.sd() / "jpos.d00");
  ASSERT_EQ(d00.size(), DATA_MEM_SIZE);
  for (u32 n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    const u32 at = CORR_BASE + CORR_SIZE * (n - 1);
    std::string name(16, '\0');
    std::memcpy(name.data(), "Correc ", 7);
    name[7] = static_cast<char>('0' + n);
    EXPECT_EQ(std::string(d00.begin() + at, d00.begin() + at + 16), name);
    EXPECT_EQ(Bytes(d00.begin() + at + 16, d00.begin() + at + 20),
              (Bytes{0x7F, 0x80, static_cast<u8>(n - 1), 0}));
  }
}

// Department 1 at 2,50, then 1102 and 2,50 on department 1: the void's name and -2,50 on the
// receipt, department 1 nets to nothing and correction 2 counts the void. Before that, 1102
// on a department not sold is error 15 and prints nothing.
TEST_F(CorrectionRun, TheErrorCorrectionTakesTheItemBack) {
  Start();
  ASSERT_EQ(Keys({'2', '5', '0', DEPT_1}), 0) << r_->Log();
  EXPECT_EQ(Keys({VOID_ITEM, '1', '0', '0', DEPT_3}), ERROR_ITEM_NOT_SOLD);
  ASSERT_EQ(Keys({CLEAR}), 0);
  ASSERT_EQ(Keys({VOID_ITEM, '2', '5', '0', DEPT_1}), 0);
  ASSERT_TRUE(r_->WaitPrinted("-2,50")) << r_->Log();
  ASSERT_EQ(Keys({CASH}), 0);
  ASSERT_TRUE(r_->WaitPrinted("#000001")) << r_->Log();
  const Lines printed = r_->Printed();
  const auto at = [&](const std::string& text) {
    return std::find_if(printed.begin(), printed.end(),
                        [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  ASSERT_NE(at("Correc 2"), printed.end());
  EXPECT_NE(at("Correc 2")[1].find(" -1 Dept   1"), std::string::npos) << at("Correc 2")[1];
  EXPECT_EQ(count_with(printed, "Correc 2"), 1);
  EXPECT_EQ(count_with(printed, "Dept   3"), 0);

  StopAndLoad();
  EXPECT_EQ(Dept(1), "1 0 0");
  EXPECT_EQ(Corr(2), "1 -250");
}

// Items of 2,50 and 1,00; the cursor moves up the order list to the first, and 1101 voids
// it: the void's name and the item again at -2,50 on the receipt, department 1 nets to
// nothing and correction 1 counts the void; department 2 keeps its sale.
TEST_F(CorrectionRun, TheVoidKeyVoidsTheSelectedLine) {
  Start();
  ASSERT_EQ(Keys({'2', '5', '0', DEPT_1, '1', '0', '0', DEPT_2}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("1,00")) << r_->Log();
  ASSERT_EQ(Keys({CURSOR_UP, VOID_LINE}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("-2,50")) << r_->Log();
  ASSERT_EQ(Keys({CASH}), 0);
  ASSERT_TRUE(r_->WaitPrinted("#000001")) << r_->Log();
  const Lines printed = r_->Printed();
  const auto voided = std::find_if(printed.begin(), printed.end(), [](const std::string& l) {
    return l.find("Correc 1") != std::string::npos;
  });
  ASSERT_NE(voided, printed.end());
  ASSERT_NE(voided + 1, printed.end());
  EXPECT_NE(voided[1].find(" -1 Dept   1"), std::string::npos) << voided[1];
  EXPECT_NE(voided[1].find("-2,50"), std::string::npos) << voided[1];
  EXPECT_EQ(count_with(printed, "Dept   2"), 1);

  StopAndLoad();
  EXPECT_EQ(Dept(1), "1 0 0");
  EXPECT_EQ(Dept(2), "1 1 100");
  EXPECT_EQ(Corr(1), "1 -250");
}

// Items of 2,50 and 1,00, then 1104: a line of "-", "Correc 4" with the item count and -3,50,
// then the ticket's end; correction 4 holds the cancel, the departments net to nothing, and
// the next department key starts a new receipt.
TEST_F(CorrectionRun, TheCancelEndsTheSale) {
  Start();
  ASSERT_EQ(Keys({'2', '5', '0', DEPT_1, '1', '0', '0', DEPT_2, CANCEL}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000001")) << r_->Log();
  Lines printed = r_->Printed();
  const auto cancel = std::find_if(printed.begin(), printed.end(), [](const std::string& l) {
    return l.find("Correc 4") != std::string::npos;
  });
  ASSERT_NE(cancel, printed.end());
  EXPECT_NE(cancel->find("  2 Correc 4"), std::string::npos) << *cancel;
  EXPECT_NE(cancel->find("-3,50"), std::string::npos) << *cancel;
  EXPECT_NE(cancel[-1].find("--------"), std::string::npos) << cancel[-1];
  const auto number = std::find_if(cancel, printed.end(), [](const std::string& l) {
    return l.find("#000001") != std::string::npos;
  });
  EXPECT_NE(number, printed.end());
  EXPECT_EQ(count_with(printed, "SHOP NAME"), 1);

  ASSERT_EQ(Keys({'1', '0', '0', DEPT_1}), 0);
  EXPECT_TRUE(WaitFor([&] { return count_with(r_->Printed(), "SHOP NAME") == 2; }, 90000))
      << r_->Log();
  ASSERT_EQ(Keys({CASH}), 0);
  ASSERT_TRUE(r_->WaitPrinted("#000002")) << r_->Log();

  StopAndLoad();
  EXPECT_EQ(Corr(4), "1 -350");
  EXPECT_EQ(Dept(1), "1 1 100");
  EXPECT_EQ(Dept(2), "0 0 0");
}

// A sale of 3,03 paid in part (1,00 cash), then cancelled with 1104: the cancel is taken in
// the tender and books the whole sale back, the part payment with it. The ticket shows the
// payment and under it the rule and "Correc 4" with -3,03; correction 4 holds the -3,03, and
// department 1, total sales and the cash tender hold nothing of the sale: the 1,00 goes back
// to the customer. A sale of 1,00 paid in cash afterwards is all the cash tender holds.
TEST_F(CorrectionRun, ACancelAfterAPartPaymentTakesThePaymentBack) {
  constexpr u32 TENDER_1_TOTALS = 20902 + 23, TOTAL_SALES = 20 + 18;
  Start();
  ASSERT_EQ(Keys({'3', '0', '3', DEPT_1, '1', '0', '0', CASH}), 0) << r_->Log();
  ASSERT_EQ(Keys({CANCEL}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000001")) << r_->Log();
  const Lines printed = r_->Printed();
  const auto paid = std::find_if(printed.begin(), printed.end(), [](const std::string& l) {
    return l.find("Tender 1") != std::string::npos;
  });
  ASSERT_NE(paid, printed.end());
  EXPECT_NE(paid->find("1,00"), std::string::npos) << *paid;
  ASSERT_LT(paid + 2, printed.end());
  EXPECT_NE(paid[1].find("--------"), std::string::npos) << paid[1];
  EXPECT_NE(paid[2].find("Correc 4"), std::string::npos) << paid[2];
  EXPECT_NE(paid[2].find("-3,03"), std::string::npos) << paid[2];

  ASSERT_EQ(Keys({'1', '0', '0', DEPT_2, CASH}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000002")) << r_->Log();
  StopAndLoad();
  EXPECT_EQ(Corr(4), "1 -303");
  EXPECT_EQ(Dept(1), "0 0 0");
  EXPECT_EQ(Dept(2), "1 1 100");
  EXPECT_EQ(TotalsAt(TOTAL_SALES).amount, "100");
  const TotalBlock cash = TotalBlockAt(TENDER_1_TOTALS, 0, COUNTER_AND_AMOUNT);
  Bcd counter = cash.field[TOT_COUNTER];
  counter.b[0] = static_cast<u8>(counter.b[0] & ~TOTAL_COUNTED);
  EXPECT_EQ(str(counter) + " " + str(cash.field[TOT_AMOUNT]), "1 100");
}

}  // namespace
