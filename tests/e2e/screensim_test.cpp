// The screen in a desktop window: screensim on a private X display, clicked, dragged and
// typed into with xdotool and pictured with xwd. The test reads the input pipe itself, as
// the register would, and turns each touch into a pixel with the register's own
// calibration step.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>

#include "app/core/hw_mlinux.h"
#include "app/core/input_event.h"
#include "app/core/lx_vga.h"
#include "app/core/params.h"
#include "common/fb_standin.h"
#include "sim/lib/board_client.h"
#include "tests/support/keyed_register.h"
#include "tests/support/program.h"
#include "tests/support/screen.h"
#include "tests/support/xdisplay.h"

// Last: its key-code macros (KEY_UP, KEY_DOWN) would hide the screen's colour names.
#include <linux/input.h>

namespace {

namespace fs = std::filesystem;

constexpr int WAIT_MS = 90000;  // bounds every wait; a loaded machine is slow, never this slow
constexpr std::uint32_t BACKGROUND = 0x404040;  // the window without a picture

struct Touch {
  int down, x, y;
  bool operator==(const Touch&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Touch& t) {
  return o << (t.down != 0 ? "down" : "up") << " " << t.x << "," << t.y;
}

// A screen of w x h in RGB 0x00RRGGBB: eight colour bars, in the lower half the other way
// round, so that a picture shown mirrored, shifted or cut shows as such.
std::vector<std::uint32_t> bars(int w, int h) {
  static const std::uint32_t colours[8] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00,
                                           0xFF00FF, 0xFF0000, 0x0000FF, 0x878387};
  std::vector<std::uint32_t> rgb;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) rgb.push_back(colours[y < h / 2 ? x * 8 / w : 7 - x * 8 / w]);
  return rgb;
}

