// The character-set screen and the logo menu of the settings run for real: dv_service with
// the board simulator, touches by touchsim, font files and a logo resource made here to the
// files' layouts. A change of character set writes the register's resource file and the
// board's printer font; the current set changes nothing. A default logo is written line by
// line into the printer, read back and drawn; Test prints both logos. Font files and logo
// resources whose offsets or runs leave them write and send nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "common/font8x16.h"
#include "sim/lib/board_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"
#include "tests/support/screen.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Rgb = std::vector<std::uint32_t>;

void write_bytes(const fs::path& p, const Bytes& b) {
  WriteFileText(p, std::string(b.begin(), b.end()));
}

// A screen font file: 16384 bytes, its glyph table (characters 30-255) at `table`, named by
// the word at 72 (0x8000 + offset, low byte first); the glyphs the built-in ones (so that
// the screens can still be read), with `mark` in the last row of each.
Bytes screen_font(std::uint32_t table, std::uint8_t mark, std::uint32_t size = 16384) {
  Bytes f(size, 0);
  for (std::uint32_t i = 0; i < 226 * 16 && table + i < size; ++i)
    f[table + i] = i % 16 == 15 ? mark : BUILTIN_FONT_8X16.glyph[30 + i / 16][i % 16];
  const std::uint32_t word = 0x8000 + table;
  if (size > 73) {
    f[72] = static_cast<std::uint8_t>(word & 0xFF);
    f[73] = static_cast<std::uint8_t>(word >> 8);
  }
  return f;
}

// A printer font file in the board's older form ("-" at 1, a blank at 14, 0 at 15) whose
// first bytes are its version `name`, its printer table at `printer`, its customer-display
// table at `display` (0x8000 + offset, high byte first at 65 and 86).
Bytes printer_font(const std::string& name, std::uint32_t printer, std::uint32_t display) {
  Bytes f(32768, 0);
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>(i * 7 + 3);
  for (std::size_t i = 0; i < 16; ++i) f[i] = i < name.size() ? name[i] : ' ';
  f[14] = ' ';
  f[15] = 0;
  for (auto [at, offset] : {std::pair{65u, printer}, {86u, display}}) {
    const std::uint32_t v = 0x8000 + offset;
    f[at] = static_cast<std::uint8_t>(v >> 8);
    f[at + 1] = static_cast<std::uint8_t>(v & 0xFF);
  }
  return f;
}

// A logo resource whose entry for letter `letter` lies at `at` (the 24-bit number at
// letter - 1, 0x8000 + offset): height, width in bytes, packing and the packed lines.
Bytes logo_resource(char letter, std::uint32_t at, int height, int width, int packing,
                    const Bytes& packed) {
  Bytes f(at + 8 + packed.size(), 0);
  const std::uint32_t v = 0x8000 + at;
  const std::size_t index = static_cast<std::size_t>(letter) - 1;
  f[index] = static_cast<std::uint8_t>(v >> 16);
  f[index + 1] = static_cast<std::uint8_t>(v >> 8);
  f[index + 2] = static_cast<std::uint8_t>(v);
  f[at + 2] = static_cast<std::uint8_t>(height >> 8);
  f[at + 3] = static_cast<std::uint8_t>(height);
  f[at + 4] = static_cast<std::uint8_t>(width);
  f[at + 5] = static_cast<std::uint8_t>(packing);
  std::copy(packed.begin(), packed.end(), f.begin() + at + 8);
  return f;
}

// Places on the 1024 x 600 panel: the service centre, the settings menu, the character-set
// screen (set k at (599, 120 + 45 k)) and the logo menu.
constexpr ScreenPoint CENTRE_SETTINGS{549, 280}, CENTRE_INFO{549, 480}, CENTRE_SHUTDOWN{149, 480};
constexpr ScreenPoint SETTINGS_TEST{149, 280}, SETTINGS_FONT{149, 480}, SETTINGS_LOGO{549, 480},
    ESC{949, 40};
constexpr ScreenPoint FONT_CHANGE{899, 510};
ScreenPoint font_set(int k) {
  return {599, 120 + 45 * k};
}
constexpr ScreenPoint LOGO_DEFAULT_1{699, 180}, LOGO_SHOW_1{699, 380};

constexpr const char* FONTS = "/home/root/font/";
constexpr std::uint32_t FONT_AT = 0xF0000;  // the printer font in the 1 MiB board's flash

