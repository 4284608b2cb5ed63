// The storage lines of the information screen: the "df -h" line of a storage folder as the
// screen cuts it, checked against the system's own df on the folder of the test's root.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "service/dv_info.h"
#include "tests/support/fixtures.h"
#include "tests/support/system_df.h"

namespace {

using namespace dvs;
namespace fs = std::filesystem;

std::string Columns(int device, int first, int last) {
  char t[128];
  return DV_FS_info(device, first, last, t, sizeof t) != 0 ? t : "(none)";
}

// The root file system's line: the device name in 20 columns, the size ending in column 30,
// the use in per cent ending in column 55, the folder behind it; the screen's text takes
// those two fields and agrees with df (asked again while the use changes meanwhile).
TEST(ServiceStorage, TheDfLineAndTheScreensTextAgreeWithTheSystemsDf) {
  TempRoot root;
  const std::string line = Columns(0, 1, 200);
  ASSERT_GE(line.size(), 57u) << line;
  EXPECT_EQ(line.substr(0, 21), "/dev/root            ") << line;
  EXPECT_NE(line[29], ' ') << line;
  EXPECT_EQ(line[54], '%') << line;
  EXPECT_EQ(line.substr(55), " /") << line;
  EXPECT_EQ(Columns(0, 56, 57), " /");
  char text[64];
  std::string df, shown;
  for (int attempt = 0; attempt < 5 && (shown != df + " used" || df.empty()); ++attempt) {
    df = SystemDf(root.path());
    ASSERT_EQ(DV_FS_Info_String(0, text, sizeof text), 1);
    shown = text;
  }
  EXPECT_EQ(shown, df + " used");
  // Cut short, the text keeps its first characters.
  ASSERT_EQ(DV_FS_Info_String(0, text, 3), 1);
  EXPECT_EQ(std::string(text), df.substr(0, 2));
}

// A folder that is not there gives 0 and an empty text; so do columns outside the line or
// a device beyond the four.
TEST(ServiceStorage, AMissingFolderOrDeviceGivesNothing) {
  TempRoot root;
  fs::create_directories(root / "/media/mmcblk1p1");
  EXPECT_EQ(Columns(1, 1, 200), "(none)");
  EXPECT_NE(Columns(2, 1, 200), "(none)");
  EXPECT_EQ(Columns(2, 300, 310), "");
  EXPECT_EQ(Columns(4, 1, 200), "(none)");
  EXPECT_EQ(Columns(0, 0, 10), "(none)");
  char text[64] = "old";
  EXPECT_EQ(DV_FS_Info_String(3, text, sizeof text), 0);
  EXPECT_EQ(std::string(text), "");
}

}  // namespace
