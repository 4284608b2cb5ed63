// The main loop: the order of the polls of one pass, the warning that holds the input
// polls, the wait of an idle pass, the background round, the clearing of the work memory and
// the start-up paths.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/loop_wait.h"
#include "app/core/main.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "sim/lib/pty.h"
#include "tests/support/fixtures.h"

namespace {

std::vector<std::string> steps;
void record(const char* step) {
  steps.emplace_back(step);
}

class MainLoop : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    steps.clear();
    PollTrace = record;
  }
  void TearDown() override {
    PollTrace = nullptr;
    FactoryMemories::TearDown();
  }
};

const std::vector<std::string> kBackground = {"CheckComputer",     "CheckNetwork", "CheckSpooler",
                                              "CheckTimeMacro(0)", "SD_EJournal",  "JNet"};

std::vector<std::string> with_background(std::vector<std::string> before,
                                         const std::vector<std::string>& after) {
  before.push_back("CheckBackGround");
  before.insert(before.end(), kBackground.begin(), kBackground.end());
  before.insert(before.end(), after.begin(), after.end());
  return before;
}

TEST_F(MainLoop, OnePassPollsInItsOrder) {
  struct Case {
    const char* name;
    void (*setup)();
    std::vector<std::string> expected;
  } cases[] = {
      {"factory settings", [] {},
       with_background({"C_CheckEvent", "CheckTime", "CheckTimeMacro(1)", "CheckWarning",
                        "CheckKeyboard", "CheckLocks", "CheckScanners", "CheckLiquor"},
                       {"CheckFloatClerk", "CheckError", "POS_Check", "IDR_handleAccount"})},
      {"every device configured",
       [] {
         SetParam(94, 2);   // card reader
         SetParam(101, 3);  // handheld port
         SetParam(96, 54);  // payment terminal with a state poll
         SetOption(388, true);
         SetParam(P_CALLER_ID, 1);
       },
       with_background(
           {"C_CheckEvent", "CheckTime", "CheckTimeMacro(1)", "CheckWarning", "CheckKeyboard",
            "CheckLocks", "CheckScanners", "CheckCardReader", "CheckHandy", "CheckLiquor"},
           {"CheckFloatClerk", "CheckError", "CheckUpdatePlu", "POS_Check", "JE_Process",
            "CIDIF_vRetrieveData", "IDR_handleAccount"})},
      {"Danish terminal", [] { SetParam(96, 71); },
       with_background(
           {"C_CheckEvent", "CheckTime", "CheckTimeMacro(1)", "CheckWarning", "CheckKeyboard",
            "CheckLocks", "CheckScanners", "CheckLiquor"},
           {"CheckFloatClerk", "CheckError", "POS_Check", "EftDenmark", "IDR_handleAccount"})},
      {"a warning holds the input polls",
       [] {
         SetParam(94, 2);
         SetParam(101, 3);
         WM_Warning.set(1);
       },
       with_background({"C_CheckEvent", "CheckTime", "CheckTimeMacro(1)", "CheckWarning"},
                       {"CheckFloatClerk", "CheckError", "POS_Check", "IDR_handleAccount"})},
  };
  for (const Case& c : cases) {
    FactoryMemories::SetUp();
    c.setup();
    steps.clear();
    MainLoopPass();
    EXPECT_EQ(steps, c.expected) << c.name;
  }
}

TEST_F(MainLoop, AWarningShowsHoldsAndEnds) {
  WM_Warning.set(1);
  EXPECT_EQ(CheckWarning(), 1);
  EXPECT_EQ(WM_Warning.get(), 2);  // shown
  EXPECT_EQ(CheckWarning(), 1);    // still holding
  WM_Warning.set(3);               // the waiting operation has ended
  EXPECT_EQ(CheckWarning(), 0);
  EXPECT_EQ(WM_Warning.get(), 0);
  for (u8 v : {0, 4, 200}) {
    WM_Warning.set(v);
    EXPECT_EQ(CheckWarning(), 0) << int{v};
  }
}

