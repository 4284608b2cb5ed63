// Test support of the service program's screen tests (see screen_fixture.h).
#include "tests/service/screen_fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "service/hal_dalvex.h"
#include "tests/support/program.h"
#include "tests/support/screen.h"

// VGA and dv_mainboard are globals of the whole test process, so both go back to their starting
// values here, or one test's screen would carry over into the next.
void ServiceScreen::TearDown() {
  dvs::VGA_Exit();
  dvs::VGA = dvs::VgaScreen{};
  dvs::dv_mainboard = 10;
}

void ServiceScreen::Open(int w, int h, int bpp) {
  std::filesystem::create_directories(root_ / "/sim");
  // The stream is a temporary that closes at the end of this statement, so the whole file is on
  // disk before VGA_Init runs.
  std::ofstream(root_ / "/sim/fb0.conf")
      << "width=" << w << "\nheight=" << h << "\nbpp=" << bpp << "\n";
  testing::internal::CaptureStdout();
  dvs::VGA_Init();
  testing::internal::GetCapturedStdout();
}

std::uint32_t ServiceScreen::Phys(int x, int y) const {
  // Rows are phys_width pixels long: at width 800 and 2 bytes a pixel, (3, 2) is at (2 * 800 + 3)
  // * 2 = 3206. The caller keeps x and y inside the screen.
  const std::size_t at =
      (static_cast<std::size_t>(y) * dvs::VGA.phys_width + static_cast<std::size_t>(x)) *
      dvs::VGA.bytes_pp;
  // Cleared first, since a pixel of fewer than four bytes fills only part of it.
  std::uint32_t v = 0;
  std::memcpy(&v, dvs::VGA_Fb + at, dvs::VGA.bytes_pp);
  return v;
}

void ServiceScreen::ExpectShotMatchesGolden(const std::string& name) {
  const std::string shot = (root_.path() / "shot.png").string();
  int status = -1;
  RunTool({ProgramPath("fbshot"), shot}, status);
  ASSERT_EQ(status, 0) << "fbshot failed";
  const std::string golden = std::string(JPOS_SOURCE_DIR) + "/tests/service/golden/" + name;
  // The copy comes before the comparison, so an updating run compares the picture with itself.
  if (std::getenv("JPOS_UPDATE_GOLDEN") != nullptr)
    std::filesystem::copy_file(shot, golden, std::filesystem::copy_options::overwrite_existing);
  int w = 0, h = 0, gw = 0, gh = 0;
  std::vector<std::uint32_t> now, expected;
  ASSERT_TRUE(ReadPngRgb(shot, w, h, now));
  ASSERT_TRUE(ReadPngRgb(golden, gw, gh, expected)) << golden;
  // Equal sizes are required first because the loop indexes both pictures with one counter.
  ASSERT_EQ(w, gw);
  ASSERT_EQ(h, gh);
  int differ = 0, first = -1;
  for (std::size_t i = 0; i < now.size(); ++i)
    if (now[i] != expected[i] && differ++ == 0) first = static_cast<int>(i);
  EXPECT_EQ(differ, 0) << name << ": first difference at (" << first % w << ", " << first / w
                       << ")";
}
