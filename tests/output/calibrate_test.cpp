// The touch calibration of the register, in-process on a 1024 x 768 screen (and an 800 x 600
// one) with the manual clock: every poll of the calibration's waits moves the clock by 1 ms
// and lets the test put touches into the event pipe at chosen ticks, so the held-press
// ladder is checked to the millisecond. The screens are told apart by a few pixels: the
// calibration screen is blue with its white cross and no OK button, the hard-reset question
// has the OK button and no cross.
#include "app/output/calibrate.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/core/hw_mlinux.h"
#include "common/clock.h"
#include "tests/output/touch_fixture.h"

namespace {

namespace fs = std::filesystem;

struct Point {
  int x, y;
};
constexpr Point ESC{128, 190}, OK{128, 410};

class Calibration : public TouchScreen {
 protected:
  void SetUp() override {
    TouchScreen::SetUp();
    ClockManual(800000000, 0);
    self_ = this;
    CalibrationPoll = [] { self_->poll(); };
  }
  void TearDown() override {
    CalibrationPoll = nullptr;
    ClockReal();
    J_Matrix = CalMatrix{};
    ev_button = 0;
    TouchScreen::TearDown();
  }
  // The finger on screen pixel p of the uncalibrated panel.
  void FingerAt(Point p, int down) { PutAt(p.x, p.y, down); }

  static bool Blue(int x, int y) { return RgbAt(x, y) == RgbOf(CRT_BLUE); }
  static bool White(int x, int y) { return RgbAt(x, y) == RgbOf(CRT_WHITE); }
  // The calibration screen (its ESC button, no OK button yet), the same with cross 1 drawn,
  // and the hard-reset question (ESC and OK).
  static bool CalibrationScreen() {
    return Blue(VGA.width - 20, VGA.height - 20) && !Blue(ESC.x, ESC.y) && Blue(OK.x, OK.y);
  }
  static bool CrossOne() { return CalibrationScreen() && White(30, 30) && White(20, 20); }
  static bool HardResetShown() {
    return Blue(VGA.width - 20, VGA.height - 20) && !Blue(ESC.x, ESC.y) && !Blue(OK.x, OK.y);
  }

  // The test's part of every poll: the clock moves 1 ms, then `script` runs at that tick.
  void poll() {
    ClockAdvance(1);
    if (++tick_ > 60000) throw Stuck{};
    if (script) script(tick_);
  }
  struct Stuck {};
  // The calibration, ended by the test when it is still waiting after a minute.
  void Calibrate(int start_up) {
    try {
      POS_Calibrate(start_up);
    } catch (const Stuck&) {
      ADD_FAILURE() << "the calibration was still waiting at tick " << tick_;
    }
  }

