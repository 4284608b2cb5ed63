// A shop run by touch alone on the factory register, as tools/run sets it up: the script's
// own steps (tools/terminal.sh, terminal_run) start the simulators, the screen window on a
// private X display, the first start with its settings over the PC link and the register;
// the test clicks the register's keys in the window with xdotool, closes the cash drawer
// with the window's right button, reads the screen with fbshot, the receipts in
// sim/printer.txt and, once Ctrl-C (SIGINT to the script's process group) has ended
// everything, the memory files.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/wm.h"
#include "app/engine/depart.h"
#include "app/files/plu.h"
#include "sim/lib/board_client.h"
#include "sim/lib/control.h"
#include "sim/lib/pc_client.h"
#include "sim/lib/serial_printer.h"
#include "tests/support/bcd_text.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/program.h"
#include "tests/support/sale.h"
#include "tests/support/screen.h"
#include "tests/support/xdisplay.h"

namespace {

constexpr int WAIT_MS = 60000;  // bounds every wait; the whole set-up runs first
constexpr int W = 1024, H = 768;
constexpr std::uint32_t WHITE = 0xFFFFFF, BLACK = 0x000000;

// Keys of the factory keyboard (model 4): key k + 1 is the digit k for k 0-9. The shop
// tools/run sets up names departments 1-4 (Food, Drinks, Bakery, Dairy) and puts PLUs 1-4,
// the cancel and the guest-check functions on keys 47-56.
constexpr int KEY_CLEAR = 13, KEY_ENTER = 15, KEY_REPORT = 18, KEY_TYPE = 19, KEY_CLERK = 20,
              KEY_DEPT_LIST = 21, KEY_VOID = 23, KEY_CASH = 27, KEY_CARD = 28, KEY_DEPT_1 = 31,
              KEY_DEPT_2 = 32, KEY_SOUP = 47, KEY_COFFEE = 48, KEY_BREAD = 49, KEY_MILK = 50,
              KEY_CANCEL = 51, KEY_TABLE = 52, KEY_BILL = 53, KEY_SPLIT = 54, KEY_MOVE = 55,
              KEY_REOPEN = 56;
constexpr int digit(int d) {
  return d + 1;
}
// In locks X, Z and P the keys of departments 1-26 type the letters A-Z.
int letter(char c) {
  return KEY_DEPT_1 + (c - 'A');
}

struct Box {
  int x, y, w, h;
  bool has(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// The relative luminance of a 0x00RRGGBB colour (sRGB), and the contrast of two.
double luminance(std::uint32_t c) {
  const double weight[3] = {0.2126, 0.7152, 0.0722};
  double sum = 0;
  for (int i = 0; i < 3; ++i) {
    const double v = ((c >> (16 - 8 * i)) & 0xFF) / 255.0;
    sum += weight[i] * (v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
  }
  return sum;
}
double contrast(std::uint32_t a, std::uint32_t b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class ShopByTouch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok()) << "Xvfb did not start";
    // What tools/run does once the programs are built, on this test's root and build.
    const std::string script = std::string("BIN='") + JPOS_BIN_DIR + "' && . '" + JPOS_SOURCE_DIR +
                               "/tools/terminal.sh' && terminal_prepare \"$JPOS_ROOT\" && "
                               "terminal_run";
    run_ =
        std::make_unique<Program>(root_, "/bin/sh", std::vector<std::string>{"-c", script}, true);
    ASSERT_TRUE(WaitFor(
        [&] { return run_->Log().find("tools: the register runs") != std::string::npos; }, WAIT_MS))
        << run_->Log();
    // The register that runs now has started the board's printer (the second start after
    // the one of the settings, which has ended; the first start ends before) and answers on
    // the PC link.
    ASSERT_TRUE(WaitFor(
        [&] {
          const std::string log = "\n" + ReadFileText(root_ / "/sim/board.log");
          int starts = 0;
          for (auto at = log.find("\nLV "); at != std::string::npos; at = log.find("\nLV ", at + 1))
            ++starts;
          return starts >= 2;
        },
        WAIT_MS))
        << run_->Log();
    // A request that reaches the PC link's line before the register has set it up is thrown
    // away with whatever waited there (pcpeer reports no answer after its own wait of 30 s):
    // it is asked again until the register answers.
    ASSERT_TRUE(WaitFor([] { return !PcAnswer(PcPeerControl("command V")).empty(); }, 3 * WAIT_MS))
        << run_->Log();
    window_ = FindWindow("^screensim$", WAIT_MS);
    ASSERT_NE(window_, 0u) << run_->Log();
    buttons_ = AreaOrigin(4);
    entry_ = AreaOrigin(3);
    list_ = AreaOrigin(1);
  }
  void TearDown() override {
    if (running_ && run_ != nullptr) End();
    if (MemPtr != nullptr) DataMemoryFree();
  }

  void Click(int x, int y, const char* button = "1") {
    std::string out;
    ASSERT_TRUE(XDoTool({"mousemove", "--window", std::to_string(window_), std::to_string(x),
                         std::to_string(y), "click", button},
                        &out))
        << out;
  }
  void Keys(const std::vector<int>& keys) {
    for (int k : keys) {
      const ScreenPoint p = KeyCentre(k);
      Click(p.x, p.y);
    }
  }
  void Type(const std::string& letters) {
    for (char c : letters) Keys({letter(c)});
  }
  // Keys of the desktop's keyboard typed into the window (xdotool's key names).
  void Keyboard(const std::vector<std::string>& names) {
    std::vector<std::string> args{"key", "--window", std::to_string(window_)};
    args.insert(args.end(), names.begin(), names.end());
    std::string out;
    ASSERT_TRUE(XDoTool(args, &out)) << out;
  }
  // The fourth info button steps the mode lock R, X, Z, M, P.
  void StepLock(int times) {
    for (int i = 0; i < times; ++i) Click(buttons_.x + 430, buttons_.y + 105);
  }
  std::vector<std::uint32_t> Shot() { return FbShot(root_, W, H); }
  bool ShotShows(const std::function<bool(const std::vector<std::uint32_t>&)>& what) {
    return WaitFor(
        [&] {
          last_ = Shot();
          return !last_.empty() && what(last_);
        },
        WAIT_MS);
  }
  // The entry box's lines (font 3) and the order list's rows of a program (font 2, after
  // the marker), on their paper.
  bool EntryShows(const std::vector<std::uint32_t>& s, int line, const std::string& text) {
    return TextAt(s, W, entry_.x + 5, entry_.y + (line == 0 ? 10 : 55), text, WHITE, 2, 2);
  }
  bool RowShows(const std::vector<std::uint32_t>& s, int row, int column, const std::string& text,
                std::uint32_t paper) {
    return TextAt(s, W, list_.x + 4 + 8 * (1 + column), list_.y + 4 + 30 * row, text, paper, 1, 2);
  }
  Box EntryBox() const { return {entry_.x + 2, entry_.y + 2, 484, 86}; }
  bool Printed(const std::string& a, const std::string& b = "", int times = 1) {
    return PrintedSince(0, a, b, times);
  }
  // Whether the receipt printer printed a line holding a and b (`times` such lines) after
  // its first `mark` lines.
  bool PrintedSince(std::size_t mark, const std::string& a, const std::string& b = "",
                    int times = 1) {
    return WaitFor(
        [&] {
          const auto lines = PrintedLines(root_);
          return lines.size() > mark &&
                 std::count_if(lines.begin() + static_cast<long>(mark), lines.end(),
                               [&](const std::string& l) {
                                 return l.find(a) != std::string::npos &&
                                        l.find(b) != std::string::npos;
                               }) >= times;
        },
        WAIT_MS);
  }
  std::size_t PrintedCount() { return PrintedLines(root_).size(); }
  // The kitchen printer's transcript holds `text` `times` times.
  bool KitchenPrinted(const std::string& text, int times = 1) {
    return WaitFor(
        [&] {
          const std::string t = ReadFileText(SerialPrinterTranscript("/dev/ttyS2"));
          int n = 0;
          for (auto at = t.find(text); at != std::string::npos; at = t.find(text, at + 1)) ++n;
          return n >= times;
        },
        WAIT_MS);
  }
  // The cashier's hand shuts the open drawer (the window's right button); once the board
  // has it shut, the register has seen it when it has asked the board's status twice more
  // (it asks in every pass of its controller thread).
  void CloseDrawer() {
    Click(500, 20, "3");
    ASSERT_TRUE(WaitFor([] { return BoardState()["drawer1"] == "closed"; }, WAIT_MS));
    StatusAskedTwice();
  }
  // Waits until the register's controller thread has asked the board's status twice more:
  // it has made a whole pass since, and with it every request to the board (an open drawer)
  // that the main loop made before.
  void StatusAskedTwice() {
    const auto polls = [&] {
      const std::string log = "\n" + ReadFileText(root_ / "/sim/board.log");
      int n = 0;
      for (auto at = log.find("\nLS "); at != std::string::npos; at = log.find("\nLS ", at + 1))
        ++n;
      return n;
    };
    const int before = polls();
    ASSERT_TRUE(WaitFor([&] { return polls() >= before + 2; }, WAIT_MS));
  }
  // Ctrl-C: the script ends (130) and with it every program it started; the memory files
  // the register saved become the test process's memories.
  void End() {
    running_ = false;
    run_->SignalGroup(SIGINT);
    EXPECT_EQ(run_->Wait(WAIT_MS), 130) << run_->Log();
    EXPECT_TRUE(WaitFor([&] { return ::kill(-run_->pid(), 0) != 0 && errno == ESRCH; }, WAIT_MS))
        << "a program of tools/run outlived it";
    LoadSavedMemories(root_);
  }

  TempRoot root_;
  XDisplay x_;
  std::unique_ptr<Program> run_;
  unsigned long window_ = 0;
  bool running_ = true;
  ScreenPoint buttons_{}, entry_{}, list_{};
  std::vector<std::uint32_t> last_;
};

// A cash sale opens the drawer, which refuses the next sale until it is closed from the
// window and CLEAR clears the refusal (no drawer alarm time, P107 0); then a card payment
// on the payment terminal that the set-up put on serial port 2, its amount typed on the
// keyboard.
TEST_F(ShopByTouch, SellsPaysCashClosesTheDrawerAndPaysByCard) {
  Keys({digit(1), digit(2), digit(5), digit(0), KEY_DEPT_1, KEY_CASH});
  ASSERT_TRUE(Printed("Tender 1", "12,50")) << run_->Log();
  EXPECT_TRUE(Printed("Food", "12,50"));
  // The register asks for the drawer after it has printed the tender's line: the line can
  // reach the board's printer a pass of the controller thread before the drawer opens.
  EXPECT_TRUE(WaitFor([] { return BoardState()["drawer1"] == "open"; }, WAIT_MS));

  Keys({digit(5), KEY_DEPT_2});
  EXPECT_TRUE(ShotShows([&](const auto& s) {
    return EntryShows(s, 0, "Close     Drawer!!") || EntryShows(s, 1, "Close     Drawer!!");
  }));
  Click(500, 20, "3");  // the cashier's hand
  EXPECT_TRUE(WaitFor([] { return BoardState()["drawer1"] == "closed"; }, WAIT_MS));
  // The amount typed on the keyboard (once CLEAR has taken the refusal away: a key of the
  // keyboard is queued as it comes, a touch when the register takes it), the department and
  // the card touched.
  Keys({KEY_CLEAR});
  EXPECT_TRUE(ShotShows([&](const auto& s) {
    return !EntryShows(s, 0, "Close     Drawer!!") && !EntryShows(s, 1, "Close     Drawer!!");
  }));
  Keyboard({"5", "0", "0"});
  Keys({KEY_DEPT_2, KEY_CARD});
  ASSERT_TRUE(Printed("Card", "5,00")) << run_->Log();
  EXPECT_TRUE(Printed("Drinks", "5,00"));
  const auto terminal =
      SimStateLines(SimControl((root_.path() / "sim/zvtsim-ttyS1.sock").string(), "state"));
  EXPECT_EQ(terminal.count("amount") != 0 ? terminal.at("amount") : "", "000000000500");
  // A drawer the payment opened would have been asked of the board before the receipt's
  // number, its last line, was printed; then the controller thread's next pass opens it.
  EXPECT_TRUE(Printed("#000002"));
  StatusAskedTwice();
  EXPECT_EQ(BoardState()["drawer1"], "closed") << "a card payment opens no drawer";
  EXPECT_EQ(BoardState()["drawer1_opened"], "1");

  End();
  EXPECT_EQ(DeptTotals(1).amount, "1250");
  EXPECT_EQ(DeptTotals(2).amount, "500");
  // The register's lines of the serial lines it opened end with their newline (nothing of
  // one is left at the start of the next).
  EXPECT_NE(run_->Log().find("\nSerial A OK /dev/ttyS0\nSerial B OK /dev/ttyS1\n"),
            std::string::npos)
      << run_->Log();
}

// A line of the sale voided by touching it in the order list and then the void key; the
// department report in locks X (it reads) and Z (it clears), by touch: the number, then the
// report key (the receipt key, which is the report key outside R and M).
TEST_F(ShopByTouch, VoidsALineAndTakesTheXAndZDepartmentReports) {
  Keys({digit(1), digit(2), digit(5), digit(0), KEY_DEPT_1, digit(1), digit(0), digit(0),
        KEY_DEPT_2});
  ASSERT_TRUE(Printed("Drinks", "1,00")) << run_->Log();
  // The second line of the order list touched, then the void key: the line is voided.
  Click(list_.x + 100, list_.y + 4 + 15 + 7);
  Keys({KEY_VOID});
  EXPECT_TRUE(Printed("-1 Drinks", "-1,00")) << run_->Log();
  Keys({KEY_CASH});
  ASSERT_TRUE(Printed("Tender 1", "12,50")) << run_->Log();
  StepLock(1);  // X
  Keys({digit(3), KEY_REPORT});
  ASSERT_TRUE(Printed("X-Counter")) << run_->Log();
  EXPECT_TRUE(Printed("Amount", "12,50"));
  StepLock(1);  // Z
  Keys({digit(3), KEY_REPORT});
  ASSERT_TRUE(Printed("Report is Cleared")) << run_->Log();
  EXPECT_TRUE(Printed("Amount", "12,50", 2));

  End();
  EXPECT_EQ(DeptTotals(1).amount, "0") << "the Z report cleared the department";
  EXPECT_EQ(DeptTotals(2).amount, "0");
}

// Programming in lock P: department 1 renamed by touch (the letters on the department keys),
// PLU 1 priced on the keyboard. While a program is open the entry box is empty and what is
// typed shows under the cursor line only until it is taken; when it is left the screen is
// the register screen as it was but for the entry box, where "Programming End" stands.
TEST_F(ShopByTouch, ProgramsADepartmentsNameAndAPluPrice) {
  StepLock(4);  // P
  // The screen before the program, once the register has finished drawing the lock change.
  const std::vector<std::uint32_t> before =
      SettledShot(root_, [&](const auto& s) { return EntryShows(s, 0, "-- P --"); }, WAIT_MS);
  ASSERT_FALSE(before.empty()) << run_->Log();
  // The register's pointer stands where the last touch was: on the lock button before, on
  // the Type key after. The Type key may be drawn once more when the finger leaves it, after
  // the whole key field: then its outline, one pixel outside its face, lies over its
  // neighbour's edge.
  const ScreenPoint type = KeyCentre(KEY_TYPE);
  const ScreenRect key = KeyRectangle(KEY_TYPE);
  const Box pointers[] = {{buttons_.x + 430, buttons_.y + 105, 16, 24},
                          {key.x - 1, key.y - 1, key.w + 2, key.h + 2},
                          {type.x, type.y, 16, 24}};
  const Box clock{buttons_.x + 125, buttons_.y + 93, 115, 24};  // it ticks
  ScreenPoint differs{-1, -1};

  Keys({digit(1), digit(9), KEY_TYPE});
  EXPECT_TRUE(ShotShows([&](const auto& s) {
    const Box e = EntryBox();
    for (int y = e.y; y < e.y + e.h; ++y)
      for (int x = e.x; x < e.x + e.w; ++x)
        if (s[y * W + x] != WHITE) return false;
    return RowShows(s, 1, 0, "Food", BLACK) && RowShows(s, 2, 0, "Group", WHITE);
  })) << "the program's list with an empty entry box";
  Type("BAKERY");
  EXPECT_TRUE(ShotShows([&](const auto& s) { return RowShows(s, 2, 29, "BAKERY", WHITE); }));
  Keys({KEY_ENTER});
  EXPECT_TRUE(ShotShows([&](const auto& s) {
    return RowShows(s, 1, 0, "BAKERY", BLACK) && RowShows(s, 2, 0, "Group", WHITE);
  })) << "the name taken, the line under it shown again";
  Keys({KEY_TYPE});
  ASSERT_TRUE(Printed("Programming End")) << run_->Log();
  EXPECT_TRUE(Printed("BAKERY"));
  EXPECT_TRUE(ShotShows([&](const auto& s) {
    if (!EntryShows(s, 0, "Programming End")) return false;
    const Box e = EntryBox();
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        if (s[y * W + x] == before[y * W + x] || e.has(x, y) || clock.has(x, y)) continue;
        if (std::none_of(std::begin(pointers), std::end(pointers),
                         [&](const Box& b) { return b.has(x, y); })) {
          differs = {x, y};
          return false;
        }
      }
    return true;
  })) << "the register screen again; it differs at "
      << differs.x << "," << differs.y;

