// A register ready to sell with its factory screen (model 4, 1024 x 768, no cursor) and a
// touch panel: touches go through the event pipe of event0 into POS_Input, and the keys that
// reach the key queue are read back.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/core/am.h"
#include "app/core/input_event.h"
#include "app/core/jh_pos.h"
#include "app/core/lx_vga.h"
#include "app/core/options.h"
#include "app/core/wm.h"
#include "app/output/crt.h"
#include "app/output/keypad.h"
#include "app/output/message.h"
#include "app/output/screen.h"
#include "app/output/touch.h"
#include "sim/lib/touch_input.h"
#include "tests/support/sale.h"
#include "tests/support/screen.h"

class TouchScreen : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    std::filesystem::create_directories(root_ / "/dev/input");
    ASSERT_EQ(::mkfifo((root_ / "/dev/input/event0").c_str(), 0600), 0);
    InputEventReset();
    J_Matrix = CalMatrix{};
    ResetTouchState();
    SetOption(OPT_HIDE_CURSOR, true);
    Open(4, 1024, 768);
    writer_ = ::open((root_ / "/dev/input/event0").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer_, 0) << "the register does not read the pipe";
  }
  void TearDown() override {
    if (writer_ >= 0) ::close(writer_);
    WM_Warning.set(0);
    POS_WinMessage(WIN_CLOSE, nullptr, nullptr);
    CloseTestScreen();
    InputEventReset();
    ResetTouchState();
    SaleMemories::TearDown();
  }
  static void ResetTouchState() {
    KeyDown = C_KeyNo = ClerkDown = RonDown = LockDown = CursorDown = 0;
    C_x = C_y = 0;
    KeyPadDown = KeyPadKeyCode = 0;
    MenuDown = M_col = MenuMode = 0;
    std::fill(std::begin(MenuKeys), std::end(MenuKeys), u16{0});
    KeyScreen = 0;
    KeyRead = KeyWrite = 0;
  }
  // The screen of model `model` at w x h (screen type `type`), built whole.
  void Open(int model, int w, int h, int type = 0) {
    CloseTestScreen();
    AM_TermModel.set(static_cast<u8>(model));
    SetOption(OPT_SCREEN_TYPE, type != 0);
    OpenTestScreen(root_, w, h, 16);
    POS_VgaPalette();
    POS_InitColors();
    POS_DrawScreen();
  }
  // One touch event into the pipe: the finger at device values (dx, dy), down (1) or
  // lifted (0); PutAt the same at pixel (x, y) of the uncalibrated panel.
  void Put(int dx, int dy, int down) {
    const std::vector<input_event> group = TouchGroup(dx, dy, down);
    const ssize_t n = static_cast<ssize_t>(group.size() * sizeof(input_event));
    EXPECT_EQ(::write(writer_, group.data(), static_cast<std::size_t>(n)), n);
  }
  void PutAt(int x, int y, int down) {
    const PanelPoint p = PanelForPixel(x, y, VGA.width, VGA.height, CalMatrix{});
    Put(p.x, p.y, down);
  }
  // One touch event at pixel (x, y), finger down (1) or lifted (0), and the step of touch
  // input that takes it: its result.
  int Touch(int x, int y, int down) {
    PutAt(x, y, down);
    return POS_Input();
  }
  // A press and a release at (x, y): what the press returned.
  int Tap(int x, int y) {
    const int r = Touch(x, y, 1);
    Touch(x, y, 0);
    return r;
  }
  // A step of touch input without a new event (the finger stays as it is).
  static int Poll() { return POS_Input(); }
  // The keys in the key queue, taken out of it.
  static std::vector<u16> Queued() {
    std::vector<u16> keys;
    while (KeyRead != KeyWrite) {
      keys.push_back(KeyBuffer[KeyRead % KEY_BUFFER_SIZE]);
      KeyRead = static_cast<u8>((KeyRead + 1) % KEY_BUFFER_SIZE);
    }
    return keys;
  }
  static ScreenPoint Centre(int key) {
    KeyRect r{};
    EXPECT_TRUE(key_rect(key, r)) << "key " << key;
    return {r.x + r.w / 2, r.y + r.h / 2};
  }

  int writer_ = -1;
};
