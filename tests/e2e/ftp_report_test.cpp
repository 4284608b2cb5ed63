// The FTP report asked as a Z over the PC link: the register's report code in the test
// process on serial port 1, sim/pcpeer as the PC receiving each line as a record; afterwards
// the records are marked sent and the store is emptied. Then the running register: sales
// keyed on the PC link's remote keyboard at clock times set by the PC fill the store, read
// back with data-memory block reads, and the FTP report's Z sends its lines to the PC.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/comm/comm.h"
#include "app/comm/ftpstore.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/datetime.h"
#include "app/core/ftprec.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/tbuffer.h"
#include "sim/lib/pc_client.h"
#include "tests/support/bcd_text.h"
#include "tests/support/keyed_register.h"
#include "tests/support/keys.h"
#include "tests/support/le_bytes.h"
#include "tests/support/pclink_line.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

constexpr u32 BASE = 50992;               // behind the factory files
constexpr u32 DAY0 = 850435200;           // 2026-12-13 00:00:00 in seconds since 2000
constexpr u32 RECORD = 10 + 10 + 4 + 11;  // all three groups

class FtpReportOverPc : public PcLineTest {
 protected:
  void SetUp() override {
    PcLineTest::SetUp();
    peer_ = std::make_unique<Program>(root_, "pcpeer");
    ASSERT_TRUE(PcPeerReady(90000)) << peer_->Log();
    OpenLine("/dev/ttyS0");
    AM_FileBase.set(FILE_FTP_STORE - FIRST_FILE_NUMBER, BASE);
    AM_DataMemSize.set(BASE + 0x1000);
    AM_FtpStoreCount.set(8);
    AM_FtpRecSize.set(RECORD);
    AM_FtpTaxMask.set(0x0700);  // layout bits 0-2, no taxes
    SetParam(P_FISCAL_TYPE, 5);
  }
  void TearDown() override {
    PcLineTest::TearDown();
    peer_.reset();
  }
  // A transaction paid with tender `tender` at `seconds` after midnight.
  static void Paid(u32 seconds, int tender, const char* amount) {
    MakeDate(DAY0 + seconds, WM_NowTimeDate.ptr());
    WM_TBufCount.set(TBUF_FIRST_ITEM);
    Bcd count = ONE, a = num(amount);
    TBufStore(static_cast<u16>(CODE_TENDER_BASE + tender), &count, &a);
    UpdateFTP(2);
  }
  static u16 U16(u32 at) {
    DataOffset = at;
    return ReadDataU16();
  }
  std::unique_ptr<Program> peer_;
};

TEST_F(FtpReportOverPc, AZRunSendsEveryTransactionAndEmptiesTheStore) {
  Paid(10 * 3600 + 61, 1, "1250");
  Paid(11 * 3600 + 2, 2, "-400");
  const std::vector<u8> before(MemPtr + BASE, MemPtr + BASE + 10 + 2 * RECORD);
  WM_ReportMode.set('Z');
  FTP_Report();
  WM_ReportMode.set(0);
  EXPECT_EQ(PendingError(ErrorNumber.get()), 0);
  std::vector<std::string> lines;
  for (const std::string& r : PcTexts(PcPeerControl("records")))
    if (r.rfind("FTP_Report|", 0) == 0) lines.push_back(r);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "FTP_Report|0|12.50|1|0.00|0|0.00|0|0.00|0.00|20261213|10|01|01|0|0",
                       "FTP_Report|0|-4.00|2|0.00|0|0.00|0|0.00|0.00|20261213|11|00|02|0|0"}));
  EXPECT_EQ(U16(BASE + FTP_HEAD), 0);
  EXPECT_EQ(U16(BASE + FTP_TAIL), 0);
  for (u32 n = 0; n < 2; ++n)
    EXPECT_NE(U16(BASE + 10 + n * RECORD + FTPREC_COUNT) & FTPREC_SENT, 0) << n;
  EXPECT_NE(std::vector<u8>(MemPtr + BASE, MemPtr + BASE + 10 + 2 * RECORD), before);
}

// --- The running register -------------------------------------------------------------------

using Bytes = std::vector<u8>;

constexpr unsigned DEPT_1 = 5001, CASH = 701;
constexpr u32 STORE_RECORDS = 4, HOURLY = 10;  // format 0, no groups: the 10-byte head only

