// What the payment drivers wait and print with: the terminal's port read with an exact
// time-out while the background round goes on (on the PC link's port only the network and
// the spooler), the terminal wait that the clear key ends, the terminal's receipt lines on
// this register's receipt printer, and the terminal's refusal code in error text 52.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/lx_jctl.h"
#include "app/core/main.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/error.h"
#include "app/files/files.h"
#include "app/output/print.h"
#include "common/clock.h"
#include "tests/support/eft_line.h"

namespace {

constexpr u16 RAW_CLEAR = 171, RAW_DIGIT_5 = 5;

std::vector<std::string> steps;
std::function<void()> on_round;  // after each round's clock step of 1 ms

class TerminalPort : public EftLineMemories {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EftLineMemories::SetUp());
    // Time moves only by the rounds of the wait: one millisecond a round.
    ClockManual(1700000000, 0);
    start_ = TimerRead();
    steps.clear();
    on_round = [] {};
    PollTrace = [](const char* step) {
      steps.emplace_back(step);
      if (std::string(step) == "J_Controller") {
        ClockAdvance(1);
        on_round();
      }
    };
  }
  void TearDown() override {
    PollTrace = nullptr;
    on_round = nullptr;
    ClockReal();
    EftLineMemories::TearDown();
  }
  // Milliseconds since the test began.
  u16 Elapsed() const { return TimerCheck(start_); }
  // A byte from the terminal, there for the register's next read.
  void Arrive(u8 byte) const { TerminalArrived({byte}); }
  u16 start_ = 0;
};

// A byte that arrives at any moment up to the time-out is taken at once; without one the
// read ends just after the time-out with 0xFF00 or more.
TEST_F(TerminalPort, ReadPortCharTimesOutExactly) {
  constexpr int MS = 50;
  for (int arrival : {1, MS - 1, MS, -1}) {
    SCOPED_TRACE(arrival);
    start_ = TimerRead();
    on_round = [this, arrival] {
      if (Elapsed() == arrival) Arrive(0x42);
    };
    const u16 got = ReadPortChar(TERMINAL_PORT, MS);
    if (arrival < 0) {
      EXPECT_GE(got, NO_DATA);
      EXPECT_GT(Elapsed(), MS);
      EXPECT_LE(Elapsed(), MS + 2);
    } else {
      EXPECT_EQ(got, 0x42);
      EXPECT_EQ(Elapsed(), arrival);
    }
  }
  // A byte already waiting comes back without a round, also with no time at all.
  on_round = [] {};
  Arrive(0x17);
  steps.clear();
  EXPECT_EQ(ReadPortChar(TERMINAL_PORT, 0), 0x17);
  EXPECT_TRUE(steps.empty());
  EXPECT_GE(ReadPortChar(TERMINAL_PORT, 0), NO_DATA);
  EXPECT_EQ(ReadEftChar(0), NO_DATA);  // P97 0: no port
}

// While it waits the background round runs with the controller's poll; on the PC link's
// port only the network and the spooler run, so that the PC link never reads the terminal.
TEST_F(TerminalPort, TheBackgroundRoundWhileWaiting) {
  const std::vector<std::string> pc_link_round = {"CheckNetwork", "CheckSpooler", "J_Controller"};
  ReadPortChar(TERMINAL_PORT, 3);
  ASSERT_GE(steps.size(), 4u);
  EXPECT_EQ(steps.front(), "CheckComputer");
  EXPECT_EQ(steps.back(), "J_Controller");
  EXPECT_NE(std::vector<std::string>(steps.end() - 3, steps.end()), pc_link_round);

  SetParam(P_COM_PORT, TERMINAL_PORT);
  SetParam(P_EFT_PORT, TERMINAL_PORT);
  steps.clear();
  ReadEftChar(3);
  ASSERT_EQ(steps.size() % 3, 0u);
  ASSERT_FALSE(steps.empty());
  for (std::size_t i = 0; i < steps.size(); i += 3)
    EXPECT_EQ(std::vector<std::string>(steps.begin() + static_cast<long>(i),
                                       steps.begin() + static_cast<long>(i) + 3),
              pc_link_round);
}

