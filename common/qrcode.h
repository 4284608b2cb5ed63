// QR Code symbol encoder (model 2, versions 1 to 40, levels L, M, Q, H), shared by the
// register program and the service program.
//
// The result is a bit-packed module matrix that the print and screen code reads:
// row after row, each row `m_nSymbolSize` bits, rows not padded; module (column c, row r)
// is bit m_nSymbolSize * r + c counted from the most significant bit of byte 0; 1 = dark.
// That layout is the interface to the printers' raster code and must not change.
#pragma once

#include <cstdint>

inline constexpr int QR_LEVEL_L = 0;
inline constexpr int QR_LEVEL_M = 1;
inline constexpr int QR_LEVEL_Q = 2;
inline constexpr int QR_LEVEL_H = 3;

inline constexpr int QR_MODE_NUMERAL = 0;
inline constexpr int QR_MODE_ALPHABET = 1;
inline constexpr int QR_MODE_8BIT = 2;
inline constexpr int QR_MODE_KANJI = 3;

inline constexpr int QR_VERSION_MAX = 40;
inline constexpr int MAX_MODULESIZE = 177;     // modules per side of a version 40 symbol
inline constexpr int QR_RESULT_BYTES = 3917;   // 177 * 177 bits rounded up to bytes
inline constexpr int MAX_ALLCODEWORD = 3706;   // codewords of a version 40 symbol
inline constexpr int MAX_DATACODEWORD = 2956;  // data codewords of version 40, level L
inline constexpr int MAX_SOURCE_CHARS = 7089;  // the most characters a symbol holds (digits)

// One kind of Reed-Solomon block of a version and level: the number of such blocks, the
// codewords of one block and the data codewords among them.
struct QR_RS_BLOCKINFO {
  int ncRSBlock;
  int ncAllCodeWord;
  int ncDataCodeWord;
};

// Everything the encoder needs to know of one version (37 values): its number, its
// codewords, the data codewords per level, the alignment-pattern centres after the
// first one (always 6), and per level the two block kinds (shorter blocks first; the
// second kind has a count of 0 where all blocks are alike).
struct QR_VERSIONINFO {
  int nVersionNo;
  int ncAllCodeWord;
  int ncDataCodeWord[4];
  int ncAlignPoint;
  int nAlignPoint[6];
  QR_RS_BLOCKINFO RS_BlockInfo1[4];
  QR_RS_BLOCKINFO RS_BlockInfo2[4];
};
// Index 1 to 40 by version; entry 0 is unused.
extern const QR_VERSIONINFO QR_VersionInfo[QR_VERSION_MAX + 1];

// One mode segment of the source text: mode, first byte, length in bytes.
struct QrSegment {
  std::uint8_t mode;
  std::uint16_t start;
  std::uint16_t length;
  std::int16_t prev, next;  // neighbours while segments are merged, -1 at the ends
};

// The work area of one encoding (about 100 KiB). The register program keeps it on the
// stack of EncodeData; the service program passes its own.
struct QrWork {
  std::uint8_t byModuleData[MAX_MODULESIZE][MAX_MODULESIZE];  // [column][row]
  std::uint8_t byDataCodeWord[MAX_DATACODEWORD];              // the data bit stream
  std::uint8_t byAllCodeWord[MAX_ALLCODEWORD];                // interleaved codewords
  QrSegment segment[MAX_SOURCE_CHARS];
  int nSegments;
  int firstSegment;
};

// State of the last encoding, kept between its steps.
extern int m_nLevel;             // 0 L, 1 M, 2 Q, 3 H
extern int QR_m_nVersion;        // 1-40
extern int m_nSymbolSize;        // 4 * version + 17
extern int m_nMaskingNo;         // the mask of the symbol, 0-7 (-1 while it is chosen)
extern int m_ncDataCodeWordBit;  // bits in the data bit stream
extern int m_ncAllCodeWord;      // data and check codewords of the symbol

// Encodes `text` into `result` (QR_RESULT_BYTES bytes, zeroed first).
// level: 0-3 (L, M, Q, H). version: 0 for the smallest version that holds the text,
// 1-40 for exactly that version. length: bytes of text; below 1 the text is NUL-ended.
// Characters are coded in numeric, alphanumeric and 8-bit mode; Shift-JIS pairs are coded
// in Kanji mode only when `kanji` is set (accented letters of the register's code pages
// form such pairs and must stay 8-bit otherwise). `work` may be null (a work area on the
// stack is used). Returns the symbol's size in modules (21 to 177), or -1 for an empty
// text, a bad level or version, a text that fits no version, or a version too small for
// the text; on -1 the result is only zeroed. Nothing is allocated.
int EncodeData(int level, int version, const char* text, int length, std::uint8_t* result,
               bool kanji = false, QrWork* work = nullptr);

// The steps of an encoding, for the encoder and its tests.
bool IsNumeralData(unsigned char c);
bool IsAlphabetData(unsigned char c);
bool IsKanjiData(unsigned char c1, unsigned char c2);
int AlphabetToBinary(unsigned char c);
int KanjiToBinaly(unsigned int wc);
// The 15 format bits (mask pattern applied) of a level and a mask.
int GetFormatInfo(int level, int mask);
// The 18 version bits of a version from 7 on.
int GetVersionInfo(int version);
