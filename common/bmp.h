// BMP pictures, shared by the register and the service program: the two headers, where the
// pixel rows lie, and a screen written as a BMP file.
//
// File format (little-endian; read and written, must not change): the 14-byte file header
// ("BM", u32 file size, u32 reserved, u32 offset of the pixel data) and the 40-byte
// information header (u32 size 40, i32 width, i32 height (negative: rows top-down), u16
// planes, u16 bits per pixel, u32 compression, u32 image size, i32 horizontal and vertical
// pixels per metre, u32 colours used, u32 important colours); then the rows, bottom-up, blue
// before green before red.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

inline constexpr std::size_t BMP_FILE_HEADER = 14;
inline constexpr std::size_t BMP_INFO_HEADER = 40;
inline constexpr std::size_t BMP_HEADERS = BMP_FILE_HEADER + BMP_INFO_HEADER;

struct BmpHeader {
  std::uint16_t type = 0;  // "BM" = 19778
  std::uint32_t file_size = 0;
  std::uint32_t reserved = 0;
  std::uint32_t data_offset = 0;
  std::uint32_t info_size = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t planes = 0;
  std::uint16_t bits = 0;
  std::uint32_t compression = 0;
  std::uint32_t image_size = 0;
  std::int32_t x_ppm = 0, y_ppm = 0;
  std::uint32_t colours = 0, important = 0;
};

// The fields of the 54 header bytes at `bytes`.
BmpHeader DecodeBmpHeader(const std::uint8_t* bytes);
// The first 54 bytes of the file at `path` (a path of this machine) into `raw` and `h`; false
// when they cannot be read.
bool ReadBmpHeader(const std::string& path, BmpHeader& h, std::uint8_t* raw = nullptr);

// Where the pixel rows of a picture lie.
struct BmpRows {
  int width = 0;
  int height = 0;  // rows, always positive
  bool top_down = false;
  int bytes_per_pixel = 0;  // 1 up to 8 bits, 2 up to 16, 3 up to 24, else 4
  std::size_t row_length = 0;
  // The file offset of picture row r (0 the top row).
  std::uint64_t RowOffset(std::uint64_t data_offset, int r) const {
    const std::uint64_t file_row =
        top_down ? static_cast<std::uint64_t>(r) : static_cast<std::uint64_t>(height - 1 - r);
    return data_offset + file_row * row_length;
  }
};
// The rows of a picture whose pixel data ends at byte `data_end` of its file: the row
// length is (data_end - data offset) / height, so padded rows are read as the file pads
// them. true with `rows` set when the header has "BM", a width and a height of 1 to 65535,
// data that begins inside the file, and rows of at least width x bytes per pixel; false for
// anything else (a height of 0 included).
bool BmpRowLayout(const BmpHeader& h, std::uint64_t data_end, BmpRows& rows);
// Reads the first n bytes of picture row r (0 the top row) of the open file into `out`;
// false when the file ends before them.
bool ReadBmpRow(std::FILE* file, const BmpRows& rows, std::uint64_t data_offset, int r,
                std::uint8_t* out, std::size_t n);

// A width x height screen as the bytes of a BMP file, 24 bits (blue, green, red from a
// 0x00RRGGBB pixel) or 16 bits (an RGB565 pixel written as RGB555: blue, the top five bits of
// green, red); rows bottom-up, each padded to 4 bytes; 3779 pixels per metre. `pixel(x, y)`
// gives the screen's pixel.
std::vector<std::uint8_t> EncodeBmpScreen(int width, int height, int bits,
                                          const std::function<std::uint32_t(int, int)>& pixel);
