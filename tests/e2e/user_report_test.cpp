// User reports in the running register: reports uploaded as PC-link file 1700 by sim/pcpeer
// and run by their report keys (function code 1700 + r) on the remote keyboard; the lines come
// from the board simulator's printer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/options.h"
#include "app/engine/error.h"
#include "tests/support/keys.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

using Lines = std::vector<std::string>;
constexpr unsigned CASH = 701, DEPT_1 = 5001, DEPT_2 = 5002, REPORT_KEY = 1700;
constexpr unsigned LOCK_CODE_R = 251, LOCK_CODE_X = 252, LOCK_CODE_Z = 253;
const std::vector<u8> kAck0 = {0x06, 0x00};

// The upload of report n: its name, option word and printer word as the digits of the set
// bits of their low and high bytes, and the link count.
std::string report(int n, const std::string& name, const std::string& option_low,
                   const std::string& option_high, int links) {
  // Printers: the receipt (bit 5).
  return "upload 1700;" + std::to_string(n) + ";0;\"" + name + "\";" + option_low + ";" +
         option_high + ";6;;0;0;" + std::to_string(links) + ";";
}
// The upload of link k of report n: options (bit digits), period, section, records,
// breakdown and instances.
std::string link(int n, int k, const std::string& options, int section, int breakdown = 0,
                 int inst_first = 0, int inst_last = 0) {
  return "upload 1700;" + std::to_string(n) + ";" + std::to_string(k) + ";" + options + ";0;" +
         std::to_string(section) + ";0;0;" + std::to_string(breakdown) + ";" +
         std::to_string(inst_first) + ";" + std::to_string(inst_last) + ";";
}

class UserReports : public PcSaleRun {
 protected:
  void Start() {
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
    ASSERT_TRUE(r_->Start()) << r_->Log();
  }
  void Upload(const std::vector<std::string>& records) {
    for (const std::string& u : records) ASSERT_EQ(r_->Answer(u), kAck0) << u << r_->Log();
  }
  // Runs report key r in the lock of `lock`: the error it left and the lines printed since.
  int Run(unsigned lock, unsigned r, Lines* lines = nullptr) {
    const std::size_t before = r_->Printed().size();
    EXPECT_EQ(r_->Keys({lock}), 0);
    const int status = r_->Keys({REPORT_KEY + r});
    if (lines != nullptr) {
      // Every report that ran ends with its "X-Counter" line and the "=" line under it; a Z
      // then with "Report is Cleared".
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
            const bool ended = std::any_of(counter, l.end(), [](const std::string& t) {
              return t.find("=====") != std::string::npos;
            });
            // A Z goes on to print that it cleared the report.
            return ended && (lock != LOCK_CODE_Z || Has(l, "Report is Cleared"));
          },
          20000);
      *lines = since();
    }
    r_->Keys({LOCK_CODE_R});
    return status;
  }
  static int Count(const Lines& lines, const std::string& text) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(text) != std::string::npos;
    }));
  }
  static bool Has(const Lines& lines, const std::string& text) { return Count(lines, text) > 0; }
};

// Report 2 with departments and tenders (the tenders never cleared): one title, both
// sections, its own X counter counting at each X; the Z counts its Z counter, clears the
// departments but not the tenders, and the X counter starts again. An X-only report in lock
// Z and a Z-only report in lock X are "UnKnown   Report" and clear nothing.
TEST_F(UserReports, LinksRunUnderOneTitleWithTheirOwnCounters) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Upload({report(2, "Daily", "", "", 2), link(2, 1, "", 3), link(2, 2, "2", 6),
          report(3, "X only", "", "8", 1), link(3, 1, "", 3), report(4, "Z only", "", "7", 1),
          link(4, 1, "", 3)});
  ASSERT_EQ(r_->Keys({'1', '0', '0', DEPT_1, CASH}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({'2', '5', '0', DEPT_2, CASH}), 0) << r_->Log();

  Lines x1, x2, z, x3;
  ASSERT_EQ(Run(LOCK_CODE_X, 2, &x1), 0) << r_->Log();
  EXPECT_EQ(Count(x1, "Daily"), 1) << ::testing::PrintToString(x1);
  EXPECT_TRUE(Has(x1, "Dept   1") && Has(x1, "Dept   2")) << ::testing::PrintToString(x1);
  EXPECT_TRUE(Has(x1, "3,50")) << ::testing::PrintToString(x1);
  EXPECT_EQ(Count(x1, "X-Counter"), 1);
  EXPECT_TRUE(Has(x1, "-0001")) << ::testing::PrintToString(x1);
  EXPECT_FALSE(Has(x1, "Z-Counter"));

  // Refused kinds clear nothing.
  EXPECT_EQ(Run(LOCK_CODE_Z, 3), static_cast<int>(ERR_UNKNOWN_REPORT)) << r_->Log();
  EXPECT_EQ(r_->Keys({1}), 0);
  EXPECT_EQ(Run(LOCK_CODE_X, 4), static_cast<int>(ERR_UNKNOWN_REPORT)) << r_->Log();
  EXPECT_EQ(r_->Keys({1}), 0);

  ASSERT_EQ(Run(LOCK_CODE_X, 2, &x2), 0) << r_->Log();
  EXPECT_TRUE(Has(x2, "Dept   1")) << "the refused reports cleared nothing";
  EXPECT_TRUE(Has(x2, "X-Counter") && Has(x2, "-0002")) << ::testing::PrintToString(x2);

  ASSERT_EQ(Run(LOCK_CODE_Z, 2, &z), 0) << r_->Log();
  EXPECT_TRUE(Has(z, "Dept   1")) << ::testing::PrintToString(z);
  EXPECT_EQ(Count(z, "Z-Counter"), 1);
  EXPECT_TRUE(Has(z, "Report is Cleared"));

  ASSERT_EQ(Run(LOCK_CODE_X, 2, &x3), 0) << r_->Log();
  EXPECT_FALSE(Has(x3, "Dept   1")) << ::testing::PrintToString(x3);
  EXPECT_TRUE(Has(x3, "Tender 1") && Has(x3, "3,50"))
      << "the never-cleared tenders" << ::testing::PrintToString(x3);
  EXPECT_TRUE(Has(x3, "-0001")) << "the X counter started again" << ::testing::PrintToString(x3);
}

