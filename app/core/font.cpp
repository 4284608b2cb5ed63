// Fonts of the screen and text drawing (see font.h).
#include "app/core/font.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/lx_vga.h"
#include "app/core/options.h"
#include "app/core/wm.h"
#include "app/output/crt.h"
#include "common/font8x16.h"

// Turns text into 8 x 16 bitmap cells and puts them on the framebuffer or into column dot
// patterns. Single-byte characters take their rows from VgaFont in memory, while double-byte pairs
// are read glyph by glyph from the open font file through mpBuf. VGA_PSFFont, GET_PSFFont,
// VGA_Puts and DOT_PSFFont share render_cells and differ in what they do with the cells.
// PSF_Command must have opened a font before pairs show as more than blanks and before PSF_Char or
// PSF_Font can draw. Position, colours and doubling come from the shared VGA state.
char FontVersion[16] = "1v-WE          ";
std::FILE* PSF_File = nullptr;
u32 mNumChars = 0, mWidth = 0, mHeight = 0, mDataOffset = 0, mWidthBytes = 0, mByteLen = 0;
u8 mpBuf[PSF_MAX_GLYPH];
u8 PSF_line[PSF_CELLS][GLYPH_BYTES];

namespace {

constexpr int PUTS_MAX = 80;  // characters drawn by one VGA_Puts
constexpr int DOT_MAX = 17;   // characters of one dot-pattern line
constexpr u16 TEXT_DEFAULT_FORE = 2081;

// Reads glyph `index` of the font file into mpBuf; false when there is no such glyph.
bool read_psf_glyph(u32 index) {
  // PSF_Command caps mNumChars at the glyphs present, so this bound holds the seek inside the
  // file; it also refuses an mByteLen larger than mpBuf.
  if (PSF_File == nullptr || index >= mNumChars) return false;
  long at = static_cast<long>(mDataOffset + index * mByteLen);
  return std::fseek(PSF_File, at, SEEK_SET) == 0 &&
         std::fread(mpBuf, 1, mByteLen, PSF_File) == mByteLen;
}

// True when the font file holds glyphs that double-byte text can use (16 x 16).
bool double_byte_font() {
  return PSF_File != nullptr && mWidth == 16 && mHeight == 16;
}

// Renders up to n bytes of `text` (stopping at a NUL) into at most `max_cells` cells; with
// `double_byte` pairs of bytes above 160 are GB2312 characters and lone ones blanks.
int render_cells(const char* text, int n, u8 (*cells)[GLYPH_BYTES], int max_cells,
                 bool double_byte = true) {
  if (text == nullptr) return 0;
  int count = 0;
  for (int i = 0; i < n && text[i] != 0 && count < max_cells;) {
    u8 c = static_cast<u8>(text[i]);
    // A pair cut by n gets 0 as its second byte, so its first byte becomes a blank below and
    // nothing past n is read.
    u8 next = i + 1 < n ? static_cast<u8>(text[i + 1]) : 0;
    if (double_byte && c > 160 && next > 160) {
      if (count + 2 > max_cells) break;
      // Each row of the character set has 94 places and both bytes count from 161: the pair 176,
      // 161 gives 15 * 94 + 0 = glyph 1410.
      u32 index = static_cast<u32>(c - 161) * 94 + static_cast<u32>(next - 161);
      // Both cells are cleared first, so a pair without a usable glyph still takes two blank cells
      // and the text after it keeps its column.
      std::memset(cells[count], 0, 2 * GLYPH_BYTES);
      if (double_byte_font() && read_psf_glyph(index)) {
        for (int r = 0; r < GLYPH_BYTES; ++r) {
          cells[count][r] = mpBuf[2 * r];
          cells[count + 1][r] = mpBuf[2 * r + 1];
        }
      }
      count += 2;
      i += 2;
      continue;
    }
    std::memcpy(cells[count], VgaFont[double_byte && c > 160 ? ' ' : c], GLYPH_BYTES);
    ++count;
    ++i;
  }
  return count;
}

// Draws one dot of a glyph with the attributes and colours of VGA: a set dot in the
// foreground colour, a clear one in the background colour unless that is 0.
void put_dot(int x, int y, bool set, u32 fore, u32 back) {
  if (!set && VGA.back == 0) return;
  u32 pixel = set ? fore : back;
  int dw = (VGA.attr & 1) != 0 ? 2 : 1, dh = (VGA.attr & 2) != 0 ? 2 : 1;
  for (int j = 0; j < dh; ++j)
    for (int i = 0; i < dw; ++i) VGA_PutPixel(x + i, y + j, pixel);
}

u32 fore_pixel() {
  return VGA_ScreenColor(VGA.fore != 0 ? VGA.fore : TEXT_DEFAULT_FORE);
}

}  // namespace

