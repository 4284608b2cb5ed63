// Framebuffer graphics of the service program (see lx_vga.h).
#include "service/lx_vga.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/fb_standin.h"
#include "common/font8x16.h"
#include "common/framebuffer.h"
#include "service/dv_service.h"

namespace dvs {

VgaScreen VGA;
u8* VGA_Fb = nullptr;

namespace {

Font8x16 service_font = BUILTIN_FONT_8X16;
Framebuffer screen_device;

constexpr int PUTS_MAX = 80;  // characters drawn by one VGA_Puts
constexpr int DEGREES[4] = {0, 90, 180, 270};

bool drawable() {
  return VGA_Fb != nullptr && (VGA.bpp == 16 || VGA.bpp == 32);
}

// The byte offset of a drawing pixel (inside the drawing size) in the panel's memory.
std::size_t pixel_offset(int x, int y) {
  const std::size_t b = VGA.bytes_pp, line = VGA.line_length;
  const std::size_t w = VGA.phys_width, h = VGA.phys_height;
  const std::size_t ux = static_cast<std::size_t>(x), uy = static_cast<std::size_t>(y);
  std::size_t at;
  switch (VGA.rotation) {
    case 1:
      at = (h - 1 - ux) * line + uy * b;
      break;
    case 2:
      at = (w - 1 - ux) * b + (h - 1 - uy) * line;
      break;
    case 3:
      at = ux * line + (w - 1 - uy) * b;
      break;
    default:
      at = ux * b + uy * line;
      break;
  }
  return at + b > VGA.screen_bytes ? 0 : at;
}

bool inside(int x, int y) {
  return x >= 0 && y >= 0 && x < VGA.width && y < VGA.height;
}

// The 565 colour of 8-bit parts (from their high bits).
u16 rgb565(int r, int g, int b) {
  return static_cast<u16>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | ((b & 0xF8) >> 3));
}

void set_sizes() {
  const bool portrait = VGA.rotation == 1 || VGA.rotation == 3;
  VGA.width = portrait ? VGA.phys_height : VGA.phys_width;
  VGA.height = portrait ? VGA.phys_width : VGA.phys_height;
  VGA.columns = VGA.width;
  VGA.rows = VGA.height;
}

// A run of a raw pixel from (x0, y) to (x1, y), both inclusive, clipped by VGA_PutPixel.
void run(int x0, int x1, int y, u32 pixel) {
  if (x0 > x1) std::swap(x0, x1);
  x0 = std::max(x0, 0);
  x1 = std::min(x1, VGA.width - 1);
  if (y < 0 || y >= VGA.height) return;
  for (int x = x0; x <= x1; ++x) VGA_PutPixel(x, y, pixel);
}

void column(int y0, int y1, int x, u32 pixel) {
  if (y0 > y1) std::swap(y0, y1);
  y0 = std::max(y0, 0);
  y1 = std::min(y1, VGA.height - 1);
  if (x < 0 || x >= VGA.width) return;
  for (int y = y0; y <= y1; ++y) VGA_PutPixel(x, y, pixel);
}

// True when (dx, dy), counted from the nearest corner of a rectangle with rounded corners of
// radius r, lies outside the curve.
bool outside_corner(int dx, int dy, int r) {
  if (dx >= r || dy >= r) return false;
  const int ax = 2 * r - 2 * dx - 1, ay = 2 * r - 2 * dy - 1;
  return ax * ax + ay * ay > 4 * r * r;
}

}  // namespace

u8 (&VGA_Font)[256][16] = service_font.glyph;

// --- Start and end -------------------------------------------------------------------------------

