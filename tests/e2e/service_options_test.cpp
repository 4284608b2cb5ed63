// Every option of the service program run for real under a root, with the board simulator
// unless a row says otherwise: one table of the option, what the root holds, the touch that
// decides a menu, the exit status and what came out (printed lines, the board's log, files,
// the screen). The menus' screens are compared with the golden pictures of
// tests/service/golden before they are touched. Then the service centre without an internal
// SD card: its register-start button drawn disabled stays silent, and its status lines and
// clock stay on the screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>

#include "sim/lib/board_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"
#include "tests/support/screen.h"

namespace {

namespace fs = std::filesystem;
using Rgb = std::vector<std::uint32_t>;

// The screen as fbshot pictures it.
Rgb shot(const TempRoot& root, int& w, int& h) {
  Program fbshot(root, "fbshot", {(root / "/shot.png").string()});
  EXPECT_EQ(fbshot.Wait(90000), 0) << fbshot.Log();
  Rgb rgb;
  EXPECT_TRUE(ReadPngRgb((root / "/shot.png").string(), w, h, rgb));
  return rgb;
}

// The pixels of the golden picture `name` that differ from the screen, leaving out the
// rectangle `skip` (x0, y0, x1, y1; exclusive ends).
int differ_from_golden(const TempRoot& root, const std::string& name,
                       std::array<int, 4> skip = {0, 0, 0, 0}) {
  int w = 0, h = 0, gw = 0, gh = 0;
  const Rgb now = shot(root, w, h);
  Rgb golden;
  const std::string path = std::string(JPOS_SOURCE_DIR) + "/tests/service/golden/" + name;
  if (!ReadPngRgb(path, gw, gh, golden) || gw != w || gh != h) return -1;
  int differ = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool skipped = x >= skip[0] && x < skip[2] && y >= skip[1] && y < skip[3];
      if (!skipped && now[y * w + x] != golden[y * w + x]) ++differ;
    }
  return differ;
}

bool near(std::uint32_t a, std::uint32_t b) {
  for (int s = 0; s < 24; s += 8)
    if (std::abs(static_cast<int>(a >> s & 0xFF) - static_cast<int>(b >> s & 0xFF)) > 4)
      return false;
  return true;
}

constexpr const char* BACKLIGHT = "/sys/class/backlight/omap-dmtimer-bl/brightness";
constexpr const char* SETTINGS = "/home/root/dv_settings.ini";
constexpr const char* POWER_FAIL_LOW = "/sys/class/gpio/gpio61/value";

// A boot picture and another picture of 100 x 60 pixels in one colour, made by cjpeg.
void two_pictures(const TempRoot& root) {
  std::ostringstream ppm;
  ppm << "P6\n100 60\n255\n";
  for (int i = 0; i < 100 * 60; ++i) ppm << '\x20' << '\xA0' << '\x40';
  WriteFileText(root / "/home/root/pic.ppm", ppm.str());
  for (const char* name : {"/home/root/jstart.jpg", "/home/root/other.jpg"}) {
    int status = -1;
    RunTool({"/usr/bin/cjpeg", "-quality", "100", "-outfile", (root / name).string(),
             (root / "/home/root/pic.ppm").string()},
            status);
    ASSERT_EQ(status, 0);
  }
}

// A 320 x 240 screen whose corner pixel is `corner` and whose centred 100 x 60 picture
// (110..209, 90..149) is `centre`.
void picture_on(const TempRoot& root, std::uint32_t corner, std::uint32_t centre) {
  int w = 0, h = 0;
  const Rgb rgb = shot(root, w, h);
  ASSERT_EQ(w, 320);
  EXPECT_TRUE(near(rgb[5], corner)) << std::hex << rgb[5];
  EXPECT_TRUE(near(rgb[120 * 320 + 112], centre)) << std::hex << rgb[120 * 320 + 112];
  EXPECT_TRUE(near(rgb[120 * 320 + 108], corner)) << std::hex << rgb[120 * 320 + 108];
}

using Check = std::function<void(const TempRoot&, const std::string& log)>;

// Expects each text in the program's output.
Check prints(std::vector<std::string> texts) {
  return [texts](const TempRoot&, const std::string& log) {
    for (const std::string& t : texts) EXPECT_TRUE(TextHas(log, t)) << t << "\n" << log;
  };
}

