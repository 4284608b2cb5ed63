// The report sections on factory memories: sales posted as the end of a sale posts them,
// then system reports and the links of user reports printed into the print spooler and read
// back, and the blocks the data memory keeps afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/jh_pos.h"
#include "app/core/lineout.h"
#include "app/core/lx_jctl.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/counters.h"
#include "app/engine/depart.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/files/files.h"
#include "app/output/print.h"
#include "app/reports/repbackup.h"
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

// Posts a sale's registers (counter 1, quantity, amount and tax; the sale registers are
// filled again before each posting, as the buffer walk fills them) through `post` as the end
// of a sale does, then clears the counted marks as the end of the ticket does.
void Post(const std::function<void()>& post, const char* qty, const char* amount,
          const char* tax = "0") {
  WM_ActiveCorr.set(0);
  for (u8 mode : {POST_ADD, POST_MARK}) {
    WM_SaleRegs.fill(0);
    WM_SaleRegs.set(TOT_COUNTER, ONE);
    WM_SaleRegs.set(TOT_QUANTITY, num(qty));
    WM_SaleRegs.set(TOT_AMOUNT, num(amount));
    WM_SaleRegs.set(TOT_AMOUNT4, num(tax));
    WM_BalUpdate.set(mode);
    post();
  }
  WM_BalUpdate.set(0);
}

// One item of `dept` (the department and the total sales, for the current clerk).
void Sell(u32 dept, const char* qty, const char* amount) {
  Post(
      [&] {
        AddDeptTotal(dept);
        AddTotalSales();
      },
      qty, amount);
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

    // With a section total as well the records are still summed once, before they print:
    // the shares stay, and the total is the section's amount.
    const LinkRun both = Link(3, REP_SECTION_TOTAL, REP_LINK_COMPARISON);
    EXPECT_EQ(Values(both.lines, "%Comparsion"), want);
    long cents = 0;
    for (const std::string& a : amounts) cents += std::stol(a);
    char total[48];
    std::snprintf(total, sizeof total, "%ld,%02ld", cents / 100, cents % 100);
    EXPECT_EQ(Values(Between(both.lines, "*SECTION TOTAL*", "Amount"), "Amount"), Lines{total});
  }

  // A section whose amount is 0 has no shares to show.
  for (u32 n = 0; n < 50; ++n)
    std::memset(MemPtr + DEPT_BASE + DEPT_SIZE * n + DEPT_TOTALS, 0, DEPT_SIZE - DEPT_TOTALS);
  Sell(1, "1", "0");
  const LinkRun r = Link(3, 0, REP_LINK_COMPARISON);
  EXPECT_EQ(r.result, 1);
  EXPECT_TRUE(Has(r.lines, "Dept   1"));
  EXPECT_FALSE(Has(r.lines, "%Comparsion"));
}