int InitFont() {
  std::FILE* f = std::fopen(DataFile("jpos10.jrf").c_str(), "rb");
  if (f == nullptr) return 0;
  // The table can lie nowhere beyond JRF_MAX_END bytes.
  std::vector<u8> file(JRF_MAX_END);
  file.resize(std::fread(file.data(), 1, file.size(), f));
  std::fclose(f);
  std::size_t at = 0;
  if (!JrfGlyphTable(file.data(), file.size(), at)) {
    std::printf("jpos10.jrf holds no complete glyph table\n");
    return 0;
  }
  // FontVersion and VgaFont change only after the table was found, so a refused file leaves both
  // as they were.
  std::memcpy(FontVersion, file.data(), 15);
  FontVersion[15] = 0;
  std::memcpy(VgaFont[JRF_FIRST_GLYPH], file.data() + at, JRF_GLYPH_TABLE_BYTES);
  return 1;
}

void PSF_Command(int open) {
  if (PSF_File != nullptr) std::fclose(PSF_File);
  PSF_File = nullptr;
  // With these at 0 before the open, an early return below leaves no glyph that read_psf_glyph
  // would accept.
  mNumChars = mWidth = mHeight = mDataOffset = mWidthBytes = mByteLen = 0;
  if (open == 0) return;
  std::FILE* f = std::fopen(DataFile("gb-16.psf").c_str(), "rb");
  if (f == nullptr) return;
  long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
  u8 h[9] = {};
  std::size_t got = size > 0 && std::fseek(f, 0, SEEK_SET) == 0 ? std::fread(h, 1, sizeof h, f) : 0;
  u32 count, width, height, offset;
  if (got >= 4 && h[0] == 0x36 && h[1] == 0x04) {
    height = h[3];
    if (h[2] < 4) {
      count = h[2] == 1 || h[2] == 3 ? 512 : 256;
      width = 8;  // a version-1 font is 8 pixels wide
      offset = 4;
    } else {
      // A header shorter than 9 bytes gives width 0 and so a glyph of 0 bytes, which the size
      // check below refuses.
      width = got >= 9 ? h[4] : 0;
      count = got >= 9 ? LoadLe<u32>(h + 5) : 0;
      offset = 9;
    }
  } else {
    count = 256;
    width = 16;
    height = 16;
    offset = 0;
  }
  // Rows are padded to whole bytes: 12 pixels take 2 bytes, so a glyph 16 rows high takes 32.
  u32 width_bytes = (width + 7) / 8;
  u32 byte_len = height * width_bytes;
  if (byte_len == 0 || byte_len > PSF_MAX_GLYPH || size < static_cast<long>(offset)) {
    std::printf("gb-16.psf: glyphs of %u x %u pixels cannot be drawn\n", width, height);
    std::fclose(f);
    return;
  }
  // Only glyphs that the file really holds can be read.
  count = std::min<u32>(count,
                        static_cast<u32>((static_cast<unsigned long>(size) - offset) / byte_len));
  PSF_File = f;
  mNumChars = count;
  mWidth = width;
  mHeight = height;
  mDataOffset = offset;
  mWidthBytes = width_bytes;
  mByteLen = byte_len;
}

int VGA_PSFFont(const char* text, int n) {
  return render_cells(text, n, PSF_line, PSF_CELLS);
}

int GET_PSFFont(const char* text, u8 (*cells)[GLYPH_BYTES], int n) {
  return render_cells(text, n, cells, n);
}

void VGA_Puts(const char* text) {
  if (text == nullptr) return;
  int len = static_cast<int>(strnlen(text, PUTS_MAX));
  bool double_byte = Option(OPT_DOUBLE_BYTE) != 0;
  int rows = double_byte ? 16 : 15;
  u8 cells[PUTS_MAX][GLYPH_BYTES];
  int count = render_cells(text, len, cells, PUTS_MAX, double_byte);
  // PSF_line keeps a copy of the line just drawn; count is at most 80, so it fits the 81 cells.
  if (double_byte) std::memcpy(PSF_line, cells, static_cast<std::size_t>(count) * GLYPH_BYTES);
  int dw = (VGA.attr & 1) != 0 ? 2 : 1, dh = (VGA.attr & 2) != 0 ? 2 : 1;
  int x0 = VGA.cur_x, y0 = VGA.cur_y;
  // Rounding up keeps a doubled row that is half visible: with height 480, y0 471 and dh 2, (9 +
  // 1) / 2 = 5 rows are drawn.
  rows = std::min(rows, (VGA.height - y0 + dh - 1) / dh);  // cut at the bottom of the screen
  DrawGlyphs(VgaPixels(), x0, y0, cells, count, rows, dw, dh, fore_pixel(),
             VGA_ScreenColor(VGA.back), VGA.back != 0);
}

