// Text, word and code-page helpers: fixed fields, digit texts, big-endian words, the tax
// mark, the mode-lock letter, and the printer code pages checked against glibc iconv.
#include "app/core/jlib.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <clocale>
#include <cstring>
#include <optional>
#include <string>

#include "app/core/tm.h"
#include "app/core/wm.h"
#include "tests/support/fixtures.h"

namespace {

class Jlib : public FactoryMemories {};

TEST(TextFields, FixedCopiesArePaddedAndTerminated) {
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(StrnFarCopy(buf, "AB", 5), buf);
  EXPECT_EQ(std::string(buf, 7), std::string("AB   \0x", 7));
  StrnCopyTM(buf, "ABCDEFGHIJ", 4);  // a longer text is cut, never read past n
  EXPECT_STREQ(buf, "ABCD");
  StrnCopy(buf, nullptr, 3);
  EXPECT_STREQ(buf, "   ");

  char dst[8] = "zzzzzzz";
  EXPECT_EQ(StrCopy(dst, "abc"), dst + 4);  // the address after the NUL
  EXPECT_STREQ(dst, "abc");
  EXPECT_EQ(dst[4], 'z');

  EXPECT_EQ(StrLen(nullptr), 0u);
  EXPECT_EQ(StrLen("abc"), 3u);
  EXPECT_EQ(StrLenNoSpace("ab c  "), 4u);
  EXPECT_EQ(StrLenNoSpace("   "), 0u);
  EXPECT_EQ(StrCmp("abc", "abc"), 0);
  EXPECT_EQ(StrCmp("abd", "abc"), 1);
  EXPECT_EQ(StrCmp("ab", "abc"), -'c');
  EXPECT_GT(StrCmp("\xE9", "a"), 0);  // characters compare as unsigned bytes
}

TEST(TextFields, FindStrTriesEveryPlaceOfTheFirstCharacter) {
  struct Case {
    const char* text;
    const char* word;
    std::size_t place;  // position + 1, 0 = not found
  } cases[] = {
      {"<CLERK>12", "<CLERK>", 1},
      {"<ID>1</ID><CLERK>", "<CLERK>", 11},
      {"abcabd", "abd", 4},
      {"aab", "ab", 2},
      {"abc", "abd", 0},
      {"ab", "abc", 0},
      {"abc", "", 0},
      {"", "a", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FindStr(c.text, c.word), c.place) << c.text;
}

TEST(Hex, DigitsPackBackwardsAndUnpackHighFirst) {
  const char text[] = "12aB9F";
  u8 out[3] = {};
  AsciToHex(out, text + 5, 3);
  EXPECT_EQ(out[0], 0x9F);
  EXPECT_EQ(out[1], 0xAB);
  EXPECT_EQ(out[2], 0x12);
  char two[2];
  HexToAsci(two, 0x3C);
  EXPECT_EQ(std::string(two, 2), "3C");
  HexToAsci(two, 0xA0);
  EXPECT_EQ(std::string(two, 2), "A0");
}

TEST(Words, StoredMostSignificantByteFirst) {
  const u8 w[2] = {0x12, 0x34};
  EXPECT_EQ(ReadWord(w), 4660);
  u8 d[4];
  WriteDWord(d, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(d), 4), std::string("\0\0\0\1", 4));
  WriteDWord(d, 0xA1B2C3D4);
  EXPECT_EQ(d[0], 0xA1);
  EXPECT_EQ(ReadDWord(d), 0xA1B2C3D4u);
  WriteWord(d, 0xBEEF);
  EXPECT_EQ(d[0], 0xBE);
  EXPECT_EQ(ReadWord(d), 0xBEEF);
}

TEST(DigitText, RightAlignedAndZeroFilled) {
  struct Case {
    u32 value;
    std::size_t places;
    bool zeros;
    const char* text;  // 8 places before, "." where nothing was written
  } cases[] = {
      {0, 5, false, "........0"},
      {65535, 5, false, "...65535"},
      {42, 5, false, "......42"},
      {42, 5, true, "...00042"},
      {123456, 3, true, ".....456"},
      {123456, 3, false, ".....456"},
      {4294967295u, 10, false, "4294967295"},
      {7, 1, true, ".......7"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    std::string buf(text.size(), '.');
    char* dst = buf.data() + buf.size() - c.places;
    if (c.zeros)
      DWordToAsciZero(dst, c.value, c.places);
    else
      DWordToAsci(dst, c.value, c.places);
    EXPECT_EQ(buf, text) << c.value;
  }
  char five[6] = "abcde";
  WordToAsci(five, 0);
  EXPECT_STREQ(five, "abcd0");
  WordToAsci(five, 1234);
  EXPECT_STREQ(five, "a1234");
  WordToAsciZero(five, 7);
  EXPECT_STREQ(five, "00007");
  char blanks[4] = "xyz";
  FillBlanks(blanks, 2);
  EXPECT_STREQ(blanks, "  z");
}

TEST_F(Jlib, LockLetters) {
  struct Case {
    u8 lock;
    char letter;
  } cases[] = {{255, 'L'}, {127, 'R'}, {191, 'X'}, {223, 'Z'}, {239, 'M'},
               {247, 'P'}, {0, 'U'},   {251, 'U'}, {128, 'U'}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetLockCode(c.lock), c.letter) << int(c.lock);
    LockPosition.set(c.lock);
    EXPECT_EQ(GetLockCode(), c.letter);
  }
}

TEST_F(Jlib, TaxMarks) {
  struct Case {
    bool letters, symbols, star;
    int mode;
    u16 code;
    u8 lock;
    u8 bits;
    const char* line;  // the 4 characters around position 2 after the call
  } cases[] = {
      {true, false, false, 1, 0, LOCK_X, 0x04, "x Cx"},
      {true, false, false, 1, 0, LOCK_X, 0x80, "x Hx"},
      {true, false, false, 1, 0, LOCK_X, 0x05, "x  x"},  // two taxes: no letter
      {true, false, false, 1, 0, LOCK_X, 0x00, "x  x"},
      {true, true, false, 1, 0, LOCK_X, 0x02, "x Bx"},  // the programmable symbols
      {true, true, false, 1, 0, LOCK_X, 0x03, "x  x"},  // empty no-tax symbol: a blank
      {false, false, true, 1, 0, LOCK_X, 0x10, "x*xx"},
      {false, false, true, 1, 0, LOCK_X, 0x00, "x xx"},
      {false, false, false, 1, 0, LOCK_X, 0x01, "xxxx"},     // neither setting: nothing
      {true, false, false, 0, 10001, LOCK_R, 0x01, "x Ax"},  // a PLU in lock R
      {true, false, false, 0, 5998, LOCK_M, 0x01, "x Ax"},   // a department in lock M
      {true, false, false, 0, 4001, LOCK_R, 0x01, "x Ax"},   // a modifier
      {true, false, false, 0, 10000, LOCK_R, 0x01, "xxxx"},  // not an item
      {true, false, false, 0, 700, LOCK_R, 0x01, "xxxx"},
      {true, false, false, 0, 5001, LOCK_X, 0x01, "xxxx"},  // not in lock X
      {true, false, false, 2, 0, LOCK_R, 0x01, "xxxx"},     // other modes: nothing
  };
  for (const Case& c : cases) {
    SetOption(231, c.letters);
    SetOption(317, c.symbols);
    SetOption(245, c.star);
    WM_ScratchCode.set(c.code);
    LockPosition.set(c.lock);
    char line[5] = "xxxx";
    TaxAsci(line, 2, c.mode, c.bits);
    EXPECT_STREQ(line, c.line) << "mode " << c.mode << " bits " << int(c.bits);
  }
  // Programmed symbols are used as they stand.
  SetOption(231, true);
  SetOption(317, true);
  std::memcpy(TM_TaxSymbols.ptr(), "12345678-", 9);
  char line[5] = "xxxx";
  TaxAsci(line, 2, 1, 0x40);
  EXPECT_STREQ(line, "x 7x");
  TaxAsci(line, 2, 1, 0x00);
  EXPECT_STREQ(line, "x -x");
}

TEST_F(Jlib, PrintedSizeOfAnAmount) {
  struct Case {
    u32 value;
    bool negative;
    u8 decimals;  // money decimals
    u8 correction;
    int size;
  } cases[] = {
      {5, false, 2, 0, 4},       // 0,05
      {123456, false, 2, 0, 8},  // 1.234,56
      {123456, false, 0, 0, 7},  // 123.456
      {123456, true, 2, 0, 9},   // -1.234,56
      {123456, false, 2, 3, 9},  // a correction prints it negative
      {123456, true, 2, 3, 8},
      {123456, false, 2, 100, 8},     // 100 adds without counting: the sign stays
      {1234567890, false, 2, 0, 13},  // 12.345.678,90
  };
  for (const Case& c : cases) {
    WM_Decimals.set(c.decimals);
    WM_ActiveCorr.set(c.correction);
    Bcd a;
    DWordBcd(a, c.value);
    if (c.negative) a.b[0] |= BCD_SIGN;
    EXPECT_EQ(GetAsciSizeAmt(a), c.size) << c.value;
    EXPECT_EQ(a.b[0], c.negative ? BCD_SIGN : 0);  // the amount itself is left alone
  }
  // The money decimals are added to decimals the amount has of its own: 1234 with 2 of
  // its own and 2 more prints as 0,1234.
  WM_ActiveCorr.set(0);
  struct Own {
    u8 own, money;
    int size;
  } owns[] = {{2, 2, 6}, {3, 1, 6}, {0, 2, 5}, {2, 0, 5}};
  for (const Own& o : owns) {
    WM_Decimals.set(o.money);
    Bcd a;
    DWordBcd(a, 1234);
    a.b[0] = o.own;
    EXPECT_EQ(GetAsciSizeAmt(a), o.size) << int(o.own) << " + " << int(o.money);
  }
}

// --- Code pages -------------------------------------------------------------------------------

// One character through glibc iconv; nullopt when iconv cannot convert it to one byte.
std::optional<u8> iconv_byte(const char* from, const char* to, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string src = in;
  char out[16];
  char* ip = src.data();
  std::size_t il = src.size();
  char* op = out;
  std::size_t ol = sizeof out;
  std::size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1) || il != 0 || op == out) return std::nullopt;
  if (std::string(to).find("//TRANSLIT") != std::string::npos) return static_cast<u8>(out[0]);
  if (op - out != 1) return std::nullopt;
  return static_cast<u8>(out[0]);
}