// The framebuffer bytes of an RGB picture: 32 bits as they stand, 16 bits as RGB565 (the
// colours above survive the round trip through Rgb565To888).
std::vector<std::uint8_t> fb_bytes(const std::vector<std::uint32_t>& rgb, int bpp) {
  std::vector<std::uint8_t> b;
  for (std::uint32_t c : rgb) {
    if (bpp == 16) {
      std::uint16_t p = static_cast<std::uint16_t>((c >> 19 & 0x1F) << 11 | (c >> 10 & 0x3F) << 5 |
                                                   (c >> 3 & 0x1F));
      b.push_back(static_cast<std::uint8_t>(p));
      b.push_back(static_cast<std::uint8_t>(p >> 8));
    } else {
      for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(c >> (8 * i)));
    }
  }
  return b;
}

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok()) << "Xvfb did not start";
    fs::create_directories(root_ / "/dev/input");
    ASSERT_EQ(::mkfifo(Event0().c_str(), 0600), 0);
    OpenReader();
  }
  void TearDown() override {
    Stop();
    CloseReader();
    J_Matrix = CalMatrix{};
    VGA = VgaDescriptor{};
  }

  std::string Event0() const { return (root_ / "/dev/input/event0").string(); }

  // The register's screen: its settings, and the size its calibration step maps into.
  void Screen(int w, int h, int bpp) {
    fs::create_directories(root_ / "/sim");
    std::ofstream(root_ / "/sim/fb0.conf.new")
        << "width=" << w << "\nheight=" << h << "\nbpp=" << bpp << "\n";
    fs::rename(root_ / "/sim/fb0.conf.new", root_ / "/sim/fb0.conf");
    VGA.width = static_cast<u16>(w);
    VGA.height = static_cast<u16>(h);
  }
  // A new framebuffer file with the picture `rgb`.
  void Frame(const std::vector<std::uint32_t>& rgb, int bpp) {
    std::vector<std::uint8_t> b = fb_bytes(rgb, bpp);
    std::ofstream(root_ / "/dev/fb0.new", std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    fs::rename(root_ / "/dev/fb0.new", root_ / "/dev/fb0");
  }
  // The calibration file as the register keeps it, and the register's matrix loaded from it.
  void Calibrate(const std::optional<CalMatrix>& m) {
    fs::create_directories(root_.sd());
    fs::remove(DataFile("jpos.cal"));
    if (m) {
      ASSERT_TRUE(WriteCalFile(DataFile("jpos.cal"), *m));
    }
    GetCalibration(0);  // no file: uncalibrated (and a file saying so is written)
  }

  void Start(const std::vector<std::string>& args) {
    Stop();
    sim_ = std::make_unique<Program>(root_, "screensim", args);
    window_ = FindWindow("^screensim$", WAIT_MS);
    ASSERT_NE(window_, 0u) << sim_->Log();
  }
  // Ends screensim and waits until its window is gone.
  void Stop() {
    if (!sim_) return;
    sim_->Signal(SIGTERM);
    EXPECT_EQ(sim_->Wait(WAIT_MS), 0) << sim_->Log();
    sim_.reset();
    EXPECT_TRUE(WaitFor(
        [] {
          std::string out;
          XDoTool({"search", "--name", "^screensim$"}, &out);
          return out.empty();
        },
        WAIT_MS));
    window_ = 0;
  }

  void OpenReader() {
    CloseReader();
    // Close-on-exec: the programs started must not hold the register's end of the pipe.
    reader_ = ::open(Event0().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader_, 0);
  }
  void CloseReader() {
    if (reader_ >= 0) ::close(reader_);
    reader_ = -1;
    pending_.clear();
  }

  void X(const std::vector<std::string>& args) {
    std::string out;
    ASSERT_TRUE(XDoTool(args, &out)) << out;
  }
  std::string W() const { return std::to_string(window_); }
  void Click(int x, int y) {
    X({"mousemove", "--window", W(), std::to_string(x), std::to_string(y), "click", "1"});
  }

  // The next `n` records from the pipe, waited for.
  std::vector<input_event> Records(std::size_t n) {
    bool got = WaitFor(
        [&] {
          input_event buf[64];
          ssize_t r;
          while ((r = ::read(reader_, buf, sizeof buf)) > 0)
            pending_.insert(pending_.end(), buf, buf + r / static_cast<ssize_t>(sizeof buf[0]));
          return pending_.size() >= n;
        },
        WAIT_MS);
    EXPECT_TRUE(got) << "records: " << pending_.size() << " of " << n;
    std::size_t take = std::min(n, pending_.size());
    std::vector<input_event> out(pending_.begin(), pending_.begin() + static_cast<long>(take));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(take));
    return out;
  }
  // The next `n` touches: each the group ABS_X, ABS_Y, BTN_TOUCH, SYN_REPORT, turned into a
  // pixel as the register does (the value / 4 into its raw position, then its calibration).
  std::vector<Touch> Touches(std::size_t n) {
    std::vector<Touch> out;
    std::vector<input_event> r = Records(4 * n);
    for (std::size_t g = 0; g + 4 <= r.size(); g += 4) {
      const input_event* e = &r[g];
      EXPECT_TRUE(e[0].type == EV_ABS && e[0].code == ABS_X && e[1].type == EV_ABS &&
                  e[1].code == ABS_Y && e[2].type == EV_KEY && e[2].code == BTN_TOUCH &&
                  e[3].type == EV_SYN && e[3].code == SYN_REPORT)
          << "not a touch group at record " << g;
      raw_x = static_cast<u32>(e[0].value / 4);
      raw_y = static_cast<u32>(e[1].value / 4);
      CheckCalibration();
      out.push_back({e[2].value, ev_x, ev_y});
    }
    return out;
  }
  // Waits until the window is w x h and shows `want`; the time it took, or -1.
  long Shows(int w, int h, const std::vector<std::uint32_t>& want) {
    auto start = std::chrono::steady_clock::now();
    int gw = 0, gh = 0;
    std::vector<std::uint32_t> rgb;
    bool ok = WaitFor(
        [&] { return GrabWindow(window_, gw, gh, rgb) && gw == w && gh == h && rgb == want; },
        WAIT_MS);
    std::size_t first = 0;
    while (first < std::min(rgb.size(), want.size()) && rgb[first] == want[first]) ++first;
    EXPECT_TRUE(ok) << "window " << gw << "x" << gh << ", wanted " << w << "x" << h
                    << "; first difference at pixel " << first << ": " << std::hex
                    << (first < rgb.size() ? rgb[first] : 0) << " for "
                    << (first < want.size() ? want[first] : 0);
    if (!ok) return -1;
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());
  }

  TempRoot root_;
  XDisplay x_;
  std::unique_ptr<Program> sim_;
  unsigned long window_ = 0;
  int reader_ = -1;
  std::vector<input_event> pending_;
};

