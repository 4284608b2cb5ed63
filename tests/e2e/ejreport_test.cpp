// The journal report in the running register: a binary journal (200 slots of 19 bytes)
// behind the factory files, sales by two clerks keyed on the PC link's remote keyboard, the
// journal reports run by their report keys (function code 1700 + report) and read from the
// board's printer, the ring's header read from the running register and from jpos.d00.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/engine/error.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/pcpeer.h"

namespace {

using Bytes = std::vector<u8>;
using Lines = std::vector<std::string>;

constexpr unsigned DEPT_1 = 5001, DEPT_2 = 5002, CASH = 701, CLERK_1 = 2001, CLERK_2 = 2002;
constexpr unsigned REPORT_KEY = 1700;
constexpr unsigned LOCK_CODE_R = 251, LOCK_CODE_X = 252, LOCK_CODE_Z = 253;
constexpr u32 BASE = 50992;  // behind the last factory file
constexpr u32 SLOTS = 200;
constexpr u16 SIZE = 19;

Bytes LE(u32 v, int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<u8>(v >> (8 * i)));
  return b;
}
u32 le32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<u32>(b[at + 3]) << 24;
}
int Count(const Lines& lines, const std::string& text) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(text) != std::string::npos;
  }));
}

class JournalReport : public ::testing::Test {
 protected:
  void SetUp() override {
    r_ = std::make_unique<PcRegister>(root_);
    r_->PatchAm(AM_SalPerCount.offset, {0, 0});
    r_->SetParam(P_RECEIPT_TYPE, 1);
    r_->SetParam(P_RECEIPT_PORT, 0);
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
    r_->PatchAm(AM_EJournalBase.offset, LE(BASE, 4));
    r_->PatchAm(AM_EJournalSlots.offset, LE(SLOTS, 4));
    r_->PatchAm(AM_EJournalRecSize.offset, LE(SIZE, 2));
    r_->PatchAm(AM_EJournalOptions.offset, {1});
    r_->PatchAm(AM_DataMemSize.offset, LE(BASE + 8 + SLOTS * SIZE, 4));
  }
  void Start() { ASSERT_TRUE(r_->Start()) << r_->Log(); }
  // Three sales of clerk 1 on department 1, one of clerk 2 on department 2.
  void Sell() {
    for (int i = 0; i < 3; ++i)
      ASSERT_EQ(r_->Keys({CLERK_1, '1', '0', '0', DEPT_1, CASH}), 0) << r_->Log();
    ASSERT_EQ(r_->Keys({CLERK_2, '2', '5', '0', DEPT_2, CASH}), 0) << r_->Log();
    ASSERT_TRUE(r_->WaitPrinted("#000004")) << r_->Log();
  }
  // The ring's running header (tail, head), read over the PC link.
  std::pair<u32, u32> Header() {
    const Bytes a = r_->Answer("block R " + std::to_string(BASE) + " 8");
    if (a.size() != 16) return {0xFFFFFFFF, 0xFFFFFFFF};
    return {le32(a, 8), le32(a, 12)};
  }
  // Types `keys` in the lock of `lock`: the error left, and the lines printed since once the
  // report's closing "=" line (after its X counter) is out.
  int Run(unsigned lock, std::initializer_list<unsigned> keys, Lines* lines = nullptr) {
    const std::size_t before = r_->Printed().size();
    EXPECT_EQ(r_->Keys({lock}), 0);
    const int status = r_->Keys(keys);
    if (lines != nullptr) {
      const auto since = [&] {
        const Lines all = r_->Printed();
        return Lines(all.begin() + static_cast<long>(std::min(before, all.size())), all.end());
      };
      WaitFor(
          [&] {
            const Lines l = since();
            const auto counter = std::find_if(l.begin(), l.end(), [](const std::string& t) {
              return t.find("X-Counter") != std::string::npos;
            });
            return std::any_of(counter, l.end(), [](const std::string& t) {
              return t.find("=====") != std::string::npos;
            });
          },
          20000);
      *lines = since();
    }
    r_->Keys({LOCK_CODE_R});
    return status;
  }