struct Row {
  std::string name;
  std::vector<std::string> args;
  int code;
  int w = 1024, h = 600, bpp = 16;
  bool mainboard8 = false;  // host name "am335x-evm\n"; the board's frames with CRC-32
  bool board = true;
  std::vector<std::string> board_args = {};
  std::vector<std::string> board_control = {};
  std::vector<std::pair<std::string, std::string>> files = {};  // terminal path, content
  std::vector<std::string> folders = {};
  std::function<void(const TempRoot&)> prepare = {};
  std::vector<std::string> touch_before = {};  // touchsim, before the start
  std::string wait = "";                       // printed before the screen is looked at
  std::string golden = "";                     // the screen then
  std::vector<std::string> touch = {};         // touchsim, then
  Check check = {};
};

std::ostream& operator<<(std::ostream& o, const Row& r) {
  return o << r.name;
}

// Touches of a pixel on an uncalibrated panel ("touchsim at"), the button's middle.
std::vector<std::string> at(int x, int y) {
  return {"-w", "20000", "at", std::to_string(x), std::to_string(y)};
}

const std::string SD = "/sys/block/mmcblk0";

std::vector<Row> rows() {
  return {
      // The service centre: no option, "-fl1", "-fl2".
      {.name = "ServiceCentreStartsTheRegister",
       .args = {},
       .code = 10,
       .folders = {SD},
       .touch = at(149, 180),
       .check =
           [](const TempRoot& root, const std::string& log) {
             prints({"fucntion level 0 select", "Application stops after", "exit code is 10"})(root,
                                                                                               log);
             const std::string service_log = ReadFileText(root / "/home/root/service_log.txt");
             EXPECT_TRUE(std::regex_search(
                 service_log,
                 std::regex(R"(^\*{40}\nStart Service-Center 1\.28 at Subcon-Time: \d+:\d+:\d+ )"
                            R"(on Date: \d+-\d+-20\d\d\nStart Service-Center 1\.28 at Linux- )"
                            R"(Time: \d+:\d+:\d+ on Date: \d+-\d+-20\d\d\n\*{40}\n$)")))
                 << service_log;
             EXPECT_EQ(CountOf(ReadFileText(root / "/sim/board.log"), "BS 0\n"), 1);
           }},
      {.name = "ServiceCentreOnPowerFail",
       .args = {},
       .code = 77,
       .files = {{POWER_FAIL_LOW, "0"}},
       .folders = {SD},
       .check = prints({"Powerfail detect !", "exit code is 77"})},
      {.name = "ServiceCentreLevel1Shutdown",
       .args = {"-fl1"},
       .code = 77,
       .folders = {SD},
       .touch = at(149, 480),
       .check = prints({"fucntion level 1 select", "exit code is 77"})},
      {.name = "ServiceCentreLevel2Restart",
       .args = {"-fl2"},
       .code = 88,
       .folders = {SD},
       .touch = at(149, 380),
       .check = prints({"fucntion level 2 select", "exit code is 88"})},
      // The start and restart menus.
      {.name = "StartMenuYmt",
       .args = {"-sm"},
       .code = 10,
       .wait = "show startmenue",
       .golden = "start_landscape.png",
       .touch = at(249, 280),
       .check = prints({"exit code is 10"})},
      {.name = "StartMenuService",
       .args = {"-sm"},
       .code = 20,
       .touch = at(749, 280),
       .check = prints({"exit code is 20"})},
      // Every start sizes the fiscal memory module (the board's type 4 with chips of 0x80000
      // bytes: 7 chips of 64 KiB) and starts the board's application when it sits in its
      // boot block.
      {.name = "StartMenuShutdown",
       .args = {"-sm"},
       .code = 77,
       .touch = at(149, 480),
       .check = prints({"FM-Modul with 448 kByte"})},
      {.name = "StartMenuSmallFiscalModule",
       .args = {"-sm"},
       .code = 77,
       .board_control = {"fmtype 5"},
       .touch = at(149, 480),
       .check = prints({"FM-Modul with 256 kByte"})},
      {.name = "StartMenuNoFiscalModule",
       .args = {"-sm"},
       .code = 77,
       .board_control = {"fmtype 0"},
       .touch = at(149, 480),
       .check = prints({"FM-Modul with 0 kByte"})},
      {.name = "StartMenuBoardInItsBootBlock",
       .args = {"-sm"},
       .code = 77,
       .board_control = {"mode boot"},
       .wait = "show startmenue",
       .touch = at(149, 480),
       .check =
           [](const TempRoot& root, const std::string& log) {
             prints({"jump subcontroller to application", "FM-Modul with 448 kByte"})(root, log);
             EXPECT_TRUE(TextHas(ReadFileText(root / "/sim/board.log"), "RX 1 02\n"));
             EXPECT_EQ(BoardState()["mode"], "application");
           }},
      {.name = "StartMenuOnPowerFail",
       .args = {"-sm"},
       .code = 0,
       .files = {{POWER_FAIL_LOW, "0"}},
       .check = prints({"Powerfail detect !", "exit code is 0"})},
      // Portrait: the drawing's (x, y) is the panel's (799 - y, x).
      {.name = "StartMenuPortrait",
       .args = {"-sm"},
       .code = 10,
       .w = 800,
       .h = 600,
       .mainboard8 = true,
       .wait = "show startmenue",
       .golden = "start_portrait.png",
       .touch = at(519, 149)},
      {.name = "RestartMenuRestart",
       .args = {"-rm"},
       .code = 88,
       .wait = "show restartmenue",
       .golden = "restart_landscape.png",
       .touch = at(249, 280),
       .check = prints({"exit code is 88"})},
      // A graphic customer display keeps its contrast (the board's 16) when the menu sets it
      // up.
      {.name = "RestartMenuShutdown",
       .args = {"-rm"},
       .code = 77,
       .board_args = {"--display", "R"},
       .touch = at(749, 280),
       .check =
           [](const TempRoot& root, const std::string& log) {
             EXPECT_TRUE(TextHas(log, "LCD 192x32 found")) << log;
             const std::string board_log = ReadFileText(root / "/sim/board.log");
             EXPECT_TRUE(TextHas(board_log, "GY 1 10\n")) << board_log;
             EXPECT_FALSE(TextHas(board_log, "GY 1 00")) << board_log;
           }},
      {.name = "RestartMenuPortrait",
       .args = {"-rm"},
       .code = 77,
       .w = 800,
       .h = 600,
       .mainboard8 = true,
       .wait = "show restartmenue",
       .golden = "restart_portrait.png",
       .touch = at(519, 399)},
      {.name = "RestartMenuOnPowerFail",
       .args = {"-rm"},
       .code = 0,
       .files = {{POWER_FAIL_LOW, "0"}}},
      // The update menu again, left by ESC.
      {.name = "ContinueUpdate",
       .args = {"-ca"},
       .code = 88,
       .touch = at(949, 40),
       .check = prints({"continue update", "exit code is 88"})},
      // Screen class, mainboard, machine type and fiscal recovery state as exit codes.
      {.name = "ScreenClass10",
       .args = {"-gs"},
       .code = 10,
       .check = prints({"get screen type 10 inch"})},
      {.name = "ScreenClass12",
       .args = {"-gs"},
       .code = 12,
       .w = 800,
       .h = 600,
       .check = prints({"get screen type 12 inch"})},
      {.name = "ScreenClass8",
       .args = {"-gs"},
       .code = 8,
       .w = 800,
       .h = 600,
       .mainboard8 = true,
       .check = prints({"get screen type 8 inch"})},
      {.name = "ScreenClass7",
       .args = {"-gs"},
       .code = 7,
       .w = 800,
       .h = 480,
       .check = prints({"get screen type 7 inch"})},
      {.name = "ScreenClass15",
       .args = {"-gs"},
       .code = 15,
       .w = 1024,
       .h = 768,
       .check = prints({"get screen type 15 inch"})},
      {.name = "Mainboard10",
       .args = {"-gm"},
       .code = 10,
       .check = prints({"get mainboard type 10"})},
      {.name = "Mainboard8",
       .args = {"-gm"},
       .code = 8,
       .mainboard8 = true,
       .check = prints({"get mainboard type 8"})},
      {.name = "FiscalType", .args = {"-gf"}, .code = 1, .check = prints({"get fiscal type 1"})},
      {.name = "FiscalTypeSet",
       .args = {"-gf"},
       .code = 20,
       .board_control = {"machinetype 20"},
       .check = prints({"get fiscal type 20"})},
      {.name = "FiscalJumper",
       .args = {"-gj"},
       .code = 0,
       .check = prints({"get fiscal jumper 0"})},
      {.name = "FiscalJumperSet",
       .args = {"-gj"},
       .code = 1,
       .board_control = {"fmrecover on"},
       .check = prints({"get fiscal jumper 1"})},
      // Pictures and messages.
      {.name = "BootPicture",
       .args = {"-bp"},
       .code = 0,
       .w = 320,
       .h = 240,
       .bpp = 32,
       .prepare = two_pictures,
       .check =
           [](const TempRoot& root, const std::string& log) {
             prints({"display boot picture"})(root, log);
             picture_on(root, 0xFFFFFF, 0x20A040);
           }},
      {.name = "ShutdownPicture",
       .args = {"-sp"},
       .code = 0,
       .w = 320,
       .h = 240,
       .bpp = 32,
       .check =
           [](const TempRoot& root, const std::string& log) {
             prints({"display shutdown picture"})(root, log);
             picture_on(root, 0x000000, 0x000000);  // no shutdown picture: black
             EXPECT_TRUE(std::regex_match(
                 ReadFileText(root / "/home/root/service_log.txt"),
                 std::regex(R"(Shutdown maschine 1\.28 at Time: \d+:\d+:\d+ on Date: )"
                            R"(\d+-\d+-20\d\d\n)")));
           }},
      {.name = "Picture",
       .args = {"-dp", "/home/root/other.jpg"},
       .code = 0,
       .w = 320,
       .h = 240,
       .bpp = 32,
       .prepare = two_pictures,
       .check =
           [](const TempRoot& root, const std::string& log) {
             prints({"display picture"})(root, log);
             picture_on(root, 0x000000, 0x20A040);
           }},
      {.name = "PictureWithoutAFile", .args = {"-dp"}, .code = 1},
      {.name = "NoFramebuffer",
       .args = {"-bp"},
       .code = 1,
       .folders = {"/dev/fb0"},
       .check = prints({"Error: cannot open framebuffer device."})},
      {.name = "Message",
       .args = {"-dm", "Hello"},
       .code = 0,
       .w = 320,
       .h = 240,
       .bpp = 32,
       .check =
           [](const TempRoot& root, const std::string& log) {
             prints({"display message on screen"})(root, log);
             picture_on(root, 0xFFFFFF, 0xFFFFFF);
             // A black frame 30 pixels in (screen class 10) and "Hello" in 16 x 32
             // characters from (120, 104).
             int w = 0, h = 0;
             const Rgb rgb = shot(root, w, h);
             EXPECT_EQ(rgb[30 * 320 + 30], 0u);
             EXPECT_EQ(rgb[209 * 320 + 289], 0u);
             int dark = 0;
             for (int y = 104; y < 136; ++y)
               for (int x = 120; x < 200; ++x) dark += rgb[y * 320 + x] == 0x0F070F;  // text
             EXPECT_GT(dark, 100);
           }},
      {.name = "MessageWithoutText", .args = {"-dm"}, .code = 1},
      // The board: shut down, set the clock.
      {.name = "ShutdownTheBoard",
       .args = {"-sh", "3"},
       .code = 0,
       .check =
           [](const TempRoot& root, const std::string& log) {
             prints({"shutdown subcontroller"})(root, log);
             EXPECT_TRUE(TextHas(ReadFileText(root / "/sim/board.log"), "RB 1 03\n"));
             EXPECT_EQ(BoardState()["mode"], "boot");
           }},
      {.name = "SetTheClock",
       .args = {"-st", "00301215061420"},
       .code = 0,
       .check =
           [](const TempRoot& root, const std::string& log) {
             prints({"set subcon and Linux-time with new value"})(root, log);
             EXPECT_TRUE(TextHas(ReadFileText(root / "/sim/board.log"), "YT 8 001E0C"));
             // The minute set, or the next one on a slow machine.
             EXPECT_TRUE(
                 std::regex_match(BoardState()["clock"], std::regex("2014-06-15 12:3[01]:\\d\\d")));
           }},
      {.name = "AClockArgumentThatIsNoTime",
       .args = {"-st", "0030"},
       .code = 1,
       .check =
           [](const TempRoot& root, const std::string&) {
             EXPECT_FALSE(TextHas(ReadFileText(root / "/sim/board.log"), "YT"));
             EXPECT_FALSE(fs::exists(root / "/sim/board_clock"));
             EXPECT_FALSE(fs::exists(root / "/sim/clock_offset"));
           }},
      // Settings loaded at boot, each only in its range, and saved.
      {.name = "LoadSettings",
       .args = {"-ls"},
       .code = 0,
       .board_args = {"--display", "R"},
       .files = {{SETTINGS,
                  "TFT_BACKLIGHT=5\r\nLCD_CONTRAST=18\r\nPRN_TYPE=104\r\nPRN_ENLEVEL=5\r\n"},
                 {BACKLIGHT, "99\n"}},
       .check =
           [](const TempRoot& root, const std::string& log) {
             prints({"set time from subcon to Linux", "set backlight 5 to operator-tft",
                     "set contrast 18 to customer-lcd", "set type of printer to CAPD247",
                     "set energy level 5 to printer"})(root, log);
             EXPECT_EQ(ReadFileText(root / BACKLIGHT), "80");  // level 5 of a 1024 x 600 screen
             const std::string board_log = ReadFileText(root / "/sim/board.log");
             for (const char* c : {"GY 1 12\n", "LI 1 68\n", "LL 1 05\n"})
               EXPECT_TRUE(TextHas(board_log, c)) << c << "\n" << board_log;
             EXPECT_TRUE(TextHas(ReadFileText(root / "/home/root/service_log.txt"),
                             "Start maschine 1.28 at Time: "));
           }},
      {.name = "LoadSettingsOutOfRange",
       .args = {"-ls"},
       .code = 0,
       .board_args = {"--display", "R"},
       .files = {{SETTINGS,
                  "TFT_BACKLIGHT=9\r\nLCD_CONTRAST=9\r\nPRN_TYPE=106\r\nPRN_ENLEVEL=8\r\n"},
                 {BACKLIGHT, "99\n"}},
       .check =
           [](const TempRoot& root, const std::string& log) {
             EXPECT_EQ(ReadFileText(root / BACKLIGHT), "99\n");
             const std::string board_log = ReadFileText(root / "/sim/board.log");
             for (const char* c : {"GY", "LI", "LL"}) EXPECT_FALSE(TextHas(board_log, c)) << c;
             for (const char* c : {"set backlight", "set contrast", "set type", "set energy"})
               EXPECT_FALSE(TextHas(log, c)) << log;
           }},
      // Only whole decimal numbers in range: a number past the int's range, one followed by
      // other characters, and one with leading zeros (read as decimal, never octal).
      {.name = "LoadSettingsNotWholeDecimal",
       .args = {"-ls"},
       .code = 0,
       .board_args = {"--display", "R"},
       .files = {{SETTINGS,
                  "TFT_BACKLIGHT=3x\r\nLCD_CONTRAST=020\r\nPRN_TYPE=0150\r\n"
                  "PRN_ENLEVEL=4294967297\r\n"},
                 {BACKLIGHT, "99\n"}},
       .check =
           [](const TempRoot& root, const std::string& log) {
             EXPECT_EQ(ReadFileText(root / BACKLIGHT), "99\n");
             const std::string board_log = ReadFileText(root / "/sim/board.log");
             EXPECT_TRUE(TextHas(board_log, "GY 1 14\n")) << board_log;  // contrast 20
             for (const char* c : {"LI", "LL"}) EXPECT_FALSE(TextHas(board_log, c)) << c;
             EXPECT_TRUE(TextHas(log, "set contrast 20 to customer-lcd")) << log;
             for (const char* c : {"set backlight", "set type", "set energy"})
               EXPECT_FALSE(TextHas(log, c)) << log;
           }},
      {.name = "LoadSettingsNotWholeDecimalToo",
       .args = {"-ls"},
       .code = 0,
       .board_args = {"--display", "R"},
       .files = {{SETTINGS,
                  "TFT_BACKLIGHT=4294967301\r\nLCD_CONTRAST=18;\r\nPRN_TYPE=104.5\r\n"
                  "PRN_ENLEVEL=05\r\n"},
                 {BACKLIGHT, "99\n"}},
       .check =
           [](const TempRoot& root, const std::string& log) {
             EXPECT_EQ(ReadFileText(root / BACKLIGHT), "99\n");
             const std::string board_log = ReadFileText(root / "/sim/board.log");
             for (const char* c : {"GY", "LI"}) EXPECT_FALSE(TextHas(board_log, c)) << c;
             EXPECT_TRUE(TextHas(board_log, "LL 1 05\n")) << board_log;
             for (const char* c : {"set backlight", "set contrast", "set type"})
               EXPECT_FALSE(TextHas(log, c)) << log;
           }},
      {.name = "LoadSettingsWithoutTheFile",
       .args = {"-ls"},
       .code = 0,
       .check =
           [](const TempRoot& root, const std::string&) {
             EXPECT_EQ(ReadFileText(root / "/sim/board.log"), "");  // the board is not asked
           }},
      {.name = "SaveSettings",
       .args = {"-ss"},
       .code = 0,
       .board_args = {"--display", "R"},
       .files = {{SETTINGS, "; saved settings\r\nTFT_BACKLIGHT=2\r\n"}, {BACKLIGHT, "80\n"}},
       .check =
           [](const TempRoot& root, const std::string&) {
             EXPECT_EQ(ReadFileText(root / SETTINGS),
                       "; saved settings\r\nTFT_BACKLIGHT=5\r\nLCD_CONTRAST=16\r\nPRN_TYPE=1\r\n"
                       "PRN_ENLEVEL=3\r\n");
           }},
      // Touch: calibration left by ESC, the screen pressed or not.
      {.name = "TouchCalibrationLeftByEsc",
       .args = {"-tc"},
       .code = 0,
       .touch = at(129, 190),
       .check =
           [](const TempRoot& root, const std::string& log) {
             prints({"start touch calibration"})(root, log);
             EXPECT_FALSE(fs::exists(root.sd() / "jpos.cal"));
           }},
      {.name = "TouchNotPressed",
       .args = {"-xc"},
       .code = 0,
       .check = prints({"touch screen not pressed"})},
      {.name = "TouchPressed",
       .args = {"-xc"},
       .code = 1,
       .touch_before = {"down", "2000", "2000"},
       .check = prints({"touch screen pressed"})},
      // Files.
      {.name = "ConvertPictures", .args = {"-cp"}, .code = 0},
      {.name = "WriteLineWithoutAFile",
       .args = {"-wl", "text"},
       .code = 0,
       .check =
           [](const TempRoot& root, const std::string&) {
             std::vector<std::string> names;
             for (const auto& e : fs::directory_iterator(root / "/home/root"))
               names.push_back(e.path().filename().string());
             EXPECT_EQ(names, std::vector<std::string>{"font"});
           }},
      {.name = "UnknownOption",
       .args = {"-xy"},
       .code = 1,
       .check = prints({"dv_service: unkown papameter"})},
  };
}