TEST_F(Window, AClickTouchesThePixelUnderThePointer) {
  struct Case {
    const char* name;
    int w, h;
    const char* scale;
    std::optional<CalMatrix> cal;
    int slack_x, slack_y;  // pixels the register may land away from the one clicked
  };
  const CalMatrix skewed_800{8300, 250, -140000, -180, 6400, -250000, 10000};
  const CalMatrix skewed_1024{1090, -30, -15000, 12, 820, -32000, 1000};
  const Case cases[] = {
      {"800 x 600", 800, 600, "1", std::nullopt, 0, 0},
      // Calibrated while the window is open: it reads the file again.
      {"800 x 600, calibrated", 800, 600, "1", skewed_800, 0, 0},
      // 960 raw steps across 1024 pixels.
      {"1024 x 768", 1024, 768, "1", std::nullopt, 1, 0},
      {"1024 x 768, calibrated", 1024, 768, "1", skewed_1024, 1, 0},
      // Each window pixel covers two screen pixels each way.
      {"800 x 600 at half size", 800, 600, "0.5", std::nullopt, 1, 1},
  };
  std::string running;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Calibrate(c.cal);
    std::string window = std::to_string(c.w) + "x" + std::to_string(c.h) + "@" + c.scale;
    if (window != running) {
      Screen(c.w, c.h, 16);
      Start({"--scale", c.scale});
      running = window;
    }
    const double scale = std::atof(c.scale);
    const Touch points[] = {{1, 1, 1},
                            {1, c.w - 2, 1},
                            {1, 1, c.h - 2},
                            {1, c.w - 2, c.h - 2},
                            {1, c.w / 2, c.h / 2},
                            // The middle of the second key of a row of eight, low on the screen.
                            {1, c.w * 3 / 16, c.h * 11 / 16}};
    for (const Touch& p : points) {
      SCOPED_TRACE(testing::Message() << p);
      Click(static_cast<int>(p.x * scale), static_cast<int>(p.y * scale));
      std::vector<Touch> got = Touches(2);
      ASSERT_EQ(got.size(), 2u);
      EXPECT_EQ(got[0].down, 1);
      EXPECT_EQ(got[1].down, 0);
      for (const Touch& t : got) {
        EXPECT_LE(std::abs(t.x - p.x), c.slack_x) << t;
        EXPECT_LE(std::abs(t.y - p.y), c.slack_y) << t;
      }
      EXPECT_EQ(got[0].x, got[1].x);
      EXPECT_EQ(got[0].y, got[1].y);
    }
  }
  // Nothing more came than one press and one release a click.
  X({"key", "--window", W(), "Return"});
  std::vector<input_event> next = Records(1);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].type, EV_KEY);
  EXPECT_EQ(next[0].code, KEY_ENTER);
}

TEST_F(Window, ADragFollowsThePointerAlongTheEdgeAndLifts) {
  Screen(800, 600, 16);
  Calibrate(std::nullopt);
  Start({});
  WindowBox box;
  ASSERT_TRUE(WindowGeometry(window_, box));
  X({"mousemove", "--window", W(), "100", "100", "mousedown", "1"});
  X({"mousemove", "--window", W(), "150", "120"});
  X({"mousemove", "--window", W(), "300", "200"});
  // Beyond the window's right edge the finger stays on the edge of the screen.
  X({"mousemove", std::to_string(box.x + 900), std::to_string(box.y + 250), "mouseup", "1"});
  EXPECT_EQ(Touches(5),
            (std::vector<Touch>{
                {1, 100, 100}, {1, 150, 120}, {1, 300, 200}, {1, 799, 250}, {0, 799, 250}}));
}

TEST_F(Window, TheWindowShowsTheScreenAndEveryChange) {
  struct Case {
    int bpp;
    const char* scale;
  };
  for (const Case c : {Case{16, "1"}, Case{32, "1"}, Case{16, "2"}}) {
    SCOPED_TRACE(testing::Message() << c.bpp << " bits, scale " << c.scale);
    const int w = 400, h = 300, s = std::atoi(c.scale);
    Screen(w, h, c.bpp);
    std::vector<std::uint32_t> picture = bars(w, h);
    Frame(picture, c.bpp);
    Start({"--scale", c.scale});
    auto scaled = [&](const std::vector<std::uint32_t>& rgb) {
      std::vector<std::uint32_t> out;
      for (int y = 0; y < h * s; ++y)
        for (int x = 0; x < w * s; ++x)
          out.push_back(rgb[static_cast<std::size_t>(y / s) * w + x / s]);
      return out;
    };
    ASSERT_GE(Shows(w * s, h * s, scaled(picture)), 0);
    // The register draws a rectangle into the mapped screen, a row at a time.
    const std::uint32_t colour = 0x17C71F;  // exact in both depths
    int fd = ::open((root_ / "/dev/fb0").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    for (int y = 120; y < 180; ++y) {
      std::vector<std::uint32_t> row(90, colour);
      for (int x = 150; x < 240; ++x) picture[static_cast<std::size_t>(y) * w + x] = colour;
      std::vector<std::uint8_t> b = fb_bytes(row, c.bpp);
      ASSERT_EQ(::pwrite(fd, b.data(), b.size(), (y * w + 150) * c.bpp / 8),
                static_cast<ssize_t>(b.size()));
    }
    ::close(fd);
    long ms = Shows(w * s, h * s, scaled(picture));
    ASSERT_GE(ms, 0);
    RecordProperty(std::string("shown_after_ms_") + std::to_string(c.bpp) + "_" + c.scale,
                   static_cast<int>(ms));
  }
}

TEST_F(Window, RunsOnThroughARegisterRestart) {
  Screen(800, 600, 16);
  Calibrate(std::nullopt);
  Frame(bars(800, 600), 16);
  Start({});
  ASSERT_GE(Shows(800, 600, bars(800, 600)), 0);
  Click(400, 300);
  EXPECT_EQ(Touches(2), (std::vector<Touch>{{1, 400, 300}, {0, 400, 300}}));

  // The register stops: its end of the pipe closes, a click meanwhile is dropped.
  CloseReader();
  Click(100, 100);
  // Its screen file is cut short, then removed and made anew at another size and depth.
  fs::resize_file(root_ / "/dev/fb0", 0);
  ASSERT_GE(Shows(800, 600, std::vector<std::uint32_t>(800 * 600, BACKGROUND)), 0);
  fs::remove(root_ / "/dev/fb0");
  Screen(1024, 768, 32);
  std::vector<std::uint32_t> other = bars(1024, 768);
  std::reverse(other.begin(), other.end());
  Frame(other, 32);
  ASSERT_GE(Shows(1024, 768, other), 0);
  // The window has handled the dropped click by now (it showed two pictures since).
  // The register starts again and reads the pipe: the next click is the first to arrive.
  OpenReader();
  Click(1000, 700);
  std::vector<Touch> got = Touches(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].down, 1);
  EXPECT_EQ(got[1].down, 0);
  EXPECT_LE(std::abs(got[0].x - 1000), 1);
  EXPECT_EQ(got[0].y, 700);
  EXPECT_EQ(sim_->Wait(0), -1) << "the same screensim runs on";
}

