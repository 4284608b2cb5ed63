// The glyph table of the register's resource file (see font8x16.h).
#include "common/font8x16.h"

// Finds the glyph table through a little-endian word holding its offset plus 0x8000 (0x8123 gives
// 0x123), setting offset only when the whole table fits in the file.
bool JrfGlyphTable(const std::uint8_t* file, std::size_t len, std::size_t& offset) {
  if (file == nullptr || len < JRF_OFFSET_AT + 2) return false;
  const std::size_t word = static_cast<std::size_t>(file[JRF_OFFSET_AT]) |
                           static_cast<std::size_t>(file[JRF_OFFSET_AT + 1]) << 8;
  if (word < 0x8000) return false;
  const std::size_t at = word - 0x8000;
  if (at > len || len - at < JRF_GLYPH_TABLE_BYTES) return false;
  offset = at;
  return true;
}