class FtpStoreRun : public PcSaleRun {
 protected:
  // The store of `format` with records of `size` bytes and the layout bits, behind the
  // factory files; then the register starts.
  void Begin(int format, u16 size = HOURLY, u8 layout = 0) {
    size_ = size;
    r_->PatchAm(AM_FileBase.offset + 4 * (FILE_FTP_STORE - FIRST_FILE_NUMBER), LeBytes(BASE, 4));
    r_->PatchAm(AM_DataMemSize.offset, LeBytes(BASE + 10 + STORE_RECORDS * size, 4));
    r_->PatchAm(AM_FtpStoreCount.offset, LeBytes(STORE_RECORDS, 2));
    r_->PatchAm(AM_FtpRecSize.offset, LeBytes(size, 2));
    r_->PatchAm(AM_FtpTaxMask.offset, {0, layout});
    r_->SetParam(P_FISCAL_TYPE, static_cast<u8>(format));
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
    ASSERT_TRUE(r_->Start()) << r_->Log();
  }
  // A cash sale of `amount` (digits of the smallest unit) on department 1 at the clock time.
  void Sell(const std::string& hhmmss, const std::string& amount,
            const std::string& ddmmyyyy = "13122026") {
    ASSERT_EQ(r_->Answer("clock " + hhmmss + " " + ddmmyyyy), (Bytes{0x06, 0x00})) << r_->Log();
    std::string keys = "keys";
    for (char digit : amount) keys += " " + std::to_string(static_cast<unsigned>(digit));
    keys += " " + std::to_string(DEPT_1) + " " + std::to_string(CASH);
    const std::string reply = r_->Request(keys);
    ASSERT_EQ(PcAnswer(reply), (Bytes{0x06, 0x00})) << reply << r_->Log();
  }
  // The store's bytes as the running register holds them: header and records.
  Bytes Store() {
    const u32 length = 8 + STORE_RECORDS * size_;
    const Bytes a = r_->Answer("block R " + std::to_string(BASE) + " " + std::to_string(length));
    return a.size() >= length ? Bytes(a.end() - length, a.end()) : Bytes{};
  }
  static u32 Le(const Bytes& b, std::size_t at, int n) {
    u32 v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + i];
    return v;
  }
  u16 size_ = HOURLY;
};

// Sales at 10:15, 10:59:30 and 11:00:30 land in two hourly records stamped 10:59:00 and
// 11:59:00 (seconds since 2000-01-01 by Python's datetime); the FTP report asked as a Z by
// the PC sends the day's 24 hourly lines, and the store is empty afterwards with its Z count
// one up.
TEST_F(FtpStoreRun, SalesFillTheHourlyStoreAndTheZSendsIt) {
  ASSERT_NO_FATAL_FAILURE(Begin(0));
  ASSERT_NO_FATAL_FAILURE(Sell("101500", "100"));
  ASSERT_NO_FATAL_FAILURE(Sell("105930", "250"));
  ASSERT_NO_FATAL_FAILURE(Sell("110030", "40"));
  Bytes s = Store();
  ASSERT_EQ(s.size(), 8 + STORE_RECORDS * HOURLY) << r_->Log();
  EXPECT_EQ(Le(s, FTP_HEAD, 2), 2u);
  EXPECT_EQ(Le(s, FTP_TAIL, 2), 0u);  // the Z count
  struct Row {
    u32 time, count, amount;
  } rows[] = {{850474740, 2, 350}, {850478340, 1, 40}};
  for (u32 n = 0; n < 2; ++n) {
    SCOPED_TRACE(n + 1);
    const std::size_t rec = 8 + n * HOURLY;
    EXPECT_EQ(Le(s, rec + FTPREC_TIME, 4), rows[n].time);
    EXPECT_EQ(Le(s, rec + FTPREC_COUNT, 2), rows[n].count);
    EXPECT_EQ(Le(s, rec + FTPREC_AMOUNT, 4), rows[n].amount);
  }

  const std::string reply = r_->Request("report UZ120000000");
  EXPECT_EQ(PcAnswer(reply), (Bytes{0x06, 0x00})) << reply;
  std::vector<std::string> lines;
  for (const std::string& t : PcTexts(reply))
    if (t.find("FTP_Report|") != std::string::npos) lines.push_back(t.substr(t.find("FTP_Report|")));
  ASSERT_EQ(lines.size(), 24u) << reply;
  EXPECT_EQ(lines[0], "FTP_Report|13122026|Z0001|0059|0|0,00|0,00");
  EXPECT_EQ(lines[10], "FTP_Report|13122026|Z0001|1059|2|3,50|0,00");
  EXPECT_EQ(lines[11], "FTP_Report|13122026|Z0001|1159|1|0,40|0,00");
  s = Store();
  ASSERT_FALSE(s.empty()) << r_->Log();
  EXPECT_EQ(Le(s, FTP_HEAD, 2), 0u);
  EXPECT_EQ(Le(s, FTP_TAIL, 2), 1u);
  EXPECT_NE(Le(s, FTP_LAST_RUN, 4), 0u);

  // A head written by the PC beyond the capacity counts as an empty store: the report sends
  // no record, and the next sale starts the ring again at record 1.
  ASSERT_EQ(r_->Answer("block W " + std::to_string(BASE) + " 60EA"), (Bytes{0x06, 0x00}))
      << r_->Log();
  const std::string empty = r_->Request("report UX120000000");
  EXPECT_EQ(PcAnswer(empty), (Bytes{0x06, 0x00})) << empty;
  EXPECT_EQ(empty.find("FTP_Report|"), std::string::npos) << empty;
  ASSERT_NO_FATAL_FAILURE(Sell("120500", "75"));
  s = Store();
  ASSERT_FALSE(s.empty()) << r_->Log();
  EXPECT_EQ(Le(s, FTP_HEAD, 2), 1u);
  EXPECT_EQ(Le(s, 8 + FTPREC_TIME, 4), 850481940u);  // 12:59:00
  EXPECT_EQ(Le(s, 8 + FTPREC_AMOUNT, 4), 75u);
}