void DOT_PSFFont(u8* out, const char* text, int n) {
  n = std::min(n, DOT_MAX);
  if (out == nullptr || n <= 0) return;
  std::memset(out, 0, static_cast<std::size_t>(n) * 16);
  int k = text == nullptr ? 0 : static_cast<int>(strnlen(text, static_cast<std::size_t>(n)));
  u8 cells[DOT_MAX][GLYPH_BYTES];
  int count = render_cells(text, k, cells, n);
  for (int c = 0; c < count; ++c) {
    for (int col = 0; col < 8; ++col) {
      u8 top = 0, bottom = 0;
      for (int row = 0; row < 8; ++row) {
        // Turns rows into columns: the bit of column col in row r moves to bit 7 - r. If rows 0
        // and 3 are set in a column, top becomes 0x80 | 0x10 = 0x90.
        if ((cells[c][row] & (0x80 >> col)) != 0) top |= static_cast<u8>(0x80 >> row);
        if ((cells[c][row + 8] & (0x80 >> col)) != 0) bottom |= static_cast<u8>(0x80 >> row);
      }
      // Cell 1, column 2 lands at bytes 20 and 21 (16 + 4, then the lower half).
      out[c * 16 + col * 2] = top;
      out[c * 16 + col * 2 + 1] = bottom;
    }
  }
}

void PSF_Char(u32 glyph) {
  if (!read_psf_glyph(glyph)) return;
  int dw = (VGA.attr & 1) != 0 ? 2 : 1, dh = (VGA.attr & 2) != 0 ? 2 : 1;
  u32 fore = fore_pixel(), back = VGA_ScreenColor(VGA.back);
  for (u32 r = 0; r < mHeight; ++r)
    for (u32 c = 0; c < mWidth; ++c) {
      // Pixel column 10 is bit 5 of the row's second byte: 10 / 8 = 1, mask 0x80 >> 2 = 0x20.
      bool set = (mpBuf[r * mWidthBytes + c / 8] & (0x80 >> (c % 8))) != 0;
      put_dot(VGA.cur_x + static_cast<int>(c) * dw, VGA.cur_y + static_cast<int>(r) * dh, set, fore,
              back);
    }
}

int PSF_Font() {
  if (PSF_File == nullptr) return 0;
  bool big = WM_ProgNumber.get() == 212;
  VGA.back = CRT_WHITE;
  VGA.fore = CRT_BLUE;
  VGA_Clear(VGA.back);
  int step_x = static_cast<int>(mWidth) + 2 + (big ? static_cast<int>(mWidth) : 0);
  int step_y = static_cast<int>(mHeight) + 4 + (big ? static_cast<int>(mHeight) : 0);
  bool used_up = false;
  for (int page = 161; page <= 254 && !used_up; ++page) {
    char title[48];
    std::snprintf(title, sizeof title, "Font: %s, Page: %02X", "gb-16.psf", page);
    VGA.attr = 0;
    VGA.cur_x = 10;
    VGA.cur_y = 10;
    VGA_Puts(title);
    VGA.attr = big ? 3 : 0;
    for (int j = 0; j < 94; ++j) {
      u32 index = static_cast<u32>(page - 161) * 94 + static_cast<u32>(j);
      if (index >= mNumChars) {
        // Ends the outer loop too, but the page under way still waits for its key.
        used_up = true;
        break;
      }
      // Ten glyphs a line: with 16 x 16 glyphs undoubled the steps are 18 and 20, so j = 37 is
      // drawn at x 10 + 7 * 18 = 136, y 40 + 3 * 20 = 100.
      VGA.cur_x = static_cast<u16>(10 + (j % 10) * step_x);
      VGA.cur_y = static_cast<u16>(40 + (j / 10) * step_y);
      PSF_Char(index);
    }
    Getch();
    VGA_Clear(VGA.back);
  }
  VGA.attr = 0;
  CrtClear(4);
  return 1;
}

namespace {
// A writable copy of the built-in glyphs; InitFont overwrites characters 30-255 in it through
// VgaFont.
Font8x16 register_font = BUILTIN_FONT_8X16;
}  // namespace
u8 (&VgaFont)[256][GLYPH_BYTES] = register_font.glyph;