class ServiceOptions : public ::testing::TestWithParam<Row> {};

TEST_P(ServiceOptions, EndsWithItsExitCode) {
  const Row& r = GetParam();
  UtcTimeZone utc;
  TempRoot root;
  std::ostringstream conf;
  conf << "width=" << r.w << "\nheight=" << r.h << "\nbpp=" << r.bpp << "\n";
  WriteFileText(root / "/sim/fb0.conf", conf.str());
  fs::create_directories(root / "/home/root");
  fs::create_directories(root / "/sys/class/gpio");
  fs::create_directories(root / "/dev/input");
  ASSERT_EQ(::mkfifo((root / "/dev/input/event0").c_str(), 0600), 0);
  if (r.mainboard8) WriteFileText(root / "/proc/sys/kernel/hostname", "am335x-evm\n");
  for (const auto& [path, text] : r.files) WriteFileText(root / path, text);
  for (const std::string& f : r.folders) fs::create_directories(root / f);
  if (r.prepare) r.prepare(root);
  // The test holds the touch pipe open, so that what touchsim writes waits there for the
  // service program.
  const int hold = ::open((root / "/dev/input/event0").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(hold, 0);
  std::optional<Program> board;
  if (r.board) {
    std::vector<std::string> args = r.board_args;
    if (r.mainboard8) args.insert(args.end(), {"--check", "crc32"});
    board.emplace(root, "boardsim", args);
    ASSERT_TRUE(BoardReady(90000)) << board->Log();
    for (const std::string& c : r.board_control) ASSERT_EQ(BoardControl(c), "ok") << c;
  }
  if (!r.touch_before.empty()) {
    Program touch(root, "touchsim", r.touch_before);
    ASSERT_EQ(touch.Wait(90000), 0) << touch.Log();
  }
  Program service(root, "dv_service", r.args);
  if (!r.wait.empty()) {
    ASSERT_TRUE(WaitFor([&] { return TextHas(service.Log(), r.wait); }, 90000)) << service.Log();
  }
  if (!r.golden.empty()) {
    EXPECT_EQ(differ_from_golden(root, r.golden), 0) << r.golden;
  }
  if (!r.touch.empty()) {
    Program touch(root, "touchsim", r.touch);
    ASSERT_EQ(touch.Wait(90000), 0) << touch.Log();
  }
  EXPECT_EQ(service.Wait(60000), r.code) << service.Log();
  if (r.check) r.check(root, service.Log());
  ::close(hold);
}

INSTANTIATE_TEST_SUITE_P(Table, ServiceOptions, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& row) { return row.param.name; });