// Format 11 printed by its report key in lock X shows today's hours; with a date typed before
// the multiply key (DDMMYY) the hours of that day.
TEST_F(FtpStoreRun, Format11PrintsTheDayTypedWithTheMultiplyKey) {
  constexpr unsigned LOCK_CODE_R = 251, LOCK_CODE_X = 252, MULTIPLY = 2, REPORT_120 = 1820;
  ASSERT_NO_FATAL_FAILURE(Begin(11, 10 + 10 + 11, FTP_LAYOUT_NUMBERS | FTP_LAYOUT_TENDERS));
  ASSERT_NO_FATAL_FAILURE(Sell("101500", "100", "13122026"));
  ASSERT_NO_FATAL_FAILURE(Sell("091000", "250", "14122026"));
  const auto report = [&](std::initializer_list<unsigned> keys) {
    const std::size_t before = r_->Printed().size();
    EXPECT_EQ(r_->Keys({LOCK_CODE_X}), 0);
    EXPECT_EQ(r_->Keys(keys), 0) << r_->Log();
    std::vector<std::string> all;
    EXPECT_TRUE(WaitFor(
        [&] {
          all = r_->Printed();
          // The report's title is underlined with "=", and its records close with "=".
          return std::count_if(all.begin() + static_cast<long>(std::min(before, all.size())),
                               all.end(), [](const std::string& l) {
                                 return l.find("=====") != std::string::npos;
                               }) >= 2;
        },
        90000))
        << r_->Log();
    std::vector<std::string> times;
    for (std::size_t i = before; i < all.size(); ++i)
      if (all[i].find("Time ") != std::string::npos) times.push_back(all[i]);
    EXPECT_EQ(r_->Keys({LOCK_CODE_R}), 0);
    return times;
  };
  const std::vector<std::string> today = report({REPORT_120});
  ASSERT_EQ(today.size(), 1u) << testing::PrintToString(today);
  EXPECT_NE(today[0].find("14-12-2026 09:"), std::string::npos) << today[0];
  const std::vector<std::string> entered = report({'1', '3', '1', '2', '2', '6', MULTIPLY,
                                                   REPORT_120});
  ASSERT_EQ(entered.size(), 1u) << testing::PrintToString(entered);
  EXPECT_NE(entered[0].find("13-12-2026 10:"), std::string::npos) << entered[0];
}

}  // namespace
