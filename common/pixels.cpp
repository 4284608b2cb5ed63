// The pixel layer of both programs (see pixels.h).
#include "common/pixels.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/fb_standin.h"

namespace {

// Draws pixels, lines, fills, text, gradients and pictures into the memory of a 16 or 32 bit
// screen; other depths draw nothing. Callers use drawing coordinates, which pixel_offset turns
// into a byte offset in the panel according to the rotation. Shapes end in PutPixel or, for
// unbroken runs, in fill_raw, and both stop at the end of the memory. Colours are built for the
// screen's depth first, and red and blue are swapped only when a value is stored or read back.
// JPEG pictures take two steps: DecodePlacedJpeg fixes the place and keeps the rows, then
// DrawPlacedJpegRow draws them one by one.
int bytes_per_pixel(const PixelScreen& s) {
  return s.bpp == 16 ? 2 : s.bpp == 32 ? 4 : 0;
}

bool inside(const PixelScreen& s, int x, int y) {
  return x >= 0 && y >= 0 && x < s.width && y < s.height;
}

// The byte offset of a drawing pixel (inside the drawing size) in the panel's memory.
std::size_t pixel_offset(const PixelScreen& s, int x, int y) {
  const std::size_t b = static_cast<std::size_t>(bytes_per_pixel(s));
  const std::size_t line = static_cast<std::size_t>(s.panel_width) * b;
  const std::size_t w = static_cast<std::size_t>(s.panel_width);
  const std::size_t h = static_cast<std::size_t>(s.panel_height);
  const std::size_t ux = static_cast<std::size_t>(x), uy = static_cast<std::size_t>(y);
  // Rotations 1 and 3 exchange the axes, so the drawing width must fit the panel's height and the
  // drawing height its width, or the unsigned subtractions wrap. On an 800 x 480 panel, drawing
  // pixel (10, 5) lands at column 5, row 469 for rotation 1 and at column 794, row 10 for rotation
  // 3.
  switch (s.rotation) {
    case 1:
      return (h - 1 - ux) * line + uy * b;
    case 2:
      return (w - 1 - ux) * b + (h - 1 - uy) * line;
    case 3:
      return ux * line + (w - 1 - uy) * b;
    default:
      return ux * b + uy * line;
  }
}

// The value stored in the memory for a pixel, and back.
std::uint32_t stored(const PixelScreen& s, std::uint32_t pixel) {
  // The swap is its own inverse, so GetPixel uses this same function to read a pixel back.
  return s.bpp == 32 && s.bgr ? SwapRedBlue(pixel) : pixel;
}

// Writes n pixels of stored value v from byte `at` on, as far as the memory reaches.
void fill_raw(const PixelScreen& s, std::size_t at, std::size_t n, std::uint32_t v) {
  const std::size_t b = static_cast<std::size_t>(bytes_per_pixel(s));
  if (at >= s.bytes) return;
  // Divides by the pixel size, so the callers must have checked PixelsDrawable. With 10 bytes left
  // and 4-byte pixels, at most 2 are written.
  n = std::min(n, (s.bytes - at) / b);
  std::uint8_t* p = s.memory + at;
  if (b == 2) {
    const auto v16 = static_cast<std::uint16_t>(v);
    // The typed fill needs an aligned address; otherwise each pixel is copied as bytes.
    if (reinterpret_cast<std::uintptr_t>(p) % alignof(std::uint16_t) == 0) {
      std::fill_n(reinterpret_cast<std::uint16_t*>(p), n, v16);
    } else {
      for (std::size_t i = 0; i < n; ++i) std::memcpy(p + 2 * i, &v16, 2);
    }
  } else if (reinterpret_cast<std::uintptr_t>(p) % alignof(std::uint32_t) == 0) {
    std::fill_n(reinterpret_cast<std::uint32_t*>(p), n, v);
  } else {
    for (std::size_t i = 0; i < n; ++i) std::memcpy(p + 4 * i, &v, 4);
  }
}

// True when (dx, dy), counted from the nearest corner of a rectangle with rounded corners of
// radius r, lies outside the curve.
bool outside_corner(int dx, int dy, int r) {
  if (dx >= r || dy >= r) return false;
  // Distances from the curve's centre to the pixel's centre, doubled to stay whole numbers. With r
  // = 4, pixel (0, 0) gives 49 + 49 = 98, above 64 and so outside; (1, 1) gives 25 + 25 = 50 and
  // is drawn.
  const int ax = 2 * r - 2 * dx - 1, ay = 2 * r - 2 * dy - 1;
  return ax * ax + ay * ay > 4 * r * r;
}

}  // namespace