  // PLU 1 on the keyboard: F1 is Type, Return is Enter, which without an entry moves down
  // to the line of price 1.
  Keyboard({"2", "0", "F1", "Return", "Return", "2", "5", "0", "Return"});
  EXPECT_TRUE(ShotShows([&](const auto& s) {
    return RowShows(s, 3, 0, "Price 1", BLACK) && RowShows(s, 3, 31, "2,50", BLACK);
  })) << "the whole value at the end of the line";
  Keyboard({"F1"});
  ASSERT_TRUE(Printed("Programming End", "", 2)) << run_->Log();
  EXPECT_TRUE(Printed("Price 1", "2,50"));

  // A program left without a change prints nothing and leaves the window to be redrawn: the
  // first touch after "Programming End" wakes it as a touch of the entry box does (CLEAR),
  // the key touched does not act; the next one counts.
  Keys({digit(1), digit(9), KEY_TYPE, KEY_TYPE});
  ASSERT_TRUE(ShotShows([&](const auto& s) { return EntryShows(s, 0, "Programming End"); }));
  Keys({digit(1), digit(2)});
  EXPECT_TRUE(ShotShows([&](const auto& s) {
    // The entry is right-aligned in 30 places of 16 pixels.
    return TextAt(s, W, entry_.x + 5 + 28 * 16, entry_.y + 55, " 2", WHITE, 2, 2);
  })) << "the entry is \"2\"";

