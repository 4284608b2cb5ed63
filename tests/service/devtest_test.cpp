// The development tests in-process: the plus and minus rules of the on/off test's times and
// how they are shown; the on/off test's cycle under the manual clock against a second board
// simulator standing for the target terminal on ACM1 (its RAM read through the remote memory
// command, a target that answers nothing, refuses or answers short), with the relay's modem
// lines on COM2 seen in the ".rts" note.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "service/drv_lib.h"
#include "service/drv_uart.h"
#include "service/dv_app.h"
#include "service/dv_devtest.h"
#include "service/lx_input.h"
#include "sim/lib/board_client.h"
#include "sim/lib/control.h"
#include "tests/service/port_line.h"
#include "tests/service/screen_fixture.h"
#include "tests/support/program.h"
#include "tests/support/screen.h"

namespace {

using namespace dvs;
namespace fs = std::filesystem;

TEST(DevTestTimes, PlusAndMinusStepByTheirRules) {
  const struct {
    u32 before;
    u32 plus, minus;
  } cases[] = {
      {5, 15, 5},     {10, 20, 10},  {11, 21, 1},    {50, 60, 40},
      {60, 120, 50},  {70, 130, 10}, {120, 180, 60}, {240, 300, 180},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DV_Time_Plus(c.before), c.plus) << c.before;
    EXPECT_EQ(DV_Time_Minus(c.before), c.minus) << c.before;
  }
}

TEST(DevTestTimes, SecondsBelowAMinuteElseMinutes) {
  EXPECT_EQ(DV_Time_Text("On-Time", 10), "On-Time: 10 sec");
  EXPECT_EQ(DV_Time_Text("On-Time", 59), "On-Time: 59 sec");
  EXPECT_EQ(DV_Time_Text("Off-Time", 60), "Off-Time: 1 min");
  EXPECT_EQ(DV_Time_Text("Off-Time", 150), "Off-Time: 2 min");
}

// The on/off test run by the program's own loop; the test's helper threads move the manual
// clock and play the operator and the target's faults. The clock moves 1 ms every 100 us
// while the target may be read (its answers come in real time), and 20 ms at a time through
// the stretches of a cycle where the program only counts the seconds: from the moment the
// cycle's fault is set until a second before the earliest moment of the read.
class OnOffCycle : public ServiceScreen {
 protected:
  void SetUp() override {
    for (const char* d : {"/home/root", "/sys/class/gpio", "/dev/input", "/sim"})
      fs::create_directories(root_ / d);
    Open(1024, 600, 16);
    KEYB_InitKeyBoard();
    target.emplace(root_, "boardsim", std::vector<std::string>{"--device", TARGET, "--remote"});
    ASSERT_TRUE(BoardReady(10000, TARGET)) << target->Log();
  }
  void TearDown() override {
    ClockReal();
    dv_powerfail = 0;
    devtest_ontime = 60;
    devtest_offtime = 240;
    devtest_offimpuls = 3;
    ServiceScreen::TearDown();
  }
  std::string Log() const { return ReadFileText(root_ / TEST_LOG); }
  std::string Control(const std::string& c) const { return BoardControl(c, SIM_CONTROL_TIMEOUT_MS, TARGET); }

  const std::string TARGET = "/dev/ttyACM1";
  UtcTimeZone utc_;
  std::optional<Program> target;
};

// The log between "Switch On <k>" (the start for k = 0) and "Switch Off <k + 1>".
std::string CycleLog(const std::string& log, int k) {
  const std::string from = k == 0 ? "Start test" : "Switch On " + std::to_string(k) + " ";
  const std::string to = "Switch Off " + std::to_string(k + 1) + " ";
  const std::size_t a = log.find(from), b = log.find(to);
  if (a == std::string::npos || b == std::string::npos || b < a) return "";
  return log.substr(a, b - a);
}

// The seconds after midnight of "... at Time: h:m:s" in `line`; -1 when there is none.
int SecondsOf(const std::string& log, const std::string& what) {
  const std::size_t at = log.find(what);
  if (at == std::string::npos) return -1;
  int h = 0, m = 0, s = 0;
  if (std::sscanf(log.c_str() + at + what.size(), " at Time: %d:%d:%d", &h, &m, &s) != 3)
    return -1;
  return h * 3600 + m * 60 + s;
}

