// The input helper of touchsim and screensim: the device values of a pixel against the
// register's own mapping, the pipe writer with readers that come and go, and the key table.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/input_event.h"
#include "app/core/lx_vga.h"
#include "tests/support/program.h"

// Last: the key-code macros of the input header (KEY_UP, KEY_DOWN) would hide the screen's
// colour names.
#include "sim/lib/touch_input.h"

namespace {

// The pixel the register makes of device values (x, y): as its event reader stores them,
// then its own calibration step.
CalPoint register_pixel(int x, int y) {
  raw_x = static_cast<u32>(x / 4);
  raw_y = static_cast<u32>(y / 4);
  CheckCalibration();
  return {ev_x, ev_y};
}

TEST(PanelForPixel, TheRegisterMapsTheValuesBackToThePixel) {
  struct Case {
    const char* name;
    int w, h;
    CalMatrix m;
    // Pixels that the register may land away from the one aimed at, where no raw step
    // reaches it; with `nearest_hits`, every pixel that a raw step near the chosen one
    // reaches must be hit exactly.
    int slack_x, slack_y;
    bool nearest_hits;
  };
  const Case cases[] = {
      {"uncalibrated 800 x 600", 800, 600, {}, 0, 0, true},
      // 960 raw steps across 1024 pixels: some pixels cannot be hit.
      {"uncalibrated 1024 x 768", 1024, 768, {}, 1, 0, false},
      // A panel a little turned and stretched, as a calibration finds it.
      {"skewed 800 x 600", 800, 600, {8300, 250, -140000, -180, 6400, -250000, 10000}, 0, 0, true},
      // Turned the other way and mirrored top to bottom.
      {"mirrored 800 x 600", 800, 600, {-833, -40, 812000, 25, -650, 640000, 1000}, 0, 0, true},
      // Nearly one raw step a pixel, turned: a few pixels lie between the steps, and the
      // step nearest to the exact inverse is not always one that hits.
      {"turned 800 x 600", 800, 600, {980, 100, -20000, -90, 970, -30000, 1000}, 1, 1, true},
      // More pixels than raw steps across: within one.
      {"skewed 1024 x 768", 1024, 768, {1090, -30, -15000, 12, 820, -32000, 1000}, 1, 0, false},
  };
  const int w0 = VGA.width, h0 = VGA.height;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VGA.width = static_cast<u16>(c.w);
    VGA.height = static_cast<u16>(c.h);
    J_Matrix = c.m;
    int worst_x = 0, worst_y = 0, missed_reachable = 0;
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        PanelPoint p = PanelForPixel(x, y, c.w, c.h, c.m);
        CalPoint got = register_pixel(p.x, p.y);
        if (got.x == x && got.y == y) continue;
        worst_x = std::max(worst_x, std::abs(got.x - x));
        worst_y = std::max(worst_y, std::abs(got.y - y));
        if (!c.nearest_hits) continue;
        for (int dy = -6; dy <= 6; ++dy)
          for (int dx = -6; dx <= 6; ++dx) {
            CalPoint near = register_pixel(p.x + 4 * dx, p.y + 4 * dy);
            if (near.x == x && near.y == y) ++missed_reachable;
          }
      }
    }
    EXPECT_LE(worst_x, c.slack_x);
    EXPECT_LE(worst_y, c.slack_y);
    EXPECT_EQ(missed_reachable, 0);
    // A pixel off the screen is taken as the nearest one on it.
    PanelPoint off = PanelForPixel(c.w + 50, -7, c.w, c.h, c.m);
    CalPoint corner = register_pixel(off.x, off.y);
    EXPECT_LE(c.w - 1 - corner.x, c.slack_x);
    EXPECT_LE(corner.y, c.slack_y);
  }
  J_Matrix = CalMatrix{};
  VGA.width = static_cast<u16>(w0);
  VGA.height = static_cast<u16>(h0);
}

class Pipe : public ::testing::Test {
 protected:
  void SetUp() override {
    old_pipe_ = ::signal(SIGPIPE, SIG_IGN);
    std::filesystem::create_directories(root_ / "/dev/input");
    path_ = (root_ / "/dev/input/event0").string();
  }
  void TearDown() override {
    CloseReader();
    ::signal(SIGPIPE, old_pipe_);
  }
  void OpenReader() {
    CloseReader();
    reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader_, 0);
  }
  void CloseReader() {
    if (reader_ >= 0) ::close(reader_);
    reader_ = -1;
  }
  // Everything the pipe holds now, as records.
  std::vector<input_event> Drain() {
    std::vector<input_event> got;
    input_event buf[64];
    ssize_t n;
    while ((n = ::read(reader_, buf, sizeof buf)) > 0) {
      EXPECT_EQ(n % static_cast<ssize_t>(sizeof(input_event)), 0);
      got.insert(got.end(), buf, buf + n / static_cast<ssize_t>(sizeof(input_event)));
    }
    return got;
  }

  TempRoot root_;
  std::string path_;
  int reader_ = -1;
  sighandler_t old_pipe_ = SIG_DFL;
};

// The (type, code, value) of records, for comparing.
std::vector<std::vector<int>> fields(const std::vector<input_event>& events) {
  std::vector<std::vector<int>> out;
  for (const input_event& e : events) out.push_back({e.type, e.code, e.value});
  return out;
}

