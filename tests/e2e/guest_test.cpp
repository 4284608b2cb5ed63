// Guest checks on the running register: program 32 names a table and the PC downloads the
// tables (file 249); a full backup of a table (file 239) uploaded by the PC goes into the
// table's record and item pool, comes back by download, shows the table as occupied on the
// table map, and keeps a keyboard Z report from running while option 279 is set.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "sim/lib/pc_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/pcpeer.h"
#include "tests/support/screen.h"

namespace {

using Bytes = std::vector<u8>;

constexpr unsigned RECORD = 2, ENTER = 13, REPORT = 14, TYPE = 19;
constexpr unsigned LOCK_CODE_Z = 253, LOCK_CODE_P = 255;
constexpr int WAIT_MS = 20000, MAP_MS = 40000;
constexpr int BALANCE_STILL_OPEN = 44;
constexpr u32 TABLE_BASE = 23990, TABLE_SIZE = 36, POOL_BASE = 27590;
constexpr int W = 1024, H = 768;
const Bytes kAck0 = {0x06, 0x00};

class GuestCheckRun : public ::testing::Test {
 protected:
  void SetUp() override {
    register_ = std::make_unique<PcRegister>(root_);
    SetFileOption(root_, OPT_SOFT_MODE_LOCK);
  }
  void TearDown() override {
    if (started_) {
      EXPECT_EQ(register_->Stop(), 0) << register_->Log();
    }
  }
  void Start() {
    ASSERT_TRUE(register_->Start()) << register_->Log();
    started_ = true;
  }
  int Keys(const std::vector<unsigned>& codes) {
    std::string request = "keys";
    for (unsigned c : codes) request += " " + std::to_string(c);
    const Bytes a = register_->Answer(request);
    return a.size() == 2 && a[0] == 0x06 ? a[1] : -1;
  }
  int Keys(const std::string& typed, unsigned key) {
    std::vector<unsigned> codes(typed.begin(), typed.end());
    codes.push_back(key);
    return Keys(codes);
  }
  Bytes Data(u32 at, u32 n) const {
    const auto bytes = ReadFileBytes(root_.sd() / "jpos.d00");
    if (bytes.size() < at + n) return {};
    return {bytes.begin() + at, bytes.begin() + at + n};
  }
  bool WaitData(u32 at, const Bytes& want) const {
    return WaitFor([&] { return Data(at, static_cast<u32>(want.size())) == want; }, WAIT_MS);
  }

  TempRoot root_;
  std::unique_ptr<PcRegister> register_;
  bool started_ = false;
};

TEST_F(GuestCheckRun, ProgramThirtyTwoNamesATableThatThePcDownloads) {
  Start();
  ASSERT_EQ(Keys({LOCK_CODE_P}), 0);
  ASSERT_EQ(Keys("32", TYPE), 0) << register_->Log();
  ASSERT_EQ(Keys("5", RECORD), 0);
  // The factory tables have only the name line: the cursor stands on it.
  ASSERT_EQ(Keys("Window", ENTER), 0);
  ASSERT_EQ(Keys({TYPE}), 0);
  EXPECT_TRUE(WaitData(TABLE_BASE + 4 * TABLE_SIZE, {'W', 'i', 'n', 'd', 'o', 'w', 0}));

  const std::string reply = register_->Request("download 249 1 5");
  const std::vector<std::string> texts = PcTexts(reply);
  ASSERT_EQ(texts.size(), 5u) << reply;
  for (int n = 1; n <= 4; ++n)
    EXPECT_NE(texts[n - 1].find("\"Tab    " + std::to_string(n) + "\""), std::string::npos)
        << texts[n - 1];
  EXPECT_NE(texts[4].find("\"Window\""), std::string::npos) << texts[4];
  EXPECT_EQ(PcAnswer(reply), kAck0);
}

TEST_F(GuestCheckRun, AFullBackupOfATableComesBackShowsOnTheMapAndStopsAZReport) {
  SetFileOption(root_, OPT_Z_TABLES_CLOSED);
  SetFileParam(root_, P_IDLE_TIME, 1);
  SetFileParam(root_, P_TABLE_MAPS, 1);
  SetFileParam(root_, P_IDLE_MAP, 1);
  Start();
  // Part 1 the table's record, part 2 an item each (code, flags, quantity, price), part 3
  // the status (open), the slip bytes, the clerk and the totals.
  for (const char* record : {"239;12;1;", "239;12;2;10001;0;1;250;", "239;12;2;10001;0;1;250;",
                             "239;12;2;10001;0;1;300;", "239;12;3;16;0;0;1;8.00;0;0;0;"})
    ASSERT_EQ(register_->Answer(std::string("upload ") + record), kAck0)
        << record << register_->Log();

  const std::string reply = register_->Request("download 239");
  std::vector<std::string> items;
  for (const std::string& t : PcTexts(reply))
    if (t.rfind("239;12;2;", 0) == 0) items.push_back(t);
  ASSERT_EQ(items.size(), 2u) << reply;
  EXPECT_EQ(items[0], "239;12;2;10001;0;2;250");
  EXPECT_EQ(items[1], "239;12;2;10001;0;1;300");
  EXPECT_EQ(PcAnswer(reply), kAck0);
  // Block 1 holds both records (code 10001, quantity, price: u32s), the free head reads 2.
  EXPECT_TRUE(WaitData(POOL_BASE, {2, 0, 0, 0, 0x11, 0x27, 0, 2, 0, 0, 0, 0xFA, 0, 0, 0}));
  EXPECT_EQ(Data(POOL_BASE + 4 + 11, 7), (Bytes{0x11, 0x27, 0, 1, 0, 0, 0}));

  // The idle map: table 12's box (second row, second box) in the colour of an open table,
  // its neighbours in the colour of free tables.
  std::vector<std::uint32_t> shot;
  const auto inside = [&](int slot) {
    return shot[(4 + 59 * (slot / 10) + 8) * W + 4 + 80 * (slot % 10) + 60];
  };
  EXPECT_TRUE(WaitFor(
      [&] {
        shot = FbShot(root_, W, H, WAIT_MS);
        return !shot.empty() && inside(10) == inside(12) && inside(11) != inside(10) &&
               inside(0) == inside(10);
      },
      MAP_MS))
      << register_->Log();

  // A Z report from the keyboard finds the open table.
  ASSERT_EQ(Keys({LOCK_CODE_Z}), 0);
  EXPECT_EQ(Keys("1", REPORT), BALANCE_STILL_OPEN);
}

}  // namespace
