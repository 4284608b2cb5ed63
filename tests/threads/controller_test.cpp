// The controller link, its thread and the print spooler: the spooler's jobs and its two
// sides running at once, the operations before the link runs, and the thread against the
// board simulator (printing, a printer not ready, lost answers, drawers, ports 5 and 6, the
// iButton, displays, the clock and the fiscal memory), and against a board that goes away,
// stalls, or has its clock set while the thread reads it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/clock.h"
#include "app/core/jh_pos.h"
#include "app/core/lx_jctl.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/output/print.h"
#include "sim/lib/board_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<u8>;

void empty_spooler() {
  JCT_WriteSpool.store(0);
  JCT_ReadSpool.store(0);
  JCT_WriteLine = 0;
  Spooler_Job_Reset();
}

void spool_text(const std::string& s) {
  for (char c : s) WriteSpooler(static_cast<u8>(c));
  WriteSpooler(0);
}

// Every job waiting in the spooler, as 'L', type, bytes.
std::vector<Bytes> take_jobs() {
  std::vector<Bytes> jobs;
  u8 buf[JCT_BUF_SIZE];
  while (int n = Get_Spooler(buf, JCT_BUF_SIZE)) jobs.emplace_back(buf, buf + n);
  return jobs;
}

Bytes job(char type, const std::string& bytes) {
  std::string all = std::string("L") + type + bytes;
  return Bytes(all.begin(), all.end());
}

// The spooler on its own: a printer counts as present, no thread runs.
class Spooler : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    empty_spooler();
    JCT_PrintStatus.store(1);
  }
  void TearDown() override {
    JCT_PrintStatus.store(0);
    JCT_run.store(0);
    empty_spooler();
    FactoryMemories::TearDown();
  }
};

TEST_F(Spooler, WriteSpoolerMakesLinesIntoJobs) {
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += static_cast<char>('A' + i % 26);
  struct Case {
    const char* name;
    std::string written;  // each 0 ends a line
    std::vector<Bytes> jobs;
  } cases[] = {
      {"a text line with its 0",
       std::string("TOTAL 12.50\0", 12),
       {job('P', std::string("TOTAL 12.50\0", 12))}},
      {"raw printer data after GS",
       std::string("\x1f\x1d\x56\x01\0", 5),
       {job('E', std::string("\x1d\x56\x01\0", 4))}},
      {"a line of 100 characters: 79 and a 0, then the other 21",
       hundred + std::string(1, '\0'),
       {job('P', hundred.substr(0, 79) + std::string(1, '\0')),
        job('P', hundred.substr(79) + std::string(1, '\0'))}},
      {"an empty line", std::string(1, '\0'), {job('P', std::string(1, '\0'))}},
  };
  for (const auto& c : cases) {
    for (char ch : c.written) WriteSpooler(static_cast<u8>(ch));
    EXPECT_EQ(take_jobs(), c.jobs) << c.name;
  }
  JCT_PrintStatus.store(0);  // no printer: nothing is collected
  spool_text("LOST");
  EXPECT_TRUE(take_jobs().empty());
}

TEST_F(Spooler, GetSpoolerKeepsWhatFitsAndSkipsTheRest) {
  Bytes big(600);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<u8>(i);
  ASSERT_EQ(Add_Spooler(big.data(), 600, 'E'), 600);
  ASSERT_EQ(Add_Spooler(reinterpret_cast<const u8*>("NEXT"), 5, 'P'), 5);
  u8 buf[JCT_BUF_SIZE];
  ASSERT_EQ(Get_Spooler(buf, JCT_BUF_SIZE), JCT_BUF_SIZE);
  EXPECT_EQ(Bytes(buf + 2, buf + JCT_BUF_SIZE), Bytes(big.begin(), big.begin() + 526));
  ASSERT_EQ(Get_Spooler(buf, JCT_BUF_SIZE), 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 2)), "NEXT");
  EXPECT_EQ(Get_Spooler(buf, JCT_BUF_SIZE), 0);
}

