// QR Code symbol encoder: mode segments, bit stream, Reed-Solomon check codewords,
// module placement, data masks with their penalty scores, format and version information.
// The output layout is described in qrcode.h.
#include "common/qrcode.h"

#include <cstring>

int m_nLevel = 0;
int QR_m_nVersion = 0;
int m_nSymbolSize = 0;
int m_nMaskingNo = -1;
int m_ncDataCodeWordBit = 0;
int m_ncAllCodeWord = 0;

namespace {

// --- The symbol tables of the QR Code standard ----------------------------------------------

// Codewords of each version.
constexpr int kTotalCodewords[QR_VERSION_MAX + 1] = {
    0,    26,   44,   70,   100,  134,  172,  196,  242,  292,  346,  404,  466,  532,
    581,  655,  733,  815,  901,  991,  1085, 1156, 1258, 1364, 1474, 1588, 1706, 1828,
    1921, 2051, 2185, 2323, 2465, 2611, 2761, 2876, 3034, 3196, 3362, 3532, 3706};

// Check codewords of one block, per level (L, M, Q, H) and version.
constexpr int kEccPerBlock[4][QR_VERSION_MAX + 1] = {
    {0,  7,  10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
     28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {0,  10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
     26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {0,  13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
     28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {0,  17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
     30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30}};

// Reed-Solomon blocks, per level and version.
constexpr int kBlocks[4][QR_VERSION_MAX + 1] = {
    {0, 1, 1, 1,  1,  1,  2,  2,  2,  2,  4,  4,  4,  4,  4,  6,  6,  6,  6,  7, 8,
     8, 9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
    {0,  1,  1,  1,  2,  2,  4,  4,  4,  5,  5,  5,  8,  9,  9,  10, 10, 11, 13, 14, 16,
     17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {0,  1,  1,  2,  2,  4,  4,  6,  6,  8,  8,  8,  10, 12, 16, 12, 17, 16, 18, 21, 20,
     23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {0,  1,  1,  2,  4,  4,  4,  5,  6,  8,  8,  11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
     25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81}};

// Centres of the alignment patterns (row and column coordinates), 0 = none.
constexpr int kAlignment[QR_VERSION_MAX + 1][7] = {{},
                                                   {},
                                                   {6, 18},
                                                   {6, 22},
                                                   {6, 26},
                                                   {6, 30},
                                                   {6, 34},
                                                   {6, 22, 38},
                                                   {6, 24, 42},
                                                   {6, 26, 46},
                                                   {6, 28, 50},
                                                   {6, 30, 54},
                                                   {6, 32, 58},
                                                   {6, 34, 62},
                                                   {6, 26, 46, 66},
                                                   {6, 26, 48, 70},
                                                   {6, 26, 50, 74},
                                                   {6, 30, 54, 78},
                                                   {6, 30, 56, 82},
                                                   {6, 30, 58, 86},
                                                   {6, 34, 62, 90},
                                                   {6, 28, 50, 72, 94},
                                                   {6, 26, 50, 74, 98},
                                                   {6, 30, 54, 78, 102},
                                                   {6, 28, 54, 80, 106},
                                                   {6, 32, 58, 84, 110},
                                                   {6, 30, 58, 86, 114},
                                                   {6, 34, 62, 90, 118},
                                                   {6, 26, 50, 74, 98, 122},
                                                   {6, 30, 54, 78, 102, 126},
                                                   {6, 26, 52, 78, 104, 130},
                                                   {6, 30, 56, 82, 108, 134},
                                                   {6, 34, 60, 86, 112, 138},
                                                   {6, 30, 58, 86, 114, 142},
                                                   {6, 34, 62, 90, 118, 146},
                                                   {6, 30, 54, 78, 102, 126, 150},
                                                   {6, 24, 50, 76, 102, 128, 154},
                                                   {6, 28, 54, 80, 106, 132, 158},
                                                   {6, 32, 58, 84, 110, 136, 162},
                                                   {6, 26, 54, 82, 110, 138, 166},
                                                   {6, 30, 58, 86, 114, 142, 170}};

// Bits of the character-count indicator per version group (1-9, 10-26, 27-40) and mode.
constexpr int kCountBits[3][4] = {{10, 9, 8, 8}, {12, 11, 16, 10}, {14, 13, 16, 12}};
constexpr int kModeIndicator[4] = {1, 2, 4, 8};
constexpr int kGroupFirst[3] = {1, 10, 27};
constexpr int kGroupLast[3] = {9, 26, 40};

// Error-correction level as coded in the format information.
constexpr int kLevelBits[4] = {1, 0, 3, 2};

constexpr QR_VERSIONINFO make_version_info(int v) {
  QR_VERSIONINFO info{};
  info.nVersionNo = v;
  info.ncAllCodeWord = kTotalCodewords[v];
  int count = 0;
  while (count < 7 && kAlignment[v][count] != 0) ++count;
  info.ncAlignPoint = count > 0 ? count - 1 : 0;
  for (int i = 1; i < count; ++i) info.nAlignPoint[i - 1] = kAlignment[v][i];
  for (int lv = 0; lv < 4; ++lv) {
    const int blocks = kBlocks[lv][v];
    const int ecc = kEccPerBlock[lv][v];
    const int shortLen = kTotalCodewords[v] / blocks;
    const int longCount = kTotalCodewords[v] % blocks;
    info.RS_BlockInfo1[lv] = {blocks - longCount, shortLen, shortLen - ecc};
    info.RS_BlockInfo2[lv] = {longCount, longCount ? shortLen + 1 : 0,
                              longCount ? shortLen + 1 - ecc : 0};
    info.ncDataCodeWord[lv] = kTotalCodewords[v] - blocks * ecc;
  }
  return info;
}

struct VersionTable {
  QR_VERSIONINFO v[QR_VERSION_MAX + 1];
};
constexpr VersionTable make_version_table() {
  VersionTable t{};
  for (int v = 1; v <= QR_VERSION_MAX; ++v) t.v[v] = make_version_info(v);
  return t;
}
constexpr VersionTable kVersionTable = make_version_table();

// Modules left for codewords once the function patterns are placed.
constexpr int data_modules(int v) {
  const int size = 4 * v + 17;
  int k = 0;
  while (k < 7 && kAlignment[v][k] != 0) ++k;
  int n = size * size - 3 * 64 - 31 - 2 * (size - 16);
  if (k > 0) n -= 25 * (k * k - 3) - 10 * (k - 2);
  if (v >= 7) n -= 36;
  return n;
}
constexpr bool totals_match_geometry() {
  for (int v = 1; v <= QR_VERSION_MAX; ++v) {
    const int bits = data_modules(v);
    if (bits / 8 != kTotalCodewords[v] || bits % 8 > 7) return false;
  }
  return true;
}
static_assert(totals_match_geometry(), "codeword table disagrees with the symbol geometry");
// Spot checks of the block structure against the standard's table.
static_assert(kVersionTable.v[5].RS_BlockInfo1[QR_LEVEL_Q].ncRSBlock == 2 &&
              kVersionTable.v[5].RS_BlockInfo1[QR_LEVEL_Q].ncAllCodeWord == 33 &&
              kVersionTable.v[5].RS_BlockInfo2[QR_LEVEL_Q].ncDataCodeWord == 16);
static_assert(kVersionTable.v[40].RS_BlockInfo1[QR_LEVEL_L].ncRSBlock == 19 &&
              kVersionTable.v[40].RS_BlockInfo2[QR_LEVEL_L].ncAllCodeWord == 149 &&
              kVersionTable.v[40].RS_BlockInfo2[QR_LEVEL_L].ncDataCodeWord == 119);
static_assert(kVersionTable.v[40].RS_BlockInfo1[QR_LEVEL_H].ncRSBlock == 20 &&
              kVersionTable.v[40].RS_BlockInfo2[QR_LEVEL_H].ncRSBlock == 61 &&
              kVersionTable.v[40].RS_BlockInfo1[QR_LEVEL_H].ncDataCodeWord == 15);
static_assert(kVersionTable.v[40].ncDataCodeWord[QR_LEVEL_L] == MAX_DATACODEWORD);

// --- GF(256) with the field polynomial x^8 + x^4 + x^3 + x^2 + 1 ---------------------------

struct GaloisTables {
  std::uint8_t exp[512];
  std::uint8_t log[256];
};
constexpr GaloisTables make_galois() {
  GaloisTables t{};
  int x = 1;
  for (int i = 0; i < 255; ++i) {
    t.exp[i] = static_cast<std::uint8_t>(x);
    t.log[x] = static_cast<std::uint8_t>(i);
    x <<= 1;
    if (x & 0x100) x ^= 0x11D;
  }
  for (int i = 255; i < 512; ++i) t.exp[i] = t.exp[i - 255];
  return t;
}
constexpr GaloisTables kGf = make_galois();

inline std::uint8_t gf_mul(std::uint8_t a, std::uint8_t b) {
  if (a == 0 || b == 0) return 0;
  return kGf.exp[kGf.log[a] + kGf.log[b]];
}

// --- Module flags of the work matrix ----------------------------------------------------

constexpr std::uint8_t kDark = 0x01;
constexpr std::uint8_t kFunction = 0x20;

int version_group(int version) {
  return version <= 9 ? 0 : version <= 26 ? 1 : 2;
}

// Characters of a segment: Kanji characters are two bytes each.
int segment_chars(const QrSegment& s) {
  return s.mode == QR_MODE_KANJI ? s.length / 2 : s.length;
}

// Bits of a segment of `chars` characters in `mode` in a version group, header included.
int GetBitLength(int mode, int chars, int group) {
  int data = 0;
  switch (mode) {
    case QR_MODE_NUMERAL:
      data = 10 * (chars / 3) + (chars % 3 == 0 ? 0 : chars % 3 == 1 ? 4 : 7);
      break;
    case QR_MODE_ALPHABET:
      data = 11 * (chars / 2) + 6 * (chars % 2);
      break;
    case QR_MODE_8BIT:
      data = 8 * chars;
      break;
    default:
      data = 13 * chars;
      break;
  }
  return 4 + kCountBits[group][mode] + data;
}

// Whether a segment of mode `outer` can take the characters of mode `inner`.
bool mode_holds(int outer, int inner) {
  if (outer == inner || outer == QR_MODE_8BIT) return true;
  return outer == QR_MODE_ALPHABET && inner == QR_MODE_NUMERAL;
}

// Characters of `length` bytes of mode `inner` when coded in mode `outer`.
int chars_in_mode(int outer, int inner, int length) {
  return (outer == QR_MODE_KANJI && inner == QR_MODE_KANJI) ? length / 2 : length;
}

// The bit stream writer.
struct BitWriter {
  std::uint8_t* buf;
  int bits;
};

}  // namespace

const QR_VERSIONINFO QR_VersionInfo[QR_VERSION_MAX + 1] = {
    kVersionTable.v[0],  kVersionTable.v[1],  kVersionTable.v[2],  kVersionTable.v[3],
    kVersionTable.v[4],  kVersionTable.v[5],  kVersionTable.v[6],  kVersionTable.v[7],
    kVersionTable.v[8],  kVersionTable.v[9],  kVersionTable.v[10], kVersionTable.v[11],
    kVersionTable.v[12], kVersionTable.v[13], kVersionTable.v[14], kVersionTable.v[15],
    kVersionTable.v[16], kVersionTable.v[17], kVersionTable.v[18], kVersionTable.v[19],
    kVersionTable.v[20], kVersionTable.v[21], kVersionTable.v[22], kVersionTable.v[23],
    kVersionTable.v[24], kVersionTable.v[25], kVersionTable.v[26], kVersionTable.v[27],
    kVersionTable.v[28], kVersionTable.v[29], kVersionTable.v[30], kVersionTable.v[31],
    kVersionTable.v[32], kVersionTable.v[33], kVersionTable.v[34], kVersionTable.v[35],
    kVersionTable.v[36], kVersionTable.v[37], kVersionTable.v[38], kVersionTable.v[39],
    kVersionTable.v[40]};

// --- Character classes ----------------------------------------------------------------------

// True for the digits 0-9.
bool IsNumeralData(unsigned char c) {
  return c >= '0' && c <= '9';
}

// True for the 45 characters of alphanumeric mode (digits, capitals, " $%*+-./:").
bool IsAlphabetData(unsigned char c) {
  return AlphabetToBinary(c) >= 0;
}

// True when the byte pair is a Shift-JIS character of Kanji mode: 0x8140-0x9FFC or
// 0xE040-0xEBBF with a second byte in 0x40-0xFC other than 0x7F.
bool IsKanjiData(unsigned char c1, unsigned char c2) {
  if (c2 < 0x40 || c2 > 0xFC || c2 == 0x7F) return false;
  const unsigned int wc = (static_cast<unsigned int>(c1) << 8) | c2;
  return (wc >= 0x8140 && wc <= 0x9FFC) || (wc >= 0xE040 && wc <= 0xEBBF);
}

// Value 0-44 of an alphanumeric-mode character, -1 for any other byte.
int AlphabetToBinary(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  switch (c) {
    case ' ':
      return 36;
    case '$':
      return 37;
    case '%':
      return 38;
    case '*':
      return 39;
    case '+':
      return 40;
    case '-':
      return 41;
    case '.':
      return 42;
    case '/':
      return 43;
    case ':':
      return 44;
    default:
      return -1;
  }
}

// The 13-bit Kanji-mode value of a Shift-JIS character (IsKanjiData true).
int KanjiToBinaly(unsigned int wc) {
  wc -= wc >= 0xE040 ? 0xC140 : 0x8140;
  return static_cast<int>(((wc >> 8) * 0xC0) + (wc & 0xFF));
}

namespace {

// Appends the `n` low bits of `value` to the stream, most significant first. The caller
// has checked that the stream holds them.
void SetBitStream(BitWriter& w, unsigned int value, int n) {
  for (int i = n - 1; i >= 0; --i, ++w.bits) {
    if ((value >> i) & 1) w.buf[w.bits / 8] |= static_cast<std::uint8_t>(0x80 >> (w.bits % 8));
  }
}

// Splits the text into mode segments for a version group and merges short segments into
// a neighbour while that saves bits. Returns the bits of all segments, or -1 when a
// segment is longer than its character-count indicator can say.
int EncodeSourceData(const unsigned char* text, int length, int group, bool kanji, QrWork& w) {
  // Maximal runs of one character class.
  int n = 0;
  for (int i = 0; i < length;) {
    int mode;
    int step = 1;
    if (kanji && i + 1 < length && IsKanjiData(text[i], text[i + 1])) {
      mode = QR_MODE_KANJI;
      step = 2;
    } else if (IsNumeralData(text[i])) {
      mode = QR_MODE_NUMERAL;
    } else if (IsAlphabetData(text[i])) {
      mode = QR_MODE_ALPHABET;
    } else {
      mode = QR_MODE_8BIT;
    }
    if (n > 0 && w.segment[n - 1].mode == mode) {
      w.segment[n - 1].length = static_cast<std::uint16_t>(w.segment[n - 1].length + step);
    } else {
      w.segment[n] = {static_cast<std::uint8_t>(mode), static_cast<std::uint16_t>(i),
                      static_cast<std::uint16_t>(step), static_cast<std::int16_t>(n - 1),
                      static_cast<std::int16_t>(n + 1)};
      ++n;
    }
    i += step;
  }
  if (n == 0) return -1;
  w.segment[n - 1].next = -1;
  w.nSegments = n;
  w.firstSegment = 0;

  auto bits_of = [group](int mode, int chars) { return GetBitLength(mode, chars, group); };
  // Give segment i the mode of a neighbour when that saves bits; neighbours of that mode
  // on either side join it.
  bool changed = true;
  while (changed) {
    changed = false;
    for (int i = w.firstSegment; i >= 0;) {
      QrSegment& s = w.segment[i];
      int best_mode = -1;
      int best_saving = 0;
      for (int side = 0; side < 2; ++side) {
        const int nb = side == 0 ? s.prev : s.next;
        if (nb < 0) continue;
        const int m = w.segment[nb].mode;
        if (m == s.mode || !mode_holds(m, s.mode)) continue;
        const QrSegment* left =
            s.prev >= 0 && w.segment[s.prev].mode == m ? &w.segment[s.prev] : nullptr;
        const QrSegment* right =
            s.next >= 0 && w.segment[s.next].mode == m ? &w.segment[s.next] : nullptr;
        int before = bits_of(s.mode, segment_chars(s));
        int chars = chars_in_mode(m, s.mode, s.length);
        if (left) {
          before += bits_of(m, segment_chars(*left));
          chars += segment_chars(*left);
        }
        if (right) {
          before += bits_of(m, segment_chars(*right));
          chars += segment_chars(*right);
        }
        const int saving = before - bits_of(m, chars);
        if (saving > best_saving) {
          best_saving = saving;
          best_mode = m;
        }
      }
      if (best_mode < 0) {
        i = s.next;
        continue;
      }
      s.mode = static_cast<std::uint8_t>(best_mode);
      // Join the neighbours of the new mode into segment i.
      if (s.prev >= 0 && w.segment[s.prev].mode == best_mode) {
        QrSegment& l = w.segment[s.prev];
        s.start = l.start;
        s.length = static_cast<std::uint16_t>(s.length + l.length);
        s.prev = l.prev;
        if (l.prev >= 0)
          w.segment[l.prev].next = static_cast<std::int16_t>(i);
        else
          w.firstSegment = i;
        --w.nSegments;
      }
      if (s.next >= 0 && w.segment[s.next].mode == best_mode) {
        QrSegment& r = w.segment[s.next];
        s.length = static_cast<std::uint16_t>(s.length + r.length);
        s.next = r.next;
        if (r.next >= 0) w.segment[r.next].prev = static_cast<std::int16_t>(i);
        --w.nSegments;
      }
      changed = true;
      i = s.next;
    }
  }

  int total = 0;
  for (int i = w.firstSegment; i >= 0; i = w.segment[i].next) {
    const QrSegment& s = w.segment[i];
    if (segment_chars(s) >= (1 << kCountBits[group][s.mode])) return -1;
    total += bits_of(s.mode, segment_chars(s));
  }
  return total;
}

// Writes the segments into the data bit stream.
void write_segments(const unsigned char* text, int group, QrWork& w, BitWriter& out) {
  for (int i = w.firstSegment; i >= 0; i = w.segment[i].next) {
    const QrSegment& s = w.segment[i];
    const unsigned char* p = text + s.start;
    const int chars = segment_chars(s);
    SetBitStream(out, static_cast<unsigned int>(kModeIndicator[s.mode]), 4);
    SetBitStream(out, static_cast<unsigned int>(chars), kCountBits[group][s.mode]);
    switch (s.mode) {
      case QR_MODE_NUMERAL:
        for (int k = 0; k < chars; k += 3) {
          const int take = chars - k < 3 ? chars - k : 3;
          unsigned int v = 0;
          for (int j = 0; j < take; ++j) v = v * 10 + static_cast<unsigned int>(p[k + j] - '0');
          SetBitStream(out, v, take == 3 ? 10 : take == 2 ? 7 : 4);
        }
        break;
      case QR_MODE_ALPHABET:
        for (int k = 0; k < chars; k += 2) {
          if (k + 1 < chars) {
            SetBitStream(
                out,
                static_cast<unsigned int>(AlphabetToBinary(p[k]) * 45 + AlphabetToBinary(p[k + 1])),
                11);
          } else {
            SetBitStream(out, static_cast<unsigned int>(AlphabetToBinary(p[k])), 6);
          }
        }
        break;
      case QR_MODE_8BIT:
        for (int k = 0; k < chars; ++k) SetBitStream(out, p[k], 8);
        break;
      default:
        for (int k = 0; k < chars; ++k) {
          const unsigned int wc = (static_cast<unsigned int>(p[2 * k]) << 8) | p[2 * k + 1];
          SetBitStream(out, static_cast<unsigned int>(KanjiToBinaly(wc)), 13);
        }
        break;
    }
  }
}

// The version for the text: `version` itself when it is given and holds the text, else
// the smallest version of the first group (starting with the group of `version`) whose
// capacity holds it; 0 when none does. The segments of the chosen group stay in `w`.
int GetEncodeVersion(int version, const unsigned char* text, int length, bool kanji, QrWork& w) {
  const int first_group = version_group(version == 0 ? 1 : version);
  for (int g = first_group; g < 3; ++g) {
    const int bits = EncodeSourceData(text, length, g, kanji, w);
    if (bits < 0) continue;
    const int bytes = (bits + 7) / 8;
    if (version != 0 && g == first_group &&
        QR_VersionInfo[version].ncDataCodeWord[m_nLevel] >= bytes) {
      m_ncDataCodeWordBit = bits;
      return version;
    }
    for (int v = kGroupFirst[g]; v <= kGroupLast[g]; ++v) {
      if (QR_VersionInfo[v].ncDataCodeWord[m_nLevel] >= bytes) {
        m_ncDataCodeWordBit = bits;
        return v;
      }
    }
  }
  return 0;
}

// The `ecc` Reed-Solomon check codewords of `count` data codewords: the remainder of
// data(x) * x^ecc divided by the generator polynomial with the roots a^0 .. a^(ecc-1).
void GetRSCodeWord(const std::uint8_t* data, int count, int ecc, std::uint8_t* check) {
  std::uint8_t gen[31] = {1};  // gen[0] is the coefficient of x^ecc; monic
  for (int i = 0; i < ecc; ++i) {
    // Multiply by (x + a^i).
    const std::uint8_t root = kGf.exp[i];
    for (int j = i + 1; j > 0; --j)
      gen[j] = static_cast<std::uint8_t>(gen[j] ^ gf_mul(gen[j - 1], root));
  }
  std::uint8_t rem[30] = {};
  for (int k = 0; k < count; ++k) {
    const std::uint8_t factor = static_cast<std::uint8_t>(data[k] ^ rem[0]);
    for (int j = 0; j < ecc; ++j) {
      const std::uint8_t next = j + 1 < ecc ? rem[j + 1] : 0;
      rem[j] = static_cast<std::uint8_t>(next ^ gf_mul(gen[j + 1], factor));
    }
  }
  for (int j = 0; j < ecc; ++j) check[j] = rem[j];
}

// Splits the data codewords into the blocks of the version and level, adds the check
// codewords of each block and interleaves them into w.byAllCodeWord.
void make_codewords(QrWork& w) {
  const QR_VERSIONINFO& vi = QR_VersionInfo[QR_m_nVersion];
  const QR_RS_BLOCKINFO& b1 = vi.RS_BlockInfo1[m_nLevel];
  const QR_RS_BLOCKINFO& b2 = vi.RS_BlockInfo2[m_nLevel];
  const int blocks = b1.ncRSBlock + b2.ncRSBlock;
  const int ecc = b1.ncAllCodeWord - b1.ncDataCodeWord;
  const int data_total = vi.ncDataCodeWord[m_nLevel];
  int src = 0;
  for (int b = 0; b < blocks; ++b) {
    const int count = b < b1.ncRSBlock ? b1.ncDataCodeWord : b2.ncDataCodeWord;
    for (int k = 0; k < count; ++k) {
      // The extra codeword of the longer blocks follows all the others.
      const int pos =
          k < b1.ncDataCodeWord ? k * blocks + b : b1.ncDataCodeWord * blocks + (b - b1.ncRSBlock);
      w.byAllCodeWord[pos] = w.byDataCodeWord[src + k];
    }
    std::uint8_t check[30];
    GetRSCodeWord(w.byDataCodeWord + src, count, ecc, check);
    for (int k = 0; k < ecc; ++k) w.byAllCodeWord[data_total + k * blocks + b] = check[k];
    src += count;
  }
  m_ncAllCodeWord = vi.ncAllCodeWord;
}

// --- Module placement --------------------------------------------------------------------

void set_function(QrWork& w, int x, int y, bool dark) {
  w.byModuleData[x][y] = static_cast<std::uint8_t>(kFunction | (dark ? kDark : 0));
}

// A finder pattern with its separator, top-left corner of the pattern at (x, y).
void SetFinderPattern(QrWork& w, int x, int y) {
  for (int dy = -1; dy <= 7; ++dy) {
    for (int dx = -1; dx <= 7; ++dx) {
      const int px = x + dx;
      const int py = y + dy;
      if (px < 0 || py < 0 || px >= m_nSymbolSize || py >= m_nSymbolSize) continue;
      const bool inside = dx >= 0 && dx <= 6 && dy >= 0 && dy <= 6;
      const bool ring = dx == 0 || dx == 6 || dy == 0 || dy == 6;
      const bool core = dx >= 2 && dx <= 4 && dy >= 2 && dy <= 4;
      set_function(w, px, py, inside && (ring || core));
    }
  }
}

// An alignment pattern centred at (x, y).
void SetAlignmentPattern(QrWork& w, int x, int y) {
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      const int d = dx * dx > dy * dy ? (dx < 0 ? -dx : dx) : (dy < 0 ? -dy : dy);
      set_function(w, x + dx, y + dy, d != 1);
    }
  }
}

// The two blocks of version information (versions 7 and up).
void SetVersionPattern(QrWork& w) {
  if (QR_m_nVersion < 7) return;
  const int bits = GetVersionInfo(QR_m_nVersion);
  for (int i = 0; i < 18; ++i) {
    const bool dark = (bits >> i) & 1;
    const int a = m_nSymbolSize - 11 + i % 3;
    const int b = i / 3;
    set_function(w, a, b, dark);  // the block left of the top-right finder
    set_function(w, b, a, dark);  // the block above the bottom-left finder
  }
}

// Writes the format information of the level and `mask` into its two places.
void SetFormatInfoPattern(QrWork& w, int mask) {
  const int bits = GetFormatInfo(m_nLevel, mask);
  const int size = m_nSymbolSize;
  for (int i = 0; i < 15; ++i) {
    const bool dark = (bits >> i) & 1;
    // Around the top-left finder.
    if (i < 6)
      set_function(w, 8, i, dark);
    else if (i < 8)
      set_function(w, 8, i + 1, dark);
    else if (i == 8)
      set_function(w, 7, 8, dark);
    else
      set_function(w, 14 - i, 8, dark);
    // Beside the top-right and bottom-left finders.
    if (i < 8)
      set_function(w, size - 1 - i, 8, dark);
    else
      set_function(w, 8, size - 15 + i, dark);
  }
  set_function(w, 8, size - 8, true);  // the dark module
}

// Places every function pattern; the format areas are reserved (filled later).
void SetFunctionModule(QrWork& w) {
  const int size = m_nSymbolSize;
  SetFinderPattern(w, 0, 0);
  SetFinderPattern(w, size - 7, 0);
  SetFinderPattern(w, 0, size - 7);
  for (int i = 8; i < size - 8; ++i) {
    set_function(w, i, 6, i % 2 == 0);
    set_function(w, 6, i, i % 2 == 0);
  }
  const QR_VERSIONINFO& vi = QR_VersionInfo[QR_m_nVersion];
  if (vi.ncAlignPoint > 0) {
    int pos[7] = {6};
    for (int i = 0; i < vi.ncAlignPoint; ++i) pos[i + 1] = vi.nAlignPoint[i];
    const int count = vi.ncAlignPoint + 1;
    for (int a = 0; a < count; ++a) {
      for (int b = 0; b < count; ++b) {
        const bool finder =
            (a == 0 && b == 0) || (a == 0 && b == count - 1) || (a == count - 1 && b == 0);
        if (!finder) SetAlignmentPattern(w, pos[a], pos[b]);
      }
    }
  }
  SetFormatInfoPattern(w, 0);
  SetVersionPattern(w);
}

// Lays the codewords into the free modules in the zigzag order: two-module columns from
// the right edge, upwards and downwards in turn, stepping over the vertical timing
// pattern; each codeword most significant bit first. Remainder modules stay light.
void SetCodeWordPattern(QrWork& w) {
  const int size = m_nSymbolSize;
  const int total_bits = m_ncAllCodeWord * 8;
  int bit = 0;
  for (int right = size - 1; right >= 1; right -= 2) {
    if (right == 6) right = 5;
    const bool upward = ((right + 1) & 2) == 0;
    for (int step = 0; step < size; ++step) {
      const int y = upward ? size - 1 - step : step;
      for (int j = 0; j < 2; ++j) {
        const int x = right - j;
        if (w.byModuleData[x][y] & kFunction) continue;
        bool dark = false;
        if (bit < total_bits) dark = (w.byAllCodeWord[bit / 8] >> (7 - bit % 8)) & 1;
        w.byModuleData[x][y] = dark ? kDark : 0;
        ++bit;
      }
    }
  }
}

bool mask_bit(int mask, int x, int y) {
  const int i = y;  // row
  const int j = x;  // column
  switch (mask) {
    case 0:
      return (i + j) % 2 == 0;
    case 1:
      return i % 2 == 0;
    case 2:
      return j % 3 == 0;
    case 3:
      return (i + j) % 3 == 0;
    case 4:
      return ((i / 2) + (j / 3)) % 2 == 0;
    case 5:
      return (i * j) % 2 + (i * j) % 3 == 0;
    case 6:
      return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
    default:
      return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
  }
}

// Inverts the data modules that `mask` selects (applying it twice undoes it).
void SetMaskingPattern(QrWork& w, int mask) {
  for (int x = 0; x < m_nSymbolSize; ++x) {
    for (int y = 0; y < m_nSymbolSize; ++y) {
      if (!(w.byModuleData[x][y] & kFunction) && mask_bit(mask, x, y))
        w.byModuleData[x][y] ^= kDark;
    }
  }
}

// Penalty score of the symbol as it stands: runs of five or more modules of one colour
// (3 + run - 5), 2 x 2 blocks of one colour (3 each), the finder-like pattern 1:1:3:1:1
// with four light modules on one side (40 each, the outside of the symbol counting as
// light) and the deviation of the dark share from one half (10 per 5 %).
int CountPenalty(const QrWork& w) {
  const int size = m_nSymbolSize;
  auto dark = [&](int x, int y) { return (w.byModuleData[x][y] & kDark) != 0; };
  int penalty = 0;
  for (int pass = 0; pass < 2; ++pass) {
    // pass 0 walks rows, pass 1 columns; at(a, b) is module b of line a.
    auto at = [&](int a, int b) { return pass == 0 ? dark(b, a) : dark(a, b); };
    for (int a = 0; a < size; ++a) {
      int run = 1;
      for (int b = 1; b <= size; ++b) {
        if (b < size && at(a, b) == at(a, b - 1)) {
          ++run;
          continue;
        }
        if (run >= 5) penalty += 3 + run - 5;
        run = 1;
      }
      for (int b = 0; b + 7 <= size; ++b) {
        if (!(at(a, b) && !at(a, b + 1) && at(a, b + 2) && at(a, b + 3) && at(a, b + 4) &&
              !at(a, b + 5) && at(a, b + 6)))
          continue;
        auto light_run = [&](int from) {
          for (int k = from; k < from + 4; ++k)
            if (k >= 0 && k < size && at(a, k)) return false;
          return true;
        };
        if (light_run(b - 4) || light_run(b + 7)) penalty += 40;
      }
    }
  }
  for (int x = 0; x + 1 < size; ++x) {
    for (int y = 0; y + 1 < size; ++y) {
      const bool c = dark(x, y);
      if (dark(x + 1, y) == c && dark(x, y + 1) == c && dark(x + 1, y + 1) == c) penalty += 3;
    }
  }
  int dark_count = 0;
  for (int x = 0; x < size; ++x)
    for (int y = 0; y < size; ++y) dark_count += dark(x, y);
  const int total = size * size;
  const int deviation = dark_count * 20 - total * 10;
  penalty += 10 * ((deviation < 0 ? -deviation : deviation) / total);
  return penalty;
}

// Builds the module matrix of the symbol: function patterns, codewords, the mask (the
// one with the lowest penalty, the lower number on a tie) and its format information.
void FormatModule(QrWork& w) {
  std::memset(w.byModuleData, 0, sizeof w.byModuleData);
  SetFunctionModule(w);
  SetCodeWordPattern(w);
  int best = 0;
  int best_penalty = -1;
  for (int mask = 0; mask < 8; ++mask) {
    SetMaskingPattern(w, mask);
    SetFormatInfoPattern(w, mask);
    const int p = CountPenalty(w);
    if (best_penalty < 0 || p < best_penalty) {
      best_penalty = p;
      best = mask;
    }
    SetMaskingPattern(w, mask);
  }
  m_nMaskingNo = best;
  SetMaskingPattern(w, best);
  SetFormatInfoPattern(w, best);
  for (int x = 0; x < m_nSymbolSize; ++x)
    for (int y = 0; y < m_nSymbolSize; ++y) w.byModuleData[x][y] &= kDark;
}

// Sets bit `pos` of the result (counted from the top bit of byte 0).
void putBitToPos(int pos, std::uint8_t* result) {
  result[pos / 8] |= static_cast<std::uint8_t>(0x80 >> (pos % 8));
}

int encode(int level, int version, const unsigned char* text, int length, std::uint8_t* result,
           bool kanji, QrWork& w) {
  m_nLevel = level;
  m_nMaskingNo = -1;
  const int v = GetEncodeVersion(version, text, length, kanji, w);
  if (v == 0 || (version != 0 && v > version)) return -1;
  QR_m_nVersion = v;
  m_nSymbolSize = 4 * v + 17;

  const int capacity = QR_VersionInfo[v].ncDataCodeWord[level];
  std::memset(w.byDataCodeWord, 0, sizeof w.byDataCodeWord);
  BitWriter out{w.byDataCodeWord, 0};
  write_segments(text, version_group(v), w, out);
  // Terminator (as much of it as fits), then zero bits to a byte boundary, then the pad
  // codewords 236 and 17 in turn.
  const int terminator = capacity * 8 - out.bits < 4 ? capacity * 8 - out.bits : 4;
  out.bits += terminator;
  int bytes = (out.bits + 7) / 8;
  for (int k = 0; bytes < capacity; ++k, ++bytes) w.byDataCodeWord[bytes] = k % 2 ? 17 : 236;

  make_codewords(w);
  FormatModule(w);
  for (int y = 0; y < m_nSymbolSize; ++y)
    for (int x = 0; x < m_nSymbolSize; ++x)
      if (w.byModuleData[x][y]) putBitToPos(m_nSymbolSize * y + x, result);
  return m_nSymbolSize;
}

}  // namespace

// Format information: 2 bits of level and 3 of mask, 10 BCH check bits (generator
// x^10 + x^8 + x^5 + x^4 + x^2 + x + 1), XORed with 101010000010010.
int GetFormatInfo(int level, int mask) {
  const int data = (kLevelBits[level & 3] << 3) | (mask & 7);
  int rem = data << 10;
  for (int i = 14; i >= 10; --i)
    if (rem & (1 << i)) rem ^= 0x537 << (i - 10);
  return ((data << 10) | rem) ^ 0x5412;
}

// Version information: 6 bits of version, 12 BCH check bits (generator
// x^12 + x^11 + x^10 + x^9 + x^8 + x^5 + x^2 + 1).
int GetVersionInfo(int version) {
  int rem = version << 12;
  for (int i = 17; i >= 12; --i)
    if (rem & (1 << i)) rem ^= 0x1F25 << (i - 12);
  return (version << 12) | rem;
}

int EncodeData(int level, int version, const char* text, int length, std::uint8_t* result,
               bool kanji, QrWork* work) {
  if (result == nullptr) return -1;
  std::memset(result, 0, QR_RESULT_BYTES);
  if (text == nullptr || level < 0 || level > 3 || version < 0 || version > QR_VERSION_MAX)
    return -1;
  if (length < 1) length = static_cast<int>(std::strlen(text));
  if (length < 1 || length > MAX_SOURCE_CHARS) return -1;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  if (work != nullptr) return encode(level, version, bytes, length, result, kanji, *work);
  QrWork local;
  return encode(level, version, bytes, length, result, kanji, local);
}
