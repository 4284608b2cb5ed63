// The service program's framebuffer graphics on the stand-in screen: golden pictures of its
// keys, text sizes, gradients and test picture at 16 and 32 bits per pixel, pixels in the four
// rotations with the touch points that find them again, red and blue swapped, transparent
// text, clipping, the key shade and state rule and the fractal's colours.
#include <gtest/gtest.h>

#include <set>

#include "common/fb_standin.h"
#include "service/lx_input.h"
#include "service/lx_vga.h"
#include "tests/service/screen_fixture.h"

namespace {

using namespace dvs;

// Keys of every shade, bevel 0 (15 pixels) and an erased key, gradients of both directions,
// shapes and ramps, rounded corners, and text in the four sizes with and without background.
void draw_keys_and_text() {
  VGA_Clear(CRT_COLOR);
  VGA_Draw_Button(4, 4, 98, 60, CRT_BLUE, " ESC");                   // shade 2, label mode 1
  VGA_Draw_Button(106, 4, 98, 40, CRT_GREEN, "Two lines of label");  // below 51: mode 0
  KeyRecord even{2, 0, 0, 208, 4, 90, 60, KEY_UP};                   // bevel 15, shade 2
  DrawNewKey(even);
  KeyRecord pressed{3, 1, 0, 4, 70, 60, 40, CRT_RED};  // odd type, state 0: shade 1
  DrawNewKey(pressed);
  KeyRecord erased{1, 1, 1, 70, 70, 40, 30, INFO_COLOR};
  DrawNewKey(erased);
  erased.type = 254;
  erased.colour = CRT_WHITE;
  DrawNewKey(erased);  // the key and 2 pixels around it gone
  const int modes[] = {0, 1, 2, 3, 100, 101, 12, 13, 110, 121, 3000};
  int x = 120;
  for (int mode : modes) {
    VGA_Gradient(x, 70, 16, 30, KEY_DOWN, mode);
    x += 18;
  }
  VGA_Gradient(310, 230, 40, 40, ALFA_COLOR, 0);  // cut at the screen edge
  const char* sizes[] = {"Size 0", "Size 1", "Size 2", "Size 3"};
  int y = 112;
  for (int s = 0; s < 4; ++s) {
    VGA_DisplayStr(4, y, sizes[s], CRT_BLACK, s % 2 == 0 ? CRT_WHITE : 0, s);
    y += s >= 2 ? 34 : 18;
  }
  VGA_DisplayStr(200, 200, "fore 0", 0, 0, 0);  // drawn in the text black
}

TEST_F(ServiceScreen, GoldenPicturesOfKeysTextAndTheTestPicture) {
  // Each golden picture was checked by eye when it was made: the keys with their bevels and
  // labels, the gradient strips, the four text sizes, the grid with the eight colour fields,
  // the ramps and the resolution text.
  for (int bpp : {16, 32}) {
    SCOPED_TRACE(bpp);
    Open(320, 240, bpp);
    draw_keys_and_text();
    ExpectShotMatchesGolden("keys_text_" + std::to_string(bpp) + ".png");
    VGA_Exit();
    Open(800, 480, bpp);
    VgaArea fields[TEST_FIELDS];
    VGA_Test_Picture(fields);
    ExpectShotMatchesGolden("test_picture_" + std::to_string(bpp) + ".png");
    // The fields handed back hold their colours: white, yellow, cyan, green, magenta, red,
    // blue, black.
    const u32 rgb[TEST_FIELDS] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00,
                                  0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
    for (int i = 0; i < TEST_FIELDS; ++i) {
      const VgaArea& f = fields[i];
      EXPECT_EQ(f.x1 - f.x0 + 1, 3 * 32);
      for (auto [px, py] : {std::pair{f.x0 + 1, f.y0 + 1}, std::pair{f.x1 - 1, f.y1 - 1}}) {
        u32 p = VGA_GetPixel(px, py);
        if (bpp == 16) p = Rgb565To888(static_cast<u16>(p));
        EXPECT_EQ(p, rgb[i]) << "field " << i;
      }
    }
    VGA_Exit();
  }
}

TEST_F(ServiceScreen, RotationsPlacePixelsAndTouchPointsFindThemAgain) {
  Open(8, 4, 16);  // W 8, H 4
  struct Case {
    int rotation;
    int phys_x, phys_y;  // where logical (0, 0) lands
    int width, height;   // the drawing size
  } cases[] = {{0, 0, 0, 8, 4}, {1, 0, 3, 4, 8}, {2, 7, 3, 8, 4}, {3, 7, 0, 4, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    ASSERT_EQ(VGA_SetRotation(c.rotation, c.rotation), 0);
    EXPECT_EQ(VGA_GetSizeX(), c.width);
    EXPECT_EQ(VGA_GetSizeY(), c.height);
    EXPECT_EQ(VGA_GetPortraitMode(), c.rotation % 2 == 1);
    VGA_Clear(CRT_BLACK);
    VGA_PutPixel(0, 0, 0xFFFF);
    EXPECT_EQ(Phys(c.phys_x, c.phys_y), 0xFFFFu);
    // Every logical pixel lands on its own physical pixel, and the touch rotation turns that
    // physical point back into the logical one.
    std::set<std::pair<int, int>> seen;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        VGA_Clear(CRT_BLACK);
        VGA_PutPixel(x, y, 0x1234);
        int px = -1, py = -1;
        for (int j = 0; j < 4; ++j)
          for (int i = 0; i < 8; ++i)
            if (Phys(i, j) == 0x1234u) px = i, py = j;
        ASSERT_GE(px, 0);
        seen.insert({px, py});
        EXPECT_EQ(VGA_GetPosX(px, py), x);
        EXPECT_EQ(VGA_GetPosY(px, py), y);
        EXPECT_EQ(VGA_GetPixel(x, y), 0x1234u);
      }
    }
    EXPECT_EQ(seen.size(), 32u);
    VGA_PutPixel(c.width, 0, 0xFFFF);  // outside: dropped
    EXPECT_EQ(VGA_GetPixel(c.width, 0), 0u);
  }
  // A rotation above 3 changes nothing.
  ASSERT_EQ(VGA_SetRotation(1, 1), 0);
  EXPECT_EQ(VGA_SetRotation(4, 0), -1);
  EXPECT_EQ(VGA_GetRotation(1), 1);
  EXPECT_EQ(VGA_GetRotation(2), 1);
  EXPECT_EQ(VGA_GetSizeX(), 4);
}

