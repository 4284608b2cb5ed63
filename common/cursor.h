// The mouse cursor of both programs: a 16 x 24 arrow, one byte a pixel: 0 the outline, 15
// the fill, 255 the background (left as it is).
#pragma once

#include <cstdint>

inline constexpr int CURSOR_W = 16;
inline constexpr int CURSOR_H = 24;

// 'B' outline, 'W' fill, '.' background.
inline constexpr const char* CURSOR_ARROW[CURSOR_H] = {
    "B...............", "BB..............", "BWB.............", "BWWB............",
    "BWWWB...........", "BWWWWB..........", "BWWWWWB.........", "BWWWWWWB........",
    "BWWWWWWWB.......", "BWWWWWWWWB......", "BWWWWWWWWWB.....", "BWWWWWWWWWWB....",
    "BWWWWWWBBBBBB...", "BWWWBWWB........", "BWWBBWWB........", "BWB..BWWB.......",
    "BB...BWWB.......", "B.....BWWB......", "......BWWB......", ".......BWWB.....",
    ".......BWWB.....", "........BB......", "................", "................"};

// The cursor byte of pixel (x, y) of the arrow: 0, 15 or 255.
constexpr std::uint8_t CursorByte(int x, int y) {
  const char c = CURSOR_ARROW[y][x];
  return c == 'B' ? 0 : c == 'W' ? 15 : 255;
}