class ServiceFontLogo : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileText(root_ / "/sim/fb0.conf", "width=1024\nheight=600\nbpp=16\n");
    for (const char* d : {"/home/root/font", "/sys/class/gpio", "/dev/input", "/sys/block/mmcblk0"})
      fs::create_directories(root_ / d);
    fs::create_directories(root_.sd());
    ASSERT_EQ(::mkfifo((root_ / "/dev/input/event0").c_str(), 0600), 0);
    hold_ = ::open((root_ / "/dev/input/event0").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(hold_, 0);
    board_.emplace(root_, "boardsim");
    ASSERT_TRUE(BoardReady(90000)) << board_->Log();
  }
  void TearDown() override {
    if (hold_ >= 0) ::close(hold_);
  }
  // The service centre, Settings and `touches`, then, once `wait` is printed, ESC `escapes`
  // times and Shutdown; its output.
  std::string Run(const std::vector<ScreenPoint>& touches, const std::string& wait = "",
                  int escapes = 1) {
    Program service(root_, "dv_service");
    std::vector<ScreenPoint> all = {CENTRE_SETTINGS};
    all.insert(all.end(), touches.begin(), touches.end());
    TouchAt(root_, all, 60000);
    if (!wait.empty()) {
      EXPECT_TRUE(WaitFor([&] { return TextHas(service.Output(), wait); }, 60000)) << service.Log();
    }
    std::vector<ScreenPoint> leave(static_cast<std::size_t>(escapes), ESC);
    leave.push_back(CENTRE_SHUTDOWN);
    TouchAt(root_, leave, 90000);
    EXPECT_EQ(service.Wait(120000), 77) << service.Log();
    return service.Output();
  }
  Bytes FlashFont() {
    const std::string flash = ReadFileText(root_ / "/sim/flash17.bin");
    if (flash.size() < FONT_AT + 32768) return {};
    return Bytes(flash.begin() + FONT_AT, flash.begin() + FONT_AT + 32768);
  }
  std::string BoardLog() { return ReadFileText(root_ / "/sim/board.log"); }

  UtcTimeZone utc_;
  TempRoot root_;
  int hold_ = -1;
  std::optional<Program> board_;
};

TEST_F(ServiceFontLogo, ChangeToTheSecondSetThenTheCurrentSetChangesNothing) {
  const Bytes screen = screen_font(1000, 0);
  const Bytes printer = printer_font("2-BAL 1.07", 2000, 14000);
  write_bytes(root_ / (std::string(FONTS) + "jf2_ba.jrf"), screen);
  write_bytes(root_ / (std::string(FONTS) + "ft_2_ba.jrf"), printer);
  write_bytes(root_.sd() / "jpos10.jrf", screen_font(2000, 0x11));

  const std::string log = Run({SETTINGS_FONT, font_set(1), FONT_CHANGE}, "Change fonts done");
  EXPECT_TRUE(TextHas(log, "Change character font for display")) << log;
  EXPECT_EQ(ReadFileText(root_.sd() / "jpos10.jrf"), std::string(screen.begin(), screen.end()));
  EXPECT_EQ(FlashFont(), printer);
  const std::string update_log = ReadFileText(root_ / "/home/root/update_log.txt");
  for (const std::string line : {"Change Fonts at Time: ", "copy: /home/root/font/jf2_ba.jrf",
                                 "prog: /home/root/font/ft_2_ba.jrf", "Change fonts done"})
    EXPECT_TRUE(TextHas(update_log, line)) << line << "\n" << update_log;
  EXPECT_TRUE(TextHas(ReadFileText(root_ / "/home/root/service_log.txt"), "Change character font"));

  // The information screen shows the printer font's first bytes.
  {
    Program service(root_, "dv_service");
    TouchAt(root_, {CENTRE_INFO}, 90000);
    EXPECT_TRUE(WaitFor(
        [&] {
          return FindText(FbShot(root_, 1024, 600), 1024, "Version of font: 2-BAL 1.07").x >= 0;
        },
        30000));
    TouchAt(root_, {ESC, CENTRE_SHUTDOWN}, 90000);
    EXPECT_EQ(service.Wait(60000), 77) << service.Log();
  }

  // Now set 2 is the current one: choosing it again changes no file.
  const auto jrf_time = fs::last_write_time(root_.sd() / "jpos10.jrf");
  const auto flash_time = fs::last_write_time(root_ / "/sim/flash17.bin");
  const int writes = CountOf(BoardLog(), "XW ");
  Run({SETTINGS_FONT, font_set(1), FONT_CHANGE});
  EXPECT_EQ(fs::last_write_time(root_.sd() / "jpos10.jrf"), jrf_time);
  EXPECT_EQ(fs::last_write_time(root_ / "/sim/flash17.bin"), flash_time);
  EXPECT_EQ(CountOf(BoardLog(), "XW "), writes);
}

