// The report key of the running register: the real jpos with the board simulator and
// sim/pcpeer as the PC, whose remote keyboard types the report number and function code 14
// and reads the error the key left (its answer's status byte).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/memory.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

constexpr unsigned CLEAR = 1, REPORT = 14, LETTER_A = 'A';
constexpr int INVALID_ENTRY = 1, UNKNOWN_REPORT = 5, INVALID_FUNCTION = 6;
// The remote keyboard's lock codes of the mode lock.
constexpr unsigned LOCK_CODE_R = 251, LOCK_CODE_X = 252, LOCK_CODE_Z = 253, LOCK_CODE_P = 255;

// The pcpeer request that types a report number (its digits, each a key of its own code)
// and the report key.
std::string ReportKeys(const std::string& number) {
  std::string request = "keys";
  for (char c : number) request += " " + std::to_string(static_cast<unsigned>(c));
  return request + " " + std::to_string(REPORT);
}

// Code 14 after a report number runs the report: on a register that has sold nothing no
// section finds totals, and the report ends with "UnKnown   Report"; a consolidated report
// finds no network ("Invalid   Function"); an entry that is no number is refused before.
TEST(ReportKey, TheReportNumberRunsTheFrame) {
  TempRoot root;
  PcRegister r(root);
  ASSERT_TRUE(r.Start()) << r.Log();
  const struct {
    const char* number;
    int status;
  } cases[] = {{"1", UNKNOWN_REPORT},
               {"3", UNKNOWN_REPORT},
               {"103", UNKNOWN_REPORT},
               {"51001", UNKNOWN_REPORT},
               {"10000001", INVALID_FUNCTION}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(r.Request(ReportKeys(c.number)), "answer 06 0" + std::to_string(c.status)) << r.Log();
    EXPECT_EQ(r.Keys({CLEAR}), 0);
  }
  EXPECT_EQ(r.Keys({LETTER_A, REPORT}), INVALID_ENTRY);
  EXPECT_EQ(r.Keys({CLEAR}), 0);
  EXPECT_EQ(r.Stop(), 0) << r.Log();
}

// The lock decides: in lock P option 244 refuses every report (error 1); in the other locks
// the report runs.
TEST(ReportKey, Option244RefusesReportsInLockP) {
  TempRoot root;
  PcRegister r(root);
  // With the soft lock (option 221) a lock code of the remote keyboard stays.
  for (int option : {OPT_NO_REPORT_IN_P, OPT_SOFT_MODE_LOCK})
    r.PatchAm(OptionAmByte(option), {static_cast<u8>(1u << OptionBit(option))});
  ASSERT_TRUE(r.Start()) << r.Log();
  struct Case {
    unsigned lock;
    int status;
  } cases[] = {{LOCK_CODE_P, INVALID_ENTRY},
               {LOCK_CODE_Z, UNKNOWN_REPORT},
               {LOCK_CODE_X, UNKNOWN_REPORT},
               {LOCK_CODE_R, UNKNOWN_REPORT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lock);
    EXPECT_EQ(r.Keys({c.lock}), 0);
    EXPECT_EQ(r.Keys({'3', REPORT}), c.status) << r.Log();
    EXPECT_EQ(r.Keys({CLEAR}), 0);
  }
  EXPECT_EQ(r.Stop(), 0) << r.Log();
}

// --- Reports of a sale ------------------------------------------------------------------

constexpr unsigned MULTIPLY = 2, TENDER_1 = 701, DEPT_1 = 5001, DEPT_2 = 5002;
constexpr unsigned CLERK_LOCK_1 = 231, CLERK_LOCK_5 = 235;
constexpr u32 DEPT_TOTALS_1 = 3750 + 24, DEPT_TOTALS_2 = 3842 + 24, PERIOD_2 = 30;
constexpr u32 TOTSAL_TOTALS = 20 + 18;
constexpr u32 Z_COUNTER_AT = 4 * 3;  // counter slot 3 at the start of the data memory
constexpr u8 BLOCK_ACTIVE = 0x10;
const std::string kReportTitle = "System    Report";

// The register with the receipt on the board's internal printer (P9 = 1) and the soft mode
// lock (option 221), so that a lock code of the remote keyboard stays; a sale may begin while
// the drawer is open (option 238).
class ReportRun : public ::testing::Test {
 protected:
  void SetUp() override {
    register_ = std::make_unique<PcRegister>(root_);
    register_->SetParam(P_RECEIPT_TYPE, 1);
    register_->SetParam(P_RECEIPT_PORT, 0);
    SetFileOption(root_, OPT_SOFT_MODE_LOCK);
    // Nobody closes the board's drawer between the sales of a test.
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
    ASSERT_TRUE(register_->Start()) << register_->Log();
  }
  void TearDown() override { EXPECT_EQ(register_->Stop(), 0) << register_->Log(); }

