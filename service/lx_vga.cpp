// Framebuffer graphics of the service program (see lx_vga.h).
#include "service/lx_vga.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/fb_standin.h"
#include "common/font8x16.h"
#include "common/framebuffer.h"
#include "common/pixels.h"
#include "service/dv_service.h"

namespace dvs {

// The state shared by the drawing functions. phys_width and phys_height stay those of the panel,
// while width and height follow the rotation; drawing coordinates refer to the latter pair.
// VGA_Init fills it, and VgaPixels passes it on to the pixel routines.
VgaScreen VGA;
// Points into the mapping owned by screen_device and is null while that is closed; it must not be
// freed on its own.
u8* VGA_Fb = nullptr;

namespace {

// A writable copy of the built-in font. VGA_Font refers to this same memory, so a glyph changed
// there shows from the next VGA_Puts on.
Font8x16 service_font = BUILTIN_FONT_8X16;
Framebuffer screen_device;

constexpr int PUTS_MAX = 80;  // characters drawn by one VGA_Puts
constexpr int DEGREES[4] = {0, 90, 180, 270};

bool drawable() {
  return PixelsDrawable(VgaPixels());
}

bool inside(int x, int y) {
  return x >= 0 && y >= 0 && x < VGA.width && y < VGA.height;
}

// Must run after each change of the rotation or the panel size. A panel of 800 x 480 gives 480 x
// 800 at rotation 1 or 3. columns and rows are pixels as well, the limits that VGA_SetPos checks.
void set_sizes() {
  const bool portrait = VGA.rotation == 1 || VGA.rotation == 3;
  VGA.width = portrait ? VGA.phys_height : VGA.phys_width;
  VGA.height = portrait ? VGA.phys_width : VGA.phys_height;
  VGA.columns = VGA.width;
  VGA.rows = VGA.height;
}

}  // namespace

u8 (&VGA_Font)[256][16] = service_font.glyph;

// Built anew at each call, so a changed rotation or BGR mode counts from the next drawing call. A
// kept copy would hold a stale pointer after VGA_Init or VGA_Exit.
PixelScreen VgaPixels() {
  PixelScreen s;
  s.memory = VGA_Fb;
  s.bytes = VGA.screen_bytes;
  s.bpp = VGA.bpp;
  s.panel_width = VGA.phys_width;
  s.panel_height = VGA.phys_height;
  s.rotation = static_cast<int>(VGA.rotation);
  s.bgr = VGA.bgr != 0;
  s.width = VGA.width;
  s.height = VGA.height;
  return s;
}

// --- Start and end -------------------------------------------------------------------------------

int VGA_Init() {
  // Releases an earlier mapping first, so a repeated call does not leak it, and VGA_Fb is null
  // should the opening below fail.
  VGA_Exit();
  const int status = OpenFramebuffer(screen_device);
  if (status == FB_NO_MAP) {
    std::printf("Error cannot mmap framebuffer\n");
    CloseFramebuffer(screen_device);
    // Flushed before the throw so that the messages are out even if the program ends at once.
    // Failures leave by ServiceExit, so a caller that gets a return value can count on an open
    // screen.
    std::fflush(stdout);
    throw ServiceExit{3};
  }
  if (status != FB_OPEN) {
    std::fflush(stdout);
    throw ServiceExit{status};
  }
  // Only the debug flag outlives the reset, so VGA_Set_DebugMode may be called before VGA_Init.
  // Rotation and BGR mode fall back to their defaults and have to be set afterwards.
  const u32 debug = VGA.debug;
  VGA = VgaScreen{};
  VGA.debug = debug;
  const FbGeometry& g = screen_device.geometry;
  VGA.bpp = static_cast<u8>(g.bpp);
  VGA.phys_width = static_cast<u16>(g.width);
  VGA.phys_height = static_cast<u16>(g.height);
  VGA.bytes_pp = static_cast<u32>(g.bpp / 8);
  // Bytes of one panel row, from the unrotated width: 800 pixels of 16 bits give 1600.
  VGA.line_length = static_cast<u32>(g.width) * VGA.bytes_pp;
  VGA.screen_bytes = static_cast<u32>(screen_device.length);
  VGA_Fb = screen_device.pixels;
  set_sizes();
  VGA.fore = CRT_BLACK;
  VGA.back = CRT_WHITE;
  if (VGA.debug != 0) {
    std::printf("Panel size x = %i\n", g.width);
    std::printf("Panel size y = %i\n", g.height);
    std::printf("Bit per pixel = %i\n", g.bpp);
  }
  return 1;
}

void VGA_Exit() {
  // The sizes in VGA are not cleared, so VGA_GetSizeX and VGA_GetSizeY still answer after this; a
  // null VGA_Fb is the sign that there is no screen.
  CloseFramebuffer(screen_device);
  VGA_Fb = nullptr;
}

void VGA_Set_DebugMode(int flag) {
  VGA.debug = flag != 0 ? 1 : 0;
}

void VGA_Set_BGRMode(int flag) {
  VGA.bgr = flag != 0 ? 1 : 0;
}

int VGA_Get_BGRMode() {
  return static_cast<int>(VGA.bgr);
}

int VGA_GetSizeX() {
  return VGA.width;
}

int VGA_GetSizeY() {
  return VGA.height;
}

int VGA_GetBpp() {
  return VGA.bpp;
}

int VGA_GetRotation(int which) {
  if (which == 1) return static_cast<int>(VGA.rotation);
  if (which == 2) return static_cast<int>(VGA.touch_rotation);
  return 0;
}

bool VGA_GetPortraitMode() {
  return VGA.rotation == 1 || VGA.rotation == 3;
}

int VGA_SetRotation(int rotation, int touch_rotation) {
  // Both values are checked before either is stored, so a refused call changes nothing; the check
  // also keeps the index into DEGREES in range.
  if (rotation < 0 || rotation > 3 || touch_rotation < 0 || touch_rotation > 3) return -1;
  VGA.rotation = static_cast<u32>(rotation);
  VGA.touch_rotation = static_cast<u32>(touch_rotation);
  set_sizes();
  if (VGA.debug != 0) {
    std::printf("Screen rotation = %i\n", DEGREES[rotation]);
    std::printf("Screen size x = %i\n", VGA.width);
    std::printf("Screen size y = %i\n", VGA.height);
    std::printf("Touch rotation = %i\n", DEGREES[touch_rotation]);
  }
  return 0;
}

// Turns a point of the physical panel into a drawing coordinate by the touch rotation, which may
// differ from the drawing rotation. On 800 x 480 at touch rotation 1 the point (100, 50) gets x =
// 480 - 1 - 50 = 429, and VGA_GetPosY gives y = 100.
int VGA_GetPosX(int x, int y) {
  const int w = VGA.phys_width, h = VGA.phys_height;
  switch (VGA.touch_rotation) {
    case 1:
      return h - 1 - y;
    case 2:
      return w - 1 - x;
    case 3:
      return y;
    default:
      return x;
  }
}

// The other half of VGA_GetPosX; both need the same untransformed point. At touch rotation 3 on
// 800 x 480 the point (100, 50) gives x = 50 and y = 800 - 1 - 100 = 699.
int VGA_GetPosY(int x, int y) {
  const int w = VGA.phys_width, h = VGA.phys_height;
  switch (VGA.touch_rotation) {
    case 1:
      return x;
    case 2:
      return h - 1 - y;
    case 3:
      return w - 1 - x;
    default:
      return y;
  }
}

// Scales from a 1024 x 600 layout, together with VGA_Y_Pos. Multiplying first keeps the precision,
// and the division drops the fraction: 100 on a width of 800 gives 78.
int VGA_X_Pos(int x) {
  return x * VGA.width / 1024;
}

int VGA_Y_Pos(int y) {
  return y * VGA.height / 600;
}

// The portrait pair, VGA_PX_Pos and VGA_PY_Pos, scales from a 600 x 800 layout: 300 on a width of
// 480 gives 240.
int VGA_PX_Pos(int x) {
  return x * VGA.width / 600;
}

int VGA_PY_Pos(int y) {
  return y * VGA.height / 800;
}

// --- Colours ----------------------------------------------------------------------------------

u32 VGA_MakeColor(int r, int g, int b) {
  return RgbPixel(VGA.bpp, r, g, b);
}

u32 VGA_Color_64K_To_16M(u16 colour) {
  return Rgb565To888(colour);
}

u32 VGA_Color_Swap_BR(u32 colour) {
  return SwapRedBlue(colour);
}

u32 VGA_ScreenColor(u16 colour) {
  return Rgb565Pixel(VGA.bpp, colour);
}

u32 VGA_GetColor(const u8* p, int n) {
  return PicturePixel(VGA.bpp, p, n, Widen565::FillLowBits);
}

// --- Pixels, lines, areas -----------------------------------------------------------------------

void VGA_PutPixel(int x, int y, u32 pixel) {
  PutPixel(VgaPixels(), x, y, pixel);
}

u32 VGA_GetPixel(int x, int y) {
  return GetPixel(VgaPixels(), x, y);
}

// Hands back the pixel it replaced, so that a caller can restore the picture underneath with a
// second call.
u32 VGA_MousePixel(int x, int y, u32 pixel) {
  const u32 old = VGA_GetPixel(x, y);
  VGA_PutPixel(x, y, pixel);
  return old;
}

void VGA_Clear(u16 colour) {
  PixelFill(VgaPixels(), VGA_ScreenColor(colour));
}

void VGA_HorzLine(int x0, int x1, int y, u16 colour) {
  PixelRun(VgaPixels(), x0, x1, y, VGA_ScreenColor(colour));
}

void VGA_VertLine(int y0, int y1, int x, u16 colour) {
  PixelColumn(VgaPixels(), y0, y1, x, VGA_ScreenColor(colour));
}

void VGA_Line16M(int x0, int y0, int x1, int y1, u32 pixel, int mode) {
  const int w = VGA.width, h = VGA.height;
  // Drops only shapes with both ends beyond the right or the bottom edge; those partly outside go
  // on to the pixel routines.
  if ((x0 >= w && x1 >= w) || (y0 >= h && y1 >= h)) return;
  const PixelScreen s = VgaPixels();
  // Mode 1 draws the outline of the rectangle, both corners included; mode 2 fills it, with the
  // corners in either vertical order; other modes draw a straight line.
  if (mode == 1) {
    PixelRun(s, x0, x1, y0, pixel);
    PixelRun(s, x0, x1, y1, pixel);
    PixelColumn(s, y0, y1, x0, pixel);
    PixelColumn(s, y0, y1, x1, pixel);
    return;
  }
  if (mode == 2) {
    for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) PixelRun(s, x0, x1, y, pixel);
    return;
  }
  PixelLine(s, x0, y0, x1, y1, pixel);
}

