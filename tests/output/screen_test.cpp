// The register screen: the geometry of its areas and keys by model, screen size and type;
// the colours of the models with palettes; golden pictures of whole screens and of the key
// styles; key texts; the screen areas; the subtotal on the board's graphic display.
//
// Golden pictures (tests/output/golden) were looked at by eye when they were made: the
// factory screen of model 4 (grey background, white order list and entry box, 3D info
// frames, black keys with light and dark edges, the title white on blue), the screens of
// models 5, 10 and 16 with texts on their keys, and the key faces of every style class
// released (top row) and pressed (bottom row).
#include "app/output/screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/font.h"
#include "app/core/input_event.h"
#include "app/core/jh_pos.h"
#include "app/core/lx_jctl.h"
#include "app/core/lx_vga.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/keyboard.h"
#include "app/output/crt.h"
#include "app/output/keypad.h"
#include "app/output/touch.h"
#include "tests/support/sale.h"
#include "tests/support/screen.h"

namespace {

// A key record of key screen 0 with attribute, colours and text.
void set_key(int k, u8 attribute, u16 fore, u16 face, const char* text) {
  // The record is cleared first, so no bytes of an earlier key remain behind a shorter text. Byte
  // 0 holds the attribute, bytes 1 and 2 the text colour and bytes 3 and 4 the face colour, low
  // byte first; the text starts at byte 5 and is cut at 30 characters.
  u8* r = KeyRecordPtr(0, k);
  // A failed ASSERT leaves only this helper: the calling test goes on with the failure recorded.
  ASSERT_NE(r, nullptr);
  std::memset(r, 0, KEY_RECORD_SIZE);
  r[0] = attribute;
  StoreLe<u16>(r + 1, fore);
  StoreLe<u16>(r + 3, face);
  std::strncpy(reinterpret_cast<char*>(r + 5), text, 30);
}

// As a vector the four numbers compare in one EXPECT_EQ, and a failure prints both rectangles
// whole.
std::vector<int> box_of(const KeyRect& r) {
  return {r.x, r.y, r.w, r.h};
}

// These are globals that outlive a test. The fixture resets them before and after each test, so
// neither an open menu nor key records reach the next one.
void reset_screen_state() {
  std::memset(Key, 0, sizeof Key);
  MenuDown = 0;
  M_col = 0;
  MenuMode = 0;
  KeyScreen = 0;
  KeyPadDown = 0;
}

class RegisterScreen : public FactoryMemories {
 protected:
  // The base fixture is set up first and torn down last, so the screen opens and closes while the
  // memories are in place.
  void SetUp() override {
    FactoryMemories::SetUp();
    InputEventReset();
    reset_screen_state();
    SetOption(OPT_HIDE_CURSOR, true);  // no cursor in the pictures
  }
  void TearDown() override {
    CloseTestScreen();
    reset_screen_state();
    FactoryMemories::TearDown();
  }
  // The screen of model `model` at w x h x bpp with its colours (the slots' defaults on
  // models above 5).
  void Open(int model, int w, int h, int bpp = 16, int type = 0) {
    // Closing first lets a test call Open again for its next case. Model and type are set before
    // the screen opens and before palette, colours and key sizes are worked out, because those
    // follow from them; a test that changes the model later has to repeat the steps it depends on.
    CloseTestScreen();
    AM_TermModel.set(static_cast<u8>(model));
    SetOption(OPT_SCREEN_TYPE, type != 0);
    OpenTestScreen(root_, w, h, bpp);
    POS_VgaPalette();
    POS_InitColors();
    POS_KeySize();
  }
};

// --- Geometry -------------------------------------------------------------------------------

TEST_F(RegisterScreen, GeometryFollowsModelScreenSizeAndType) {
  struct Row {
    int model, w, h, type, keys, extra;
    u32 win_x, win_y, qw_x, qw_y;
    const char* areas;  // origins of areas 1 to 7
  };
  // Areas of the 600-line screens, 800 wide and 1024 wide (moved right and down).
  const char* s800_0 = "0,0 0,0 308,0 309,0 308,0 0,0 0,0";
  // Type 1 swaps the sides: areas 1 and 2 go from x 0 to 494, areas 3 to 5 from about 308 to 4.
  const char* s800_1 = "494,0 494,0 4,0 5,0 4,0 0,0 0,0";
  // On 1024 x 600 whatever stands on the left moves 75 to the right and whatever stands on the
  // right 154, so 308 becomes 462 and, with type 1, 494 becomes 648 and 4 becomes 79. Both sides
  // go down by 2.
  const char* w4_0 = "75,2 75,2 462,2 463,2 462,2 0,2 0,0";  // models up to 8
  const char* w4_1 = "648,2 648,2 79,2 80,2 79,2 0,2 0,0";
  const char* w9_0 = "75,2 75,2 462,2 463,2 462,2 0,0 0,0";  // models 9 to 13
  const char* w9_1 = "648,2 648,2 79,2 80,2 79,2 0,0 0,0";
  // With extra keys the shifts shrink to 5 and 14 (308 + 14 = 322), which leaves the right edge
  // from x 824 free for two columns of 98.
  const char* w14_0 = "5,2 5,2 322,2 323,2 322,2 824,2 0,0";  // extra keys
  const char* w14_1 = "508,2 508,2 9,2 10,2 9,2 824,2 0,0";
  // The 22 extra keys in two columns make 11 rows of 53, 583 lines, so area 6 starts at 600 - 583
  // = 17.
  const char* w16_0 = "5,2 5,2 322,2 323,2 322,2 824,17 830,1";  // extra keys and title
  const char* w16_1 = "508,2 508,2 9,2 10,2 9,2 824,17 830,1";
  const char* t0 = "60,40 60,130 448,75 449,90 448,105 820,40 830,10";  // 768 lines
  const char* t1 = "650,40 650,130 74,75 75,90 74,105 0,40 10,10";
  const char* t10_0 = "5,10 5,100 323,10 324,25 323,40 820,40 830,10";
  const char* t10_1 = "712,10 712,100 212,10 213,25 212,40 4,40 14,10";
  // The extra keys are counted in P_key as well: 56 + 20 = 76 for model 14, 79 + 22 = 101 for
  // model 16. On 768 lines both models have none and fall back to 56 and 79. The y of WIN_YPOS is
  // three key heights on 600 lines and four on 768: 3 x 60 = 180 or 3 x 53 = 159, 4 x 60 = 240 or
  // 4 x 53 = 212.
  const Row rows[] = {
      {4, 800, 600, 0, 56, 0, 180, 180, 0, 0, s800_0},
      {4, 800, 600, 1, 56, 0, 180, 180, 0, 0, s800_1},
      {4, 1024, 600, 0, 56, 0, 180, 180, 0, 0, w4_0},
      {4, 1024, 600, 1, 56, 0, 180, 180, 0, 0, w4_1},
      {4, 1024, 768, 0, 56, 0, 290, 240, 100, 130, t0},
      {4, 1024, 768, 1, 56, 0, 290, 240, 100, 130, t1},
      {5, 800, 600, 0, 56, 0, 180, 180, 0, 0, s800_0},
      {5, 800, 600, 1, 56, 0, 180, 180, 0, 0, s800_1},
      {5, 1024, 600, 0, 56, 0, 180, 180, 0, 0, w4_0},
      {5, 1024, 600, 1, 56, 0, 180, 180, 0, 0, w4_1},
      {5, 1024, 768, 0, 56, 0, 290, 240, 100, 130, t0},
      {5, 1024, 768, 1, 56, 0, 290, 240, 100, 130, t1},
      {9, 800, 600, 0, 79, 0, 180, 159, 0, 0, s800_0},
      {9, 800, 600, 1, 79, 0, 180, 159, 0, 0, s800_1},
      {9, 1024, 600, 0, 79, 0, 180, 159, 0, 0, w9_0},
      {9, 1024, 600, 1, 79, 0, 180, 159, 0, 0, w9_1},
      {9, 1024, 768, 0, 79, 0, 290, 212, 100, 130, t0},
      {9, 1024, 768, 1, 79, 0, 290, 212, 100, 130, t1},
      {10, 800, 600, 0, 94, 0, 180, 180, 0, 0, s800_0},
      {10, 800, 600, 1, 94, 0, 180, 180, 0, 0, s800_1},
      {10, 1024, 600, 0, 94, 0, 180, 180, 0, 0, w9_0},
      {10, 1024, 600, 1, 94, 0, 180, 180, 0, 0, w9_1},
      {10, 1024, 768, 0, 94, 0, 290, 240, 100, 130, t10_0},
      {10, 1024, 768, 1, 94, 0, 290, 240, 100, 130, t10_1},
      {14, 800, 600, 0, 76, 20, 180, 180, 0, 0, s800_0},
      {14, 800, 600, 1, 76, 20, 180, 180, 0, 0, s800_1},
      {14, 1024, 600, 0, 76, 20, 180, 180, 0, 0, w14_0},
      {14, 1024, 600, 1, 76, 20, 180, 180, 0, 0, w14_1},
      {14, 1024, 768, 0, 56, 0, 290, 240, 100, 130, t0},
      {14, 1024, 768, 1, 56, 0, 290, 240, 100, 130, t1},
      {16, 800, 600, 0, 101, 22, 180, 159, 0, 0, s800_0},
      {16, 800, 600, 1, 101, 22, 180, 159, 0, 0, s800_1},
      {16, 1024, 600, 0, 101, 22, 180, 159, 0, 0, w16_0},
      {16, 1024, 600, 1, 101, 22, 180, 159, 0, 0, w16_1},
      {16, 1024, 768, 0, 79, 0, 290, 212, 100, 130, t0},
      {16, 1024, 768, 1, 79, 0, 290, 212, 100, 130, t1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message()
                 << "model " << r.model << ", " << r.w << " x " << r.h << ", type " << r.type);
    Open(r.model, r.w, r.h, 16, r.type);
    std::ostringstream areas;
    const u32* xs[] = {&X_POS_1, &X_POS_2, &X_POS_3, &X_POS_4, &X_POS_5, &X_POS_6, &X_POS_7};
    const u32* ys[] = {&Y_POS_1, &Y_POS_2, &Y_POS_3, &Y_POS_4, &Y_POS_5, &Y_POS_6, &Y_POS_7};
    // The seven origins are joined into one string, so a failure shows the whole layout and not
    // just the first area that is off.
    for (int a = 0; a < 7; ++a) areas << (a ? " " : "") << *xs[a] << "," << *ys[a];
    EXPECT_EQ(areas.str(), r.areas);
    EXPECT_EQ(P_key, r.keys);
    EXPECT_EQ(P_ekey, r.extra);
    EXPECT_EQ(WIN_XPOS, r.win_x);
    EXPECT_EQ(WIN_YPOS, r.win_y);
    EXPECT_EQ(QW_XPOS, r.qw_x);
    EXPECT_EQ(QW_YPOS, r.qw_y);
  }
  // The key grids by model: columns x rows, widths and heights by size class.
  struct Grid {
    // The size classes are the fixed block (w0), the grid (w1) and the extra keys (w2). Model 16
    // shows them apart: key 1 is 75 wide, key 17 is 70 and key 80 is 98.
    int model, col, row, w0, w1, w2, h;
  };
  // For models 4 and 9 the grid and 16 fixed keys make up P_key: 5 x 8 + 16 = 56 and 7 x 9 + 16 =
  // 79. Model 10 has 20 fixed keys, ten full rows of 7 and two short rows with only the two right
  // columns: 20 + 70 + 4 = 94, although its grid is 7 x 12.
  for (const Grid& g : {Grid{4, 5, 8, 76, 98, 98, 60}, Grid{9, 7, 9, 75, 70, 98, 53},
                        Grid{10, 7, 12, 76, 98, 98, 60}, Grid{16, 7, 9, 75, 70, 98, 53}}) {
    SCOPED_TRACE(g.model);
    Open(g.model, 1024, 768);
    EXPECT_EQ(P_col, g.col);
    EXPECT_EQ(P_row, g.row);
    EXPECT_EQ((std::vector<int>{W_key[0], W_key[1], W_key[2], H_key[0], H_key[1], H_key[2]}),
              (std::vector<int>{g.w0, g.w1, g.w2, g.h, g.h, g.h}));
  }
}

TEST_F(RegisterScreen, EveryKeyNumberHasItsRectangle) {
  struct Case {
    const char* what;
    int model, w, h, key;
    bool placed;
    KeyRect r;
  };
  // Keys count from the bottom left, along a row and then upwards. In model 4's fixed block of
  // four columns key 16 is three keys right of and three rows above key 1: 60 + 3 x 76 = 288, 670
  // - 3 x 60 = 490. In its grid key 56 is four right and seven up: 448 + 4 x 98 = 840, 645 - 7 x
  // 60 = 225. Model 10's sixth column does not follow on at 323 + 5 x 98 = 813 but stands in area
  // 6, at 820 + 4.
  const Case cases[] = {
      {"fixed block, bottom left", 4, 1024, 768, 1, true, {60, 670, 76, 60}},
      {"fixed block, top right", 4, 1024, 768, 16, true, {288, 490, 76, 60}},
      {"grid, bottom left", 4, 1024, 768, 17, true, {448, 645, 98, 60}},
      {"grid, top right", 4, 1024, 768, 56, true, {840, 225, 98, 60}},
      {"beyond the field", 4, 1024, 768, 57, false, {}},
      {"entry box", 4, 1024, 768, 172, false, {}},
      {"menu key without a menu", 4, 1024, 768, 177, false, {}},
      {"model 16: fixed block", 16, 1024, 600, 1, true, {6, 547, 75, 53}},
      {"model 16: grid", 16, 1024, 600, 17, true, {322, 547, 70, 53}},
      {"model 16: first extra key", 16, 1024, 600, 80, true, {824, 547, 98, 53}},
      {"model 16: last extra key", 16, 1024, 600, 101, true, {922, 17, 98, 53}},
      {"model 10: fixed block top right", 10, 1024, 768, 20, true, {233, 460, 76, 60}},
      {"model 10: fixed block bottom left", 10, 1024, 768, 1, true, {5, 700, 76, 60}},
      {"model 10: grid", 10, 1024, 768, 21, true, {323, 700, 98, 60}},
      {"model 10: sixth column in area 6", 10, 1024, 768, 26, true, {824, 700, 98, 60}},
      {"model 10: top grid row, last column", 10, 1024, 768, 90, true, {922, 160, 98, 60}},
      {"model 10: key 91", 10, 1024, 768, 91, true, {824, 100, 98, 60}},
      {"model 10: key 94", 10, 1024, 768, 94, true, {922, 40, 98, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(c.model, c.w, c.h);
    KeyRect r{};
    // For a key without a place only the result counts; the rectangle is compared only when one is
    // expected.
    ASSERT_EQ(key_rect(c.key, r), c.placed);
    if (c.placed) {
      EXPECT_EQ(box_of(r), box_of(c.r));
    }
  }

  // An open menu of two columns, entries column by column (7 rows a column), the bar above.
  Open(4, 1024, 768);
  // The menu takes the width of the grid, 5 x 98 = 490, so two columns get 245 each. Entries start
  // at key 177 and run downwards: 183 is the seventh, at 285 + 6 x 60 = 645, and 184 begins the
  // second column at 448 + 245 = 693. Key 191 = 177 + 14 would need a third column.
  MenuDown = 1;
  M_col = 2;
  struct MenuCase {
    int key;
    bool search, placed;
    KeyRect r;
  };
  // The bar's keys line up from the grid's right edge, 448 + 490 = 938, each 76 wide: 938 - 76 =
  // 862, then 786, then 710. With the text entry option key 175 takes the rightmost place and
  // pushes 173 and 174 one place to the left; without it 175 has no place.
  for (const MenuCase& c :
       {MenuCase{177, false, true, {448, 285, 245, 60}},
        MenuCase{183, false, true, {448, 645, 245, 60}},
        MenuCase{184, false, true, {693, 285, 245, 60}},
        MenuCase{191, false, false, {}},  // a third column
        MenuCase{173, false, true, {862, 225, 76, 60}},
        MenuCase{174, false, true, {786, 225, 76, 60}}, MenuCase{175, false, false, {}},
        MenuCase{175, true, true, {862, 225, 76, 60}},
        MenuCase{173, true, true, {786, 225, 76, 60}},
        MenuCase{174, true, true, {710, 225, 76, 60}}}) {
    SCOPED_TRACE(testing::Message() << "menu key " << c.key << (c.search ? " with search" : ""));
    SetOption(OPT_TEXT_ENTRY_KEYS, c.search);
    KeyRect r{};
    ASSERT_EQ(key_rect(c.key, r), c.placed);
    if (c.placed) {
      EXPECT_EQ(box_of(r), box_of(c.r));
    }
  }
  // The menu covers the grid keys, not the fixed block.
  EXPECT_EQ(KeyUnderMenu(17), 1);
  EXPECT_EQ(KeyUnderMenu(56), 1);
  EXPECT_EQ(KeyUnderMenu(16), 0);
  SetOption(OPT_MENU_ROW_DOWN, true);  // one row lower: the top row stays visible
  // The top grid row starts at key 17 + 7 x 5 = 52, so 51 is the last key the lowered menu still
  // covers.
  EXPECT_EQ(KeyUnderMenu(51), 1);
  EXPECT_EQ(KeyUnderMenu(52), 0);
}

// --- Colours ---------------------------------------------------------------------------------

TEST_F(RegisterScreen, ModelsWithPalettesDrawTheirNamedColoursInEveryPrimitive) {
  struct Case {
    int model;
    u32 white, blue, grey;
  };
  // Palette 0 (models up to 4), palette 1 (model 5, 3 bits red and green, 2 bits blue), and
  // the RGB565 colours of the models above 5; a 32-bit screen shows them unrounded.
  for (const Case& c :
       {Case{4, 0xFFFFFF, 0x0000AA, 0x717171}, Case{5, 0xFFFFFF, 0x0000FF, 0x9191AA},
        Case{9, 0xFFFFFF, 0x0000FF, 0x878387}}) {
    SCOPED_TRACE(c.model);
    // A small 32-bit screen is enough here, and its pixels can be compared with full RGB values.
    Open(c.model, 64, 48, 32);
    VGA_Clear(CRT_WHITE);
    EXPECT_EQ(RgbAt(30, 30), c.white) << "clear";
    VgaHorzLine(0, 63, 1, CRT_BLUE);
    EXPECT_EQ(RgbAt(40, 1), c.blue) << "run";
    VGA_VertLine(0, 47, 2, CRT_COLOR);
    EXPECT_EQ(RgbAt(2, 40), c.grey) << "vertical run";
    VGA_Line(10, 10, 20, 20, CRT_BLUE, 1);
    EXPECT_EQ(RgbAt(15, 15), c.blue) << "line";
    fill_rect(30, 20, 30, 20, CRT_COLOR);
    DisplayStr(30, 20, "W", CRT_BLUE, CRT_WHITE, 0);
    std::vector<u32> text = ScreenRgb();
    EXPECT_NE(std::count(text.begin(), text.end(), c.blue), 0) << "text";
    // The window record holds 16-bit values, low byte first: x 40 at byte 4, then y 2, width 10,
    // height 10 and the fill colour at byte 12. The pixel (45, 5) checked below lies inside it.
    const u8 window[14] = {0,
                           0,
                           0,
                           0,
                           40,
                           0,
                           2,
                           0,
                           10,
                           0,
                           10,
                           0,
                           static_cast<u8>(CRT_COLOR & 0xFF),
                           static_cast<u8>(CRT_COLOR >> 8)};
    VGA_Clear(CRT_WHITE);
    ASSERT_EQ(VGA_OpenWindow(window), 1);
    EXPECT_EQ(RgbAt(45, 5), c.grey) << "window";
    VGA_CloseWindow();
    // The cursor's place is fixed before it is shown, because the checks look at two exact pixels
    // of its shape.
    x_mouse = y_mouse = 0;
    SetOption(OPT_HIDE_CURSOR, false);
    HW_MouseHide();
    HW_MouseShow();  // the cursor at (0, 0): a dark outline, white inside
    // The mask drops the low six bits of each channel, so any outline with channels below 64
    // passes as dark.
    EXPECT_EQ(RgbAt(0, 0) & 0xC0C0C0, 0u) << "cursor outline";
    EXPECT_EQ(RgbAt(1, 2), 0xFFFFFFu) << "cursor inside";
    // The cursor is hidden and the option set back, so that the next model's pass starts without a
    // cursor in its pictures.
    HW_MouseHide();
    SetOption(OPT_HIDE_CURSOR, true);
  }
}

TEST_F(RegisterScreen, DefaultColourSlotsAndPalettes) {
  Open(9, 64, 48);
  std::vector<u16> slots;
  for (u32 i = 0; i < 15; ++i) slots.push_back(AM_ScreenColors.get(i));
  EXPECT_EQ(slots, (std::vector<u16>{0xFFFF, 0xFFFF, 0, 0xFFFF, 0, 0xFFFF, 0, 0xFFFF, 0, 0xFFFF, 0,
                                     0xFFFF, 0, 0xFFFF, 0}));
  // Above model 5 the names stand for RGB565 values. The grey 0x8410 is the one that a 32-bit
  // screen shows as 0x878387 in the test of the primitives.
  EXPECT_EQ((std::vector<u16>{CRT_COLOR, INFO_COLOR, ALFA_COLOR, KEY_UP, KEY_DOWN}),
            (std::vector<u16>{0x8410, 0x0410, 0xA7FF, 0xC51F, 0x4408}));
  // Models up to 5 draw with the named colours whatever the slots hold.
  AM_ScreenColors.set(SLOT_LIST_FILL, 0x1234);
  EXPECT_EQ(screen_colour(SLOT_LIST_FILL), 0x1234);
  // The model changes without a new Open, so POS_VgaPalette has to run again to turn the names
  // into palette numbers. The slot still holds 0x1234, which shows that the model decides and not
  // the slot.
  AM_TermModel.set(5);
  POS_VgaPalette();
  EXPECT_EQ(screen_colour(SLOT_LIST_FILL), CRT_WHITE);
  EXPECT_EQ(screen_colour(SLOT_LIST_FRAME), CRT_BLACK);
  // Palette 1 packs a colour as RRRGGGBB. Blue is 3, only the two low bits. Grey is 146 = 100 100
  // 10 in binary, so red and green are 4 of 7 (0x91) and blue is 2 of 3 (0xAA).
  EXPECT_EQ((std::vector<u16>{CRT_WHITE, CRT_BLUE, CRT_COLOR}), (std::vector<u16>{255, 3, 146}));
}

// --- Whole screens and keys ---------------------------------------------------------------------

TEST_F(RegisterScreen, TheFactoryScreenOfModel4) {
  Open(4, 1024, 768);
  POS_DrawScreen();
  ExpectScreenMatchesGolden("tests/output/golden/screen_m4_1024x768.png");
  // The order list's fill is white.
  EXPECT_EQ(RgbAt(200, 200), 0xFFFFFFu);
}

TEST_F(RegisterScreen, ScreensOfOtherModelsWithKeyTexts) {
  struct Case {
    int model, w, h, bpp, type, style;
    const char* golden;
  };
  for (const Case& c : {Case{5, 800, 600, 16, 0, 3, "screen_m5_800x600.png"},
                        Case{10, 1024, 768, 16, 1, 1, "screen_m10_1024x768_left.png"},
                        Case{16, 1024, 600, 32, 0, 31, "screen_m16_1024x600.png"}}) {
    SCOPED_TRACE(c.golden);
    Open(c.model, c.w, c.h, c.bpp, c.type);
    // The style is set before the drawing and goes back to 0 after the comparison, so it does not
    // carry over to the next model.
    SetParam(P_KEY_STYLE, static_cast<u8>(c.style));
    const bool rgb = c.model > 5;
    // The loop runs to 101, the largest P_key of the geometry table, and so fills the records of
    // the largest keyboard too.
    for (int k = 1; k <= 101; ++k) {
      const std::string text = k % 3 == 0 ? "KEY " + std::to_string(k) : "K" + std::to_string(k);
      // Seven faces in turn. With RGB565 a step of 0x0840 adds 1 to red and 2 to green: k = 6
      // gives 0x0010 + 0x3180 = 0x3190, and k = 7 starts again at 0x0010. Palette models get the
      // numbers 48 to 54 instead.
      const u16 face =
          rgb ? static_cast<u16>(0x0010 + 0x0840 * (k % 7)) : static_cast<u16>(k % 7 + 48);
      // Each fourth key gets attribute 2, double height, so the pictures hold both text sizes.
      set_key(k, k % 4 == 0 ? 2 : 0, rgb ? 0xFFFF : 15, face, text.c_str());
    }
    POS_DrawScreen();
    ExpectScreenMatchesGolden(std::string("tests/output/golden/") + c.golden);
    SetParam(P_KEY_STYLE, 0);
  }
}

TEST_F(RegisterScreen, KeyFacesOfEveryStyleReleasedAndPressed) {
  // A model above 5, so that the face colour 0x3A9F is taken as RGB565.
  Open(6, 800, 600);
  VGA_Clear(screen_colour(SLOT_BACKGROUND));
  const u8 styles[] = {1, 3, 9, 17, 23, 25, 30, 50, 0xFE, 0xFF};
  for (int i = 0; i < 10; ++i) {
    for (int pressed = 0; pressed < 2; ++pressed) {
      KeyFace f;
      f.style = styles[i];
      f.bevel = 0;
      f.state = static_cast<u16>(pressed);
      // Faces of 72 x 60 at steps of 78 and 80 leave gaps of 6 and 20 pixels. The last one ends at
      // 8 + 9 x 78 + 72 = 782, inside the 800 columns.
      f.x = 8 + 78 * i;
      f.y = 20 + 80 * pressed;
      f.w = 72;
      f.h = 60;
      f.colour = 0x3A9F;
      ASSERT_NE(DrawNewKey(f), 0);
      // The style number is written on the face, so a column of the picture can be matched to its
      // entry in the list.
      DisplayKey(0, f.x, f.y, std::to_string(styles[i]).c_str(), 0xFFFF, 0, 0);
    }
  }
  ExpectScreenMatchesGolden("tests/output/golden/key_styles.png");
}

TEST_F(RegisterScreen, KeyTextsTakeUpToThreeLinesByAttribute) {
  Open(4, 200, 120, 16);
  const char* twenty = "ABCDEFGHIJKLMNOPQRST";
  struct Line {
    const char* text;
    int dy;  // below the text's top edge, the key's top + 6
  };
  struct Case {
    const char* what;
    int attribute;
    const char* text;
    std::vector<Line> lines;
  };
  // The text is centred in a height of 48 = 3 x 16: one line starts at (48 - 16) / 2 = 16, a
  // double-height line at (48 - 32) / 2 = 8, two lines at 4 and 26. A line breaks at its full
  // width without regard to words, as "TWO LINE" and "S!" show. What does not fit is dropped: at
  // double width M to T are missing.
  const Case cases[] = {
      {"20 characters, 8 a line", 0, twenty, {{"ABCDEFGH", 0}, {"IJKLMNOP", 16}, {"QRST", 32}}},
      {"double height keeps one line", 2, twenty, {{"ABCDEFGH", 8}}},
      {"double width: 4 a line", 1, twenty, {{"ABCD", 0}, {"EFGH", 16}, {"IJKL", 32}}},
      {"double size: one line of 4", 3, twenty, {{"ABCD", 8}}},
      {"two lines", 0, "TWO LINES!", {{"TWO LINE", 4}, {"S!", 26}}},
      {"one line", 0, "CASH", {{"CASH", 16}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VGA_Clear(CRT_COLOR);
    DisplayKey(0, 20, 30, c.text, CRT_WHITE, 0, c.attribute);
    std::vector<u32> got = ScreenRgb();
    VGA_Clear(CRT_COLOR);
    // The expected picture is drawn with plain strings on the same background, 9 right of the
    // key's corner (20, 30) and 6 below it. The whole screens are compared, so a stray pixel
    // anywhere fails too.
    for (const Line& l : c.lines) DisplayStr(29, 36 + l.dy, l.text, CRT_WHITE, 0, c.attribute);
    EXPECT_EQ(got, ScreenRgb());
  }
}

TEST_F(RegisterScreen, KeysWithoutAPlaceOrUnderTheMenuAreNotDrawn) {
  Open(4, 1024, 768);
  // The keys up to 101 get a record with text, so those among them that stay blank below do so
  // because of their place and not for want of a record.
  for (int k = 1; k <= 101; ++k) set_key(k, 0, 15, 48, "X");
  VGA_Clear(CRT_COLOR);
  const std::vector<u32> blank = ScreenRgb();
  MenuDown = 1;
  M_col = 1;
  for (int k : {17, 56, 172, 176, 0, 240}) DrawKey1(k, 0);
  EXPECT_EQ(ScreenRgb(), blank) << "grid keys under the menu, the entry box, the caption";
  MenuDown = 0;
  for (int k : {57, 171, 173, 177}) DrawKey1(k, 0);
  EXPECT_EQ(ScreenRgb(), blank) << "beyond the field, menu keys without a menu";
  WM_Warning.set(2);
  DrawKey1(1, 0);
  EXPECT_EQ(ScreenRgb(), blank) << "while a warning shows";
  WM_Warning.set(0);
  // The counterpart of the checks above: the same key 1 does draw once the warning is gone.
  // Without this a DrawKey1 that draws nothing would pass the test.
  DrawKey1(1, 1);
  EXPECT_NE(ScreenRgb(), blank);
}

// --- Screen areas ------------------------------------------------------------------------------

// The bounding box of the pixels that differ between two pictures of the screen.
KeyRect changed_box(const std::vector<u32>& before, const std::vector<u32>& after) {
  // The bounds start crossed over, so the first differing pixel sets all four. If none differs, x1
  // stays at -1 and the result is an empty box. Both pictures must have the size of the screen now
  // open, as they are indexed by VGA.width.
  int x0 = VGA.width, y0 = VGA.height, x1 = -1, y1 = -1;
  for (int y = 0; y < VGA.height; ++y)
    for (int x = 0; x < VGA.width; ++x)
      if (before[y * VGA.width + x] != after[y * VGA.width + x]) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  // The bounds include their last pixel, hence the + 1 for width and height.
  return x1 < 0 ? KeyRect{0, 0, 0, 0} : KeyRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

bool inside(const KeyRect& a, const KeyRect& area) {
  // An empty box is not inside: a write that changed nothing fails the test instead of passing
  // unnoticed.
  return a.w > 0 && a.x >= area.x && a.y >= area.y && a.x + a.w <= area.x + area.w &&
         a.y + a.h <= area.y + area.h;
}

TEST_F(RegisterScreen, AreaWritesStayInTheirAreasAndNoneOverTheTableMap) {
  Open(4, 1024, 768);
  struct Case {
    const char* what;
    void (*write)();
    KeyRect area;
  };
  const Case cases[] = {
      {"entry line 0", [] { POS_DisplayEntry(0, "12.50"); }, {449, 76, 486, 44}},
      {"entry line 1", [] { POS_DisplayEntry(1, "TOTAL"); }, {449, 120, 486, 44}},
      {"order list line 2",
       [] { POS_DisplayStr(2, "  1 Dept   1        12,50"); },
       {61, 74, 300, 15}},
      {"highlighted line", [] { POS_DisplayStr(3, "ITEM", 1); }, {61, 89, 300, 15}},
      {"info button 2", [] { DisplayInfo(2, "CLERK 1"); }, {697, 184, 113, 22}},
      {"programming line 1", [] { POS_ProgStr(1, "PROGRAM"); }, {22, 47, 596, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WM_CrtMode.set(0);
    POS_DrawScreen();
    std::vector<u32> before = ScreenRgb();
    c.write();
    KeyRect box = changed_box(before, ScreenRgb());
    EXPECT_TRUE(inside(box, c.area)) << box.x << "," << box.y << " " << box.w << "x" << box.h;
    // The screen is drawn afresh while the mode is still 0; only then does mode 6 put the table
    // map up, and the same write must leave the picture as it is.
    POS_DrawScreen();
    before = ScreenRgb();
    WM_CrtMode.set(6);
    // rfind with position 0 tests for a prefix. The programming line is left out because this rule
    // is not checked for it.
    if (std::string(c.what).rfind("programming", 0) != 0) {
      c.write();
      EXPECT_EQ(ScreenRgb(), before) << "over the table map";
    }
  }
  // The order list cleared: its inside is white again, its frame stays.
  WM_CrtMode.set(0);
  POS_DrawScreen();
  const std::vector<u32> drawn = ScreenRgb();
  // The lines are filled with text first, so that the clearing has something to remove.
  for (int line = 0; line < 20; ++line)
    POS_DisplayStr(line, "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX");
  POS_OrderClear();
  EXPECT_EQ(ScreenRgb(), drawn);

  // The register information box of model 6 lies in the top box of its order list; without
  // a guest check the sale shows nothing there.
  Open(6, 800, 600);
  POS_DrawScreen();
  const std::vector<u32> model_6 = ScreenRgb();
  // 0xFFFF stands for no guest check here and draws nothing; the call with 0 further down is the
  // one that fills the box.
  POS_RegiInfo(0xFFFF, 0);
  EXPECT_EQ(ScreenRgb(), model_6);
  POS_RegiInfo(0, 0);
  const KeyRect box = changed_box(model_6, ScreenRgb());
  EXPECT_TRUE(inside(box, {5, 1, 296, 55}))
      << box.x << "," << box.y << " " << box.w << "x" << box.h;
}

TEST_F(RegisterScreen, TheStartStateAndTheTextHelpers) {
  Open(4, 64, 48);
  // The screen is closed so that POS_Init has to bring it up itself; the drawing at the end of the
  // test depends on that.
  CloseTestScreen();
  // Each variable gets a value different from the one expected after POS_Init, so a reset that is
  // left out shows.
  CurrentLock = 0;
  IButton[0] = 1;
  KeyScreen = 3;
  KeyDown = 2;
  MenuDown = 1;
  C_KeyNo = 5;
  POS_Update = 1;
  ASSERT_EQ(POS_Init(), 1);
  EXPECT_EQ(CurrentLock, LOCK_R);
  EXPECT_EQ((std::vector<int>{IButton[0], KeyScreen, KeyDown, MenuDown, C_KeyNo, POS_Update}),
            (std::vector<int>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(VGA.width, 64);

  // A coordinate of 0 or beyond the screen keeps the one before.
  VgaSetPos(10, 20);
  // The two coordinates are judged separately: x 0 is refused and stays 10, while y 30 is taken.
  VgaSetPos(0, 30);
  EXPECT_EQ((std::vector<int>{VGA.cur_x, VGA.cur_y}), (std::vector<int>{10, 30}));
  VgaSetPos(64, 47);
  EXPECT_EQ((std::vector<int>{VGA.cur_x, VGA.cur_y}), (std::vector<int>{10, 47}));
  VgaSetPos(63, 48);
  EXPECT_EQ((std::vector<int>{VGA.cur_x, VGA.cur_y}), (std::vector<int>{63, 47}));
  // Models up to 5 take palette numbers only.
  VgaSetColor(7, 15);
  // Both values are above 255, so both colours keep their last setting. Model 9 takes the same 300
  // below.
  VgaSetColor(300, 256);
  EXPECT_EQ((std::vector<int>{VGA.back, VGA.fore}), (std::vector<int>{7, 15}));
  AM_TermModel.set(9);
  VgaSetColor(300, 0xFFFF);
  EXPECT_EQ((std::vector<int>{VGA.back, VGA.fore}), (std::vector<int>{300, 0xFFFF}));

  struct Offset {
    const char* text;
    int width, indent;
  };
  // The indent is half of the free width, rounded down: (10 - 4) / 2 = 3, (5 - 4) / 2 = 0, and (4
  // - 0) / 2 = 2 for the empty text.
  for (const Offset& o :
       {Offset{"CASH", 10, 3}, Offset{"CASH", 5, 0}, Offset{"", 4, 2}, Offset{"ABCDEFGH", 8, 0}})
    EXPECT_EQ(POS_GetOffset(o.text, o.width), o.indent) << o.text << " in " << o.width;

  VGA_Clear(0);
  Put_Cross(30, 20, 0xFFFF);
  // The upright and level strokes reach 15 pixels to each side of (30, 20). The diagonal runs from
  // 16 before the centre to 14 after it, so its ends are (14, 4) and (44, 34). The points in the
  // second loop lie one step beyond these ends.
  for (auto [x, y] : {std::pair{14, 4}, {44, 34}, {30, 5}, {30, 35}, {15, 20}, {45, 20}})
    EXPECT_EQ(RgbAt(x, y), 0xFFFFFFu) << x << "," << y;
  for (auto [x, y] : {std::pair{13, 3}, {45, 35}, {30, 4}, {46, 20}})
    EXPECT_EQ(RgbAt(x, y), 0u) << x << "," << y;
}

TEST_F(RegisterScreen, AKeyScreenSwitchShowsTheTransactionAgainFromItsCurrentLine) {
  for (u32 i = 0; i < 10; ++i)
    StoreLe<u16>(WM_CrtLines.ptr() + i * WM_CRT_LINE_SIZE, static_cast<u16>(100 + i));
  struct Case {
    const char* what;
    u16 count, top, cursor, check;
    u16 first;
  };
  // The record comes from line top + cursor: 2 + 3 = 5 gives 105. With only 3 lines the index is
  // held at the last one, 2, which gives 102. An empty window has no record and gives 3, or 2 when
  // the balance kind is 249.
  for (const Case& c : {Case{"an empty window", 0, 0, 0, 0, 3},
                        Case{"an empty window of a guest check", 0, 0, 0, 249, 2},
                        Case{"the record of the cursor's line", 8, 2, 3, 0, 105},
                        Case{"a cursor below the last line", 3, 2, 3, 0, 102}}) {
    SCOPED_TRACE(c.what);
    // The values are set again for each case, because POS_ClearKeyBlocks leaves the count at 0 and
    // a new selection behind.
    WM_CrtCount.set(c.count);
    WM_CrtTop.set(c.top);
    WM_CrtCursor.set(c.cursor);
    WM_TicketBalKind.set(c.check);
    WM_CrtMode.set(0);
    POS_ClearKeyBlocks();
    // The window was redrawn from that record on (the buffer is empty: no line).
    EXPECT_EQ(WM_CrtMode.get(), 0);
    EXPECT_EQ(WM_CrtSelect.get(), c.first);
    EXPECT_EQ(WM_CrtCount.get(), 0);
  }
}

TEST_F(RegisterScreen, TheScreenSaverMovesTheEntryAndClearsAtEveryMinute) {
  // The clock is read in UTC, so the hour and minute do not depend on the time zone of the
  // machine.
  UtcTimeZone utc;
  Open(4, 1024, 768);
  POS_DrawScreen();
  WM_CrtMode.set(2);
  KeyDown = 1;
  // Taking off the remainder by 3600 gives a full hour; three minutes more make second 0, the
  // moment when the saver clears the screen.
  ClockManual(1700000000 - 1700000000 % 3600 + 3 * 60, 0);  // hh:03:00
  POS_DisplayEntry(0, "12:03");
  ClockReal();
  // The clearing also releases the key that was held down.
  EXPECT_EQ(KeyDown, 0);
  std::vector<u32> black = ScreenRgb();
  EXPECT_EQ(std::count(black.begin(), black.end(), 0u), 1024 * 768);
  ClockManual(1700000000 - 1700000000 % 3600 + 3 * 60 + 7, 0);  // second 7
  POS_DisplayEntry(0, "12:03");
  ClockReal();
  // At ((7 + 10 x 3) x 16) mod 1024 = 592, 9 x 7 = 63, in colour 39 (of the palette).
  KeyRect box = changed_box(black, ScreenRgb());
  // The limits leave room of 16 by 30 pixels, since the first lit pixel of a character need not
  // lie at the edge of its cell.
  EXPECT_GE(box.x, 592);
  EXPECT_LT(box.x, 592 + 16);
  EXPECT_GE(box.y, 63);
  EXPECT_LT(box.y, 63 + 30);
}

// --- The subtotal --------------------------------------------------------------------------------

class Subtotal : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    // The display settings are plain globals, so TearDown sets them back to 0 for the tests that
    // follow.
    JCT_Display = 0x20;  // a graphic display of four lines
    JCT_GR_Lines = 4;
    SetOption(OPT_HIDE_CURSOR, true);
    SetOption(OPT_SUBTOTAL_BOX, true);
    InputEventReset();
    OpenTestScreen(root_, 1024, 768, 16);
    POS_DrawScreen();
  }
  void TearDown() override {
    CloseTestScreen();
    JCT_Display = 0;
    JCT_GR_Lines = 0;
    SaleMemories::TearDown();
  }
  static std::string Line(int n) {
    std::string s;
    for (int i = 1; i < JCT_LINE_SIZE; ++i) {
      u8 c = GR_Lines[(n - 1) * JCT_LINE_SIZE + i].load();
      if (c == 0) break;
      s += static_cast<char>(c);
    }
    return s;
  }
};

TEST_F(Subtotal, TheBoardsGraphicDisplayShowsTheTotalOfTheSale) {
  const std::vector<u32> before = ScreenRgb();
  // 1, 2, 5, 0 and department 1 (key 30) of the factory keyboard: 12,50.
  for (u16 raw : {1, 2, 5, 0, 30}) {
    // CheckKeyboard runs after each stored key, so a key is worked off before the next one
    // arrives.
    StoreKey(raw);
    CheckKeyboard();
  }
  // Without these two the checks of the total mean little: the keys must have gone in without an
  // error and a sale must be open.
  ASSERT_EQ(ErrorNumber.get(), 0);
  ASSERT_EQ(WM_TransState.get(), 1);
  // Both lines come out 24 characters wide: 5 + 19 for the word and its blanks, 18 + 6 for the
  // fill and the amount.
  EXPECT_EQ(Line(3), "Total" + std::string(19, ' '));
  EXPECT_EQ(Line(4), std::string(18, '_') + " 12,50");
  // On the screen the total stands in the subtotal box below the order list (the left
  // side of the screen; the entry box on the right shows the entry, the order list above
  // the box the item line).
  std::vector<u32> after = ScreenRgb();
  // Whatever lies right of x 400 or above y 430 is put back to the old picture, so changed_box
  // sees only what happened around the subtotal box.
  for (int y = 0; y < VGA.height; ++y)
    for (int x = 0; x < VGA.width; ++x)
      if (x >= 400 || y < 430) after[y * VGA.width + x] = before[y * VGA.width + x];
  const KeyRect box = changed_box(before, after);
  EXPECT_TRUE(inside(box, {61, 437, 300, 18}))
      << box.x << "," << box.y << " " << box.w << "x" << box.h;
  // Outside a sale both lines are blank.
  WM_TransState.set(0);
  POS_Subtotal();
  EXPECT_EQ(Line(3), "");
  EXPECT_EQ(Line(4), "");
}

}  // namespace
