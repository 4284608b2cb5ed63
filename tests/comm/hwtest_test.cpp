// The service codes in the test process: which codes the service test takes, and the
// grand-total reset from the two factors of the multiply key.
#include "app/comm/hwtest.h"

#include <gtest/gtest.h>

#include <string>

#include "app/comm/comm.h"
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

}  // namespace
