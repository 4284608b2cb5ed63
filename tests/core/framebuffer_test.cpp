// Framebuffer graphics on the stand-in screen: golden pictures of a scene at two sizes and
// depths, colour conversions, clipping of every primitive, pop-up windows, the software
// cursor and the screen dumps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/core/am.h"
#include "app/core/font.h"
#include "app/core/hw_mlinux.h"
#include "app/core/lx_vga.h"
#include "common/fb_standin.h"
#include "tests/support/screen.h"

namespace {

class Screen : public FactoryMemories {
 protected:
  void TearDown() override {
    CloseTestScreen();
    SetOption(229, false);
    FactoryMemories::TearDown();
  }
  void Open(int w, int h, int bpp, int model = 16) {
    AM_TermModel.set(static_cast<u8>(model));
    OpenTestScreen(root_, w, h, bpp);
  }
};

std::vector<u8> window_record(int x, int y, int w, int h, u16 fill) {
  std::vector<u8> r(14, 0);
  StoreLe<u16>(r.data() + 4, static_cast<u16>(x));
  StoreLe<u16>(r.data() + 6, static_cast<u16>(y));
  StoreLe<u16>(r.data() + 8, static_cast<u16>(w));
  StoreLe<u16>(r.data() + 10, static_cast<u16>(h));
  StoreLe<u16>(r.data() + 12, fill);
  return r;
}

// Areas, lines, gradients of every kind, key shapes, an open window and text in both fonts.
void draw_scene() {
  const int w = VGA.width, h = VGA.height;
  VGA_Clear(0x8410);
  VgaHorzLine(-20, w + 20, 2, 0xF800);     // cut at both edges
  VGA_VertLine(h + 5, -5, w - 3, 0x07E0);  // ends swapped, cut at both edges
  VGA_Line(0, h - 1, w / 3, h / 2, 0xFFE0, 2);
  VGA_Line(w - 1, 0, w - 60, h + 40, 0x001F, 1);       // leaves the screen
  VGA_Gradient(4, 6, w / 2 - 8, 24, 0, 0x001F);        // horizontal lines, to white
  VGA_Gradient(w / 2, 6, w / 2 - 4, 24, 103, 0xF800);  // vertical, to dark, reversed
  VGA_Gradient(6, 34, 40, 20, 10, 0x07E0);             // growing lines
  VGA_Gradient(50, 34, 40, 20, 120, 0xFFE0);           // shrinking lines
  VGA_Gradient(4, 58, 60, 38, 3000, 0x051F);           // key shape kind 1, corner set 0
  VGA_Gradient(68, 58, 60, 38, 3702, 0xF81F);          // kind 3, corner set 1, dark
  VGA_Gradient(132, 58, 60, 38, 4501, 0x07FF);         // 45 - 10: kind 2, set 2, u 1 -> 0
  VGA_Gradient(w - 30, h - 30, 80, 80, 3300, 0xFFFF);  // overhangs: cut at the edge
  std::vector<u8> rec = window_record(w - 90, 97, 120, 16, 0xFFE0);  // pulled back to x 0
  ASSERT_EQ(VGA_OpenWindow(rec.data()), 1);
  VGA.back = 0;
  VGA.fore = 0x001F;
  VGA.cur_x = 4;
  VGA.cur_y = 98;
  VGA_Puts("Window");
  VGA.back = 0xFFFF;
  VGA.fore = 0;
  VGA.attr = 1;
  VGA.cur_x = 4;
  VGA.cur_y = static_cast<u16>(h - 34);
  VGA_Puts("Text 0123");
  VGA.attr = 0;
  SetOption(229, true);  // double-byte text: two GB2312 characters between Latin ones
  VGA.cur_y = static_cast<u16>(h - 17);
  VGA_Puts("AB\xA1\xA1\xA1\xA2yz");
  SetOption(229, false);
}

TEST_F(Screen, ASceneMatchesItsGoldenPictureAtTwoSizesAndDepths) {
  struct Case {
    int w, h, bpp;
    const char* golden;
  };
  for (const Case& c :
       {Case{200, 150, 16, "scene_200x150x16.png"}, Case{256, 160, 32, "scene_256x160x32.png"}}) {
    SCOPED_TRACE(c.golden);
    WriteTestPsf(root_.sd() / "gb-16.psf", 2);
    Open(c.w, c.h, c.bpp);
    draw_scene();
    ExpectScreenMatchesGolden(std::string("tests/core/golden/") + c.golden);
    VGA_CloseWindow();
    CloseTestScreen();
  }
}

TEST_F(Screen, TheStandInIsCreatedAtTheScreenSizeAndABadSettingEndsTheStart) {
  Open(40, 30, 32);
  EXPECT_EQ(std::filesystem::file_size(root_ / "/dev/fb0"), 40u * 30 * 4);
  EXPECT_EQ(VGA_GetSizeX(), 40);
  EXPECT_EQ(VGA_GetSizeY(), 30);
  CloseTestScreen();
  std::ofstream(root_ / "/sim/fb0.conf") << "width=40\nheight=0\n";
  try {
    VGA_Init();
    FAIL() << "a screen of no height was accepted";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 3);
  }
}