void VGA_Line(int x0, int y0, int x1, int y1, u16 colour, int mode) {
  VGA_Line16M(x0, y0, x1, y1, VGA_ScreenColor(colour), mode);
}

void VGA_Fill(int x0, int y0, int x1, int y1, u16 colour) {
  const u32 pixel = VGA_ScreenColor(colour);
  // x1 and y1 are exclusive here, unlike in VGA_Line: a fill from (0, 0) to (10, 10) covers 0 to 9
  // in both axes. That is why callers pass x + width without the - 1.
  for (int y = std::max(y0, 0); y < std::min(y1, static_cast<int>(VGA.height)); ++y)
    PixelRun(VgaPixels(), x0, x1 - 1, y, pixel);
}

void VGA_Gradient(int x, int y, int width, int height, u16 colour, int mode) {
  if (!drawable() || !inside(x, y) || width <= 0 || height <= 0 || mode < 0) return;
  // (x, y) is known to be on the screen, so both sizes stay at least 1 after the cut.
  width = std::min(width, VGA.width - x);
  height = std::min(height, VGA.height - y);
  // `mode` packs the style into decimal digits, with 3000 added for rounded corners. Hundreds not
  // 0 selects columns, tens 1 or 2 the shape, an odd number the far edge as start, and units 0 or
  // 1 a target of 255 instead of 32. So 112 means columns, shape 1, near edge, towards 32.
  const bool rounded = mode >= 3000;
  if (rounded) mode -= 3000;
  GradientStyle g;
  g.columns = (mode / 100) % 10 != 0;
  g.shape = (mode / 10) % 10 == 1 || (mode / 10) % 10 == 2 ? (mode / 10) % 10 : 0;
  g.grow_within = true;
  g.from_far_edge = mode % 2 != 0;
  g.target = mode % 10 <= 1 ? 255 : 32;
  g.via_565 = true;
  // Limited to half of each side so that the corners cannot overlap: 10 x 6 pixels get a radius of
  // 3.
  g.corner_radius = rounded ? std::min({8, width / 2, height / 2}) : 0;
  const u32 base = Rgb565To888(colour);
  const Rgb8 face{static_cast<int>(base >> 16), static_cast<int>(base >> 8 & 0xFF),
                  static_cast<int>(base & 0xFF)};
  PixelGradient(VgaPixels(), x, y, width, height, face, g);
}