int VGA_Init() {
  VGA_Exit();
  const int status = OpenFramebuffer(screen_device);
  if (status == FB_NO_MAP) {
    std::printf("Error cannot mmap framebuffer\n");
    CloseFramebuffer(screen_device);
    std::fflush(stdout);
    throw ServiceExit{3};
  }
  if (status != FB_OPEN) {
    std::fflush(stdout);
    throw ServiceExit{status};
  }
  const u32 debug = VGA.debug;
  VGA = VgaScreen{};
  VGA.debug = debug;
  const FbGeometry& g = screen_device.geometry;
  VGA.bpp = static_cast<u8>(g.bpp);
  VGA.phys_width = static_cast<u16>(g.width);
  VGA.phys_height = static_cast<u16>(g.height);
  VGA.bytes_pp = static_cast<u32>(g.bpp / 8);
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

int VGA_X_Pos(int x) {
  return x * VGA.width / 1024;
}

int VGA_Y_Pos(int y) {
  return y * VGA.height / 600;
}

int VGA_PX_Pos(int x) {
  return x * VGA.width / 600;
}

int VGA_PY_Pos(int y) {
  return y * VGA.height / 800;
}

// --- Colours ----------------------------------------------------------------------------------

u32 VGA_MakeColor(int r, int g, int b) {
  r &= 0xFF;
  g &= 0xFF;
  b &= 0xFF;
  if (VGA.bpp == 32) return static_cast<u32>(r << 16 | g << 8 | b);
  return rgb565(r, g, b);
}

u32 VGA_Color_64K_To_16M(u16 colour) {
  return Rgb565To888(colour);
}

u32 VGA_Color_Swap_BR(u32 colour) {
  return (colour & 0xFF00FF00u) | (colour >> 16 & 0xFF) | (colour & 0xFF) << 16;
}

u32 VGA_ScreenColor(u16 colour) {
  return VGA.bpp == 32 ? VGA_Color_64K_To_16M(colour) : colour;
}

u32 VGA_GetColor(const u8* p, int n) {
  if (VGA.bpp == 32) {
    if (n == 4)
      return static_cast<u32>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<u32>(p[3]) << 24;
    if (n == 3) return static_cast<u32>(p[0] | p[1] << 8 | p[2] << 16);
    if (n == 2) return VGA_Color_64K_To_16M(static_cast<u16>(p[0] | p[1] << 8));
    return 0;
  }
  if (n == 3 || n == 4) return rgb565(p[2], p[1], p[0]);
  if (n == 2) return static_cast<u32>(p[0] | p[1] << 8);
  return 0;
}

// --- Pixels, lines, areas -----------------------------------------------------------------------

void VGA_PutPixel(int x, int y, u32 pixel) {
  if (!drawable() || !inside(x, y)) return;
  u8* p = VGA_Fb + pixel_offset(x, y);
  if (VGA.bpp == 16) {
    const u16 v = static_cast<u16>(pixel);
    std::memcpy(p, &v, sizeof v);
  } else {
    const u32 v = VGA.bgr != 0 ? VGA_Color_Swap_BR(pixel) : pixel;
    std::memcpy(p, &v, sizeof v);
  }
}

u32 VGA_GetPixel(int x, int y) {
  if (!drawable() || !inside(x, y)) return 0;
  const u8* p = VGA_Fb + pixel_offset(x, y);
  if (VGA.bpp == 16) {
    u16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  u32 v;
  std::memcpy(&v, p, sizeof v);
  return VGA.bgr != 0 ? VGA_Color_Swap_BR(v) : v;
}

u32 VGA_MousePixel(int x, int y, u32 pixel) {
  const u32 old = VGA_GetPixel(x, y);
  VGA_PutPixel(x, y, pixel);
  return old;
}

void VGA_Clear(u16 colour) {
  if (!drawable()) return;
  u32 pixel = VGA_ScreenColor(colour);
  if (VGA.bpp == 32 && VGA.bgr != 0) pixel = VGA_Color_Swap_BR(pixel);
  const std::size_t n = VGA.screen_bytes / VGA.bytes_pp;
  for (std::size_t i = 0; i < n; ++i) {
    if (VGA.bpp == 16) {
      const u16 v = static_cast<u16>(pixel);
      std::memcpy(VGA_Fb + 2 * i, &v, sizeof v);
    } else {
      std::memcpy(VGA_Fb + 4 * i, &pixel, sizeof pixel);
    }
  }
}

void VGA_HorzLine(int x0, int x1, int y, u16 colour) {
  run(x0, x1, y, VGA_ScreenColor(colour));
}

void VGA_VertLine(int y0, int y1, int x, u16 colour) {
  column(y0, y1, x, VGA_ScreenColor(colour));
}

void VGA_Line16M(int x0, int y0, int x1, int y1, u32 pixel, int mode) {
  const int w = VGA.width, h = VGA.height;
  if ((x0 >= w && x1 >= w) || (y0 >= h && y1 >= h)) return;
  if (mode == 1) {
    run(x0, x1, y0, pixel);
    run(x0, x1, y1, pixel);
    column(y0, y1, x0, pixel);
    column(y0, y1, x1, pixel);
    return;
  }
  if (mode == 2) {
    for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) run(x0, x1, y, pixel);
    return;
  }
  if (y0 == y1) {
    run(x0, x1, y0, pixel);
  } else if (x0 == x1) {
    column(y0, y1, x0, pixel);
  } else {
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx - dy, x = x0, y = y0;
    for (;;) {
      VGA_PutPixel(x, y, pixel);
      if (x == x1 && y == y1) break;
      const int e2 = 2 * err;
      if (e2 > -dy) {
        err -= dy;
        x += sx;
      }
      if (e2 < dx) {
        err += dx;
        y += sy;
      }
    }
  }
}

void VGA_Line(int x0, int y0, int x1, int y1, u16 colour, int mode) {
  VGA_Line16M(x0, y0, x1, y1, VGA_ScreenColor(colour), mode);
}

void VGA_Fill(int x0, int y0, int x1, int y1, u16 colour) {
  const u32 pixel = VGA_ScreenColor(colour);
  for (int y = std::max(y0, 0); y < std::min(y1, static_cast<int>(VGA.height)); ++y)
    run(x0, x1 - 1, y, pixel);
}

void VGA_Gradient(int x, int y, int width, int height, u16 colour, int mode) {
  if (!drawable() || !inside(x, y) || width <= 0 || height <= 0 || mode < 0) return;
  width = std::min(width, VGA.width - x);
  height = std::min(height, VGA.height - y);
  const bool rounded = mode >= 3000;
  if (rounded) mode -= 3000;
  const bool columns = (mode / 100) % 10 != 0;
  const int shape = (mode / 10) % 10, ramp = mode % 10;
  const int target = ramp <= 1 ? 255 : 32;
  const u32 base = Rgb565To888(colour);
  const int r0 = static_cast<int>(base >> 16), g0 = static_cast<int>(base >> 8 & 0xFF),
            b0 = static_cast<int>(base & 0xFF);
  const int n = columns ? width : height;
  const int radius = rounded ? std::min({8, width / 2, height / 2}) : 0;
  for (int i = 0; i < n; ++i) {
    const int at = ramp % 2 != 0 ? n - 1 - i : i;  // where line i lies
    const u32 pixel = VGA_ScreenColor(
        rgb565(r0 + (target - r0) * i / n, g0 + (target - g0) * i / n, b0 + (target - b0) * i / n));
    const int inset = shape == 1 ? n - i : shape == 2 ? i : 0;
    const int length = columns ? height : width;
    for (int k = inset; k < length - inset; ++k) {
      const int px = columns ? x + at : x + k, py = columns ? y + k : y + at;
      const int dx = std::min(px - x, x + width - 1 - px),
                dy = std::min(py - y, y + height - 1 - py);
      if (radius > 0 && outside_corner(dx, dy, radius)) continue;
      VGA_PutPixel(px, py, pixel);
    }
  }
}

// --- Text
// -----------------------------------------------------------------------------------------

void VGA_FontSize(int size) {
  VGA.font_size = static_cast<u8>(size & 3);
}

void VGA_SetColor(u16 foreground, u16 background) {
  VGA.fore = foreground;
  VGA.back = background;
}

void VGA_SetPos(int x, int y) {
  if (x < 1 || y < 1 || x > VGA.columns || y > VGA.rows) return;
  VGA.cur_x = static_cast<u16>(x);
  VGA.cur_y = static_cast<u16>(y);
}

void VGA_Puts(const char* text) {
  if (text == nullptr || !drawable()) return;
  const int len = static_cast<int>(strnlen(text, PUTS_MAX));
  const int dw = (VGA.font_size & 1) != 0 ? 2 : 1, dh = (VGA.font_size & 2) != 0 ? 2 : 1;
  const u32 fore = VGA_ScreenColor(VGA.fore != 0 ? VGA.fore : TEXT_BLACK);
  const u32 back = VGA_ScreenColor(VGA.back);
  for (int r = 0; r < FONT_GLYPH_BYTES; ++r) {
    for (int k = 0; k < len; ++k) {
      const u8 bits = VGA_Font[static_cast<u8>(text[k])][r];
      for (int b = 0; b < 8; ++b) {
        const bool set = (bits & (0x80 >> b)) != 0;
        if (!set && VGA.back == 0) continue;
        const int px = VGA.cur_x + (k * 8 + b) * dw, py = VGA.cur_y + r * dh;
        for (int j = 0; j < dh; ++j)
          for (int i = 0; i < dw; ++i) VGA_PutPixel(px + i, py + j, set ? fore : back);
      }
    }
  }
}

void VGA_DisplayStr(int x, int y, const char* text, u16 foreground, u16 background, int size) {
  VGA_FontSize(size);
  VGA_SetColor(foreground, background);
  VGA.cur_x = static_cast<u16>(std::clamp(x, 0, 0xFFFF));
  VGA.cur_y = static_cast<u16>(std::clamp(y, 0, 0xFFFF));
  VGA_Puts(text);
}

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
  if (key.type == 255) return;
  if (key.type == 254) {
    VGA_Fill(std::max(x - 2, 0), std::max(y - 2, 0), x + w + 2, y + h + 2, key.colour);
    return;
  }
  const int type = key.type & 0x7F;
  if (type < 1 || type > 29 || w <= 0 || h <= 0) return;
  int s;
  if (type % 2 != 0) {
    s = key.state != 0 ? 2 : 1;
    key.state = key.state != 0 ? 0 : 257;
  } else {
    s = key.state != 0 ? 0 : 2;
    key.state = key.state != 0 ? 0 : 1;
  }
  int bevel = key.bevel == 0 ? 15 : key.bevel == 1 ? 2 : key.bevel;
  bevel = std::clamp(bevel, 0, std::max(std::min(w, h) / 2 - 3, 0));
  VGA_Fill(x + bevel, y + bevel, x + w - bevel, y + h - bevel, key.colour);
  if (bevel > 0) {
    VGA_Gradient(x, y, w, bevel, key.colour, 11 + s);
    VGA_Gradient(x, y, bevel, h, key.colour, 111 + s);
    VGA_Gradient(x, y + h - bevel, w, bevel, key.colour, 12 - s);
    VGA_Gradient(x + w - bevel, y, bevel, h, key.colour, 112 - s);
    VGA_Line(x + bevel, y + bevel, x + w - 1 - bevel, y + h - 1 - bevel, CRT_BLACK, 1);
  }
  VGA_Line(x, y, x + w - 1, y + h - 1, CRT_BLACK, 1);
}