TEST_F(Screen, ColourConversions) {
  Open(8, 8, 16);
  struct Case {
    u16 rgb565;
    u32 rgb888;
  };
  for (const Case& c : {Case{0x0000, 0x000000}, Case{0xFFFF, 0xFFFFFF}, Case{0xF800, 0xFF0000},
                        Case{0x07E0, 0x00FF00}, Case{0x001F, 0x0000FF}, Case{0x0821, 0x0F070F}})
    EXPECT_EQ(VGA_Color_64K_To_16M(c.rgb565), c.rgb888) << std::hex << c.rgb565;
  const u8 bgr[4] = {0x10, 0x80, 0xF0, 0x55};
  EXPECT_EQ(VGA_GetColor(bgr, 3), 0xF402u);  // red F0, green 80, blue 10 in RGB565
  EXPECT_EQ(VGA_GetColor(bgr, 2), 0x8010u);
  EXPECT_EQ(VGA_GetColor(bgr, 1), 0u);
  CloseTestScreen();
  Open(8, 8, 32);
  EXPECT_EQ(VGA_GetColor(bgr, 3), 0xF08010u);
  EXPECT_EQ(VGA_GetColor(bgr, 4), 0x55F08010u);
  EXPECT_EQ(VGA_GetColor(bgr, 2), 0x800080u);  // RGB565 0x8010 spread: red 0x80, blue 0x80
  VGA_Clear(0xFFFF);
  EXPECT_EQ(VGA_GetPixel(0, 0), 0xFFFFFFu);
  EXPECT_EQ(VGA_GetPixel(7, 7), 0xFFFFFFu);
  VGA_Clear(0);
  EXPECT_EQ(VGA_GetPixel(3, 3), 0u);
}

TEST_F(Screen, EveryPrimitiveClipsToTheScreen) {
  Open(32, 24, 16);
  VGA_Gradient(-10, -10, 100, 100, 3000, 0x001F);  // starts and ends off the screen
  EXPECT_NE(VGA_GetPixel(0, 0), 0u);
  EXPECT_NE(VGA_GetPixel(20, 12), 0u);
  VGA_Clear(0);
  VgaHorzLine(-100, 1000, 5, 0xFFFF);
  VGA_VertLine(1000, -100, 31, 0xFFFF);
  VgaHorzLine(0, 31, 24, 0xF800);   // the row below the screen
  VGA_VertLine(0, 23, -1, 0xF800);  // the column left of it
  VGA_Line(-50, -50, -1, 200, 0xF800, 1);
  VGA_Line(10, 30, 20, 40, 0xF800, 1);
  VGA_Gradient(40, 0, 10, 10, 0, 0xF800);
  int lit = 0;
  for (u32 p : ScreenRgb()) lit += p != 0;
  EXPECT_EQ(lit, 32 + 24 - 1);  // row 5 and column 31, nothing else
  EXPECT_EQ(VGA_GetPixel(0, 5), 0xFFFFu);
  EXPECT_EQ(VGA_GetPixel(31, 0), 0xFFFFu);
  EXPECT_EQ(VGA_GetPixel(-1, 0), 0u);
  EXPECT_EQ(VGA_GetPixel(0, 24), 0u);
  // A window larger than the screen is placed at 0 and cut to the screen; closing it puts
  // back exactly what was there.
  std::vector<u32> before = ScreenRgb();
  std::vector<u8> big = window_record(10, 10, 500, 400, 0x07E0);
  ASSERT_EQ(VGA_OpenWindow(big.data()), 1);
  EXPECT_EQ(VGA_GetPixel(0, 0), 0x07E0u);
  EXPECT_EQ(VGA_GetPixel(31, 23), 0x07E0u);
  VGA_CloseWindow();
  EXPECT_EQ(ScreenRgb(), before);
}

