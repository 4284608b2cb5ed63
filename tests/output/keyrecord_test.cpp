// Key layout records: lines of the key text file into the key records of their key
// screens, the file written from the records and read back, and the factory key layout.
#include "app/output/keyrecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/lx_vga.h"
#include "tests/support/fixtures.h"

namespace {

std::vector<u8> record(int screen, int key) {
  const u8* r = KeyRecordPtr(screen, key);
  return r == nullptr ? std::vector<u8>{} : std::vector<u8>(r, r + KEY_RECORD_SIZE);
}

std::vector<u8> expected(u8 attribute, u16 fore, u16 face, const std::string& text) {
  std::vector<u8> r(KEY_RECORD_SIZE, 0);
  r[0] = attribute;
  StoreLe<u16>(r.data() + 1, fore);
  StoreLe<u16>(r.data() + 3, face);
  std::memcpy(r.data() + 5, text.data(), text.size());
  return r;
}

class KeyRecords : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    std::memset(Key, 0xEE, sizeof Key);  // garbage everywhere: a record is replaced whole
    std::memset(KeyPtr, 0xEE, KEY_STORE_SIZE);
  }
  void TearDown() override {
    std::memset(Key, 0, sizeof Key);
    FactoryMemories::TearDown();
  }
};

TEST_F(KeyRecords, LinesOfTheKeyTextFile) {
  const std::string forty(40, 'x');
  struct Case {
    std::string line;
    int screen, key;  // the record the line sets; key 0: the line is ignored
    std::vector<u8> rec;
  };
  const std::vector<Case> cases = {
      {"K;12;3;1;100;CASH", 0, 12, expected(3, 1, 100, "CASH")},
      {"K3;7;3;46;150;CLR\r\n", 3, 7, expected(3, 46, 150, "CLR")},
      {"K9;5;0;0;0;NINE", 0, 5, expected(0, 0, 0, "NINE")},
      {"K0;101;2;65535;31;LAST", 0, 101, expected(2, 65535, 31, "LAST")},
      {"K7;1;128;7;8;", 7, 1, expected(128, 7, 8, "")},  // an empty text
      {"K;13;1;2;3;A;B", 0, 13, expected(1, 2, 3, "A;B")},
      {"K;14;1;2;3;" + forty, 0, 14, expected(1, 2, 3, std::string(30, 'x'))},
      {"K; +15;-1;70000;-1;SIGNS", 0, 15, expected(255, 4464, 65535, "SIGNS")},
      // A run of 25 digits is held at the largest number, not an overflow.
      {"K;16;1;1234567890123456789012345;1;BIG", 0, 16, expected(1, 65535, 1, "BIG")},
      {"K;17;9x;1;2;TEXT\x1D"
       "more",
       0, 17, expected(9, 1, 2, "TEXT")},
      {"K;0;3;1;1;X", 0, 0, {}},
      {"K;102;3;1;1;X", 0, 0, {}},
      {"P;1;3;1;1;X", 0, 0, {}},
      {"K;1;3;1;1", 0, 0, {}},  // no ";" after the face colour
      {"K;1;;1;1;X", 0, 0, {}},
      {"K;1;3", 0, 0, {}},
      {"K", 0, 0, {}},
      {";1;3;1;1;X", 0, 0, {}},
      {"", 0, 0, {}},
      {"K;1234567890123456789012345;3;1;1;X", 0, 0, {}},
  };
  const std::vector<u8> untouched(KEY_RECORD_SIZE, 0xEE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<char> line(c.line.begin(), c.line.end());
    line.push_back(0);
    ImportRecord(line.data());
    if (c.key == 0) {
      for (int s = 0; s < 8; ++s)
        for (int k = 1; k <= 101; ++k) ASSERT_EQ(record(s, k), untouched) << s << " " << k;
      continue;
    }
    EXPECT_EQ(record(c.screen, c.key), c.rec);
    std::memset(KeyRecordPtr(c.screen, c.key), 0xEE, KEY_RECORD_SIZE);
  }
}