  End();
  WM_DeptNo.set(1);
  ASSERT_EQ(ReadDept(), 1);
  EXPECT_EQ(std::string(WM_DeptName.text()).substr(0, 6), "BAKERY");
  WM_PluNo.set(1);
  ASSERT_EQ(ReadPlu(), 1);
  Bcd price;
  ASSERT_EQ(GetPluPrice(0, 0, price), 1);
  EXPECT_EQ(str(price), "250");
}

// Day one as the README tells it, by touch on the shop tools/run sets up: clerk 2 signs on;
// a sale by department and PLU paid in cash with change (Food's items on the kitchen
// printer); a PLU paid by card; a line voided; a sale cancelled; table 12 served, a split
// off it paid, moved onto table 14, billed and paid, re-opened, billed and paid again; the X
// and Z department reports. What each step prints is read after the receipt lines before
// it; the books are read once Ctrl-C has ended the register.
TEST_F(ShopByTouch, DayOneAsTheReadmeTellsIt) {
  const auto step = [&](const std::vector<int>& keys) {
    const std::size_t mark = PrintedCount();
    Keys(keys);
    return mark;
  };
  const auto paper = [&] {
    std::string all;
    for (const auto& l : PrintedLines(root_)) all += l + "\n";
    return all;
  };

  // Sign on, sell and pay cash.
  Keys({digit(2), KEY_CLERK});
  std::size_t mark = step({digit(1), digit(2), digit(5), digit(0), KEY_DEPT_1, KEY_SOUP, digit(2),
                           digit(0), digit(0), digit(0), KEY_CASH});
  ASSERT_TRUE(PrintedSince(mark, "Tender 1", "17,00")) << paper() << run_->Log();
  EXPECT_TRUE(PrintedSince(mark, "Tendered", "20,00"));
  EXPECT_TRUE(PrintedSince(mark, "Food", "12,50"));
  EXPECT_TRUE(PrintedSince(mark, "Soup", "4,50"));
  EXPECT_TRUE(PrintedSince(mark, "Change", "3,00")) << paper();
  EXPECT_TRUE(PrintedSince(mark, "Clerk  2")) << paper();
  EXPECT_TRUE(KitchenPrinted("1x Food"));
  EXPECT_TRUE(KitchenPrinted("1x Soup"));
  ASSERT_NO_FATAL_FAILURE(CloseDrawer());

  // Pay by card.
  mark = step({KEY_COFFEE, KEY_CARD});
  ASSERT_TRUE(PrintedSince(mark, "Card", "2,20")) << paper() << run_->Log();

  // Void a line: Milk, the second line, touched in the order list and voided.
  mark = step({KEY_BREAD, KEY_MILK});
  ASSERT_TRUE(PrintedSince(mark, "Milk", "0,85")) << paper() << run_->Log();
  Click(list_.x + 100, list_.y + 4 + 15 + 7);
  Keys({KEY_VOID, KEY_CASH});
  ASSERT_TRUE(PrintedSince(mark, "Tender 1", "1,99")) << paper() << run_->Log();
  EXPECT_TRUE(PrintedSince(mark, "-1 Milk", "-0,85"));
  ASSERT_NO_FATAL_FAILURE(CloseDrawer());

  // Cancel a sale.
  mark = step({KEY_BREAD, KEY_CANCEL});
  ASSERT_TRUE(PrintedSince(mark, "Cancel", "-1,99")) << paper() << run_->Log();

  // A table: 12 and Table, three items, Table again; Soup goes to the kitchen.
  mark = step({digit(1), digit(2), KEY_TABLE, KEY_SOUP, KEY_COFFEE, KEY_BREAD, KEY_TABLE});
  ASSERT_TRUE(PrintedSince(mark, "Table", "8,69")) << paper() << run_->Log();
  EXPECT_TRUE(PrintedSince(mark, "Table #", "12"));
  EXPECT_TRUE(KitchenPrinted("1x Soup", 2));

  // Split: the table's items listed over the keys, Coffee touched in the list, Subtotal
  // closes it, Tender 1 pays the coffee on a receipt of its own.
  mark = step({digit(1), digit(2), KEY_TABLE, KEY_SPLIT});
  const ScreenPoint grid = AreaOrigin(5);
  const Box items{grid.x, grid.y + 60, 245, 420};
  ScreenPoint coffee{-1, -1};
  ASSERT_TRUE(ShotShows([&](const auto& s) {
    for (int y = items.y; y < items.y + items.h; ++y)
      for (int x = items.x; x < items.x + items.w; ++x)
        if (s[y * W + x] != WHITE && TextAt(s, W, x, y, "Coffee", s[y * W + x], 1, 1)) {
          coffee = {x + 24, y + 7};
          return true;
        }
    return false;
  })) << "no Coffee in the split's list";
  Click(coffee.x, coffee.y);
  Keys({KEY_ENTER, KEY_CASH});
  ASSERT_TRUE(PrintedSince(mark, "Tender 1", "2,20")) << paper() << run_->Log();
  EXPECT_TRUE(PrintedSince(mark, "Split"));
  ASSERT_NO_FATAL_FAILURE(CloseDrawer());

  // Move: table 12's check onto table 14.
  mark = step({digit(1), digit(2), KEY_TABLE, KEY_MOVE, digit(1), digit(4), KEY_TABLE});
  ASSERT_TRUE(PrintedSince(mark, "Table #", "14")) << paper() << run_->Log();
  EXPECT_TRUE(PrintedSince(mark, "Move"));

  // Bill and its payment.
  mark = step({digit(1), digit(4), KEY_BILL});
  ASSERT_TRUE(PrintedSince(mark, "Bill", "6,49")) << paper() << run_->Log();
  EXPECT_TRUE(PrintedSince(mark, "INVOICE# 1"));
  Keys({KEY_CASH});
  ASSERT_TRUE(PrintedSince(mark, "Tender 1", "6,49")) << paper() << run_->Log();
  ASSERT_NO_FATAL_FAILURE(CloseDrawer());

  // Re-open, Milk on it, billed and paid again.
  mark = step({digit(1), digit(4), KEY_REOPEN, KEY_MILK, KEY_TABLE});
  ASSERT_TRUE(PrintedSince(mark, "Re-open")) << paper() << run_->Log();
  mark = step({digit(1), digit(4), KEY_BILL});
  ASSERT_TRUE(PrintedSince(mark, "Bill", "7,34")) << paper() << run_->Log();
  Keys({KEY_CASH});
  ASSERT_TRUE(PrintedSince(mark, "Tender 1", "7,34")) << paper() << run_->Log();
  ASSERT_NO_FATAL_FAILURE(CloseDrawer());

  // X and Z department reports.
  // The report's amount of each department: Food 12,50 and two Soups, Drinks two Coffees,
  // Bakery two Breads (the cancelled one taken back), Dairy the Milk of the re-opened table
  // (the voided one taken back).
  const auto amounts = [&](std::size_t from) {
    std::map<std::string, std::string> amount;
    const auto lines = PrintedLines(root_);
    std::string name;
    for (std::size_t i = from; i < lines.size(); ++i) {
      for (const char* d : {"Food", "Drinks", "Bakery", "Dairy"})
        if (lines[i].find(std::string(d) + "  ") != std::string::npos) name = d;
      const auto at = lines[i].find("Amount");
      if (at != std::string::npos && !name.empty()) {
        std::string v = lines[i].substr(at + 6);
        v.erase(0, v.find_first_not_of(' '));
        v.erase(v.find_last_not_of(' ') + 1);
        amount[name] = v;
        name.clear();
      }
    }
    return amount;
  };
  const std::map<std::string, std::string> booked = {
      {"Food", "21,50"}, {"Drinks", "4,40"}, {"Bakery", "3,98"}, {"Dairy", "0,85"}};
  StepLock(1);
  mark = step({digit(3), KEY_REPORT});
  ASSERT_TRUE(PrintedSince(mark, "X-Counter")) << paper() << run_->Log();
  EXPECT_EQ(amounts(mark), booked) << paper();
  StepLock(1);
  mark = step({digit(3), KEY_REPORT});
  ASSERT_TRUE(PrintedSince(mark, "Report is Cleared")) << paper() << run_->Log();
  EXPECT_EQ(amounts(mark), booked) << paper();

  End();
  for (int d = 1; d <= 4; ++d) EXPECT_EQ(DeptTotals(d).amount, "0") << "department " << d;
}

// A program that cannot start (49, the touch layouts, of which the factory has none) is left
// with "Invalid Entry" in the entry box of the register screen, and the clock goes on;
// the screen is not left in the screen saver's mode, which draws the entry at a moving
// place over the keys and stops the clock.
TEST_F(ShopByTouch, AProgramThatCannotStartShowsItsErrorInTheEntryBox) {
  StepLock(4);  // P
  ASSERT_TRUE(ShotShows([&](const auto& s) { return EntryShows(s, 0, "-- P --"); }));
  Keys({digit(4), digit(9), KEY_TYPE});
  EXPECT_TRUE(ShotShows([&](const auto& s) {
    return EntryShows(s, 0, "Invalid   Entry") || EntryShows(s, 1, "Invalid   Entry");
  })) << "no error in the entry box";
  const Box clock{buttons_.x + 125, buttons_.y + 93, 115, 24};
  const std::vector<std::uint32_t> then = last_;
  EXPECT_TRUE(ShotShows([&](const auto& s) {
    for (int y = clock.y; y < clock.y + clock.h; ++y)
      for (int x = clock.x; x < clock.x + clock.w; ++x)
        if (s[y * W + x] != then[y * W + x]) return true;
    return false;
  })) << "the clock stopped";
  End();
}

// In a program the letter keys show their letters, small while the Caps key (Feed) has
// them typed small: the Caps key's state is seen on the keys, and a second touch gives the
// capitals back.
TEST_F(ShopByTouch, TheCapsKeyShowsOnTheLetterKeys) {
  constexpr int KEY_CAPS = 17;
  const auto label = [&](const std::vector<std::uint32_t>& s, int key, const std::string& text) {
    const ScreenRect r = KeyRectangle(key);
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x)
        if (TextAt(s, W, x, y, text, s[y * W + x], 2, 2)) return true;
    return false;
  };
  StepLock(4);  // P
  Keys({digit(1), digit(9), KEY_TYPE});
  ASSERT_TRUE(ShotShows([&](const auto& s) {
    return label(s, KEY_DEPT_1, "A") && label(s, letter('Z'), "Z");
  })) << "no capitals on the letter keys";
  Keys({KEY_CAPS});
  EXPECT_TRUE(ShotShows([&](const auto& s) {
    return label(s, KEY_DEPT_1, "a") && label(s, letter('Z'), "z");
  })) << "the Caps key does not show";
  Type("B");
  EXPECT_TRUE(ShotShows([&](const auto& s) { return RowShows(s, 2, 34, "b", WHITE); }))
      << "the letter typed is not small";
  Keys({KEY_CAPS});
  EXPECT_TRUE(ShotShows([&](const auto& s) {
    return label(s, KEY_DEPT_1, "A") && label(s, letter('Z'), "Z");
  })) << "the capitals are not back";
  End();
}

