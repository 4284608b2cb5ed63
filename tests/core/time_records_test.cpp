// Time records and time lines in-process: the first and last sale of the report periods,
// clerks and salespersons in the data memory, their report lines, the bounds of the blocks
// of clerk and salesperson numbers that name no record, and the time lines exactly as
// printed on 32- and 42-column receipts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/datetime.h"
#include "app/core/lx_jctl.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/timer.h"
#include "app/core/wm.h"
#include "app/engine/recfile.h"
#include "app/files/clerk.h"
#include "app/files/salper.h"
#include "app/reports/sreport.h"
#include "tests/support/sale.h"
#include "tests/support/spooler.h"

namespace {

// 10:00:00 and 10:05:00 on 13 December 2026 in seconds since 2000 (Python:
// (datetime(2026,12,13,10) - datetime(2000,1,1)).total_seconds()).
constexpr u32 T1 = 850471200, T2 = T1 + 300;
constexpr u32 REPORTS_AT = 44000, REPORT_SIZE = 40;  // a free place of the used data memory

void set_now(u32 seconds) {
  MakeDate(seconds, WM_NowTimeDate.ptr());
}

u32 u32_at(u32 at) {
  return LoadLe<u32>(MemPtr + at);
}

u32 block_of(const RecordFile& f, u32 n) {
  return RecordFileBase(f) + RecordStride(f) * n - 32;
}

class TimeRecords : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    WithStaffFiles();
    AM_ClerkOption.set(AM_ClerkOption.get() | CLERK_OPT_SALE_TIMES);
    AM_SalPerOption.set(AM_SalPerOption.get() | SALPER_OPT_SALE_TIMES);
    // Records 32 bytes longer for the times, as many as fit in the place of the file.
    for (const RecordFile* f : {&ClerkFile, &SalPerFile}) {
      const u32 count = RecordCount(*f), size = RecordSize(*f);
      std::memset(MemPtr + RecordFileBase(*f), 0, count * size);
      StoreLe<u16>(AM + f->desc, static_cast<u16>(count * size / (size + 32)));
      AmChanged();
      StoreLe<u16>(AM + f->desc + SDESC_RECSIZE, static_cast<u16>(size + 32));
      AmChanged();
    }
    InitClerk();
    InitSalPer();
    ASSERT_EQ(RecordFileConsistent(ClerkFile), 1);
    ASSERT_EQ(RecordFileConsistent(SalPerFile), 1);
    AM_FileBase.set(USER_REPORT_PROGRAM_FILE - FIRST_FILE_NUMBER, REPORTS_AT);
    AM_ReportCount.set(2);
    AM_ReportRecSize.set(REPORT_SIZE);
    AM_ReportTimes.set(REPORT_SALE_TIMES);
    std::memset(MemPtr + REPORTS_AT, 0, 2 * REPORT_SIZE);
    PrinterSelection.set(32);
  }
  void Sale(u32 at) {
    set_now(at);
    TransactionTime(0);
  }
};

// Two sales: the first-sale time stays the first, the last moves on, in every pair of the
// clerk's and the salesperson's block and in every period record; the clerk report prints
// both with the year, a Z clears the pair of its period; the period reset stores its time,
// which the period lines print as the last Z.
TEST_F(TimeRecords, FirstAndLastSaleOfClerkSalespersonAndPeriod) {
  Sale(T1);
  Sale(T2);
  for (const RecordFile* f : {&ClerkFile, &SalPerFile})
    for (u32 p = 0; p < 4; ++p) {
      EXPECT_EQ(u32_at(block_of(*f, 1) + 8 * p), T1) << p;
      EXPECT_EQ(u32_at(block_of(*f, 1) + 8 * p + 4), T2) << p;
    }
  EXPECT_EQ(u32_at(block_of(ClerkFile, 2)), 0u);
  for (u32 r = 1; r <= 2; ++r) {
    EXPECT_EQ(u32_at(REPORTS_AT + REPORT_SIZE * r - 12), T1);
    EXPECT_EQ(u32_at(REPORTS_AT + REPORT_SIZE * r - 8), T2);
  }

  WM_RepRangeStart.set(1);
  WM_RepPeriod.set(2);
  EXPECT_EQ(TransactionTime(21), 1);
  WM_RepRangeStart.set(2);
  EXPECT_EQ(TransactionTime(21), 0);
  WM_RepRangeStart.set(1);
  EmptySpooler();
  WM_RepFlags.set(REP_Z);
  TransactionTime(11);
  const std::vector<std::string> lines = SpooledText();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "First Sale:     13-12-2026 10:00");
  EXPECT_EQ(lines[1], "Last Sale:      13-12-2026 10:05");
  EXPECT_EQ(u32_at(block_of(ClerkFile, 1) + 16), 0u);
  EXPECT_EQ(u32_at(block_of(ClerkFile, 1) + 8), T1);
  EXPECT_EQ(TransactionTime(21), 0);

  WM_ReportNo.set(2);
  WM_RepFlags.set(0);
  set_now(T2 + 60);
  TransactionTime(1);
  EXPECT_EQ(u32_at(REPORTS_AT + 2 * REPORT_SIZE - 12), 0u);
  EXPECT_EQ(u32_at(REPORTS_AT + 2 * REPORT_SIZE - 4), T2 + 60);
  EmptySpooler();
  TransactionTime(10);
  const std::vector<std::string> z = SpooledText();
  ASSERT_GE(z.size(), 1u);
  EXPECT_EQ(z[0], "Last Z:         13-12-2026 10:06");
}