// A serial keyboard that keeps sending while a warning shows: one pass discards a bounded
// run of its keys and returns, the rest waits for the next pass.
TEST_F(MainLoop, AWarningPassEndsWhileAKeyboardKeepsSending) {
  SimPty pty = OpenSimPty("/dev/ttyS0");
  ASSERT_GE(pty.master, 0);
  ASSERT_EQ(HW_SerialPort(0, 0), 1);
  HW_Init232(0, 7, 0);
  SetParam(118, 11);  // a serial keyboard on port 1
  const std::vector<u8> keys(3000, 'A');
  std::size_t sent = 0;
  while (sent < keys.size()) {
    ssize_t n = ::write(pty.master, keys.data() + sent, keys.size() - sent);
    if (n > 0) sent += static_cast<std::size_t>(n);
    pollfd p{pty.master, POLLOUT, 0};
    if (n <= 0 && ::poll(&p, 1, 1000) <= 0) break;
  }
  ASSERT_EQ(sent, keys.size()) << "the line holds fewer keys than the test needs";
  WM_Warning.set(2);
  EXPECT_EQ(CheckWarning(), 1);
  EXPECT_EQ(WM_WarningKeyFlag.get(), 1);
  EXPECT_EQ(Check232(1, 0), 1);  // keys still wait: the pass did not run until they end
  HW_SerialPort(1, 0);
  ResetBuffers();
  KeyRead = KeyWrite;  // the keys taken stay out of later tests
  CloseSimPty(pty);
}

// Waits until one wait of the loop ends without being woken (the line may report one piece
// of input in more than one step); false when the waits keep being woken.
bool settle() {
  for (int i = 0; i < 20; ++i) {
    const std::uint64_t before = LoopWakeups();
    LoopWait();
    if (LoopWakeups() == before) return true;
  }
  return false;
}

// An idle pass waits for work: new input on a line the loop serves ends the wait, and so
// does a signal of the controller thread; input that nobody reads does not keep ending the
// waits (the register does not spin on it), and a closed line is no longer watched. Counted,
// not timed: each wait that is not ended lasts at most LOOP_WAIT_MAX_MS.
TEST_F(MainLoop, AnIdleWaitEndsOnNewInputOrASignalOnly) {
  SimPty pty = OpenSimPty("/dev/ttyS0");
  ASSERT_GE(pty.master, 0);
  ASSERT_EQ(HW_SerialPort(0, 0), 1);
  HW_Init232(0, 7, 0);
  ASSERT_TRUE(settle());
  std::uint64_t woken = LoopWakeups();
  ASSERT_EQ(::write(pty.master, "A", 1), 1);
  for (int i = 0; i < 100 && LoopWakeups() == woken; ++i) LoopWait();  // the byte is on its way
  EXPECT_GT(LoopWakeups(), woken);
  EXPECT_TRUE(settle()) << "the byte that waits unread keeps waking the loop";
  EXPECT_EQ(Check232(1, 0), 1);  // it is still there
  woken = LoopWakeups();
  std::thread([] { LoopSignal(); }).join();
  LoopWait();
  EXPECT_EQ(LoopWakeups(), woken + 1);
  HW_SerialPort(1, 0);
  ASSERT_EQ(::write(pty.master, "B", 1), 1);
  woken = LoopWakeups();
  LoopWait();
  EXPECT_EQ(LoopWakeups(), woken);
  CloseSimPty(pty);
}

// A watched socket that was read empty is not read again until input is reported for it: by
// the loop's wait, or, when the loop has not waited since (a wait inside an operation), by a
// look at the events at most once a millisecond. Counted, not timed.
TEST_F(MainLoop, ASocketReadEmptyIsReadAgainOnlyWhenInputCame) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
  char byte = 0;
  LoopWatch(pair[0]);
  EXPECT_TRUE(LoopReadable(pair[0])) << "input may have come before it was watched";
  ASSERT_EQ(::recv(pair[0], &byte, 1, 0), -1);
  LoopDrained(pair[0]);
  ASSERT_TRUE(settle());
  const std::uint64_t looks = LoopCollections();
  const auto t0 = std::chrono::steady_clock::now();
  bool readable = false;
  for (int i = 0; i < 1000; ++i) readable = readable || LoopReadable(pair[0]);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  EXPECT_FALSE(readable) << "nothing came";
  EXPECT_LE(LoopCollections() - looks, static_cast<std::uint64_t>(ms) + 1);

  // Between two waits: a look finds it.
  ASSERT_EQ(::send(pair[1], "x", 1, 0), 1);
  for (int i = 0; i < 2000 && !readable; ++i) {
    readable = LoopReadable(pair[0]);
    if (!readable) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(readable);
  ASSERT_EQ(::recv(pair[0], &byte, 1, 0), 1);
  ASSERT_EQ(::recv(pair[0], &byte, 1, 0), -1);
  LoopDrained(pair[0]);

  // During a wait: the wait marks it.
  ASSERT_TRUE(settle());
  const std::uint64_t woken = LoopWakeups();
  ASSERT_EQ(::send(pair[1], "y", 1, 0), 1);
  for (int i = 0; i < 100 && LoopWakeups() == woken; ++i) LoopWait();
  EXPECT_GT(LoopWakeups(), woken);
  EXPECT_TRUE(LoopReadable(pair[0]));
  LoopUnwatch(pair[0]);
  ::close(pair[0]);
  ::close(pair[1]);
}