// --- Text
// -----------------------------------------------------------------------------------------

void VGA_FontSize(int size) {
  // Bit 0 doubles the width and bit 1 the height, so size 3 draws 16 x 32 characters; higher bits
  // are dropped.
  VGA.font_size = static_cast<u8>(size & 3);
}

void VGA_SetColor(u16 foreground, u16 background) {
  VGA.fore = foreground;
  VGA.back = background;
}

void VGA_SetPos(int x, int y) {
  // A position outside 1 to columns or rows is ignored and the old one stays. VGA_DisplayStr sets
  // the position itself, which lets it start at 0.
  if (x < 1 || y < 1 || x > VGA.columns || y > VGA.rows) return;
  VGA.cur_x = static_cast<u16>(x);
  VGA.cur_y = static_cast<u16>(y);
}

void VGA_Puts(const char* text) {
  if (text == nullptr || !drawable()) return;
  // Bounds the text to the `cells` array; characters after the 80th are not drawn.
  const int len = static_cast<int>(strnlen(text, PUTS_MAX));
  const int dw = (VGA.font_size & 1) != 0 ? 2 : 1, dh = (VGA.font_size & 2) != 0 ? 2 : 1;
  u8 cells[PUTS_MAX][FONT_GLYPH_BYTES];
  // The cast keeps characters from 0x80 on from becoming negative indexes where char is signed.
  for (int k = 0; k < len; ++k)
    std::memcpy(cells[k], VGA_Font[static_cast<u8>(text[k])], FONT_GLYPH_BYTES);
  // 0 is special in both colours: as foreground it is replaced by TEXT_BLACK, as background it
  // makes the last argument false. The text position is not moved, so a second VGA_Puts starts at
  // the same place.
  DrawGlyphs(VgaPixels(), VGA.cur_x, VGA.cur_y, cells, len, FONT_GLYPH_BYTES, dw, dh,
             VGA_ScreenColor(VGA.fore != 0 ? VGA.fore : TEXT_BLACK), VGA_ScreenColor(VGA.back),
             VGA.back != 0);
}