void DisplayKey(int mode, int x, int y, const char* text, u16 foreground, u16 background,
                int flags) {
  if (text == nullptr) return;
  const std::size_t per_line = (flags & 1) != 0 && mode != 2 ? 5 : 10;
  const int sx = mode == 1 ? x + 6 : x + 9;
  const int sy = mode == 1 ? y + 6 : y - 6;
  const std::string all(text, strnlen(text, PUTS_MAX));
  std::string lines[3];
  int count = 0;
  for (std::size_t at = 0; at < all.size() && count < 3; at += per_line)
    lines[count++] = all.substr(at, per_line);
  if (count == 0) return;
  if ((flags & 2) != 0) {
    VGA_DisplayStr(sx, sy + 8, lines[0].c_str(), foreground, background, 0);
    return;
  }
  static constexpr int OFFSETS[3][3] = {{16, 0, 0}, {4, 26, 0}, {0, 16, 32}};
  for (int i = 0; i < count; ++i)
    VGA_DisplayStr(sx, sy + OFFSETS[count - 1][i], lines[i].c_str(), foreground, background, 0);
}

void VGA_Draw_Button(int x, int y, int width, int height, u16 colour, const char* label) {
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
  for (int c = 0; c <= cols; ++c) VGA_VertLine(0, h - 1, std::min(c * sq, w - 1), CRT_WHITE);
  for (int r = 0; r <= rows; ++r) VGA_HorzLine(0, w - 1, std::min(r * sq, h - 1), CRT_WHITE);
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
    VGA_Line16M(f.x0, f.y0, f.x1, f.y1, VGA.bpp == 32 ? COLOURS_24[i] : COLOURS_16[i], 2);
  }
  // Ramps of 32 steps: red, green, blue, grey.
  for (int k = 0; k < 4; ++k) {
    const int y0 = ay + (6 + k) * sq;
    for (int j = 0; j < 32; ++j) {
      const int level = j * 255 / 31;
      const u32 pixel = VGA_MakeColor(k == 0 || k == 3 ? level : 0, k == 1 || k == 3 ? level : 0,
                                      k == 2 || k == 3 ? level : 0);
      const int x0 = ax + j * 24 * sq / 32, x1 = ax + (j + 1) * 24 * sq / 32 - 1;
      VGA_Line16M(x0, y0, x1, y0 + sq - 1, pixel, 2);
    }
  }
  char text[24];
  std::snprintf(text, sizeof text, "%4d x %3d", w, h);
  const int ty = ay + 10 * sq + (2 * sq - 32) / 2;
  VGA_DisplayStr(ax + 8, ty, text, CRT_WHITE, CRT_BLACK, 3);
  const char* depth = VGA.bpp == 16 || dv_mainboard == 8 ? " 262k" : "16,7M";
  VGA_DisplayStr(ax + 24 * sq - 8 - 5 * 16, ty, depth, CRT_WHITE, CRT_BLACK, 3);
}

void VGA_Draw_Fractal(int level) {
  VGA_Clear(CRT_BLACK);
  const double step = level == 1 ? 0.002 : level == 2 ? 0.001 : level == 3 ? 0.0005 : 0.004;
  for (int py = 10; py < VGA.height - 10; ++py) {
    for (int px = 10; px < VGA.width - 10; ++px) {
      const double cr = -2.3 + (px - 10) * step, ci = -1.5 + (py - 10) * step;
      double zr = 0, zi = 0;
      int n = 0;
      while (n < 256 && zr * zr + zi * zi <= 9) {
        const double t = zr * zr - zi * zi + cr;
        zi = 2 * zr * zi + ci;
        zr = t;
        ++n;
      }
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
