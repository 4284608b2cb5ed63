// The PLU file in the running register: the cold start writes the factory PLUs into
// jpos.d00, and a start with PLU settings that do not fit the data memory refuses the file
// and says so.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "app/core/am.h"
#include "sim/lib/board_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"

namespace {

using ByteList = std::vector<unsigned char>;

// The factory record of PLU n, written out from the record layout: the descriptor "PLU" and
// n in 24 bytes, department 1, five 2-byte prices (the first n), the link PLU, the cost
// price n; the stock (a flag byte, 3 + 4 + 3 digit bytes) and the totals (68 bytes) zero.
ByteList factory_plu(unsigned n) {
  ByteList r(118, 0);
  const std::string name = "PLU" + std::to_string(n);
  std::copy(name.begin(), name.end(), r.begin());
  r[24] = 1;
  r[25] = static_cast<unsigned char>(n & 0xFF);
  r[26] = static_cast<unsigned char>(n >> 8);
  r[37] = static_cast<unsigned char>(n & 0xFF);
  r[38] = static_cast<unsigned char>(n >> 8);
  return r;
}

TEST(PluFile, TheColdStartWritesTheFactoryPlus) {
  TempRoot root;
  {
    Program jpos(root, "jpos");
    ASSERT_EQ(jpos.Wait(90000), 0) << jpos.Log();
  }
  const ByteList d00 = ReadFileBytes(root / "/media/mmcblk0p1/jpos.d00");
  ASSERT_EQ(d00.size(), 8388608u);
  for (const unsigned n : {1u, 2u, 57u, 100u}) {
    SCOPED_TRACE(n);
    const std::size_t at = 8350 + 118 * (n - 1);
    EXPECT_EQ(
        ByteList(d00.begin() + static_cast<long>(at), d00.begin() + static_cast<long>(at + 118)),
        factory_plu(n));
  }
}

TEST(PluFile, AStartWithACodeIndexNowhereRefusesTheFile) {
  TempRoot root;
  Program board(root, "boardsim");
  ASSERT_TRUE(BoardReady(90000)) << board.Log();
  {
    Program jpos(root, "jpos");
    ASSERT_EQ(jpos.Wait(90000), 0) << jpos.Log();
  }
  // Code mode with codes of 3 bytes, the record size grown by the index entry, no index base.
  PatchFile(root.sd() / "jpos.jap", AM_PluRecSize.offset, {121, 0, 0, 0});
  PatchFile(root.sd() / "jpos.jap", AM_PluCodeLen.offset, {3});

  Program jpos(root, "jpos");
  const std::string refused = "Record file 20 refused: no base of the PLU code index";
  EXPECT_TRUE(WaitFor([&] { return jpos.Log().find(refused) != std::string::npos; }, 90000))
      << jpos.Log();
  jpos.Signal(SIGTERM);
  EXPECT_EQ(jpos.Wait(90000), 0) << jpos.Log();
}

}  // namespace
