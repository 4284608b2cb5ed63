// The service codes in the test process: which codes the service test takes, the grand-total
// reset from the two factors of the multiply key, and what the memory reset empties.
#include "app/comm/hwtest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/comm/comm.h"
#include "app/comm/ftpstore.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/options.h"
#include "app/core/wm.h"
#include "app/engine/counters.h"
#include "app/engine/error.h"
#include "tests/support/bcd_text.h"
#include "tests/support/sale.h"

namespace {

// A register in lock P with the grand totals (AM 3917 bit 1).
class ServiceReset : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    LockPosition.set(LOCK_P);
    AM_NumFormat.set(static_cast<u8>(AM_NumFormat.get() | NUMFORMAT_GRAND_TOTALS));
  }
  // The grand totals A and B, behind the counters.
  static std::string Totals() {
    const u32 at = 4u * AM_CounterCount.get();
    return str(LoadBcd(MemPtr + at)) + " " + str(LoadBcd(MemPtr + at + 9));
  }
  static void SetTotals(const char* a, const char* b) {
    const u32 at = 4u * AM_CounterCount.get();
    StoreBcd(MemPtr + at, num(a));
    StoreBcd(MemPtr + at + 9, num(b));
  }
};

// Code 666666: with two factors (the first above zero) A is the first and B the second
// made negative; otherwise both are cleared; a register without grand totals, or with
// option 266, refuses with error 1 and keeps them. Codes below 300 are not taken.
TEST_F(ServiceReset, GrandTotalsFromTheFactors) {
  const struct {
    const char* name;
    int factors;
    const char* first;
    const char* second;
    bool no_totals, option_266;
    u16 error;
    const char* totals;
  } cases[] = {
      {"two factors", 2, "1000", "50", false, false, 0, "1000 -50"},
      {"one factor clears", 0, "0", "0", false, false, 0, "0 0"},
      {"a first factor of 0 clears", 2, "0", "50", false, false, 0, "0 0"},
      {"no grand totals", 2, "1000", "50", true, false, ERR_INVALID_ENTRY, "7 -3"},
      {"option 266", 2, "1000", "50", false, true, ERR_INVALID_ENTRY, "7 -3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetTotals("7", "-3");
    if (c.no_totals)
      AM_NumFormat.set(static_cast<u8>(AM_NumFormat.get() & ~NUMFORMAT_GRAND_TOTALS));
    SetOption(OPT_NO_COUNTER_RESET, c.option_266);
    WM_Factors.set(0, num(c.first));
    WM_Factors.set(1, num(c.second));
    WM_MultiplyCount.set(static_cast<u8>(c.factors));
    ErrorNumber.set(0);
    EXPECT_EQ(HWTest(666666), 1);
    EXPECT_EQ(PendingError(ErrorNumber.get()), c.error);
    if (c.no_totals) AM_NumFormat.set(static_cast<u8>(AM_NumFormat.get() | NUMFORMAT_GRAND_TOTALS));
    EXPECT_EQ(Totals(), c.totals);
    SetOption(OPT_NO_COUNTER_RESET, false);
  }
  EXPECT_EQ(HWTest(299), 0);
}

// Code 4444 empties the invoice store (its count word) and the FTP store's header, the
// records behind them kept; every user report's period times (first sale, last sale, last
// reset) are cleared when the register keeps them (AM 3404 bit 0) and left alone when not.
TEST_F(ServiceReset, MemoryResetEmptiesTheStoresAndThePeriodTimes) {
  constexpr u32 FTP = 50992, INVOICES = FTP + 0x1000;  // behind the factory files
  constexpr u32 PERIOD_TIMES = 12;
  const auto bytes = [](u32 at, u32 n) { return std::vector<u8>(MemPtr + at, MemPtr + at + n); };
  for (const bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "period times kept" : "no period times");
    AM_DataMemSize.set(FTP + 0x10000);
    AM_FileBase.set(INVOICE_FILE - FIRST_FILE_NUMBER, INVOICES);
    AM_InvoiceCount.set(3);
    AM_InvoiceSize.set(20);
    AM_FileBase.set(FILE_FTP_STORE - FIRST_FILE_NUMBER, FTP);
    AM_FtpStoreCount.set(24);
    AM_FtpRecSize.set(10);
    AM_FtpTaxMask.set(0);
    ASSERT_EQ(FtpStoreUsable(), 1);
    const u32 head = FtpStoreHeaderSize();
    std::memset(MemPtr + INVOICES, 0x5A, 2 + 3 * 20);
    std::memset(MemPtr + FTP, 0x5A, head + 24 * 10);
    AM_ReportTimes.set(kept ? REPORT_SALE_TIMES : 0);
    const u32 reports = FileBaseOf(USER_REPORT_PROGRAM_FILE), size = AM_ReportRecSize.get(),
              count = AM_ReportCount.get();
    ASSERT_NE(reports, 0u);
    ASSERT_GE(count, 2u);
    for (u32 r = 1; r <= count; ++r)
      std::memset(MemPtr + reports + r * size - PERIOD_TIMES, 0x33, PERIOD_TIMES);

    ErrorNumber.set(0);
    EXPECT_EQ(HWTest(4444), 1);
    EXPECT_EQ(PendingError(ErrorNumber.get()), 0);

    EXPECT_EQ(bytes(INVOICES, 2), std::vector<u8>(2, 0));
    EXPECT_EQ(bytes(INVOICES + 2, 3 * 20), std::vector<u8>(3 * 20, 0x5A));
    EXPECT_EQ(bytes(FTP, head), std::vector<u8>(head, 0));
    EXPECT_EQ(bytes(FTP + head, 24 * 10), std::vector<u8>(24 * 10, 0x5A));
    for (u32 r = 1; r <= count; ++r)
      EXPECT_EQ(bytes(reports + r * size - PERIOD_TIMES, PERIOD_TIMES),
                std::vector<u8>(PERIOD_TIMES, kept ? 0 : 0x33))
          << "report " << r;
  }
}

}  // namespace