  std::function<void(int tick)> script;
  int tick_ = 0;
  int writer_ = -1;
  static Calibration* self_;
};
Calibration* Calibration::self_ = nullptr;

// The held-press ladder at start-up: a finger put down before the start and lifted at a
// chosen tick. Lifted before 2000 ms nothing opens; held, the calibration screen is drawn at
// 2000 ms; held 5000 ms more, the hard-reset question, whose ESC brings back the calibration
// screen with its first cross. ESC there ends the calibration with the stored matrix kept.
TEST_F(Calibration, TheHeldPressLadderOpensCalibrationThenTheHardResetQuestion) {
  struct Case {
    const char* name;
    int lift;                     // tick at which the finger is lifted
    int calibration, hard_reset;  // tick of the first poll that sees the screen (0: never)
  } cases[] = {
      {"lifted at 1999 ms", 1999, 0, 0},
      {"held past 2000 ms", 2500, 2001, 0},
      {"lifted at 6999 ms", 6999, 2001, 0},
      {"held past 7000 ms", 7100, 2001, 7001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    POS_DrawScreen();
    const std::vector<std::uint32_t> before = ScreenRgb();
    KeyDown = 0;
    tick_ = 0;
    int seen_calibration = 0, seen_hard_reset = 0, back_to_cross = 0, esc_at = 0;
    FingerAt({600, 400}, 1);
    script = [&](int t) {
      if (t == c.lift) FingerAt({600, 400}, 0);
      if (seen_hard_reset == 0 && HardResetShown()) {
        seen_hard_reset = t;
        esc_at = std::max(t, c.lift) + 100;  // its ESC, once the finger is up
      }
      if (CalibrationScreen()) {
        if (seen_calibration == 0) seen_calibration = t;
        if (seen_hard_reset != 0 && back_to_cross == 0 && CrossOne()) back_to_cross = t;
        if (t > c.lift && esc_at == 0) esc_at = t + 100;  // the ESC that ends it
      }
      if (esc_at != 0 && t == esc_at) FingerAt(ESC, 1);
      if (esc_at != 0 && t == esc_at + 10) {
        FingerAt(ESC, 0);
        esc_at = 0;
      }
    };
    Calibrate(1);
    script = nullptr;
    EXPECT_EQ(seen_calibration, c.calibration);
    EXPECT_EQ(seen_hard_reset, c.hard_reset);
    if (c.hard_reset != 0) {
      EXPECT_GT(back_to_cross, seen_hard_reset);
    }
    EXPECT_EQ(J_Matrix.Divider, 0) << "ESC keeps the stored (uncalibrated) matrix";
    if (c.calibration == 0) {
      EXPECT_EQ(ScreenRgb(), before) << "nothing was drawn";
      EXPECT_EQ(KeyDown, 0);
    } else {
      EXPECT_EQ(KeyDown, 2);
    }
    InputEventReset();
  }
}

// A finger held on from the start onto the question's OK button is not an answer: only a
// new press is. (Held on, it would reset the register; lifted and pressed on ESC it leaves.)
TEST_F(Calibration, OnlyANewPressAnswersTheHardResetQuestion) {
  FingerAt(OK, 1);
  int asked = 0, esc = 0;
  script = [&](int t) {
    if (asked == 0 && HardResetShown()) asked = t;
    if (asked != 0 && t == asked + 3000) FingerAt(OK, 0);
    if (asked != 0 && t == asked + 3100) FingerAt(ESC, 1);
    if (asked != 0 && t == asked + 3110) FingerAt(ESC, 0);
    if (asked != 0 && t > asked + 3110 && CrossOne() && esc == 0) esc = t + 50;
    if (esc != 0 && t == esc) FingerAt(ESC, 1);
    if (esc != 0 && t == esc + 10) FingerAt(ESC, 0);
  };
  try {
    Calibrate(1);
  } catch (const ProgramExit&) {
    FAIL() << "the held finger reset the register";
  }
  EXPECT_EQ(asked, 7001);
  EXPECT_TRUE(fs::exists(root_.sd() / "jpos.jap"));
}

// The whole calibration on a panel whose raw points are an affine image of the screen: the
// crosses are touched where they are drawn (on an 800-pixel screen their x in proportion),
// the test presses land where the new matrix puts them (also below line 600 of a 768-line
// screen), and OK, hit through the new matrix, stores that matrix in jpos.cal.
TEST_F(Calibration, TheCrossesGiveTheMatrixThatOkStores) {
  struct Case {
    int w, h;
    Point crosses[3];
    Point tests[2];
  } cases[] = {
      {1024, 768, {{30, 30}, {994, 300}, {512, 570}}, {{700, 500}, {300, 700}}},
      {800, 600, {{23, 30}, {776, 300}, {400, 570}}, {{700, 500}, {790, 590}}},
  };
  // The panel: raw x mirrored, raw y stretched by 3/2; device values are 4 x raw.
  auto raw_of = [](Point p) { return CalPoint{1000 - p.x, 50 + p.y * 3 / 2}; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    Open(4, c.w, c.h);
    J_Matrix = CalMatrix{};
    KeyDown = 0;
    ev_button = 0;  // the finger left on OK by the case before
    tick_ = 0;
    CalPoint display[3], raw[3];
    for (int i = 0; i < 3; ++i) {
      display[i] = CalPoint{c.crosses[i].x, c.crosses[i].y};
      raw[i] = raw_of(c.crosses[i]);
    }
    CalMatrix want;
    ASSERT_EQ(setCalibrationMatrix(display, raw, &want), 0);
    auto tap_raw = [&](Point p, int down) {
      const CalPoint r = raw_of(p);
      Put(4 * r.x, 4 * r.y, down);
    };
    int step = 0, at = 0;  // step: crosses 0-2, test presses 3-4, OK 5
    std::vector<bool> test_cross_seen;
    script = [&](int t) {
      if (at != 0 && t < at) return;
      if (step < 3) {
        const Point p = c.crosses[step];
        if (at == 0 && CalibrationScreen() && White(p.x, p.y) && White(p.x - 10, p.y - 10)) {
          tap_raw(p, 1);
          at = t + 10;
        } else if (at != 0) {
          tap_raw(p, 0);
          at = 0;
          ++step;
        }
      } else if (step < 5) {
        const Point p = c.tests[step - 3];
        if (at == 0) {
          tap_raw(p, 1);
          at = t + 10;
        } else {
          test_cross_seen.push_back(White(p.x, p.y) && White(p.x - 10, p.y - 10));
          tap_raw(p, 0);
          at = 0;
          ++step;
        }
      } else if (step == 5) {
        tap_raw(OK, 1);
        ++step;
      }
    };
    Calibrate(0);
    script = nullptr;
    EXPECT_EQ(step, 6);
    EXPECT_EQ(test_cross_seen, (std::vector<bool>{true, true}));
    const CalMatrix& m = J_Matrix;
    EXPECT_EQ(
        (std::vector<int>{m.An, m.Bn, m.Cn, m.Dn, m.En, m.Fn, m.Divider}),
        (std::vector<int>{want.An, want.Bn, want.Cn, want.Dn, want.En, want.Fn, want.Divider}));
    std::uint8_t record[CAL_RECORD_SIZE];
    EncodeCalRecord(want, record);
    EXPECT_EQ(ReadFileBytes(root_.sd() / "jpos.cal"),
              std::vector<unsigned char>(record, record + CAL_RECORD_SIZE));
    EXPECT_EQ(KeyDown, 2);
    InputEventReset();
  }
}

}  // namespace
