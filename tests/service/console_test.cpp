// The service program's text console on the stand-in screen: one table of consoles, the
// lines written into each, the columns and lines the console has, the text it keeps in
// dsc_buffer afterwards and the golden picture of the screen (each looked at by eye once
// when it was made: the frame, the text in its font, the blank last line).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/drv_screen.h"
#include "tests/service/screen_fixture.h"

namespace {

using namespace dvs;

std::vector<std::string> numbered(int from, int to) {
  std::vector<std::string> v;
  for (int i = from; i <= to; ++i) v.push_back("line " + std::to_string(i));
  return v;
}

const std::string long_line = [] {
  std::string s;
  for (int i = 0; i < 100; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}();

// The console's lines as dsc_buffer holds them.
std::vector<std::string> kept() {
  std::vector<std::string> v;
  for (int i = 0; i < DSC_MAX_LINES; ++i) v.emplace_back(dsc_buffer + i * DSC_LINE_SIZE);
  return v;
}

struct Case {
  const char* name;
  int width, height, font;
  std::vector<std::string> written;
  int columns, lines;
  std::vector<std::string> expected;  // dsc_buffer's lines afterwards (the rest empty)
  const char* golden;                 // "" no picture
};

std::vector<Case> cases() {
  std::vector<std::string> full_then_long = numbered(1, 24);
  full_then_long.push_back(long_line);
  std::vector<std::string> after_long = numbered(3, 24);
  after_long.push_back(long_line.substr(0, 80));
  after_long.push_back(long_line.substr(80));
  std::vector<std::string> twelve = numbered(2, 12);
  std::vector<std::string> thirteen = numbered(3, 13);
  const std::string fifty = long_line.substr(0, 50);
  std::vector<std::string> in_font1 = {fifty.substr(0, 40), fifty.substr(40), "end"};
  // 50 lines of 100 characters on the largest console: 100 lines through its 50.
  std::vector<std::string> many(50, long_line);
  // The last 49 of them stay, the last line of the console is free.
  std::vector<std::string> last_of_many = {long_line.substr(80)};
  for (int i = 0; i < 24; ++i) {
    last_of_many.push_back(long_line.substr(0, 80));
    last_of_many.push_back(long_line.substr(80));
  }
  return {
      {"Font0LongLineAtTheLastLine", 660, 400, 0, full_then_long, 80, 25, after_long,
       "console_font0.png"},
      {"Font1", 660, 400, 1, {fifty, "end"}, 40, 25, in_font1, "console_font1.png"},
      {"Font2TwelfthLineScrolls", 660, 400, 2, numbered(1, 12), 80, 12, twelve, ""},
      {"Font2NextLineAtTheBottom", 660, 400, 2, numbered(1, 13), 80, 12, thirteen,
       "console_font2.png"},
      {"FiftyLinesAtMost", 660, 1000, 0, many, 80, 50, last_of_many, ""},
      {"TooNarrow", 27, 400, 0, {"text"}, 0, 25, {}, ""},
      {"TooLow", 660, 34, 0, {"text"}, 80, 0, {}, ""},
      {"NoRoom", 0, 0, 0, {"text"}, 0, 0, {}, ""},
  };
}

std::ostream& operator<<(std::ostream& o, const Case& c) {
  return o << c.name;
}

class Console : public ServiceScreen, public ::testing::WithParamInterface<Case> {};

TEST_P(Console, KeepsItsLinesAndScrolls) {
  const Case& c = GetParam();
  Open(700, 440, 16);
  VGA_Clear(CRT_WHITE);
  DSC_Init(10, 10, c.width, c.height, CRT_BLACK, CRT_WHITE, c.font);
  EXPECT_EQ(dsc_maxcol, c.columns);
  EXPECT_EQ(dsc_maxline, c.lines);
  for (const std::string& line : c.written) DSC_Write_Line(line.c_str());
  std::vector<std::string> expected = c.expected;
  expected.resize(DSC_MAX_LINES);
  EXPECT_EQ(kept(), expected);
  if (c.lines > 0) {
    EXPECT_LT(dsc_line, c.lines);  // the cursor stays inside the console
  }
  if (*c.golden != 0) ExpectShotMatchesGolden(c.golden);
}

INSTANTIATE_TEST_SUITE_P(Table, Console, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& c) { return c.param.name; });

}  // namespace
