// The screen text window of the running register (model 4, 1024 x 768): items keyed on the
// PC link's remote keyboard show in the order list as they print on the receipt, the newest
// highlighted, and the status buttons show the receipt setting and the lock; with the lists
// in the window the department list opens there and a digit sells the department it shows
// with the quantity typed before.
//
// The rows are checked against the register's own font (the built-in 8 x 16 glyphs, rows 0-14
// of each): every pixel of a character cell is ink where the glyph has a dot and paper where
// it has none. The texts were checked by eye against a screenshot once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/am.h"
#include "common/font8x16.h"
#include "tests/support/fixtures.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"
#include "tests/support/screen.h"

namespace {

using Lines = std::vector<std::string>;

constexpr int W = 1024, H = 768;
constexpr unsigned MULTIPLY = 2, DEPT_1 = 5001, DEPT_2 = 5002, DEPT_BY_NUMBER = 5000;
// The order list's first text row (X_POS_1 + 4, Y_POS_1 + 4): 15 pixels a row for the
// transaction, 30 for a list; 37 cells of 8 pixels (a marker, 35 characters, a marker).
constexpr int LIST_X = 64, LIST_Y = 44, CELLS = 37;
// Info buttons 0 and 3 of area 4: their faces and the first text cell.
constexpr int BUTTON_Y = 183, TEXT_Y = 188;
constexpr int RECEIPT_X = 452, LOCK_X = 818, TEXT_INDENT = 9;
constexpr u32 PLAIN_PAPER = 0xFFFFFF, MARKED_PAPER = 0x000000;

bool screenshot(const TempRoot& root, std::vector<std::uint32_t>& rgb) {
  const std::string png = (root / "/shot.png").string();
  Program shot(root, "fbshot", {png});
  int w = 0, h = 0;
  return shot.Wait(10000) == 0 && ReadPngRgb(png, w, h, rgb) && w == W && h == H;
}

// Whether `text` stands at (x, y) in the register's font on `paper` (a cell dw pixels wide
// and dh tall a dot): every dot of its glyphs ink, every other pixel paper.
bool text_at(const std::vector<std::uint32_t>& shot, int x, int y, const std::string& text,
             std::uint32_t paper, int dw = 1, int dh = 1) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto& glyph = BUILTIN_FONT_8X16.glyph[static_cast<unsigned char>(text[k])];
    for (int r = 0; r < 15 * dh; ++r)
      for (int b = 0; b < 8 * dw; ++b) {
        const bool dot = (glyph[r / dh] & (0x80 >> (b / dw))) != 0;
        const std::uint32_t p = shot[(y + r) * W + x + static_cast<int>(k) * 8 * dw + b];
        if ((p != paper) != dot) return false;
      }
  }
  return true;
}

// A window row: the marker, the 35 characters, the marker.
std::string row(const std::string& text, bool highlighted) {
  std::string line = text;
  line.resize(CELLS - 2, ' ');
  return (highlighted ? ">" : " ") + line + (highlighted ? "<" : " ");
}

// An item line of the window made from the receipt's line "  q Name ... amount" (as the
// board's printer file shows it, its style bytes in front): the
// quantity, two blanks and the name, the amount at the line's end.
std::string window_line(std::string printed) {
  // The printer's style bytes ("<04>") in front of the text.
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

std::string printed_with(const Lines& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) return l;
  return "";
}

// The register with the receipt on the board's printer.
class OrderList : public ::testing::Test {
 protected:
  void SetUp() override {
    reg_ = std::make_unique<PcRegister>(root_);
    reg_->SetParam(9, 1);  // receipt printer: the internal printer, port 0
    reg_->SetParam(10, 0);
  }
  TempRoot root_;
  std::unique_ptr<PcRegister> reg_;
};