TEST_F(Screen, OneWindowAtATime) {
  Open(40, 30, 32);
  VGA_Clear(0x001F);
  std::vector<u32> before = ScreenRgb();
  std::vector<u8> first = window_record(5, 5, 10, 10, 0xF800);
  std::vector<u8> second = window_record(20, 20, 10, 10, 0x07E0);
  VGA_CloseWindow();  // none open: nothing happens
  EXPECT_EQ(ScreenRgb(), before);
  ASSERT_EQ(VGA_OpenWindow(first.data()), 1);
  std::vector<u32> with_first = ScreenRgb();
  EXPECT_EQ(RgbAt(5, 5), 0xFF0000u);
  EXPECT_EQ(VGA_OpenWindow(second.data()), 1);  // a second one changes nothing
  EXPECT_EQ(ScreenRgb(), with_first);
  VGA_CloseWindow();
  EXPECT_EQ(ScreenRgb(), before);
  EXPECT_EQ(VGA.window, nullptr);
}

TEST_F(Screen, TheCursorIsDrawnAndTakenAwayWithoutATrace) {
  Open(40, 40, 16);
  VGA_Clear(0x001F);
  std::vector<u32> before = ScreenRgb();
  HW_MouseCursor(30, 30);  // hidden: only moves
  EXPECT_EQ(ScreenRgb(), before);
  HW_MouseShow();
  EXPECT_EQ(VGA_GetPixel(31, 33), 0xFFFFu);  // white inside the arrow
  EXPECT_EQ(VGA_GetPixel(45, 30), 0u);       // off the screen: nothing
  EXPECT_EQ(VGA_GetPixel(39, 30), 0x001Fu);  // transparent part
  HW_MouseCursor(2, 2);
  HW_MouseHide();
  EXPECT_EQ(ScreenRgb(), before);
  SetOption(196, true);  // the cursor is hidden by setting
  HW_MouseShow();
  EXPECT_EQ(ScreenRgb(), before);
  HW_MouseHide();
}

std::vector<u8> read_file(const std::filesystem::path& p) {
  return ReadFileBytes(p);
}

TEST_F(Screen, TheScreenDumpIsAValidBmpOnTheStick) {
  std::filesystem::create_directories(root_ / "/media/card");
  for (int bpp : {16, 32}) {
    SCOPED_TRACE(bpp);
    for (auto& e : std::filesystem::directory_iterator(root_ / "/media/card"))
      std::filesystem::remove(e.path());
    Open(7, 3, bpp);  // 7 pixels: rows need padding
    VGA_Clear(0);
    VGA_PutPixel(0, 0, VGA_ScreenColor(0xF800));  // top left red
    VGA_PutPixel(6, 2, VGA_ScreenColor(0x07E0));  // bottom right green
    ASSERT_EQ(VGA_ScreenDump(), 1);
    auto it = std::filesystem::directory_iterator(root_ / "/media/card");
    ASSERT_NE(it, std::filesystem::directory_iterator());
    std::string name = it->path().filename().string();
    EXPECT_EQ(name.rfind("dump_d-", 0), 0u) << name;
    std::vector<u8> f = read_file(it->path());
    u32 row = bpp == 16 ? 16 : 24;  // 7 * 2 -> 16, 7 * 3 -> 24 bytes
    ASSERT_EQ(f.size(), 54 + 3 * row);
    EXPECT_EQ(LoadLe<u32>(f.data() + 2), f.size());
    EXPECT_EQ(LoadLe<u32>(f.data() + 10), 54u);
    EXPECT_EQ(LoadLe<u16>(f.data() + 28), bpp == 16 ? 16 : 24);
    EXPECT_EQ(LoadLe<u32>(f.data() + 38), 3779u);
    // The file's first row is the screen's last: green at its end; red starts the last row.
    const u8* last_row = f.data() + 54 + 2 * row;
    if (bpp == 16) {
      EXPECT_EQ(LoadLe<u16>(f.data() + 54 + 12), 0x03E0);  // RGB555 green
      EXPECT_EQ(LoadLe<u16>(last_row), 0x7C00);            // RGB555 red
    } else {
      EXPECT_EQ(f[54 + 18 + 1], 0xFF);  // blue, green, red
      EXPECT_EQ(last_row[2], 0xFF);
    }
    CloseTestScreen();
  }
  // A 1024 x 768 x 16 screen dumps to 1,572,918 bytes.
  for (auto& e : std::filesystem::directory_iterator(root_ / "/media/card"))
    std::filesystem::remove(e.path());
  Open(1024, 768, 16);
  ASSERT_EQ(VGA_ScreenDump(), 1);
  auto it = std::filesystem::directory_iterator(root_ / "/media/card");
  EXPECT_EQ(std::filesystem::file_size(it->path()), 1572918u);
  // Without a stick nothing is written.
  std::filesystem::remove_all(root_ / "/media/card");
  EXPECT_EQ(VGA_ScreenDump(), 0);
}

}  // namespace
