// Touch calibration of the register: the screens, the held-press ladder at start-up and the
// hard-reset question (see calibrate.h). The matrix itself and its record file are shared
// with the service program (common/touch_cal.h, app/core/input_event.h).
#include "app/output/calibrate.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/core/clock.h"
#include "app/core/hw_mlinux.h"
#include "app/core/input_event.h"
#include "app/core/lx_vga.h"
#include "app/core/main.h"
#include "app/core/wm.h"
#include "app/engine/dispatch.h"
#include "app/output/screen.h"
#include "app/output/touch.h"

const CalPoint Cross_XY[3] = {{30, 30}, {994, 300}, {512, 570}};
CalPoint CalRaw;
void (*CalibrationPoll)() = nullptr;

namespace {

u16 last_button = 0;  // the button state of the last poll

constexpr int DESIGN_WIDTH = 1024;  // the width the crosses are placed for
constexpr int BUTTON_X = 80, BUTTON_W = 98, BUTTON_H = 60;
constexpr int ESC_Y = 160, OK_Y = 380;
constexpr int TEXT_X = 150;
constexpr int TITLE_Y = 50, HINT_Y = 90, POINT_Y = 130, ASK_Y = 260, PLACE_Y = 300;
constexpr int PAUSE_MS = 5;  // between polls of a wait

const char* const CROSS_NAME[3] = {"Top Left", "Middle Right", "Bottom Middle"};

// One poll of the touch screen: false when the input layer reported an event (which ends
// every wait of the calibration). A stop asked for meanwhile ends the program.
bool poll_touch(u16& button) {
  if (CalibrationPoll != nullptr) CalibrationPoll();
  CheckStopRequest();
  if (HW_CheckInput() != 0) return false;
  int x = 0, y = 0;
  HW_MouseGetPos(&button, &x, &y);
  C_x = static_cast<u16>(x);
  C_y = static_cast<u16>(y);
  CalRaw = HW_MouseGetRaw();
  last_button = button;
  return true;
}

bool pressed(u16 button) {
  return (button & 1) != 0;
}

// The waits poll every few milliseconds (a manual clock moves only when its test moves it).
void poll_pause() {
  if (!ClockIsManual()) std::this_thread::sleep_for(std::chrono::milliseconds(PAUSE_MS));
}

// Waits while the screen stays pressed: true once it has been held `ms` since `start`,
// false when it was released first (or an input event ended the wait).
bool held_for(u16 start, u16 ms) {
  for (;;) {
    u16 button = 0;
    if (!poll_touch(button) || !pressed(button)) return false;
    if (TimerCheck(start) >= ms) return true;
    poll_pause();
  }
}

// Waits until the screen is released: false when an input event ended the wait.
bool wait_release() {
  for (;;) {
    u16 button = 0;
    if (!poll_touch(button)) return false;
    if (!pressed(button)) return true;
    poll_pause();
  }
}

void text(int y, const char* s, int size) {
  DisplayStr(TEXT_X, y, s, CRT_WHITE, CRT_BLUE, size);
}

void button(int y, const char* label) {
  if (DrawNewKey(key_face({BUTTON_X, y, BUTTON_W, BUTTON_H}, 0, CRT_WHITE, true)) != 0)
    DisplayKey(1, BUTTON_X, y, label, CRT_BLACK, 0, 3);
}

int in_button(int x, int y, int top) {
  return x >= BUTTON_X + 1 && x <= BUTTON_X + BUTTON_W - 1 && y >= top + 1 &&
                 y <= top + BUTTON_H - 1
             ? 1
             : 0;
}

// "X: %4d (raw: %4d), Y: %4d, (raw: %4d)": a point on the screen and its raw point.
void show_point(int x, int rx, int y, int ry) {
  char line[64];
  std::snprintf(line, sizeof line, "X: %4d (raw: %4d), Y: %4d, (raw: %4d)", x, rx, y, ry);
  text(POINT_Y, line, 0);
}

void calibration_screen() {
  POS_Clear(CRT_BLUE);
  text(TITLE_Y, "Touch Screen Calibration", 3);
  text(HINT_Y, "Press ESC to Abort", 0);
  button(ESC_Y, " ESC");
  text(ASK_Y, "Press Center of Cross:", 3);
  text(PLACE_Y, CROSS_NAME[0], 3);
}

// Back to the register: the clear key redraws the register screen through the text window.
void register_screen(u16 crt_mode) {
  KeyCode.set(1);
  WM_CrtMode.set(crt_mode);
  ProcessKey();
}

}  // namespace