// An X report inside a sale (option 211) leaves the sale as it was: its refund total and
// itemizer registers, which a report outside a sale borrows, and its zones.
TEST_F(Sections, AnXInsideASaleLeavesTheSaleAlone) {
  Sell(1, "1", "100");
  SetOption(OPT_X_IN_SALE, true);
  WM_TransState.set(1);
  u8 sums[WM_SaleSums.size];
  for (std::size_t i = 0; i < sizeof sums; ++i) sums[i] = static_cast<u8>(i);
  WM_SaleSums.load(sums);
  for (std::size_t i = 0; i < 4; ++i) WM_Zones[i] = static_cast<u8>(i + 1);
  for (u32 number : {1u, 12u}) {
    SCOPED_TRACE(number);
    const Lines lines = Report(number);
    EXPECT_EQ(std::vector<u8>(WM_SaleSums.ptr(), WM_SaleSums.ptr() + WM_SaleSums.size),
              std::vector<u8>(sums, sums + sizeof sums));
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(WM_Zones[i], i + 1);
  }
  EXPECT_EQ(ErrorNumber.get(), ERR_UNKNOWN_REPORT);  // section 12 has nothing
  WM_TransState.set(0);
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

// One item of PLU n (its totals and stock).
void SellPlu(u32 n, const char* qty, const char* amount) {
  Post(
      [&] {
        WM_PluNo.set(n);
        ASSERT_EQ(ReadPlu(), 1);
        AddPluTotal();
      },
      qty, amount);
}

void SetPluDept(u32 n, u16 dept) {
  WM_PluNo.set(n);
  ASSERT_EQ(ReadPlu(), 1);
  WM_PluDept.set(dept);
  ASSERT_EQ(WritePlu(), 1);
}

// The lines that name a department or a PLU, and the "=" lines, in order.
Lines Names(const Lines& lines) {
  Lines names;
  for (const std::string& l : lines)
    if (l.starts_with("Dept") || l.starts_with("PLU") || l == kEquals) names.push_back(l);
  return names;
}

// The PLU report of a user report's link by departments: a department range prints only
// the PLUs of those departments under the department's name; one pass per department prints
// each department's PLUs under its name, and passes over departments without PLUs. Each PLU
// prints its cost price and its five prices.
TEST_F(Sections, PluReportsByDepartment) {
  InitPlu();
  SetPluDept(3, 2);
  SetPluDept(9, 4);
  SellPlu(1, "1", "100");
  SellPlu(3, "2", "300");
  SellPlu(7, "1", "700");
  SellPlu(9, "1", "900");
  struct Case {
    u8 link;
    u16 first, last;
    Lines names;
  } cases[] = {
      {REP_LINK_DEPT_PASSES,
       0,
       0,
       {"Dept   1", kEquals, "PLU1", "PLU7", "Dept   2", kEquals, "PLU3", "Dept   4", kEquals,
        "PLU9"}},
      {REP_LINK_DEPT_PASSES, 2, 3, {"Dept   2", kEquals, "PLU3"}},
      {REP_LINK_DEPT_RANGE, 2, 4, {"Dept   2", "Dept   4", kEquals, "PLU3", "PLU9"}},
      {REP_LINK_DEPT_RANGE, 4, 1, {"Dept   4", kEquals, "PLU9"}},  // the last becomes the first
      {0, 2, 4, {"PLU1", "PLU3", "PLU7", "PLU9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.link) << " " << c.first << "-" << c.last);
    WM_RepDeptFirst.set(c.first);
    WM_RepDeptLast.set(c.last);
    const LinkRun r = Link(4, 0, c.link);
    EXPECT_EQ(Names(r.lines), c.names);
    EXPECT_EQ(WM_RepDeptFirst.get(), c.first) << "the range is kept";
    EXPECT_EQ(WM_RepDeptLast.get(), c.last);
  }
  const LinkRun r = Link(4, 0);
  EXPECT_EQ(Between(r.lines, "PLU7", "Price 5"),
            (Lines{"PLU7", "    CCount                               1",
                   "    Quantity                             1",
                   "    Amount                            7,00",
                   "    Cost                              0,07",
                   "    Price                             0,07",
                   "    Price 2                           0,00",
                   "    Price 3                           0,00",
                   "    Price 4                           0,00",
                   "    Price 5                           0,00"}));
}

// Profit lines of a PLU (flag 0x400): the cost is the cost price times the quantity when the
// block has none, the tax the department's included tax of the amount; profit = amount - tax
// - cost, its ratio to amount - tax as a percentage. PLU 2 (cost price 0,02) sells 3 for
// 10,00 in department 1, whose tax 1 is 19 % included: tax 1,60 (10,00 - 10,00 / 1,19),
// cost 0,06, profit 8,34, ratio 834 / 840 = 99.29 %.
TEST_F(Sections, ProfitLinesOfAPlu) {
  InitPlu();
  InitTax();
  WM_TaxNo.set(1);
  ASSERT_EQ(ReadTax(), 1);
  WM_TaxRate.set(1900);
  WM_TaxStatus.set(0);
  ASSERT_EQ(WriteTax(), 1);
  WM_DeptNo.set(1);
  ASSERT_EQ(ReadDept(), 1);
  WM_DeptTax.set(0x01);
  ASSERT_EQ(WriteDept(), 1);
  SellPlu(2, "3", "1000");
  const LinkRun r = Link(4, REP_PROFIT);
  EXPECT_EQ(Between(r.lines, "PLU2", "Profit Ratio"),
            (Lines{"PLU2", "    CCount                               1",
                   "    Quantity                             3",
                   "    Amount                           10,00",
                   "    Tax                               1,60",
                   "    Cost                              0,06",
                   "    Profit                            8,34",
                   "    Profit Ratio                     99.29"}));
}

void SetTax(u8 n, u16 status, u32 rate) {
  WM_TaxNo.set(n);
  ASSERT_EQ(ReadTax(), 1);
  WM_TaxRate.set(rate);
  WM_TaxStatus.set(status);
  ASSERT_EQ(WriteTax(), 1);
}

// Tax n's totals of a sale: its taxable amount and the tax it took.
void SellTax(u8 n, const char* taxable, const char* tax) {
  Post(
      [&] {
        WM_TaxNo.set(n);
        AddTaxTotal();
      },
      "0", taxable, tax);
}

// The tax report works out an included tax from the gross amount it kept: "Gross", the net
// as "Taxable" and the tax (19 % of 119,00 included: 19,00 on 100,00); an add-on tax shows
// its totals as they are; an exempt tax only counter, quantity and amount. Checked by hand.
TEST_F(Sections, TheTaxReportWorksOutIncludedTaxes) {
  InitTax();
  // Period 1 of the taxes keeps counter, amount and tax (12 bytes), period 2 counter and
  // amount (9 bytes): the 23 bytes of the factory records' totals hold both.
  const u8 period1[2] = {12, 0x45}, period2[2] = {9, 0x05};
  std::memcpy(AM + AM_DESC_TAXES + 2, period1, 2);
  AmChanged();
  std::memcpy(AM + AM_DESC_TAXES + 2 + 2 * TOTAL_BREAKDOWNS, period2, 2);
  AmChanged();
  SetTax(1, 0, 1900);
  SetTax(2, TAX_ADD_ON, 1000);
  SetTax(3, TAX_EXEMPT, 0);
  SellTax(1, "11900", "1900");
  SellTax(2, "11900", "1190");
  SellTax(3, "11900", "1");
  EXPECT_EQ(Between(Report(5), "Tax    1", "Amount"),
            (Lines{"Tax    1 19%", "    Gross                           119,00",
                   "    CCount                               1",
                   "    Taxable                         100,00",
                   "    Tax                              19,00", "Tax    2 10%",
                   "    CCount                               1",
                   "    Taxable                         119,00",
                   "    Tax                              11,90", "Tax    3",
                   "    CCount                               1",
                   "    Amount                          119,00"}));
}

Lines journal;  // the lines of the electronic journal
void trace(int output, const char* line, const char*) {
  if (output == PRN_EJOURNAL && line != nullptr) {
    std::string l(line);
    while (!l.empty() && l.back() == ' ') l.pop_back();
    journal.push_back(l);
  }
}

// The counter lines of the report end: the register's 6-digit counter for a system report;
// for a user report its own 4-digit counter after it, or alone with option 110, or not at
// all with option 332. Backup 1 keeps what it printed in the information block, backup 2
// prints what the block kept.
TEST_F(Sections, TheCounterLines) {
  RWCounter(1, COUNTER_X, 7);
  RWCounter(1, COUNTER_Z, 1234567);
  WM_ReportXCounter.set(12);
  WM_ReportZCounter.set(3);
  struct Case {
    int kind;
    bool system, option_110, option_332;
    const char* line;
  } cases[] = {
      {88, true, false, false, "X-Counter   :000007"},
      {90, true, true, true, "Z-Counter   :234567"},
      {88, false, false, false, "X-Counter   :000007-0012"},
      {90, false, false, true, "Z-Counter   :234567"},
      {88, false, true, false, "X-Counter   :0012"},
  };
  PrinterSelection.set(PRN_RECEIPT);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    WM_RepFlags.set(c.system ? REP_SYSTEM : 0);
    SetOption(OPT_USER_REPORT_COUNTERS, c.option_110);
    SetOption(OPT_NO_USER_COUNTER, c.option_332);
    PrintReportCounter(c.kind, 0, nullptr);
    EXPECT_EQ(SpooledText(), Lines{c.line});
  }
  SetOption(OPT_USER_REPORT_COUNTERS, false);
  SetOption(OPT_NO_USER_COUNTER, false);
  WM_RepFlags.set(0);
  u8 info[REPORT_INFO_SIZE] = {};
  PrintReportCounter(88, 1, info);
  PrintReportCounter(90, 1, info);
  SpooledText();
  RWCounter(1, COUNTER_X, 8);
  WM_ReportXCounter.set(0);
  PrintReportCounter(88, 2, info);
  PrintReportCounter(90, 2, info);
  EXPECT_EQ(SpooledText(), (Lines{"X-Counter   :000007-0012", "Z-Counter   :234567-0003"}));

  // A receipt of 24 columns takes the short line; a text electronic journal the line with
  // the report's letter in front.
  JCT_PrintLen.store(24);
  AM_EJournalSlots.set(100);
  AM_EJournalRecSize.set(42);
  OutPutTrace = trace;
  WM_RepFlags.set(REP_SYSTEM | REP_Z);
  PrinterSelection.set(PRN_RECEIPT | PRN_EJOURNAL);
  PrintReportCounter(90, 0, nullptr);
  OutPutTrace = nullptr;
  EXPECT_EQ(SpooledText(), Lines{"Z-Counter:234567"});
  EXPECT_EQ(journal, Lines{"ZZ-Counter   :234567"});
}

// "Direct Sale": the total-sales amount that the total-sales report took, less the sums of
// the balance functions of tables, rooms and accounts; nothing before a total-sales report.
TEST_F(Sections, TheDirectSaleLine) {
  Sell(1, "1", "10000");
  PrinterSelection.set(PRN_RECEIPT);
  WM_RepSection.set(12);
  WM_RepTotalSales[0] = REP_SUM_UNSET;
  PrintDirectTotal();
  EXPECT_TRUE(SpooledText().empty());
  Report(1);
  EXPECT_EQ(str(LoadBcd(WM_RepTotalSales)), "10000");
  WM_RepBalFSums.set(0, num("2000"));
  WM_RepBalFSums.set(1, num("500"));
  WM_RepBalFSums.set(2, ZERO);
  PrintDirectTotal();
  EXPECT_EQ(SpooledText(), (Lines{"Direct Sale", "    Amount                           75,00"}));
}

// Every section of the factory memories, plain and per clerk, as an X and a Z, after a sale:
// each prints its sale or nothing and ends with "UnKnown   Report", never with another error.
TEST_F(Sections, EverySectionRunsOnTheFactoryFiles) {
  Sell(1, "1", "100");
  for (u32 breakdown : {0u, 1000u}) {
    for (u32 section = 1; section <= 25; ++section) {
      for (u8 lock : {LOCK_X, LOCK_Z}) {
        SCOPED_TRACE(testing::Message() << breakdown + section << " lock " << int(lock));
        Report(breakdown + section, lock);
        const u16 error = ErrorNumber.get();
        EXPECT_TRUE(error == 0 || error == ERR_UNKNOWN_REPORT) << error;
      }
    }
  }
}

}  // namespace