TEST_F(Spooler, AFullSpoolerThatNothingDrainsDropsTheJobAndSaysSo) {
  // Whatever keeps the printer from taking jobs, a full ring drops the new job (at once, or
  // when the thread has made no pass for a while) and keeps the jobs it holds; the loss is
  // a paper problem of the receipt, which the error display shows and which holds printing.
  struct Case {
    const char* name;
    u16 status;  // JCT_PrintStatus
    u32 run;     // JCT_run (no thread runs in this test)
    u8 lost;     // JCT_LinkLost
    u16 paper_problem;
  } cases[] = {
      {"no link", 1, 0, 0, 0},          {"the link lost", 1, 1, 1, 0},
      {"no printer", 0, 1, 0, 0},       {"printer not ready", 1 | 4, 1, 0, 0},
      {"printing held", 1, 1, 0, 0x20}, {"a thread that makes no passes", 1, 1, 0, 0},
  };
  Bytes line(500, 'x');
  for (const auto& c : cases) {
    empty_spooler();
    JCT_PrintStatus.store(c.status);
    JCT_run.store(c.run);
    JCT_LinkLost.store(c.lost);
    WM_PaperProblem.set(c.paper_problem);
    int stored = 0;
    while (Add_Spooler(line.data(), 500, 'P') == 500) ++stored;
    EXPECT_EQ(stored, static_cast<int>((JCT_SPOOL_SIZE - 1) / 500)) << c.name;
    EXPECT_EQ(WM_PaperProblem.get(), 0x20) << c.name;
    EXPECT_EQ(static_cast<int>(take_jobs().size()), stored) << c.name;
  }
  JCT_LinkLost.store(0);
  WM_PaperProblem.set(0);
  // A full job table likewise.
  empty_spooler();
  JCT_run.store(0);
  int jobs = 0;
  while (Add_Spooler(line.data(), 1, 'P') == 1) ++jobs;
  EXPECT_EQ(jobs, static_cast<int>(JCT_JOB_COUNT - 1));
}

TEST_F(Spooler, ProducerAndConsumerRunAtOnce) {
  // The thread's side is played by a test thread; the producer waits while it drains.
  JCT_run.store(1);
  constexpr int kJobs = 4000;
  std::atomic<bool> bad{false};
  std::atomic<int> taken{0};
  std::thread consumer([&] {
    u8 buf[JCT_BUF_SIZE];
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (taken.load() < kJobs && std::chrono::steady_clock::now() < end) {
      int n = Get_Spooler(buf, JCT_BUF_SIZE);
      if (n == 0) {
        std::this_thread::yield();
        continue;
      }
      int i = taken.load();
      int len = 1 + (i * 37) % 300;
      if (n != len + 2 || buf[1] != 'E') bad.store(true);
      for (int k = 0; k < len; ++k)
        if (buf[2 + k] != static_cast<u8>(i + k)) bad.store(true);
      taken.fetch_add(1);
    }
  });
  Bytes data(300);
  int added = 0;
  for (int i = 0; i < kJobs; ++i) {
    int len = 1 + (i * 37) % 300;
    for (int k = 0; k < len; ++k) data[static_cast<size_t>(k)] = static_cast<u8>(i + k);
    if (Add_Spooler(data.data(), len, 'E') == len) ++added;
  }
  consumer.join();
  EXPECT_EQ(added, kJobs);
  EXPECT_EQ(taken.load(), kJobs);
  EXPECT_FALSE(bad.load());
}

TEST(ControllerBeforeStart, OnlyPaperEndAnswers) {
  TempRoot root;  // no board under this root
  ASSERT_EQ(J_Controller(0), 0);
  for (int op = 1; op <= 30; ++op) EXPECT_EQ(J_Controller(op), op == 19 ? 1 : 0) << op;
}

// --- Against the board simulator -------------------------------------------------------

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Board : public FactoryMemories {
 protected:
  // Bounds every wait for what the board and the thread do, also those that take a moment
  // on an idle machine: reached only when it never happens, not by a slow machine (the
  // thread and the simulator may get a small share of a core under ThreadSanitizer).
  static constexpr int kSettleMs = 90000;

  void SetUp() override {
    FactoryMemories::SetUp();
    start();
  }
  void TearDown() override {
    J_Controller(1);
    stop();
    ClockSetCalendar(std::time(nullptr));
    FactoryMemories::TearDown();
  }
  void start(std::vector<std::string> args = {}) {
    start_board(args);
    ASSERT_EQ(J_Controller(0), 1) << "no board found";
  }
  void start_board(std::vector<std::string> args = {}) {
    sim_ = std::make_unique<Program>(root_, "boardsim", args);
    ASSERT_TRUE(BoardReady(kSettleMs)) << sim_->Log();
  }
  void stop() {
    if (!sim_) return;
    sim_->Signal(SIGTERM);
    sim_->Wait(5000);
    sim_.reset();
  }
  // The board goes away as when it resets or its cable is pulled: its line hangs up and its
  // device is gone.
  void pull_board() {
    sim_->Signal(SIGKILL);
    sim_->Wait(5000);
    sim_.reset();
    fs::remove(root_ / "/dev/ttyACM0");
  }
  std::string printed() const { return read_file(root_ / "/sim/printer.txt"); }
  std::string board_log() const { return read_file(root_ / "/sim/board.log"); }
  // The probes ("BS") the board has received so far.
  std::size_t probes() const {
    std::string log = board_log();
    std::size_t n = 0;
    for (std::size_t at = 0; (at = log.find("BS ", at)) != std::string::npos; ++at) ++n;
    return n;
  }
  std::string state(const std::string& key) { return BoardState()[key]; }

  std::unique_ptr<Program> sim_;
};