  // The keys of a digit string, one code each.
  static std::vector<unsigned> Digits(const std::string& number) {
    std::vector<unsigned> codes;
    for (char c : number) codes.push_back(static_cast<unsigned>(c));
    return codes;
  }
  int Keys(const std::vector<unsigned>& codes) {
    std::string request = "keys";
    for (unsigned c : codes) request += " " + std::to_string(c);
    const std::vector<u8> a = register_->Answer(request);
    return a.size() == 2 && a[0] == 0x06 ? a[1] : -1;
  }
  // Sells `quantity` x `price` (entered without decimal point) on a department key.
  int Sell(const std::string& quantity, const std::string& price, unsigned dept) {
    std::vector<unsigned> codes = Digits(quantity);
    codes.push_back(MULTIPLY);
    for (unsigned c : Digits(price)) codes.push_back(c);
    codes.push_back(dept);
    return Keys(codes);
  }
  // Pays the sale with tender 1 (the drawer it opens stays open: option 238).
  int Pay() { return Keys({TENDER_1}); }
  // Runs report `number` in the lock of `lock_code`: the error it left and the lines of its
  // ticket as the board printed them (from its title to the ticket's end).
  struct Ticket {
    int status;
    std::vector<std::string> lines;
  };
  Ticket Report(unsigned lock_code, const std::string& number) {
    EXPECT_EQ(Keys({lock_code}), 0);
    const std::size_t titles = Titles();
    std::vector<unsigned> codes = Digits(number);
    codes.push_back(REPORT);
    Ticket t{Keys(codes), {}};
    EXPECT_EQ(Keys({CLEAR}), 0);
    // The ticket ends with its receipt-number line ("#" and the number).
    EXPECT_TRUE(WaitFor(
        [&] {
          t.lines = Since(titles);
          return std::any_of(t.lines.begin(), t.lines.end(),
                             [](const std::string& l) { return l.find('#') != l.npos; });
        },
        90000))
        << testing::PrintToString(t.lines) << register_->Log();
    return t;
  }
  std::size_t Titles() const {
    const auto lines = register_->Printed();
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [](const auto& l) { return l.find(kReportTitle) != l.npos; }));
  }
  // The printed lines from report title number `n` (0-based) on.
  std::vector<std::string> Since(std::size_t n) const {
    const auto lines = register_->Printed();
    std::size_t seen = 0;
    for (auto at = lines.begin(); at != lines.end(); ++at)
      if (at->find(kReportTitle) != at->npos && seen++ == n)
        return std::vector<std::string>(at, lines.end());
    return {};
  }
  std::vector<u8> Data() const { return ReadFileBytes(root_.sd() / "jpos.d00"); }

  TempRoot root_;
  std::unique_ptr<PcRegister> register_;
};