// The terminal wait: a byte ends it; other keys are swallowed and the wait goes on to its
// limit; the clear key ends it at the next check with the driver's abort error.
TEST_F(TerminalPort, TheTerminalWaitAndTheClearKey) {
  struct Case {
    const char* what;
    int key_at;   // ms at which a key is typed (-1 none)
    u16 raw;      // the key
    int byte_at;  // ms at which the terminal sends (-1 never)
    u16 abort;
    u16 result, error;
  } cases[] = {
      {"a byte", -1, 0, 250, ERR_EFT_NOT_ACCEPTED, 0x42, 0},
      {"another key is swallowed", 20, RAW_DIGIT_5, -1, ERR_EFT_NOT_ACCEPTED, EFT_TIMED_OUT, 0},
      {"the clear key", 150, RAW_CLEAR, -1, ERR_EFT_NOT_ACCEPTED, EFT_ABORTED,
       ERR_EFT_NOT_ACCEPTED},
      {"the clear key, user break", 150, RAW_CLEAR, -1, ERR_USER_BREAK, EFT_ABORTED,
       ERR_USER_BREAK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ErrorNumber.set(0);
    start_ = TimerRead();
    on_round = [this, &c] {
      if (Elapsed() == c.key_at) StoreKey(c.raw);
      if (Elapsed() == c.byte_at) Arrive(0x42);
    };
    EXPECT_EQ(EftWaitByte(TERMINAL_PORT, 300, c.abort), c.result);
    EXPECT_EQ(ErrorNumber.get(), c.error);
    EXPECT_EQ(KeyRead, KeyWrite) << "keys left in the queue";
    if (c.result == EFT_TIMED_OUT) {
      EXPECT_GE(Elapsed(), 300);
    }
    // The clear key is noticed at the check after the read that was running.
    if (c.result == EFT_ABORTED) {
      EXPECT_LE(Elapsed(), c.key_at + EFT_READ_STEP_MS + 2);
    }
  }
  on_round = [] {};
}

// Terminal lines go to the printer of this register, wrapped at its width: a receipt port
// of another register (10 and above) is taken modulo 10 while they print. The port byte and
// the print-job word are the same afterwards, also when the ticket could not start.
TEST_F(TerminalPort, TerminalLinesOnTheReceiptPrinter) {
  ClockReal();
  const std::string long_line(50, 'L');
  SetParam(P_RECEIPT_PORT, 10);
  WM_PrintJob.set(0x0030);
  EXPECT_EQ(EftPrintReceipt("APPROVED\n\n" + long_line, 0, false), 1);
  EXPECT_EQ(SpooledText(),
            (std::vector<std::string>{"APPROVED", "", std::string(42, 'L'), std::string(8, 'L')}));
  EXPECT_EQ(Param(P_RECEIPT_PORT), 10);
  EXPECT_EQ(WM_PrintJob.get(), 0x0030);

  JCT_PrintStatus.store(1 | 4);  // the paper is out: the ticket does not start
  EXPECT_EQ(EftPrintReceipt("APPROVED", 0, true), 0);
  EXPECT_NE(WM_PaperProblem.get() & PRN_RECEIPT, 0);
  EXPECT_TRUE(SpooledText().empty());
  EXPECT_EQ(Param(P_RECEIPT_PORT), 10);
  EXPECT_EQ(WM_PrintJob.get(), 0x0030);
}

// The terminal's code stands over the first characters of "EFT Not   Accepted"; the stub
// drivers refuse whatever they are given.
TEST_F(TerminalPort, RefusalCodesAndStubs) {
  const std::string original(TmError(ERR_EFT_NOT_ACCEPTED));
  ASSERT_EQ(original, "EFT Not   Accepted");
  struct Case {
    u32 code;
    int digits;
    bool hex;
    const char* text;
  } cases[] = {{5, 3, false, "005 Not   Accepted"},
               {1234, 3, false, "234 Not   Accepted"},
               {0x1A2F, 4, true, "1A2FNot   Accepted"}};
  for (const Case& c : cases) {
    std::copy(original.begin(), original.end(), TmRecord(TextKind::Error, ERR_EFT_NOT_ACCEPTED));
    ErrorNumber.set(0);
    EXPECT_EQ(EftRefused(c.code, c.digits, c.hex), 0);
    EXPECT_EQ(ErrorNumber.get(), ERR_EFT_NOT_ACCEPTED);
    EXPECT_EQ(TmError(ERR_EFT_NOT_ACCEPTED), c.text);
  }
  Bcd amount = ONE;
  for (auto stub : {EftFinland, EftHost2T}) {
    ErrorNumber.set(0);
    EXPECT_EQ(stub(0, &amount, &amount), 0);
    EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_FUNCTION);
  }
}

}  // namespace