TEST_F(Board, StartReadsTheBoard) {
  EXPECT_EQ(JCT_PrintStatus.load() & 1, 1);
  EXPECT_EQ(J_Controller(20), 42);
  EXPECT_EQ(J_Controller(19), 0);
  u8 info[32] = {};
  EXPECT_EQ(J_Controller(13, info), 1);
  EXPECT_EQ(info[1], '9');
  EXPECT_EQ(J_Controller(5), 20);  // a text display of 20 columns
  EXPECT_EQ(J_Controller(3), 0);   // no VFD
  EXPECT_STREQ(font_subcon, "SIM FONT 12X24  ");
  std::string log = board_log();
  for (const char* cmd : {"BS 0", "XI 0", "XR 7", "YC 0", "LI 1", "JE 1"})
    EXPECT_NE(log.find(cmd), std::string::npos) << cmd;
}

TEST_F(Board, AStallDuringTheStartIsNoMisreading) {
  // A second start; the board stalls for 1.5 s right after its first answer, longer than
  // a command waits. Every answer that comes late is still taken for its own command.
  J_Controller(1);
  const std::size_t before = probes();
  std::thread stall([&, pid = sim_->pid()] {
    WaitFor([&] { return probes() > before; }, kSettleMs);
    ::kill(pid, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ::kill(pid, SIGCONT);
  });
  const int found = J_Controller(0);
  stall.join();
  ASSERT_EQ(found, 1);
  EXPECT_STREQ(font_subcon, "SIM FONT 12X24  ");
  EXPECT_EQ(J_Controller(20), 42);
  EXPECT_EQ(J_Controller(5), 20);
  EXPECT_EQ(J_Controller(3), 0);
  spool_text("HELLO");
  ASSERT_TRUE(WaitFor([&] { return printed() == "HELLO\n"; }, kSettleMs)) << printed();
}

TEST_F(Board, AnswersOwedFromTheLinkBeforeAreNoStartUpAnswers) {
  // The link ends while the board, slow to answer, still owes the answer to a beep; the next
  // start gets it first, and the board, busy, answers the start's commands one by one with
  // pauses. The start reads the board as it is all the same.
  ASSERT_EQ(BoardControl("slow 2000"), "ok");
  const u8 beep = 1;
  J_Controller(7, &beep);
  ASSERT_TRUE(WaitFor([&] { return board_log().find("BM ") != std::string::npos; }, kSettleMs));
  J_Controller(1);
  ASSERT_EQ(BoardControl("slow 0"), "ok");
  ASSERT_EQ(BoardControl("pace 300"), "ok");
  dv_hw_version = 0;
  ASSERT_EQ(J_Controller(0), 1);
  EXPECT_EQ(dv_hw_version, 5);
  EXPECT_STREQ(font_subcon, "SIM FONT 12X24  ");
  EXPECT_EQ(J_Controller(20), 42);
  EXPECT_EQ(J_Controller(5), 20);
  spool_text("HELLO");
  ASSERT_TRUE(WaitFor([&] { return printed() == "HELLO\n"; }, kSettleMs)) << printed();
}

TEST_F(Board, WhatIsAskedWhileTheLinkStartsGetsTheBoardTheStartReads) {
  // The register goes on loading its memories while the thread finds and reads the board,
  // here one slow to answer: what it asks of the link meanwhile waits for the start, and
  // gets the board as the start read it (not "no link").
  J_Controller(1);
  ASSERT_EQ(BoardControl("pace 200"), "ok");
  JCT_BeginStart();
  EXPECT_EQ(J_Controller(20), 42);
  EXPECT_EQ(J_Controller(5), 20);
  EXPECT_EQ(J_Controller(19), 0);
  EXPECT_STREQ(font_subcon, "SIM FONT 12X24  ");
  EXPECT_TRUE(JCT_AwaitStart());
  ASSERT_EQ(BoardControl("pace 0"), "ok");
  spool_text("HELLO");
  ASSERT_TRUE(WaitFor([&] { return printed() == "HELLO\n"; }, kSettleMs)) << printed();
}

TEST_F(Board, ASpooledLineIsPrintedAsAnLpFrame) {
  spool_text("HELLO WORLD");
  ASSERT_TRUE(WaitFor([&] { return printed() == "HELLO WORLD\n"; }, kSettleMs)) << printed();
  EXPECT_NE(board_log().find("LP 12 "), std::string::npos);  // 11 characters and the 0
}

TEST_F(Board, APrinterNotReadyHoldsTheJobsUntilItIsReady) {
  ASSERT_EQ(BoardControl("printer notready"), "ok");
  ASSERT_TRUE(WaitFor([] { return J_Controller(19) == 1; }, kSettleMs));
  for (int i = 1; i <= 5; ++i) spool_text("LINE " + std::to_string(i));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(printed(), "");
  EXPECT_NE(JCT_ReadJob.load(), JCT_WriteJob.load()) << "the jobs wait in the spooler";
  ASSERT_EQ(BoardControl("printer ready"), "ok");
  const std::string all = "LINE 1\nLINE 2\nLINE 3\nLINE 4\nLINE 5\n";
  ASSERT_TRUE(WaitFor([&] { return printed() == all; }, kSettleMs)) << printed();
  EXPECT_EQ(J_Controller(19), 0);
}

TEST_F(Board, ALostAnswerIsResentWithoutADuplicateLine) {
  struct Case {
    const char* control;
    const char* mark;
  } cases[] = {
      {"mute LP", "(ignored)"},      // the job never reached the board: it is sent again
      {"lose LP", "(answer lost)"},  // the board printed it: it is not sent again
  };
  std::string expected;
  int line = 0;
  for (const auto& c : cases) {
    ASSERT_EQ(BoardControl(c.control), "ok");
    // A second line follows; it is taken only once the first is settled, so a copy of the
    // first would be printed before it.
    std::string text = "LINE " + std::to_string(++line);
    std::string next = "AFTER " + text;
    spool_text(text);
    spool_text(next);
    expected += text + "\n" + next + "\n";
    ASSERT_TRUE(WaitFor([&] { return printed().find(next) != std::string::npos; }, kSettleMs))
        << c.control << printed();
    EXPECT_EQ(printed(), expected) << c.control;
    EXPECT_NE(board_log().find(c.mark), std::string::npos) << c.control;
  }
}

TEST_F(Board, AnAnswerThatCameLateServesNoLaterLine) {
  // The board stalls: the first of two equal lines times out and its answer comes only once
  // the board goes on. The second line is a job of its own and is printed as well.
  sim_->Signal(SIGSTOP);
  spool_text("SAME");
  spool_text("SAME");
  const bool timed_out = WaitFor([] { return (JCT_PrintStatus.load() & 2) != 0; }, kSettleMs);
  sim_->Signal(SIGCONT);
  ASSERT_TRUE(timed_out);
  spool_text("END");
  ASSERT_TRUE(WaitFor([&] { return printed().find("END") != std::string::npos; }, kSettleMs))
      << printed();
  EXPECT_EQ(printed(), "SAME\nSAME\nEND\n");
}

// The first command of the board's log with one of the prefixes that was carried out.
std::string first_done(const std::string& log, std::initializer_list<const char*> prefixes) {
  std::istringstream in(log);
  std::string entry;
  while (std::getline(in, entry)) {
    if (entry.find("(ignored)") != std::string::npos) continue;
    for (const char* p : prefixes)
      if (entry.rfind(p, 0) == 0) return entry;
  }
  return "";
}

TEST_F(Board, DrawerOneOpensBeforeDrawerTwo) {
  // Drawer 2 is asked first; the board ignores its first command, so that both requests
  // are pending together whenever the thread happened to take the first alone.
  ASSERT_EQ(BoardControl("mute L2"), "ok");
  J_Controller(9, "2");
  J_Controller(9, "1");
  ASSERT_TRUE(
      WaitFor([&] { return state("drawer1") == "open" && state("drawer2") == "open"; }, kSettleMs));
  EXPECT_EQ(first_done(board_log(), {"L1", "L2"}).substr(0, 2), "L1");
  u8 drawers = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        J_Controller(16, &drawers);
        return drawers == 3;
      },
      kSettleMs));
}