bool PixelsDrawable(const PixelScreen& s) {
  return s.memory != nullptr && bytes_per_pixel(s) != 0;
}

void PutPixel(const PixelScreen& s, int x, int y, std::uint32_t pixel) {
  if (!PixelsDrawable(s) || !inside(s, x, y)) return;
  const std::size_t at = pixel_offset(s, x, y);
  // The memory may be shorter than the panel size suggests, so the pixel's last byte is checked as
  // well as its position.
  if (at + static_cast<std::size_t>(bytes_per_pixel(s)) > s.bytes) return;
  if (s.bpp == 16) {
    const auto v = static_cast<std::uint16_t>(pixel);
    std::memcpy(s.memory + at, &v, sizeof v);
  } else {
    const std::uint32_t v = stored(s, pixel);
    std::memcpy(s.memory + at, &v, sizeof v);
  }
}

// Outside the screen or the memory the result is 0, which cannot be told from a stored 0.
std::uint32_t GetPixel(const PixelScreen& s, int x, int y) {
  if (!PixelsDrawable(s) || !inside(s, x, y)) return 0;
  const std::size_t at = pixel_offset(s, x, y);
  if (at + static_cast<std::size_t>(bytes_per_pixel(s)) > s.bytes) return 0;
  if (s.bpp == 16) {
    std::uint16_t v;
    std::memcpy(&v, s.memory + at, sizeof v);
    return v;
  }
  std::uint32_t v;
  std::memcpy(&v, s.memory + at, sizeof v);
  return stored(s, v);
}

// Both ends are included and may come in either order.
void PixelRun(const PixelScreen& s, int x0, int x1, int y, std::uint32_t pixel) {
  if (!PixelsDrawable(s) || y < 0 || y >= s.height) return;
  if (x0 > x1) std::swap(x0, x1);
  x0 = std::max(x0, 0);
  x1 = std::min(x1, s.width - 1);
  if (x0 > x1) return;
  // Only without rotation do neighbouring x values lie next to each other in ascending memory,
  // which fill_raw needs.
  if (s.rotation == 0) {
    fill_raw(s, pixel_offset(s, x0, y), static_cast<std::size_t>(x1 - x0 + 1), stored(s, pixel));
    return;
  }
  for (int x = x0; x <= x1; ++x) PutPixel(s, x, y, pixel);
}

void PixelColumn(const PixelScreen& s, int y0, int y1, int x, std::uint32_t pixel) {
  if (!PixelsDrawable(s) || x < 0 || x >= s.width) return;
  if (y0 > y1) std::swap(y0, y1);
  y0 = std::max(y0, 0);
  y1 = std::min(y1, s.height - 1);
  for (int y = y0; y <= y1; ++y) PutPixel(s, x, y, pixel);
}