TEST_F(ServiceScreen, BgrModeSwapsRedAndBlueOf32BitPixelsOnly) {
  Open(4, 4, 32);
  VGA_Set_BGRMode(1);
  VGA_HorzLine(0, 3, 0, CRT_RED);
  EXPECT_EQ(Phys(0, 0), 0x0000FFu);          // stored blue-first
  EXPECT_EQ(VGA_GetPixel(0, 0), 0xFF0000u);  // read back as red
  VGA_Clear(CRT_BLUE);
  EXPECT_EQ(Phys(3, 3), 0xFF0000u);
  VGA_Exit();
  Open(4, 4, 16);
  VGA_Set_BGRMode(1);
  VGA_HorzLine(0, 3, 0, CRT_RED);
  EXPECT_EQ(Phys(0, 0), 0xF800u);
}

TEST_F(ServiceScreen, TextWithoutBackgroundAndLinesOffTheScreenLeavePixelsAlone) {
  Open(64, 32, 16);
  VGA_Clear(CRT_GREEN);
  VGA_DisplayStr(0, 0, "\xDB\xDB", CRT_RED, 0, 0);  // background 0
  VGA_DisplayStr(0, 16, "\xDB\xDB", CRT_RED, CRT_WHITE, 0);
  int green = 0, white = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      green += VGA_GetPixel(x, y) == CRT_GREEN;
      white += VGA_GetPixel(x, y + 16) == CRT_WHITE;
    }
  EXPECT_GT(green, 0);
  EXPECT_EQ(green, white);  // the same dots unset in both
  VGA_Clear(CRT_BLACK);
  VGA_Line(64, 0, 70, 31, CRT_WHITE, 0);  // both ends right of the screen
  VGA_Line(0, 40, 63, 32, CRT_WHITE, 2);  // both below
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(VGA_GetPixel(x, y), 0u);
  VGA_Line(60, 10, 70, 10, CRT_WHITE, 0);  // crosses the edge: cut there
  EXPECT_EQ(VGA_GetPixel(63, 10), 0xFFFFu);
  VGA_Fill(62, 0, 200, 2, CRT_RED);  // x0 <= x < x1
  EXPECT_EQ(VGA_GetPixel(61, 0), 0u);
  EXPECT_EQ(VGA_GetPixel(63, 1), 0xF800u);
  EXPECT_EQ(VGA_GetPixel(63, 2), 0u);
}