TEST_F(KeyRecords, TheKeyTextFileGivesBackTheRecordsOfEveryScreenInUse) {
  AM_KeyboardCount.set(3);
  std::vector<std::vector<u8>> written;
  for (int s = 0; s < 3; ++s)
    for (int k = 1; k <= 101; ++k) {
      std::string text = k % 10 == 0 ? std::string(30, static_cast<char>('A' + s))
                                     : "S" + std::to_string(s) + " K;" + std::to_string(k);
      written.push_back(expected(static_cast<u8>(k * 7 + s), static_cast<u16>(k * 601),
                                 static_cast<u16>(65535 - k), k == 55 ? "" : text));
      std::memcpy(KeyRecordPtr(s, k), written.back().data(), KEY_RECORD_SIZE);
    }
  POS_InitText(1);
  std::memset(Key, 0, sizeof Key);
  std::memset(KeyPtr, 0, KEY_STORE_SIZE);
  POS_InitText(0);
  std::size_t i = 0;
  for (int s = 0; s < 3; ++s)
    for (int k = 1; k <= 101; ++k) ASSERT_EQ(record(s, k), written[i++]) << s << " " << k;
  EXPECT_EQ(record(3, 1), std::vector<u8>(KEY_RECORD_SIZE, 0)) << "a screen not in use";
}

// The relative luminance of a colour of the VGA palette (sRGB), and the contrast of two.
double luminance(u16 palette) {
  double sum = 0;
  const double weight[3] = {0.2126, 0.7152, 0.0722};
  for (int i = 0; i < 3; ++i) {
    const double c = VGA_colors.rgb[palette][i] / 255.0;
    sum += weight[i] * (c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
  }
  return sum;
}
double contrast(u16 a, u16 b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Keys of the factory keyboard (model 4, VGA palette): the digits large, fixed keys by name,
// record keys by the name the record has (label and number), colours by kind.
TEST_F(KeyRecords, TheFactoryLayoutShowsWhatEachKeyDoes) {
  constexpr u16 BLACK = 0, BLUE = 1, RED = 4, GREEN = 10, CYAN = 11, YELLOW = 14, WHITE = 15;
  struct Case {
    int key;
    std::vector<u8> rec;
  };
  const Case cases[] = {
      {1, expected(3, BLACK, WHITE, "0")},          {10, expected(3, BLACK, WHITE, "9")},
      {11, expected(3, BLACK, WHITE, "00")},        {12, expected(3, BLACK, WHITE, ".")},
      {13, expected(2, WHITE, RED, "CLEAR")},       {14, expected(3, BLACK, CYAN, "X")},
      {15, expected(2, BLACK, CYAN, "Subtotal")},   {20, expected(2, BLACK, CYAN, "Clerk #")},
      {23, expected(2, BLACK, YELLOW, "Void")},     {25, expected(2, BLACK, YELLOW, "Disc   1")},
      {26, expected(2, BLACK, YELLOW, "Drawer 1")}, {27, expected(2, BLACK, GREEN, "Tender 1")},
      {31, expected(2, WHITE, BLUE, "Dept   1")},   {80, expected(2, WHITE, BLUE, "Dept  50")},
      {81, expected(2, BLACK, 7, "PLU    1")},      {101, expected(2, BLACK, 7, "PLU   21")},
  };
  AM_KeyCodes.set(4, 0);  // key 5 names nothing
  FactoryKeyLayout();
  for (const Case& c : cases) EXPECT_EQ(record(0, c.key), c.rec) << "key " << c.key;
  EXPECT_EQ(record(0, 5), std::vector<u8>(KEY_RECORD_SIZE, 0)) << "a key without a function";
  EXPECT_EQ(record(0, 102), std::vector<u8>(KEY_RECORD_SIZE, 0xEE)) << "the menu's records";
  // Every key with a text is readable: text and face differ in luminance at least as much
  // as the usual rule for text asks (4.5:1).
  for (int k = 1; k <= 101; ++k) {
    const u8* r = KeyRecordPtr(0, k);
    if (r[5] == 0) continue;
    EXPECT_GE(contrast(LoadLe<u16>(r + 1), LoadLe<u16>(r + 3)), 4.5) << "key " << k;
  }
}

// On models above 5 the colours are RGB565, on model 5 numbers of its 3-3-2 palette.
TEST_F(KeyRecords, TheFactoryColoursFollowTheModelsColourKind) {
  struct Case {
    u8 model;
    u16 white, blue;
  };
  for (const Case c : {Case{9, 0xFFFF, 0x0015}, Case{5, 0xFF, 0x02}}) {
    AM_TermModel.set(c.model);
    FactoryKeyLayout();
    EXPECT_EQ(record(0, 31), expected(2, c.white, c.blue, "Dept   1")) << int{c.model};
  }
}

}  // namespace
