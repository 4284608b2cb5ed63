// Sales through stops of the program: the register (watched by tests/programs/jpos_sale) with
// the board simulator takes its keys from a serial keyboard (the digits, departments 1 and 2
// and the cash key). A sale that has ended survives a kill at once; a sale cut off in the
// middle, by a kill or by the end of the program, leaves no trace on the card, even after the
// deferred save fell due while it was open. The totals and counters are read back from the
// files on the card.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <string>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "app/core/options.h"
#include "app/engine/counters.h"
#include "sim/lib/board_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/program.h"
#include "tests/support/sale.h"

namespace {

constexpr u16 DEPT_1 = 5001, DEPT_2 = 5002, CASH = 701;

// Departments 1 and 2 and the receipt counter as the files on the card hold them.
std::string on_card(const TempRoot& root) {
  const auto jap = ReadFileBytes(root.sd() / "jpos.jap");
  const auto d00 = ReadFileBytes(root.sd() / "jpos.d00");
  if (jap.size() != AM_SIZE || d00.size() != DATA_MEM_SIZE || !DataMemoryAllocate()) return "?";
  std::memcpy(AM, jap.data(), AM_SIZE);
  AmChanged();
  std::memcpy(MemPtr, d00.data(), DATA_MEM_SIZE);
  std::string out;
  for (int n : {1, 2}) {
    const DeptBlock d = DeptTotals(n);
    out += d.counter + " " + d.quantity + " " + d.amount + ", ";
  }
  out += "receipt " + std::to_string(RWCounter(0, COUNTER_RECEIPT, 0));
  DataMemoryFree();
  return out;
}

int count(const std::string& text, const std::string& line) {
  int n = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

TEST(SaleStops, AnEndedSaleSurvivesAndAnOpenOneLeavesNoTrace) {
  TempRoot root;
  Program board(root, "boardsim");
  ASSERT_TRUE(BoardReady(90000)) << board.Log();
  {
    Program jpos(root, "jpos");  // the cold start
    ASSERT_EQ(jpos.Wait(90000), 0) << jpos.Log();
  }
  SerialKeys keyboard(root, {DEPT_1, DEPT_2, CASH});
  SetFileOption(root, OPT_OPEN_DRAWER_OK);  // the cash key opens drawer 1; nobody closes it
  ASSERT_EQ(on_card(root), "0 0 0, 0 0 0, receipt 0");

  // One start of the register: keys typed, then the program stopped by `sig` once it has
  // said `line` for the `times`-th time (counted over all starts).
  int starts = 0;
  auto run = [&](std::string_view typed, std::initializer_list<u16> codes, const char* line,
                 int times, int sig) {
    Program reg(root, "jpos_sale");
    ++starts;
    ASSERT_TRUE(WaitFor([&] { return count(reg.Log(), "loop\n") == starts; }, 90000)) << reg.Log();
    keyboard.Keys(typed, codes);
    ASSERT_TRUE(WaitFor([&] { return count(reg.Log(), line) >= times; }, 90000)) << reg.Log();
    reg.Signal(sig);
    const int status = reg.Wait(90000);
    if (sig == SIGTERM) {
      EXPECT_EQ(status, 0) << reg.Log();
    }
  };

  // A sale of 12,50 on department 1 ended, and the program killed at once.
  run("1250", {DEPT_1, CASH}, "sale ended\n", 1, SIGKILL);
  EXPECT_EQ(on_card(root), "1 1 1250, 0 0 0, receipt 1");
  // 3,00 on department 2; the deferred save falls due while the sale is open; killed.
  run("300", {DEPT_2}, "save due during a sale\n", 1, SIGKILL);
  EXPECT_EQ(on_card(root), "1 1 1250, 0 0 0, receipt 1");
  // The same, but the program ends in order (it saves what is pending at its end).
  run("300", {DEPT_2}, "save due during a sale\n", 2, SIGTERM);
  EXPECT_EQ(on_card(root), "1 1 1250, 0 0 0, receipt 1");
  // The register goes on from the last ended sale: the next one is receipt 2.
  run("300", {DEPT_2, CASH}, "sale ended\n", 2, SIGKILL);
  EXPECT_EQ(on_card(root), "1 1 1250, 1 1 300, receipt 2");
}

}  // namespace
