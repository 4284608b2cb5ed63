// The development tests of the service centre run for real: dv_service with boardsim, the menu
// opened by the injected code 265 and its buttons pressed by remote key records ("ZK") that
// pcpeer sends on the USB device port (or on COM1 while the USB port is given to a gadget).
// The QR code is read back by zbarimg (Debian's zbar-tools) from the screen, from the bitmap
// file and from the raster lines the board printed; the gadget commands from the program's
// output; the rotation against the first picture turned; the relay from COM2's ".rts" note.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sim/lib/board_client.h"
#include "sim/lib/pc_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"
#include "tests/support/screen.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Picture = std::vector<std::uint32_t>;

const std::string USB = "/dev/ttyGS0", COM1 = "/dev/ttyO0", COM2 = "/dev/ttyO1";
const std::string DEMO = "https://service.example.com/register/qr-test";
constexpr int W = 1024, H = 600;

constexpr unsigned DEVTEST = 265, SHUTDOWN = 260, ESC = 496, ONOFF = 1296, ROTATE = 1297,
                   BOOT_APP = 1298, SERIAL = 1300, ETHER = 1301, SD = 1302, DEBUG = 1303,
                   USBDISK = 1304, QR = 1305, LEVEL_UP = 299, LEVEL_DOWN = 300, SIZE_UP = 502,
                   SIZE_DOWN = 503, PRINT = 809, ON = 1312, OFF = 1313, START = 1314,
                   ONTIME_UP = 1328, ONTIME_DOWN = 1329, OFFTIME_UP = 1330, OFFTIME_DOWN = 1331,
                   IMPULS_3 = 1332, IMPULS_15 = 1333;

std::string hex_word(unsigned v) {
  char t[16];
  std::snprintf(t, sizeof t, "%02X%02X", v & 0xFF, (v >> 8) & 0xFF);
  return t;
}

// A picture of dark (true) and light dots written as a PGM file with a light margin of
// `margin` dots, each dot `scale` pixels, for zbarimg.
std::string WritePgm(const fs::path& path, const std::vector<std::vector<bool>>& dots, int margin,
                     int scale) {
  const int h = static_cast<int>(dots.size()), w = h > 0 ? static_cast<int>(dots[0].size()) : 0;
  const int pw = (w + 2 * margin) * scale, ph = (h + 2 * margin) * scale;
  std::string out = "P5\n" + std::to_string(pw) + " " + std::to_string(ph) + "\n255\n";
  for (int y = 0; y < ph; ++y)
    for (int x = 0; x < pw; ++x) {
      const int r = y / scale - margin, c = x / scale - margin;
      const bool dark = r >= 0 && r < h && c >= 0 && c < w && dots[r][c];
      out += static_cast<char>(dark ? 0 : 255);
    }
  WriteFileText(path, out);
  return path.string();
}