  TempRoot root_;
  std::unique_ptr<PcRegister> r_;
};

// Report 101 with an entry of 20 tickets prints every ticket of the journal as a copy, each
// followed by a line of '-', and ends with '='; report 104 only the signed-on clerk's
// (clerk 2's) ticket; neither changes the journal.
TEST_F(JournalReport, PrintsTheTicketsAsCopies) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(Sell());
  const auto header = Header();

  Lines all, clerk;
  ASSERT_EQ(Run(LOCK_CODE_X, {'2', '0', REPORT_KEY + 101}, &all), 0) << r_->Log();
  EXPECT_EQ(Count(all, "Electronic Journal"), 1) << ::testing::PrintToString(all);
  EXPECT_EQ(Count(all, "Dept   1"), 3) << ::testing::PrintToString(all);
  EXPECT_EQ(Count(all, "Dept   2"), 1) << ::testing::PrintToString(all);
  // The start's ticket and the four sales, each with its receipt number (the report's own
  // ticket end follows its X-Counter line).
  const Lines copies(all.begin(), std::find_if(all.begin(), all.end(), [](const std::string& l) {
                       return l.find("X-Counter") != std::string::npos;
                     }));
  EXPECT_EQ(Count(copies, std::string(42, '-')), 5) << ::testing::PrintToString(all);
  for (const char* number : {"#000001", "#000002", "#000003", "#000004"})
    EXPECT_EQ(Count(copies, number), 1) << number;
  EXPECT_EQ(Header(), header);

  ASSERT_EQ(Run(LOCK_CODE_X, {REPORT_KEY + 104}, &clerk), 0) << r_->Log();
  EXPECT_EQ(Count(clerk, "Dept   1"), 0) << ::testing::PrintToString(clerk);
  EXPECT_EQ(Count(clerk, "Dept   2"), 1) << ::testing::PrintToString(clerk);
  EXPECT_EQ(Count(clerk, "Tender 1         2,50"), 1) << ::testing::PrintToString(clerk);

  // Without an entry only the newest ticket.
  Lines newest;
  ASSERT_EQ(Run(LOCK_CODE_X, {REPORT_KEY + 101}, &newest), 0) << r_->Log();
  EXPECT_EQ(Count(newest, "Dept   1"), 0) << ::testing::PrintToString(newest);
  EXPECT_EQ(Count(newest, "Dept   2"), 1) << ::testing::PrintToString(newest);
}

// Report 102 in lock Z is a reset report: the journal is empty afterwards. With the fiscal
// service's pending marker in the ring's last slot it is refused with error 89 and the
// journal is kept; an entry with 102 is error 1.
TEST_F(JournalReport, TheResetReportEmptiesTheJournalUnlessAReceiptIsPending) {
  PatchFile(root_.sd() / "jpos.d00", BASE + 8 + (SLOTS - 1) * SIZE, LE(1234, 4));
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(Sell());
  const auto header = Header();
  ASSERT_NE(header.second, 0u);
  EXPECT_EQ(Run(LOCK_CODE_Z, {REPORT_KEY + 102}), static_cast<int>(ERR_TRANS_PENDING));
  EXPECT_EQ(r_->Keys({1}), 0);
  EXPECT_EQ(Header(), header);
  EXPECT_EQ(Run(LOCK_CODE_Z, {'1', REPORT_KEY + 102}), static_cast<int>(ERR_INVALID_ENTRY));
  EXPECT_EQ(r_->Keys({1}), 0);

  ASSERT_EQ(
      r_->Answer("block W " + std::to_string(BASE + 8 + (SLOTS - 1) * SIZE) + " 0000000000000000"),
      (Bytes{0x06, 0x00}))
      << r_->Log();
  EXPECT_EQ(Run(LOCK_CODE_Z, {REPORT_KEY + 102}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("Report is Cleared")) << r_->Log();
  const auto after = Header();
  EXPECT_EQ(after.first, 0u);
  EXPECT_LE(after.second, 4u) << "at most the report's own record ticket";
}

}  // namespace