// The line after `after` that holds `text`, trailing blanks dropped; empty when none.
std::string LineWith(const std::vector<std::string>& lines, const std::string& after,
                     const std::string& text) {
  auto at = std::find_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(after) != l.npos; });
  for (; at != lines.end(); ++at)
    if (at->find(text) != at->npos) {
      std::string l = *at;
      while (!l.empty() && l.back() == ' ') l.pop_back();
      return l;
    }
  return "";
}
long CountWith(const std::vector<std::string>& lines, const std::string& text) {
  return std::count_if(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != l.npos; });
}
bool EndsWith(const std::string& line, const std::string& tail) {
  return line.size() >= tail.size() &&
         line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

// 2 x 2,50 on department 1 and 1,00 on department 2, paid with tender 1; the department
// report as an X in lock R, then as a Z, which clears both blocks of period 1 in the saved
// data memory and counts the Z counter; a second Z finds nothing; period 2 still shows the
// sale; the total-sales report shows and clears the sale the same way.
TEST_F(ReportRun, DepartmentsAndTotalSalesOfASale) {
  ASSERT_EQ(Keys({LOCK_CODE_R}), 0);
  ASSERT_EQ(Sell("2", "250", DEPT_1), 0) << register_->Log();
  ASSERT_EQ(Keys({'1', '0', '0', DEPT_2}), 0);
  ASSERT_EQ(Pay(), 0);

  Ticket x = Report(LOCK_CODE_R, "3");
  EXPECT_EQ(x.status, 0);
  EXPECT_TRUE(EndsWith(LineWith(x.lines, "", "Period 1"), "Period 1: Standard"));
  EXPECT_NE(LineWith(x.lines, "Period 1", "Departments"), "");
  EXPECT_TRUE(EndsWith(LineWith(x.lines, "Dept   1", "CCount"), " 1"));
  EXPECT_TRUE(EndsWith(LineWith(x.lines, "Dept   1", "Quantity"), " 2"));
  EXPECT_TRUE(EndsWith(LineWith(x.lines, "Dept   1", "Amount"), " 5,00"));
  EXPECT_TRUE(EndsWith(LineWith(x.lines, "Dept   2", "Amount"), " 1,00"));
  EXPECT_EQ(CountWith(x.lines, "Dept  "), 2) << "no line of the unsold departments";
  EXPECT_TRUE(EndsWith(LineWith(x.lines, "", "X-Counter"), ":000001"));
  std::vector<u8> d00 = Data();
  ASSERT_GT(d00.size(), DEPT_TOTALS_2);
  EXPECT_NE(d00[DEPT_TOTALS_1] & BLOCK_ACTIVE, 0);
  EXPECT_NE(d00[DEPT_TOTALS_2] & BLOCK_ACTIVE, 0);
  const u32 z = LoadLe<u32>(d00.data() + Z_COUNTER_AT);

  Ticket zr = Report(LOCK_CODE_Z, "3");
  EXPECT_EQ(zr.status, 0);
  EXPECT_TRUE(EndsWith(LineWith(zr.lines, "Dept   1", "Amount"), " 5,00"));
  EXPECT_TRUE(EndsWith(LineWith(zr.lines, "Dept   2", "Amount"), " 1,00"));
  EXPECT_TRUE(EndsWith(LineWith(zr.lines, "", "Z-Counter"),
                       ":" + std::string(5, '0') + std::to_string(z + 1)));
  EXPECT_NE(LineWith(zr.lines, "Z-Counter", "Report is Cleared"), "");
  EXPECT_TRUE(WaitFor([&] { return Data()[DEPT_TOTALS_1] == 0; }, 90000));
  d00 = Data();
  EXPECT_EQ(d00[DEPT_TOTALS_2], 0);
  EXPECT_EQ(LoadLe<u32>(d00.data() + Z_COUNTER_AT), z + 1);
  EXPECT_NE(d00[DEPT_TOTALS_1 + PERIOD_2] & BLOCK_ACTIVE, 0);

  Ticket again = Report(LOCK_CODE_Z, "3");
  EXPECT_EQ(again.status, UNKNOWN_REPORT);
  EXPECT_EQ(CountWith(again.lines, "Dept  "), 0);

  Ticket period2 = Report(LOCK_CODE_X, "103");
  EXPECT_EQ(period2.status, 0);
  EXPECT_NE(LineWith(period2.lines, "", "Period 2: Standard"), "");
  EXPECT_TRUE(EndsWith(LineWith(period2.lines, "Dept   1", "Amount"), " 5,00"));

  Ticket total = Report(LOCK_CODE_Z, "1");
  EXPECT_EQ(total.status, 0);
  EXPECT_TRUE(EndsWith(LineWith(total.lines, "Tot.Sale", "CCount"), " 1"));
  EXPECT_TRUE(EndsWith(LineWith(total.lines, "Tot.Sale", "Quantity"), " 3"));
  EXPECT_TRUE(EndsWith(LineWith(total.lines, "Tot.Sale", "Amount"), " 6,00"));
  EXPECT_NE(LineWith(total.lines, "Z-Counter", "Report is Cleared"), "");
  EXPECT_TRUE(WaitFor([&] { return Data()[TOTSAL_TOTALS] == 0; }, 90000));
  EXPECT_EQ(Report(LOCK_CODE_Z, "1").status, UNKNOWN_REPORT);
}

// Clerks 1 and 5 each sell; total sales per clerk (1001) shows each under its name and
// nothing of the clerks who did not sell; 51001 shows clerk 5 alone.
TEST_F(ReportRun, TotalSalesPerClerk) {
  ASSERT_EQ(Keys({LOCK_CODE_R, CLERK_LOCK_1}), 0);
  ASSERT_EQ(Keys({'1', '0', '0', DEPT_1}), 0) << register_->Log();
  ASSERT_EQ(Pay(), 0);
  ASSERT_EQ(Keys({CLERK_LOCK_5}), 0);
  ASSERT_EQ(Keys({'4', '0', '0', DEPT_2}), 0);
  ASSERT_EQ(Pay(), 0);

  Ticket all = Report(LOCK_CODE_X, "1001");
  EXPECT_EQ(all.status, 0);
  EXPECT_TRUE(EndsWith(LineWith(all.lines, "Clerk  1", "Amount"), " 1,00"));
  EXPECT_TRUE(EndsWith(LineWith(all.lines, "Clerk  5", "Amount"), " 4,00"));
  EXPECT_EQ(CountWith(all.lines, "Tot.Sale"), 2) << "only the clerks who sold";
  EXPECT_EQ(CountWith(all.lines, "Clerk  2"), 0);

  Ticket one = Report(LOCK_CODE_X, "51001");
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(CountWith(one.lines, "Tot.Sale"), 1);
  EXPECT_TRUE(EndsWith(LineWith(one.lines, "Clerk  5", "Amount"), " 4,00"));
  EXPECT_EQ(LineWith(one.lines, "", "Clerk  1"), "");
}

}  // namespace
