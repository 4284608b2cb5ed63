// The touch calibration of both programs: the point conversion over the whole range of its
// inputs (every matrix of seven 32-bit values and every raw point give the exact quotient,
// cut to 32 bits, with no overflow on the way), the matrix against a Python oracle of its
// formulas and the points it maps; the glyph table of the register's resource file; BMP row
// layouts.
#include "common/touch_cal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "common/bmp.h"
#include "common/font8x16.h"
#include "tests/support/program.h"

namespace {

// Table-driven tests pin down three helpers by exact results. The touch part builds a matrix from
// three display/raw point pairs, compares it as text with what a Python script prints, then sends
// the raw points through that matrix to get the display points back. The other two parts feed
// made-up sizes and offsets to a glyph table lookup and a BMP row layout, to show which inputs are
// refused and which positions come out.
constexpr std::int32_t MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();

// Each axis is (coefficient * raw x + coefficient * raw y + constant) / Divider: the first case
// gives (7*100 - 2*200 + 300) / 5 = 120 and (100 + 9*200 - 40) / 5 = 372. The sum needs more than
// 64 signed bits, since MIN*MIN taken twice is 2^63. Cutting must come after the division: in
// "back inside 32 bits" the sum is 2^31, which over MAX gives 1.
TEST(TouchCal, DisplayPointsAreExactOrCutToTheirRange) {
  struct Case {
    const char* name;
    CalMatrix m;
    CalPoint raw;
    CalPoint want;
  } cases[] = {
      {"an ordinary matrix", {7, -2, 300, 1, 9, -40, 5}, {100, 200}, {120, 372}},
      {"truncated toward zero", {1, 0, 0, -1, 0, 0, 2}, {-7, 0}, {-3, 3}},
      // (-2^31)^2 twice passes 63 bits; the quotient lies far above 32 bits.
      {"two products of 2^62", {MIN, MIN, 0, MIN, MIN, 0, MAX}, {MIN, MIN}, {MAX, MAX}},
      {"the same, a negative divider", {MIN, MIN, MAX, MIN, MIN, MIN, -1}, {MIN, MIN}, {MIN, MIN}},
      {"back inside 32 bits", {MIN, MAX, 0, MAX, MIN, 0, MAX}, {MIN, MIN}, {1, 1}},
      {"the largest negative sum", {MIN, MIN, MIN, 0, 0, 0, -1}, {MAX, MAX}, {MAX, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No case expects 12345, so an output that was never written cannot pass.
    CalPoint got{12345, 12345};
    ASSERT_EQ(getDisplayPoint(&got, &c.raw, &c.m), 0);
    EXPECT_EQ(got.x, c.want.x);
    EXPECT_EQ(got.y, c.want.y);
  }
  // Without a calibration the point is left alone.
  const CalMatrix none{1, 2, 3, 4, 5, 6, 0};
  CalPoint got{1, 2};
  const CalPoint raw{MIN, MAX};
  EXPECT_EQ(getDisplayPoint(&got, &raw, &none), -1);
  EXPECT_EQ(got.x, 1);
  EXPECT_EQ(got.y, 2);
}

struct CalCase {
  const char* name;
  CalPoint display[3];
  CalPoint raw[3];
};

// The field order and single spaces must match the oracle's lines, because the two are compared as
// whole strings.
std::string matrix_text(const CalMatrix& m) {
  std::ostringstream s;
  s << m.An << " " << m.Bn << " " << m.Cn << " " << m.Dn << " " << m.En << " " << m.Fn << " "
    << m.Divider;
  return s.str();
}

TEST(TouchCalibration, TheMatrixFollowsItsFormulasAndMapsTheSamplesBack) {
  const CalPoint crosses[3] = {{30, 30}, {994, 300}, {512, 570}};
  const CalCase cases[] = {
      {"raw equal to display",
       {crosses[0], crosses[1], crosses[2]},
       {crosses[0], crosses[1], crosses[2]}},
      {"raw = 2 x display + (5, 7)",
       {crosses[0], crosses[1], crosses[2]},
       {{65, 67}, {1993, 607}, {1029, 1147}}},
      {"axes swapped and mirrored",
       {crosses[0], crosses[1], crosses[2]},
       {{30, 994}, {300, 30}, {570, 512}}},
      {"a panel of a 1024 x 600 service screen",
       {{51, 30}, {973, 300}, {512, 570}},
       {{66, 90}, {922, 526}, {506, 936}}},
      {"products beyond 32 bits wrap",
       {{100, 200}, {40000, 300}, {512, 60000}},
       {{70000, 90000}, {3000000, 10}, {5, 4000000}}},
      {"three raw points on one line",
       {crosses[0], crosses[1], crosses[2]},
       {{10, 10}, {20, 20}, {40, 40}}},
  };
  // One run of the script serves all cases: each adds twelve numbers, its display points first and
  // then its raw points, and the answers are read back in the same order, a line per case.
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   std::string(JPOS_SOURCE_DIR) + "/tests/common/cal_oracle.py"};
  for (const CalCase& c : cases) {
    for (const CalPoint& p : c.display)
      argv.insert(argv.end(), {std::to_string(p.x), std::to_string(p.y)});
    for (const CalPoint& p : c.raw)
      argv.insert(argv.end(), {std::to_string(p.x), std::to_string(p.y)});
  }
  int status = -1;
  std::istringstream oracle(RunTool(argv, status));
  ASSERT_EQ(status, 0) << "the calibration oracle failed";
  for (const CalCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected;
    ASSERT_TRUE(std::getline(oracle, expected));
    CalMatrix m;
    const int result = setCalibrationMatrix(c.display, c.raw, &m);
    // This is checked before the result, so the matrix must be filled in even when its Divider is
    // 0 and the call returns -1.
    EXPECT_EQ(matrix_text(m), expected);
    EXPECT_EQ(result, m.Divider == 0 ? -1 : 0);
    CalPoint out{-1, -1};
    if (m.Divider == 0) {
      EXPECT_EQ(getDisplayPoint(&out, &c.raw[0], &m), -1);
      EXPECT_EQ(out.x, -1);  // untouched
      continue;
    }
    // The skip goes by the case's name, so renaming it in the table means changing it here too.
    if (std::string(c.name) == "products beyond 32 bits wrap") continue;  // no longer a map
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(getDisplayPoint(&out, &c.raw[i], &m), 0);
      EXPECT_EQ(out.x, c.display[i].x);
      EXPECT_EQ(out.y, c.display[i].y);
    }
  }
  // Raw equal to display: An = En = Divider, the rest 0.
  CalMatrix same;
  // Relies on the case with equal raw and display points staying first in the table.
  setCalibrationMatrix(cases[0].display, cases[0].raw, &same);
  EXPECT_EQ(same.An, same.Divider);
  EXPECT_EQ(same.En, same.Divider);
  EXPECT_EQ(same.Bn | same.Cn | same.Dn | same.Fn, 0);
}

// The position is the word less 0x8000, and the table's 3616 bytes must end within the file: 16384
// - 3616 = 12768 is the last position accepted, and one more is refused.
TEST(ResourceFont, TheGlyphTableIsTakenOnlyWhenItLiesInTheFile) {
  struct Case {
    const char* name;
    std::size_t file_size;
    unsigned word;  // the offset word at byte 72
    bool found;
    std::size_t at;
  } cases[] = {
      {"table right after the header", 16384, 0x8000 + 100, true, 100},
      {"table ending at the file's end", 16384, 0x8000 + 16384 - 3616, true, 16384 - 3616},
      {"table one byte past the end", 16384, 0x8000 + 16384 - 3615, false, 0},
      {"offset far beyond the file", 16384, 0xFFFF, false, 0},
      {"word below 0x8000", 16384, 0x7FFF, false, 0},
      {"file without its offset word", 73, 0x8000, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // At least 74 bytes are allocated so that both bytes of the word can be stored, even where the
    // function is told the file has only 73.
    std::vector<std::uint8_t> file(std::max<std::size_t>(c.file_size, 74), 0);
    // The low byte goes first: 0x8064 is stored as 0x64, 0x80.
    file[72] = static_cast<std::uint8_t>(c.word);
    file[73] = static_cast<std::uint8_t>(c.word >> 8);
    std::size_t at = 0;
    EXPECT_EQ(JrfGlyphTable(file.data(), c.file_size, at), c.found);
    if (c.found) {
      EXPECT_EQ(at, c.at);
    }
  }
}

// The row length is the data size divided by the number of rows, whatever the sign of the height:
// 48 / 3 = 16, where five 24-bit pixels need 15. With 14 bytes a row the pixels do not fit, so the
// layout is refused.
TEST(BmpRows, RowLengthComesFromTheFileAndEmptyOrShortRowsAreRefused) {
  struct Case {
    const char* name;
    std::int32_t width, height;
    std::uint16_t bits;
    std::uint32_t data_end;
    bool ok;
    std::size_t row_length;
  } cases[] = {
      {"24 bits, odd width: padded rows", 5, 3, 24, 54 + 3 * 16, true, 16},
      {"16 bits", 4, 2, 16, 54 + 2 * 8, true, 8},
      {"height 0", 5, 0, 24, 54 + 48, false, 0},
      {"rows shorter than the width", 5, 3, 24, 54 + 3 * 14, false, 0},
      {"data offset beyond the file", 5, 3, 24, 40, false, 0},
      {"top-down rows", 5, -3, 24, 54 + 3 * 16, true, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpHeader h;
    h.type = 0x4D42;
    h.width = c.width;
    h.height = c.height;
    h.bits = c.bits;
    h.data_offset = 54;
    BmpRows rows;
    // The layout is looked at further down only if it was accepted.
    ASSERT_EQ(BmpRowLayout(h, c.data_end, rows), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(rows.row_length, c.row_length);
    // The top picture row is the file's last row unless the rows run top-down.
    EXPECT_EQ(rows.RowOffset(54, 0), c.height < 0 ? 54u : 54u + (rows.height - 1) * c.row_length);
  }
}

}  // namespace
