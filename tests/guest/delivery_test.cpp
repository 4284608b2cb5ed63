// The rooms by age on factory memories with four rooms of stored numbers and an opening time
// added at the end of the data memory: what each code refuses, and which rooms the clearing
// code frees by the midnight of the days typed (an open room and a room without a number
// are never taken).
#include <gtest/gtest.h>

#include <vector>

#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/datamem.h"
#include "app/core/datetime.h"
#include "app/core/jbcd.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/error.h"
#include "app/guest/btotal.h"
#include "app/guest/guest.h"
#include "common/clock.h"
#include "tests/support/fixtures.h"

namespace {

constexpr u16 ROOM = TREC_ROOM_CHECK;
constexpr u32 ROOMS = 4, ROOM_SIZE = 64, DAY = 24 * 60 * 60;

class RoomsByAge : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    const u32 base = AM_DataMemSize.get();
    StoreLe(Region::Am, AM_DESC_ROOMS + BALDESC_COUNT, 2, ROOMS);
    StoreLe(Region::Am, AM_DESC_ROOMS + BALDESC_RECSIZE, 2, ROOM_SIZE);
    StoreLe(Region::Am, AM_DESC_ROOMS + BALDESC_NUMBER_WIDTH, 1, 5);
    StoreLe(Region::Am, AM_DESC_ROOMS + BALDESC_FLAGS, 1,
            AM_RoomDescFlags.get() | BALDESC_TIME);
    StoreLe(Region::Am, AM_FileBase.offset + 4u * (FILE_ROOM_TOTALS - FIRST_FILE_NUMBER), 4,
            base);
    AM_DataMemSize.set(base + ROOMS * ROOM_SIZE);
    ASSERT_TRUE(BalLayoutOf(ROOM).valid);
    SetOption(OPT_ROOMS_ON_DEMAND, true);
    // A clock that stands: the register's midnight is the test's all through.
    ClockManual(1765792800, 0);
    u8 today[TIMEDATE_SIZE];
    ReadTimeDate(today);
    today[TD_SECOND] = today[TD_MINUTE] = today[TD_HOUR] = 0;
    midnight_ = MakeSeconds(today);
    ErrorNumber.set(0);
  }
  void TearDown() override {
    ClockReal();
    FactoryMemories::TearDown();
  }
  static void Room(u16 n, u32 number, u32 opened, u8 status) {
    ASSERT_TRUE(LoadBalTot(ROOM, n));
    Bcd b;
    DWordBcd(b, number);
    StoreBcd(WM_BalNumber, b);
    WM_BalStatus.set(status);
    WM_BalOpenTime.set(opened);
    ASSERT_EQ(WriteBalTot(0), 1);
  }
  static u32 NumberOf(u16 n) {
    if (!LoadBalTot(ROOM, n)) return 0xFFFFFFFF;
    return BcdDWord(LoadBcd(WM_BalNumber));
  }
  static void Typed(u32 days) {
    Bcd b;
    DWordBcd(b, days);
    WM_Factors.set(0, b);
    WM_MultiplyCount.set(1);
  }
  u32 midnight_ = 0;
};

TEST_F(RoomsByAge, RefusalsChangeNothing) {
  Room(1, 101, midnight_ - 5 * DAY, 0);
  const struct {
    const char* what;
    int code;
    bool option, typed;
    u32 days;
    u16 error;
  } cases[] = {
      {"without rooms on demand", 329, false, true, 2, ERR_INVALID_FUNCTION},
      {"no days typed", 329, true, false, 0, ERR_INVALID_FUNCTION},
      {"0 days", 329, true, true, 0, ERR_INVALID_ENTRY},
      {"326 lists nothing", 326, true, true, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetOption(OPT_ROOMS_ON_DEMAND, c.option);
    WM_MultiplyCount.set(0);
    if (c.typed) Typed(c.days);
    ErrorNumber.set(0);
    const std::vector<u8> before(MemPtr, MemPtr + AM_DataMemSize.get());
    CheckDelivery(c.code);
    EXPECT_EQ(ErrorNumber.get(), c.error);
    EXPECT_TRUE(std::vector<u8>(MemPtr, MemPtr + AM_DataMemSize.get()) == before);
  }
}

// Cleared: the closed rooms opened at or before midnight two days ago; kept: a younger one,
// an open one and one without a number. 9999 then clears every closed room with a number.
TEST_F(RoomsByAge, TheClearingCodeFreesTheRoomsOpenedBeforeTheLimit) {
  Room(1, 101, midnight_ - 3 * DAY, BAL_STATUS_KEPT);
  Room(2, 102, midnight_ - 2 * DAY, 0);
  Room(3, 103, midnight_ - 5 * DAY, BAL_STATUS_OPEN);
  Room(4, 104, midnight_ - DAY, 0);
  Typed(2);
  CheckDelivery(329);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(NumberOf(1), 0u);
  EXPECT_EQ(WM_BalStatus.get(), 0);
  EXPECT_EQ(NumberOf(2), 0u) << "opened at the limit itself";
  EXPECT_EQ(NumberOf(3), 103u) << "open";
  EXPECT_EQ(NumberOf(4), 104u) << "younger";
  EXPECT_EQ(WM_MultiplyCount.get(), 0) << "the days are used up";

  Typed(9999);
  CheckDelivery(329);
  EXPECT_EQ(NumberOf(3), 103u);
  EXPECT_EQ(NumberOf(4), 0u);
}

}  // namespace
