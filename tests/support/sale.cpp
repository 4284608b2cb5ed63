// Test support: a register ready to sell (see sale.h).
#include "tests/support/sale.h"

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/defaults.h"
#include "app/core/hw_mlinux.h"
#include "app/core/lx_jctl.h"
#include "app/core/wm.h"
#include "app/engine/depart.h"
#include "app/engine/group.h"
#include "app/files/clerk.h"
#include "app/files/salper.h"
#include "app/reports/totals.h"
#include "tests/support/bcd_text.h"
#include "tests/support/spooler.h"

namespace {

// The totals of department n start at 3750 + 92 * (n - 1) + 24, so department 1 reads at 3774 and
// department 2 at 3866.
constexpr u32 DEPT_BASE = 3750, DEPT_SIZE = 92, DEPT_TOTALS = 24;
constexpr u8 ALL_FIELDS = 0xFF;

}  // namespace

void SaleMemories::SetUp() {
  FactoryMemories::SetUp();
  // A failed ASSERT_EQ leaves this function at once, so no records are written unless the start
  // succeeded.
  ASSERT_EQ(HW_HardInit(), 0);
  InitTotSal();
  InitGroup();
  InitDept();
  JCT_PrintStatus.store(1);
  JCT_run.store(1);
  JCT_PrintLen.store(42);
  SetParam(9, 1);  // the receipt on the internal printer
  SetParam(10, 0);
  AM_ClerkCount.set(0);
  AM_SalPerCount.set(0);
  ReadyToSell();
}

void ReadyToSell() {
  WM_ReceiptOn.set(1);
  WM_ReceiptOnDefault.set(1);
  WM_Decimals.set(2);
  WM_ClerkNo.set(1);
  LockPosition.set(LOCK_R);
  EmptySpooler();
}

void SaleMemories::TearDown() {
  JCT_run.store(0);
  JCT_PrintStatus.store(0);
  JCT_PrintLen.store(0);
  EmptySpooler();
  FactoryMemories::TearDown();
}

void WithStaffFiles() {
  AM_ClerkCount.set(LoadLe<u16>(DefApp + AM_DESC_CLERKS));
  AM_SalPerCount.set(LoadLe<u16>(DefApp + AM_DESC_SALESPERSONS));
  InitClerk();
  InitSalPer();
  WM_ClerkNo.set(1);
  WM_SalPerNo.set(1);
}

void SetPeriodWidths(int period) {
  // The table holds four entries per period, of which the first three are used: period 2 takes
  // entries 8, 9 and 10.
  WM_CntWidth.set(AM_PeriodWidths[4 * period]);
  WM_QtyWidth.set(AM_PeriodWidths[4 * period + 1]);
  WM_AmtWidth.set(AM_PeriodWidths[4 * period + 2]);
}

// The widths and DataOffset are shared state set up for ReadTotal and are not put back, so a
// caller that needs its own must set them again.
TotalBlock TotalBlockAt(u32 at, int period, u8 mask, bool* active) {
  SetPeriodWidths(period);
  DataOffset = at;
  TotalBlock b;
  const int r = ReadTotal(mask, b);
  if (active != nullptr) *active = r == 1;
  return b;
}

DeptBlock DeptTotals(int n) {
  return TotalsAt(DEPT_BASE + DEPT_SIZE * static_cast<u32>(n - 1) + DEPT_TOTALS);
}

DeptBlock TotalsAt(u32 at) {
  const TotalBlock b = TotalBlockAt(at, 0, ALL_FIELDS);
  // The counted flag shares the counter's first byte with the number, so it is read first and then
  // cleared in a copy, or it would reach the counter's text.
  const bool counted = (b.field[TOT_COUNTER].b[0] & TOTAL_COUNTED) != 0;
  Bcd c = b.field[TOT_COUNTER];
  c.b[0] = static_cast<u8>(c.b[0] & ~TOTAL_COUNTED);
  return {str(c), str(b.field[TOT_QUANTITY]), str(b.field[TOT_AMOUNT]), str(b.field[TOT_QUANTITY2]),
          counted};
}

std::vector<std::string> SpooledText() {
  std::vector<std::string> lines = SpooledLines(true);
  // Only bytes below 0x20 go from the front, so leading blanks (0x20) keep a line's indent. A line
  // of nothing but blanks becomes empty yet keeps its place in the list.
  for (std::string& s : lines) {
    while (!s.empty() && static_cast<u8>(s.front()) < 0x20) s.erase(s.begin());
    while (!s.empty() && s.back() == ' ') s.pop_back();
  }
  return lines;
}
