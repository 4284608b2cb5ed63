// The screen text window of the running register (model 4, 1024 x 768): items touched on the
// factory keys show in the order list as they print on the receipt, the newest highlighted,
// and the status buttons show the receipt setting and the lock; the department list opens
// in the window (lists in the window) or as a pop-up menu (the factory setting) that the
// touches page, and a digit or a touch on an entry sells the department it shows with the
// quantity or price typed before.
//
// The rows are checked against the register's own font (the built-in 8 x 16 glyphs, rows 0-14
// of each): every pixel of a character cell is ink where the glyph has a dot and paper where
// it has none. The texts were checked by eye against a screenshot once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/lx_vga.h"
#include "app/core/options.h"
#include "app/output/keypad.h"
#include "app/output/screen.h"
#include "tests/support/keyed_register.h"
#include "tests/support/screen.h"

namespace {

constexpr int W = 1024, H = 768;
constexpr u16 MULTIPLY = 2, DEPT_BY_NUMBER = 5000;
// Factory keys: 1 the digit 0, 2-10 the digits 1-9, 31 and 32 departments 1 and 2.
constexpr int KEY_0 = 1, KEY_1 = 2, KEY_2 = 3, KEY_3 = 4, KEY_5 = 6, KEY_DEPT_1 = 31,
              KEY_DEPT_2 = 32;
constexpr int CELLS = 37;  // a window row: a marker, 35 characters, a marker
constexpr u32 PLAIN_PAPER = 0xFFFFFF, MARKED_PAPER = 0x000000;

// Where the factory screen puts the order list's first text row and the info buttons.
struct Places {
  int list_x, list_y;      // X_POS_1 + 4, Y_POS_1 + 4
  int button_x, button_y;  // info button 0 at X_POS_4 + 3, Y_POS_4 + 93
  int menu_x, menu_y;      // the pop-up menu at X_POS_5, Y_POS_5 + 120
  int entry_x, entry_y;    // the entry's second line at X_POS_3 + 5, Y_POS_3 + 55
};
Places places() {
  const ScreenPoint a1 = AreaOrigin(1), a3 = AreaOrigin(3), a4 = AreaOrigin(4), a5 = AreaOrigin(5);
  return {a1.x + 4, a1.y + 4, a4.x + 3, a4.y + 93, a5.x, a5.y + 120, a3.x + 5, a3.y + 55};
}

bool text_at(const std::vector<std::uint32_t>& shot, int x, int y, const std::string& text,
             std::uint32_t paper, int dw = 1, int dh = 1) {
  return TextAt(shot, W, x, y, text, paper, dw, dh);
}

// A window row: the marker, the 35 characters, the marker.
std::string row(const std::string& text, bool highlighted) {
  std::string line = text;
  line.resize(CELLS - 2, ' ');
  return (highlighted ? ">" : " ") + line + (highlighted ? "<" : " ");
}

// The window's item line made from the receipt's line "  q Name ... amount" as the board's
// printer file shows it (its style bytes "<04>" in front): the quantity, two blanks and the
// name, the amount at the line's end.
std::string window_line(std::string printed) {
  while (printed.size() > 4 && printed[0] == '<' && printed[3] == '>') printed.erase(0, 4);
  const auto q = printed.find_first_not_of(' ');
  const auto name_at = printed.find(' ', q) + 1;
  const auto amount_at = printed.find_last_of(' ') + 1;
  std::string name = printed.substr(name_at, amount_at - name_at);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  const std::string amount = printed.substr(amount_at);
  std::string line = printed.substr(q, name_at - 1 - q) + "  " + name;
  line.resize(CELLS - 2 - amount.size(), ' ');
  return line + amount;
}

class OrderList : public KeyedRegister {
 protected:
  void Touch(const std::vector<ScreenPoint>& points) {
    std::vector<std::string> args;
    for (const ScreenPoint& p : points)
      args.insert(args.end(), {"at", std::to_string(p.x), std::to_string(p.y)});
    Program t(root_, "touchsim", args);
    ASSERT_EQ(t.Wait(TIMEOUT_MS), 0) << t.Log();
  }
  void TouchKeys(std::initializer_list<int> keys) {
    std::vector<ScreenPoint> points;
    for (int k : keys) points.push_back(KeyCentre(k));
    Touch(points);
  }
  std::vector<std::uint32_t> Shot() { return FbShot(root_, W, H, TIMEOUT_MS); }
  // Waits until the screen shows what `want` checks.
  template <class F>
  bool ShownWhen(F want) {
    return WaitFor(
        [&] {
          const auto rgb = Shot();
          return !rgb.empty() && want(rgb);
        },
        TIMEOUT_MS);
  }
  std::string PrintedWith(std::string_view text) {
    for (const std::string& l : PrintedLines(root_))
      if (l.find(text) != std::string::npos) return l;
    return "";
  }
  const Places at_ = places();
};

TEST_F(OrderList, TouchedItemsShowAsTheyPrintTheNewestHighlightedWithTheStatusButtons) {
  Start({}, {});
  TouchKeys({KEY_1, KEY_2, KEY_5, KEY_0, KEY_DEPT_1});
  TouchKeys({KEY_3, KEY_0, KEY_0, KEY_DEPT_2});
  ASSERT_TRUE(WaitForPrinted(root_, "Dept   2")) << jpos_->Log();
  const std::string first = PrintedWith("Dept   1"), second = PrintedWith("Dept   2");
  ASSERT_NE(first.find("12,50"), std::string::npos) << first;
  EXPECT_EQ(window_line(first), "1  Dept   1                   12,50");
  EXPECT_EQ(window_line(second), "1  Dept   2                    3,00");

  bool rows = false, buttons = false;
  const bool shown = ShownWhen([&](const std::vector<std::uint32_t>& shot) {
    // Row 0 plain, row 1 (the newest) highlighted; row 2 empty.
    const int x = at_.list_x, y = at_.list_y;
    rows = text_at(shot, x, y, row(window_line(first), false), PLAIN_PAPER) &&
           text_at(shot, x, y + 15, row(window_line(second), true), MARKED_PAPER) &&
           text_at(shot, x, y + 30, row("", false), PLAIN_PAPER);
    // The buttons' texts on their faces (text 9 pixels in, 5 down): "Receipt On" in 12
    // cells, the lock mark in 6 cells of double width on button 3.
    const int bx = at_.button_x, by = at_.button_y;
    const std::uint32_t face = shot[(by + 2) * W + bx + 2];
    buttons = text_at(shot, bx + 9, by + 5, "Receipt On  ", face) &&
              text_at(shot, bx + 3 * 122 + 9, by + 5, "    R ", face, 2);
    return rows && buttons;
  });
  EXPECT_TRUE(shown) << "rows " << rows << ", buttons " << buttons;
}

TEST_F(OrderList, TheDepartmentListInTheWindowSellsTheLineOfADigit) {
  // The lists in the window rather than as pop-up menus.
  Start(
      [&] {
        auto jap = ReadFileBytes(root_.sd() / "jpos.jap");
        PatchFile(root_.sd() / "jpos.jap", 2314, {static_cast<u8>(jap.at(2314) & ~0x04)});
      },
      {MULTIPLY, DEPT_BY_NUMBER});
  // 2 x 1,50 x, then the department list (entry 0 and the department-by-number key).
  keys_->Keys("2", {MULTIPLY});
  keys_->Keys("150", {MULTIPLY});
  keys_->Keys("0", {DEPT_BY_NUMBER});
  // Rows of 30 pixels (double height): the title with its "more" arrow, then the
  // departments, the first highlighted.
  const int x = at_.list_x, y = at_.list_y;
  EXPECT_TRUE(ShownWhen([&](const std::vector<std::uint32_t>& shot) {
    return text_at(shot, x, y,
                   row(" \x1F"
                       "Dept",
                       false),
                   PLAIN_PAPER, 1, 2) &&
           text_at(shot, x, y + 30, row("Dept   1", true), MARKED_PAPER, 1, 2) &&
           text_at(shot, x, y + 90, row("Dept   3", false), PLAIN_PAPER, 1, 2);
  }));
  keys_->Keys("3");
  ASSERT_TRUE(WaitForPrinted(root_, "Dept   3")) << jpos_->Log();
  const std::string sold = PrintedWith("Dept   3");
  EXPECT_EQ(window_line(sold), "2  Dept   3                    3,00") << sold;
  // The window shows the sale again with the new line.
  EXPECT_TRUE(ShownWhen([&](const std::vector<std::uint32_t>& shot) {
    return text_at(shot, x, y, row(window_line(sold), true), MARKED_PAPER);
  }));
}

TEST_F(OrderList, TheDepartmentListAsAPopUpMenuSellsTheTouchedEntry) {
  Start({}, {DEPT_BY_NUMBER});
  keys_->Keys("0", {DEPT_BY_NUMBER});
  // The pop-up menu over the key grid: its caption "Dept" (double width and height, 10
  // pixels into the menu) on the menu's face.
  const int mx = at_.menu_x, my = at_.menu_y;
  EXPECT_TRUE(ShownWhen([&](const std::vector<std::uint32_t>& shot) {
    return text_at(shot, mx + 10, my + 10, "Dept", shot[(my + 2) * W + mx + 2], 2, 2);
  }));
  // Two columns of seven entries: the bar's down arrow (key 173) pages on to departments
  // 15-28, whose entry 3 (key 179) is department 17. A price typed while the menu shows
  // stays for the entry.
  MenuDown = 4;
  M_col = 2;
  const ScreenPoint down = KeyCentre(173), up = KeyCentre(174), entry_3 = KeyCentre(179);
  MenuDown = 0;
  // Touches and the serial keyboard are two inputs: each step waits for its effect.
  const std::vector<std::uint32_t> first_page = Shot();
  ASSERT_FALSE(first_page.empty());
  Touch({down});
  EXPECT_TRUE(ShownWhen([&](const std::vector<std::uint32_t>& shot) {
    // The up arrow's button came where the bar was plain.
    for (int dy = -20; dy <= 20; ++dy)
      for (int dx = -30; dx <= 30; ++dx) {
        const int i = (up.y + dy) * W + up.x + dx;
        if (shot[i] != first_page[i]) return true;
      }
    return false;
  }));
  keys_->Keys("275");
  const int ex = at_.entry_x + 27 * 16, ey = at_.entry_y;  // the last 3 of 30 cells
  EXPECT_TRUE(ShownWhen([&](const std::vector<std::uint32_t>& shot) {
    return text_at(shot, ex, ey, "275", shot[(ey - 2) * W + ex], 2, 2);
  }));
  Touch({entry_3});
  ASSERT_TRUE(WaitForPrinted(root_, "Dept  17")) << jpos_->Log();
  const std::string sold = PrintedWith("Dept  17");
  EXPECT_EQ(window_line(sold), "1  Dept  17                    2,75") << sold;
  EXPECT_TRUE(ShownWhen([&](const std::vector<std::uint32_t>& shot) {
    return text_at(shot, at_.list_x, at_.list_y, row(window_line(sold), true), MARKED_PAPER);
  }));
}

}  // namespace