TEST_F(Board, Port5SendsInPiecesOf195AndReceives) {
  Bytes sent(1000);
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<u8>(i * 7);
  for (u8 b : sent) ASSERT_EQ(JCT_TxPut(5, b), 1);
  // The thread takes a piece off the ring once the board has acknowledged it, and the board
  // has written the piece before it acknowledges.
  ASSERT_TRUE(WaitFor([] { return JCT_TxCount(5) == 0; }, kSettleMs));
  auto got = ReadFileBytes(root_ / "/sim/port5.out");
  EXPECT_EQ(Bytes(got.begin(), got.end()), sent);
  std::istringstream log(board_log());
  std::string entry;
  int pieces = 0, total = 0;
  while (std::getline(log, entry)) {
    std::istringstream fields(entry);
    std::string letters;
    int args = 0;
    fields >> letters >> args;
    if (letters != "ST") continue;
    ++pieces;
    total += args - 3;  // port and count before the bytes
    EXPECT_LE(args - 3, JCT_TX_PIECE);
  }
  EXPECT_EQ(total, 1000);
  // The thread may take a piece while the ring is still being filled, so there can be more
  // pieces than the fewest possible (1000 / 195 rounded up), never fewer.
  EXPECT_GE(pieces, 6);

  ASSERT_EQ(BoardControl("receive 5 41 42 43"), "ok");
  u8 read[4] = {'R', 1, 0xE8, 0x03};  // up to 1000 ms
  EXPECT_EQ(J_Controller(15, read), 'A');
  EXPECT_EQ(J_Controller(15, read), 'B');
  EXPECT_EQ(J_Controller(15, read), 'C');
  u8 no_wait[4] = {'R', 1, 0, 0};
  EXPECT_EQ(J_Controller(15, no_wait), 0xFF00);
}