TEST_F(Pipe, GroupsGoInWholeWhileAReaderIsThereAndAreDroppedWhileNone) {
  EventPipe pipe("/dev/input/event0", false);
  std::string error;
  EXPECT_FALSE(pipe.Write(TouchGroup(4, 8, 1)));  // no pipe yet: nothing happens
  ASSERT_TRUE(pipe.Create(error)) << error;
  EXPECT_FALSE(pipe.Write(TouchGroup(4, 8, 1)));  // no reader: dropped at once

  OpenReader();
  ASSERT_TRUE(pipe.Write(TouchGroup(100, 200, 1)));
  ASSERT_TRUE(pipe.Write(KeyGroup(KEY_ENTER, 0)));
  EXPECT_EQ(fields(Drain()), (std::vector<std::vector<int>>{{EV_ABS, ABS_X, 100},
                                                            {EV_ABS, ABS_Y, 200},
                                                            {EV_KEY, BTN_TOUCH, 1},
                                                            {EV_SYN, SYN_REPORT, 0},
                                                            {EV_KEY, KEY_ENTER, 0},
                                                            {EV_SYN, SYN_REPORT, 0}}));

  // The register stops: what is written meanwhile is dropped, and the writer lives on.
  CloseReader();
  EXPECT_FALSE(pipe.Write(TouchGroup(1, 1, 1)));
  // It starts again, on a pipe made anew: the writer finds it.
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  ASSERT_TRUE(pipe.Create(error)) << error;
  OpenReader();
  ASSERT_TRUE(pipe.Write(KeyGroup(KEY_A, 1)));
  EXPECT_EQ(fields(Drain()),
            (std::vector<std::vector<int>>{{EV_KEY, KEY_A, 1}, {EV_SYN, SYN_REPORT, 0}}));

  // A register that does not read fills the pipe: the writer drops groups instead of
  // waiting, and the reader still gets whole groups only.
  int written = 0;
  while (pipe.Write(TouchGroup(written, 0, 1)) && written < 100000) ++written;
  EXPECT_LT(written, 100000);
  std::vector<input_event> got = Drain();
  ASSERT_EQ(got.size(), static_cast<std::size_t>(written) * 4);
  for (int i = 0; i < written; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i) * 4].value, i);

  // Something else at the path is refused.
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  { std::ofstream(path_) << "x"; }
  EXPECT_FALSE(pipe.Create(error));
  EXPECT_NE(error.find("not a named pipe"), std::string::npos) << error;
}

TEST_F(Pipe, TwoWritersAtOnceNeverCutEachOthersGroups) {
  EventPipe pipe("/dev/input/event0", false);
  std::string error;
  ASSERT_TRUE(pipe.Create(error)) << error;
  OpenReader();
  ASSERT_TRUE(pipe.Open(1000, error)) << error;
  // touchsim taps raw (7, 9) while this writer touches (1000 + i, 2000 + i).
  std::vector<std::string> taps;
  for (int i = 0; i < 300; ++i) taps.insert(taps.end(), {"tap", "7", "9"});
  Program other(root_, "touchsim", taps);
  const int mine = 600;
  std::vector<input_event> got;
  auto drain = [&] {
    std::vector<input_event> more = Drain();
    got.insert(got.end(), more.begin(), more.end());
  };
  for (int i = 0; i < mine; ++i) {
    // A full pipe drops the group: empty it and write the group again.
    ASSERT_TRUE(WaitFor(
        [&] {
          if (pipe.Write(TouchGroup(1000 + i, 2000 + i, 1))) return true;
          drain();
          return false;
        },
        20000));
    if (i % 50 == 0) drain();
  }
  ASSERT_TRUE(WaitFor(
      [&] {
        drain();
        return got.size() >= static_cast<std::size_t>(mine + 600) * 4;
      },
      20000))
      << got.size() << other.Log();
  EXPECT_EQ(other.Wait(5000), 0) << other.Log();
  ASSERT_EQ(got.size(), static_cast<std::size_t>(mine + 600) * 4);
  int next_mine = 0, theirs = 0;
  for (std::size_t g = 0; g < got.size(); g += 4) {
    const input_event* e = &got[g];
    ASSERT_EQ(e[0].code, ABS_X);
    ASSERT_EQ(e[1].code, ABS_Y);
    ASSERT_EQ(e[2].code, BTN_TOUCH);
    ASSERT_EQ(e[3].type, EV_SYN);
    if (e[0].value == 7) {
      ASSERT_EQ(e[1].value, 9);
      ++theirs;
    } else {
      ASSERT_EQ(e[0].value, 1000 + next_mine);
      ASSERT_EQ(e[1].value, 2000 + next_mine);
      ++next_mine;
    }
  }
  EXPECT_EQ(next_mine, mine);
  EXPECT_EQ(theirs, 600);
}

TEST(LinuxKeyForUsage, KeysOfAPcKeyboardAndNoOthers) {
  const std::pair<unsigned, unsigned> cases[] = {
      {0x04, 30},   // A
      {0x1D, 44},   // Z
      {0x1E, 2},    // 1
      {0x27, 11},   // 0
      {0x28, 28},   // Enter
      {0x29, 1},    // Escape
      {0x45, 88},   // F12
      {0x50, 105},  // left arrow
      {0x58, 96},   // keypad Enter
      {0x62, 82},   // keypad 0
      {0x64, 86},   // the key beside the left Shift
      {0xE7, 126},  // right Windows key
      {0x00, 0},    // no key
      {0x66, 0},    // Power: not a key of the register
      {0x1000, 0},
  };
  for (const auto& [usage, code] : cases) EXPECT_EQ(LinuxKeyForUsage(usage), code) << usage;
}

}  // namespace
