// Sales through stops of the program: the register with the board simulator takes its keys
// from a serial keyboard on port 1 whose touch layout puts the digits, departments 1 and 2
// and a tender key on its keys. A sale that has ended survives a kill at once; a sale cut off
// in the middle, by a kill or by the end of the program, leaves no trace on the card, even
// after the deferred save fell due while it was open. The totals and counters are read back
// from the files on the card.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <string>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "app/core/params.h"
#include "app/engine/counters.h"
#include "app/engine/keyboard.h"
#include "sim/lib/board_client.h"
#include "sim/lib/pty.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"
#include "tests/support/sale.h"

namespace {

constexpr u32 TOUCH_LAYOUT_FILE = 51;      // its file number
constexpr u32 LAYOUT_BASE = 51200;         // behind the factory files
constexpr u16 LAYOUT_SIZE = 26 + 2 * 256;  // a name, then 256 key codes
constexpr u32 LAYOUT_ATTRIBUTES = 256;     // attribute bytes in front of the records

// The function code of the key that byte c of the keyboard presses.
u16 code_for(int c) {
  if (c >= '0' && c <= '9') return static_cast<u16>(c);
  if (c == 'A') return 5001;  // department 1
  if (c == 'B') return 5002;  // department 2
  if (c == 'T') return 700;   // a tender
  return 0;
}

// Settings of the cold-started register for the test: no clerks or salespersons (their file
// does not exist yet), a serial keyboard on port 1 (P118 = 1) and its touch layout.
void prepare(const TempRoot& root) {
  const auto sd = root.sd();
  auto u16_at = [](u16 v) { return std::vector<unsigned char>{u8(v), u8(v >> 8)}; };
  PatchFile(sd / "jpos.jap", AM_ClerkCount.offset, u16_at(0));
  PatchFile(sd / "jpos.jap", AM_SalPerCount.offset, u16_at(0));
  PatchFile(sd / "jpos.jap", static_cast<std::size_t>(ParamOffset(P_SERIAL_KEYBOARD)), {1});
  PatchFile(sd / "jpos.jap", AM_TouchLayout.offset, u16_at(1));
  PatchFile(sd / "jpos.jap", AM_TouchLayoutSize.offset, u16_at(LAYOUT_SIZE));
  PatchFile(sd / "jpos.jap", AM_FileBase.offset + 4 * (TOUCH_LAYOUT_FILE - 17),
            {u8(LAYOUT_BASE), u8(LAYOUT_BASE >> 8), u8(LAYOUT_BASE >> 16), 0});
  // Byte c of the keyboard is touch position c - 1 of the layout.
  for (int c = 1; c <= 156; ++c)
    if (u16 code = code_for(c); code != 0)
      PatchFile(sd / "jpos.d00",
                LAYOUT_BASE + LAYOUT_ATTRIBUTES + 26 + 2 * KMap156[static_cast<std::size_t>(c - 1)],
                u16_at(code));
}

// Departments 1 and 2 and the receipt counter as the files on the card hold them.
std::string on_card(const TempRoot& root) {
  const auto jap = ReadFileBytes(root.sd() / "jpos.jap");
  const auto d00 = ReadFileBytes(root.sd() / "jpos.d00");
  if (jap.size() != AM_SIZE || d00.size() != DATA_MEM_SIZE || !DataMemoryAllocate()) return "?";
  std::memcpy(AM, jap.data(), AM_SIZE);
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
  ASSERT_TRUE(BoardReady(10000)) << board.Log();
  {
    Program jpos(root, "jpos");  // the cold start
    ASSERT_EQ(jpos.Wait(20000), 0) << jpos.Log();
  }
  prepare(root);
  SimPty keyboard = OpenSimPty("/dev/ttyS0");
  ASSERT_GE(keyboard.master, 0);
  ASSERT_EQ(on_card(root), "0 0 0, 0 0 0, receipt 0");

  // One start of the register: `typed` on the keyboard, then the program stopped by `sig`
  // once it has said `line` for the `times`-th time (counted over all starts).
  int starts = 0;
  auto run = [&](const char* typed, const char* line, int times, int sig) {
    Program reg(root, "jpos_sale");
    ++starts;
    ASSERT_TRUE(WaitFor([&] { return count(reg.Log(), "loop\n") == starts; }, 20000)) << reg.Log();
    WritePty(keyboard.master, typed, std::strlen(typed));
    ASSERT_TRUE(WaitFor([&] { return count(reg.Log(), line) >= times; }, 20000)) << reg.Log();
    reg.Signal(sig);
    const int status = reg.Wait(10000);
    if (sig == SIGTERM) {
      EXPECT_EQ(status, 0) << reg.Log();
    }
  };

  // A sale of 12,50 on department 1 ended, and the program killed at once.
  run("1250AT", "sale ended\n", 1, SIGKILL);
  EXPECT_EQ(on_card(root), "1 1 1250, 0 0 0, receipt 1");
  // 3,00 on department 2; the deferred save falls due while the sale is open; killed.
  run("300B", "save due during a sale\n", 1, SIGKILL);
  EXPECT_EQ(on_card(root), "1 1 1250, 0 0 0, receipt 1");
  // The same, but the program ends in order (it saves what is pending at its end).
  run("300B", "save due during a sale\n", 2, SIGTERM);
  EXPECT_EQ(on_card(root), "1 1 1250, 0 0 0, receipt 1");
  // The register goes on from the last ended sale: the next one is receipt 2.
  run("300BT", "sale ended\n", 2, SIGKILL);
  EXPECT_EQ(on_card(root), "1 1 1250, 1 1 300, receipt 2");
  CloseSimPty(keyboard);
}

}  // namespace
