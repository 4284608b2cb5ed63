// The card table in the data memory: the walk that accepts, flags or refuses a card number,
// the price level and salesperson a matching card brings, and the settings that leave the
// register without a table.
#include "app/eft/cardtable.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/core/am.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "tests/support/sale.h"

namespace {

constexpr u32 TABLE_BASE = 60000;

class CardTable : public SaleMemories {
 protected:
  // A table of `records` behind the factory files, `room` records long.
  void Table(const std::vector<CardRecord>& records, u16 room = 5, u16 size = 12) {
    AM_FileBase.set(FILE_CARD_TABLE - FIRST_FILE_NUMBER, TABLE_BASE);
    AM_CardCount.set(room);
    AM_CardRecSize.set(size);
    AM_DataMemSize.set(TABLE_BASE + static_cast<u32>(room) * size);
    for (std::size_t i = 0; i < records.size(); ++i)
      ASSERT_TRUE(WriteCardRecord(static_cast<u32>(i + 1), records[i]));
    WM_PriceLevel.set(0);
    WM_SalPerNo.set(1);
    ErrorNumber.set(0);
  }
};

TEST_F(CardTable, TheWalkDecidesByTheWholeTable) {
  struct Case {
    const char* what;
    std::vector<CardRecord> records;
    u32 card;
    int result;
    u16 error;
  } cases[] = {
      {"empty table", {}, 1234, 1, 0},
      {"not listed", {{100, 200, 0, 0, 0}}, 99, 1, 0},
      {"range then a refused single number",
       {{100, 200, 0, 0, 0}, {150, 0, 2, 0, 0}},
       150,
       0,
       ERR_INVALID_CARD},
      {"the range's last number", {{100, 200, 1, 0, 0}}, 200, 2, 0},
      {"past the range", {{100, 200, 1, 0, 0}}, 201, 1, 0},
      {"first number 0 ends the table",
       {{100, 200, 0, 0, 0}, {0, 0, 0, 0, 0}, {150, 0, 2, 0, 0}},
       150,
       1,
       0},
      {"a flag stays when a later match accepts",
       {{100, 200, 1, 0, 0}, {150, 160, 0, 0, 0}},
       155,
       2,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Table(c.records);
    EXPECT_EQ(CheckCardTable(1, c.card), c.result);
    EXPECT_EQ(ErrorNumber.get(), c.error);
  }
}

TEST_F(CardTable, TheLastMatchBringsLevelAndSalespersonOnlyForTheSaleCheck) {
  const std::vector<CardRecord> records = {{100, 200, 0, 3, 7}, {150, 0, 0, 5, 0}};
  Table(records);
  EXPECT_EQ(CheckCardTable(1, 150), 1);
  EXPECT_EQ(WM_PriceLevel.get(), 0);
  EXPECT_EQ(WM_SalPerNo.get(), 1);
  EXPECT_EQ(CheckCardTable(0, 150), 1);
  EXPECT_EQ(WM_PriceLevel.get(), 4);  // stored as level + 1
  EXPECT_EQ(WM_SalPerNo.get(), 7);    // the later record keeps it: its field is 0
  Table(records);
  EXPECT_EQ(CheckCardTable(0, 120), 1);
  EXPECT_EQ(WM_PriceLevel.get(), 2);
}

// Settings that leave no table: every card is accepted and no record can be read.
TEST_F(CardTable, SettingsWithoutATable) {
  const std::vector<CardRecord> refused = {{150, 0, 2, 0, 0}};
  Table(refused);
  ASSERT_EQ(CheckCardTable(1, 150), 0);
  struct Case {
    const char* what;
    u16 count, size;
    u32 used;
  } cases[] = {
      {"count 0", 0, 12, TABLE_BASE + 60},
      {"record size 5", 5, 5, TABLE_BASE + 60},
      {"past the used data memory", 5, 12, TABLE_BASE + 59},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Table(refused);
    AM_CardCount.set(c.count);
    AM_CardRecSize.set(c.size);
    AM_DataMemSize.set(c.used);
    EXPECT_EQ(CardTableCount(), 0u);
    EXPECT_EQ(CheckCardTable(1, 150), 1);
    CardRecord r{1, 2, 3, 4, 5};
    EXPECT_FALSE(ReadCardRecord(1, r));
    EXPECT_EQ(r.first, 0u);
  }
}

}  // namespace
