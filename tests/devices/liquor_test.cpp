// The liquor dispensers on the factory memories: which tables a clerk may open, where a
// clerk's drinks go without a table, and the reading of drink telegrams.
#include "app/devices/liquor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/keycodes.h"
#include "app/core/memory.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "tests/support/fixtures.h"

namespace {

Bcd Number(u32 v, int decimals = 0) {
  Bcd b;
  DWordBcd(b, v);
  b.b[0] = static_cast<u8>(decimals);
  return b;
}

class LiquorLimits : public FactoryMemories {};

// With a telegram dispenser, 300 tables and no stored numbers clerk 12 may open its own
// table 212 but no other above 200; every table up to 200 opens. With stored numbers the
// limit is 900; with 100 tables and no width every table opens and drinks without a table
// are cash sales. Without a dispenser, or for rooms, there is no limit.
TEST_F(LiquorLimits, EachClerkOpensOnlyItsOwnDispenserTable) {
  SetParam(P_LIQUOR_TYPE, 1);
  SetParam(P_LIQUOR_PORT, 4);
  WM_ClerkNo.set(12);
  AM_TableCount.set(300);
  struct Case {
    u32 number;
    int decimals;
    int open;
  };
  for (const Case& c : std::vector<Case>{{212, 0, 1},
                                         {213, 0, 0},
                                         {200, 0, 1},
                                         {1, 0, 1},
                                         {2120, 1, 1},
                                         {2130, 1, 0},
                                         {912, 0, 0}})
    EXPECT_EQ(CheckBalLiq(TREC_TABLE, Number(c.number, c.decimals)), c.open) << c.number;
  EXPECT_EQ(CheckBalLiq(TREC_ROOM_CHECK, Number(213)), 1);
  EXPECT_EQ(LiquorClerkTable(7), 207u);

  AM_TableNumberWidth.set(4);
  EXPECT_EQ(CheckBalLiq(TREC_TABLE, Number(912)), 1);
  EXPECT_EQ(CheckBalLiq(TREC_TABLE, Number(913)), 0);
  EXPECT_EQ(CheckBalLiq(TREC_TABLE, Number(500)), 1);
  EXPECT_EQ(LiquorClerkTable(7), 907u);

  AM_TableNumberWidth.set(0);
  AM_TableCount.set(100);
  EXPECT_EQ(CheckBalLiq(TREC_TABLE, Number(213)), 1);
  EXPECT_EQ(LiquorClerkTable(7), 0u);

  AM_TableCount.set(300);
  SetParam(P_LIQUOR_TYPE, 11);
  EXPECT_EQ(CheckBalLiq(TREC_TABLE, Number(213)), 1);
}

std::vector<u8> Telegram(const std::string& text) {
  std::vector<u8> t;
  t.reserve(text.size() + 3);
  t.push_back(0x02);
  for (char c : text) t.push_back(static_cast<u8>(c));
  t.push_back(0x03);
  u8 bcc = 0;
  for (std::size_t i = 1; i < t.size(); ++i) bcc ^= t[i];
  t.push_back(bcc);
  return t;
}

// The fields of a telegram; one cut short, or with anything but digits in a field, is not
// read (random bytes never read past the telegram).
TEST(LiquorTelegrams, FieldsAreReadOnlyFromWholeTelegramsOfDigits) {
  LiquorDrink d;
  const std::vector<u8> good = Telegram(
      "00700012000010000200000000"
      "01");
  ASSERT_TRUE(ParseLiquorTelegram(good.data(), good.size(), d));
  EXPECT_EQ(d.clerk, 7u);
  EXPECT_EQ(d.table, 12u);
  EXPECT_EQ(d.plu, 1u);
  EXPECT_EQ(d.quantity, 2u);
  EXPECT_EQ(d.sequence, 1);
  for (const std::string& bad : {std::string("0070001200001000020000000001").substr(0, 20),
                                 std::string("00700012000A10000200000000"
                                             "01"),
                                 std::string("00700012000010000200000000"
                                             "0x")}) {
    const std::vector<u8> t = Telegram(bad);
    EXPECT_FALSE(ParseLiquorTelegram(t.data(), t.size(), d)) << bad;
  }
  std::mt19937 rng(125);
  for (int i = 0; i < 2000; ++i) {
    std::vector<u8> t(rng() % 40);
    for (u8& b : t) b = static_cast<u8>(rng());
    if (!t.empty()) t[0] = 0x02;
    ParseLiquorTelegram(t.data(), t.size(), d);
  }
}

}  // namespace
