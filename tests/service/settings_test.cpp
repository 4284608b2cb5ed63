// The settings menu's file readers: the default logo resource unpacked line by line, the
// printer font's tables, and both fed with random damage for a bounded number of tries (under
// the sanitizers a read outside a file shows at once).
#include <gtest/gtest.h>

#include <random>

#include "service/dv_settings.h"

namespace {

using dvs::u8;
using Bytes = std::vector<u8>;

// A resource with the entry of letter 'F' (printer types other than 96 to 105) at 300.
Bytes resource(int height, int width, int packing, const Bytes& packed) {
  // 300 bytes of lead-in, an 8-byte header, then the packed data from 308 on.
  Bytes f(300 + 8 + packed.size(), 0);
  // The entry is a 24-bit offset, high byte first, counted from 0x8000: 300 is stored as 0x00812C
  // in bytes 69 to 71, around 'F' (70).
  const std::uint32_t v = 0x8000 + 300;
  f['F' - 1] = static_cast<u8>(v >> 16);
  f['F'] = static_cast<u8>(v >> 8);
  f['F' + 1] = static_cast<u8>(v);
  // The height takes two bytes, high byte first, while width and packing have one each, so a width
  // above 255 would be cut.
  f[302] = static_cast<u8>(height >> 8);
  f[303] = static_cast<u8>(height);
  f[304] = static_cast<u8>(width);
  f[305] = static_cast<u8>(packing);
  std::copy(packed.begin(), packed.end(), f.begin() + 308);
  return f;
}

TEST(LogoResource, UnpacksRunsByThePackingKind) {
  struct Case {
    const char* name;
    int height, width, packing;
    Bytes packed;
    bool good;
    // The unpacked bytes of all lines in a row, height times width of them; empty where the
    // resource is refused.
    Bytes lines;
  } cases[] = {
      {"kind 2 run", 1, 3, 2, {0x83, 0xFF}, true, {0xFF, 0xFF, 0xFF}},
      {"kind 2 literals and runs",
       2,
       3,
       2,
       {0x01, 0x82, 0x18, 0x7F, 0x82, 0x00},
       true,
       {0x01, 0x18, 0x18, 0x7F, 0x00, 0x00}},
      {"kind 1: bit 7 alone is a literal", 1, 3, 1, {0x83, 0xC2, 0x55}, true, {0x83, 0x55, 0x55}},
      {"run past the line", 1, 3, 2, {0x84, 0xFF}, false, {}},
      {"run across two lines", 2, 2, 2, {0x84, 0xFF}, false, {}},
      {"run byte last", 1, 3, 1, {0x01, 0x02, 0xC1}, false, {}},
      {"lines past the end", 3, 3, 2, {0x83, 0xFF}, false, {}},
      {"no packing", 1, 3, 0, {0x01, 0x02, 0x03}, false, {}},
      {"no width", 1, 0, 2, {0x83, 0xFF}, false, {}},
  };
  // In kind 2, bit 7 marks a run and the low bits count it: 0x83 0xFF gives three 0xFF. Kind 1
  // needs bits 7 and 6 both set: 0xC2 0x55 gives two 0x55, and 0x83 stands for itself. A run must
  // end within its line, so 0x84 is refused for two lines of 2 even though the four bytes would
  // fill them exactly.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes f = resource(c.height, c.width, c.packing, c.packed);
    int width = -1, height = -1;
    Bytes lines;
    EXPECT_EQ(dvs::DV_Unpack_Logo(f.data(), static_cast<std::uint32_t>(f.size()), 1, width, height,
                                  lines),
              c.good);
    EXPECT_EQ(lines, c.lines);
    if (c.good) {
      EXPECT_EQ(width, c.width);
      EXPECT_EQ(height, c.height);
    }
  }
}

TEST(LogoResource, EntryOffsetsOutsideTheFile) {
  Bytes f = resource(1, 3, 2, {0x83, 0xFF});
  int w = 0, h = 0;
  Bytes lines;
  // The first two lie below the base 0x8000. The third starts inside the 310-byte file, but its
  // 8-byte header would end at 313. The last is the largest value three bytes hold.
  for (std::uint32_t at : {0x000000u, 0x007FFFu, 0x8000u + 305u, 0xFFFFFFu}) {
    SCOPED_TRACE(at);
    f['F' - 1] = static_cast<u8>(at >> 16);
    f['F'] = static_cast<u8>(at >> 8);
    f['F' + 1] = static_cast<u8>(at);
    EXPECT_FALSE(
        dvs::DV_Unpack_Logo(f.data(), static_cast<std::uint32_t>(f.size()), 1, w, h, lines));
    EXPECT_TRUE(lines.empty());
  }
  // A file too short to hold the letter's offset, and none at all.
  EXPECT_FALSE(dvs::DV_Unpack_Logo(f.data(), 'F', 1, w, h, lines));
  EXPECT_FALSE(dvs::DV_Unpack_Logo(nullptr, 0, 1, w, h, lines));
}