// The customer display's line 1 (the service centre's clock there).
std::string display_clock() {
  return BoardState()["line1"];
}

TEST(ServiceCentreScreen, WithoutAnInternalSdCardTheRegisterStartStaysSilent) {
  // The 10-inch model with a fiscal module whose recovery is supervised and pending, a USB
  // stick and no internal SD card: the running service centre shows what the golden picture
  // shows, but for its clock (x 700-980, y 50-66).
  UtcTimeZone utc;
  TempRoot root;
  WriteFileText(root / "/sim/fb0.conf", "width=1024\nheight=600\nbpp=16\n");
  fs::create_directories(root / "/home/root");
  fs::create_directories(root / "/sys/class/gpio");
  fs::create_directories(root / "/sys/block/sda");
  fs::create_directories(root / "/dev/input");
  ASSERT_EQ(::mkfifo((root / "/dev/input/event0").c_str(), 0600), 0);
  const int hold = ::open((root / "/dev/input/event0").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(hold, 0);
  Program board(root, "boardsim");
  ASSERT_TRUE(BoardReady(90000)) << board.Log();
  ASSERT_EQ(BoardControl("machinetype 20"), "ok");  // bits 2 and 4
  Program service(root, "dv_service");
  const std::regex clock(R"(\d\d:\d\d:\d\d)");
  // Once the clock is on the customer display the status lines have been drawn; a pass
  // that shows a later second began after the one before had drawn everything.
  ASSERT_TRUE(WaitFor([&] { return std::regex_match(display_clock(), clock); }, 90000))
      << service.Log();
  const std::array<int, 4> clock_area = {700, 50, 980, 66};
  EXPECT_EQ(differ_from_golden(root, "service_landscape.png", clock_area), 0);
  // A touch on the disabled register-start button: no beep, no code. Two seconds later (the
  // touch read for certain) the screen is as before.
  {
    Program touch(root, "touchsim", at(149, 180));
    ASSERT_EQ(touch.Wait(90000), 0) << touch.Log();
  }
  for (int tick = 0; tick < 2; ++tick) {
    const std::string before = display_clock();
    ASSERT_TRUE(WaitFor([&] { return display_clock() != before; }, 90000));
  }
  EXPECT_EQ(CountOf(ReadFileText(root / "/sim/board.log"), "BS 0\n"), 0);
  EXPECT_EQ(differ_from_golden(root, "service_landscape.png", clock_area), 0);
  // The fiscal memory recovered: the communication line is shown within a second or two.
  ASSERT_EQ(BoardControl("fmrecover on"), "ok");
  EXPECT_TRUE(WaitFor(
      [&] { return differ_from_golden(root, "service_landscape.png", clock_area) > 0; }, 10000));
  // Shutdown answers (and beeps): had the register-start touch given its code, the program
  // would have ended with 10 before.
  {
    Program touch(root, "touchsim", at(149, 480));
    ASSERT_EQ(touch.Wait(90000), 0) << touch.Log();
  }
  EXPECT_EQ(service.Wait(90000), 77) << service.Log();
  EXPECT_EQ(CountOf(ReadFileText(root / "/sim/board.log"), "BS 0\n"), 1);
  ::close(hold);
}

}  // namespace