TEST_F(Board, AnIButtonIsHandedOverOnce) {
  ASSERT_EQ(BoardControl("ibutton 0102030405060708"), "ok");
  u8 key[9] = {};
  ASSERT_TRUE(WaitFor(
      [&] {
        J_Controller(2, key);
        return key[0] == 1;
      },
      kSettleMs));
  EXPECT_EQ(Bytes(key + 1, key + 9), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // it stays on the reader
  J_Controller(2, key);
  EXPECT_EQ(key[0], 0);
}

TEST_F(Board, RequestsReachTheBoard) {
  u8 beep = 3;
  u8 buzz[2] = {0x2C, 0x01};  // 300
  J_Controller(7, &beep);
  J_Controller(10, buzz);
  J_Controller(6, "TOTAL", "12.50");
  ASSERT_EQ(BoardControl("fmrecover on"), "ok");
  J_Controller(21);
  J_Controller(22);
  ASSERT_TRUE(WaitFor(
      [&] {
        auto s = BoardState();
        return s["beeps"] == "1" && s["buzzer"] == "300" && s["line1"] == "TOTAL" &&
               s["line2"] == "12.50" && jct_fm_recover.load() == 1 && jct_fm_type.load() == 4;
      },
      kSettleMs))
      << BoardControl("state");
  // Port set-up asked for both ports: port 5 first (as with the drawers above).
  ASSERT_EQ(BoardControl("mute JI"), "ok");
  u8 setup6[4] = {'I', 2, 7, 0}, setup5[4] = {'I', 1, 9, 1};
  EXPECT_EQ(J_Controller(15, setup6), 1);
  EXPECT_EQ(J_Controller(15, setup5), 1);
  ASSERT_TRUE(
      WaitFor([&] { return state("port6") == "set 7" && state("port5") == "set 9"; }, kSettleMs));
  EXPECT_EQ(first_done(board_log(), {"JI"}), "JI 3 010901");
}

TEST_F(Board, TheClockGoesBothWays) {
  // The register's clock to the board.
  constexpr std::time_t AHEAD = 3 * 86400;
  std::time_t when = std::time(nullptr) + AHEAD;
  ClockSetCalendar(when);
  J_Controller(18);
  // The board's day: the one set, or the next once its clock has passed midnight since.
  const auto day = [](std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return std::string(text);
  };
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::string clock = state("clock");
        return clock.rfind(day(when), 0) == 0 ||
               clock.rfind(day(std::time(nullptr) + AHEAD), 0) == 0;
      },
      kSettleMs))
      << state("clock");
  // The board's clock to the register at the next start.
  J_Controller(1);
  ClockSetCalendar(std::time(nullptr));
  ASSERT_EQ(J_Controller(0), 1);
  EXPECT_NEAR(static_cast<double>(ClockCalendar()), static_cast<double>(when), 60.0);
}

TEST_F(Board, FiscalMemoryWriteReadAndBlankCheck) {
  Bytes data(16);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(0xA0 + i);
  jct_fm_rw_addr = 0x100;
  jct_fm_rw_size = 16;
  ASSERT_EQ(J_Controller(24, data.data()), 1);
  Bytes back(16, 0);
  ASSERT_EQ(J_Controller(23, back.data()), 1);
  EXPECT_EQ(back, data);
  EXPECT_EQ(J_Controller(25), 0);  // written: not blank (the board refuses until time-out)
  jct_fm_rw_addr = 0x2000;
  EXPECT_EQ(J_Controller(25), 1);
}

