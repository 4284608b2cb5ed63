// The information screen of the service centre run for real: dv_service with the board
// simulator, the Info button touched by touchsim, the terminal's files as fixtures under the
// root. The screen is compared with golden pictures of tests/service/golden, but for the
// storage values (their sizes are the test machine's own); those lines are looked for by
// their labels.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "sim/lib/board_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"
#include "tests/support/screen.h"
#include "tests/support/system_df.h"

namespace {

namespace fs = std::filesystem;
using Rgb = std::vector<std::uint32_t>;

// The pixels in which the screen differs from the golden picture `name`, leaving out the
// rectangles `skip` (x0, y0, x1, y1; exclusive ends); -1 when the sizes differ. With
// JPOS_UPDATE_GOLDEN set the screen becomes the golden picture first.
int differ_from_golden(const TempRoot& root, const std::string& name, int w, int h,
                       const std::vector<std::array<int, 4>>& skip) {
  const std::string path = std::string(JPOS_SOURCE_DIR) + "/tests/service/golden/" + name;
  int gw = 0, gh = 0;
  const Rgb now = FbShot(root, w, h);
  if (now.empty()) return -1;
  if (std::getenv("JPOS_UPDATE_GOLDEN") != nullptr)
    fs::copy_file(root / "/shot.png", path, fs::copy_options::overwrite_existing);
  Rgb golden;
  if (!ReadPngRgb(path, gw, gh, golden) || gw != w || gh != h) return -1;
  int differ = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool skipped = false;
      for (const auto& s : skip) skipped |= x >= s[0] && x < s[2] && y >= s[1] && y < s[3];
      if (!skipped && now[y * w + x] != golden[y * w + x]) ++differ;
    }
  return differ;
}

struct Layout {
  int w, h;
  bool mainboard8;
  ScreenPoint info, esc, shutdown;          // panel pixels
  std::vector<std::array<int, 4>> storage;  // the storage values, panel pixels
};
// Landscape 1024 x 600; portrait: the 800 x 600 panel of mainboard 8, the drawing's (x, y)
// at the panel's (799 - y, x).
const Layout LANDSCAPE{1024,
                       600,
                       false,
                       {549, 480},
                       {949, 40},
                       {149, 480},
                       {{588, 325, 1024, 341}, {354, 325, 500, 356}, {588, 340, 1024, 356}}};
const Layout PORTRAIT{800, 600, true, {194, 399}, {759, 549}, {194, 149}, {{324, 263, 385, 600}}};

struct Fixture {
  bool boot_loader = true;
  bool key = true;
  bool media = true;
};

