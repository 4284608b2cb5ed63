// The register program with the board simulator: it finds the board, reads its clock and
// information and ends cleanly; a slow board is read before the start goes on; without a
// board it starts and runs all the same.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>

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

// Bounds the waits for a start, the board's first exchanges and an end: generous, as a
// register that gets a small share of a core on an over-subscribed machine takes tens of
// seconds to start; only a stuck register reaches it.
constexpr int START_MS = 90000;

// The first start of a fresh root creates the memory files and ends.
void cold_start(const TempRoot& root) {
  Program jpos(root, "jpos");
  ASSERT_EQ(jpos.Wait(START_MS), 0) << jpos.Log();
}

TEST(Board, TheRegisterFindsTheBoardAndEndsCleanly) {
  TempRoot root;
  Program board(root, "boardsim");
  ASSERT_TRUE(BoardReady(START_MS)) << board.Log();
  cold_start(root);
  std::filesystem::remove(root / "/sim/board.log");

  Program jpos(root, "jpos");
  ASSERT_TRUE(WaitFor(
      [&] {
        std::string log = read_file(root / "/sim/board.log");
        return log.find("YC 0") != std::string::npos && log.find("LV 1") != std::string::npos;
      },
      START_MS))
      << jpos.Log();  // the clock read at the start, the printer's power setting after it
  std::string log = read_file(root / "/sim/board.log");
  EXPECT_NE(log.find("XI 0"), std::string::npos);
  std::string out = jpos.Log();
  EXPECT_NE(out.find("Controller OK /dev/ttyACM0"), std::string::npos) << out;
  EXPECT_NE(out.find("Found Printer Type: 1 Width: 42"), std::string::npos) << out;
  EXPECT_EQ(jpos.Wait(300), -1) << "the register ended: " << jpos.Log();
  jpos.Signal(SIGTERM);
  EXPECT_EQ(jpos.Wait(START_MS), 0) << jpos.Log();
  EXPECT_EQ(BoardControl("ping"), "ok");  // the board outlives the register
}

TEST(Board, ASlowBoardIsReadBeforeTheStartGoesOnAndItsPowerUpLineIsPrinted) {
  // The board's start-up exchange runs while the memories load; a board slow to answer
  // holds the start until it is read: its lines come before the one that says the memories
  // are loaded (on which the test tools rely), and the power-up line, spooled once the
  // printer is known, is printed.
  TempRoot root;
  Program board(root, "boardsim");
  ASSERT_TRUE(BoardReady(START_MS)) << board.Log();
  cold_start(root);
  PatchFile(root.sd() / "jpos.jap", ParamAmByte(P_JOURNAL_TYPE), {1});
  PatchFile(root.sd() / "jpos.jap", ParamAmByte(P_JOURNAL_PORT), {0});
  ASSERT_EQ(BoardControl("pace 200"), "ok");

  Program jpos(root, "jpos");
  ASSERT_TRUE(WaitFor(
      [&] { return read_file(root / "/sim/printer.txt").find("Powered Up") != std::string::npos; },
      START_MS))
      << jpos.Log();
  const std::string out = jpos.Output();
  std::size_t at = 0;
  for (const char* line : {"Controller OK /dev/ttyACM0", "Font Subcontroller: SIM FONT 12X24",
                           "Found Printer Type: 1 Width: 42", "POS Application OK"}) {
    const std::size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " in order in:\n" << out;
    at = found;
  }
  jpos.Signal(SIGTERM);
  EXPECT_EQ(jpos.Wait(START_MS), 0) << jpos.Log();
}

TEST(Board, WithoutABoardTheRegisterRunsAllTheSame) {
  TempRoot root;
  cold_start(root);
  Program jpos(root, "jpos");
  ASSERT_TRUE(jpos.WaitStarted(START_MS)) << jpos.Log();
  EXPECT_EQ(jpos.Wait(1000), -1) << "the register ended: " << jpos.Log();
  jpos.Signal(SIGTERM);
  EXPECT_EQ(jpos.Wait(START_MS), 0) << jpos.Log();
  EXPECT_EQ(jpos.Log().find("Controller OK"), std::string::npos);
}

}  // namespace