// The board with the register on the tests' manual clock: a ticker moves it a millisecond
// each millisecond (the link starts and stops on it as on the host's clock) until the test
// holds it; held, it moves only by ClockAdvance, so that a wait on it ends when the test
// says, whatever the machine's speed.
class BoardOnHeldClock : public Board {
 protected:
  void SetUp() override {
    ClockManual(std::time(nullptr), 0);
    ticker_ = std::thread([this] {
      while (ticking_.load()) {
        {
          const std::lock_guard<std::mutex> lock(hold_lock_);
          if (!held_) ClockAdvance(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    Board::SetUp();
  }
  void TearDown() override {
    HoldClock(false);  // whatever still waits on the clock ends
    Board::TearDown();
    ticking_.store(false);
    ticker_.join();
    ClockReal();
  }
  void HoldClock(bool held) {
    const std::lock_guard<std::mutex> lock(hold_lock_);
    held_ = held;
  }
  // Answers the board holds so far ("hold"): the board has received the command.
  std::size_t held_answers() const {
    const std::string log = board_log();
    std::size_t n = 0;
    for (std::size_t at = 0; (at = log.find("(answer held)", at)) != std::string::npos; ++at) ++n;
    return n;
  }

 private:
  std::thread ticker_;
  std::atomic<bool> ticking_{true};
  std::mutex hold_lock_;
  bool held_ = false;
};

TEST_F(BoardOnHeldClock, AReadThatTimesOutNeverWritesTheCallersBufferLater) {
  constexpr u16 IN_THE_THREADS_HANDS = 2;  // JCT_FM_Read while the thread sends the read
  constexpr int READ_WAIT_MS = 500;        // how long a read waits for the thread
  jct_fm_rw_addr = 0;
  jct_fm_rw_size = 64;
  HoldClock(true);
  // The board holds the answer to a read until the caller has given up: then it answers while
  // the thread still waits for it, or once the thread has given up too. The caller's buffer,
  // freed at once, must never be written.
  for (const bool thread_waits : {true, false}) {
    SCOPED_TRACE(thread_waits ? "answered while the thread waits" : "answered after it gave up");
    ASSERT_EQ(BoardControl("hold FR", kSettleMs), "ok");
    const std::size_t held = held_answers();
    // Once the thread has sent the read and the board holds its answer, the caller's wait
    // passes.
    std::thread mover([&] {
      WaitFor(
          [&] { return JCT_FM_Read.load() == IN_THE_THREADS_HANDS && held_answers() > held; },
          kSettleMs);
      ClockAdvance(READ_WAIT_MS + 1);
    });
    auto buffer = std::make_unique<Bytes>(64, 0x5A);
    const int read = J_Controller(23, buffer->data());
    mover.join();
    EXPECT_EQ(read, 0);
    EXPECT_EQ(*buffer, Bytes(64, 0x5A));
    buffer.reset();  // under AddressSanitizer a later write shows here as a use after free
    if (thread_waits) {
      ASSERT_EQ(BoardControl("release", kSettleMs), "ok");
      // The thread takes the answer and drops it.
      ASSERT_TRUE(WaitFor([] { return JCT_FM_Read.load() == 0; }, kSettleMs));
    } else {
      // The thread's wait for the answer passes, its wait for a late answer too.
      ASSERT_TRUE(WaitFor(
          [] {
            if (JCT_FM_Read.load() == 0) return true;
            ClockAdvance(50);
            return false;
          },
          kSettleMs));
      ASSERT_EQ(BoardControl("release", kSettleMs), "ok");
    }
    // Served after the release: the held answer has gone out on the line.
    ASSERT_EQ(BoardControl("ping", kSettleMs), "ok");
  }
  // The line is in step again: a read is answered (the clock held, it cannot time out).
  Bytes fresh(64, 0);
  EXPECT_EQ(J_Controller(23, fresh.data()), 1);
  EXPECT_EQ(fresh, Bytes(64, 0xFF));  // blank memory
}

TEST_F(Board, ManyLinesPrintInOrderOnce) {
  // More than the spooler holds: the producer waits while the board prints.
  std::string expected;
  for (int i = 0; i < 800; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "%04d %s", i,
                  "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 ABCDEFGHIJ");
    spool_text(line);
    expected += std::string(line) + "\n";
  }
  ASSERT_TRUE(WaitFor([&] { return printed().size() >= expected.size(); }, 60000));
  EXPECT_EQ(printed(), expected);
}

// CPU seconds this process has used (the thread under test is the only busy one).
double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool spooler_done() {
  return JCT_ReadJob.load() == JCT_WriteJob.load() && (JCT_PrintStatus.load() & 2) == 0;
}

std::vector<std::string> shown;
void note_shown(const char* line1, const char*) {
  shown.emplace_back(line1);
}

TEST_F(Board, ALostBoardIsFoundAgainAndPrintsWhatWaitedOnce) {
  SetParam(P_RECEIPT_TYPE, 1);  // the receipt on the internal printer
  SetParam(P_RECEIPT_PORT, 0);
  WM_ReceiptOn.set(1);
  ASSERT_EQ(BoardControl("printer notready"), "ok");
  ASSERT_TRUE(WaitFor([] { return J_Controller(19) == 1; }, kSettleMs));
  spool_text("LINE 1");
  spool_text("LINE 2");
  pull_board();
  ASSERT_TRUE(WaitFor([] { return JCT_LinkLost.load() == 1; }, kSettleMs));

  // While the board is away nothing spins, and lines printed meanwhile wait for it.
  double before = cpu_seconds();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_LT(cpu_seconds() - before, 0.2);
  spool_text("LINE 3");
  // The printer counts as not ready: the paper check of a ticket fails and the operator sees
  // the receipt printer's error.
  EXPECT_EQ(J_Controller(19), 1);
  PrinterSelection.set(PRN_RECEIPT);
  EXPECT_EQ(StartPrinters(0), 0);
  shown.clear();
  OperatorDisplayTrace = note_shown;
  CheckError();
  OperatorDisplayTrace = nullptr;
  EXPECT_EQ(PendingError(ErrorNumber.get()), ERR_RECEIPT_PAPER);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0], "Receipt   Paperend");
  WM_PaperProblem.set(0);  // the operator clears the error
  ErrorNumber.set(0);

  // The board comes back (a board that reset, printer ready): found again, every waiting line
  // printed once.
  start_board();
  ASSERT_TRUE(WaitFor([] { return J_Controller(19) == 0 && JCT_LinkLost.load() == 0; },
                      3 * JCT_REPROBE_MS + kSettleMs));
  ASSERT_TRUE(WaitFor([&] { return spooler_done() && state("printed") == "3"; }, kSettleMs))
      << printed();
  EXPECT_EQ(printed(), "LINE 1\nLINE 2\nLINE 3\n");
  EXPECT_EQ(state("board_jobs"), "3");
}

TEST_F(Board, ABoardThatComesBackSlowIsFoundAtItsFirstProbes) {
  // The board is back after a reset but slow to answer, as a board still starting or on a
  // busy machine is: it is found at the first or second look, not only once it is quick.
  pull_board();
  ASSERT_TRUE(WaitFor([] { return JCT_LinkLost.load() == 1; }, kSettleMs));
  const std::size_t before = probes();
  start_board();
  ASSERT_EQ(BoardControl("slow 1500"), "ok");
  ASSERT_TRUE(WaitFor([] { return JCT_LinkLost.load() == 0; }, 3 * JCT_REPROBE_MS + kSettleMs))
      << board_log();
  EXPECT_LE(probes() - before, 2u) << board_log();
  EXPECT_EQ(J_Controller(20), 42);
}

TEST_F(Board, AStalledBoardLosesNoLine) {
  // The board stops answering while 1500 lines are printed: the lines wait in the spooler
  // (its writer waits for room) and all of them are printed once, in order. The stall
  // outlasts the longest wait short of losing the board (the spooler writer's 5 s without a
  // sign of the thread; a board silent for JCT_SILENT_MS is lost, which is another test's).
  constexpr int kLines = 1500, kStopAt = 300;
  static constexpr int kStallMs = 6000;
  static_assert(kStallMs < JCT_SILENT_MS);
  std::string expected;
  std::thread resume;
  for (int i = 0; i < kLines; ++i) {
    if (i == kStopAt) {
      sim_->Signal(SIGSTOP);
      resume = std::thread([pid = sim_->pid()] {
        std::this_thread::sleep_for(std::chrono::milliseconds(kStallMs));
        ::kill(pid, SIGCONT);
      });
    }
    char line[80];
    std::snprintf(line, sizeof line, "%04d %s", i, "A LINE OF THE RECEIPT THAT WAITS");
    spool_text(line);
    expected += std::string(line) + "\n";
  }
  resume.join();
  ASSERT_TRUE(WaitFor([&] { return spooler_done() && state("printed") == "1500"; }, 120000))
      << state("printed");
  EXPECT_EQ(printed(), expected);
  EXPECT_EQ(WM_PaperProblem.get(), 0) << "a line was dropped";
}

TEST_F(Board, ASlowBoardIsAskedOnce) {
  // Every answer comes later than the time-out of the command: a drawer, print lines and
  // bytes for port 5 are each carried out once all the same.
  ASSERT_EQ(BoardControl("slow 150"), "ok");
  J_Controller(9, "1");
  for (const char* line : {"LINE 1", "LINE 2", "LINE 3"}) spool_text(line);
  Bytes sent(300);
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<u8>(i * 5);
  for (u8 b : sent) ASSERT_EQ(JCT_TxPut(5, b), 1);
  ASSERT_TRUE(WaitFor(
      [&] {
        return JCT_Drawer1.load() == 0 && spooler_done() && JCT_TxCount(5) == 0 &&
               state("printed") == "3";
      },
      kSettleMs));
  EXPECT_EQ(state("drawer1_opened"), "1");
  EXPECT_EQ(printed(), "LINE 1\nLINE 2\nLINE 3\n");
  EXPECT_EQ(state("board_jobs"), "3");
  auto got = ReadFileBytes(root_ / "/sim/port5.out");
  EXPECT_EQ(Bytes(got.begin(), got.end()), sent);
}

// An idle pass asks the board for its status and the printer's and reads the line for those
// two answers only: no read before an answer can have come, none for stale input on a line
// found empty since. Its calls on the line, counted over 40 idle passes: 2 reads, 2 writes
// and 3 polls a pass (one for each answer and the idle wait), with room for an answer that
// arrives in two pieces now and then, not for one more read in every pass.
TEST_F(Board, AnIdlePassReadsTheLineOnlyForItsAnswers) {
  ASSERT_TRUE(WaitFor([] { return JCT_LineCalls().idle_passes >= 2; }, kSettleMs));
  const JctLineCalls before = JCT_LineCalls();
  ASSERT_TRUE(WaitFor([&] { return JCT_LineCalls().idle_passes >= before.idle_passes + 40; },
                      kSettleMs));
  const JctLineCalls after = JCT_LineCalls();
  const double passes = static_cast<double>(after.idle_passes - before.idle_passes);
  const double reads = static_cast<double>(after.reads - before.reads) / passes;
  const double writes = static_cast<double>(after.writes - before.writes) / passes;
  const double polls = static_cast<double>(after.polls - before.polls) / passes;
  EXPECT_GE(reads, 1.9);
  EXPECT_LE(reads, 2.3);
  EXPECT_NEAR(writes, 2.0, 0.1);
  EXPECT_GE(polls, 2.9);
  EXPECT_LE(polls, 3.3);
  EXPECT_EQ(state("printed"), "0");  // nothing else was asked of the board meanwhile
}

// Whether the board's clock as the simulator shows it (local time) is within 2 s of `when`.
// (Compared as text: the test's thread must not convert local times beside the controller
// thread with mktime, which reads the zone afresh.)
bool board_shows(const std::string& clock, std::time_t when) {
  for (std::time_t t = when - 2; t <= when + 2; ++t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    if (clock == text) return true;
  }
  return false;
}

TEST_F(Board, ClockSettingsToAnotherHourAreNeverLost) {
  // Each setting moves the register's hour, which the thread compares with the board's on
  // every idle pass: it must never take the board's old time back.
  for (int i = 0; i < 60; ++i) {
    const long offset = (i % 20 + 1) * 3600L + 60L * i;
    std::time_t when = std::time(nullptr) + offset;
    std::tm tm{};
    localtime_r(&when, &tm);
    u16 year = static_cast<u16>(tm.tm_year + 1900);
    u8 record[8] = {static_cast<u8>(tm.tm_sec),     static_cast<u8>(tm.tm_min),
                    static_cast<u8>(tm.tm_hour),    static_cast<u8>(tm.tm_mday),
                    static_cast<u8>(tm.tm_mon + 1), static_cast<u8>(year & 0xFF),
                    static_cast<u8>(year >> 8),     static_cast<u8>((tm.tm_wday + 6) % 7)};
    ASSERT_EQ(WriteTimeDate(record), 1);
    ASSERT_TRUE(WaitFor(
        [&] {
          return JCT_SetRTC.load() != 1000 &&
                 board_shows(state("clock"), std::time(nullptr) + offset);
        },
        kSettleMs))
        << "setting " << i << ": the board shows " << state("clock");
    EXPECT_LE(std::abs(ClockCalendar() - (std::time(nullptr) + offset)), 2) << "setting " << i;
  }
}

class OtherDisplays : public Board {
 protected:
  void SetUp() override { FactoryMemories::SetUp(); }
};

TEST_F(OtherDisplays, VfdAndPixelDisplayShowTheText) {
  start({"--display", "vfd"});
  EXPECT_EQ(J_Controller(3), 1);
  J_Controller(4, "-12.50");
  ASSERT_TRUE(WaitFor([&] { return state("vfd") == "-12.50"; }, kSettleMs)) << state("vfd");
  J_Controller(1);
  stop();

  start({"--display", "R"});
  EXPECT_EQ(J_Controller(5), 24);
  J_Controller(6, "CHANGE", "3.20");
  J_Controller(17, "LINE 3", "");
  ASSERT_TRUE(
      WaitFor([&] { return state("line1") == "CHANGE" && state("line3") == "LINE 3"; }, kSettleMs))
      << BoardControl("state");
  EXPECT_EQ(state("line2"), "3.20");
}

}  // namespace