// Size, colours and position stay set afterwards and also apply to a later plain VGA_Puts.
void VGA_DisplayStr(int x, int y, const char* text, u16 foreground, u16 background, int size) {
  VGA_FontSize(size);
  VGA_SetColor(foreground, background);
  VGA.cur_x = static_cast<u16>(std::clamp(x, 0, 0xFFFF));
  VGA.cur_y = static_cast<u16>(std::clamp(y, 0, 0xFFFF));
  VGA_Puts(text);
}

// The caller gives two positions, (x, y) for the landscape layout and (px, py) for the portrait
// one; only the pair that fits the current rotation is used.
void VGA_DisplayStrRel(int x, int y, int px, int py, const char* text, u16 foreground,
                       u16 background, int size) {
  if (VGA_GetPortraitMode()) {
    VGA_DisplayStr(VGA_PX_Pos(px), VGA_PY_Pos(py), text, foreground, background, size);
  } else {
    VGA_DisplayStr(VGA_X_Pos(x), VGA_Y_Pos(y), text, foreground, background, size);
  }
}

// --- Keys
// -----------------------------------------------------------------------------------------

void DrawNewKey(KeyRecord& key) {
  const int x = key.x, y = key.y, w = key.width, h = key.height;
  // Types 255 and 254 have to be handled before the mask below, which would turn them into 127 and
  // 126. Neither changes the key's state: 255 draws nothing, 254 paints the key's area and a
  // 2-pixel border in its colour.
  if (key.type == 255) return;
  if (key.type == 254) {
    VGA_Fill(std::max(x - 2, 0), std::max(y - 2, 0), x + w + 2, y + h + 2, key.colour);
    return;
  }
  const int type = key.type & 0x7F;
  if (type < 1 || type > 29 || w <= 0 || h <= 0) return;
  int s;
  // Each call draws the look for the current state and then flips the state, so repeated calls
  // alternate. Whoever needs a certain look must set the state first. Odd types switch between 0
  // and 257, even ones between 0 and 1.
  if (type % 2 != 0) {
    s = key.state != 0 ? 2 : 1;
    key.state = key.state != 0 ? 0 : 257;
  } else {
    s = key.state != 0 ? 0 : 2;
    key.state = key.state != 0 ? 0 : 1;
  }
  // Bevel 0 stands for 15 pixels and 1 for 2; other values are widths. The limit keeps a middle
  // area free: a key of 60 x 30 gets at most 30 / 2 - 3 = 12, and one with a side below 8 gets no
  // bevel.
  int bevel = key.bevel == 0 ? 15 : key.bevel == 1 ? 2 : key.bevel;
  bevel = std::clamp(bevel, 0, std::max(std::min(w, h) / 2 - 3, 0));
  VGA_Fill(x + bevel, y + bevel, x + w - bevel, y + h - bevel, key.colour);
  if (bevel > 0) {
    // s changes the units digit of the gradient mode only, so the shape stays 1. With s 0 the top
    // and left edges run towards 255 and the other two towards 32; with s 1 or 2 this is reversed.
    // The edges with 100 added are shaded in columns.
    VGA_Gradient(x, y, w, bevel, key.colour, 11 + s);
    VGA_Gradient(x, y, bevel, h, key.colour, 111 + s);
    VGA_Gradient(x, y + h - bevel, w, bevel, key.colour, 12 - s);
    VGA_Gradient(x + w - bevel, y, bevel, h, key.colour, 112 - s);
    VGA_Line(x + bevel, y + bevel, x + w - 1 - bevel, y + h - 1 - bevel, CRT_BLACK, 1);
  }
  // The - 1 is needed because the outline includes its end corner; without it the frame would be
  // one pixel larger than the fill.
  VGA_Line(x, y, x + w - 1, y + h - 1, CRT_BLACK, 1);
}

