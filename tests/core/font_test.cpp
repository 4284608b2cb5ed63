// Fonts and text drawing: single- and double-byte cells, the drawing rules of VGA_Puts, the
// resource font file, the bounds of the double-byte font file, dot patterns.
#include "app/core/font.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "app/core/am.h"
#include "app/core/jh_pos.h"
#include "app/core/lx_vga.h"
#include "app/core/wm.h"
#include "app/output/screen.h"
#include "tests/support/screen.h"

namespace {

class Fonts : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    std::memcpy(saved_, VgaFont, sizeof saved_);
    std::memset(VgaFont[1], 0xFF, GLYPH_BYTES);  // a full block for the tests
    AM_TermModel.set(16);
  }
  void TearDown() override {
    CloseTestScreen();
    std::memcpy(VgaFont, saved_, sizeof saved_);
    SetOption(229, false);
    FactoryMemories::TearDown();
  }
  void OpenFont(u32 glyphs) {
    WriteTestPsf(root_.sd() / "gb-16.psf", glyphs);
    PSF_Command(1);
  }
  u8 saved_[256][GLYPH_BYTES];
};

std::vector<u8> glyph_half(u32 index, bool right) {
  std::vector<u8> rows;
  for (int r = 0; r < 16; ++r) {
    u16 row = TestGlyphRow(index, r);
    rows.push_back(static_cast<u8>(right ? row : row >> 8));
  }
  return rows;
}

std::vector<u8> builtin(char c) {
  return {VgaFont[static_cast<u8>(c)], VgaFont[static_cast<u8>(c)] + GLYPH_BYTES};
}

TEST_F(Fonts, TextBecomesCellsOfSingleAndDoubleByteGlyphs) {
  OpenFont(1411);
  ASSERT_NE(PSF_File, nullptr);
  const std::vector<u8> blank(GLYPH_BYTES, 0);
  struct Case {
    const char* text;
    std::vector<std::vector<u8>> cells;
  };
  const Case cases[] = {
      // Row 16, column 1 of GB2312 is glyph (0xB0 - 161) * 94 + 0 = 1410.
      {"AB\xB0\xA1", {builtin('A'), builtin('B'), glyph_half(1410, false), glyph_half(1410, true)}},
      {"\xC1"
       "A",
       {builtin(' '), builtin('A')}},  // a lone high byte is a blank
      {"\xA1\xA2z", {glyph_half(1, false), glyph_half(1, true), builtin('z')}},
      {"\xA1", {builtin(' ')}},  // the pair's second byte is missing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    u8 cells[8][GLYPH_BYTES];
    int n = GET_PSFFont(c.text, cells, 8);
    ASSERT_EQ(n, static_cast<int>(c.cells.size()));
    for (int i = 0; i < n; ++i)
      EXPECT_EQ(std::vector<u8>(cells[i], cells[i] + GLYPH_BYTES),
                c.cells[static_cast<std::size_t>(i)])
          << "cell " << i;
  }
  // Without the font file a pair gives two blank cells.
  PSF_Command(0);
  EXPECT_EQ(VGA_PSFFont("\xB0\xA1", 2), 2);
  EXPECT_EQ(std::vector<u8>(PSF_line[0], PSF_line[0] + 16), blank);
  EXPECT_EQ(std::vector<u8>(PSF_line[1], PSF_line[1] + 16), blank);
}

