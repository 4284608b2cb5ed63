// Character shapes of the board's graphic customer display: every character that has a
// shape is read back from it; small letters show as capitals, others as '?'.
#include "common/display_glyphs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DisplayGlyphs, EachShapeReadsBackAsItsCharacter) {
  std::string shown, read;
  for (char c = ' '; c <= 'Z'; ++c) shown += c;
  shown += '_';
  for (char c : shown) read += DisplayGlyphChar(DisplayGlyph(c));
  EXPECT_EQ(read, shown);
  std::string others;
  for (char c : std::string("az{~\x7F\t")) others += DisplayGlyphChar(DisplayGlyph(c));
  EXPECT_EQ(others, "AZ????");
}

}  // namespace
