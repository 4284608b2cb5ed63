// The touch calibration in the running register (1024 x 768, the board simulator): a finger
// put down on the panel before the start (its events wait in the event pipe, which the test
// holds open) and held opens the calibration, held longer the hard-reset question. The
// crosses are touched at the raw points of a panel whose raw x is mirrored and whose raw y
// is stretched by 3/2. What the register shows is read with fbshot: the calibration screens
// are blue, their crosses and buttons light.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/params.h"
#include "common/touch_cal.h"
#include "sim/lib/board_client.h"
#include "sim/lib/touch_input.h"
#include "tests/support/keys.h"
#include "tests/support/program.h"
#include "tests/support/screen.h"

namespace {

namespace fs = std::filesystem;

constexpr int TIMEOUT_MS = 90000;
constexpr int W = 1024, H = 768;
constexpr ScreenPoint CROSSES[3] = {{30, 30}, {994, 300}, {512, 570}};
constexpr ScreenPoint ESC{128, 190}, OK{128, 410};
// Key 31 (department 1 on the factory keyboard of model 4).
constexpr ScreenPoint KEY_31{889, 555};

// The panel of these tests: raw points of screen points.
CalPoint panel_raw(ScreenPoint p) {
  return {1000 - p.x, 50 + p.y * 3 / 2};
}

using Shot = std::vector<std::uint32_t>;

bool blue(const Shot& s, int x, int y) {
  const std::uint32_t p = s[static_cast<std::size_t>(y * W + x)];
  return (p >> 16) < 64 && ((p >> 8) & 0xFF) < 64 && (p & 0xFF) >= 128;
}
bool light(const Shot& s, int x, int y) {
  const std::uint32_t p = s[static_cast<std::size_t>(y * W + x)];
  return (p >> 16) >= 200 && ((p >> 8) & 0xFF) >= 200 && (p & 0xFF) >= 200;
}
// The calibration screen: blue, its ESC button, no OK button (before the test loop).
bool calibration_screen(const Shot& s) {
  return blue(s, 1000, 740) && !blue(s, ESC.x, ESC.y) && blue(s, OK.x, OK.y);
}
// A cross drawn at p (its centre and a point of its diagonal).
bool cross_at(const Shot& s, ScreenPoint p) {
  return blue(s, 1000, 740) && light(s, p.x, p.y) && light(s, p.x - 10, p.y - 10);
}
// The hard-reset question: ESC and OK on blue, no cross.
bool hard_reset_screen(const Shot& s) {
  return blue(s, 1000, 740) && !blue(s, ESC.x, ESC.y) && !blue(s, OK.x, OK.y) && !light(s, 20, 20);
}

class CalibrationRun : public ::testing::Test {
 protected:
  void TearDown() override {
    if (jpos_ && jpos_->Wait(0) == -1) {
      jpos_->Signal(SIGTERM);
      EXPECT_EQ(jpos_->Wait(TIMEOUT_MS), 0) << jpos_->Log();
    }
    if (pipe_ >= 0) ::close(pipe_);
  }

