// The board's date-and-time record: a record read back as the moment mktime makes of the same
// local time (the oracle), in a zone with summer time, on both sides of its changes.
#include "common/board_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Central European time with its summer time, as a POSIX rule (no zone files needed).
class CentralEuropeanTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_ = tz != nullptr;
    if (had_) saved_ = tz;
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
  }
  void TearDown() override {
    if (had_)
      ::setenv("TZ", saved_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  bool had_ = false;
  std::string saved_;
};

TEST_F(CentralEuropeanTime, ARecordIsTheMomentOfItsLocalTime) {
  struct Case {
    int year, month, day, hour, minute, second;
  } cases[] = {
      {2026, 1, 15, 12, 0, 0},    // winter
      {2026, 7, 15, 12, 0, 0},    // summer
      {2026, 3, 29, 1, 59, 59},   // the last second before summer time
      {2026, 3, 29, 3, 0, 0},     // the first of summer time
      {2026, 10, 25, 1, 59, 59},  // the hour before the hour that comes twice
      {2026, 10, 25, 3, 0, 0},    // the first hour of winter time after it
      {2000, 2, 29, 23, 59, 59},  // a leap day at the start of the board's century
      {2099, 12, 31, 23, 59, 59},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day << " " << c.hour
                                    << ":" << c.minute << ":" << c.second);
    std::tm tm{};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = c.hour;
    tm.tm_min = c.minute;
    tm.tm_sec = c.second;
    tm.tm_isdst = -1;
    const std::time_t expected = std::mktime(&tm);
    std::uint8_t record[BOARD_TIME_SIZE];
    BoardTimeEncode(expected, record);
    EXPECT_EQ(record[2], c.hour);
    std::time_t when = 0;
    ASSERT_TRUE(BoardTimeDecode(record, when));
    EXPECT_EQ(when, expected);
  }
  const std::uint8_t bad_day[BOARD_TIME_SIZE] = {0, 0, 12, 32, 1, 26, 20, 0};
  std::time_t untouched = 7;
  EXPECT_FALSE(BoardTimeDecode(bad_day, untouched));
  EXPECT_EQ(untouched, 7);
}

}  // namespace