// A clerk or salesperson number that names no record (0 when option 17 clears the
// salesperson, above the count), or records shorter than the block: nothing is written
// around the file, the report prints nothing and the question answers 0.
TEST_F(TimeRecords, NumbersWithoutARecordTouchNothing) {
  struct Case {
    u16 number;
    u16 record_size;  // 0: as it is
  };
  const u16 count = AM_SalPerCount.get();
  const Case cases[] = {{0, 0}, {static_cast<u16>(count + 1), 0}, {1, 20}};
  for (const Case& c : cases) {
    const u32 base = RecordFileBase(SalPerFile);
    const u16 size = static_cast<u16>(RecordSize(SalPerFile));
    std::vector<u8> before(MemPtr + base - 64, MemPtr + base + size * (count + 2));
    if (c.record_size != 0)
      AM[AM_DESC_SALESPERSONS + SDESC_RECSIZE] = static_cast<u8>(c.record_size);
    AmChanged();
    WM_SalPerNo.set(c.number);
    Sale(T1);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), MemPtr + base - 64)) << c.number;
    WM_RepRangeStart.set(c.number);
    EmptySpooler();
    EXPECT_EQ(TransactionTime(22), 0) << c.number;
    TransactionTime(12);
    EXPECT_TRUE(SpooledText().empty()) << c.number;
    StoreLe<u16>(AM + AM_DESC_SALESPERSONS + SDESC_RECSIZE, size);
    AmChanged();
  }
}

// The time lines as printed: caption, the date from character 9 (16 for the report lines
// on printers of 32 columns and more), the seconds with 100 added, month first (option
// 77), a two-digit year (option 325), the weekday of the pickup on wide printers.
TEST_F(TimeRecords, TimeLinesOn32And42Columns) {
  struct Case {
    int columns, kind, option;
    const char* line;
  };
  const Case cases[] = {
      {42, 3, 0, "Time Out:13-12 10:00"},
      {32, 3, 0, "Time Out:13-12 10:00"},
      {42, 103, 0, "Time Out:13-12 10:00:00"},
      {42, 1, OPT_MONTH_FIRST, "Time In: 12-13 10:00"},
      {42, 5, 0, "First Sale:     13-12-2026 10:00"},
      {32, 6, OPT_TWO_DIGIT_YEAR, "Last Sale:      13-12-26 10:00"},
      {42, 7, OPT_MONTH_FIRST, "Last Z:         12-13-2026 10:00"},
      {42, 10, 0, "Pickup   Sunday 13-12 10:00"},
      {32, 111, 0, "Deliver  Sunday 13-12 10:00:00"},
  };
  for (const Case& c : cases) {
    JCT_PrintLen.store(c.columns);
    if (c.option != 0) SetOption(c.option, true);
    EmptySpooler();
    PrintInOutTime(c.kind, T1);
    const std::vector<std::string> lines = SpooledText();
    ASSERT_EQ(lines.size(), 1u) << c.kind;
    EXPECT_EQ(lines[0], c.line) << c.kind << " on " << c.columns;
    EXPECT_EQ(PrinterSelection.get(), 32) << c.kind;
    if (c.option != 0) SetOption(c.option, false);
  }
}

}  // namespace
