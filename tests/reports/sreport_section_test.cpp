// The report sections on factory memories: sales posted as the end of a sale posts them,
// then system reports and the links of user reports printed into the print spooler and read
// back, and the blocks the data memory keeps afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/jh_pos.h"
#include "app/core/lineout.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/counters.h"
#include "app/engine/depart.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/files/files.h"
#include "app/output/print.h"
#include "app/reports/reports.h"
#include "app/reports/sreport.h"
#include "app/reports/totals.h"
#include "tests/support/bcd_text.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"
#include "tests/support/sale.h"

namespace {

using Lines = std::vector<std::string>;

constexpr u16 RAW_CLEAR = 171;
constexpr u32 DEPT_BASE = 3750, DEPT_SIZE = 92, DEPT_TOTALS = 24;
constexpr u32 TOTSAL_TOTALS = 20 + 18;

class Sections : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    WithStaffFiles();
    SetParam(P_REGISTER, 1);
    KeyRead = KeyWrite = 0;
  }
};

// Posts one item of `dept` as the end of a sale does (the department and the total sales,
// for the current clerk), then clears the counted marks as the end of the ticket does.
void Sell(u32 dept, const char* qty, const char* amount) {
  WM_ActiveCorr.set(0);
  WM_SaleRegs.fill(0);
  WM_SaleRegs.set(TOT_COUNTER, ONE);
  WM_SaleRegs.set(TOT_QUANTITY, num(qty));
  WM_SaleRegs.set(TOT_AMOUNT, num(amount));
  for (u8 mode : {POST_ADD, POST_MARK}) {
    WM_BalUpdate.set(mode);
    AddDeptTotal(dept);
    AddTotalSales();
  }
  WM_BalUpdate.set(0);
}

// Runs system report `number` from the keyboard in lock `lock`; the printed lines.
Lines Report(u32 number, u8 lock = LOCK_X) {
  LockPosition.set(lock);
  WM_EntryLen.set(static_cast<u8>(std::to_string(number).size()));
  WM_EntryNumber.set(number);
  ErrorNumber.set(0);
  GetSysReport(0);
  return SpooledText();
}

// The lines from the first that holds `from` up to the first that holds `to` after it.
Lines Between(const Lines& lines, const std::string& from, const std::string& to) {
  auto has = [](const std::string& text) {
    return [text](const std::string& l) { return l.find(text) != std::string::npos; };
  };
  auto first = std::find_if(lines.begin(), lines.end(), has(from));
  auto last = std::find_if(first, lines.end(), has(to));
  return Lines(first, last == lines.end() ? last : last + 1);
}

