// The cold start of the real register program writes the factory records of the
// total-sales, group and department files into jpos.d00; a start refuses and reports a file
// that lies where it must not.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/support/fixtures.h"
#include "tests/support/program.h"

namespace {

TEST(ColdStart, LeavesFactoryDepartmentsAndGroupsInTheDataMemory) {
  TempRoot root;
  {
    Program jpos(root, "jpos");
    ASSERT_EQ(jpos.Wait(90000), 0) << jpos.Log();
  }
  auto d00 = ReadFileBytes(root / "/media/mmcblk0p1/jpos.d00");
  ASSERT_EQ(d00.size(), 8388608u);
  auto text = [&](std::size_t at, std::size_t n) {
    return std::string(d00.begin() + static_cast<long>(at),
                       d00.begin() + static_cast<long>(at + n));
  };
  EXPECT_EQ(text(20, 9), std::string("Tot.Sale\0", 9));
  EXPECT_EQ(text(2890, 9), std::string("Group  1\0", 9));
  EXPECT_EQ(text(2890 + 9 * 86, 9), std::string("Group 10\0", 9));
  EXPECT_EQ(text(3750, 9), std::string("Dept   1\0", 9));
  // Group 1, print routing 0x807F behind the 16-byte name.
  EXPECT_EQ(text(3750 + 16, 3), std::string("\x01\x7F\x80", 3));
  EXPECT_EQ(text(3750 + 92, 9), std::string("Dept   2\0", 9));
  EXPECT_EQ(text(3750 + 49 * 92, 9), std::string("Dept  50\0", 9));
}

// A register whose settings keep grand totals behind the counters, with the factory layout of
// the files: the total-sales file would lie on them, so the register refuses it when it
// loads its memories and says so, and runs on.
TEST(Start, AFileOnTheGrandTotalsIsRefusedAndReported) {
  TempRoot root;
  WriteFactoryFiles(root);
  PatchFile(root / "/media/mmcblk0p1/jpos.jap", 3917, {0x02});
  Program jpos(root, "jpos");
  EXPECT_TRUE(WaitFor(
      [&] {
        return jpos.Log().find(
                   "Record file 17 refused: base inside the counters and grand totals") !=
               std::string::npos;
      },
      90000))
      << jpos.Log();
  EXPECT_EQ(jpos.Log().find("Record file 18"), std::string::npos);
  jpos.Signal(SIGTERM);
  EXPECT_EQ(jpos.Wait(90000), 0) << jpos.Log();
}

}  // namespace