TEST_F(ServiceScreen, KeysTakeTheirShadeAndStateFromTypeAndState) {
  Open(120, 80, 16);
  struct Case {
    u8 type;
    u16 state, next;
  };
  const u16 dark = static_cast<u16>(VGA_MakeColor(0x40, 0x40, 0x40));
  const Case cases[] = {{1, 1, 0}, {1, 0, 257}, {2, 1, 0}, {2, 0, 1}, {0x81, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " state " << c.state);
    VGA_Clear(CRT_WHITE);
    KeyRecord k{c.type, 5, c.state, 10, 10, 60, 40, dark};
    DrawNewKey(k);
    EXPECT_EQ(k.state, c.next);
    EXPECT_EQ(VGA_GetPixel(10, 10), CRT_BLACK);  // the outline
    EXPECT_EQ(VGA_GetPixel(40, 30), dark);       // the face
  }
  // Type 255 draws nothing and keeps its state; 254 erases the key and 2 pixels around it.
  VGA_Clear(CRT_WHITE);
  KeyRecord none{255, 1, 7, 10, 10, 60, 40, dark};
  DrawNewKey(none);
  EXPECT_EQ(none.state, 7);
  EXPECT_EQ(VGA_GetPixel(10, 10), CRT_WHITE);
  KeyRecord erase{254, 1, 0, 10, 10, 60, 40, CRT_RED};
  DrawNewKey(erase);
  EXPECT_EQ(VGA_GetPixel(8, 8), CRT_RED);
  EXPECT_EQ(VGA_GetPixel(71, 51), CRT_RED);
  EXPECT_EQ(VGA_GetPixel(7, 8), CRT_WHITE);
  EXPECT_EQ(VGA_GetPixel(72, 51), CRT_WHITE);
}

TEST_F(ServiceScreen, TheFractalColoursPointsByTheirEscapeSteps) {
  Open(40, 30, 32);
  VGA_Draw_Fractal(0);
  // (10, 10) is c = -2.3 - 1.5i: |z|^2 = 7.54 after one step, 32.7 after two.
  EXPECT_EQ(VGA_GetPixel(10, 10), VGA_MakeColor(0, 2, (2 * 2 * 1 + 0) % 256));
  EXPECT_EQ(VGA_GetPixel(5, 5), 0u);  // the margin stays black
  // c = -0.7 + 0i (x = 10 + 1.6 / 0.004, y = 10 + 1.5 / 0.004) lies in the set: black.
  VGA_Exit();
  Open(600, 420, 16);
  VGA_Draw_Fractal(0);
  EXPECT_EQ(VGA_GetPixel(410, 385), 0u);
}

TEST_F(ServiceScreen, TheCursorIsABlackAndWhiteArrowThatLeavesNoTrace) {
  Open(40, 40, 32);
  VGA_Clear(CRT_GREEN);
  VGA_PutPixel(12, 12, 0x123456);
  HW_MouseCursor(10, 10);  // hidden: only moves
  EXPECT_EQ(VGA_GetPixel(10, 10), 0x00FF00u);
  HW_MouseShow();
  EXPECT_EQ(VGA_GetPixel(10, 10), 0u);         // the outline
  EXPECT_EQ(VGA_GetPixel(11, 12), 0xFFFFFFu);  // the fill
  EXPECT_EQ(VGA_GetPixel(20, 10), 0x00FF00u);  // beside the arrow: left alone
  HW_MouseCursor(30, 30);                      // moved: the old place restored
  EXPECT_EQ(VGA_GetPixel(12, 12), 0x123456u);
  EXPECT_EQ(VGA_GetPixel(30, 30), 0u);
  HW_MouseHide();
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      ASSERT_EQ(VGA_GetPixel(x, y), x == 12 && y == 12 ? 0x123456u : 0x00FF00u) << x << "," << y;
}

}  // namespace
