// The QR Code encoder: the worked examples of the standard, format and version
// information, capacities, the choice of version and mode, and a round trip of random
// texts through a real decoder (zbarimg of Debian's zbar-tools).
#include "common/qrcode.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/program.h"

namespace {

struct Symbol {
  int size = -1;
  std::vector<std::uint8_t> bits = std::vector<std::uint8_t>(QR_RESULT_BYTES);
  bool dark(int column, int row) const {
    const int k = size * row + column;
    return (bits[k / 8] >> (7 - k % 8)) & 1;
  }
};

// QrWork is large; keep it off the test's stack.
QrWork& work() {
  static QrWork w;
  return w;
}

Symbol encode(int level, int version, const std::string& text, bool kanji = false) {
  Symbol s;
  s.size = EncodeData(level, version, text.data(), static_cast<int>(text.size()), s.bits.data(),
                      kanji, &work());
  return s;
}

std::vector<int> codewords() {
  return {work().byAllCodeWord, work().byAllCodeWord + m_ncAllCodeWord};
}

// The format bits of the standard's table, by level (L, M, Q, H) and mask.
constexpr int kFormatTable[4][8] = {
    {0x77C4, 0x72F3, 0x7DAA, 0x789D, 0x662F, 0x6318, 0x6C41, 0x6976},
    {0x5412, 0x5125, 0x5E7C, 0x5B4B, 0x45F9, 0x40CE, 0x4F97, 0x4AA0},
    {0x355F, 0x3068, 0x3F31, 0x3A06, 0x24B4, 0x2183, 0x2EDA, 0x2BED},
    {0x1689, 0x13BE, 0x1CE7, 0x19D0, 0x0762, 0x0255, 0x0D0C, 0x083B}};

TEST(QrCode, CodewordsOfTheStandardsExamples) {
  struct Case {
    const char* text;
    int level;
    std::vector<int> expected;
  } cases[] = {
      {"01234567", QR_LEVEL_M, {0x10, 0x20, 0x0C, 0x56, 0x61, 0x80, 0xEC, 0x11, 0xEC,
                                0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xA5, 0x24,
                                0xD4, 0xC1, 0xED, 0x36, 0xC7, 0x87, 0x2C, 0x55}},
      {"HELLO WORLD", QR_LEVEL_M, {0x20, 0x5B, 0x0B, 0x78, 0xD1, 0x72, 0xDC, 0x4D, 0x43,
                                   0x40, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xC4, 0x23,
                                   0x27, 0x77, 0xEB, 0xD7, 0xE7, 0xE2, 0x5D, 0x17}},
      {"HELLO WORLD", QR_LEVEL_Q, {0x20, 0x5B, 0x0B, 0x78, 0xD1, 0x72, 0xDC, 0x4D, 0x43,
                                   0x40, 0xEC, 0x11, 0xEC, 0xA8, 0x48, 0x16, 0x52, 0xD9,
                                   0x36, 0x9C, 0x00, 0x2E, 0x0F, 0xB4, 0x7A, 0x10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(encode(c.level, 0, c.text).size, 21);
    EXPECT_EQ(codewords(), c.expected);
  }
  // The standard's example symbol of "01234567" at 1-M uses mask 010.
  encode(QR_LEVEL_M, 1, "01234567");
  EXPECT_EQ(m_nMaskingNo, 2);
}

// Reads the two copies of the format information out of a symbol.
void format_bits(const Symbol& s, int& first, int& second) {
  first = second = 0;
  for (int i = 0; i < 15; ++i) {
    const bool a = i < 6    ? s.dark(8, i)
                   : i < 8  ? s.dark(8, i + 1)
                   : i == 8 ? s.dark(7, 8)
                            : s.dark(14 - i, 8);
    const bool b = i < 8 ? s.dark(s.size - 1 - i, 8) : s.dark(8, s.size - 15 + i);
    first |= a << i;
    second |= b << i;
  }
}

TEST(QrCode, FormatInformationMatchesTheStandardsTable) {
  for (int level = 0; level < 4; ++level)
    for (int mask = 0; mask < 8; ++mask)
      EXPECT_EQ(GetFormatInfo(level, mask), kFormatTable[level][mask]) << level << "/" << mask;
  // In the symbol: both copies, for the mask the encoder chose, and the dark module.
  for (int level = 0; level < 4; ++level) {
    const Symbol s = encode(level, 3, "format information " + std::to_string(level));
    int first, second;
    format_bits(s, first, second);
    EXPECT_EQ(first, kFormatTable[level][m_nMaskingNo]);
    EXPECT_EQ(second, first);
    EXPECT_TRUE(s.dark(8, s.size - 8));
  }
}

TEST(QrCode, VersionInformation) {
  struct Case {
    int version, bits;
  } cases[] = {{7, 0x07C94}, {8, 0x085BC}, {10, 0x0A4D3}, {40, 0x28C69}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetVersionInfo(c.version), c.bits) << c.version;
    const Symbol s = encode(QR_LEVEL_H, c.version, "v");
    ASSERT_EQ(s.size, 4 * c.version + 17);
    int top_right = 0, bottom_left = 0;
    for (int i = 0; i < 18; ++i) {
      top_right |= s.dark(s.size - 11 + i % 3, i / 3) << i;
      bottom_left |= s.dark(i / 3, s.size - 11 + i % 3) << i;
    }
    EXPECT_EQ(top_right, c.bits) << c.version;
    EXPECT_EQ(bottom_left, c.bits) << c.version;
  }
  // Below version 7 those areas carry data, not version information.
  EXPECT_EQ(encode(QR_LEVEL_L, 6, "v").size, 41);
}

// A text of `n` characters of one mode.
std::string text_of(int mode, int n) {
  switch (mode) {
    case QR_MODE_NUMERAL:
      return std::string(static_cast<std::size_t>(n), '7');
    case QR_MODE_ALPHABET:
      return std::string(static_cast<std::size_t>(n), 'Q');
    case QR_MODE_8BIT:
      return std::string(static_cast<std::size_t>(n), 'q');
    default: {
      std::string s;
      for (int k = 0; k < n; ++k) s += "\x93\xFA";
      return s;
    }
  }
}

TEST(QrCode, CapacityOfEachModeAtLevelL) {
  // The standard's capacities in characters at level L (numeric, alphanumeric, 8-bit,
  // Kanji) at the edges of the three groups of count-indicator lengths.
  struct Case {
    int version;
    int capacity[4];
  } cases[] = {{1, {41, 25, 17, 10}},         {9, {552, 335, 230, 141}},
               {10, {652, 395, 271, 167}},    {26, {3283, 1990, 1367, 842}},
               {27, {3517, 2132, 1465, 902}}, {40, {7089, 4296, 2953, 1817}}};
  for (const Case& c : cases) {
    for (int mode = 0; mode < 4; ++mode) {
      SCOPED_TRACE(testing::Message() << "version " << c.version << " mode " << mode);
      const int n = c.capacity[mode];
      const bool kanji = mode == QR_MODE_KANJI;
      EXPECT_EQ(encode(QR_LEVEL_L, 0, text_of(mode, n), kanji).size, 4 * c.version + 17);
      EXPECT_EQ(encode(QR_LEVEL_L, c.version, text_of(mode, n), kanji).size, 4 * c.version + 17);
      const int bigger = encode(QR_LEVEL_L, 0, text_of(mode, n + 1), kanji).size;
      if (c.version == 40)
        EXPECT_EQ(bigger, -1);
      else
        EXPECT_EQ(bigger, 4 * (c.version + 1) + 17);
      EXPECT_EQ(encode(QR_LEVEL_L, c.version, text_of(mode, n + 1), kanji).size, -1);
    }
  }
}

TEST(QrCode, VersionChoiceAndRefusals) {
  struct Case {
    int level, version;
    std::string text;
    int length;  // passed as it is; -2 = the text's size
    int size;
  } cases[] = {
      {QR_LEVEL_L, 0, "ABCDEFGHIJ0123456789", -2, 21},  // 20 of 25 alphanumerics
      {QR_LEVEL_L, 0, "abcdefghijklmnopqrst", -2, 25},  // 20 bytes, 17 fit version 1
      {QR_LEVEL_L, 0, "nul-ended", 0, 21},              // length below 1: up to the NUL
      {QR_LEVEL_L, 5, "fits version 1", -2, 37},        // an explicit version is kept
      {QR_LEVEL_H, 12, "0", -2, 65},                    // ... at the start of a group too
      {QR_LEVEL_M, 1, std::string(40, 'x'), -2, -1},    // needs version 3
      {QR_LEVEL_M, 0, "", 0, -1},                       // empty
      {QR_LEVEL_M, 0, "", -1, -1},
      {-1, 0, "x", -2, -1},  // no such level
      {4, 0, "x", -2, -1},
      {QR_LEVEL_M, 41, "x", -2, -1},  // no such version
      {QR_LEVEL_M, -1, "x", -2, -1},
      {QR_LEVEL_H, 0, std::string(3000, 'x'), -2, -1},  // fits no version
      {QR_LEVEL_L, 0, std::string(8000, '1'), -2, -1},  // longer than any symbol holds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text.substr(0, 20) << " v" << c.version);
    std::vector<std::uint8_t> result(QR_RESULT_BYTES, 0xAA);
    const int length = c.length == -2 ? static_cast<int>(c.text.size()) : c.length;
    EXPECT_EQ(EncodeData(c.level, c.version, c.text.c_str(), length, result.data()), c.size);
    if (c.size < 0) {
      EXPECT_EQ(result, std::vector<std::uint8_t>(QR_RESULT_BYTES, 0));
    }
  }
  EXPECT_EQ(EncodeData(QR_LEVEL_L, 0, "x", 1, nullptr), -1);
}

TEST(QrCode, ModesAndSegments) {
  struct Case {
    std::string text;
    bool kanji;
    int first_mode_indicator;
    int bits;  // bits of all segments
  } cases[] = {
      {"0123456789", false, 1, 4 + 10 + 34},
      {"HELLO WORLD", false, 2, 4 + 9 + 61},
      {"hello", false, 4, 4 + 8 + 40},
      // Accented letters of the register's code pages form Shift-JIS pairs: 8-bit unless
      // Kanji mode is asked for.
      {"\x82\x85", false, 4, 4 + 8 + 16},
      {"\x82\x85", true, 8, 4 + 8 + 13},
      {"\x93\xFA\x96\x7B", true, 8, 4 + 8 + 26},
      // A single digit inside 8-bit text stays in the 8-bit segment ...
      {"a1b", false, 4, 4 + 8 + 24},
      // ... a long run of digits gets a segment of its own.
      {"abc0123456789012345678def", false, 4, 36 + (4 + 10 + 64) + 36},
      // Digits between letters of alphanumeric mode are coded as alphanumerics.
      {"AB12CD", false, 2, 4 + 9 + 33},
      // A Kanji character between bytes is cheaper as two bytes.
      {"ab\x93\xFA"
       "cd",
       true, 4, 4 + 8 + 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_GT(encode(QR_LEVEL_L, 0, c.text, c.kanji).size, 0);
    EXPECT_EQ(work().byDataCodeWord[0] >> 4, c.first_mode_indicator);
    EXPECT_EQ(m_ncDataCodeWordBit, c.bits);
  }
}

// --- Round trip through zbarimg ----------------------------------------------------------

const char* const kZbarimg = "/usr/bin/zbarimg";

// Writes the symbol as a PGM picture: 4 pixels per module, a quiet zone of 4 modules.
void write_pgm(const Symbol& s, const std::string& path) {
  const int scale = 4;
  const int quiet = 4;
  const int width = (s.size + 2 * quiet) * scale;
  std::ofstream out(path, std::ios::binary);
  out << "P5 " << width << " " << width << " 255\n";
  for (int y = 0; y < width; ++y) {
    for (int x = 0; x < width; ++x) {
      const int c = x / scale - quiet;
      const int r = y / scale - quiet;
      const bool dark = c >= 0 && r >= 0 && c < s.size && r < s.size && s.dark(c, r);
      out.put(static_cast<char>(dark ? 0 : 255));
    }
  }
}

// The decoder's bytes for a picture (raw, without any character-set conversion). Only QR
// codes are looked for: with every symbology on, the decoder now and then reads a linear
// barcode into the texture of a QR symbol.
std::string decode(const std::string& path) {
  int status;
  return RunTool(
      {kZbarimg, "--nodbus", "-q", "--raw", "-Sdisable", "-Sqrcode.enable", "-Sbinary", path},
      status);
}

// A random text of about `n` bytes: 0 digits, 1 alphanumerics, 2 any bytes, 3 Shift-JIS
// Kanji, 4 runs of all of these.
std::string random_text(int kind, int n, std::mt19937& rng) {
  const std::string alnum = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto kanji_pair = [&](std::string& s) {
    int c1, c2;
    do {
      c1 = pick(0, 1) ? pick(0x81, 0x9F) : pick(0xE0, 0xEB);
      c2 = pick(0x40, 0xFC);
    } while (c2 == 0x7F || (c1 == 0xEB && c2 > 0xBF));
    s += static_cast<char>(c1);
    s += static_cast<char>(c2);
  };
  std::string s;
  while (static_cast<int>(s.size()) < n) {
    const int k = kind == 4 ? pick(0, 3) : kind;
    const int run = kind == 4 ? pick(1, 12) : 1;
    for (int r = 0; r < run; ++r) {
      if (k == 0)
        s += static_cast<char>('0' + pick(0, 9));
      else if (k == 1)
        s += alnum[static_cast<std::size_t>(pick(0, 44))];
      else if (k == 2)
        s += static_cast<char>(pick(0, 255));
      else
        kanji_pair(s);
    }
  }
  s.resize(static_cast<std::size_t>(n));
  if (kind == 3 && n % 2) s.pop_back();
  return s;
}

// Bytes of a text of `kind` that surely fit a version and level (a lower bound, so that
// the explicit version must be used as asked).
int room_for(int kind, int version, int level) {
  const int bits = QR_VersionInfo[version].ncDataCodeWord[level] * 8 - 4 - 16;
  switch (kind) {
    case 0:
      return bits * 3 / 10;
    case 1:
      return bits * 2 / 11;
    case 3:
      return bits / 13 * 2;
    default:
      return bits / 8 - (kind == 4 ? bits / 8 / 4 : 0);  // runs cost their headers
  }
}

TEST(QrCode, RandomTextsDecodeToThemselves) {
  ASSERT_EQ(access(kZbarimg, X_OK), 0) << "zbarimg missing: run tools/setup";
  TempRoot dir;
  std::mt19937 rng(20240613);
  // 60 symbols: every version 1 to 40 at least once, each level with each kind of text
  // three times.
  for (int j = 0; j < 60; ++j) {
    const int level = j % 4;
    const int kind = (j / 4) % 5;
    const int version = j % 40 + 1;
    const int room = room_for(kind, version, level);
    const int n = std::uniform_int_distribution<int>(room / 2 + 1, room)(rng);
    const std::string text = random_text(kind, n, rng);
    SCOPED_TRACE(testing::Message() << "version " << version << " level " << level << " kind "
                                    << kind << " bytes " << text.size());
    const Symbol s = encode(level, version, text, kind >= 3);
    ASSERT_EQ(s.size, 4 * version + 17);
    const std::string path = (dir.path() / ("qr" + std::to_string(j) + ".pgm")).string();
    write_pgm(s, path);
    EXPECT_EQ(decode(path), text);
  }
}

}  // namespace