std::string ucs4(u32 cp) {
  return std::string{static_cast<char>(cp >> 24), static_cast<char>(cp >> 16),
                     static_cast<char>(cp >> 8), static_cast<char>(cp)};
}

// Arabic letters and their isolated presentation forms (Unicode compatibility mappings).
constexpr std::pair<u32, u32> kIsolated[] = {
    {0x0621, 0xFE80}, {0x0622, 0xFE81}, {0x0623, 0xFE83}, {0x0624, 0xFE85}, {0x0625, 0xFE87},
    {0x0626, 0xFE89}, {0x0627, 0xFE8D}, {0x0628, 0xFE8F}, {0x0629, 0xFE93}, {0x062A, 0xFE95},
    {0x062B, 0xFE99}, {0x062C, 0xFE9D}, {0x062D, 0xFEA1}, {0x062E, 0xFEA5}, {0x062F, 0xFEA9},
    {0x0630, 0xFEAB}, {0x0631, 0xFEAD}, {0x0632, 0xFEAF}, {0x0633, 0xFEB1}, {0x0634, 0xFEB5},
    {0x0635, 0xFEB9}, {0x0636, 0xFEBD}, {0x0637, 0xFEC1}, {0x0638, 0xFEC5}, {0x0639, 0xFEC9},
    {0x063A, 0xFECD}, {0x0641, 0xFED1}, {0x0642, 0xFED5}, {0x0643, 0xFED9}, {0x0644, 0xFEDD},
    {0x0645, 0xFEE1}, {0x0646, 0xFEE5}, {0x0647, 0xFEE9}, {0x0648, 0xFEED}, {0x0649, 0xFEEF},
    {0x064A, 0xFEF1},
};

