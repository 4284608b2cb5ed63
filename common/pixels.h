// The pixel layer of both programs: a mapped screen's memory seen through a small view
// (depth, panel size, drawing rotation, red/blue order), raw pixels, clipped runs and
// lines, colour gradients, the colour conversions of screen and picture pixels, and the
// placement and row drawing of pictures.
//
// Pixels are 16-bit RGB565 or 32-bit 0x00RRGGBB (0x00BBGGRR in the memory when `bgr` is set),
// row after row of the physical panel, panel_width pixels a row. Drawing coordinates are
// those of the rotated picture; every primitive drops what falls outside the drawing size or
// the memory. Each program keeps its own screen descriptor and builds a view of it for each
// call (the register's screen is never rotated); the view owns nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/jpeg_lib.h"

struct PixelScreen {
  std::uint8_t* memory = nullptr;  // the first pixel; nullptr: nothing is drawn
  std::size_t bytes = 0;           // bytes of `memory` that may be touched
  int bpp = 0;                     // 16 or 32; other depths draw nothing
  int panel_width = 0;             // physical pixels a row
  int panel_height = 0;            // physical rows
  int rotation = 0;                // quarter turns of the drawing, 0-3
  bool bgr = false;                // 32-bit pixels stored with red and blue swapped
  int width = 0;                   // drawing size (panel size, swapped for rotations 1 and 3)
  int height = 0;
};

// True when the view has memory and a depth it can draw.
bool PixelsDrawable(const PixelScreen& s);
// One pixel of the screen's format at drawing coordinates; ignored outside (read gives 0).
void PutPixel(const PixelScreen& s, int x, int y, std::uint32_t pixel);
std::uint32_t GetPixel(const PixelScreen& s, int x, int y);
// Inclusive runs of one pixel value, the ends in either order, clipped to the drawing size.
void PixelRun(const PixelScreen& s, int x0, int x1, int y, std::uint32_t pixel);
void PixelColumn(const PixelScreen& s, int y0, int y1, int x, std::uint32_t pixel);
// A one-pixel line from (x0, y0) to (x1, y1), both ends drawn: a run or column when
// straight, else the integer line of least error; pixels outside are dropped.
void PixelLine(const PixelScreen& s, int x0, int y0, int x1, int y1, std::uint32_t pixel);
// Every pixel of the panel.
void PixelFill(const PixelScreen& s, std::uint32_t pixel);

// --- Colours ------------------------------------------------------------------------------
// The RGB565 colour of 8-bit parts, from their high bits.
std::uint16_t Rgb565(int r, int g, int b);
// 8-bit parts as a pixel of a screen of `bpp` bits: 32-bit 0xRRGGBB, else RGB565.
std::uint32_t RgbPixel(int bpp, int r, int g, int b);
// An RGB565 colour as a pixel of a screen of `bpp` bits: widened with Rgb565To888
// (common/fb_standin.h) on 32-bit screens, as it stands otherwise.
std::uint32_t Rgb565Pixel(int bpp, std::uint16_t colour);
// Red and blue of a 32-bit colour swapped.
std::uint32_t SwapRedBlue(std::uint32_t colour);

// How a 2-byte (RGB565) picture pixel is widened for a 32-bit screen: each part shifted up
// with zero low bits (the register), or with the low bits of a non-zero part filled with
// ones as Rgb565To888 does (the service program).
enum class Widen565 { Shift, FillLowBits };
// A picture pixel of n bytes, blue first, as a pixel of a screen of `bpp` bits: 32-bit
// screens take 4 bytes as they stand, 3 as 0xRRGGBB, 2 as RGB565 widened by `widen`; other
// screens take 3 or 4 as RGB565 from blue, green, red and 2 as they stand; other n give 0.
std::uint32_t PicturePixel(int bpp, const std::uint8_t* p, int n, Widen565 widen);
// Draws `count` picture pixels of `bytes` bytes each (4-byte pixels from their second byte
// on, as BMP files hold them) from (x, y) to the right.
void DrawPictureRow(const PixelScreen& s, int x, int y, const std::uint8_t* pixels, int count,
                    int bytes, Widen565 widen);

// --- Text ---------------------------------------------------------------------------------
// Draws `count` character cells of 8 dots a row from (x, y) to the right, `rows` rows of
// each cell (cells[k][r], bit 7 the leftmost dot), each dot dot_w x dot_h pixels: set dots in
// `fore`, clear dots in `back`, or left alone without `with_back`.
void DrawGlyphs(const PixelScreen& s, int x, int y, const std::uint8_t (*cells)[16], int count,
                int rows, int dot_w, int dot_h, std::uint32_t fore, std::uint32_t back,
                bool with_back);

// --- Gradients ----------------------------------------------------------------------------
// 8-bit red, green and blue.
struct Rgb8 {
  int r = 0, g = 0, b = 0;
};
// Line i of n of a ramp from `face` towards the grey level `target`.
Rgb8 RgbStep(Rgb8 face, int target, int i, int n);
// A rectangle filled with lines whose colour runs from the face colour towards a grey level.
struct GradientStyle {
  bool columns = false;        // the lines are columns and the ramp runs over the width
  bool from_far_edge = false;  // line 0 lies at the bottom (right) edge, not the top (left)
  int shape = 0;  // 0 every line full length; 1 each line one pixel longer at both ends than
                  // the one before; 2 each one pixel shorter
  bool grow_within = false;  // shape 1: the first line is inset at both ends by the number
                             // of lines, so the lines stay inside; else the first line is
                             // full length and the later ones reach out beyond the rectangle
  int target = 255;          // the grey level the colour runs towards
  bool via_565 = false;      // each line's colour cut to RGB565 and widened back
  int corner_radius = 0;     // rounded corners: pixels outside the curve are left alone
};
// Line i of n is drawn in face + (target - face) * i / n, part by part. The rectangle is
// width x height at (x, y), already cut to the drawing size by the caller; pixels outside
// the drawing size are dropped.
void PixelGradient(const PixelScreen& s, int x, int y, int width, int height, Rgb8 face,
                   const GradientStyle& style);

// --- Pictures -----------------------------------------------------------------------------
// Where a picture of pic_w x pic_h goes when asked for at (x, y) in at most max_w x max_h
// pixels on a screen of screen_w x screen_h: drawn size the least of the three; x =
// PICTURE_CENTRED centres it; otherwise an x (y) that is negative or leaves too little room
// for the drawn width (height) becomes 0.
inline constexpr int PICTURE_CENTRED = 65535;
struct PicturePlacement {
  int x = 0, y = 0, w = 0, h = 0;
  bool centred = false;
};
PicturePlacement PlacePicture(int screen_w, int screen_h, int x, int y, int max_w, int max_h,
                              int pic_w, int pic_h);

// A JPEG picture decoded for drawing: its placement and the kept rows (the drawn window).
struct PlacedJpeg {
  PicturePlacement at;
  JpegWindow rows;
};
// Decodes the JPEG file at `path` (a path of this machine) into `out`, placed as PlacePicture
// says. A centred picture taller than the drawn height shows its bottom rows when
// `centred_shows_bottom` is set, else (and always when not centred) its top rows. false when
// the file cannot be opened or decoded (JpegDecodeWindow). The library must be open.
bool DecodePlacedJpeg(const std::string& path, int screen_w, int screen_h, int x, int y, int max_w,
                      int max_h, bool centred_shows_bottom, PlacedJpeg& out);
// Draws kept row r (0 the first drawn row) of a decoded picture.
void DrawPlacedJpegRow(const PixelScreen& s, const PlacedJpeg& j, int r);
