// The settings menu of the service centre run for real: dv_service with the board simulator,
// touches by touchsim. One table of touches and what they leave: the backlight file, the
// settings file and the board's printer. Every row ends by ESC and the service centre's
// Shutdown, so that the touches before were all taken.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>

#include "sim/lib/board_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"
#include "tests/support/screen.h"

namespace {

namespace fs = std::filesystem;
using Rgb = std::vector<std::uint32_t>;

constexpr const char* BACKLIGHT = "/sys/class/backlight/omap-dmtimer-bl/brightness";
constexpr const char* SETTINGS = "/home/root/dv_settings.ini";

// Places on the 1024 x 600 panel (uncalibrated): the service centre's Settings and Shutdown,
// the settings menu's buttons.
constexpr ScreenPoint CENTRE_SETTINGS{549, 280}, CENTRE_SHUTDOWN{149, 480};
constexpr ScreenPoint TEST{149, 280}, TFT_DOWN{549, 180}, LCD_DOWN{549, 280}, TFT_UP{669, 180},
    DARK_DOWN{549, 380}, DARK_UP{669, 380}, ESC{949, 40};
// The 800 x 600 panel of mainboard 8, drawn in portrait: the drawing's (x, y) is the panel's
// (799 - y, x).
constexpr ScreenPoint P_CENTRE_SETTINGS{444, 399}, P_CENTRE_SHUTDOWN{194, 149}, P_PRINTER{379, 99},
    P_ESC{759, 549};

// The portrait drawing (600 x 800) of an 800 x 600 panel picture.
Rgb portrait(const Rgb& panel) {
  Rgb d(600 * 800);
  for (int y = 0; y < 800; ++y)
    for (int x = 0; x < 600; ++x) d[y * 600 + x] = panel[x * 800 + (799 - y)];
  return d;
}

struct FileState {
  std::string bytes;
  fs::file_time_type time;
};
FileState state_of(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return {};
  return {ReadFileText(p), fs::last_write_time(p, ec)};
}

struct Row {
  std::string name;
  std::vector<ScreenPoint> touches;  // in the settings menu
  std::vector<std::string> controls = {};
  std::vector<std::string> board_args = {};
  std::string backlight = "99\n";  // level 8 of the 10-inch screen
  std::optional<std::string> settings = "; settings\r\nTFT_BACKLIGHT=8\r\n";  // none: no file
  bool settings_folder = false;  // a folder in place of the settings file
  std::string shown = "";        // on the screen after the touches
  bool mainboard8 = false;
  std::string golden = "";  // the menu before the touches
  // What the root holds afterwards; the board's state; the backlight and settings files
  // as they were before.
  std::function<void(const TempRoot&, std::map<std::string, std::string>&, const FileState&,
                     const FileState&, const Rgb&)>
      check;
};
// What a failure and the test list show of a case.
void PrintTo(const Row& c, std::ostream* os) { *os << c.name; }

std::string settings_line(const TempRoot& root, const std::string& key) {
  const std::string text = ReadFileText(root / SETTINGS);
  const auto at = text.find(key + "=");
  if (at == std::string::npos) return "";
  return text.substr(at, text.find('\r', at) - at);
}

std::vector<Row> rows() {
  return {
      {.name = "TftUpAtEightWritesNothing",
       .touches = {TFT_UP, TFT_UP},
       .check =
           [](const TempRoot& root, auto&, const FileState& light, const FileState& ini, auto&) {
             const FileState l = state_of(root / BACKLIGHT), s = state_of(root / SETTINGS);
             EXPECT_EQ(l.bytes, light.bytes);
             EXPECT_EQ(l.time, light.time);
             EXPECT_EQ(s.bytes, ini.bytes);
             EXPECT_EQ(s.time, ini.time);
           }},
      {.name = "TftDownWritesBoth",
       .touches = {TFT_DOWN, TFT_DOWN},
       .check =
           [](const TempRoot& root, auto&, auto&, auto&, auto&) {
             EXPECT_EQ(ReadFileText(root / BACKLIGHT), "85");  // level 6
             EXPECT_EQ(settings_line(root, "TFT_BACKLIGHT"), "TFT_BACKLIGHT=6");
           }},
      {.name = "DarkUpStopsAtSeven",
       .touches = {DARK_UP, DARK_UP, DARK_UP, DARK_UP, DARK_UP, DARK_UP},
       .check =
           [](const TempRoot& root, auto& board, auto&, auto&, auto&) {
             EXPECT_EQ(board["energy"], "7");
             EXPECT_EQ(settings_line(root, "PRN_ENLEVEL"), "PRN_ENLEVEL=7");
             // Four steps from 3 were sent, the others not.
             const std::string log = ReadFileText(root / "/sim/board.log");
             EXPECT_EQ(CountOf(log, "LL 1 07\n"), 1);
             EXPECT_EQ(CountOf(log, "LL 1 08\n"), 0);
           }},
      {.name = "DarkDownStopsAtZero",
       .touches = {DARK_DOWN, DARK_DOWN, DARK_DOWN, DARK_DOWN, DARK_DOWN},
       .check =
           [](const TempRoot& root, auto& board, auto&, auto&, auto&) {
             EXPECT_EQ(board["energy"], "0");
             EXPECT_EQ(settings_line(root, "PRN_ENLEVEL"), "PRN_ENLEVEL=0");
           }},
      {.name = "LcdDownOnAGraphicDisplay",
       .touches = {LCD_DOWN},
       .board_args = {"--display", "R"},
       .check =
           [](const TempRoot& root, auto&, auto&, auto&, auto&) {
             EXPECT_EQ(settings_line(root, "LCD_CONTRAST"), "LCD_CONTRAST=15");
             EXPECT_EQ(CountOf(ReadFileText(root / "/sim/board.log"), "GY 1 0F\n"), 1);
           }},
      {.name = "PrinterTypeOnTheSmallBoard",
       .touches = {P_PRINTER},
       .controls = {"printertype 104"},
       .mainboard8 = true,
       .check =
           [](const TempRoot& root, auto& board, auto&, auto&, const Rgb& after) {
             EXPECT_EQ(board["printertype"], "105");
             EXPECT_EQ(settings_line(root, "PRN_TYPE"), "PRN_TYPE=105");
             EXPECT_GE(FindText(after, 600, " CAPD347 - 80mm").x, 0);
           }},
      // A settings file that is missing or empty is made with the setting; one that cannot
      // be written is said to be so on the screen.
      {.name = "NoSettingsFile",
       .touches = {TFT_DOWN},
       .settings = std::nullopt,
       .check = [](const TempRoot& root, auto&, auto&, auto&,
                   auto&) { EXPECT_EQ(ReadFileText(root / SETTINGS), "TFT_BACKLIGHT=7\r\n"); }},
      {.name = "EmptySettingsFile",
       .touches = {DARK_UP},
       .settings = "",
       .check = [](const TempRoot& root, auto&, auto&, auto&,
                   auto&) { EXPECT_EQ(ReadFileText(root / SETTINGS), "PRN_ENLEVEL=4\r\n"); }},
      {.name = "SettingsFileCannotBeWritten",
       .touches = {TFT_DOWN},
       .settings = std::nullopt,
       .settings_folder = true,
       .shown = "Settings not saved in /home/root/dv_settings.ini",
       .check =
           [](const TempRoot& root, auto&, auto&, auto&, auto&) {
             EXPECT_TRUE(fs::is_directory(root / SETTINGS));
             EXPECT_NE(ReadFileText(root / BACKLIGHT), "99\n");  // applied all the same
           }},
      {.name = "WithoutPrinter",
       .touches = {TEST, DARK_UP, DARK_DOWN},
       .controls = {"printertype 0"},
       .golden = "settings_no_printer.png",
       .check =
           [](const TempRoot& root, auto& board, auto&, const FileState& ini, auto&) {
             EXPECT_EQ(board["energy"], "3");
             EXPECT_EQ(ReadFileText(root / SETTINGS), ini.bytes);
             EXPECT_EQ(CountOf(ReadFileText(root / "/sim/board.log"), "LE "), 0);
           }},
  };
}

class ServiceSettings : public ::testing::TestWithParam<Row> {};

TEST_P(ServiceSettings, Touches) {
  const Row& r = GetParam();
  UtcTimeZone utc;
  TempRoot root;
  WriteFileText(root / "/sim/fb0.conf", r.mainboard8 ? "width=800\nheight=600\nbpp=16\n"
                                                     : "width=1024\nheight=600\nbpp=16\n");
  for (const char* d : {"/home/root", "/sys/class/gpio", "/dev/input", "/sys/block/mmcblk0"})
    fs::create_directories(root / d);
  fs::create_directories(root.sd());
  if (r.mainboard8) WriteFileText(root / "/proc/sys/kernel/hostname", "am335x-evm\n");
  WriteFileText(root / BACKLIGHT, r.backlight);
  if (r.settings) WriteFileText(root / SETTINGS, *r.settings);
  if (r.settings_folder) fs::create_directories(root / SETTINGS);
  ASSERT_EQ(::mkfifo((root / "/dev/input/event0").c_str(), 0600), 0);
  const int hold = ::open((root / "/dev/input/event0").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(hold, 0);
  std::vector<std::string> board_args = r.board_args;
  if (r.mainboard8) board_args.insert(board_args.end(), {"--check", "crc32", "--board", "G"});
  Program board(root, "boardsim", board_args);
  ASSERT_TRUE(BoardReady(90000)) << board.Log();
  for (const std::string& c : r.controls) ASSERT_EQ(BoardControl(c), "ok") << c;
  Program service(root, "dv_service");
  TouchAt(root, {r.mainboard8 ? P_CENTRE_SETTINGS : CENTRE_SETTINGS}, 90000);
  const int w = r.mainboard8 ? 800 : 1024;
  // The menu is up once its title stands.
  ASSERT_TRUE(WaitFor(
      [&] {
        const Rgb shot = FbShot(root, w, 600);
        if (shot.empty()) return false;
        return r.mainboard8 ? FindText(portrait(shot), 600, "Dalvex System Settings", 2, 2).x >= 0
                            : FindText(shot, w, "Dalvex System Settings", 2, 2).x >= 0;
      },
      90000))
      << service.Log();
  if (!r.golden.empty()) {
    const std::string path = std::string(JPOS_SOURCE_DIR) + "/tests/service/golden/" + r.golden;
    if (std::getenv("JPOS_UPDATE_GOLDEN") != nullptr) {
      ::usleep(1000000);  // the status lines after the title
      FbShot(root, w, 600);
      fs::copy_file(root / "/shot.png", path, fs::copy_options::overwrite_existing);
    }
    int gw = 0, gh = 0;
    Rgb golden;
    ASSERT_TRUE(ReadPngRgb(path, gw, gh, golden));
    EXPECT_TRUE(WaitFor([&] { return FbShot(root, w, 600) == golden; }, 90000)) << r.golden;
  }
  const FileState light = state_of(root / BACKLIGHT), ini = state_of(root / SETTINGS);
  ::usleep(20000);  // a write after this would show in the file times
  TouchAt(root, r.touches, 90000);
  // ESC re-initialises the board and leaves; then Shutdown. The screen before ESC.
  std::vector<ScreenPoint> leave = {r.mainboard8 ? P_ESC : ESC,
                                    r.mainboard8 ? P_CENTRE_SHUTDOWN : CENTRE_SHUTDOWN};
  Rgb after;
  if (r.mainboard8) {
    // The last touch is taken once the settings file has its new line.
    EXPECT_TRUE(WaitFor([&] { return ReadFileText(root / SETTINGS) != ini.bytes; }, 90000));
    after = portrait(FbShot(root, w, 600));
  }
  if (!r.shown.empty()) {
    EXPECT_TRUE(WaitFor([&] { return FindText(FbShot(root, w, 600), w, r.shown).x >= 0; }, 90000))
        << r.shown;
  }
  TouchAt(root, leave, 90000);
  EXPECT_EQ(service.Wait(60000), 77) << service.Log();
  auto state = BoardState();
  r.check(root, state, light, ini, after);
  ::close(hold);
}

INSTANTIATE_TEST_SUITE_P(Table, ServiceSettings, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& row) { return row.param.name; });

}  // namespace