TEST_F(OrderList, ItemLinesShowInTheOrderListAsTheyPrintWithTheStatusButtons) {
  ASSERT_TRUE(reg_->Start()) << reg_->Log();
  ASSERT_EQ(reg_->Keys({'1', '2', '5', '0', DEPT_1}), 0) << reg_->Log();
  ASSERT_EQ(reg_->Keys({'3', '0', '0', DEPT_2}), 0) << reg_->Log();
  ASSERT_TRUE(reg_->WaitPrinted("3,00")) << reg_->Log();
  const std::string first = printed_with(reg_->Printed(), "Dept   1");
  const std::string second = printed_with(reg_->Printed(), "Dept   2");
  ASSERT_NE(first.find("12,50"), std::string::npos) << first;
  EXPECT_EQ(window_line(first), "1  Dept   1                   12,50");
  EXPECT_EQ(window_line(second), "1  Dept   2                    3,00");

  std::vector<std::uint32_t> shot;
  bool rows = false, buttons = false;
  const bool shown = WaitFor(
      [&] {
        if (!screenshot(root_, shot)) return false;
        // Row 0 plain, row 1 (the newest) highlighted; row 2 empty.
        rows = text_at(shot, LIST_X, LIST_Y, row(window_line(first), false), PLAIN_PAPER) &&
               text_at(shot, LIST_X, LIST_Y + 15, row(window_line(second), true), MARKED_PAPER) &&
               text_at(shot, LIST_X, LIST_Y + 30, row("", false), PLAIN_PAPER);
        // The buttons' text on their faces: "Receipt On" (12 cells), the lock mark (6 cells
        // of double width).
        const std::uint32_t face = shot[(BUTTON_Y + 2) * W + RECEIPT_X + 2];
        buttons = face == shot[(BUTTON_Y + 2) * W + LOCK_X + 2] &&
                  text_at(shot, RECEIPT_X + TEXT_INDENT, TEXT_Y, "Receipt On  ", face) &&
                  text_at(shot, LOCK_X + TEXT_INDENT, TEXT_Y, "    R ", face, 2);
        return rows && buttons;
      },
      20000);
  EXPECT_TRUE(shown) << "rows " << rows << ", buttons " << buttons;
}

TEST_F(OrderList, TheDepartmentListOpensInTheWindowAndADigitSellsTheQuantityTypedBefore) {
  // The lists in the window rather than as pop-up menus.
  const auto jap = ReadFileBytes(root_.sd() / "jpos.jap");
  ASSERT_GT(jap.size(), 2314u);
  reg_->PatchAm(2314, {static_cast<u8>(jap[2314] & ~0x04)});
  ASSERT_TRUE(reg_->Start()) << reg_->Log();
  // 2 x 1,50 x, then the department list (entry 0 and the department-by-number key).
  ASSERT_EQ(reg_->Keys({'2', MULTIPLY, '1', '5', '0', MULTIPLY, '0', DEPT_BY_NUMBER}), 0)
      << reg_->Log();
  std::vector<std::uint32_t> shot;
  // Rows of 30 pixels (double height): the title with its "more" arrow, then the departments,
  // the first highlighted.
  const bool listed = WaitFor(
      [&] {
        return screenshot(root_, shot) &&
               text_at(shot, LIST_X, LIST_Y,
                       row(" \x1F"
                           "Dept",
                           false),
                       PLAIN_PAPER, 1, 2) &&
               text_at(shot, LIST_X, LIST_Y + 30, row("Dept   1", true), MARKED_PAPER, 1, 2) &&
               text_at(shot, LIST_X, LIST_Y + 90, row("Dept   3", false), PLAIN_PAPER, 1, 2);
      },
      20000);
  EXPECT_TRUE(listed);
  ASSERT_EQ(reg_->Keys({'3'}), 0) << reg_->Log();
  ASSERT_TRUE(reg_->WaitPrinted("Dept   3")) << reg_->Log();
  const std::string sold = printed_with(reg_->Printed(), "Dept   3");
  EXPECT_EQ(window_line(sold), "2  Dept   3                    3,00") << sold;
  // The window shows the sale again with the new line.
  const bool back = WaitFor(
      [&] {
        return screenshot(root_, shot) &&
               text_at(shot, LIST_X, LIST_Y, row(window_line(sold), true), MARKED_PAPER);
      },
      20000);
  EXPECT_TRUE(back);
}

}  // namespace