// What zbarimg reads in the picture file.
std::string Decode(const std::string& picture) {
  int status = 0;
  std::string text = RunTool({"/usr/bin/zbarimg", "--nodbus", "-q", "--raw", "-Sdisable",
                              "-Sqrcode.enable", "-Sbinary", picture},
                             status);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

class ServiceDevTest : public ::testing::Test {
 protected:
  // boardsim, pcpeer on the USB device port, on COM1 and on COM2 (the relay's port), the
  // service centre, and the development tests opened.
  void Start() {
    WriteFileText(root / "/sim/fb0.conf", "width=1024\nheight=600\nbpp=16\n");
    for (const char* d : {"/sys/class/gpio", "/dev/input", "/sys/block/mmcblk0", "/home/root"})
      fs::create_directories(root / d);
    ::mkfifo((root / "/dev/input/event0").c_str(), 0600);
    hold_ = ::open((root / "/dev/input/event0").c_str(), O_RDWR | O_NONBLOCK);
    board.emplace(root, "boardsim");
    ASSERT_TRUE(BoardReady(90000)) << board->Log();
    for (const std::string& d : {USB, COM1, COM2}) {
      peers.emplace_back(std::make_unique<Program>(root, "pcpeer",
                                                   std::vector<std::string>{"--device", d}));
      ASSERT_TRUE(PcPeerReady(10000, d)) << peers.back()->Log();
    }
    service.emplace(root, "dv_service");
    ASSERT_TRUE(WaitFor([&] { return TextHas(service->Log(), "Subcon found"); }, 90000))
        << service->Log();
    Press({DEVTEST});
    ASSERT_TRUE(ShowsSoon("For changing Gadget: Disconnect USB-Cable !!!!")) << service->Log();
  }
  void TearDown() override {
    if (hold_ >= 0) ::close(hold_);
  }
  // Presses the buttons by remote key records through `device`, each acknowledged.
  void Press(std::initializer_list<unsigned> codes, const std::string& device = USB) {
    for (unsigned c : codes)
      ASSERT_EQ(PcAnswer(PcPeerControl("record 4D445A4B" + hex_word(c), PC_PEER_TIMEOUT_MS, device)),
                (Bytes{'M', 'X', '0', 0x06}))
          << c << "\n"
          << service->Log();
  }
  // Waits until the actions of the buttons pressed so far are done: a record ("ZM") is served
  // only in the menu's pass after them.
  void Sync(const std::string& device = USB) {
    ASSERT_FALSE(PcAnswer(PcPeerControl("record 4D445A4D", PC_PEER_TIMEOUT_MS, device)).empty());
  }
  // ESC out of the development tests and the service centre's shutdown.
  void Leave(const std::string& device = USB) {
    Press({ESC, SHUTDOWN}, device);
    EXPECT_EQ(service->Wait(60000), 77) << service->Log();
  }
  Picture Shot() { return FbShot(root, W, H); }
  bool Shows(const std::string& text) { return FindText(Shot(), W, text).x >= 0; }
  bool ShowsSoon(const std::string& text) {
    return WaitFor([&] { return Shows(text); }, 90000);
  }
  // The screen as zbarimg reads it.
  std::string ScreenCode() {
    const std::string png = (root.path() / "screen.png").string();
    int status = -1;
    RunTool({ProgramPath("fbshot"), png}, status);
    EXPECT_EQ(status, 0);
    return Decode(png);
  }
  std::string TestLog() { return ReadFileText(root / "/home/root/test_log.txt"); }

  UtcTimeZone utc_;
  TempRoot root;
  int hold_ = -1;
  std::optional<Program> board, service;
  std::vector<std::unique_ptr<Program>> peers;
};

// The raster lines of the printer's transcript (ESC '+' size count bytes): the picture they
// print, one dot a pixel, each line `size` dots tall.
std::vector<std::vector<bool>> RasterOf(const std::string& printed) {
  std::vector<std::vector<bool>> dots;
  for (std::size_t at = printed.find("[raw] <1B>+"); at != std::string::npos;
       at = printed.find("[raw] <1B>+", at + 1)) {
    std::size_t i = at + 11;
    auto next = [&]() -> int {
      if (i + 3 < printed.size() && printed[i] == '<' && printed[i + 3] == '>' &&
          std::isxdigit(static_cast<unsigned char>(printed[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(printed[i + 2]))) {
        const int v = std::stoi(printed.substr(i + 1, 2), nullptr, 16);
        i += 4;
        return v;
      }
      return static_cast<unsigned char>(printed[i++]);
    };
    const int size = next(), count = next();
    std::vector<bool> line;
    for (int b = 0; b < count; ++b) {
      const int v = next();
      for (int bit = 7; bit >= 0; --bit) line.push_back(((v >> bit) & 1) != 0);
    }
    for (int r = 0; r < size; ++r) dots.push_back(line);
  }
  return dots;
}

TEST_F(ServiceDevTest, QrCodeOnTheScreenInTheFileAndPrintedReadsTheDemonstrationText) {
  Start();
  Press({QR});
  Sync();
  EXPECT_TRUE(Shows("Level: 1"));
  EXPECT_TRUE(Shows("size 4: " + DEMO));
  EXPECT_EQ(ScreenCode(), DEMO);
  // The bitmap file: width x width modules, row by row, as the program reported it.
  int bytes = 0, width = 0;
  const std::string out = service->Log();
  const std::size_t at = out.rfind("writing qr_file");
  ASSERT_NE(at, std::string::npos) << out;
  ASSERT_EQ(std::sscanf(out.c_str() + at, "writing qr_file %d bytes size - %d QR_width", &bytes,
                        &width),
            2);
  EXPECT_EQ(bytes, (width * width + 7) / 8);
  const std::string file = ReadFileText(root / "/home/root/qr_file.tmp");
  ASSERT_EQ(static_cast<int>(file.size()), bytes);
  std::vector<std::vector<bool>> modules(width, std::vector<bool>(width));
  for (int b = 0; b < width * width; ++b)
    modules[b / width][b % width] = ((static_cast<unsigned char>(file[b / 8]) >> (7 - b % 8)) & 1);
  EXPECT_EQ(Decode(WritePgm(root.path() / "file.pgm", modules, 4, 4)), DEMO);

  // Each level, at module sizes 4 and 8; the buttons stop at levels 0 and 3 (a level below 0
  // would not come back to 3 in three steps) and at size 8.
  Press({LEVEL_DOWN, LEVEL_DOWN});
  for (int level = 0; level <= 3; ++level) {
    SCOPED_TRACE(level);
    if (level > 0) Press({LEVEL_UP});
    Sync();
    EXPECT_TRUE(Shows("Level: " + std::to_string(level)));
    EXPECT_TRUE(Shows("size 4: " + DEMO));
    EXPECT_EQ(ScreenCode(), DEMO);
    Press({SIZE_UP, SIZE_UP, SIZE_UP, SIZE_UP});
    Sync();
    EXPECT_TRUE(Shows("size 8: " + DEMO));
    EXPECT_EQ(ScreenCode(), DEMO);
    if (level < 3) Press({SIZE_DOWN, SIZE_DOWN, SIZE_DOWN, SIZE_DOWN});
  }
  Press({LEVEL_UP, SIZE_UP});
  Sync();
  EXPECT_TRUE(Shows("Level: 3"));
  EXPECT_TRUE(Shows("size 8: " + DEMO));

  // Printed at level 3 and size 8: the raster lines drawn into a picture read the same.
  Press({PRINT});
  ASSERT_TRUE(WaitFor([&] { return TextHas(ReadFileText(root / "/sim/printer.txt"), DEMO); },
                      30000));
  const auto printed = RasterOf(ReadFileText(root / "/sim/printer.txt"));
  ASSERT_FALSE(printed.empty());
  EXPECT_EQ(printed[0].size(), 84u * 8u);  // 2 x 42 characters of bytes
  EXPECT_EQ(Decode(WritePgm(root.path() / "printed.pgm", printed, 16, 1)), DEMO);

  Press({SIZE_DOWN, SIZE_DOWN, SIZE_DOWN, SIZE_DOWN, SIZE_DOWN, SIZE_DOWN, SIZE_DOWN, SIZE_DOWN});
  Sync();
  EXPECT_TRUE(Shows("size 1: " + DEMO));
  Press({ESC});
  Leave();
}

TEST_F(ServiceDevTest, GadgetButtonsPrintTheirCommandsInOrderAndRunNothing) {
  WriteFileText(root / "/home/root/debug_dv8/debug_install.sh",
                "#!/bin/sh\necho installed > debug_ran.txt\n");
  Start();
  // The USB port goes to the gadgets: the buttons come through COM1, and 1300 gives the port
  // back to the remote records.
  Press({ETHER, SD, USBDISK, SERIAL}, COM1);
  Sync(COM1);  // the USB port open again before anything is sent on it
  Press({DEBUG});
  ASSERT_TRUE(WaitFor([&] { return fs::exists(root / "/home/root/debug_ran.txt"); }, 90000))
      << service->Log();
  EXPECT_EQ(fs::status(root / "/home/root/debug_dv8/debug_install.sh").permissions() &
                fs::perms::owner_exec,
            fs::perms::owner_exec);
  Leave();
  const std::string unload =
      "cmd: modprobe -r g_serial \ncmd: modprobe -r g_ether \ncmd: modprobe -r g_mass_storage \n";
  const std::string expected =
      unload + "cmd: modprobe g_ether \n" +
      "cmd: ifconfig usb0 192.168.2.100 netmask 255.255.255.0 broadcast 192.168.2.255 \n" +
      unload + "cmd: modprobe g_mass_storage  file=/dev/mmcblk0 \n" + unload +
      "cmd: modprobe g_mass_storage  file=/dev/sda1 \n" + unload + "cmd: modprobe g_serial \n";
  std::string commands;
  const std::string out = service->Log();
  for (std::size_t at = out.find("cmd: "); at != std::string::npos; at = out.find("cmd: ", at + 1))
    commands += out.substr(at, out.find('\n', at) - at + 1);
  EXPECT_TRUE(TextHas(commands, expected)) << commands;
  EXPECT_TRUE(TextHas(commands, "cmd: chmod 755 /home/root/debug_dv8/debug_install.sh \n"
                                "cmd: /home/root/debug_dv8/debug_install.sh \n"))
      << commands;
}

// The picture turned by half a turn.
Picture Turned(const Picture& p) {
  return Picture(p.rbegin(), p.rend());
}

TEST_F(ServiceDevTest, RotationComesRoundAndTheBoardSwitchesToItsBootBlockAndBack) {
  Start();
  Sync();
  const Picture first = Shot();
  ASSERT_EQ(first.size(), static_cast<std::size_t>(W * H));
  Press({ROTATE});
  Sync();
  // A quarter turn: the menu in its portrait design, its lines standing on end.
  EXPECT_FALSE(Shows("For changing Gadget: Disconnect USB-Cable !!!!"));
  Press({ROTATE});
  Sync();
  EXPECT_TRUE(Shot() == Turned(first));
  Press({ROTATE, ROTATE});
  Sync();
  EXPECT_TRUE(Shot() == first);
  Press({BOOT_APP});
  EXPECT_TRUE(WaitFor([&] { return BoardState()["mode"] == "boot"; }, 90000));
  Press({BOOT_APP});
  EXPECT_TRUE(WaitFor([&] { return BoardState()["mode"] == "application"; }, 90000));
  Leave();
}

// The relay's lines on COM2 as the service changed them: the note's log, a line per change
// with the service's millisecond tick, so that a pulse of 100 ms is seen however late the
// test looks.
class RelayWatch {
 public:
  explicit RelayWatch(fs::path note) : log_(note.string() + ".log") { Clear(); }
  // The milliseconds the lines stood raised in the last "1" ... "0" logged since Clear; -1
  // when none.
  long RaisedMs() const {
    const std::string text = ReadFileText(log_);
    if (text.size() < from_) return -1;  // the log started over: nothing to compare with
    std::istringstream lines(text.substr(from_));
    long raised_at = -1, raised_ms = -1, tick = 0;
    int state = 0;
    while (lines >> tick >> state) {
      if (state == 1) raised_at = tick;
      if (state == 0 && raised_at >= 0) raised_ms = tick - raised_at, raised_at = -1;
    }
    return raised_ms;
  }
  void Clear() { from_ = ReadFileText(log_).size(); }

 private:
  fs::path log_;
  std::size_t from_ = 0;
};

TEST_F(ServiceDevTest, OnOffTestSwitchesByHandSetsItsTimesAndStartsAndStops) {
  Start();
  Press({ONOFF});
  ASSERT_TRUE(ShowsSoon("Set target maschine power on"));
  EXPECT_TRUE(Shows("On-Time: 1 min") && Shows("Off-Time: 4 min") && Shows("Impuls-Time: 3 sec"));
  // The relay is off at the start.
  EXPECT_TRUE(WaitFor([&] { return ReadFileText(root / (COM2 + ".rts")) == "0\n"; }, 90000));

  // The time buttons, one press after the other, and what the screen shows then.
  const struct {
    unsigned button;
    const char* shown;
  } presses[] = {
      {ONTIME_DOWN, "On-Time: 50 sec"},  {ONTIME_UP, "On-Time: 1 min"},
      {ONTIME_UP, "On-Time: 2 min"},     {ONTIME_DOWN, "On-Time: 1 min"},
      {ONTIME_DOWN, "On-Time: 50 sec"},  {ONTIME_DOWN, "On-Time: 40 sec"},
      {ONTIME_DOWN, "On-Time: 30 sec"},  {ONTIME_DOWN, "On-Time: 20 sec"},
      {ONTIME_DOWN, "On-Time: 10 sec"},  {ONTIME_DOWN, "On-Time: 10 sec"},
      {ONTIME_UP, "On-Time: 20 sec"},    {OFFTIME_DOWN, "Off-Time: 3 min"},
      {OFFTIME_UP, "Off-Time: 4 min"},   {IMPULS_15, "Impuls-Time: 15 sec"},
      {IMPULS_3, "Impuls-Time: 3 sec"},
  };
  for (const auto& p : presses) {
    Press({p.button});
    EXPECT_TRUE(ShowsSoon(p.shown)) << p.button << ": " << p.shown;
  }

  // By hand: On raises the relay for 100 ms, Off for the impulse time (3 s).
  RelayWatch relay(root / (COM2 + ".rts"));
  Press({ON});
  ASSERT_TRUE(WaitFor([&] { return relay.RaisedMs() >= 0; }, 90000));
  EXPECT_GE(relay.RaisedMs(), 100);
  EXPECT_LT(relay.RaisedMs(), 1500);
  relay.Clear();
  Press({OFF});
  ASSERT_TRUE(WaitFor([&] { return relay.RaisedMs() >= 0; }, 90000));
  EXPECT_GE(relay.RaisedMs(), 3000);
  const std::string stars(40, '*');
  std::string log = TestLog();
  EXPECT_TRUE(TextHas(log, stars + "\nSwitch On manual at Time: ")) << log;
  EXPECT_TRUE(TextHas(log, stars + "\nSwitch Off manual at Time: ")) << log;

  // Start turns its button into Stop; Stop logs and gives the buttons back.
  Press({START});
  EXPECT_TRUE(ShowsSoon("Stop testloop"));
  Press({START});
  EXPECT_TRUE(ShowsSoon("Start testloop"));
  log = TestLog();
  EXPECT_TRUE(TextHas(log, stars + "\nStart test at Time: ")) << log;
  EXPECT_TRUE(TextHas(log, stars + "\nStop test at Time: ")) << log;
  Press({ESC});
  Leave();
}

}  // namespace
