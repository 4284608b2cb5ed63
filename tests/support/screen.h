// Test support for the screen: the framebuffer stand-in of a temporary root at a chosen
// size, its pixels as RGB, and a small double-byte font file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

// Writes the root's fb0.conf for w x h at bpp bits and opens the screen (VGA_Init).
void OpenTestScreen(const TempRoot& root, int w, int h, int bpp);
// VGA_Exit and a clean descriptor.
void CloseTestScreen();
// Every pixel of the screen as 0x00RRGGBB, row after row.
std::vector<std::uint32_t> ScreenRgb();
// The pixel at (x, y) as 0x00RRGGBB.
std::uint32_t RgbAt(int x, int y);
// A colour of the register (RGB565, or a palette number on models up to 5) as RgbAt reads
// it once drawn on this screen.
std::uint32_t RgbOf(std::uint16_t colour);

// Row r (0-15) of glyph i of the test font: left byte in bits 15-8, right byte in 7-0.
std::uint16_t TestGlyphRow(std::uint32_t i, int r);
// Writes a PC Screen Font (extended header, 16 x 16 glyphs) of `count` glyphs of
// TestGlyphRow to `path`.
void WriteTestPsf(const std::string& path, std::uint32_t count);

// Expects the screen to equal the golden picture `name` (a PNG path below the source tree,
// e.g. "tests/core/golden/scene.png"); with JPOS_UPDATE_GOLDEN set in the environment the
// picture is written first. A golden picture is looked at by eye once when it is made.
void ExpectScreenMatchesGolden(const std::string& name);

// Reads an 8-bit RGB PNG into 0x00RRGGBB pixels; false when it cannot be read.
bool ReadPngRgb(const std::string& path, int& w, int& h, std::vector<std::uint32_t>& rgb);

// The centre of key `key`'s rectangle on the register screen of terminal model `model` at
// w x h (screen type 0), from the register's own key geometry; the memories and the screen
// descriptor are left as they were.
struct ScreenPoint {
  int x, y;
};
ScreenPoint KeyCentre(int key, int model = 4, int w = 1024, int h = 768);
// Key `key`'s whole rectangle likewise.
struct ScreenRect {
  int x, y, w, h;
};
ScreenRect KeyRectangle(int key, int model = 4, int w = 1024, int h = 768);
// The origin of screen area `area` (1-7) likewise.
ScreenPoint AreaOrigin(int area, int model = 4, int w = 1024, int h = 768);

// Whether `text` stands at (x, y) of a picture `w` pixels wide (0x00RRGGBB, row after row) in
// the register's built-in font (rows 0-14 of its 8 x 16 glyphs), each dot dw pixels wide and
// dh tall: every pixel of a dot differs from `paper`, every other pixel of the cells is paper.
bool TextAt(const std::vector<std::uint32_t>& shot, int w, int x, int y, const std::string& text,
            std::uint32_t paper, int dw = 1, int dh = 1);

// Where `text` stands anywhere in the picture in the register's font, its dots dw x dh pixels
// (the paper the colour of the first cell's top-left pixel); the centre of the text, or
// {-1, -1} when it stands nowhere.
ScreenPoint FindText(const std::vector<std::uint32_t>& shot, int w, const std::string& text,
                     int dw = 1, int dh = 1);

// The running register's screen under `root` as fbshot pictures it (0x00RRGGBB, row after
// row); empty when it could not be taken within timeout_ms or is not w x h.
std::vector<std::uint32_t> FbShot(const TempRoot& root, int w, int h, int timeout_ms = 20000);

// Taps the screen pixels `points` one after the other (an uncalibrated panel) through
// touchsim on the register running under `root`; a failure of touchsim fails the test.
void TouchAt(const TempRoot& root, const std::vector<ScreenPoint>& points, int timeout_ms = 20000);

// The count of pixels in which two pictures of the 1024 x 768 register screen of model 4
// differ, but for info button 1, where the clock ticks; -1 when their sizes differ.
int DifferingButTheClock(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b);

// The 1024 x 768 screen of the register under `root` once it shows what `what` accepts and
// the register has finished drawing it: two shots in a row that agree but for the clock (a
// shot taken while a change is still being drawn is no reference to compare with later).
// Empty when none came within timeout_ms.
std::vector<std::uint32_t> SettledShot(
    const TempRoot& root, const std::function<bool(const std::vector<std::uint32_t>&)>& what,
    int timeout_ms = 20000);
