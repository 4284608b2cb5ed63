// Tenders in the running register: sales keyed on the PC link's remote keyboard (sim/pcpeer)
// and paid with the tender keys, on the board simulator's printer and drawers; the totals read
// back from the data memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "sim/lib/board_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/pcpeer.h"

namespace {

using Bytes = std::vector<u8>;

constexpr unsigned DEPT_1 = 5001, CASH = 701;

void SellingSettings(PcRegister& r) {
  r.PatchAm(AM_ClerkCount.offset, {0, 0});
  r.PatchAm(AM_SalPerCount.offset, {0, 0});
  r.SetParam(P_RECEIPT_TYPE, 1);
  r.SetParam(P_RECEIPT_PORT, 0);
}

TEST(TenderKeys, Probe) {
  TempRoot root;
  PcRegister r(root);
  SellingSettings(r);
  ASSERT_TRUE(r.Start()) << r.Log();
  EXPECT_EQ(r.Keys({'3', '0', '3', DEPT_1, CASH}), 0) << r.Log();
  EXPECT_TRUE(r.WaitPrinted("Tender 1"));
  EXPECT_EQ(r.Keys({'3', '0', '3', DEPT_1, '1', '0', '0', '0', CASH}), 0) << r.Log();
  EXPECT_TRUE(r.WaitPrinted("Change"));
  ASSERT_EQ(r.Stop(), 0);
  for (const auto& l : r.Printed()) std::printf("[%s]\n", l.c_str());
  for (const auto& [k, v] : BoardState()) std::printf("%s=%s\n", k.c_str(), v.c_str());
}

}  // namespace