bool Has(const Lines& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

long Count(const Lines& lines, const std::string& text) {
  return std::count_if(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// The flag byte of department n's block of period 1 (0 once a Z cleared it) and of period 2.
u8 DeptFlag(u32 n, int period) {
  return MemPtr[DEPT_BASE + DEPT_SIZE * (n - 1) + DEPT_TOTALS + (period == 0 ? 0 : 30)];
}

const std::string kEquals(42, '='), kDashes(42, '-');

// Two departments sold: the X report prints both with their non-zero fields and nothing of
// the 48 others; the Z prints the same, counts its counter and clears both blocks of period
// 1; a second Z finds nothing ("UnKnown   Report"); period 2 still holds the sales. The
// lines were checked by eye against the sale.
TEST_F(Sections, DepartmentsXThenZThenASecondZ) {
  Sell(1, "2", "500");
  Sell(2, "1", "100");
  const Lines records = {"Dept   1",
                         "    CCount                               1",
                         "    Quantity                             2",
                         "    Amount                            5,00",
                         "Dept   2",
                         "    CCount                               1",
                         "    Quantity                             1",
                         "    Amount                            1,00"};
  auto expected = [&](const std::string& period, const std::vector<std::string>& counters) {
    Lines l = {"System    Report", kEquals, period, kDashes, "Departments", kEquals};
    l.insert(l.end(), records.begin(), records.end());
    l.push_back(kEquals);
    l.insert(l.end(), counters.begin(), counters.end());
    return l;
  };
  const u32 z = RWCounter(0, COUNTER_Z, 0);
  Lines x = Report(3, LOCK_X);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(Between(x, "System    Report", "X-Counter"),
            expected("Period 1: Standard", {"X-Counter   :000001"}));
  EXPECT_NE(DeptFlag(1, 0) & 0x10, 0) << "an X clears nothing";

  Lines zr = Report(3, LOCK_Z);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(Between(zr, "System    Report", "Report is Cleared"),
            expected("Period 1: Standard",
                     {"X-Counter   :000001", "Z-Counter   :000001", kEquals, "Report is Cleared"}));
  EXPECT_EQ(RWCounter(0, COUNTER_Z, 0), z + 1);
  EXPECT_EQ(DeptFlag(1, 0), 0);
  EXPECT_EQ(DeptFlag(2, 0), 0);
  EXPECT_NE(DeptFlag(1, 1) & 0x10, 0) << "period 2 keeps the sale";

  Lines again = Report(3, LOCK_Z);
  EXPECT_EQ(ErrorNumber.get(), ERR_UNKNOWN_REPORT);
  EXPECT_FALSE(Has(again, "Dept"));

  Lines period2 = Report(103, LOCK_X);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(Between(period2, "System    Report", "X-Counter"),
            expected("Period 2: Standard", {"X-Counter   :000002"}));

  // The total sales of both items, the same way.
  Lines total = Report(1, LOCK_Z);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(Between(total, "Total Sales", "Report is Cleared"),
            (Lines{"Total Sales", kEquals, "Tot.Sale", "    CCount                               2",
                   "    Quantity                             3",
                   "    Amount                            6,00", kEquals, "X-Counter   :000002",
                   "Z-Counter   :000003", kEquals, "Report is Cleared"}));
  EXPECT_EQ(MemPtr[TOTSAL_TOTALS], 0);
  Report(1, LOCK_Z);
  EXPECT_EQ(ErrorNumber.get(), ERR_UNKNOWN_REPORT);
}

// Total sales per clerk: each clerk who sold under its name, nothing of the others; a clerk
// with status bit 5 is left out of the report of all clerks; 51001 asks for clerk 5 alone.
TEST_F(Sections, TotalSalesPerClerk) {
  WM_ClerkNo.set(1);
  Sell(1, "2", "500");
  WM_ClerkNo.set(5);
  Sell(2, "1", "100");
  const Lines clerk1 = {kDashes,
                        "Clerk  1",
                        kDashes,
                        "Tot.Sale",
                        "    CCount                               1",
                        "    Quantity                             2",
                        "    Amount                            5,00"};
  const Lines clerk5 = {kDashes,
                        "Clerk  5",
                        kDashes,
                        "Tot.Sale",
                        "    CCount                               1",
                        "    Quantity                             1",
                        "    Amount                            1,00"};
  Lines all = Between(Report(1001), "Period 1", "X-Counter");
  Lines want = {"Period 1: Clerk", kDashes, "Total Sales", kEquals};
  want.insert(want.end(), clerk1.begin(), clerk1.end());
  want.insert(want.end(), clerk5.begin(), clerk5.end());
  want.insert(want.end(), {kEquals, "X-Counter   :000001"});
  EXPECT_EQ(all, want);

  Lines one = Between(Report(51001), "Period 1", "X-Counter");
  want = {"Period 1: Clerk", kDashes, "Total Sales", kEquals};
  want.insert(want.end(), clerk5.begin(), clerk5.begin() + 3);
  want.push_back(kEquals);
  want.insert(want.end(), clerk5.begin() + 3, clerk5.end());
  want.insert(want.end(), {kEquals, "X-Counter   :000002"});
  EXPECT_EQ(one, want);

  WM_ClerkNo.set(5);
  ASSERT_EQ(ReadClerk(), 1);
  WM_ClerkStatus.set(0x0020);
  ASSERT_EQ(WriteClerk(), 1);
  WM_ClerkNo.set(1);
  all = Report(1001);
  EXPECT_TRUE(Has(all, "Clerk  1"));
  EXPECT_EQ(Count(all, "Tot.Sale"), 1) << "clerk 5 is left out";
}

// A link of a user report: the section with the link's flags and options into the spooler.
struct LinkRun {
  int result;
  Lines lines;
};
LinkRun Link(int section, u16 flags, u8 link = 0) {
  WM_RepSelect.fill(0);
  WM_RepSection.set(static_cast<u8>(section));
  WM_RepFlags.set(flags);
  WM_RepLinkOption.set(link);
  WM_ReportMode.set(0);
  PrinterSelection.set(PRN_RECEIPT);
  ErrorNumber.set(0);
  int state = HEAD_PERIOD | HEAD_SECTION;
  const int result = PrintSectionReport(&state);
  return {result, SpooledText()};
}

// The flags a user report's link passes: the section total sums every field but the
// counter; flag 0x80 prints every record, inactive ones with all their fields; mode C prints
// nothing and clears what it found.
TEST_F(Sections, SectionTotalPrintAllAndModeC) {
  Sell(1, "2", "500");
  Sell(2, "1", "100");
  LinkRun r = Link(3, REP_SECTION_TOTAL);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(Between(r.lines, "Dept   2", "=="),
            (Lines{"Dept   2", "    CCount                               1",
                   "    Quantity                             1",
                   "    Amount                            1,00", kDashes, "*SECTION TOTAL*",
                   "    Quantity                             3",
                   "    Amount                            6,00", kEquals}));

  r = Link(3, REP_PRINT_ALL);
  EXPECT_EQ(Count(r.lines, "Dept  "), 50);
  EXPECT_EQ(Count(r.lines, "CCount"), 50);
  EXPECT_EQ(Between(r.lines, "Dept  50", "Cost"),
            (Lines{"Dept  50", "    CCount                               0",
                   "    Quantity                             0",
                   "    Amount                            0,00",
                   "    Return                               0",
                   "    Discount                          0,00",
                   "    Surcharge                         0,00",
                   "    Tax                               0,00",
                   "    Cost                              0,00"}));
  EXPECT_NE(DeptFlag(1, 0), 0) << "an X clears nothing";

  r = Link(3, REP_MODE_C | REP_SECTION_TOTAL);
  EXPECT_EQ(r.result, 1);
  EXPECT_TRUE(r.lines.empty()) << testing::PrintToString(r.lines);
  EXPECT_EQ(DeptFlag(1, 0), 0);
  EXPECT_EQ(DeptFlag(2, 0), 0);
  r = Link(3, REP_MODE_C);
  EXPECT_EQ(r.result, 0) << "nothing left";
}

// The numbers at the ends of the lines that hold `caption`.
Lines Values(const Lines& lines, const std::string& caption) {
  Lines values;
  for (const std::string& l : lines)
    if (l.find(caption) != std::string::npos) values.push_back(l.substr(l.find_last_of(' ') + 1));
  return values;
}

// A comparison prints under each record's amount its share of the section's amount, as
// Python's decimal works it out; the records are summed in a first pass, which prints nothing.
TEST_F(Sections, AComparisonPrintsEachRecordsShare) {
  const std::vector<std::vector<std::string>> cases = {{"1", "31"}, {"500", "100", "233"}};
  for (const auto& amounts : cases) {
    SCOPED_TRACE(amounts.size());
    for (u32 n = 0; n < 50; ++n)  // the totals of every department
      std::memset(MemPtr + DEPT_BASE + DEPT_SIZE * n + DEPT_TOTALS, 0, DEPT_SIZE - DEPT_TOTALS);
    std::vector<std::string> argv = {
        "/usr/bin/python3", std::string(JPOS_SOURCE_DIR) + "/tests/reports/share_oracle.py"};
    for (std::size_t i = 0; i < amounts.size(); ++i) {
      Sell(static_cast<u32>(i + 1), "1", amounts[i].c_str());
      argv.push_back(amounts[i]);
    }
    int status = -1;
    const std::string oracle = RunTool(argv, status);
    ASSERT_EQ(status, 0) << "the oracle script failed";
    Lines want;
    for (std::size_t at = 0, end; (end = oracle.find('\n', at)) != std::string::npos; at = end + 1)
      want.push_back(oracle.substr(at, end - at));

    const LinkRun r = Link(3, 0, REP_LINK_COMPARISON);
    EXPECT_EQ(Values(r.lines, "%Comparsion"), want);
    EXPECT_EQ(Count(r.lines, "Dept  "), static_cast<long>(amounts.size())) << "printed once";
    auto amount = std::find_if(r.lines.begin(), r.lines.end(),
                               [](const std::string& l) { return l.find("Amount") != l.npos; });
    ASSERT_NE(amount, r.lines.end());
    EXPECT_NE((amount + 1)->find("%Comparsion"), std::string::npos) << "under the amount";
  }
}

// CLEAR queued while a report prints: an X ends after the record printed ("User Break"
// printed, no counter counted); a Z cannot be broken off and clears everything.
TEST_F(Sections, ClearBreaksAnXBetweenRecordsButNotAZ) {
  Sell(1, "2", "500");
  Sell(2, "1", "100");
  const u32 x = RWCounter(0, COUNTER_X, 0), z = RWCounter(0, COUNTER_Z, 0);
  StoreKey(RAW_CLEAR);
  Lines lines = Report(3, LOCK_X);
  EXPECT_EQ(ErrorNumber.get(), ERR_USER_BREAK);
  EXPECT_TRUE(Has(lines, "Dept   1"));
  EXPECT_FALSE(Has(lines, "Dept   2"));
  EXPECT_TRUE(Has(lines, "User Break"));
  EXPECT_FALSE(Has(lines, "X-Counter"));
  EXPECT_EQ(RWCounter(0, COUNTER_X, 0), x);

  StoreKey(RAW_CLEAR);
  lines = Report(3, LOCK_Z);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_TRUE(Has(lines, "Dept   2"));
  EXPECT_TRUE(Has(lines, "Report is Cleared"));
  EXPECT_EQ(RWCounter(0, COUNTER_Z, 0), z + 1);
  EXPECT_EQ(DeptFlag(1, 0), 0);
  EXPECT_EQ(DeptFlag(2, 0), 0);
  EXPECT_EQ(KeyRead, KeyWrite) << "the key was taken";
}

}  // namespace
