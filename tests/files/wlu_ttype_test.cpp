// WLU lists and transaction types in the test process, on the factory memories with two
// lists of four item places and two types laid behind them: the item places are bounded for
// reads and writes, the list key opens a list or refuses its number, and the type keys make a
// type current and print its name.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/wm.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/recfile.h"
#include "app/files/ttype.h"
#include "app/files/wlu.h"
#include "app/output/crt.h"
#include "tests/support/levels.h"
#include "tests/support/sale.h"

namespace {

constexpr int PLACES = 4;
constexpr u32 WLU_SIZE = 8 + 5 + 2 * PLACES;

class WluAndTypes : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    ApplyToMemories(WluFilePatches(AM, {{"Drinks", {10001, 10002, 0, 10004}}, {"Food", {10003}}},
                                   PLACES, &wlu_base_));
    ApplyToMemories(TTypeFilePatches(AM, {"Eat In", "TakeAway"}, nullptr));
    ASSERT_EQ(CheckRecordFiles(), 0);
    SpooledText();
  }
  void TearDown() override {
    CrtCheck(0);
    MenuMode = 0;
    SaleMemories::TearDown();
  }
  // The error pending (its shown bit dropped); cleared.
  static u16 Error() {
    const u16 e = PendingError(ErrorNumber.get());
    ErrorNumber.set(0);
    return e;
  }
  // Digits typed on the keys, then the key.
  static void Keys(const std::string& typed, u16 code) {
    for (char c : typed) {
      KeyCode.set(static_cast<u8>(c));
      ProcessKey();
    }
    KeyCode.set(code);
    ProcessKey();
  }
  std::vector<u8> Record(u32 n) const {
    const u8* p = MemPtr + wlu_base_ + WLU_SIZE * (n - 1);
    return std::vector<u8>(p, p + WLU_SIZE);
  }
  u32 wlu_base_ = 0;
};

// Reads and writes alike answer 0 for place 0 and places beyond the item count, without
// moving DataOffset or touching the next record (the next record's first bytes lie right
// behind the last place).
TEST_F(WluAndTypes, ItemPlacesAreBoundedForReadsAndWrites) {
  const struct {
    u8 list;
    int mode, n;
    u16 value, result;
  } cases[] = {
      {1, 0, 1, 0, 10001},   {1, 0, 4, 0, 10004},  {2, 0, 1, 0, 10003},  {1, 0, 0, 0, 0},
      {1, 0, 5, 0, 0},       {3, 0, 1, 0, 0},      {1, 1, 0, 0xBEEF, 0}, {1, 1, 5, 0xBEEF, 0},
      {1, 1, -1, 0xBEEF, 0}, {3, 1, 1, 0xBEEF, 0}, {1, 1, 3, 77, 77},
  };
  for (const auto& c : cases) {
    const std::vector<u8> first = Record(1), second = Record(2);
    WM_WluNo.set(c.list);
    DataOffset = 4711;
    EXPECT_EQ(GetWluItem(c.mode, c.n, c.value), c.result) << int(c.list) << " " << c.n;
    if (c.result == 0) {
      EXPECT_EQ(DataOffset, 4711u) << c.n;
      EXPECT_EQ(Record(1), first) << c.n;
      EXPECT_EQ(Record(2), second) << c.n;
    }
  }
  WM_WluNo.set(1);
  EXPECT_EQ(GetWluItem(0, 3), 77);
}

TEST_F(WluAndTypes, TheListKeyOpensAListOrRefusesItsNumber) {
  const struct {
    const char* typed;
    u16 code;
    u16 error;
    u8 list;  // WM_WluNo afterwards
    bool opened;
  } cases[] = {
      {"2", 1600, 0, 2, true},
      {"", 1600, 0, 1, false},
      {"3", 1600, ERR_INVALID_FUNCTION, 1, false},    // 2 lists
      {"257", 1600, ERR_INVALID_FUNCTION, 1, false},  // not list 1
      {"0", 1600, ERR_INVALID_FUNCTION, 1, false},
      {"", 1601, ERR_INVALID_FUNCTION, 1, false},
      {"1", 1600, 0, 1, true},
  };
  for (const auto& c : cases) {
    CrtCheck(0);
    MenuMode = 0;
    WM_CrtMode.set(CRT_SALE);
    WM_WluNo.set(1);
    ReadWlu();
    Keys(c.typed, c.code);
    EXPECT_EQ(Error(), c.error) << c.typed << " " << c.code;
    EXPECT_EQ(WM_WluNo.get(), c.list) << c.typed;
    const u16 kind = static_cast<u16>(1600 + c.list);
    EXPECT_EQ(WM_CrtMode.get() == kind || MenuMode == kind, c.opened) << c.typed;
  }
}

TEST_F(WluAndTypes, TypeKeysMakeATypeCurrentAndPrintItsName) {
  const struct {
    const char* typed;
    u16 code;
    u16 error;
    u8 current;
    const char* printed;  // "" nothing
  } cases[] = {
      {"", 402, 0, 2, "TakeAway"},
      {"3", 400, ERR_INVALID_FUNCTION, 2, ""},    // 2 types
      {"258", 400, ERR_INVALID_FUNCTION, 2, ""},  // not type 2
      {"2", 402, ERR_INVALID_ENTRY, 2, ""},
      {"", 400, ERR_INVALID_FUNCTION, 2, ""},
      {"", 403, ERR_INVALID_FUNCTION, 2, ""},
      {"1", 400, 0, 1, "Eat In"},
  };
  for (const auto& c : cases) {
    Keys(c.typed, c.code);
    EXPECT_EQ(Error(), c.error) << c.typed << " " << c.code;
    EXPECT_EQ(WM_TTypeNo.get(), c.current) << c.typed << " " << c.code;
    EXPECT_EQ(std::string(WM_TTypeName.text()), c.current == 1 ? "Eat In" : "TakeAway");
    const std::vector<std::string> printed = SpooledText();
    if (*c.printed == 0) {
      EXPECT_TRUE(printed.empty()) << c.typed << " " << c.code;
    } else {
      // Receipt and journal alike.
      EXPECT_EQ(std::count(printed.begin(), printed.end(), std::string(c.printed)), 1)
          << c.typed << " " << c.code << " " << printed.size();
    }
  }
}

}  // namespace
