// The time charge in-process: the PLU sales of the three kinds of time menu, linked menus,
// bad menu records, typed start times that do not exist, and the guest-check branch of the
// time keys with the guest-check services stood in for.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/datetime.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/timer.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/tbuffer.h"
#include "app/engine/transaction.h"
#include "app/files/menu.h"
#include "app/reports/totals.h"
#include "common/clock.h"
#include "tests/files/plu_fixture.h"
#include "tests/support/bcd_text.h"
#include "tests/support/levels.h"
#include "tests/support/menus.h"
#include "tests/support/sale.h"

namespace {

using Sold = std::vector<std::pair<u32, u32>>;  // PLU number and quantity
using plu_test::PluMemories;

// 10:00:00 on 13 December 2026 in seconds since 2000 (Python's datetime).
constexpr u32 T1 = 850471200;
constexpr u32 NO_PLU = 4000000;

// The PLU items of the sale's buffer: PLU number and whole quantity.
Sold SoldItems() {
  Sold sold;
  for (int i = TBUF_FIRST_ITEM; i < TBufCount(); ++i) {
    u8* rec = TBufRecord(i);
    const u16 code = TRecCode(rec);
    if (code <= CODE_PLU_BASE) continue;
    Bcd q;
    TRec_RW(0, q, rec);
    ExtractTaxShift(q);
    BcdRound(q, 0);
    sold.push_back({code - CODE_PLU_BASE, BcdDWord(q)});
  }
  return sold;
}

// T1 as the calendar's time (seconds since 1970).
constexpr std::time_t T1_CALENDAR = static_cast<std::time_t>(T1) + 946684800;

class TimeCharge : public PluMemories {
 protected:
  // A typed time of day takes its date from the calendar: the calendar stands on T1's day,
  // whatever day the test runs.
  void SetUp() override {
    ClockManual(T1_CALENDAR);
    PluMemories::SetUp();
    ApplyToMemories({PluPrices(1, {200}), PluPrices(2, {100}), PluPrices(3, {50})});
    // Menu 1: 30 units of PLU 1, 15 of PLU 2. Menus 2 and 3 link to each other; menu 4 has
    // a PLU that does not exist; menu 5 a count of 0xFFFFFFFF; menu 6 no entries; menu 7
    // links to a menu past the file.
    u32 base = 0;
    ApplyToMemories(MenuFilePatches(AM,
                                    {{"Time", 0, 0, {{30, 1}, {15, 2}}},
                                     {"Chain A", 0, 3, {{10, 1}}},
                                     {"Chain B", 0, 2, {{10, 2}}},
                                     {"Lost", 0, 0, {{5, NO_PLU}, {10, 3}}},
                                     {"Huge", 0, 0, {{0xFFFFFFFFu, 1}}},
                                     {"Empty", 0, 0, {}},
                                     {"Far", 0, 99, {{10, 3}}}},
                                    &base));
    ErrorNumber.set(0);
  }
  void TearDown() override {
    PluMemories::TearDown();
    ClockReal();
  }
  void Fresh() {
    TearDown();
    SetUp();
  }
};

// Menus below 101 sell their entries in order, 101-200 the first entry that covers the
// units, 201 on each entry as often as it fits; the last entry takes the rest rounded up;
// linked menus go on until one comes round again; a PLU not found uses nothing up; no
// entries sell nothing.
TEST_F(TimeCharge, MenusTurnUnitsIntoPluSales) {
  struct Case {
    u32 menu, units;
    int result;
    Sold sold;
  };
  const Case cases[] = {
      {1, 61, 1, {{1, 1}, {2, 3}}}, {1, 20, 1, {{1, 1}}},
      {1, 30, 1, {{1, 1}}},         {101, 20, 1, {{1, 1}}},
      {101, 40, 1, {{2, 3}}},       {201, 70, 1, {{1, 2}, {2, 1}}},
      {201, 60, 1, {{1, 2}}},       {2, 50, 1, {{1, 1}, {2, 4}}},
      {4, 25, 1, {{3, 3}}},         {5, 5, 1, {{1, 1}}},
      {205, 5, 1, {{1, 1}}},        {6, 5, 0, {}},
      {7, 25, 1, {{3, 3}}},         {1, 0, 1, {}},
  };
  for (const Case& c : cases) {
    Fresh();
    WM_PriceLevel.set(0);
    EXPECT_EQ(TimeMenu(c.menu, c.units), c.result) << c.menu << " " << c.units;
    EXPECT_EQ(SoldItems(), c.sold) << c.menu << " " << c.units;
    EXPECT_EQ(ErrorNumber.get(), 0) << c.menu << " " << c.units;
  }
}

// Start times typed for the time out that do not exist or lie after the clock: an error and
// no sale.
TEST_F(TimeCharge, ImpossibleStartTimesAreRefused) {
  SetParam(P_HOLD_MENU, 1);
  MakeDate(T1, WM_NowTimeDate.ptr());
  for (const char* typed : {"1001", "2561", "9999", "2631021000", ""}) {
    ClearEntry();
    for (const char* p = typed; *p != 0; ++p) CheckEntry(static_cast<u8>(*p));
    GetEntry();
    ErrorNumber.set(0);
    EXPECT_EQ(ProcessTime(CODE_TIME_OUT), 0) << typed;
    EXPECT_NE(ErrorNumber.get(), 0) << typed;
    EXPECT_EQ(WM_TransState.get(), 0) << typed;
  }
}

// The unit that time in counts on menu P138 comes off once at the time out; booking the sale
// takes nothing more off: a time in and out leaves the menu where it was.
TEST_F(TimeCharge, TimeInAndOutLeaveTheMenuCountAsItWas) {
  SetParam(P_HOLD_MENU, 1);
  const u32 at = RecordFileBase(MenuFile) + RecordTotalsOffset(MenuFile);
  const auto quantity = [&] { return str(TotalBlockAt(at, 0, 0xFF).field[TOT_QUANTITY]); };
  MakeDate(T1, WM_NowTimeDate.ptr());
  ASSERT_EQ(ProcessTime(CODE_TIME_IN), 1);
  ASSERT_EQ(WM_TransState.get(), 0);
  EXPECT_EQ(quantity(), "1");
  MakeDate(T1 + 61 * 60, WM_NowTimeDate.ptr());
  for (char c : std::string("1000")) Press(static_cast<u16>(c));
  ASSERT_EQ(ProcessTime(CODE_TIME_OUT), 1);
  EXPECT_EQ(quantity(), "0");
  Press(CODE_TENDER_BASE + 1);
  ASSERT_EQ(ErrorNumber.get(), 0);
  ASSERT_EQ(WM_TransState.get(), 0);
  EXPECT_EQ(quantity(), "0");
}

// The guest check as the stand-ins keep it.
struct Check {
  u32 start = 0;
  bool open = true;
  u32 plu = 0;
  u16 minutes = 0;
  int writes = 0;
};
Check check;

int read_check(int) {
  WM_BalOpenTime.set(check.start);
  WM_BalStatus.set(check.open ? 0x10 : 0);
  u8* p = WM_BalTimePlu.ptr();
  p[0] = static_cast<u8>(check.plu >> 24);
  p[1] = static_cast<u8>(check.plu >> 16);
  p[2] = static_cast<u8>(check.plu >> 8);
  p[3] = static_cast<u8>(check.plu);
  WM_BalTimeMinutes.ptr()[0] = static_cast<u8>(check.minutes >> 8);
  WM_BalTimeMinutes.ptr()[1] = static_cast<u8>(check.minutes);
  return 1;
}
int write_check() {
  check.start = WM_BalOpenTime.get();
  ++check.writes;
  return 1;
}

// A room check rented by the time, its descriptor enabling the charge and the stored start.
class CheckTime : public TimeCharge {
 protected:
  void SetUp() override {
    TimeCharge::SetUp();
    TimeReadBalTot = read_check;
    TimeWriteBalTot = write_check;
    check = Check{};
    AM_RoomDescFlags.set(0xC0);
  }
  void TearDown() override {
    TimeReadBalTot = nullptr;
    TimeWriteBalTot = nullptr;
    TimeCharge::TearDown();
  }
  // A sale open on room check 7, the clock 61 minutes after T1.
  void OpenSale() {
    ASSERT_EQ(TicketStart(), 1);
    WM_TicketBalKind.set(TREC_ROOM_CHECK);
    WM_TicketBalNo.set(7);
    MakeDate(T1 + 61 * 60, WM_NowTimeDate.ptr());
  }
};

// 61 minutes at 30 minutes a unit charge 3 of the check's PLU and clear its start; a second
// time in while the check runs is "Time Out First!"; a PLU number naming a menu charges
// through it by the minute; minutes 0 with a PLU number past the menus is error 6 and
// charges nothing; an end before the start is error 2.
TEST_F(CheckTime, TheCheckIsChargedByItsPluOrMenu) {
  check = {T1, true, 2, 30};
  OpenSale();
  EXPECT_EQ(ProcessTime(2), 1);
  EXPECT_EQ(ErrorNumber.get(), ERR_TIME_OUT_FIRST);
  ErrorNumber.set(0);
  EXPECT_EQ(ProcessTime(CODE_TIME_OUT), 1);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(SoldItems(), (Sold{{2, 3}}));
  EXPECT_EQ(check.start, 0u);

  struct Case {
    Check c;
    u16 error;
    Sold sold;
  };
  const Case cases[] = {
      {{T1, true, 1, 0}, 0, {{1, 1}, {2, 3}}},
      {{T1, true, 99, 0}, ERR_INVALID_FUNCTION, {}},
      {{T1 + 7200, true, 2, 30}, ERR_INVALID_TIME, {}},
      {{0, true, 2, 30}, ERR_BALANCE_NOT_OPEN, {}},
      {{T1, false, 2, 30}, ERR_BALANCE_NOT_OPEN, {}},
      {{T1, true, 0, 0}, ERR_INVALID_FUNCTION, {}},
  };
  for (const Case& c : cases) {
    Fresh();
    check = c.c;
    OpenSale();
    ProcessTime(CODE_TIME_OUT);
    EXPECT_EQ(ErrorNumber.get(), c.error) << c.c.plu;
    EXPECT_EQ(SoldItems(), c.sold) << c.c.plu;
  }
}

// Code 0 stores the start time on the check; a check without the stored start does nothing.
TEST_F(CheckTime, CodeZeroStoresTheStart) {
  check = {0, true, 2, 30};
  OpenSale();
  MakeDate(T1, WM_NowTimeDate.ptr());
  EXPECT_EQ(ProcessTime(0), 1);
  EXPECT_EQ(check.start, T1);
  AM_RoomDescFlags.set(0x80);
  check = {0, true, 2, 30};
  EXPECT_EQ(ProcessTime(0), 0);
  EXPECT_EQ(check.writes, 0);
}

}  // namespace