TEST_F(OnOffCycle, TheTargetIsReadAtSecondTwentyOfEachOnPhaseAndBadAnswersAreNotLogged) {
  // 30 s on, 10 s off, 3 s impulse: a cycle of 43 s from the start at 17:00:00.
  devtest_ontime = 30;
  devtest_offtime = 10;
  devtest_offimpuls = 3;
  ClockManual(1700067600, 0);  // 2023-11-15 17:00:00 UTC
  PortLine relay(comport2, 0, 1, "/dev/ttyO1");
  ASSERT_TRUE(relay.opened());
  // Per cycle: what the target does at its read, whether the read is logged and whether a
  // change is seen.
  enum Fault { NONE, STOPPED, CONTROLS };
  const struct Row {
    const char* what;
    Fault fault;
    std::vector<std::string> controls;
    bool read, changed;
  } rows[] = {
      {"zero RAM", NONE, {}, true, false},
      {"a byte set", CONTROLS, {"memory 32 17F7F 5A"}, true, true},
      {"no answer", STOPPED, {}, false, false},
      {"refused twice", CONTROLS, {"refuse XR", "refuse XR"}, false, false},
      {"a short answer", CONTROLS, {"eot XR"}, false, false},
  };
  const int cycles = static_cast<int>(std::size(rows));
  std::atomic<bool> done{false}, going{false};
  // The clock's reading up to which it moves fast; after the last cycle it moves no faster
  // than real time.
  std::atomic<std::uint64_t> fast_until{0};
  std::atomic<bool> crawl{false};
  std::string failure;
  std::thread clock([&] {
    while (!done) {
      if (going) ClockAdvance(ClockTickMs() + 20 <= fast_until.load() ? 20 : 1);
      ::usleep(crawl ? 1000 : 100);
    }
  });
  // The clock's reading at the start of second `seconds` after midnight (the start is
  // 17:00:00 at reading 0): no event logged in that second came before it.
  const auto reading_at = [](int seconds) {
    return static_cast<std::uint64_t>(seconds - 17 * 3600) * 1000;
  };
  // The read comes 20 s into the on phase, which begins once the pulse (100 ms) is over;
  // the on phase follows the off impulse (3 s) and the off-time (10 s) after "Switch Off".
  constexpr std::uint64_t START_TO_READ = 20000, OFF_TO_READ = 3000 + 10000 + 100 + 20000;
  constexpr std::uint64_t MARGIN = 1000;
  std::thread operator_([&] {
    auto fail = [&](const std::string& why) {
      failure = why;
      crawl = false;
      going = true;
      WriteFileText(root_ / "/sys/class/gpio/gpio61/value", "0");
    };
    // The clock stands until the start is logged, so that the start is at 17:00:00.
    if (!WaitFor([&] { return TextHas(Log(), "Start test"); }, 30000)) return fail("no start");
    going = true;
    std::uint64_t read_earliest = START_TO_READ;
    for (int k = 0; k < cycles; ++k) {
      // The fault is set while the power is off (or before the first cycle).
      for (const std::string& c : rows[k].controls)
        if (Control(c) != "ok") return fail(c);
      if (rows[k].fault == STOPPED) target->Signal(SIGSTOP);
      fast_until = read_earliest - MARGIN;
      const std::string off = "Switch Off " + std::to_string(k + 1);
      if (!WaitFor([&] { return TextHas(Log(), off + " "); }, 120000)) return fail("no " + off);
      if (rows[k].fault == STOPPED) target->Signal(SIGCONT);
      const int off_second = SecondsOf(Log(), off);
      if (off_second < 0) return fail("no time of " + off);
      read_earliest = reading_at(off_second) + OFF_TO_READ;
    }
    // The counts of the last cycle stand on the screen from the first second after the off
    // impulse until the next on phase, 10 s of the clock later: at no more than real time
    // they are seen however busy the machine.
    crawl = true;
    if (!WaitFor(
            [&] {
              const auto shot = FbShot(root_, 1024, 600);
              return FindText(shot, 1024, "Off: 5").x >= 0 && FindText(shot, 1024, "On: 4").x >= 0;
            },
            60000))
      return fail("no count on the screen");
    WriteFileText(root_ / "/sys/class/gpio/gpio61/value", "0");
  });
  KEYB_KeyBuffWrite(ONOFF_START);
  testing::internal::CaptureStdout();
  const u16 code = DV_OnOffTest();
  testing::internal::GetCapturedStdout();
  done = true;
  operator_.join();
  clock.join();
  ASSERT_EQ(failure, "") << Log() << ReadFileText(root_ / "/sim/boardsim-ttyACM1-board.log");
  EXPECT_EQ(code, INPUT_POWER_FAIL);

  const std::string log = Log();
  EXPECT_TRUE(TextHas(log, std::string(40, '*') + "\nStart test at Time: 17:0:0 on Date: 15-11-2023\n"))
      << log;
  for (int k = 0; k < cycles; ++k) {
    SCOPED_TRACE(rows[k].what);
    const std::string cycle = CycleLog(log, k);
    ASSERT_NE(cycle, "") << log;
    EXPECT_EQ(TextHas(cycle, "Read RAM from CR on ACM1\n"), rows[k].read) << cycle;
    EXPECT_EQ(TextHas(cycle, "RAM has changed !!!\n"), rows[k].changed) << cycle;
  }
  // The seconds of the events: off not before the on-time after the start of the on phase, on
  // not before the off-time after the impulse ended (the on phase begins after the 100-ms
  // pulse). The clock runs on while the program waits for the processor, so later is allowed.
  int on_phase = 17 * 3600;
  for (int k = 1; k < cycles; ++k) {
    const int off = SecondsOf(log, "Switch Off " + std::to_string(k));
    const int on = SecondsOf(log, "Switch On " + std::to_string(k));
    EXPECT_GE(off, on_phase + 30) << k;
    EXPECT_GE(on, off + 13) << k;
    on_phase = on;
  }
  // Every read went out behind "MD" to area 32 at 0x17F00 for 128 bytes; the read target is
  // the board again and the target's port closed; the relay's lines are off.
  const std::string board = ReadFileText(root_ / "/sim/boardsim-ttyACM1-board.log");
  EXPECT_GE(CountOf(board, "XR 7 20007F"), cycles) << board;
  EXPECT_EQ(DEB_Get_Target(), &subcon);
  EXPECT_EQ(ext_cr.handle, -1);
  EXPECT_EQ(ReadFileText(root_ / "/dev/ttyO1.rts"), "0\n");
}

}  // namespace
