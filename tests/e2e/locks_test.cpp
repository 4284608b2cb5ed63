// Mode locks, clerk locks and fixed keys in the running register: the mode of the power-up
// line, the lock-mode key (code 10) that changes the mode or ends the register for the
// service centre, iButton keys on the board simulator's reader that sign clerks on and off,
// and the multiply, subtotal and receipt on/off keys, typed on the serial keyboard and read
// back from the board simulator's printer, customer display and screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "app/core/options.h"
#include "sim/lib/board_client.h"
#include "tests/support/keyed_register.h"
#include "tests/support/screen.h"

namespace {

using Lines = std::vector<std::string>;

constexpr u16 CLEAR = 1, MULTIPLY = 2, YES = 13, LOCK_MODE = 10, RECEIPT_ON_OFF = 17, SUBTOTAL = 28,
              DEPT_1 = 5001;

bool printed(const Lines& lines, std::string_view text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// --- The power-up line --------------------------------------------------------------------

struct PowerUpCase {
  const char* name;
  int option;  // 0: factory settings
  const char* line;
};
// What a failure and the test list show of a case.
void PrintTo(const PowerUpCase& c, std::ostream* os) { *os << c.name; }

class ModeAtPowerUp : public KeyedRegister, public ::testing::WithParamInterface<PowerUpCase> {};

// The power-up line on the journal names the mode the register starts in: R, also with the
// soft lock; X where the lock's R and X are swapped.
TEST_P(ModeAtPowerUp, TheLineNamesTheMode) {
  const PowerUpCase& c = GetParam();
  Start(
      [&] {
        if (c.option != 0) SetFileOption(root_, c.option);
      },
      {});
  const Lines all = PrintedLines(root_);
  EXPECT_TRUE(printed(all, c.line)) << c.name;
  EXPECT_FALSE(printed(all, "U Powered Up")) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Locks, ModeAtPowerUp,
    ::testing::Values(PowerUpCase{"factory", 0, "R Powered Up"},
                      PowerUpCase{"soft lock", OPT_SOFT_MODE_LOCK, "R Powered Up"},
                      PowerUpCase{"R and X swapped", OPT_SWAP_R_X, "X Powered Up"}),
    [](const auto& p) {
      std::string n = p.param.name;
      std::replace(n.begin(), n.end(), ' ', '_');
      return n;
    });

// --- The lock-mode key ----------------------------------------------------------------------

class LockKeys : public KeyedRegister {
 protected:
  // Presses CLEAR and the receipt on/off key, each time waiting for the journal lines it
  // prints (the last names the receipt number, "#0..."), until those lines satisfy `want`;
  // false when they never do. The iButton reader is polled now and then, so a change of
  // clerk shows a press or two later; a press that meets the error of a sign-off just made
  // prints nothing, and the keys are pressed again when no lines came for a while.
  bool ReceiptKeyUntil(const std::function<bool(const Lines&)>& want) {
    constexpr int AGAIN_MS = 2000;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * TIMEOUT_MS);
    while (std::chrono::steady_clock::now() < end) {
      const std::size_t from = PrintedLines(root_).size();
      keys_->Keys("", {CLEAR, RECEIPT_ON_OFF});
      Lines since;
      const bool done = WaitFor(
          [&] {
            const Lines all = PrintedLines(root_);
            since.assign(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
            return printed(since, "Receipt O") && printed(since, "#0");
          },
          AGAIN_MS);
      if (done && want(since)) return true;
    }
    return false;
  }
  // The first line of the screen's entry box, where the register shows its mode; empty when
  // no picture could be taken.
  std::vector<std::uint32_t> EntryBox() {
    const std::string png = (root_ / "/shot.png").string();
    Program shot(root_, "fbshot", {png});
    std::vector<std::uint32_t> rgb, box;
    int w = 0, h = 0;
    if (shot.Wait(TIMEOUT_MS) != 0 || !ReadPngRgb(png, w, h, rgb) || w != 1024 || h != 768)
      return box;
    for (int y = 77; y < 118; ++y)
      for (int x = 450; x < 934; ++x) box.push_back(rgb[static_cast<std::size_t>(y * w + x)]);
    return box;
  }
};

// Entry 3 and the lock-mode key take the default clerk's register to Z, where a department
// key sells nothing and the screen shows another mode; entry 1 takes it back to R, which it
// shows as at the start, and it sells again.
TEST_F(LockKeys, TheLockModeKeyChangesTheMode) {
  Start({}, {LOCK_MODE, DEPT_1});
  std::vector<std::uint32_t> in_r;
  ASSERT_TRUE(WaitFor([&] { return !(in_r = EntryBox()).empty(); }, TIMEOUT_MS));
  keys_->Keys("3", {LOCK_MODE});
  EXPECT_TRUE(WaitFor(
      [&] {
        const auto box = EntryBox();
        return !box.empty() && box != in_r;
      },
      TIMEOUT_MS))
      << "the screen does not show the new mode";
  keys_->Keys("150", {DEPT_1, CLEAR});
  keys_->Keys("1", {LOCK_MODE});
  EXPECT_TRUE(WaitFor([&] { return EntryBox() == in_r; }, TIMEOUT_MS))
      << "the screen does not show R again";
  keys_->Keys("250", {DEPT_1});
  const Lines lines = PrintedUpTo("2,50");
  EXPECT_FALSE(printed(lines, "1,50")) << "a department key sold in Z";
}

// Entry 6 and the lock-mode key ask for the service centre: the yes key ends the register
// with exit status 90. Inside a sale the key is refused and the register sells on.
TEST_F(LockKeys, TheServiceCentreEndsTheRegisterOutsideASale) {
  Start({}, {LOCK_MODE, YES, DEPT_1});
  keys_->Keys("150", {DEPT_1});
  keys_->Keys("6", {LOCK_MODE, YES, CLEAR});
  keys_->Keys("250", {DEPT_1});
  PrintedUpTo("2,50");
  EXPECT_EQ(jpos_->Wait(0), -1) << "the register ended inside a sale";
  // The sale stays open; a new register start has none.
  jpos_->Signal(SIGTERM);
  ASSERT_EQ(jpos_->Wait(TIMEOUT_MS), 0) << jpos_->Log();
  Restart();
  keys_->Keys("6", {LOCK_MODE, YES});
  EXPECT_EQ(jpos_->Wait(TIMEOUT_MS), 90) << jpos_->Log();
  jpos_.reset();
}

// --- iButton keys -----------------------------------------------------------------------------

// With iButton keys (option 85) and no default clerk (option 4), a key on the reader signs
// its clerk on (the receipt on/off key's journal lines name clerk 4); removed, it signs the
// clerk off again, and a department key sells nothing until another key is put on.
TEST_F(LockKeys, AnIButtonSignsItsClerkOnAndOff) {
  Start(
      [&] {
        SetFileOption(root_, OPT_IBUTTON);
        SetFileOption(root_, OPT_CLERK_SIGN_OFF);
      },
      {RECEIPT_ON_OFF, DEPT_1});
  auto names = [](const char* clerk) {
    return [clerk](const Lines& lines) { return printed(lines, clerk); };
  };
  ASSERT_EQ(BoardControl("ibutton 0003000000000000"), "ok");
  EXPECT_TRUE(ReceiptKeyUntil(names("Clerk  4")));
  ASSERT_EQ(BoardControl("ibutton none"), "ok");
  EXPECT_TRUE(ReceiptKeyUntil([](const Lines& lines) { return !printed(lines, "Clerk"); }));
  keys_->Keys("150", {DEPT_1, CLEAR});
  ASSERT_EQ(BoardControl("ibutton 0001000000000000"), "ok");
  EXPECT_TRUE(ReceiptKeyUntil(names("Clerk  2")));
  keys_->Keys("250", {DEPT_1});
  const Lines lines = PrintedUpTo("2,50");
  EXPECT_FALSE(printed(lines, "1,50")) << "a department key sold without a clerk";
}

// --- Fixed keys ------------------------------------------------------------------------------

// 3, multiply, 250 and department 1 sell three items for 7,50; the subtotal key shows the
// total on the customer display and, with option 140, prints it on the receipt.
TEST_F(LockKeys, MultiplyAndSubtotal) {
  Start([&] { SetFileOption(root_, OPT_SUBTOTAL_RECORD); }, {MULTIPLY, DEPT_1, SUBTOTAL});
  keys_->Keys("3", {MULTIPLY});
  keys_->Keys("250", {DEPT_1, SUBTOTAL});
  const Lines lines = PrintedUpTo("Subtotal");
  EXPECT_EQ(Only(lines, {" 3 Dept   1", "7,50"}), (Lines{" 3 Dept   1", "7,50", "7,50"}));
  std::map<std::string, std::string> state;
  EXPECT_TRUE(WaitFor(
      [&] {
        state = BoardState();
        return state["line1"].find("Subtotal") != std::string::npos &&
               state["line2"].find("7,50") != std::string::npos;
      },
      TIMEOUT_MS))
      << state["line1"] << "|" << state["line2"];
}

// The receipt on/off key prints "Receipt Off" on the journal; the next sales print no
// receipt (no header lines), also after a restart of the register; one factor of 1 and the
// key switch the receipt on again.
TEST_F(LockKeys, ReceiptOffSurvivesARestart) {
  Start({}, {MULTIPLY, RECEIPT_ON_OFF, DEPT_1});
  keys_->Keys("", {RECEIPT_ON_OFF});
  keys_->Keys("150", {DEPT_1});
  Lines lines = PrintedSinceStart("1,50");
  EXPECT_TRUE(printed(lines, "Receipt Off"));
  EXPECT_FALSE(printed(lines, "SHOP NAME")) << "a receipt was printed";
  jpos_->Signal(SIGTERM);
  ASSERT_EQ(jpos_->Wait(TIMEOUT_MS), 0) << jpos_->Log();
  Restart();
  keys_->Keys("250", {DEPT_1});
  lines = PrintedSinceStart("2,50");
  EXPECT_FALSE(printed(lines, "SHOP NAME")) << "a receipt was printed after the restart";
  jpos_->Signal(SIGTERM);
  ASSERT_EQ(jpos_->Wait(TIMEOUT_MS), 0) << jpos_->Log();
  Restart();
  keys_->Keys("1", {MULTIPLY, RECEIPT_ON_OFF});
  keys_->Keys("350", {DEPT_1});
  lines = PrintedSinceStart("3,50");
  EXPECT_TRUE(printed(lines, "Receipt On"));
  EXPECT_TRUE(printed(lines, "SHOP NAME")) << "no receipt once it is on again";
}

}  // namespace
