// Framebuffer graphics (see lx_vga.h).
//
// File format written: the BMP screen dump (little-endian): "BM", u32 file size, two u16 0,
// u32 data offset 54; u32 40, i32 width, i32 height, u16 planes 1, u16 bits 24 (32-bit
// screen) or 16 (16-bit screen), u32 compression 0, u32 image size 0, i32 3779 twice
// (pixels per metre), u32 0 twice; then the rows bottom-up, each padded to 4 bytes.
#include "app/core/lx_vga.h"

#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "app/core/am.h"
#include "app/core/clock.h"
#include "app/core/font.h"
#include "app/core/hw_mlinux.h"
#include "app/core/input_event.h"
#include "app/core/options.h"
#include "app/core/wm.h"
#include "common/bmp.h"
#include "common/cursor.h"
#include "common/fb_standin.h"
#include "common/framebuffer.h"
#include "common/pixels.h"
#include "common/platform_root.h"
#include "common/whole_file.h"

// Draws on a memory-mapped framebuffer: a register colour becomes a raw pixel in VGA_ScreenColor,
// and VgaPixels gives the pixel layer a view built afresh from VGA, LFB and LFB_Length at each
// call. VGA_Init opens the device and fills these globals, so it must come before any drawing.
// Pop-up windows and the software cursor keep the pixels beneath them and put them back later,
// which is why a window hides the cursor before it saves or restores rows.
VgaDescriptor VGA;
u8* LFB = nullptr;
std::size_t LFB_Length = 0;
int fbfd = -1;
u16 SlideShow = 0;

// Until the touch interface sets them, the named colours are those of the colour screens.
u16 CRT_BLACK = 0, CRT_BLUE = 0x001F, CRT_RED = 0xF800, CRT_GREEN = 0x07E0, CRT_WHITE = 0xFFFF,
    CRT_COLOR = 0x8410, INFO_COLOR = 0x0410, ALFA_COLOR = 0xA7FF, KEY_UP = 0xC51F,
    KEY_DOWN = 0x4408, KEY_PUSH = 0;

int x_mouse = 0, y_mouse = 0, mouse_visible = 0;
u32 c_table[TABLE_W * TABLE_H];
u32 m_table[TABLE_W * TABLE_H];
u16 TableDown = 0, X_Table = 0, Y_Table = 0;

