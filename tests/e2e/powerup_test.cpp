// The power-up line: the second start of the register with the board simulator prints the
// lock letter, a blank and "Powered Up" on the journal, here the board's internal printer.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <vector>

#include "app/core/am.h"
#include "sim/lib/board_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"

namespace {

std::string read_file(const std::filesystem::path& p) {
  std::vector<unsigned char> bytes = ReadFileBytes(p);
  return {bytes.begin(), bytes.end()};
}

TEST(PowerUp, TheSecondStartPrintsThePowerUpLineOnTheJournal) {
  TempRoot root;
  Program board(root, "boardsim");
  ASSERT_TRUE(BoardReady(90000)) << board.Log();
  {
    Program jpos(root, "jpos");
    ASSERT_EQ(jpos.Wait(90000), 0) << jpos.Log();
  }
  // The factory settings have no journal printer (type 0): the journal becomes the
  // internal printer (P13 type 1, P14 port 0), as a shop sets it up.
  PatchFile(root.sd() / "jpos.jap", AM_SysParam.offset + 13 - 1, {1, 0});

  Program jpos(root, "jpos");
  // A line of the internal printer's mode byte 4 and the 42 columns the board reports.
  const std::regex powered_up("<04>[LRXZMPU] Powered Up {30}\n");
  const std::filesystem::path printed = root / "/sim/printer.txt";
  ASSERT_TRUE(WaitFor([&] { return std::regex_search(read_file(printed), powered_up); }, 90000))
      << "printed: " << read_file(printed) << "\n"
      << jpos.Log();
  std::string all = read_file(printed);
  auto lines = std::distance(std::sregex_iterator(all.begin(), all.end(), powered_up),
                             std::sregex_iterator());
  EXPECT_EQ(lines, 1) << all;  // no receipt printer: the line is printed once
  jpos.Signal(SIGTERM);
  EXPECT_EQ(jpos.Wait(90000), 0) << jpos.Log();
}

}  // namespace
