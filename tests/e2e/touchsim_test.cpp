// The tools of the simulated terminal against the register's own screen and event layers:
// touchsim presses the screen through the event pipes, fbshot pictures the screen.
#include <gtest/gtest.h>

#include <fstream>

#include "app/core/font.h"
#include "app/core/input_event.h"
#include "app/core/lx_vga.h"
#include "tests/support/program.h"
#include "tests/support/screen.h"

namespace {

// Runs touchsim and fbshot as separate programs while the screen and event code run in the test
// process. The event state and J_Matrix outlive a single test, so both are reset before the 800 x
// 600, 16-bit screen opens. Touches pass through C_CheckEvent to HW_MouseGetPos; pictures come
// back as a PNG.
class Tools : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    InputEventReset();
    J_Matrix = CalMatrix{};
    OpenTestScreen(root_, 800, 600, 16);
  }
  void TearDown() override {
    CloseTestScreen();
    InputEventReset();
    FactoryMemories::TearDown();
  }
};

struct Pos {
  u16 button;
  int x, y;
  bool operator==(const Pos&) const = default;
};

TEST_F(Tools, TouchsimPressesTheScreenOfTheRegister) {
  Program tap(root_, "touchsim", {"at", "400", "300", "tap", "3900", "3920"});
  std::vector<Pos> got;
  ASSERT_TRUE(WaitFor(
      [&] {
        C_CheckEvent();
        // The first release has x 400 and the second press has button 1, so only the final release
        // matches.
        return ev_button == 0 && ev_x == 799;  // the last event has arrived
      },
      5000))
      << tap.Log();
  EXPECT_EQ(tap.Wait(90000), 0) << tap.Log();
  for (int i = 0; i < 4; ++i) {
    Pos p{};
    HW_MouseGetPos(&p.button, &p.x, &p.y);
    got.push_back(p);
  }
  // The raw tap at 3900, 3920 comes out as the last pixel, 799, 599.
  EXPECT_EQ(got, (std::vector<Pos>{{1, 400, 300}, {0, 400, 300}, {1, 799, 599}, {0, 799, 599}}));
}

TEST_F(Tools, TouchsimGivesUpWhenNoRegisterReadsAndRefusesBadCommands) {
  // Nothing calls C_CheckEvent here, so the key finds no reader and touchsim ends with 1; a tap
  // lacking its second coordinate ends with 2.
  Program waiting(root_, "touchsim", {"-d", "2", "-w", "200", "key", "28"});
  EXPECT_EQ(waiting.Wait(90000), 1);
  EXPECT_NE(waiting.Log().find("no register reads"), std::string::npos) << waiting.Log();
  Program bad(root_, "touchsim", {"tap", "12"});
  EXPECT_EQ(bad.Wait(90000), 2);
}

TEST_F(Tools, FbshotPicturesTheScreen) {
  VGA_Clear(0x001F);
  VGA_Gradient(10, 10, 300, 200, 3000, 0xF800);
  VGA.cur_x = 20;
  VGA.cur_y = 250;
  VGA_Puts("fbshot");
  Program shot(root_, "fbshot", {(root_ / "/shot.png").string()});
  ASSERT_EQ(shot.Wait(90000), 0) << shot.Log();
  int w = 0, h = 0;
  std::vector<std::uint32_t> rgb;
  ASSERT_TRUE(ReadPngRgb((root_ / "/shot.png").string(), w, h, rgb));
  // The flat pixel list alone could not tell 800 x 600 from 600 x 800.
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  EXPECT_EQ(rgb, ScreenRgb());
}

}  // namespace