// What the printer must get for character c of a Windows code page: iconv's character; for
// an Arabic letter its isolated form; else the first character of iconv's transliteration
// when it is printable ASCII; else "?".
u8 expected(const char* from, const char* to, u8 c) {
  std::string in(1, static_cast<char>(c));
  if (auto b = iconv_byte(from, to, in)) return *b;
  if (std::string(to) == "IBM864") {
    iconv_t cd = iconv_open("UCS-4BE", from);
    char out[4];
    char* ip = in.data();
    std::size_t il = 1;
    char* op = out;
    std::size_t ol = 4;
    std::size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r != static_cast<std::size_t>(-1) && ol == 0) {
      u32 cp = static_cast<u32>(static_cast<u8>(out[0]) << 24 | static_cast<u8>(out[1]) << 16 |
                                static_cast<u8>(out[2]) << 8 | static_cast<u8>(out[3]));
      for (auto [letter, form] : kIsolated)
        if (letter == cp)
          if (auto b = iconv_byte("UCS-4BE", to, ucs4(form))) return *b;
    }
  }
  // A transliteration that spells the character out (" 1/2") has no likeness of it.
  iconv_t cd = iconv_open((std::string(to) + "//TRANSLIT").c_str(), from);
  char out[16];
  char* ip = in.data();
  std::size_t il = 1;
  char* op = out;
  std::size_t ol = sizeof out;
  const std::size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  const std::string t(out, static_cast<std::size_t>(op - out));
  if (r == static_cast<std::size_t>(-1) || il != 0 || t.empty()) return '?';
  if ((t[0] > ' ' && t[0] < 127) || t == " ") return static_cast<u8>(t[0]);
  return '?';
}

