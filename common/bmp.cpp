// BMP pictures (see bmp.h).
#include "common/bmp.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t le32(const std::uint8_t* p) {
  // The top byte is widened to unsigned before its shift, because 128 or more shifted by 24 would
  // not fit a signed int.
  return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) |
         static_cast<std::uint32_t>(p[3]) << 24;
}

void put16(std::vector<std::uint8_t>& v, std::uint32_t value) {
  v.push_back(static_cast<std::uint8_t>(value));
  v.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& v, std::uint32_t value) {
  put16(v, value & 0xFFFF);
  put16(v, value >> 16);
}

}  // namespace

// Reads bytes 0 to 53 of `b` without checking anything; BmpRowLayout later judges the type and the
// sizes.
BmpHeader DecodeBmpHeader(const std::uint8_t* b) {
  BmpHeader h;
  h.type = le16(b);
  h.file_size = le32(b + 2);
  h.reserved = le32(b + 6);
  h.data_offset = le32(b + 10);
  h.info_size = le32(b + 14);
  h.width = static_cast<std::int32_t>(le32(b + 18));
  h.height = static_cast<std::int32_t>(le32(b + 22));
  h.planes = le16(b + 26);
  h.bits = le16(b + 28);
  h.compression = le32(b + 30);
  h.image_size = le32(b + 34);
  h.x_ppm = static_cast<std::int32_t>(le32(b + 38));
  h.y_ppm = static_cast<std::int32_t>(le32(b + 42));
  h.colours = le32(b + 46);
  h.important = le32(b + 50);
  return h;
}

// `h` and `raw` are touched only after a full read, so a short file leaves both as they were.
// `raw` needs room for BMP_HEADERS bytes.
bool ReadBmpHeader(const std::string& path, BmpHeader& h, std::uint8_t* raw) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  std::uint8_t bytes[BMP_HEADERS];
  if (f == nullptr || std::fread(bytes, 1, sizeof bytes, f.get()) != sizeof bytes) return false;
  h = DecodeBmpHeader(bytes);
  if (raw != nullptr) std::copy(bytes, bytes + sizeof bytes, raw);
  return true;
}

bool BmpRowLayout(const BmpHeader& h, std::uint64_t data_end, BmpRows& rows) {
  // Widened before the negation, since the lowest 32-bit value has no positive counterpart.
  const std::int64_t height = h.height < 0 ? -static_cast<std::int64_t>(h.height) : h.height;
  if (h.type != 0x4D42 || h.width <= 0 || h.width > 65535 || height <= 0 || height > 65535 ||
      h.data_offset > data_end)
    return false;
  BmpRows r;
  r.width = h.width;
  r.height = static_cast<int>(height);
  r.top_down = h.height < 0;
  r.bytes_per_pixel = h.bits <= 8 ? 1 : h.bits <= 16 ? 2 : h.bits <= 24 ? 3 : 4;
  // The stride comes from the data size, not the width, so row padding is included: 128 data bytes
  // over 4 rows give 32, enough for 10 pixels of 3 bytes. The check of data_offset above keeps
  // this subtraction from wrapping.
  r.row_length =
      static_cast<std::size_t>((data_end - h.data_offset) / static_cast<std::uint64_t>(height));
  if (r.row_length <
      static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.bytes_per_pixel))
    return false;
  rows = r;
  return true;
}

// False also when fewer than `n` bytes remain; `out` may then be partly filled.
bool ReadBmpRow(std::FILE* file, const BmpRows& rows, std::uint64_t data_offset, int r,
                std::uint8_t* out, std::size_t n) {
  return std::fseek(file, static_cast<long>(rows.RowOffset(data_offset, r)), SEEK_SET) == 0 &&
         std::fread(out, 1, n, file) == n;
}

std::vector<std::uint8_t> EncodeBmpScreen(int w, int h, int bits,
                                          const std::function<std::uint32_t(int, int)>& pixel) {
  const std::uint32_t bytes = bits == 24 ? 3 : 2;
  // Rounds the row up to a multiple of 4: 5 pixels of 3 bytes make 15, stored as 16.
  const std::uint32_t row_bytes = (static_cast<std::uint32_t>(w) * bytes + 3) & ~3u;
  std::vector<std::uint8_t> out;
  out.reserve(BMP_HEADERS + static_cast<std::size_t>(row_bytes) * static_cast<std::size_t>(h));
  out.push_back('B');
  out.push_back('M');
  put32(out, row_bytes * static_cast<std::uint32_t>(h) + BMP_HEADERS);
  put32(out, 0);
  put32(out, BMP_HEADERS);
  put32(out, BMP_INFO_HEADER);
  put32(out, static_cast<std::uint32_t>(w));
  put32(out, static_cast<std::uint32_t>(h));
  put16(out, 1);
  // A `bits` other than 24 is written as 16.
  put16(out, bytes * 8);
  put32(out, 0);
  put32(out, 0);
  put32(out, 3779);
  put32(out, 3779);
  put32(out, 0);
  put32(out, 0);
  // Rows go out bottom first, as the positive height in the header implies.
  for (int y = h - 1; y >= 0; --y) {
    const std::size_t start = out.size();
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = pixel(x, y);
      if (bytes == 3) {
        out.push_back(static_cast<std::uint8_t>(p));
        out.push_back(static_cast<std::uint8_t>(p >> 8));
        out.push_back(static_cast<std::uint8_t>(p >> 16));
      } else {
        // Turns 5-6-5 into 5-5-5: the low five bits stay, the rest moves down one and the lowest
        // bit of the middle field is masked off, so 0x07E0 becomes 0x03E0.
        put16(out, (p & 0x1F) | ((p >> 1) & 0x7FE0));
      }
    }
    // Fills the row with zeros up to row_bytes, keeping the total equal to the size in the header.
    out.resize(start + row_bytes, 0);
  }
  return out;
}