CalPoint CrossOnScreen(int n) {
  const CalPoint p = Cross_XY[std::clamp(n, 1, 3) - 1];
  const int w = VGA.width;
  // A screen narrower than the design keeps every cross on it.
  if (w > 0 && w < DESIGN_WIDTH) return CalPoint{p.x * w / DESIGN_WIDTH, p.y};
  return p;
}

int CalEscAt(int x, int y) {
  return in_button(x, y, ESC_Y);
}

int CalOkAt(int x, int y) {
  return in_button(x, y, OK_Y);
}

int Get_Cross(int n) {
  if (n == 0) {
    u16 b = 0;
    if (!poll_touch(b)) return 0;
    return pressed(b) ? 2 : 3;
  }
  const CalPoint cross = CrossOnScreen(n);
  Put_Cross(cross.x, cross.y, CRT_WHITE);
  // A press used up before counts only while its finger is still down.
  if (KeyDown == 2 && !pressed(last_button)) KeyDown = 0;
  bool down = false;
  for (;;) {
    u16 b = 0;
    if (!poll_touch(b)) return 0;
    if (KeyDown == 2) {
      // The finger that closed the screen before is not a touch of this cross.
      if (!pressed(b)) KeyDown = 0;
    } else if (pressed(b)) {
      if (!down && CalEscAt(C_x, C_y) != 0) return 0;
      down = true;
    } else if (down) {
      Put_Cross(cross.x, cross.y, CRT_BLUE);
      show_point(C_x, CalRaw.x, C_y, CalRaw.y);
      return 1;
    }
    poll_pause();
  }
}

int CheckHardInit() {
  if (!held_for(TimerRead(), HARD_RESET_HOLD_MS)) return 0;
  POS_Clear(CRT_BLUE);
  text(TITLE_Y, "Hard Reset", 3);
  text(HINT_Y, "Press ESC to Abort", 0);
  button(ESC_Y, " ESC");
  button(OK_Y, " OK");
  // Only a new press answers: the finger held to open this question must be lifted first,
  // or a long press on the wrong spot would reset the register unasked.
  bool lifted = false;
  for (;;) {
    const int r = Get_Cross(0);
    if (r == 0) break;
    if (r == 3) {
      lifted = true;
    } else if (lifted) {
      if (CalEscAt(C_x, C_y) != 0) break;
      if (CalOkAt(C_x, C_y) != 0) HW_Reset();
    }
    poll_pause();
  }
  register_screen(6);
  POS_RegiInfo(0xFFFF, 0);
  KeyDown = 2;
  // The crosses are asked on the calibration screen, not over the question's buttons.
  calibration_screen();
  return 1;
}

void POS_Calibrate(int start_up) {
  if (start_up != 0) {
    if (!held_for(TimerRead(), CAL_HOLD_MS)) return;
  } else if (!wait_release()) {
    return;
  }
  KeyDown = 2;
  calibration_screen();
  if (start_up != 0) CheckHardInit();

  bool accepted = false, tested = false;
  CalPoint display[3], raw[3];
  int n = 1;
  for (; n <= 3; ++n) {
    if (n > 1) text(PLACE_Y, CROSS_NAME[n - 1], 3);
    if (Get_Cross(n) == 0) break;
    display[n - 1] = CrossOnScreen(n);
    raw[n - 1] = CalRaw;
  }
  if (n > 3) {
    tested = true;
    CalMatrix fresh;
    setCalibrationMatrix(display, raw, &fresh);
    text(ASK_Y, "Press Screen for Testing   ", 3);
    text(PLACE_Y, "or Press OK to Accept            ", 3);
    button(OK_Y, " OK");
    // Test loop: every new press shows where the new matrix puts it; ESC and OK are hit
    // through the new matrix too.
    bool down = false;
    CalPoint at;
    for (;;) {
      u16 b = 0;
      if (!poll_touch(b)) break;
      if (pressed(b) && !down) {
        down = true;
        if (getDisplayPoint(&at, &CalRaw, &fresh) != 0) at = CalPoint{C_x, C_y};
        at.x = std::clamp(at.x, 0, std::max(VGA.width - 1, 0));
        at.y = std::clamp(at.y, 0, std::max(VGA.height - 1, 0));
        Put_Cross(at.x, at.y, CRT_WHITE);
        show_point(at.x, CalRaw.x, at.y, CalRaw.y);
        if (CalEscAt(at.x, at.y) != 0) break;
        if (CalOkAt(at.x, at.y) != 0) {
          J_Matrix = fresh;
          accepted = true;
          break;
        }
      } else if (!pressed(b) && down) {
        down = false;
        Put_Cross(at.x, at.y, CRT_BLUE);
      }
      poll_pause();
    }
  }
  if (accepted)
    GetCalibration(1);
  else if (tested)
    GetCalibration(0);
  register_screen(2);
  KeyDown = 2;
}
