// The register program started for real under a temporary root.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/support/fixtures.h"
#include "tests/support/program.h"

namespace {

namespace fs = std::filesystem;

// Runs the program twice on one temporary root: the first run must exit with 0 and leave three
// files of exact size, the second must keep running until SIGTERM ends it.
TEST(Start, FirstStartCreatesTheMemoryFilesAndTheSecondRunsUntilStopped) {
  TempRoot root;
  {
    Program jpos(root, "jpos");
    EXPECT_EQ(jpos.Wait(90000), 0) << jpos.Log();
  }
  fs::path sd = root / "/media/mmcblk0p1";
  // Fatal size checks, since the header comparisons below read nine bytes unchecked.
  ASSERT_EQ(fs::file_size(sd / "jpos.jap"), 5111u);
  ASSERT_EQ(fs::file_size(sd / "jpos.j00"), 10388u);
  ASSERT_EQ(fs::file_size(sd / "jpos.d00"), 8388608u);
  auto jap = ReadFileBytes(sd / "jpos.jap");
  auto j00 = ReadFileBytes(sd / "jpos.j00");
  EXPECT_EQ(std::string(jap.begin(), jap.begin() + 9), "JAPP 1.00");
  EXPECT_EQ(std::string(j00.begin(), j00.begin() + 9), "JTXT 1.00");

  Program jpos(root, "jpos");
  ASSERT_TRUE(jpos.WaitStarted()) << jpos.Log();
  // Here -1 means still running after 500 ms, so even a clean exit with 0 fails.
  EXPECT_EQ(jpos.Wait(500), -1) << "the second start ended: " << jpos.Log();
  jpos.Signal(SIGTERM);
  EXPECT_EQ(jpos.Wait(90000), 0) << jpos.Log();
}

}  // namespace
