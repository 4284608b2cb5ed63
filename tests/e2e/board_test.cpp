// The register program with the board simulator: it finds the board, reads its clock and
// information and ends cleanly; without a board it starts and runs all the same.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>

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