void PixelLine(const PixelScreen& s, int x0, int y0, int x1, int y1, std::uint32_t pixel) {
  if (y0 == y1) {
    PixelRun(s, x0, x1, y0, pixel);
    return;
  }
  if (x0 == x1) {
    PixelColumn(s, y0, y1, x0, pixel);
    return;
  }
  // Bresenham's line: err tracks how far the drawn steps are from the true line, and both tests
  // use the same e2, so one round can step in x and y. From (0, 0) to (3, 1) it draws (0, 0), (1,
  // 0), (2, 1), (3, 1).
  const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx - dy, x = x0, y = y0;
  for (;;) {
    PutPixel(s, x, y, pixel);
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

void PixelFill(const PixelScreen& s, std::uint32_t pixel) {
  if (!PixelsDrawable(s) || s.panel_width <= 0) return;
  const std::size_t line =
      static_cast<std::size_t>(s.panel_width) * static_cast<std::size_t>(bytes_per_pixel(s));
  const std::uint32_t v = stored(s, pixel);
  // Goes through the panel's own lines, so the rotation does not matter.
  for (int y = 0; y < s.panel_height; ++y)
    fill_raw(s, static_cast<std::size_t>(y) * line, static_cast<std::size_t>(s.panel_width), v);
}

// --- Colours ------------------------------------------------------------------------------

std::uint16_t Rgb565(int r, int g, int b) {
  // Keeps the upper 5, 6 and 5 bits: 255, 128, 0 gives 0xF800 | 0x0400 = 0xFC00.
  return static_cast<std::uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | ((b & 0xF8) >> 3));
}

std::uint32_t RgbPixel(int bpp, int r, int g, int b) {
  // Values outside 0 to 255 wrap instead of being limited: 256 becomes 0.
  r &= 0xFF;
  g &= 0xFF;
  b &= 0xFF;
  if (bpp == 32) return static_cast<std::uint32_t>(r << 16 | g << 8 | b);
  return Rgb565(r, g, b);
}

std::uint32_t Rgb565Pixel(int bpp, std::uint16_t colour) {
  return bpp == 32 ? Rgb565To888(colour) : colour;
}

std::uint32_t SwapRedBlue(std::uint32_t colour) {
  // Green and the top byte stay in place: 0x00112233 becomes 0x00332211.
  return (colour & 0xFF00FF00u) | (colour >> 16 & 0xFF) | (colour & 0xFF) << 16;
}

// Picture bytes come blue first, and a 2-byte pixel has its low byte first. A size other than 2, 3
// or 4 gives 0.
std::uint32_t PicturePixel(int bpp, const std::uint8_t* p, int n, Widen565 widen) {
  if (bpp == 32) {
    if (n == 4)
      return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) |
             static_cast<std::uint32_t>(p[3]) << 24;
    if (n == 3) return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
    if (n == 2) {
      const auto c = static_cast<std::uint32_t>(p[0] | p[1] << 8);
      if (widen == Widen565::FillLowBits) return Rgb565To888(static_cast<std::uint16_t>(c));
      // Shifting leaves the low bits empty, so 0xFFFF becomes 0xF8FCF8 and not full white.
      return ((c & 0x1F) * 8) | (((c >> 5) & 0x3F) * 4) << 8 | (((c >> 11) & 0x1F) * 8) << 16;
    }
    return 0;
  }
  if (n == 3 || n == 4) return Rgb565(p[2], p[1], p[0]);
  if (n == 2) return static_cast<std::uint32_t>(p[0] | p[1] << 8);
  return 0;
}

void DrawPictureRow(const PixelScreen& s, int x, int y, const std::uint8_t* pixels, int count,
                    int bytes, Widen565 widen) {
  for (int c = 0; c < count; ++c) {
    const std::uint8_t* p = pixels + static_cast<std::size_t>(c) * static_cast<std::size_t>(bytes);
    // Of a 4-byte pixel the first byte is skipped and the next three are taken as blue, green,
    // red, unlike in PicturePixel, which starts at the first.
    PutPixel(
        s, x + c, y,
        bytes == 4 ? PicturePixel(s.bpp, p + 1, 3, widen) : PicturePixel(s.bpp, p, bytes, widen));
  }
}

// --- Text ---------------------------------------------------------------------------------

void DrawGlyphs(const PixelScreen& s, int x, int y, const std::uint8_t (*cells)[16], int count,
                int rows, int dot_w, int dot_h, std::uint32_t fore, std::uint32_t back,
                bool with_back) {
  for (int r = 0; r < rows; ++r)
    for (int k = 0; k < count; ++k)
      for (int b = 0; b < 8; ++b) {
        // The highest bit is the leftmost dot. A cell has 16 bytes, so rows must not exceed 16.
        const bool set = (cells[k][r] & (0x80 >> b)) != 0;
        // Without a background, clear dots leave what is already on the screen.
        if (!set && !with_back) continue;
        const int px = x + (k * 8 + b) * dot_w, py = y + r * dot_h;
        for (int j = 0; j < dot_h; ++j)
          for (int i = 0; i < dot_w; ++i) PutPixel(s, px + i, py + j, set ? fore : back);
      }
}

// --- Gradients ----------------------------------------------------------------------------

Rgb8 RgbStep(Rgb8 face, int target, int i, int n) {
  // Avoids dividing by zero. Step 0 gives face itself and only step n would give target: from 100
  // to 200 with n = 4, steps 0 to 3 give 100, 125, 150 and 175.
  if (n <= 0) return face;
  return {face.r + (target - face.r) * i / n, face.g + (target - face.g) * i / n,
          face.b + (target - face.b) * i / n};
}

