// Character shapes of the customer displays on the subcontroller board, shared by the
// register (which draws into them) and the board simulator (which reads them back).
//
// Wire formats (must not change):
//   7-segment display ("VD" command): one code byte per digit, bit 0 segment a (top), then
//   b, c, d, e, f clockwise, bit 6 segment g (middle); the point byte that follows each code
//   is 4 for a point, 2 for a comma, 0 for none.
//   Graphic display ("GX" command): each text line is a row of 8-pixel-high cells of
//   DISPLAY_CELL_WIDTH pixel columns; one byte per pixel column, bit 0 the top pixel row.
#pragma once

#include <cstddef>
#include <cstdint>

// 7-segment codes of the characters '-' to 'Z' (46 codes) and 'a' to 'z' (26 codes).
extern const std::uint8_t VFD_CHAR[46];
extern const std::uint8_t VFD_CHAR_LOWER[26];
// The code of one character (0, all segments off, for characters without a shape).
std::uint8_t SegmentCode(char c);
// The character a code shows best ('0'-'9' and capitals first); ' ' for an unknown code.
char SegmentChar(std::uint8_t code);

// Pixel columns of one character cell of the graphic display.
inline constexpr std::size_t DISPLAY_CELL_WIDTH = 5;
// The DISPLAY_CELL_WIDTH column bytes of a character: ' ' to 'Z' and '_' have their own
// shapes, small letters are drawn as capitals, every other character as '?'.
const std::uint8_t* DisplayGlyph(char c);
// The character whose shape equals the DISPLAY_CELL_WIDTH bytes at `cells` ('?' for none).
char DisplayGlyphChar(const std::uint8_t* cells);
