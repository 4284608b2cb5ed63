// Message windows: their texts in one or two lines that stay inside the window, their place
// and buttons by kind and screen type, the answers of their buttons through the touch input,
// and the screen put back when they close.
#include "app/output/message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/fb_standin.h"
#include "tests/output/touch_fixture.h"

namespace {

class Windows : public TouchScreen {
 protected:
  void SetUp() override {
    TouchScreen::SetUp();
    SetOption(OPT_MESSAGE_WINDOW, true);
  }
  // The columns of text (pixels that are not the window's background) in rows y0-y1 below the
  // window's top, counted in characters of font 3 from x + 20: first and end (0, 0 when
  // none).
  struct Span {
    int first, end;
    bool operator==(const Span&) const = default;
  };
  static Span TextIn(int y0, int y1) {
    const int x = static_cast<int>(WIN_XPOS), y = static_cast<int>(WIN_YPOS);
    const std::uint32_t back = RgbAt(x + 430, y + 100);
    int lo = -1, hi = -1;
    for (int r = y + y0; r <= y + y1; ++r)
      for (int c = x + 4; c < x + WIN_W - 4; ++c)
        if (RgbAt(c, r) != back) {
          if (lo < 0 || c < lo) lo = c;
          hi = std::max(hi, c);
        }
    if (lo < 0) return {0, 0};
    return {(lo - x - 20) / 16, (hi - x - 20) / 16 + 1};
  }
  static std::uint32_t Blue() {
    return Rgb565To888(static_cast<std::uint16_t>(VGA_ScreenColor(CRT_BLUE)));
  }
};

std::string xs(int n) {
  return std::string(static_cast<std::size_t>(n), 'X');
}

// Two lines of at most 25 characters: split at a blank, else after 25 characters; the rows of
// the first line only (50-63), of one line (66-96) and of the second line only (99-116).
TEST_F(Windows, TextsTakeOneOrTwoLinesInsideTheWindow) {
  struct Case {
    const char* name;
    std::string text;
    Span first, one, second;
  };
  const Case cases[] = {
      {"10 characters, centred", "Power Off?", {0, 0}, {7, 17}, {0, 0}},
      {"24 characters", xs(24), {0, 0}, {0, 24}, {0, 0}},
      {"30 with the blank at 24", xs(23) + " " + xs(6), {0, 23}, {0, 23}, {0, 6}},
      {"the 25th a blank", xs(24) + " " + xs(10), {0, 24}, {0, 24}, {0, 10}},
      {"the 26th a blank", xs(25) + " " + xs(5), {0, 25}, {0, 25}, {0, 5}},
      {"40 without a blank", xs(40), {0, 25}, {0, 25}, {0, 15}},
      {"60 without a blank", xs(60), {0, 25}, {0, 25}, {0, 25}},
  };
  const std::vector<std::uint32_t> screen = ScreenRgb();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(POS_WinMessage(3, "Question", c.text.c_str()), 1);
    EXPECT_EQ(TextIn(50, 63), c.first);
    EXPECT_EQ(TextIn(66, 96), c.one);
    EXPECT_EQ(TextIn(99, 116), c.second);
    POS_WinMessage(WIN_CLOSE, nullptr, nullptr);
    EXPECT_EQ(ScreenRgb(), screen) << "the screen under the window is not back";
  }
  // A number is written without its leading blanks, centred.
  Bcd n;
  DWordBcd(n, 42);
  ASSERT_EQ(POS_WinMessage(103, "Table", n), 1);
  EXPECT_EQ(TextIn(66, 96), (Span{11, 13}));
}

// Kinds 5 and 6 take their font sizes from their texts: a title byte, and a record of two
// halves of 42 bytes, each a font byte and a line; the second line empty: one line.
TEST_F(Windows, NoticesWithTheirOwnFontsTakeOneOrTwoLines) {
  char text[84] = {};
  text[0] = 1;  // double width: 16 pixels a character
  std::strcpy(text + 1, "HELLO");
  text[42] = 1;
  ASSERT_EQ(POS_WinMessage(5, "\x01Notice", text), 1);
  EXPECT_EQ(TextIn(51, 63), (Span{0, 0}));
  EXPECT_EQ(TextIn(66, 79), (Span{0, 5}));
  POS_WinMessage(WIN_CLOSE, nullptr, nullptr);
  std::strcpy(text + 43, "WORLD!");
  ASSERT_EQ(POS_WinMessage(6, "\x01Notice", text), 1);
  EXPECT_EQ(TextIn(51, 63), (Span{0, 5}));
  EXPECT_EQ(TextIn(66, 79), (Span{0, 0}));
  EXPECT_EQ(TextIn(86, 99), (Span{0, 6}));
}

