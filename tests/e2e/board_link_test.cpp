// The board's link on the running register while the PC link keeps the main loop busy on a
// card that takes no more writes: the link holds, the end reports the lost save, and the next
// start reads a busy board that still owed answers from before as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/hw_mlinux.h"
#include "sim/lib/board_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/pcpeer.h"

namespace {

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) ++n;
  return n;
}

TEST(BoardLink, HoldsThroughAPcSessionOnAFullCardAndIsReadInStepAtTheNextStart) {
  TempRoot root;
  PcRegister r(root);
  ASSERT_TRUE(r.Start("jpos_full_card")) << r.Log();
  const std::filesystem::path board_log = root / "/sim/board.log";
  const std::size_t polls = count_of(ReadFileText(board_log), "YI ");
  // Each record is saved before its answer; the card takes nothing, so each is answered
  // with error 34 (the save failed) instead of "done".
  for (int i = 0; i < 400; ++i) {
    const std::string upload = "upload 5000;" + std::to_string(i % 20 + 1) + ";;2;";
    ASSERT_EQ(r.Answer(upload), (std::vector<u8>{0x06, 34})) << i << r.Log();
  }
  // Every save failed meanwhile; the board was asked all along.
  ASSERT_TRUE(WaitFor([&] { return r.Log().find("save error") != std::string::npos; }, 90000))
      << r.Log();
  EXPECT_GT(count_of(ReadFileText(board_log), "YI "), polls);
  EXPECT_EQ(r.Log().find("Controller lost"), std::string::npos) << r.Log();

  // The board turns slow: the register ends while it owes an answer. The end's save fails
  // too, and the end says so.
  ASSERT_EQ(BoardControl("slow 2000"), "ok");
  const std::size_t asked = count_of(ReadFileText(board_log), "\n");
  ASSERT_TRUE(WaitFor([&] { return count_of(ReadFileText(board_log), "\n") > asked; }, 90000));
  EXPECT_EQ(r.Stop(), EXIT_SAVE_FAILED) << r.Log();

  // The next start gets that answer first from a board that answers one command at a time.
  ASSERT_EQ(BoardControl("slow 0"), "ok");
  ASSERT_EQ(BoardControl("pace 150"), "ok");
  ASSERT_TRUE(r.Start()) << r.Log();
  EXPECT_NE(r.Log().find("Found Printer Type: 1 Width: 42"), std::string::npos) << r.Log();
  EXPECT_NE(r.Log().find("Font Subcontroller: SIM FONT 12X24"), std::string::npos) << r.Log();
}

}  // namespace