class ServiceInfo : public ::testing::Test {
 protected:
  // The service centre, Info; once the screen equals the golden picture (within 20 s) ESC
  // and Shutdown. The picture's difference and the program's output.
  int Show(const Layout& l, const Fixture& f, const std::string& golden, std::string& log,
           const std::vector<std::string>& controls = {"machinetype 4"}) {
    std::ostringstream conf;
    conf << "width=" << l.w << "\nheight=" << l.h << "\nbpp=16\n";
    WriteFileText(root_ / "/sim/fb0.conf", conf.str());
    for (const char* d : {"/home/root", "/sys/class/gpio", "/dev/input"})
      fs::create_directories(root_ / d);
    if (l.mainboard8) WriteFileText(root_ / "/proc/sys/kernel/hostname", "am335x-evm\n");
    WriteFileText(root_ / "/proc/sys/kernel/osrelease", "4.14.40-dv7\n");
    WriteFileText(root_ / "/proc/sys/kernel/version", "#3 SMP PREEMPT Tue Jun 2 2020\n");
    WriteFileText(root_ / "/etc/version", "20200602\n");
    WriteFileText(root_ / "/home/root/ip-eth0", "192.168.7.42\n");
    if (f.boot_loader) WriteFileText(root_ / "/boot/u-boot-version", "U-Boot 2018.01-dv3\n");
    // The register's files in the fiscal-module folder (the machine type is not 0): the
    // release behind the first "JA1" (mainboard 8: "JB1") of the program.
    const std::string mark = l.mainboard8 ? "JB1" : "JA1";
    WriteFileText(root_ / "/home/root/app_fm/jpos10",
                  std::string("\x7f"
                              "ELF..J..JA...",
                              13) +
                      mark + ".07.12 rel" + std::string(1, '\0') + "tail " + mark + ".99");
    WriteFileText(root_ / "/home/root/app_fm/jpos8", std::string("\x7f"
                                                                 "ELF.....",
                                                                 8) +
                                                         mark + ".07.12 rel" +
                                                         std::string(1, '\0'));
    WriteFileText(root_ / "/home/root/app_fm/jpos10.jrf", "WE-1.07 20200602 and more");
    if (f.key) WriteFileText(root_.sd() / "jpos.key", "4711002");
    fs::create_directories(root_ / "/sys/block/mmcblk0");
    fs::create_directories(root_.sd());
    if (f.media)
      for (const char* d :
           {"/sys/block/mmcblk1", "/sys/block/sda", "/media/mmcblk1p1", "/media/sda1"})
        fs::create_directories(root_ / d);
    ::mkfifo((root_ / "/dev/input/event0").c_str(), 0600);
    const int hold = ::open((root_ / "/dev/input/event0").c_str(), O_RDWR | O_NONBLOCK);
    EXPECT_GE(hold, 0);
    std::vector<std::string> board_args;
    if (l.mainboard8) board_args = {"--check", "crc32", "--board", "G"};
    Program board(root_, "boardsim", board_args);
    EXPECT_TRUE(BoardReady(90000)) << board.Log();
    for (const std::string& c : controls) EXPECT_EQ(BoardControl(c), "ok") << c;
    Program service(root_, "dv_service");
    TouchAt(root_, {l.info}, 90000);
    int differ = -1;
    if (std::getenv("JPOS_UPDATE_GOLDEN") != nullptr) {
      // Drawn once the last line stands; a second more for certain.
      WaitFor([&] { return FindText(FbShot(root_, l.w, l.h), l.w, "Serial-number: ").x >= 0; },
              90000);
      ::usleep(1000000);
    }
    WaitFor([&] { return (differ = differ_from_golden(root_, golden, l.w, l.h, l.storage)) == 0; },
            90000);
    screen_ = FbShot(root_, l.w, l.h);
    width_ = l.w;
    TouchAt(root_, {l.esc, l.shutdown}, 90000);
    EXPECT_EQ(service.Wait(60000), 77) << service.Log();
    log = service.Log();
    ::close(hold);
    return differ;
  }
  bool Shows(const std::string& text) { return FindText(screen_, width_, text).x >= 0; }

  UtcTimeZone utc_;
  TempRoot root_;
  Rgb screen_;
  int width_ = 0;
};

TEST_F(ServiceInfo, LandscapeWithEveryFileAndMedium) {
  std::string log;
  const std::string df_before = SystemDf(root_.path());
  EXPECT_EQ(Show(LANDSCAPE, {}, "info_landscape.png", log), 0) << log;
  for (const char* label : {"Root-FS    ", "int. SD-Card ", "ext. SD-Card ", "USB-stick  "})
    EXPECT_TRUE(Shows(label)) << label;
  // The root file system's size and use as the system's df gives them (before or after the
  // screen was drawn, should the use have changed meanwhile).
  const std::string df_after = SystemDf(root_.path());
  EXPECT_TRUE(Shows("Root-FS    " + df_before + " used") ||
              Shows("Root-FS    " + df_after + " used"))
      << df_before << " / " << df_after;
  EXPECT_TRUE(Shows("YMT - Version: ") && Shows("JA1.07.12 rel"));
  EXPECT_TRUE(Shows("Serial-number: ") && Shows("4711002"));
  EXPECT_TRUE(Shows("Version of font: WE-1.07 2020060"));
}

TEST_F(ServiceInfo, PortraitOnTheSmallBoard) {
  std::string log;
  EXPECT_EQ(Show(PORTRAIT, {}, "info_portrait.png", log), 0) << log;
}

TEST_F(ServiceInfo, WithoutBootLoaderFileKeyOrRemovableMedia) {
  // Machine type 0: the register's files are looked for in the data folder, where there are
  // none: no release, the font version "1-WE".
  std::string log;
  EXPECT_EQ(Show(LANDSCAPE, {.boot_loader = false, .key = false, .media = false}, "info_bare.png",
                 log, {"machinetype 0"}),
            0)
      << log;
  EXPECT_TRUE(Shows("Root-FS    ") && Shows("int. SD-Card "));
  EXPECT_FALSE(Shows("ext. SD-Card "));
  EXPECT_FALSE(Shows("USB-stick  "));
  EXPECT_TRUE(Shows("Version of font: 1-WE"));
}

}  // namespace
