// The right-to-left form of Arabic texts.
#include "app/core/rtl_text.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/fixtures.h"

namespace {

// The factory memories, the right-to-left options off.
class RightToLeftText : public FactoryMemories {};

// Arabic characters take their form by their neighbours and the text turns round; Latin
// runs keep their reading order.
TEST_F(RightToLeftText, ArabicFormsAndReadingOrder) {
  EXPECT_EQ(FindArabCode(200, 1), 129);
  EXPECT_EQ(FindArabCode(200, 3), 131);
  EXPECT_EQ(FindArabCode('A', 2), 'A');
  EXPECT_EQ(SpecialcodeArab(147), 1);
  EXPECT_EQ(SpecialcodeArab(200), 0);

  auto convert = [](std::vector<u8> t, bool whole) {
    if (whole)
      ConvertEntry2Arab(reinterpret_cast<char*>(t.data()), static_cast<int>(t.size()), 0);
    else
      ConvertEntry2Arab_str(reinterpret_cast<char*>(t.data()), static_cast<int>(t.size()), 0);
    return t;
  };
  std::vector<u8> word = {200, 200, 200};
  EXPECT_EQ(convert(word, false), word);  // off without the options
  SetOption(307, true);
  EXPECT_EQ(convert(word, false), (std::vector<u8>{131, 130, 129}));
  // After a character that does not join, the last one keeps its own form.
  EXPECT_EQ(convert({200, 207, 200}, false), (std::vector<u8>{200, 148, 129}));
  EXPECT_EQ(convert({'A', 'B', 200, 200}, true), (std::vector<u8>{131, 130, 'A', 'B'}));
  EXPECT_EQ(convert({225, 199, 200}, false), (std::vector<u8>{200, 235, 240}));
  SetOption(307, false);
  SetOption(260, true);  // lam and alef join into one character
  EXPECT_EQ(convert({225, 199, 200}, false), (std::vector<u8>{' ', 200, 255}));
}

}  // namespace