// iconv transliterates by the locale's rules: those of C.UTF-8 while a test asks.
class Utf8Ctype {
 public:
  Utf8Ctype() : saved_(std::setlocale(LC_CTYPE, nullptr)) { std::setlocale(LC_CTYPE, "C.UTF-8"); }
  ~Utf8Ctype() { std::setlocale(LC_CTYPE, saved_.c_str()); }

 private:
  std::string saved_;
};

TEST_F(Jlib, CodeTablesFollowGlibcIconvForEveryCharacter) {
  Utf8Ctype ctype;
  struct Table {
    u8 setting;
    const char* from;
    const char* to;
    bool euro_as_e;  // the euro sign prints as "E" on this table
  } tables[] = {
      {107, "CP1250", "CP852", false}, {118, "CP1250", "CP852", false},
      {117, "CP1251", "CP866", false}, {106, "CP1253", "CP737", true},
      {100, "CP1252", "IBM858", true}, {119, "CP1252", "IBM858", false},
  };
  for (const Table& t : tables) {
    SetParam(58, t.setting);
    for (int c = 0; c < 256; ++c) {
      u8 want = c < 128 ? static_cast<u8>(c) : expected(t.from, t.to, static_cast<u8>(c));
      if (c == 128 && t.euro_as_e) want = 'E';
      ASSERT_EQ(ConvertChar(static_cast<u8>(c)), want) << "table " << int(t.setting) << " " << c;
    }
  }
  // Right-to-left printing: Windows-1256 to code page 864 above "z".
  SetParam(58, 99);
  SetOption(260, true);
  for (int c = 0; c < 256; ++c) {
    u8 want = c <= 122 ? static_cast<u8>(c) : expected("CP1256", "IBM864", static_cast<u8>(c));
    ASSERT_EQ(ConvertChar(static_cast<u8>(c)), want) << "arabic " << c;
  }
  // The well-known places, as a check on the oracle itself.
  SetParam(58, 107);
  EXPECT_EQ(ConvertChar(0x9A), 0xE7);  // s caron
  SetParam(58, 117);
  EXPECT_EQ(ConvertChar(0xC0), 0x80);  // Cyrillic A
  SetParam(58, 106);
  EXPECT_EQ(ConvertChar(0xC1), 0x80);  // Greek Alpha
  SetParam(58, 119);
  EXPECT_EQ(ConvertChar(0x80), 0xD5);  // the euro sign of 858
  SetParam(58, 99);
  EXPECT_EQ(ConvertChar(0xC7), 0xC7);  // Alef: isolated form in 864
  EXPECT_EQ(ConvertChar(0xBE), '?');   // three quarters: none in 864
  SetParam(58, 106);
  EXPECT_EQ(ConvertChar(0xBD), '?');  // one half: none in 737
  SetParam(58, 119);
  EXPECT_EQ(ConvertChar(0xBD), 0xAB);  // one half of 858
}