void DisplayKey(int mode, int x, int y, const char* text, u16 foreground, u16 background,
                int flags) {
  if (text == nullptr) return;
  // Lines are cut by length alone, not at word ends: with 5 characters a line, "Calibration"
  // becomes "Calib", "ratio" and "n". Text after the third line is dropped.
  const std::size_t per_line = (flags & 1) != 0 && mode != 2 ? 5 : 10;
  const int sx = mode == 1 ? x + 6 : x + 9;
  const int sy = mode == 1 ? y + 6 : y - 6;
  const std::string all(text, strnlen(text, PUTS_MAX));
  std::string lines[3];
  int count = 0;
  for (std::size_t at = 0; at < all.size() && count < 3; at += per_line)
    lines[count++] = all.substr(at, per_line);
  if (count == 0) return;
  // With flag 2 only the first line is drawn, higher up than a single line normally is.
  if ((flags & 2) != 0) {
    VGA_DisplayStr(sx, sy + 8, lines[0].c_str(), foreground, background, 0);
    return;
  }
  // One row for each number of lines, to keep the block roughly centred: a single line sits 16
  // pixels down, two at 4 and 26, and three follow each other at the font height of 16.
  static constexpr int OFFSETS[3][3] = {{16, 0, 0}, {4, 26, 0}, {0, 16, 32}};
  for (int i = 0; i < count; ++i)
    VGA_DisplayStr(sx, sy + OFFSETS[count - 1][i], lines[i].c_str(), foreground, background, 0);
}

void VGA_Draw_Button(int x, int y, int width, int height, u16 colour, const char* label) {
  // The record is local, so the state flipped by DrawNewKey is lost and the button has the same
  // look at every call. The label goes on last, since drawing the key paints over its area.
  KeyRecord key;
  key.type = 1;
  key.bevel = 1;
  key.state = 1;
  key.x = static_cast<u16>(x);
  key.y = static_cast<u16>(y);
  key.width = static_cast<u16>(width);
  key.height = static_cast<u16>(height);
  key.colour = colour;
  DrawNewKey(key);
  DisplayKey(height < 51 ? 0 : 1, x - 1, y - 1, label, CRT_WHITE, 0, 0);
}

// --- Test pictures
// --------------------------------------------------------------------------------