TEST_F(Fonts, AFontFileIsBoundedByItsSizeAndTheGlyphBuffer) {
  // A header that promises 100000 glyphs of a file that holds 3: glyph 5 is blank.
  WriteTestPsf(root_.sd() / "gb-16.psf", 3);
  std::fstream f(root_.sd() / "gb-16.psf", std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(5);
  const char many[4] = {static_cast<char>(0xA0), static_cast<char>(0x86), 0x01, 0};
  f.write(many, 4);
  f.close();
  PSF_Command(1);
  ASSERT_NE(PSF_File, nullptr);
  EXPECT_EQ(mNumChars, 3u);
  u8 cells[2][GLYPH_BYTES];
  ASSERT_EQ(GET_PSFFont("\xA1\xA6", cells, 2), 2);
  EXPECT_EQ(std::vector<u8>(cells[0], cells[0] + 16), std::vector<u8>(16, 0));
  // Glyph sizes: what fits the 72-byte glyph buffer is kept, what does not is refused.
  struct Case {
    u8 width, height;
    bool kept;
  };
  for (const Case& c :
       {Case{24, 24, true}, Case{32, 32, false}, Case{16, 0, false}, Case{0, 16, false}}) {
    std::vector<u8> file = {0x36, 0x04, 4, c.height, c.width, 2, 0, 0, 0};
    file.resize(file.size() + 2 * 128, 0x55);
    std::ofstream(root_.sd() / "gb-16.psf", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    PSF_Command(1);
    EXPECT_EQ(PSF_File != nullptr, c.kept) << int(c.width) << "x" << int(c.height);
  }
  PSF_Command(0);
}

TEST_F(Fonts, PutsDrawsForegroundAndOnlyAPaintedBackground) {
  OpenTestScreen(root_, 64, 40, 16);
  const char* text = "Ag";
  for (u16 back : {u16{0}, u16{0x07E0}}) {
    SCOPED_TRACE(back);
    VGA_Clear(0x001F);
    VGA.attr = 0;
    VGA.back = back;
    VGA.fore = 0;  // colour 2081
    VGA.cur_x = 3;
    VGA.cur_y = 2;
    VGA_Puts(text);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 64; ++x) {
        int k = (x - 3) / 8, col = (x - 3) % 8, row = y - 2;
        u32 want = 0x001F;
        if (x >= 3 && k < 2 && row >= 0 && row < 15) {  // the 16th row is not drawn
          bool set = (VgaFont[static_cast<u8>(text[k])][row] & (0x80 >> col)) != 0;
          want = set ? 2081 : back != 0 ? back : 0x001F;
        }
        ASSERT_EQ(VGA_GetPixel(x, y), want) << x << "," << y;
      }
  }
}

TEST_F(Fonts, DoubleSizeTextAndTheEightyCharacterCut) {
  OpenTestScreen(root_, 800, 40, 32);
  VGA_Clear(0);
  VGA.fore = 0xFFFF;
  VGA.back = 0xF800;
  VGA.attr = 3;  // double width and height
  VGA.cur_x = 0;
  VGA.cur_y = 0;
  VGA_Puts("\x01");                                    // every dot set
  EXPECT_EQ(VGA_GetPixel(15, 1 + 2 * 14), 0xFFFFFFu);  // both pixels of a dot, last row
  EXPECT_EQ(VGA_GetPixel(16, 0), 0u);
  EXPECT_EQ(VGA_GetPixel(0, 30), 0u);  // 15 rows, doubled
  VGA.attr = 0;
  VGA_Clear(0);
  std::string text(100, '\x01');
  VGA_Puts(text.c_str());
  EXPECT_EQ(VGA_GetPixel(80 * 8 - 1, 5), 0xFFFFFFu);
  EXPECT_EQ(VGA_GetPixel(80 * 8, 5), 0u);
  // Text that reaches the bottom is cut there.
  VGA.cur_y = 35;
  VGA_Puts("\x01");
  EXPECT_EQ(VGA_GetPixel(0, 39), 0xFFFFFFu);
}

TEST_F(Fonts, TheResourceFontReplacesCharactersFrom30) {
  std::vector<u8> file(72 + 2 + 10, 0);
  std::memcpy(file.data(), "2v-XY          ", 15);
  StoreLe<u16>(file.data() + 72, 32768 + 84);
  for (int i = 0; i < 3616; ++i) file.push_back(static_cast<u8>(i * 7 + 1));
  const std::vector<u8> glyph29 = builtin(29);
  auto write = [&](std::size_t size) {
    std::ofstream(root_.sd() / "jpos10.jrf", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(size));
  };
  write(file.size() - 1);  // one byte short: nothing is taken
  EXPECT_EQ(InitFont(), 0);
  EXPECT_EQ(builtin('A'), std::vector<u8>(saved_['A'], saved_['A'] + 16));
  write(file.size());
  ASSERT_EQ(InitFont(), 1);
  EXPECT_STREQ(FontVersion, "2v-XY          ");
  EXPECT_EQ(VgaFont[30][0], 1);
  EXPECT_EQ(VgaFont[255][15], static_cast<u8>(3615 * 7 + 1));
  EXPECT_EQ(builtin(29), glyph29);
  std::filesystem::remove(root_.sd() / "jpos10.jrf");
  EXPECT_EQ(InitFont(), 0);
}

TEST_F(Fonts, DotPatternsAreColumnsOfTheGlyphs) {
  u8 out[3 * 16];
  std::memset(out, 0xEE, sizeof out);
  const char text[] = {1, 'A', 0};
  DOT_PSFFont(out, text, 3);
  // A full block: every column has rows 0-7 set and rows 8-15 set.
  for (int col = 0; col < 8; ++col) {
    EXPECT_EQ(out[col * 2], 0xFF);
    EXPECT_EQ(out[col * 2 + 1], 0xFF);
  }
  // Column 0 of "A": bit 7 - r of the top byte is row r.
  u8 top = 0;
  for (int r = 0; r < 8; ++r)
    if ((VgaFont['A'][r] & 0x80) != 0) top |= static_cast<u8>(0x80 >> r);
  EXPECT_EQ(out[16], top);
  for (int i = 32; i < 48; ++i) EXPECT_EQ(out[i], 0) << i;  // past the text
}

TEST_F(Fonts, TheFontViewerNeedsTheFontFileAndEndsWhenItsGlyphsAreUsedUp) {
  OpenTestScreen(root_, 400, 300, 16);
  PSF_Command(0);
  EXPECT_EQ(PSF_Font(), 0);
  OpenFont(100);  // a page and six glyphs: the viewer waits for a key after each
  StoreKey(1);
  StoreKey(1);
  WM_ProgNumber.set(212);
  EXPECT_EQ(PSF_Font(), 1);
  EXPECT_EQ(KbHit(), 0);
  // The viewer ends with the register screen drawn again.
  const std::vector<std::uint32_t> shown = ScreenRgb();
  POS_DrawScreen();
  EXPECT_EQ(ScreenRgb(), shown);
  WM_ProgNumber.set(0);
  PSF_Command(0);
}

}  // namespace
