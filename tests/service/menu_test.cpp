// The menus of the service program in-process: golden pictures of the start, restart and
// service-centre screens in landscape and portrait; every button inside both designs; how a
// touch hits a button (strictly inside, the first of the table, hidden and disabled ones
// silent, one code a press on its release, beeps seen by the board simulator); the comment
// split; the design scaling; removable media; the service centre's answer to each code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "service/drv_lib.h"
#include "service/dv_app.h"
#include "service/dv_prog_sbc.h"
#include "service/dv_service.h"
#include "service/dv_update.h"
#include "service/lx_input.h"
#include "service/lx_vga.h"
#include "sim/lib/board_client.h"
#include "tests/service/screen_fixture.h"
#include "tests/support/program.h"

// Last: the key-code macros of linux/input.h would hide the screen's colour names.
#include "sim/lib/touch_input.h"

namespace {

using namespace dvs;
namespace fs = std::filesystem;

void make(const fs::path& p) {
  fs::create_directories(p);
}

// The screens of the menus, drawn as the running program draws them.
class MenuScreen : public ServiceScreen {
 protected:
  void SetUp() override {
    ymt_path = "/media/mmcblk0p1/";
    dwl_path = "/home/root/download/";
    make(root_ / "/home/root");
  }
  void TearDown() override {
    dv_powerfail = 0;
    dv_fm_version = dv_fm_recover = 0;
    ServiceScreen::TearDown();
  }
  // The screen of a w x h framebuffer on mainboard `board`, as the program opens it.
  void OpenAs(int w, int h, int board) {
    WriteFileText(root_ / "/sim/fb0.conf",
                  "width=" + std::to_string(w) + "\nheight=" + std::to_string(h) + "\nbpp=16\n");
    dv_mainboard = board;
    testing::internal::CaptureStdout();
    ASSERT_EQ(SERV_Init_Screen(0, 0), 1);
    testing::internal::GetCapturedStdout();
  }
};

TEST_F(MenuScreen, GoldenPicturesOfTheThreeScreens) {
  // Each picture was checked by eye when it was made: two frames, the title, the buttons with
  // their labels and comments; the service centre with its communication line, the media and
  // SD-card lines and the clock. Landscape: the 10-inch model with a fiscal module whose
  // recovery is supervised and pending (title "FM", "Communication locked"), no internal SD
  // card (the register-start button disabled) and a USB stick. Portrait: the 8-inch model
  // of mainboard 8, internal and external SD cards.
  const u8 clock[RTC_SIZE] = {5, 4, 13, 9, 7, 26, 20, 0};  // 13:04:05 on 9 July 2026
  struct Case {
    const char* name;
    int w, h, board;
    void (*draw)();
  } cases[] = {
      {"start_landscape.png", 1024, 600, 10, Draw_Start_Screen},
      {"restart_landscape.png", 1024, 600, 10, Draw_Restart_Screen},
      {"start_portrait.png", 800, 600, 8, Draw_Start_Screen},
      {"restart_portrait.png", 800, 600, 8, Draw_Restart_Screen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenAs(c.w, c.h, c.board);
    c.draw();
    ExpectShotMatchesGolden(c.name);
  }

  OpenAs(1024, 600, 10);
  dv_fm_version = FM_TYPE_FISCAL | FM_TYPE_RECOVERY;
  dv_fm_recover = 0;
  make(root_ / "/sys/block/sda");
  Draw_Sreen_Layout();
  EXPECT_TRUE(DV_Show_Status_Lines());
  EXPECT_EQ(src_path, "/media/sda1/");
  DV_Show_Clock(clock);
  EXPECT_EQ(DV_Button_Word(butt_main, 1, BW_CODE), 0);
  ExpectShotMatchesGolden("service_landscape.png");

  fs::remove(root_ / "/sys/block/sda");
  make(root_ / "/sys/block/mmcblk0");
  make(root_ / "/sys/block/mmcblk1");
  dv_fm_version = 0;
  OpenAs(800, 600, 8);
  Draw_Sreen_Layout();
  EXPECT_TRUE(DV_Show_Status_Lines());
  DV_Show_Clock(clock);
  EXPECT_EQ(DV_Button_Word(butt_main, 1, BW_CODE), BUTTON_YMT);
  ExpectShotMatchesGolden("service_portrait.png");

  // While power fails nothing is drawn.
  VGA_Clear(CRT_RED);
  dv_powerfail = 1;
  Draw_Start_Screen();
  Draw_Restart_Screen();
  Draw_Sreen_Layout();
  EXPECT_EQ(Phys(300, 400), CRT_RED);
}

TEST(ButtonTables, EveryButtonLiesInsideBothDesignsAndNoneOverlap) {
  struct Table {
    const char* name;
    const u8* data;
    int count;
  } tables[] = {{"main", BUTT_MAIN.data(), BUTT_MAIN_COUNT},
                {"start", BUTT_START.data(), BUTT_START_COUNT},
                {"restart", BUTT_RESTART.data(), BUTT_RESTART_COUNT},
                {"update", BUTT_UPD.data(), BUTT_UPD_COUNT}};
  struct Design {
    ButtonWord x, y;
    int w, h;
  } designs[] = {{BW_X, BW_Y, 1024, 600}, {BW_PX, BW_PY, 600, 800}};
  for (const Table& t : tables)
    for (const Design& d : designs)
      for (int n = 1; n <= t.count; ++n) {
        SCOPED_TRACE(testing::Message() << t.name << " " << n << " design " << d.w);
        const int x = DV_Button_Word(t.data, n, d.x), y = DV_Button_Word(t.data, n, d.y);
        const int w = DV_Button_Word(t.data, n, BW_WIDTH), h = DV_Button_Word(t.data, n, BW_HEIGHT);
        EXPECT_LE(x + w, d.w);
        EXPECT_LE(y + h, d.h);
        for (int m = 1; m < n; ++m) {
          const int mx = DV_Button_Word(t.data, m, d.x), my = DV_Button_Word(t.data, m, d.y);
          EXPECT_TRUE(x >= mx + w || mx >= x + w || y >= my + h || my >= y + h) << "with " << m;
        }
      }
}

TEST_F(MenuScreen, DesignPositionsScaleToTheScreenAndLongCommentsSplit) {
  struct Case {
    int w, h, board;
    int x, y, px, py, xi;  // of 500, 300, 500, 300, 500
  } cases[] = {
      {1024, 600, 10, 500, 300, 853, 225, 500},  // landscape design size
      {800, 480, 10, 390, 240, 666, 180, 500},   // the 7-inch model
      {800, 600, 8, 292, 400, 500, 300, 375},    // portrait: drawn 600 x 800
      {1024, 768, 10, 500, 384, 853, 288, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    OpenAs(c.w, c.h, c.board);
    EXPECT_EQ(DV_X_Pos(500), c.x);
    EXPECT_EQ(DV_Y_Pos(300), c.y);
    EXPECT_EQ(DV_PX_Pos(500), c.px);
    EXPECT_EQ(DV_PY_Pos(300), c.py);
    EXPECT_EQ(DV_XI_Pos(500), c.xi);
  }
  // A comment of 30 characters or more goes on in a second line 15 pixels lower; a shorter
  // one stays in one line.
  OpenAs(1024, 600, 10);
  const auto table = ButtonTable<2>(
      {{1, 100, 100, 0, 0, 98, 60, 0, 1, 30}, {2, 100, 300, 0, 0, 98, 60, 0, 1, 30}});
  const char names[3][BUTTON_NAME] = {"", "A", "B"};
  const char comments[3][BUTTON_TEXT] = {"", "123456789012345678901234567890XY",
                                         "12345678901234567890123456789"};
  VGA_Clear(CRT_WHITE);
  DV_Draw_Buttons(table.data(), names, comments, 2);
  auto dark_in = [this](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += Phys(x, y) != CRT_WHITE;
    return n;
  };
  // Comments start at x 218 (100 + 98 + 20), y 120 and 320; 8 x 16 characters.
  EXPECT_GT(dark_in(218, 120, 458, 136), 0);  // the first 30 characters
  EXPECT_EQ(dark_in(458, 120, 520, 136), 0);  // nothing after them on that line
  EXPECT_GT(dark_in(218, 135, 234, 151), 0);  // "XY" 15 pixels lower
  EXPECT_GT(dark_in(218, 320, 450, 336), 0);  // 29 characters in one line
  EXPECT_EQ(dark_in(218, 336, 450, 352), 0);
}

TEST_F(MenuScreen, RemovableMediaSetTheUpdateSource) {
  struct Case {
    std::vector<const char*> present;
    bool found;
    const char* source;
  } cases[] = {
      {{}, false, "/home/root/download/"},
      {{"sdb"}, true, "/media/sdb1/"},
      {{"mmcblk1"}, true, "/media/mmcblk1p1/"},
      {{"mmcblk1", "sdh", "sdc"}, true, "/media/sdc1/"},
      {{"mmcblk0"}, false, "/home/root/download/"},  // the internal card is none
  };
  for (const Case& c : cases) {
    fs::remove_all(root_ / "/sys/block");
    for (const char* d : c.present) make(root_ / (std::string("/sys/block/") + d));
    src_path = "/elsewhere/";
    EXPECT_EQ(SERV_Check_USB_Stick_Connect(), c.found) << c.source;
    EXPECT_EQ(src_path, c.source);
  }
  EXPECT_TRUE(DV_Internal_SD());
}

// Touches through the event pipe, with the board simulator hearing the beeps.
class Touches : public MenuScreen {
 protected:
  void SetUp() override {
    MenuScreen::SetUp();
    make(root_ / "/dev/input");
    make(root_ / "/sys/class/gpio");
    ASSERT_EQ(::mkfifo((root_ / "/dev/input/event0").c_str(), 0600), 0);
    ASSERT_TRUE(BoardReady(10000)) << board_.Log();
    COM_Reset_Porttab();
    ASSERT_EQ(SERV_Search_Subcon(), 0);
    OpenAs(1024, 600, 10);
    HW_MouseInit();
    J_Matrix = CalMatrix{1, 0, 0, 0, 1, 0, 1};  // raw points are screen pixels
    writer_ = ::open((root_ / "/dev/input/event0").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer_, 0);
    KEYB_InitKeyBoard();
    dv_mouse = DvMouse{};
  }
  void TearDown() override {
    if (writer_ >= 0) ::close(writer_);
    HW_MouseDeInit();
    J_Matrix = CalMatrix{};
    COM_Init232(&subcon, 1);
    MenuScreen::TearDown();
  }
  // Writes the touches (x, y, down) at once.
  void Write(const std::vector<std::array<int, 3>>& touches) {
    std::vector<input_event> all;
    for (const auto& t : touches) {
      const auto g = TouchGroup(4 * t[0], 4 * t[1], t[2]);
      all.insert(all.end(), g.begin(), g.end());
    }
    ASSERT_EQ(::write(writer_, all.data(), all.size() * sizeof(input_event)),
              static_cast<ssize_t>(all.size() * sizeof(input_event)));
  }
  int Beeps() {
    std::ifstream in(root_ / "/sim/board.log");
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line == "BS 0";
    return n;
  }
  TempRoot& root() { return root_; }
  Program board_{root_, "boardsim"};
  int writer_ = -1;
};

TEST_F(Touches, AButtonIsHitStrictlyInsideOnceAPressOnItsRelease) {
  // A at (100, 100) and B at (300, 100), 98 x 60; C hidden, D disabled; E lies under A.
  const auto table = ButtonTable<5>({{701, 100, 100, 0, 0, 98, 60, 0, 1, 30},
                                     {702, 300, 100, 0, 0, 98, 60, 0, 1, 30},
                                     {703, 100, 300, 0, 0, 98, 60, 0, 0, 30},
                                     {704, 300, 300, 0, 0, 98, 60, BUTTON_DISABLED, 1, 30},
                                     {705, 100, 100, 0, 0, 98, 60, 0, 1, 30}});
  struct Case {
    const char* name;
    std::vector<std::array<int, 3>> touches;
    std::vector<u16> codes;
    int beeps;
  } cases[] = {
      {"on the left border", {{100, 130, 1}, {100, 130, 0}}, {}, 0},
      {"on the right border", {{198, 130, 1}, {198, 130, 0}}, {}, 0},
      {"on the top border", {{150, 100, 1}, {150, 100, 0}}, {}, 0},
      {"on the bottom border", {{150, 160, 1}, {150, 160, 0}}, {}, 0},
      {"just inside the top-left corner", {{101, 101, 1}, {101, 101, 0}}, {701}, 1},
      {"just inside the bottom-right corner", {{197, 159, 1}, {197, 159, 0}}, {701}, 1},
      {"sliding onto another button", {{150, 130, 1}, {350, 130, 1}, {350, 130, 0}}, {701}, 1},
      {"sliding from nothing onto a button", {{250, 130, 1}, {350, 130, 1}, {350, 130, 0}}, {}, 0},
      {"a hidden button", {{150, 330, 1}, {150, 330, 0}}, {}, 0},
      {"a disabled button", {{350, 330, 1}, {350, 330, 0}}, {}, 0},
      {"two presses", {{150, 130, 1}, {150, 130, 0}, {350, 130, 1}, {350, 130, 0}}, {701, 702}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = Beeps();
    Write(c.touches);
    std::vector<u16> codes;
    for (int i = 0; i < 8; ++i)
      if (const u16 code = DV_CheckMouse(table.data(), 5); code != 0) codes.push_back(code);
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(Beeps() - before, c.beeps);
  }
  // A code put in the buffer (by an external keyboard or the remote command server) comes
  // before a touch.
  KEYB_KeyBuffWrite(BUTTON_DEVTEST);
  Write({{150, 130, 1}});
  EXPECT_EQ(DV_CheckMouse(table.data(), 5), BUTTON_DEVTEST);
  // The press on A waits for its release; a power fail meanwhile ends the wait at once. (The
  // helper lifts the finger after 20 s should the wait not end, so that a fault fails.)
  const int before = Beeps();
  std::atomic<bool> returned{false};
  std::thread power([&] {
    if (WaitFor([&] { return Beeps() > before; }, 20000))
      WriteFileText(root() / "/sys/class/gpio/gpio61/value", "0");
    if (!WaitFor([&] { return returned.load(); }, 20000)) Write({{150, 130, 0}});
  });
  testing::internal::CaptureStdout();
  const u16 code = DV_CheckMouse(table.data(), 5);
  returned = true;
  const std::string out = testing::internal::GetCapturedStdout();
  power.join();
  EXPECT_EQ(code, INPUT_POWER_FAIL);
  EXPECT_EQ(DV_PowerFail_Status(), 1);
  EXPECT_NE(out.find("Powerfail detect !"), std::string::npos) << out;
}

// The service centre's answer to each code, the codes injected as the remote command server
// injects them; the development tests are left by ESC like the other menus.
class ServiceCentre : public MenuScreen {
 protected:
  void SetUp() override {
    MenuScreen::SetUp();
    make(root_ / "/dev/input");
    make(root_ / "/sys/class/gpio");
    make(root_ / "/sys/block/mmcblk0");
    OpenAs(1024, 600, 10);
    KEYB_InitKeyBoard();
    Draw_Sreen_Layout();
  }
};

TEST_F(ServiceCentre, EachCodeEndsTheLoopWithItsExitCodeOrGoesOn) {
  struct Case {
    std::vector<u16> codes;
    int exit;
    u16 mode;
  } cases[] = {
      {{BUTTON_YMT}, EXIT_YMT, APPL_WAITING},
      {{BUTTON_RESTART}, EXIT_RESTART, APPL_WAITING},
      {{BUTTON_SHUTDOWN}, EXIT_SHUTDOWN, BUTTON_SHUTDOWN},
      // The update menu, left by ESC, answers no restart: the loop goes on, as after every
      // other menu (the settings and the information screen left by ESC too) and after the
      // codes it does not know.
      {{BUTTON_UPDATE, BUTTON_ESC, BUTTON_SETTINGS, BUTTON_ESC, BUTTON_TEST, BUTTON_INFO,
        BUTTON_ESC, BUTTON_DEVTEST, BUTTON_ESC, INPUT_GO_ON, BUTTON_SERVICE, 999, BUTTON_YMT},
       EXIT_YMT,
       APPL_WAITING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exit);
    for (u16 code : c.codes) KEYB_KeyBuffWrite(code);
    EXPECT_EQ(DV_Service_Center(), c.exit);
    EXPECT_EQ(appl_mode, c.mode);
    EXPECT_EQ(KEYB_KeyBuffCheck(), 0);
  }
  // A power fail seen by the centre's own poll: shut down; the flag set before (by a menu):
  // 0 at once.
  WriteFileText(root_ / "/sys/class/gpio/gpio61/value", "0");
  testing::internal::CaptureStdout();
  EXPECT_EQ(DV_Service_Center(), EXIT_SHUTDOWN);
  EXPECT_EQ(appl_mode, BUTTON_SHUTDOWN);
  EXPECT_EQ(DV_Service_Center(), 0);
  testing::internal::GetCapturedStdout();
}

}  // namespace