// A finger held in the window while the register starts is down for the register too (so
// that a press held from before its start can open its touch calibration): the press that
// found no reader is sent again once the register reads the pipe; the release follows.
TEST_F(Window, AFingerHeldWhileTheRegisterStartsIsDownForIt) {
  Screen(800, 600, 16);
  Calibrate(std::nullopt);
  Start({});
  CloseReader();
  X({"mousemove", "--window", W(), "100", "100", "mousedown", "1"});
  OpenReader();
  EXPECT_EQ(Touches(1), (std::vector<Touch>{{1, 100, 100}}));
  X({"mouseup", "1"});
  EXPECT_EQ(Touches(1), (std::vector<Touch>{{0, 100, 100}}));
}

// The register behind the window: clicks on the keys 2, 3, 6 and 1 ("1250") and 31
// (department 1) of its factory screen sell an item of 12,50 on department 1, printed on the
// board simulator's printer. The keys' centres come from the register's own key geometry.
TEST_F(Window, ClicksOnTheRegistersKeysSell) {
  CloseReader();  // the register reads the pipe
  Screen(1024, 768, 16);
  Program board(root_, "boardsim");
  ASSERT_TRUE(BoardReady(WAIT_MS)) << board.Log();
  {
    Program cold(root_, "jpos");
    ASSERT_EQ(cold.Wait(WAIT_MS), 0) << cold.Log();
  }
  SetFileParam(root_, P_RECEIPT_TYPE, 1);
  SetFileParam(root_, P_JOURNAL_TYPE, 1);  // the power-up ticket
  std::unique_ptr<Program> jpos;
  ASSERT_TRUE(StartRegister(root_, jpos));
  Start({});
  for (int key : {2, 3, 6, 1, 31}) {
    const ScreenPoint p = KeyCentre(key);
    Click(p.x, p.y);
  }
  EXPECT_TRUE(WaitForPrinted(root_, "Dept   1", WAIT_MS)) << jpos->Log();
  const std::vector<std::string> printed = PrintedLines(root_);
  ASSERT_FALSE(printed.empty());
  EXPECT_NE(printed.back().find("12,50"), std::string::npos) << printed.back();
  jpos->Signal(SIGTERM);
  EXPECT_EQ(jpos->Wait(WAIT_MS), 0) << jpos->Log();
}

TEST_F(Window, KeysBecomeKeysOfAKeyboard) {
  Screen(800, 600, 16);
  Start({});
  X({"key", "--window", W(), "Return"});
  X({"key", "--window", W(), "a"});
  std::vector<std::vector<int>> got;
  for (const input_event& e : Records(8)) got.push_back({e.type, e.code, e.value});
  EXPECT_EQ(got, (std::vector<std::vector<int>>{{EV_KEY, 28, 1},
                                                {EV_SYN, SYN_REPORT, 0},
                                                {EV_KEY, 28, 0},
                                                {EV_SYN, SYN_REPORT, 0},
                                                {EV_KEY, 30, 1},
                                                {EV_SYN, SYN_REPORT, 0},
                                                {EV_KEY, 30, 0},
                                                {EV_SYN, SYN_REPORT, 0}}));
}

}  // namespace