// The department list pops up over the key grid in the colours of the key that opened it;
// an entry's text stands out from its face (measured on the picture).
TEST_F(ShopByTouch, APopUpDepartmentListIsReadable) {
  Keys({digit(0), KEY_DEPT_LIST});
  const ScreenPoint grid = AreaOrigin(5);
  const Box menu{grid.x, grid.y + 120, 490, 480};
  std::uint32_t face = 0, ink = 0;  // ink: the first pixel of the "D" off the face
  EXPECT_TRUE(ShotShows([&](const auto& s) {
    // The most frequent colour of the menu is its face; the first entry's text on it.
    std::map<std::uint32_t, int> count;
    for (int y = menu.y; y < menu.y + menu.h; ++y)
      for (int x = menu.x; x < menu.x + menu.w; ++x) ++count[s[y * W + x]];
    face = std::max_element(count.begin(), count.end(), [](const auto& a, const auto& b) {
             return a.second < b.second;
           })->first;
    ink = face;
    for (int dh = 1; dh <= 2; ++dh)
      for (int y = menu.y; y < menu.y + menu.h - 16 * dh; ++y)
        for (int x = menu.x; x < menu.x + menu.w - 64; ++x)
          if (TextAt(s, W, x, y, "Food", face, 1, dh)) {
            for (int i = 0; ink == face && i < 8 * 16 * dh; ++i)
              ink = s[(y + i / 8) * W + x + i % 8];
            return true;
          }
    return false;
  })) << "no entry \"Food\" on the menu's face";
  EXPECT_GE(contrast(face, ink), 4.5) << std::hex << face << " " << ink;
  End();
}

}  // namespace
