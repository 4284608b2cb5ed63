// User reports in the running register: reports uploaded as PC-link file 1700 by sim/pcpeer
// and run by their report keys (function code 1700 + r) on the remote keyboard; the lines come
// from the board simulator's printer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/options.h"
#include "app/engine/error.h"
#include "app/files/clerk.h"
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
  // Runs report key r in the lock of `lock`: the error it left and the lines printed since
  // (a Z goes on to print that it cleared the report).
  int Run(unsigned lock, unsigned r, Lines* lines = nullptr) {
    return r_->RunReport(lock, {REPORT_KEY + r}, LOCK_CODE_R, lines,
                         lock == LOCK_CODE_Z ? "Report is Cleared" : "");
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

// With the clerk file's sale times (descriptor option bit 5, five clerks of 50 bytes in the
// place of the factory file, the times in the last 32) and the report file's (its records'
// last 12 bytes), two sales of clerk 1 at 10:00:00 and 10:05:00 leave the first and last
// sale in all four period pairs of its record; a report of the total sales by clerk prints
// both under the clerk. Its Z at 11:00 clears the first period's pair, and the next X tells
// the last Z instead. The seconds since 2000 are from Python's datetime.
TEST_F(UserReports, ClerkAndPeriodSaleTimes) {
  constexpr u32 CLERK_BASE = 20542, CLERK_SIZE = 50, TIMES = 32, PERIOD_TIMES = 12;
  constexpr u32 AT_10_00 = 850471200, AT_10_05 = 850471500;
  r_->PatchAm(AM_DESC_CLERKS, {5, 0});
  r_->PatchAm(AM_DESC_CLERKS + SDESC_RECSIZE, {static_cast<u8>(CLERK_SIZE), 0});
  r_->PatchAm(AM_ClerkOption.offset, {CLERK_OPT_SALE_TIMES});
  r_->PatchAm(AM_ReportTimes.offset, {REPORT_SALE_TIMES});
  // The records laid out anew over the factory file's 15 of 18 bytes: names, status 0, no
  // times.
  std::vector<unsigned char> records(15 * 18, 0);
  for (u32 n = 1; n <= 5; ++n) {
    const std::string name = "Clerk  " + std::to_string(n);
    std::copy(name.begin(), name.end(), records.begin() + (n - 1) * CLERK_SIZE);
  }
  PatchFile(root_.sd() / "jpos.d00", CLERK_BASE, records);
  // Report 5's times take the place of its last link, which the factory filled: emptied.
  const auto jap = ReadFileBytes(root_.sd() / "jpos.jap");
  const u32 reports = LoadLe<u32>(jap.data() + AM_FileBase.offset +
                                  4u * (USER_REPORT_PROGRAM_FILE - FIRST_FILE_NUMBER));
  const u32 report_size = LoadLe<u16>(jap.data() + AM_ReportRecSize.offset);
  PatchFile(root_.sd() / "jpos.d00", reports + 5 * report_size - PERIOD_TIMES,
            std::vector<unsigned char>(PERIOD_TIMES, 0));
  ASSERT_NO_FATAL_FAILURE(Start());
  Upload({report(5, "Clerks", "", "", 1), link(5, 1, "", 1, 1, 1, 1)});
  ASSERT_EQ(r_->Answer("clock 100000 13122026"), kAck0) << r_->Log();
  ASSERT_EQ(r_->Keys({'1', '0', '0', DEPT_1, CASH}), 0) << r_->Log();
  ASSERT_EQ(r_->Answer("clock 100500 13122026"), kAck0) << r_->Log();
  ASSERT_EQ(r_->Keys({'2', '0', '0', DEPT_1, CASH}), 0) << r_->Log();

  Lines x, z;
  ASSERT_EQ(Run(LOCK_CODE_X, 5, &x), 0) << r_->Log();
  const auto clerk = std::find_if(x.begin(), x.end(), [](const std::string& l) {
    return l.find("Clerk  1") != std::string::npos;
  });
  ASSERT_NE(clerk, x.end()) << ::testing::PrintToString(x);
  EXPECT_TRUE(Has(Lines(clerk, x.end()), "First Sale:     13-12-2026 10:00"))
      << ::testing::PrintToString(x);
  EXPECT_TRUE(Has(Lines(clerk, x.end()), "Last Sale:      13-12-2026 10:05"))
      << ::testing::PrintToString(x);
  EXPECT_FALSE(Has(x, "Last Z:")) << ::testing::PrintToString(x);

  ASSERT_EQ(r_->Answer("clock 110000 13122026"), kAck0) << r_->Log();
  ASSERT_EQ(Run(LOCK_CODE_Z, 5, &z), 0) << r_->Log();
  ASSERT_EQ(Run(LOCK_CODE_X, 5, &x), 0) << r_->Log();
  EXPECT_TRUE(Has(x, "Last Z:         13-12-2026 11:00")) << ::testing::PrintToString(x);
  EXPECT_FALSE(Has(x, "First Sale:")) << ::testing::PrintToString(x);

  StopAndLoad();
  DataOffset = CLERK_BASE + CLERK_SIZE - TIMES;
  EXPECT_EQ(ReadDataU32(), 0u) << "first sale, period 1, after its Z";
  EXPECT_EQ(ReadDataU32(), 0u) << "last sale, period 1, after its Z";
  for (int period = 2; period <= 4; ++period) {
    // The clock runs on from the set time: a sale may come a few seconds after it.
    const u32 first = ReadDataU32(), last = ReadDataU32();
    EXPECT_TRUE(first >= AT_10_00 && first < AT_10_00 + 60) << first << ", period " << period;
    EXPECT_TRUE(last >= AT_10_05 && last < AT_10_05 + 60) << last << ", period " << period;
  }
}

// A report per clerk over all clerks (option bits 0x10 and 0x40) prints each clerk's links in
// turn: both total-sales links for clerk 1; for clerk 2 the first only, as the second, whose
// instances end at 1, stops clerk 2's list. The clerks sign on at the clerk lock's remote
// codes.
TEST_F(UserReports, PerClerkOverAllClerks) {
  constexpr unsigned CLERK_LOCK_1 = 231, CLERK_LOCK_2 = 232;
  r_->PatchAm(AM_ClerkCount.offset, {2, 0});
  ASSERT_NO_FATAL_FAILURE(Start());
  Upload(
      {report(6, "By clerk", "57", "", 2), link(6, 1, "", 1, 1, 1, 2), link(6, 2, "", 1, 1, 1, 1)});
  ASSERT_EQ(r_->Keys({CLERK_LOCK_1}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({'1', '0', '0', DEPT_1, CASH}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({CLERK_LOCK_2}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({'2', '5', '0', DEPT_2, CASH}), 0) << r_->Log();

  Lines x;
  ASSERT_EQ(Run(LOCK_CODE_X, 6, &x), 0) << r_->Log();
  const auto title = [&](const std::string& clerk) {
    return std::find_if(x.begin(), x.end(), [&](const std::string& l) {
      return l.find(clerk) != std::string::npos && l.starts_with("<05>");
    });
  };
  const auto clerk_1 = title("Clerk  1"), clerk_2 = title("Clerk  2");
  ASSERT_TRUE(clerk_1 < clerk_2 && clerk_2 != x.end()) << ::testing::PrintToString(x);
  const Lines first(clerk_1, clerk_2), second(clerk_2, x.end());
  EXPECT_EQ(Count(first, "Total Sales"), 2) << ::testing::PrintToString(x);
  EXPECT_EQ(Count(first, "1,00"), 2) << ::testing::PrintToString(x);
  EXPECT_EQ(Count(second, "Total Sales"), 1) << ::testing::PrintToString(x);
  EXPECT_EQ(Count(second, "2,50"), 1) << ::testing::PrintToString(x);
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
