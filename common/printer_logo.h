// The two logos the receipt printer on the subcontroller board keeps, as the service program
// writes, reads and prints them and the board simulator stores them.
//
// Writing a line: printer data 0x1C '&', the logo (0 or 1), the width in bytes, the line
// number (two bytes, low byte first) and the width's bytes (8 pixels a byte, lowest bit
// leftmost). A write with width 0 and line 0 clears the logo. Printing: 0x1C '%' and '0' + the
// logo (normal), 'p' + the logo (double), 0x80 + the logo (inverted).
//
// Information ("LJ" [logo], LOGO_INFO_SIZE bytes after the ACK): bytes 0 and 1 the lines
// stored (low byte first), byte 2 the width in bytes, the rest 0. A line ("LK" [logo, line
// (2, low byte first)]): its bytes after the ACK; a line not stored is refused.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t LOGO_ESC = 0x1C;
inline constexpr std::uint8_t LOGO_WRITE = '&';
inline constexpr std::uint8_t LOGO_PRINT = '%';
inline constexpr int LOGO_INFO_SIZE = 16;
inline constexpr int LOGO_INFO_LINES = 0;  // u16, low byte first
inline constexpr int LOGO_INFO_WIDTH = 2;
inline constexpr int LOGO_LINE_MAX = 256;
inline constexpr int LOGO_WRITE_HEAD = 6;  // 0x1C '&' logo width line (2)