TEST_F(MainLoop, TheBackgroundRoundSkipsWhatItsStateExcludes) {
  WM_ReportMode.set(1);
  WM_TransState.set(1);
  CheckBackGround();
  EXPECT_EQ(steps, (std::vector<std::string>{"CheckComputer", "CheckNetwork", "CheckSpooler",
                                             "CheckTimeMacro(0)", "JNet"}));
}

TEST_F(MainLoop, ClearingTheWorkMemoryKeepsTheReceiptDefault) {
  struct Case {
    u16 clerks, salespersons;
    int option4, option236, option17;
    u16 clerk, signed_on, salesperson;
  } cases[] = {
      {15, 5, 0, 0, 0, 1, 1, 1},
      {0, 0, 0, 0, 0, 0, 0, 0},
      {15, 5, 1, 0, 1, 0, 0, 0},
      {15, 5, 0, 1, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    std::memset(WM, 0x3C, WM_SIZE);
    AM_ClerkCount.set(c.clerks);
    AM_SalPerCount.set(c.salespersons);
    SetOption(4, c.option4);
    SetOption(236, c.option236);
    SetOption(17, c.option17);
    ClearWorkMemory();
    EXPECT_EQ(WM_ReceiptOnDefault.get(), 0x3C);
    EXPECT_EQ(WM_ClerkNo.get(), c.clerk);
    EXPECT_EQ(WM_ClerkSigned.get(), c.signed_on);
    EXPECT_EQ(WM_SalPerNo.get(), c.salesperson);
    EXPECT_EQ(WM[100], 0);
    EXPECT_EQ(WM[WM_SIZE - 1], 0);
  }
}

TEST_F(MainLoop, AStopRequestEndsTheProgramAtTheNextPass) {
  RequestStop();
  try {
    MainLoopPass();
    FAIL() << "the pass did not end the program";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 0);
  }
}

TEST_F(MainLoop, AColdStartWritesTheFactoryFilesAndEnds) {
  namespace fs = std::filesystem;
  fs::remove_all(root_.sd());
  HW_CloseMemories();
  try {
    InitApplication(0);
    FAIL() << "a cold start went on";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 0);
  }
  EXPECT_EQ(FHardInit, 1);
  EXPECT_EQ(fs::file_size(root_.sd() / "jpos.jap"), AM_SIZE);
  EXPECT_EQ(fs::file_size(root_.sd() / "jpos.j00"), TM_SIZE);
  EXPECT_EQ(fs::file_size(root_.sd() / "jpos.d00"), DATA_MEM_SIZE);
  // The next start loads them.
  EXPECT_EQ(InitApplication(0), 0);
  EXPECT_EQ(FHardInit, 0);
  EXPECT_EQ(AM_AppHeader.text(), "JAPP 1.00");
}

}  // namespace

namespace {

// Bytes waiting in a serial port's transmit ring go out one a pass: the loop does not pause
// between them (a wait of up to LOOP_WAIT_MAX_MS each would make an answer of 128 bytes
// take seconds). The line is held off line while the bytes are queued, so that they wait in
// the ring. Counted, not timed.
TEST_F(MainLoop, ATransmitRingDrainsWithoutIdleWaits) {
  SimPty pty = OpenSimPty("/dev/ttyS1");
  ASSERT_GE(pty.master, 0);
  const std::filesystem::path online = root_ / "dev/ttyS1.online";
  WriteFileText(online, "0");
  ASSERT_EQ(HW_SerialPort(0, 1), 1);
  ASSERT_EQ(InitSerialPort(2, 7, 1), 1);
  constexpr u32 BYTES = 64;
  for (u32 i = 0; i < BYTES; ++i) Send232(2, static_cast<u8>('A' + i % 26));
  ASSERT_EQ(TxPending(2), BYTES);
  WriteFileText(online, "1");
  const std::uint64_t waits = LoopWaits();
  u32 turns = 0;
  while (TxPending(2) != 0 && turns < 10 * BYTES) {
    MainLoopTurn();
    ++turns;
  }
  EXPECT_EQ(TxPending(2), 0u);
  EXPECT_LE(LoopWaits() - waits, 2u) << "the loop paused while bytes waited to go out";
  HW_SerialPort(1, 1);
  CloseSimPty(pty);
}

}  // namespace