void VGA_Test_Picture(VgaArea fields[TEST_FIELDS]) {
  VGA_Clear(CRT_BLACK);
  const int w = VGA.width, h = VGA.height;
  const int sq = w < 800 ? 25 : 32;
  const int cols = w / sq, rows = h / sq;
  // The loop runs one step past the last full square to close the grid; the limit brings that line
  // back onto the screen, as 25 * 32 = 800 becomes 799 on a width of 800.
  for (int c = 0; c <= cols; ++c) VGA_VertLine(0, h - 1, std::min(c * sq, w - 1), CRT_WHITE);
  for (int r = 0; r <= rows; ++r) VGA_HorzLine(0, w - 1, std::min(r * sq, h - 1), CRT_WHITE);
  // The test block is 24 x 12 squares, centred in whole squares so that it stays on the grid: 1024
  // x 600 has 32 x 18 squares, so it starts at (128, 96). On smaller grids it starts at 0.
  const int ax = std::max(cols - 24, 0) / 2 * sq, ay = std::max(rows - 12, 0) / 2 * sq;
  // White, yellow, cyan, green, magenta, red, blue, black.
  static constexpr u32 COLOURS_16[TEST_FIELDS] = {0xFFFF, 0xFFE0, 0x07FF, 0x07E0,
                                                  0xF81F, 0xF800, 0x001F, 0x0000};
  static constexpr u32 COLOURS_24[TEST_FIELDS] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00,
                                                  0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
  for (int i = 0; i < TEST_FIELDS; ++i) {
    VgaArea& f = fields[i];
    f.x0 = ax + i * 3 * sq;
    f.y0 = ay;
    f.x1 = f.x0 + 3 * sq - 1;
    f.y1 = ay + 6 * sq - 1;
    // VGA_Line16M takes a finished pixel value, hence one colour table for each depth. The corners
    // are inclusive and are also handed to the caller in `fields`.
    VGA_Line16M(f.x0, f.y0, f.x1, f.y1, VGA.bpp == 32 ? COLOURS_24[i] : COLOURS_16[i], 2);
  }
  // Ramps of 32 steps: red, green, blue, grey.
  for (int k = 0; k < 4; ++k) {
    const int y0 = ay + (6 + k) * sq;
    for (int j = 0; j < 32; ++j) {
      // Dividing by 31 makes the last of the 32 steps reach exactly 255.
      const int level = j * 255 / 31;
      const u32 pixel = VGA_MakeColor(k == 0 || k == 3 ? level : 0, k == 1 || k == 3 ? level : 0,
                                      k == 2 || k == 3 ? level : 0);
      // Both edges are computed from the step number, so rounding leaves no gaps: with squares of
      // 25 pixels step 0 covers 0 to 17 and step 1 covers 18 to 36.
      const int x0 = ax + j * 24 * sq / 32, x1 = ax + (j + 1) * 24 * sq / 32 - 1;
      VGA_Line16M(x0, y0, x1, y0 + sq - 1, pixel, 2);
    }
  }
  char text[24];
  std::snprintf(text, sizeof text, "%4d x %3d", w, h);
  const int ty = ay + 10 * sq + (2 * sq - 32) / 2;
  VGA_DisplayStr(ax + 8, ty, text, CRT_WHITE, CRT_BLACK, 3);
  const char* depth = VGA.bpp == 16 || dv_mainboard == 8 ? " 262k" : "16,7M";
  // Right-aligned with a margin of 8: both depth texts have five characters of 16 pixels, so a new
  // text must keep that length.
  VGA_DisplayStr(ax + 24 * sq - 8 - 5 * 16, ty, depth, CRT_WHITE, CRT_BLACK, 3);
}

void VGA_Draw_Fractal(int level) {
  VGA_Clear(CRT_BLACK);
  // The start point is the same for every level, so a smaller step enlarges the upper left part of
  // the figure instead of its middle.
  const double step = level == 1 ? 0.002 : level == 2 ? 0.001 : level == 3 ? 0.0005 : 0.004;
  for (int py = 10; py < VGA.height - 10; ++py) {
    for (int px = 10; px < VGA.width - 10; ++px) {
      const double cr = -2.3 + (px - 10) * step, ci = -1.5 + (py - 10) * step;
      double zr = 0, zi = 0;
      int n = 0;
      // Repeats z = z * z + c until the squared size of z passes 9 or 256 rounds are done. The new
      // real part waits in t because the imaginary part still needs the old one.
      while (n < 256 && zr * zr + zi * zi <= 9) {
        const double t = zr * zr - zi * zi + cr;
        zi = 2 * zr * zi + ci;
        zr = t;
        ++n;
      }
      // Points that stay bounded, or escape only after 251 rounds or more, keep the black of
      // VGA_Clear. Others are coloured by n: 20 rounds give green 20 and blue (400 + 1) % 256 =
      // 145.
      if (zr * zr + zi * zi > 9 && n < 251)
        VGA_PutPixel(px, py, VGA_MakeColor(0, n, (2 * n * (n / 2) + n / 20) % 256));
    }
  }
}

int VGA_OnOff(int on) {
  return on;
}

int VGA_KeyBitMap(int) {
  return 0;
}

int VGA_Logo(int) {
  return 0;
}

}  // namespace dvs