// Report 111 is the coupon report, by its report key.
TEST_F(UserReports, Report111IsTheCouponReport) {
  const auto jap = ReadFileBytes(root_.sd() / "jpos.jap");
  const u32 used = LoadLe<u32>(jap.data() + AM_DataMemSize.offset);
  const u32 base = (used + 15) / 16 * 16;
  r_->PatchAm(AM_FileBase.offset + 4u * (52 - FIRST_FILE_NUMBER),
              {static_cast<u8>(base), static_cast<u8>(base >> 8), static_cast<u8>(base >> 16),
               static_cast<u8>(base >> 24)});
  r_->PatchAm(AM_CouponCount.offset, {3, 0});
  const u32 end = base + 64;
  r_->PatchAm(AM_DataMemSize.offset, {static_cast<u8>(end), static_cast<u8>(end >> 8),
                                      static_cast<u8>(end >> 16), static_cast<u8>(end >> 24)});
  ASSERT_NO_FATAL_FAILURE(Start());
  Lines x;
  ASSERT_EQ(Run(LOCK_CODE_X, 111, &x), 0) << r_->Log();
  EXPECT_TRUE(Has(x, "Coupon File")) << ::testing::PrintToString(x);
  EXPECT_TRUE(Has(x, "Issued Coupons") && Has(x, "Received Coupons"))
      << ::testing::PrintToString(x);
}

}  // namespace

namespace {

// User reports asked for by the PC: report 2 as a Z clears its departments and counts its Z
// counter; with a sale open an upper-case request closes it first, a lower-case one leaves it
// open (and the report is refused while it is: "Still In  Transaction").
TEST_F(UserReports, ThePcRunsUserReports) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Upload({report(2, "Daily", "", "", 1), link(2, 1, "", 3)});
  ASSERT_EQ(r_->Keys({'1', '0', '0', DEPT_1, CASH}), 0) << r_->Log();
  const auto request = [&](const std::string& r, Lines& texts) {
    const std::string reply = r_->Request("report " + r);
    texts = PcTexts(reply);
    return PcAnswer(reply);
  };
  const auto has = [](const Lines& texts, const std::string& head) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.rfind(head, 0) == 0; });
  };
  Lines texts;
  ASSERT_EQ(request("UZ002000000", texts), kAck0) << r_->Log();
  EXPECT_TRUE(has(texts, "0;0;0;0;2;\"Daily\";\"Z\";")) << ::testing::PrintToString(texts);
  EXPECT_TRUE(has(texts, "1;1;1;3;1;\"Dept   1\";1;1;1,00;")) << ::testing::PrintToString(texts);
  EXPECT_TRUE(has(texts, "0;0;0;0;5;\"Z-Counter   :000001-0001\";1;1"))
      << ::testing::PrintToString(texts);
  EXPECT_EQ(request("SX0000003", texts), (std::vector<u8>{0x06, ERR_UNKNOWN_REPORT}))
      << "the departments were cleared" << ::testing::PrintToString(texts);

  // A sale left open: mode "x" leaves it open, "X" closes it (with the first tender) and
  // reports it. (Kind "u" is the report consolidated over the network, which has none here.)
  ASSERT_EQ(r_->Keys({'2', '5', '0', DEPT_1}), 0) << r_->Log();
  EXPECT_EQ(request("Ux002000000", texts), (std::vector<u8>{0x06, ERR_STILL_IN_TRANS}))
      << ::testing::PrintToString(texts) << r_->Log();
  ASSERT_EQ(request("UX002000000", texts), kAck0) << r_->Log();
  EXPECT_TRUE(has(texts, "1;1;1;3;1;\"Dept   1\";1;1;2,50;")) << ::testing::PrintToString(texts);
  EXPECT_EQ(r_->Keys({'1', '0', '0', DEPT_2, CASH}), 0) << "a new sale" << r_->Log();
  EXPECT_EQ(request("uX002000000", texts), (std::vector<u8>{0x06, ERR_INVALID_FUNCTION}))
      << "no network to consolidate over" << ::testing::PrintToString(texts);
}

}  // namespace