  // Factory files after the cold start, the receipt on the board's printer (P9 = 1); then
  // `before` may change them; the event pipe made and held open by the test; the board.
  void Prepare(const std::function<void()>& before = {}) {
    WriteFactoryFiles(root_);
    fs::remove(root_.sd() / "jpos.d00");
    SetFileParam(root_, P_RECEIPT_TYPE, 1);
    {
      Program cold(root_, "jpos");
      ASSERT_EQ(cold.Wait(TIMEOUT_MS), 0) << cold.Log();
    }
    if (before) before();
    fs::create_directories(root_ / "/dev/input");
    const fs::path event0 = root_ / "/dev/input/event0";
    fs::remove(event0);
    ASSERT_EQ(::mkfifo(event0.c_str(), 0600), 0);
    // Held for reading and writing, the pipe keeps what the test writes before the register
    // opens it.
    pipe_ = ::open(event0.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(pipe_, 0);
    board_ = std::make_unique<Program>(root_, "boardsim");
    ASSERT_TRUE(BoardReady(TIMEOUT_MS)) << board_->Log();
  }
  void Write(const std::vector<input_event>& group) {
    const ssize_t n = static_cast<ssize_t>(group.size() * sizeof(input_event));
    ASSERT_EQ(::write(pipe_, group.data(), static_cast<std::size_t>(n)), n);
  }
  // The finger at raw point r (device values 4 r) or lifted.
  void Finger(CalPoint r, int down) { Write(TouchGroup(4 * r.x, 4 * r.y, down)); }
  void Tap(CalPoint r) {
    Finger(r, 1);
    Finger(r, 0);
  }
  // A key of a USB keyboard pressed and released.
  void Key(unsigned code) {
    Write(KeyGroup(code, 1));
    Write(KeyGroup(code, 0));
  }

  // Starts the register with the finger down at raw point `held` from before its start;
  // true once the calibration screen (or, on a slow machine, already the hard-reset
  // question) shows. A start that found no printer is done again
  // (as the keyed register's start does), with the finger put down again before it.
  bool StartHeld(CalPoint held) {
    for (int attempt = 1; attempt <= 3; ++attempt) {
      Finger(held, 1);
      jpos_ = std::make_unique<Program>(root_, "jpos");
      if (!WaitForShot(
              [](const Shot& s) { return calibration_screen(s) || hard_reset_screen(s); })) {
        ADD_FAILURE() << "no calibration screen:\n" << jpos_->Log();
        return false;
      }
      if (jpos_->Log().find("Found Printer Type") != std::string::npos) return true;
      jpos_->Signal(SIGTERM);
      if (jpos_->Wait(TIMEOUT_MS) != 0) break;
    }
    ADD_FAILURE() << "the register found no printer:\n" << jpos_->Log();
    return false;
  }
  // The screen as fbshot pictures it (empty when it could not be taken).
  Shot Take() {
    const std::string png = (root_ / "/shot.png").string();
    Program shot(root_, "fbshot", {png});
    Shot rgb;
    int w = 0, h = 0;
    if (shot.Wait(TIMEOUT_MS) != 0 || !ReadPngRgb(png, w, h, rgb) || w != W || h != H) rgb.clear();
    return rgb;
  }
  template <class F>
  bool WaitForShot(F want) {
    return WaitFor(
        [&] {
          last_ = Take();
          return !last_.empty() && want(last_);
        },
        TIMEOUT_MS);
  }
  // Lifts the finger held from the start. When the machine was so slow that the hard-reset
  // question came first, its ESC (hit through the matrix in force, raw point `esc`) leads
  // back. True once cross 1 shows.
  bool LiftToFirstCross(CalPoint held, CalPoint esc) {
    Finger(held, 0);
    if (!WaitForShot([](const Shot& s) { return cross_at(s, CROSSES[0]) || hard_reset_screen(s); }))
      return false;
    if (hard_reset_screen(last_)) Tap(esc);
    return WaitForShot([](const Shot& s) { return cross_at(s, CROSSES[0]); });
  }
  // The three crosses touched on the panel, each once it is drawn; true once the test loop
  // shows its OK button.
  bool TouchCrosses() {
    for (const ScreenPoint& c : CROSSES) {
      if (!WaitForShot([&](const Shot& s) { return cross_at(s, c); })) return false;
      Tap(panel_raw(c));
    }
    return WaitForShot([](const Shot& s) { return blue(s, 1000, 740) && !blue(s, OK.x, OK.y); });
  }
  // "1250" on the USB keyboard, then key 31 touched at raw point `key`: the department 1 item
  // of 12,50 is printed.
  void SellOnKey31(CalPoint key) {
    // The register screen is drawn again in place of the blue calibration screen.
    EXPECT_TRUE(WaitForShot([](const Shot& s) { return !blue(s, 1000, 740); }));
    for (unsigned code : {2u, 3u, 6u, 11u}) Key(code);
    Tap(key);
    ASSERT_TRUE(WaitForPrinted(root_, "Dept   1", TIMEOUT_MS)) << jpos_->Log();
    const std::vector<std::string> lines = PrintedLines(root_);
    std::string item;
    for (const std::string& l : lines)
      if (l.find("Dept   1") != std::string::npos) item = l;
    EXPECT_NE(item.find("12,50"), std::string::npos) << item;
  }

  TempRoot root_;
  std::unique_ptr<Program> board_, jpos_;
  int pipe_ = -1;
  Shot last_;
};

std::vector<unsigned char> hex_bytes(const std::string& hex) {
  std::vector<unsigned char> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The oracle's record of the matrix that maps the panel's raw crosses onto the crosses.
std::vector<unsigned char> oracle_record() {
  std::vector<std::string> argv = {
      "/usr/bin/python3", std::string(JPOS_SOURCE_DIR) + "/tests/common/cal_oracle.py", "--record"};
  for (const ScreenPoint& c : CROSSES)
    argv.insert(argv.end(), {std::to_string(c.x), std::to_string(c.y)});
  for (const ScreenPoint& c : CROSSES) {
    const CalPoint r = panel_raw(c);
    argv.insert(argv.end(), {std::to_string(r.x), std::to_string(r.y)});
  }
  int status = -1;
  std::string hex = RunTool(argv, status);
  EXPECT_EQ(status, 0) << "the calibration oracle failed";
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
  return hex_bytes(hex);
}

// Held at the start, the calibration opens; the crosses touched on the panel give a matrix
// whose test press shows where it lands; OK (hit through the new matrix) stores the oracle's
// record in jpos.cal, and a touch at the raw point that the matrix maps onto key 31 sells on
// that key.
TEST_F(CalibrationRun, TheCrossesCalibrateThePanelAndOkKeepsIt) {
  Prepare();
  const CalPoint held = panel_raw({600, 400});
  const PanelPoint esc = PanelForPixel(ESC.x, ESC.y, W, H, CalMatrix{});  // uncalibrated
  ASSERT_TRUE(StartHeld(held));
  ASSERT_TRUE(LiftToFirstCross(held, {esc.x / 4, esc.y / 4}));
  ASSERT_TRUE(TouchCrosses());
  const ScreenPoint test{700, 500};
  Finger(panel_raw(test), 1);
  EXPECT_TRUE(WaitForShot([&](const Shot& s) { return cross_at(s, test); }));
  Finger(panel_raw(test), 0);
  EXPECT_TRUE(WaitForShot([&](const Shot& s) { return !light(s, test.x, test.y); }));

  const std::vector<unsigned char> want = oracle_record();
  ASSERT_EQ(want.size(), CAL_RECORD_SIZE);
  Tap(panel_raw(OK));
  EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(root_.sd() / "jpos.cal") == want; }, TIMEOUT_MS))
      << jpos_->Log();
  SellOnKey31(panel_raw(KEY_31));
}