TEST(PrinterFontFile, TablesMustLieInsideAFileOfItsSize) {
  // Builds a file whose two table offsets are 16-bit, high byte first, and counted from 0x8000:
  // printer 2000 is stored as 0x87 0xD0 in bytes 65 and 66.
  auto font = [](std::uint32_t printer, std::uint32_t display) {
    Bytes f(32768, 0);
    f[65] = static_cast<u8>((0x8000 + printer) >> 8);
    f[66] = static_cast<u8>(0x8000 + printer);
    f[86] = static_cast<u8>((0x8000 + display) >> 8);
    f[87] = static_cast<u8>(0x8000 + display);
    return f;
  };
  std::uint32_t p = 0, d = 0;
  // The display table takes 4520 bytes, so this offset is the last one that fits: it ends exactly
  // at 32768.
  Bytes good = font(2000, 32768 - 4520);
  EXPECT_TRUE(dvs::DV_Printer_Font_Tables(good.data(), 32768, p, d));
  EXPECT_EQ(p, 2000u);
  EXPECT_EQ(d, 32768u - 4520u);
  // The first two pairs put one table a single byte too far: 22017 + 10752 = 32769 and 28249 +
  // 4520 = 32769. 0x7FFF is the largest offset the 16-bit field can express.
  for (auto [printer, display] :
       {std::pair{32768u - 10752u + 1u, 0u}, {0u, 32768u - 4520u + 1u}, {0x7FFFu, 0u}}) {
    Bytes f = font(printer, display);
    EXPECT_FALSE(dvs::DV_Printer_Font_Tables(f.data(), 32768, p, d)) << printer << " " << display;
  }
  Bytes low = font(0, 0);
  low[65] = 0x7F;  // below 0x8000
  EXPECT_FALSE(dvs::DV_Printer_Font_Tables(low.data(), 32768, p, d));
  EXPECT_FALSE(dvs::DV_Printer_Font_Tables(good.data(), 32767, p, d));
}

// The seed is fixed, so a failing run can be repeated with the same damage.
TEST(LogoResource, RandomDamageNeverReadsOutside) {
  // Every unpacked logo fills whole lines; everything else is refused with nothing kept.
  std::mt19937 random(104);
  // Undamaged, this unpacks: each pair 0x83 0x83 is a run of three, three pairs fill a line of 9,
  // and 40 lines use 240 of the 400 bytes.
  const Bytes base = resource(40, 9, 2, Bytes(400, 0x83));
  for (int run = 0; run < 20000; ++run) {
    Bytes f = base;
    // The new length is 0 to 771 for a base of 708 bytes, so files are cut short or extended with
    // zeros. Up to seven bytes are then overwritten, except in an empty file, where the modulo
    // would divide by zero.
    f.resize(random() % (base.size() + 64));
    for (int k = random() % 8; k > 0 && !f.empty(); --k)
      f[random() % f.size()] = static_cast<u8>(random());
    // Shrinking f keeps its old memory, where a read past the end could go unnoticed.
    const std::vector<u8> exact(f.begin(), f.end());  // a buffer of exactly the file's size
    int w = 0, h = 0;
    Bytes lines;
    // Types 96 to 107: only 106 and 107 look up the 'F' entry that the base fills in.
    const u8 type = static_cast<u8>(96 + random() % 12);
    if (dvs::DV_Unpack_Logo(exact.data(), static_cast<std::uint32_t>(exact.size()), type, w, h,
                            lines)) {
      ASSERT_EQ(lines.size(), static_cast<std::size_t>(w) * h);
    } else {
      ASSERT_TRUE(lines.empty());
    }
    std::uint32_t p = 0, d = 0;
    // One random value fills the file and so gives both offsets their low byte; the high bytes are
    // then drawn separately.
    Bytes font(32768, static_cast<u8>(random()));
    font[65] = static_cast<u8>(random());
    font[86] = static_cast<u8>(random());
    if (dvs::DV_Printer_Font_Tables(font.data(), 32768, p, d)) {
      // An accepted offset must leave room for its whole table, 10752 bytes for the printer and
      // 4520 for the display.
      ASSERT_LE(p + 10752u, 32768u);
      ASSERT_LE(d + 4520u, 32768u);
    }
  }
}

}  // namespace
