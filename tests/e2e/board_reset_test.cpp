// A sale on the real register while its board hangs and then resets: the lines that waited
// for the board are printed once when it is back, an item keyed while it is gone is refused
// with the receipt printer's error, and the controller thread costs next to nothing
// meanwhile.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <map>
#include <string>

#include "app/core/lx_jctl.h"
#include "app/core/params.h"
#include "sim/lib/board_client.h"
#include "sim/lib/pty.h"
#include "tests/support/keyed_register.h"

namespace {

constexpr u16 CLEAR = 1, DEPT_1 = 5001;

class BoardReset : public KeyedRegister {
 protected:
  void TearDown() override {
    KeyedRegister::TearDown();
    CloseSimPty(display_);
  }
  // What the serial customer display (port 3) has received so far.
  std::string shown() {
    char buf[512];
    for (ssize_t n; (n = ::read(display_.master, buf, sizeof buf)) > 0;)
      display_text_.append(buf, static_cast<std::size_t>(n));
    return display_text_;
  }
  SimPty display_;
  std::string display_text_;
};

TEST_F(BoardReset, ASaleLosesNoLineWhenItsBoardHangsAndResets) {
  Start([&] { SetFileParam(root_, P_CUST_DISPLAY, 3); }, {DEPT_1},
        [&] { display_ = OpenSimPty("/dev/ttyS2"); });
  ASSERT_GE(display_.master, 0);
  keys_->Keys("100", {DEPT_1});
  PrintedUpTo("1,00");

  // The board hangs: the next item is sold (the printer was ready when the sale went on) and
  // its line waits for the board, as the customer display shows.
  board_->Signal(SIGSTOP);
  keys_->Keys("200", {DEPT_1});
  ASSERT_TRUE(WaitFor([&] { return shown().find("2,00") != std::string::npos; }, TIMEOUT_MS))
      << shown();
  // It resets: its line hangs up and its device is gone for a while.
  board_->Signal(SIGKILL);
  board_->Wait(TIMEOUT_MS);
  std::filesystem::remove(root_ / "/dev/ttyACM0");
  ASSERT_TRUE(
      WaitFor([&] { return jpos_->Log().find("Controller lost") != std::string::npos; }, 90000))
      << jpos_->Log();
  ASSERT_EQ(ThreadsOf(jpos_->pid()).count("jct"), 1u);
  const long before = ThreadsOf(jpos_->pid())["jct"].ticks;
  ::usleep(2000000);
  EXPECT_LT(ThreadsOf(jpos_->pid())["jct"].ticks - before, ::sysconf(_SC_CLK_TCK) / 5)
      << "the controller thread keeps a core busy while the board is gone";
  // Meanwhile the printer counts as not ready: an item is refused with the receipt printer's
  // error, and its line is never printed.
  keys_->Keys("300", {DEPT_1});

  board_ = std::make_unique<Program>(root_, "boardsim");
  ASSERT_TRUE(BoardReady(TIMEOUT_MS)) << board_->Log();
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::string log = jpos_->Log();
        return log.find("Controller OK", log.find("Controller lost")) != std::string::npos;
      },
      3 * JCT_REPROBE_MS + TIMEOUT_MS))
      << jpos_->Log();
  // The operator clears the error; the waiting line prints and the sale goes on.
  keys_->Keys("", {CLEAR});
  keys_->Keys("400", {DEPT_1});
  const Lines lines = PrintedUpTo("4,00");
  EXPECT_EQ(Only(lines, {"1,00", "2,00", "3,00", "4,00"}), (Lines{"1,00", "2,00", "4,00"}));
  EXPECT_TRUE(WaitFor(
      [] {
        std::map<std::string, std::string> state = BoardState();
        return state["board_jobs"] == state["printed"];
      },
      TIMEOUT_MS));
}

}  // namespace