void PixelGradient(const PixelScreen& s, int x, int y, int width, int height, Rgb8 face,
                   const GradientStyle& style) {
  // The gradient has n lines of one colour each; length runs along a line.
  const int n = style.columns ? width : height;
  const int length = style.columns ? height : width;
  const int radius = style.corner_radius;
  for (int i = 0; i < n; ++i) {
    const int at = style.from_far_edge ? n - 1 - i : i;  // where line i lies
    const Rgb8 c = RgbStep(face, style.target, i, n);
    const std::uint32_t pixel =
        style.via_565 ? Rgb565Pixel(s.bpp, Rgb565(c.r, c.g, c.b)) : RgbPixel(s.bpp, c.r, c.g, c.b);
    // How far line i is drawn in at both ends; a negative inset makes it longer than the
    // rectangle. With length 10 and n = 3, shape 2 covers 0-9, 1-8, 2-7; shape 1 covers 3-6, 2-7,
    // 1-8 with grow_within, else 0-9, -1-10, -2-11.
    const int inset = style.shape == 1   ? (style.grow_within ? n - i : -i)
                      : style.shape == 2 ? i
                                         : 0;
    const int lo = inset, hi = length - 1 - inset;
    // The inset has passed the middle and nothing is left of this line.
    if (lo > hi) continue;
    if (radius <= 0) {
      if (style.columns) {
        PixelColumn(s, y + lo, y + hi, x + at, pixel);
      } else {
        PixelRun(s, x + lo, x + hi, y + at, pixel);
      }
      continue;
    }
    for (int k = lo; k <= hi; ++k) {
      const int px = style.columns ? x + at : x + k, py = style.columns ? y + k : y + at;
      // Distances to the nearest vertical and horizontal edge, so one test serves all four
      // corners.
      const int dx = std::min(px - x, x + width - 1 - px),
                dy = std::min(py - y, y + height - 1 - py);
      if (outside_corner(dx, dy, radius)) continue;
      PutPixel(s, px, py, pixel);
    }
  }
}

// --- Pictures -----------------------------------------------------------------------------

PicturePlacement PlacePicture(int screen_w, int screen_h, int x, int y, int max_w, int max_h,
                              int pic_w, int pic_h) {
  PicturePlacement p;
  // The smallest of screen, limit and picture size; a negative limit gives 0, an empty picture.
  p.w = std::max(0, std::min({screen_w, max_w, pic_w}));
  p.h = std::max(0, std::min({screen_h, max_h, pic_h}));
  p.centred = x == PICTURE_CENTRED;
  if (p.centred) {
    p.x = (screen_w - p.w) / 2;
    p.y = (screen_h - p.h) / 2;
  } else {
    // A place where the picture would stick out is replaced by 0, not moved just far enough: on a
    // screen 800 wide, a picture 300 wide at x = 600 goes to 0, as 600 is above 500.
    p.x = x < 0 || x > screen_w - p.w ? 0 : x;
    p.y = y < 0 || y > screen_h - p.h ? 0 : y;
  }
  return p;
}

bool DecodePlacedJpeg(const std::string& path, int screen_w, int screen_h, int x, int y, int max_w,
                      int max_h, bool centred_shows_bottom, PlacedJpeg& out) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (f == nullptr) return false;
  // The library must already be open; without it the result is false.
  return JpegDecodeWindow(
      f.get(),
      [&](const JpegPicture& p, JpegWindow& w) {
        // The placement needs the picture's size, which is known only here, after decoding has
        // started. It stays set in out even if a later row fails.
        out.at = PlacePicture(screen_w, screen_h, x, y, max_w, max_h, p.width, p.height);
        // Keeps the last rows of a picture that is too high: of 1000 rows with 600 shown, the
        // window starts at row 400.
        w.top = centred_shows_bottom && out.at.centred ? p.height - out.at.h : 0;
        w.width = out.at.w;
        w.height = out.at.h;
      },
      out.rows);
}

// Row r counts from the window's top and must lie below rows.height, as it is not checked here.
void DrawPlacedJpegRow(const PixelScreen& s, const PlacedJpeg& j, int r) {
  const JpegWindow& w = j.rows;
  const std::uint8_t* in = w.pixels.data() + static_cast<std::size_t>(r) *
                                                 static_cast<std::size_t>(w.width) *
                                                 static_cast<std::size_t>(w.components);
  // Decoded pixels have 3 or 4 bytes, so the widening of 2-byte pixels never applies.
  for (int c = 0; c < w.width; ++c, in += w.components)
    PutPixel(s, j.at.x + c, j.at.y + r, PicturePixel(s.bpp, in, w.components, Widen565::Shift));
}