TEST_F(Jlib, WithoutACodePageEveryCharacterPassesUnlessRightToLeft) {
  SetParam(58, 99);
  SetOption(260, false);
  for (int c = 0; c < 256; ++c) ASSERT_EQ(ConvertChar(static_cast<u8>(c)), c);
  SetOption(260, true);
  EXPECT_EQ(ConvertChar('z'), 'z');
  EXPECT_EQ(ConvertChar('{'), '{');
  EXPECT_NE(ConvertChar(0xE1), 0xE1);  // Arabic letter Lam
}

TEST_F(Jlib, OptionKeepsCharactersAbove160) {
  SetOption(229, true);
  for (u8 page : {u8{0}, u8{2}, u8{107}, u8{117}}) {
    SetParam(58, page);
    EXPECT_EQ(ConvertChar(161), 161);
    EXPECT_EQ(ConvertChar(255), 255);
  }
  SetParam(58, 0);
  EXPECT_EQ(ConvertChar(160), ' ');  // 160 itself still converts
  SetParam(58, 107);
  EXPECT_EQ(ConvertChar(0x9A), 0xE7);  // and so does everything below it
}

TEST_F(Jlib, NationalCharacterSets) {
  struct Case {
    u8 set;
    u8 c;
    u8 printed;
  } cases[] = {
      {0, '#', '#'}, {3, '#', 'N'},  {7, '#', 'N'}, {0, 150, 150},  // below 160 unchanged
      {0, 196, '['}, {0, 214, '\\'}, {0, 197, ']'}, {0, 228, '{'}, {0, 246, '|'}, {0, 229, '}'},
      {0, 233, '`'}, {0, 220, '^'},  {0, 252, '~'}, {0, 223, '~'}, {0, 163, '#'}, {0, 209, '\\'},
      {0, 241, '|'}, {0, 224, '@'},  {0, 232, '}'}, {0, 249, '|'}, {0, 160, ' '}, {0, 226, 'a'},
      {0, 200, 'E'}, {1, 233, '{'},  {2, 220, ']'}, {2, 252, '}'}, {2, 196, '['}, {6, 224, '{'},
      {6, 249, '`'}, {6, 232, '}'},
  };
  for (const Case& c : cases) {
    SetParam(58, c.set);
    EXPECT_EQ(ConvertChar(c.c), c.printed) << "set " << int(c.set) << " char " << int(c.c);
  }
  for (int c = 160; c < 256; ++c) {
    u8 p = INT_CHAR_TABLE[c - 160];
    EXPECT_TRUE(p >= 32 && p < 127) << c;  // plain ASCII for the printer
  }
}

}  // namespace