TEST_F(ServiceFontLogo, BadFontFilesWriteAndSendNothing) {
  const Bytes old = screen_font(2000, 0x11);
  struct Case {
    const char* name;
    Bytes screen, printer;
  } cases[] = {
      {"screen table past the end", screen_font(16384 - 100, 0x5A),
       printer_font("2-BAL", 2000, 14000)},
      {"short screen file", screen_font(1000, 0x5A, 9000), printer_font("2-BAL", 2000, 14000)},
      {"empty screen file", {}, printer_font("2-BAL", 2000, 14000)},
      {"printer table past the end", screen_font(1000, 0x5A),
       printer_font("2-BAL", 32768 - 48, 14000)},
      {"display table past the end", screen_font(1000, 0x5A), printer_font("2-BAL", 2000, 0x7FFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(root_ / (std::string(FONTS) + "jf2_ba.jrf"), c.screen);
    write_bytes(root_ / (std::string(FONTS) + "ft_2_ba.jrf"), c.printer);
    write_bytes(root_.sd() / "jpos10.jrf", old);
    const std::string log = Run({SETTINGS_FONT, font_set(1), FONT_CHANGE}, "File not correct !");
    EXPECT_EQ(ReadFileText(root_.sd() / "jpos10.jrf"), std::string(old.begin(), old.end()));
    EXPECT_EQ(CountOf(BoardLog(), "XW "), 0);
  }
}

TEST_F(ServiceFontLogo, DefaultLogoWrittenReadBackAndPrinted) {
  // Printer type 1 takes the entry of letter F: two lines of 3 bytes, packing 2.
  write_bytes(root_ / (std::string(FONTS) + "lo_brel3.jrl"),
              logo_resource('F', 300, 2, 3, 2, {0x83, 0xFF, 0x01, 0x82, 0x18}));
  Program service(root_, "dv_service");
  TouchAt(root_, {CENTRE_SETTINGS, SETTINGS_LOGO, LOGO_DEFAULT_1, LOGO_SHOW_1}, 60000);
  const std::string golden = std::string(JPOS_SOURCE_DIR) + "/tests/service/golden/logo_shown.png";
  if (std::getenv("JPOS_UPDATE_GOLDEN") != nullptr) {
    ASSERT_TRUE(WaitFor(
        [&] { return FindText(FbShot(root_, 1024, 600), 1024, "Read Logo 1 line: 2").x >= 0; },
        30000));
    fs::copy_file(root_ / "/shot.png", golden, fs::copy_options::overwrite_existing);
  }
  int gw = 0, gh = 0;
  Rgb picture;
  ASSERT_TRUE(ReadPngRgb(golden, gw, gh, picture));
  EXPECT_TRUE(WaitFor([&] { return FbShot(root_, 1024, 600) == picture; }, 90000));
  TouchAt(root_, {ESC, SETTINGS_TEST, ESC, CENTRE_SHUTDOWN}, 90000);
  EXPECT_EQ(service.Wait(60000), 77) << service.Log();
  const std::string log = BoardLog();
  EXPECT_EQ(CountOf(log, "LE 9 1C2600\n"), 2) << log;  // logo 1, width 3: lines 0 and 1
  EXPECT_EQ(CountOf(log, "LK 3 000000\n"), 1) << log;  // read back: line 0
  EXPECT_EQ(CountOf(log, "LK 3 000100\n"), 1) << log;  // and line 1
  EXPECT_EQ(CountOf(log, "LE 3 1C2530\n"), 1) << log;
  EXPECT_EQ(CountOf(log, "LE 3 1C2531\n"), 1) << log;
}

TEST_F(ServiceFontLogo, BadLogoResourcesSendNothing) {
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"run past the line", logo_resource('F', 300, 1, 3, 2, {0x84, 0xFF})},
      {"lines past the end", logo_resource('F', 300, 3, 3, 2, {0x83, 0xFF})},
      {"entry past the end",
       [] {
         Bytes f = logo_resource('F', 300, 1, 3, 2, {0x83, 0xFF});
         f[70] = 0x90;  // 0x8000 + 0x100000 + ...
         return f;
       }()},
      {"run byte last", logo_resource('F', 300, 1, 3, 1, {0x01, 0x02, 0xC1})},
      {"no packing", logo_resource('F', 300, 1, 3, 0, {0x01, 0x02, 0x03})},
      {"short file", Bytes(40, 0x80)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(root_ / (std::string(FONTS) + "lo_brel3.jrl"), c.file);
    Run({SETTINGS_LOGO, LOGO_DEFAULT_1}, "", 2);
    EXPECT_EQ(CountOf(BoardLog(), "LE 9 "), 0);
  }
}

}  // namespace
