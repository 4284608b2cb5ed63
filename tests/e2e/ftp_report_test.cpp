// The FTP report asked as a Z over the PC link: the register's report code in the test
// process on serial port 1, sim/pcpeer as the PC receiving each line as a record; afterwards
// the records are marked sent and the store is emptied.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/comm/comm.h"
#include "app/comm/ftpstore.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/datetime.h"
#include "app/core/ftprec.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/tbuffer.h"
#include "sim/lib/pc_client.h"
#include "tests/support/bcd_text.h"
#include "tests/support/pclink_line.h"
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
    ASSERT_TRUE(PcPeerReady(10000)) << peer_->Log();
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

}  // namespace