// ESC in the test loop leaves jpos.cal as it was, byte for byte, and the stored matrix in
// force: key 31 is touched where the old calibration (raw = screen) puts it.
TEST_F(CalibrationRun, EscKeepsTheStoredCalibration) {
  const CalMatrix same{1, 0, 0, 0, 1, 0, 1};
  Prepare([&] { ASSERT_TRUE(WriteCalFile((root_.sd() / "jpos.cal").string(), same)); });
  const std::vector<unsigned char> before = ReadFileBytes(root_.sd() / "jpos.cal");
  const CalPoint held = {600, 400};
  ASSERT_TRUE(StartHeld(held));
  ASSERT_TRUE(LiftToFirstCross(held, {ESC.x, ESC.y}));
  ASSERT_TRUE(TouchCrosses());
  Tap(panel_raw(ESC));
  SellOnKey31({KEY_31.x, KEY_31.y});
  EXPECT_EQ(ReadFileBytes(root_.sd() / "jpos.cal"), before);
}

// Held on to the hard-reset question, its OK (a new press) ends the register and deletes its
// settings, key texts and table maps; the data memory, the calibration and the device serial
// stay.
TEST_F(CalibrationRun, TheHardResetQuestionsOkDeletesTheSettings) {
  Prepare([&] {
    for (const char* f : {"jmap1.map", "jmap5.map", "jpos.key"}) WriteFileText(root_.sd() / f, "x");
  });
  const fs::path sd = root_.sd();
  for (const char* f : {"jpos.jap", "jpos.j00", "jpos.txt", "jpos.d00", "jpos.cal"})
    ASSERT_TRUE(fs::exists(sd / f)) << f;
  const CalPoint held = panel_raw({600, 400});
  ASSERT_TRUE(StartHeld(held));
  ASSERT_TRUE(WaitForShot(hard_reset_screen));
  Finger(held, 0);
  const PanelPoint ok = PanelForPixel(OK.x, OK.y, W, H, CalMatrix{});
  Tap({ok.x / 4, ok.y / 4});
  EXPECT_EQ(jpos_->Wait(TIMEOUT_MS), 0) << jpos_->Log();
  for (const char* f : {"jpos.jap", "jpos.j00", "jpos.txt", "jmap1.map", "jmap5.map"})
    EXPECT_FALSE(fs::exists(sd / f)) << f;
  for (const char* f : {"jpos.d00", "jpos.cal", "jpos.key"}) EXPECT_TRUE(fs::exists(sd / f)) << f;
}

}  // namespace