namespace {

// --- Palettes ------------------------------------------------------------------------------

constexpr u8 six_to_eight(int v) {
  // Repeats the top two bits at the bottom so that the full range is reached: 63 gives 252 + 3 =
  // 255, 42 gives 168 + 2 = 170.
  return static_cast<u8>((v << 2) | (v >> 4));
}

constexpr Rgb3Palette make_vga_palette() {
  Rgb3Palette p{};
  auto set6 = [&p](int i, int r, int g, int b) {
    p.rgb[i][0] = six_to_eight(r);
    p.rgb[i][1] = six_to_eight(g);
    p.rgb[i][2] = six_to_eight(b);
  };
  // 0-15: the basic colours (bit 0 blue, 1 green, 2 red, 3 bright); 6 is brown.
  for (int i = 0; i < 16; ++i) {
    // The bright bit adds 21 to every component: colour 9 is (21, 21, 63), stored as (85, 85,
    // 255).
    int base = (i & 8) != 0 ? 21 : 0;
    int r = base + ((i & 4) != 0 ? 42 : 0);
    int g = base + ((i & 2) != 0 ? 42 : 0);
    int b = base + ((i & 1) != 0 ? 42 : 0);
    // Without this, colour 6 would be the dark yellow (42, 42, 0); half the green makes it (170,
    // 85, 0).
    if (i == 6) g = 21;
    set6(i, r, g, b);
  }
  // 16-31: greys.
  constexpr int greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) set6(16 + i, greys[i], greys[i], greys[i]);
  // 32-247: three intensities, each in three saturations, each 24 hues around the circle
  // from blue through magenta, red, yellow, green and cyan back to blue.
  constexpr int levels[9][5] = {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
                                {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                                {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  constexpr int hues[24][3] = {{0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3},
                               {4, 0, 2}, {4, 0, 1}, {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0},
                               {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0}, {0, 4, 0}, {0, 4, 1},
                               {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  // A hue holds column numbers into the row of its set. Set 1, hue 8 is entry 32 + 24 + 8 = 64:
  // {4, 0, 0} picks 63, 31, 31 from levels[1], stored as (255, 125, 125). The last entry is 32 +
  // 192 + 23 = 247.
  for (int set = 0; set < 9; ++set)
    for (int h = 0; h < 24; ++h)
      set6(32 + set * 24 + h, levels[set][hues[h][0]], levels[set][hues[h][1]],
           levels[set][hues[h][2]]);
  return p;  // 248-255 stay black
}

constexpr Rgb3Palette make_win_palette() {
  Rgb3Palette p{};
  for (int i = 0; i < 256; ++i) {
    // The number's bits are rrrgggbb, each field stretched to 0-255 with the fraction dropped: 146
    // has the fields 4, 4, 2 and gives (145, 145, 170).
    p.rgb[i][0] = static_cast<u8>(((i >> 5) & 7) * 255 / 7);
    p.rgb[i][1] = static_cast<u8>(((i >> 2) & 7) * 255 / 7);
    p.rgb[i][2] = static_cast<u8>((i & 3) * 255 / 3);
  }
  return p;
}

}  // namespace

constinit const Rgb3Palette VGA_colors = make_vga_palette();
constinit const Rgb3Palette WIN_colors = make_win_palette();

namespace {

// --- Pixels ----------------------------------------------------------------------------------

int bytes_per_pixel() {
  // Any other depth gives 0, so the row sizes computed from it are 0 as well.
  return VGA.bpp == 16 ? 2 : VGA.bpp == 32 ? 4 : 0;
}

bool drawable() {
  return PixelsDrawable(VgaPixels());
}

// The pixel (x, y) inside the screen, for the pop-up windows' row copies.
u8* pixel_at(int x, int y) {
  // Checks nothing itself: callers must test drawable first and take x and y from window_place,
  // which keeps the rows inside the screen.
  return LFB + (static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * VGA.xres) *
                   static_cast<std::size_t>(bytes_per_pixel());
}

int terminal_model() {
  return AM_TermModel.get();
}

// --- Gradients and key shapes -----------------------------------------------------------------

constexpr int CORNER = 17;
// Corner masks of the key shapes, outermost pixel at [0][0]: 0 fill with the line's colour,
// 1 border, 2 leave untouched. Set 0: radius 6, 1-pixel border; set 1: radius 4, 2-pixel
// border; set 2: radius 10, 2-pixel border.
struct CornerMasks {
  u8 m[3][CORNER][CORNER];
};

constexpr CornerMasks make_corner_masks() {
  CornerMasks c{};
  constexpr int radius[3] = {6, 4, 10};
  constexpr int thick[3] = {1, 2, 2};
  for (int s = 0; s < 3; ++s) {
    int r = radius[s], t = thick[s];
    for (int cy = 0; cy < CORNER; ++cy) {
      for (int cx = 0; cx < CORNER; ++cx) {
        u8 v;
        // Outside the r x r corner square the edge is straight, so only the distance to the nearer
        // side counts.
        if (cx >= r || cy >= r) {
          v = cx < t || cy < t ? 1 : 0;
        } else {
          // Distances are doubled so that pixel centres, which lie on halves, stay whole numbers;
          // the radii are therefore compared as 4 * r * r. In set 0 (r 6, t 1), pixel (0, 0) gives
          // 121 + 121 = 242, above 144, and stays untouched; (2, 1) gives 49 + 81 = 130, above
          // 100, and is border; (2, 2) gives 98 and is fill.
          int dx = 2 * r - 2 * cx - 1, dy = 2 * r - 2 * cy - 1;
          int d = dx * dx + dy * dy;
          v = d > 4 * r * r ? 2 : d > 4 * (r - t) * (r - t) ? 1 : 0;
        }
        c.m[s][cy][cx] = v;
      }
    }
  }
  return c;
}

constexpr CornerMasks KeyShape = make_corner_masks();

// A colour as 8-bit components: on terminal models below 6 a colour up to 255 is a number
// of the model's palette (WIN_colors on model 5, VGA_colors below), every other colour is
// RGB565.
Rgb8 colour_rgb(u16 colour) {
  int model = terminal_model();
  if (model < 6 && colour <= 255) {
    const Rgb3Palette& p = model == 5 ? WIN_colors : VGA_colors;
    return {p.rgb[colour][0], p.rgb[colour][1], p.rgb[colour][2]};
  }
  u32 c = Rgb565To888(colour);
  return {static_cast<int>(c >> 16), static_cast<int>((c >> 8) & 0xFF), static_cast<int>(c & 0xFF)};
}

u32 rgb_pixel(Rgb8 c) {
  return RgbPixel(VGA.bpp, c.r, c.g, c.b);
}

void key_shape(int x, int y, int w, int h, int hh, int u, Rgb8 face) {
  // Numbers from 40 up repeat the shapes 10 lower with the light gradient turned round: hh 41 with
  // u 0 becomes 31 with u 1, which is kind 1, corner set 1, running from the bottom up.
  if (hh > 39) {
    hh -= 10;
    if (u == 0 || u == 1) u ^= 1;
  }
  int kind = (hh - 30) / 3 + 1;
  int set = (hh - 30) % 3;
  // Below 34, twice CORNER, the corner areas of opposite sides overlap, so the set with the
  // smallest radius is taken whatever the style says.
  if (std::min(w, h) < 34) set = 1;
  int end = u <= 1 ? 255 : 32;
  int edge = set == 0 ? 1 : 2;
  const u32 black = 0;
  for (int j = 0; j < h; ++j) {
    int py = y + j;
    if (py < 0 || py >= VGA.yres) continue;
    // An odd u mirrors only the gradient step; the corners and the border still follow the screen
    // row j.
    int i = (u & 1) != 0 ? h - 1 - j : j;
    // Kind 1 keeps its top five rows in the plain face colour, also when the gradient runs
    // upwards.
    Rgb8 line = kind == 1 && j < 5 ? face : RgbStep(face, end, i, h);
    u32 fill = rgb_pixel(line);
    // Kind 1 has a border in the face colour, kind 3 one that equals each row's fill and so does
    // not show, and the other kinds a black one.
    u32 border = kind == 1 ? rgb_pixel(face) : kind == 3 ? fill : black;
    // The distance to the nearer end, or -1 in the straight middle part. With h 60, row 59 gives
    // 0, row 43 gives 16 and row 42 gives -1. One corner mask thus serves all four corners.
    int cy = j < CORNER ? j : j >= h - CORNER ? h - 1 - j : -1;
    for (int k = 0; k < w; ++k) {
      int px = x + k;
      if (px < 0 || px >= VGA.xres) continue;
      int cx = k < CORNER ? k : k >= w - CORNER ? w - 1 - k : -1;
      int v;
      if (cx >= 0 && cy >= 0) {
        v = KeyShape.m[set][cy][cx];
      } else {
        v = k < edge || k >= w - edge || j < edge || j >= h - edge ? 1 : 0;
      }
      // Value 2 draws nothing, so the background stays visible outside the rounded corners.
      if (v == 0) {
        VGA_PutPixel(px, py, fill);
      } else if (v == 1) {
        VGA_PutPixel(px, py, border);
      }
    }
  }
}

// --- Software cursor -------------------------------------------------------------------------

u32 cursor_save[CURSOR_W * CURSOR_H];
constexpr int PROG_TABLE_EDITOR = 200;

// --- Framebuffer ------------------------------------------------------------------------------

Framebuffer screen_device;

void close_framebuffer() {
  CloseFramebuffer(screen_device);
  // These are copies of what screen_device holds; they are cleared with it so that nothing draws
  // through a pointer to memory no longer mapped.
  LFB = nullptr;
  LFB_Length = 0;
  fbfd = -1;
}

}  // namespace

// --- Start and end ------------------------------------------------------------------------------

int VGA_Init() {
  // The save buffer must go before the descriptor is reset, because the reset overwrites the only
  // pointer to it.
  if (VGA.window != nullptr) std::free(VGA.window);
  VGA = VgaDescriptor{};
  VGA.mode = 255;
  VGA.cur_x = 1;
  VGA.cur_y = 1;
  VGA.fore = 15;
  // Marks the cursor as not drawn, so that the next hide does not put pixels of the earlier screen
  // back.
  mouse_visible = 0;
  // May throw ProgramExit; the mouse and PSF_Command steps below are then not reached.
  InitFrameBuffer();
  VGA.xres = VGA.width;
  VGA.yres = VGA.height;
  std::printf("Display OK\n");
  MouseInit();
  std::printf("Mouse OK\n");
  PSF_Command(1);
  std::printf("Sensor OK\n");
  return 1;
}

void InitFrameBuffer() {
  // Closing first allows a repeated call and leaves LFB null if the opening fails.
  close_framebuffer();
  const int status = OpenFramebuffer(screen_device);
  // FB_NO_MAP passes too: the geometry is still taken over below, while LFB stays null and the
  // length 0.
  if (status != FB_OPEN && status != FB_NO_MAP) throw ProgramExit{status};
  fbfd = screen_device.fd;
  const FbGeometry& g = screen_device.geometry;
  VGA.width = static_cast<u16>(g.width);
  VGA.height = static_cast<u16>(g.height);
  VGA.bpp = static_cast<u8>(g.bpp);
  VGA.xres = VGA.width;
  VGA.yres = VGA.height;
  if (status == FB_NO_MAP) {
    // Without a mapping nothing is drawn; the register goes on.
    std::printf("Error: failed to map framebuffer device to memory.\n");
  } else {
    LFB = screen_device.pixels;
    LFB_Length = screen_device.length;
  }
  std::printf("Screen size x = %i\n", g.width);
  std::printf("Screen size y = %i\n", g.height);
  std::printf("Bit per pixel = %i\n", g.bpp);
}

void VGA_Exit() {
  MouseDeInit();
  // The saved pixels are dropped, not put back on the screen. Clearing the pointer keeps a later
  // VGA_Init from freeing the buffer twice.
  if (VGA.window != nullptr) std::free(VGA.window);
  VGA.window = nullptr;
  close_framebuffer();
  PSF_Command(0);
}

// --- Pixels, runs, lines ------------------------------------------------------------------------

PixelScreen VgaPixels() {
  // A snapshot: it must not be kept across InitFrameBuffer or VGA_Exit, which change the mapping.
  // Panel and picture size are set equal, from the addressing size.
  PixelScreen s;
  s.memory = LFB;
  s.bytes = LFB_Length;
  s.bpp = VGA.bpp;
  s.panel_width = s.width = VGA.xres;
  s.panel_height = s.height = VGA.yres;
  return s;
}

void VGA_PutPixel(int x, int y, u32 pixel) {
  PutPixel(VgaPixels(), x, y, pixel);
}

u32 VGA_GetPixel(int x, int y) {
  return GetPixel(VgaPixels(), x, y);
}

int VGA_GetSizeX() {
  return VGA.xres;
}

int VGA_GetSizeY() {
  return VGA.yres;
}

u16 VGA_Width() {
  return VGA.width;
}

u16 VGA_Height() {
  return VGA.height;
}

void VgaHorzLine(int x1, int x2, int y, u16 colour) {
  PixelRun(VgaPixels(), x1, x2, y, VGA_ScreenColor(colour));
}

void VGA_VertLine(int y1, int y2, int x, u16 colour) {
  PixelColumn(VgaPixels(), y1, y2, x, VGA_ScreenColor(colour));
}

// Each of the `width` strokes is the line moved by one pixel across its main direction.
void VGA_Line(int x1, int y1, int x2, int y2, u16 colour, int width) {
  int w = VGA.width, h = VGA.height;
  // A line with both ends beyond the same edge is dropped before any stroke is drawn.
  if ((x1 < 0 && x2 < 0) || (y1 < 0 && y2 < 0) || (x1 >= w && x2 >= w) || (y1 >= h && y2 >= h))
    return;
  if (terminal_model() <= 5) width = std::min(width, 2);
  // A width of 0 or less still draws one stroke.
  width = std::clamp(width, 1, 32);
  // From (10, 10) to (20, 100) the height 90 exceeds the width 10, so the strokes step to the
  // right; at equal extents they step down.
  const bool steep = std::abs(y2 - y1) > std::abs(x2 - x1);
  const PixelScreen s = VgaPixels();
  const u32 pixel = VGA_ScreenColor(colour);
  for (int k = 0; k < width; ++k) {
    int ox = steep ? k : 0, oy = steep ? 0 : k;
    PixelLine(s, x1 + ox, y1 + oy, x2 + ox, y2 + oy, pixel);
  }
}

void VGA_Clear(u16 colour) {
  SlideShow = 0;
  PixelFill(VgaPixels(), VGA_ScreenColor(colour));
}

void VGA_Gradient(int x, int y, int width, int height, int style, u16 colour) {
  if (!drawable() || x >= VGA.xres || y >= VGA.yres || width <= 0 || height <= 0) return;
  // Only the right and bottom overhang is cut here, so the gradient and the key's corners fit the
  // part that is left. At a negative x or y the full size is kept, and key_shape skips the pixels
  // outside.
  width = std::min(width, VGA.xres - x);
  height = std::min(height, VGA.yres - y);
  // Style 121 splits into h 1, t 2, u 1: columns from the right edge, each shorter than the one
  // before, towards 255. Style 4101 gives h 41, u 1, a key shape; t has no effect there.
  int h = style / 100, t = (style % 100) / 10, u = style % 10;
  Rgb8 face = colour_rgb(colour);
  if (h < 30) {
    GradientStyle g;
    g.columns = h != 0;
    g.from_far_edge = (u & 1) != 0;
    g.shape = t == 1 || t == 2 ? t : 0;
    g.target = u <= 1 ? 255 : 32;
    PixelGradient(VgaPixels(), x, y, width, height, face, g);
  } else {
    key_shape(x, y, width, height, h, u, face);
  }
}

// --- Colours -------------------------------------------------------------------------------------

u16 VGA_Color64K(u16 colour) {
  return colour;
}

u32 VGA_Color_64K_To_16M(u16 colour) {
  return Rgb565To888(colour);
}

u32 VGA_GetColor(const u8* p, int n) {
  return PicturePixel(VGA.bpp, p, n, Widen565::Shift);
}

u32 VGA_ScreenColor(u16 colour) {
  // The same number means different colours by model: 15 is white below model 5, (0, 109, 255) on
  // model 5, and from model 6 on an RGB565 value with only blue bits set.
  if (colour <= 255 && terminal_model() < 6) return rgb_pixel(colour_rgb(colour));
  return VGA_Rgb565Pixel(colour);
}

u32 VGA_Rgb565Pixel(u16 colour) {
  // Leaves out the palette test on purpose of the value's meaning: a dark picture pixel such as 15
  // would otherwise turn white on models below 5.
  return Rgb565Pixel(VGA.bpp, colour);
}

void VGA_Palette(int which) {
  // The first set holds numbers of VGA_colors, the second of WIN_colors: red is 40 = 32 + hue 8 in
  // one and 224 = 7 << 5 in the other. They fit only models below 6, since higher models read them
  // as RGB565. Nothing already drawn changes.
  bool first = which == 0;
  CRT_BLACK = 0;
  CRT_BLUE = first ? 1 : 3;
  CRT_RED = first ? 40 : 224;
  CRT_GREEN = first ? 48 : 28;
  CRT_WHITE = first ? 15 : 255;
  CRT_COLOR = first ? 24 : 146;
  INFO_COLOR = first ? 3 : 18;
  ALFA_COLOR = first ? 90 : 191;
  KEY_UP = first ? 29 : 219;
  KEY_DOWN = first ? 21 : 73;
  KEY_PUSH = first ? 16 : 0;
}

void VGA_OnOff(int) {}

// --- Pop-up windows ------------------------------------------------------------------------------

namespace {

// The save buffer starts with a copy of the record, followed by the saved rows without padding.
constexpr int WINDOW_RECORD = 14;

struct WindowPlace {
  int x, y, w, h;
};

// The window's place on the screen: pulled back to 0 when it would overhang, and cut to the
// screen when it is larger than the screen.
WindowPlace window_place(const u8* record) {
  int x = LoadLe<u16>(record + 4), y = LoadLe<u16>(record + 6);
  int w = LoadLe<u16>(record + 8), h = LoadLe<u16>(record + 10);
  // An overhanging window moves to the edge, not just far enough to fit: on a screen 800 wide, x
  // 700 with width 200 gives 0, not 600. A window wider than the screen makes the difference
  // negative, so x becomes 0 before the width is cut.
  if (x > VGA.width - w) x = 0;
  if (y > VGA.height - h) y = 0;
  w = std::min(w, static_cast<int>(VGA.width));
  h = std::min(h, static_cast<int>(VGA.height));
  return {x, y, w, h};
}

}  // namespace

int VGA_OpenWindow(const u8* record) {
  if (VGA.window != nullptr) return 1;
  WindowPlace p = window_place(record);
  std::size_t row_bytes =
      static_cast<std::size_t>(p.w) * static_cast<std::size_t>(bytes_per_pixel());
  u8* buffer =
      static_cast<u8*>(std::malloc(WINDOW_RECORD + row_bytes * static_cast<std::size_t>(p.h)));
  if (buffer == nullptr) return 0;
  // VGA_CloseWindow works out the place from this copy, so the caller may change or drop its
  // record while the window is open.
  std::memcpy(buffer, record, WINDOW_RECORD);
  VGA.window = buffer;
  int cursor_was_visible = mouse_visible;
  // The cursor must be off the screen before the rows are saved, or closing the window would paste
  // its old image back.
  HW_MouseHide();
  u16 fill = LoadLe<u16>(record + 12);
  u32 pixel = VGA_ScreenColor(fill);
  if (drawable()) {
    for (int r = 0; r < p.h; ++r) {
      std::memcpy(buffer + WINDOW_RECORD + row_bytes * static_cast<std::size_t>(r),
                  pixel_at(p.x, p.y + r), row_bytes);
      // Each row is saved before it is filled. The run includes both ends, hence the - 1; at width
      // 0 it would cover x - 1 and x, hence the test.
      if (fill != 0 && p.w > 0) PixelRun(VgaPixels(), p.x, p.x + p.w - 1, p.y + r, pixel);
    }
  }
  if (cursor_was_visible != 0) HW_MouseShow();
  return 1;
}

void VGA_CloseWindow() {
  if (VGA.window == nullptr) return;
  int cursor_was_visible = mouse_visible;
  HW_MouseHide();
  // Gives the same rectangle as at opening, provided the screen size has not changed in between;
  // the row size and the buffer layout depend on that.
  WindowPlace p = window_place(VGA.window);
  std::size_t row_bytes =
      static_cast<std::size_t>(p.w) * static_cast<std::size_t>(bytes_per_pixel());
  if (drawable()) {
    for (int r = 0; r < p.h; ++r)
      std::memcpy(pixel_at(p.x, p.y + r),
                  VGA.window + WINDOW_RECORD + row_bytes * static_cast<std::size_t>(r), row_bytes);
  }
  std::free(VGA.window);
  VGA.window = nullptr;
  if (cursor_was_visible != 0) HW_MouseShow();
}

// --- Software cursor and table symbol ------------------------------------------------------------

u32 VgaMousePixel(int x, int y, u32 colour) {
  // Read before drawing and returned in every case, so the caller can save it, also for
  // transparent pixels.
  u32 old = VGA_GetPixel(x, y);
  if (colour == 511) return old;  // transparent
  int model = terminal_model();
  // 271 is 256 + 15, white. It is chosen before the mask below, since 15 is not white in the
  // palette of model 5; below model 5 the mask turns 271 into 15. Above model 5 the other values
  // stay 256 + b and are drawn as RGB565.
  if (colour == 271) colour = model > 5 ? 65535 : model == 5 ? 255 : 271;
  // Below model 6 the cursor's colours are palette numbers: 256 + b is colour b.
  if (model <= 5) colour &= 0xFF;
  VGA_PutPixel(x, y, VGA_ScreenColor(static_cast<u16>(colour)));
  return old;
}

void MouseSetCursor(int x, int y, int draw) {
  // The branch is chosen anew at each call, so TableDown, X_Table and Y_Table should change only
  // while the cursor is hidden; otherwise the erase uses the other buffer or another place. This
  // branch also comes before the OPT_HIDE_CURSOR test, so a dragged symbol is drawn even with that
  // option set.
  if (WM_ProgNumber.get() == PROG_TABLE_EDITOR && TableDown != 0) {
    // X_Table and Y_Table are the pointer's offset within the symbol, which keeps the symbol at
    // the same place relative to the pointer.
    int ox = x - X_Table, oy = y - Y_Table;
    for (int c = 0; c < TABLE_W; ++c) {
      for (int r = 0; r < TABLE_H; ++r) {
        int i = c * TABLE_H + r;
        if (draw != 0) {
          m_table[i] = VGA_GetPixel(ox + c, oy + r);
          VGA_PutPixel(ox + c, oy + r, c_table[i]);
        } else {
          VGA_PutPixel(ox + c, oy + r, m_table[i]);
        }
      }
    }
    return;
  }
  if (Option(OPT_HIDE_CURSOR) != 0) return;
  for (int r = 0; r < CURSOR_H; ++r) {
    for (int c = 0; c < CURSOR_W; ++c) {
      u32& saved = cursor_save[r * CURSOR_W + c];
      if (draw != 0) {
        saved = VgaMousePixel(x + c, y + r, 256u + CursorByte(c, r));
      } else if (CursorByte(c, r) != 255) {
        VGA_PutPixel(x + c, y + r, saved);
      }
    }
  }
}

void HW_MouseShow() {
  // A second draw would save the cursor's own pixels as background, and hiding it would then leave
  // its image behind.
  if (mouse_visible != 0) return;
  MouseSetCursor(x_mouse, y_mouse, 1);
  mouse_visible = 1;
}

void HW_MouseHide() {
  if (mouse_visible == 0) return;
  MouseSetCursor(x_mouse, y_mouse, 0);
  mouse_visible = 0;
}

void HW_MouseCursor(int x, int y) {
  if (x == x_mouse && y == y_mouse) return;
  // The erase needs the old position, so it comes before the update. Drawing follows the erase, so
  // where the two places overlap the clean background is saved.
  if (mouse_visible != 0) MouseSetCursor(x_mouse, y_mouse, 0);
  x_mouse = x;
  y_mouse = y;
  if (mouse_visible != 0) MouseSetCursor(x_mouse, y_mouse, 1);
}

void HW_RW_Table(int x, int y) {
  // Takes what is on the screen at that moment: a visible cursor over the area becomes part of the
  // symbol. The column order matches the index in MouseSetCursor.
  for (int c = 0; c < TABLE_W; ++c)
    for (int r = 0; r < TABLE_H; ++r) c_table[c * TABLE_H + r] = VGA_GetPixel(x + c, y + r);
}

// --- Screen dumps --------------------------------------------------------------------------------

int VGA_ScreenDump() {
  if (!drawable()) return 0;
  std::time_t now = ClockCalendar();
  std::tm t{};
  localtime_r(&now, &t);
  char name[96];
  // The numbers are not padded: 5 March 2024, 9:07:02 gives "dump_d-5-3-2024_t-9-7-2.bmp". Two
  // dumps within one second get the same name.
  std::snprintf(name, sizeof name, "dump_d-%i-%i-%i_t-%i-%i-%i.bmp", t.tm_mday, t.tm_mon + 1,
                t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  std::string path = RootedPath(USB_MOUNT_POINT) + "/" + name;  // on the stick
  std::printf("make sreen-dump\n");

  const int bits = VGA.bpp == 32 ? 24 : 16;
  // Pixels are read back from the screen, so an open window and a visible cursor appear in the
  // dump.
  std::vector<u8> out =
      EncodeBmpScreen(VGA.width, VGA.height, bits, [](int x, int y) { return VGA_GetPixel(x, y); });
  bool ok = WriteWholeFile(path, out.data(), out.size());
  // Linux may hold written data in memory for a while, and a stick removed in that time would lack
  // it. The result returned depends on the file write alone.
  if (!UnderRoot()) ::sync();
  return ok ? 1 : 0;
}

int VGA_ScreenPng(const std::string& path) {
  // Also covers a framebuffer that could not be mapped, where LFB is null and must not reach the
  // writer.
  if (!drawable()) {
    std::printf("no screen to write to %s\n", path.c_str());
    return 0;
  }
  FbGeometry g;
  g.width = VGA.width;
  g.height = VGA.height;
  g.bpp = VGA.bpp;
  std::string error;
  if (!WriteFramebufferPng(path, LFB, g, error)) {
    std::printf("%s\n", error.c_str());
    return 0;
  }
  return 1;
}