TEST_F(Windows, ButtonsAnswerByKindAndTheThreeButtonWindowMovesTowardsTheKeys) {
  const int w = W_key[2];
  struct Case {
    const char* name;
    int kind, type;
    int moved;                            // the window's x from WIN_XPOS
    std::vector<std::pair<int, int>> at;  // points from the window's top left: their answers
    std::vector<int> answers;
    int button_x;  // a button's middle from the window's left (kind 9: where one would be)
  };
  const int row = 190 - H_key[2] / 2;
  const Case cases[] = {
      {"yes and no",
       3,
       0,
       0,
       {{110, row}, {330, row}, {220, row}, {110, 10}, {110 - w / 2, row}},
       {39, 52, 0, 0, 0},
       110},
      {"yes, exit and no",
       4,
       0,
       2 * W_key[0],
       {{110 - w / 2, row}, {220, row}, {330 + w / 2, row}, {110, row}},
       {39, 58, 52, 0},
       110 - w / 2},
      {"yes, exit and no on a left-handed screen",
       104,
       1,
       -2 * W_key[0],
       {{110 - w / 2, row}, {220, row}, {330 + w / 2, row}},
       {39, 58, 52},
       110 - w / 2},
      {"one button answering yes", 7, 0, 0, {{50, 50}, {439, 199}, {-1, 50}}, {39, 39, 0}, 220},
      {"one button answering no", 2, 0, 0, {{50, 50}, {220, row}}, {52, 52}, 220},
      {"a progress note: no buttons, yet yes and no",
       9,
       0,
       0,
       {{110, row}, {330, row}},
       {39, 52},
       110},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(4, 1024, 768, c.type);
    const int x = static_cast<int>(WIN_XPOS) + c.moved, y = static_cast<int>(WIN_YPOS);
    ASSERT_EQ(POS_WinMessage(c.kind, "Title", "Text"), 1);
    // The title bar shows where the window lies.
    EXPECT_EQ(RgbAt(x + 5, y + 5), Blue());
    EXPECT_NE(RgbAt(x - 5, y + 5), Blue());
    std::vector<int> answers;
    for (const auto& [dx, dy] : c.at) answers.push_back(WinMessageAnswer(x + dx, y + dy));
    EXPECT_EQ(answers, c.answers);
    // Kind 9 draws no buttons (below the label the face is plain).
    EXPECT_EQ(RgbAt(x + c.button_x, y + row + 22) == Blue(), c.kind != 9);
    POS_WinMessage(WIN_CLOSE, nullptr, nullptr);
  }
}

TEST_F(Windows, ATouchOnAButtonQueuesItsAnswerOnce) {
  const int x = static_cast<int>(WIN_XPOS), y = static_cast<int>(WIN_YPOS) + 160;
  ASSERT_EQ(POS_WinMessage(3, nullptr, "Power Off?"), 1);
  EXPECT_EQ(KeyDown, PRESS_USED);
  Touch(x + 110, y, 0);  // the finger that asked is lifted
  EXPECT_EQ(Touch(x + 110, y, 1), 0);
  Poll();
  Touch(x + 330, y, 1);  // slid onto "No" while held: no second answer
  Touch(x + 330, y, 0);
  Tap(x + 330, y);
  EXPECT_EQ(Queued(), (std::vector<u16>{512 + WIN_ANSWER_YES, 512 + WIN_ANSWER_NO}));
  // The queued keys are the yes and the clear keys of the key input.
  KeyPadKeyCode = 13;
  EXPECT_EQ(Get_Qwerty(WIN_ANSWER_YES), 13);
  EXPECT_EQ(Get_Qwerty(WIN_ANSWER_NO), 1);
}

TEST_F(Windows, NoWindowWithoutTheOptionOrWhileTheWarningShows) {
  const std::vector<std::uint32_t> screen = ScreenRgb();
  WM_Warning.set(2);
  EXPECT_EQ(POS_WinMessage(3, nullptr, "Text"), 0);
  WM_Warning.set(0);
  SetOption(OPT_MESSAGE_WINDOW, false);
  EXPECT_EQ(POS_WinMessage(3, nullptr, "Text"), 0);
  EXPECT_EQ(POS_WinMessage(WIN_QUERY, nullptr, nullptr), 0);
  EXPECT_EQ(ScreenRgb(), screen);
  // A window open when the option goes is closed by the next call.
  SetOption(OPT_MESSAGE_WINDOW, true);
  ASSERT_EQ(POS_WinMessage(2, "Error", "Text"), 1);
  EXPECT_EQ(POS_WinMessage(WIN_QUERY, nullptr, nullptr), 1);
  SetOption(OPT_MESSAGE_WINDOW, false);
  EXPECT_EQ(POS_WinMessage(WIN_QUERY, nullptr, nullptr), 0);
  EXPECT_EQ(ScreenRgb(), screen);
}

}  // namespace
