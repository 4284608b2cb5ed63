// The clock: the 16-bit tick and its wrap, the manual clock of tests, and setting the
// calendar on a PC without touching the host clock.
#include "app/core/clock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

#include "tests/support/fixtures.h"

namespace {

TEST(Clock, TheTickWrapsAndDifferencesSurviveTheWrap) {
  ClockManual(0, 0);
  ClockAdvance(65530);
  u16 start = TimerRead();
  EXPECT_EQ(start, 65530);
  ClockAdvance(10);
  EXPECT_EQ(TimerRead(), 4);
  EXPECT_EQ(TimerCheck(start), 10);
  ClockReal();
}

TEST(Clock, AManualClockWithAStepLetsWaitsEnd) {
  ClockManual(1000000, 1);
  u16 start = TimerRead();
  int reads = 0;
  while (TimerCheck(start) < 2000) ++reads;
  EXPECT_EQ(reads, 1999);  // each reading moves the clock by one millisecond
  EXPECT_EQ(ClockCalendar(), 1000002);
  ClockReal();
}

TEST(Clock, SettingTheCalendarUnderARootKeepsTheHostClock) {
  TempRoot root;
  std::time_t host = std::time(nullptr);
  std::time_t wanted = host + 86400 * 400;
  ASSERT_TRUE(ClockSetCalendar(wanted));
  EXPECT_NEAR(static_cast<double>(ClockCalendar()), static_cast<double>(wanted), 2.0);
  EXPECT_NEAR(static_cast<double>(std::time(nullptr)), static_cast<double>(host), 2.0);
  std::ifstream in(root / "/sim/clock_offset");
  long long offset = 0;
  ASSERT_TRUE(in >> offset);
  EXPECT_NEAR(static_cast<double>(offset), 86400.0 * 400, 2.0);
  ASSERT_TRUE(ClockSetCalendar(std::time(nullptr)));  // back to the host time
}

}  // namespace
