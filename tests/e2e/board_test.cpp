// The register program with the board simulator: it finds the board, reads its clock and
// information and ends cleanly; without a board it starts and runs all the same; a board
// that goes away is looked for again, costs nothing meanwhile, and gets what waited.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app/core/am.h"
#include "app/core/lx_jctl.h"
#include "app/core/params.h"
#include "sim/lib/board_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"

namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first start of a fresh root creates the memory files and ends.
void cold_start(const TempRoot& root) {
  Program jpos(root, "jpos");
  ASSERT_EQ(jpos.Wait(20000), 0) << jpos.Log();
}

TEST(Board, TheRegisterFindsTheBoardAndEndsCleanly) {
  TempRoot root;
  Program board(root, "boardsim");
  ASSERT_TRUE(BoardReady(10000)) << board.Log();
  cold_start(root);
  std::filesystem::remove(root / "/sim/board.log");

  Program jpos(root, "jpos");
  ASSERT_TRUE(WaitFor(
      [&] {
        std::string log = read_file(root / "/sim/board.log");
        return log.find("YC 0") != std::string::npos && log.find("LV 1") != std::string::npos;
      },
      10000))
      << jpos.Log();  // the clock read at the start, the printer's power setting after it
  std::string log = read_file(root / "/sim/board.log");
  EXPECT_NE(log.find("XI 0"), std::string::npos);
  std::string out = jpos.Log();
  EXPECT_NE(out.find("Controller OK /dev/ttyACM0"), std::string::npos) << out;
  EXPECT_NE(out.find("Found Printer Type: 1 Width: 42"), std::string::npos) << out;
  EXPECT_EQ(jpos.Wait(300), -1) << "the register ended: " << jpos.Log();
  jpos.Signal(SIGTERM);
  EXPECT_EQ(jpos.Wait(10000), 0) << jpos.Log();
  EXPECT_EQ(BoardControl("ping"), "ok");  // the board outlives the register
}

TEST(Board, WithoutABoardTheRegisterRunsAllTheSame) {
  TempRoot root;
  cold_start(root);
  Program jpos(root, "jpos");
  EXPECT_EQ(jpos.Wait(1000), -1) << "the register ended: " << jpos.Log();
  jpos.Signal(SIGTERM);
  EXPECT_EQ(jpos.Wait(10000), 0) << jpos.Log();
  EXPECT_EQ(jpos.Log().find("Controller OK"), std::string::npos);
}

// CPU time in clock ticks (user and system) of the thread of process `pid` named `name`,
// or -1 when it has none.
long thread_ticks(pid_t pid, const std::string& name) {
  std::error_code ec;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::string comm = read_file(task.path() / "comm");
    if (comm != name + "\n") continue;
    std::string stat = read_file(task.path() / "stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
  }
  return -1;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Board, TheRegisterFindsItsBoardAgainAndPrintsWhatWaitedOnce) {
  TempRoot root;
  auto board = std::make_unique<Program>(root, "boardsim");
  ASSERT_TRUE(BoardReady(10000)) << board->Log();
  cold_start(root);
  // The journal on the internal printer, whose paper is out: the power-up lines wait.
  PatchFile(root.sd() / "jpos.jap", AM_SysParam.offset + P_JOURNAL_TYPE - 1, {1, 0});
  ASSERT_EQ(BoardControl("printer notready"), "ok");
  std::filesystem::remove(root / "/sim/board.log");
  Program jpos(root, "jpos");
  ASSERT_TRUE(
      WaitFor([&] { return read_file(root / "/sim/board.log").find("LV 1") != std::string::npos; },
              20000))
      << jpos.Log();  // the thread runs

  // The board goes away (its line hangs up, its device is gone).
  board->Signal(SIGKILL);
  board->Wait(5000);
  board.reset();
  std::filesystem::remove(root / "/dev/ttyACM0");
  ASSERT_TRUE(
      WaitFor([&] { return jpos.Log().find("Controller lost") != std::string::npos; }, 10000))
      << jpos.Log();
  // Meanwhile the controller thread costs next to nothing (it looks for the board every few
  // seconds): less than a tenth of a core over two seconds.
  long before = thread_ticks(jpos.pid(), "jct");
  ASSERT_GE(before, 0);
  ::usleep(2000000);
  EXPECT_LT(thread_ticks(jpos.pid(), "jct") - before, ::sysconf(_SC_CLK_TCK) / 5);

  // Back (reset, the paper in): found again, the waiting lines printed once.
  board = std::make_unique<Program>(root, "boardsim");
  ASSERT_TRUE(BoardReady(10000)) << board->Log();
  ASSERT_TRUE(WaitFor([&] { return count_of(jpos.Log(), "Controller OK") == 2; },
                      3 * JCT_REPROBE_MS + 10000))
      << jpos.Log();
  // The ticket ends with its line of '+': wait until it is printed and the board has printed
  // every job it took.
  std::string text;
  ASSERT_TRUE(WaitFor(
      [&] {
        std::map<std::string, std::string> state = BoardState();
        text = read_file(root / "/sim/printer.txt");
        return text.find("++++") != std::string::npos && state["board_jobs"] == state["printed"] &&
               std::to_string(count_of(text, "\n")) == state["printed"];
      },
      10000))
      << text;
  std::istringstream lines(text);
  std::set<std::string> seen;
  for (std::string line; std::getline(lines, line);)
    EXPECT_TRUE(seen.insert(line).second) << "printed twice: " << line;
  EXPECT_EQ(count_of(text, "Powered Up"), 1) << text;
  jpos.Signal(SIGTERM);
  EXPECT_EQ(jpos.Wait(10000), 0) << jpos.Log();
}

}  // namespace
