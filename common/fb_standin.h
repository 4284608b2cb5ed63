// The framebuffer stand-in of a PC and pictures of a framebuffer as PNG files.
//
// Under a root (JPOS_ROOT) the screen "/dev/fb0" is a regular file of the screen's size,
// mapped like the device; the frame-buffer ioctls fail on it, so its geometry comes from the
// root's settings file "/sim/fb0.conf" (text, one setting a line, '#' starts a comment):
//
//     width=1024
//     height=768
//     bpp=16
//
// A missing file means 1024 x 768 at 16 bits per pixel. Pixels are stored as on the
// terminal: row after row without padding, 16-bit RGB565 or 32-bit 0x00RRGGBB, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct FbGeometry {
  int width = 1024;  // pixels, 1..4096
  int height = 768;  // pixels, 1..4096
  int bpp = 16;      // bits per pixel: 8, 16, 24 or 32 (the register draws on 16 and 32)
};

// The settings file of the stand-in, as a terminal path (RootedPath maps it).
inline constexpr const char* FB_STANDIN_SETTINGS = "/sim/fb0.conf";

// Reads the stand-in's geometry from the root's settings file into `g`. A missing file
// gives the defaults and true; a file that cannot be read, an unknown setting or a value
// out of range gives false and says why in `error`.
bool ReadFbStandInGeometry(FbGeometry& g, std::string& error);

// The 8-bit red, green and blue of an RGB565 colour as 0x00RRGGBB: each component that is
// not zero gets its low bits filled with ones, so that full intensity becomes 255.
constexpr std::uint32_t Rgb565To888(std::uint16_t c) {
  std::uint32_t r = (c >> 11) & 0x1F, g = (c >> 5) & 0x3F, b = c & 0x1F;
  r = r != 0 ? (r << 3) | 7 : 0;
  g = g != 0 ? (g << 2) | 3 : 0;
  b = b != 0 ? (b << 3) | 7 : 0;
  return r << 16 | g << 8 | b;
}

// The colour of pixel `i` (counted row after row) of a framebuffer laid out as above, as
// 0x00RRGGBB: 16-bit pixels widened with Rgb565To888, 32-bit pixels as they stand. `bpp` is
// 16 or 32; the caller keeps `i` inside the picture.
inline std::uint32_t FbPixelRgb(const std::uint8_t* pixels, std::size_t i, int bpp) {
  if (bpp == 16)
    return Rgb565To888(static_cast<std::uint16_t>(pixels[2 * i] | pixels[2 * i + 1] << 8));
  return static_cast<std::uint32_t>(pixels[4 * i] | pixels[4 * i + 1] << 8 |
                                    pixels[4 * i + 2] << 16);
}

// Writes the picture of a framebuffer (`pixels`, laid out as above, g.width x g.height)
// as an 8-bit RGB PNG file at `path` (replacing it). 16-bit pixels are widened with
// Rgb565To888; depths other than 16 and 32 are refused. false with `error` set on failure.
bool WriteFramebufferPng(const std::string& path, const std::uint8_t* pixels, const FbGeometry& g,
                         std::string& error);
