// Date and time: seconds since 2000 and back for every day of the calendar against Python's
// datetime, ISO weeks, the time and date texts, and the checks of typed dates and times.
#include "app/core/datetime.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "app/core/clock.h"
#include "app/core/jh_pos.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"

namespace {

struct Record {
  u8 b[TIMEDATE_SIZE] = {};
  Record() = default;
  Record(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    b[TD_SECOND] = static_cast<u8>(second);
    b[TD_MINUTE] = static_cast<u8>(minute);
    b[TD_HOUR] = static_cast<u8>(hour);
    b[TD_DAY] = static_cast<u8>(day);
    b[TD_MONTH] = static_cast<u8>(month);
    SetTimeDateYear(b, static_cast<u16>(year));
  }
};

constexpr u32 DAY = 86400;

TEST(Calendar, EveryDayOf2000To2099AgreesWithPython) {
  int status = -1;
  const std::string output = RunTool(
      {"/usr/bin/python3", std::string(JPOS_SOURCE_DIR) + "/tests/core/date_oracle.py"}, status);
  ASSERT_EQ(status, 0) << "the date oracle failed";
  std::istringstream lines(output);
  int year, month, day, weekday, week;
  u32 days;
  int count = 0;
  while (lines >> year >> month >> day >> days >> weekday >> week) {
    ++count;
    // A different time of day on each day, the day's first and last second among them.
    int hour = static_cast<int>(days % 24), minute = static_cast<int>(days * 7 % 60);
    int second = days % 2 == 0 ? 0 : 59;
    if (days % 5 == 0) hour = minute = second = 0;
    if (days % 5 == 1) hour = 23, minute = second = 59;
    Record r(year, month, day, hour, minute, second);
    u32 seconds = days * DAY + static_cast<u32>(hour * 3600 + minute * 60 + second);
    ASSERT_EQ(MakeSeconds(r.b), seconds) << year << "-" << month << "-" << day;
    Record back;
    MakeDate(seconds, back.b);
    ASSERT_EQ(TimeDateYear(back.b), year) << days;
    ASSERT_EQ(back.b[TD_MONTH], month) << days;
    ASSERT_EQ(back.b[TD_DAY], day) << days;
    ASSERT_EQ(back.b[TD_HOUR], hour);
    ASSERT_EQ(back.b[TD_MINUTE], minute);
    ASSERT_EQ(back.b[TD_SECOND], second);
    ASSERT_EQ(back.b[TD_WEEKDAY], weekday) << days;
    ASSERT_EQ(GetWeekNumber(r.b), week) << year << "-" << month << "-" << day;
  }
  EXPECT_EQ(count, 36525);
}

TEST(Calendar, FixedPointsAndLeapYears) {
  EXPECT_EQ(MakeSeconds(Record(2000, 1, 1).b), 0u);
  EXPECT_EQ(MakeSeconds(Record(2000, 3, 1).b), 60 * DAY);  // 2000 is a leap year
  EXPECT_EQ(MakeSeconds(Record(2001, 1, 1).b), 366 * DAY);
  EXPECT_EQ(MakeSeconds(Record(2001, 3, 1).b), (366 + 59) * DAY);
  EXPECT_EQ(MakeSeconds(Record(24, 5, 17).b), MakeSeconds(Record(2024, 5, 17).b));  // short year
  Record r;
  MakeDate(0, r.b);
  EXPECT_EQ(r.b[TD_WEEKDAY], 5);  // a Saturday
  EXPECT_EQ(TimeDateYear(r.b), 2000);
  EXPECT_EQ(r.b[TD_MONTH], 1);
  EXPECT_EQ(r.b[TD_DAY], 1);
  MakeDate(MakeSeconds(Record(2096, 2, 29).b), r.b);
  EXPECT_EQ(r.b[TD_MONTH], 2);
  EXPECT_EQ(r.b[TD_DAY], 29);
  // Beyond 2099 the calendar stops at its last day; the time of day is kept.
  MakeDate(0xFFFFFFFFu, r.b);
  EXPECT_EQ(TimeDateYear(r.b), 2099);
  EXPECT_EQ(r.b[TD_MONTH], 12);
  EXPECT_EQ(r.b[TD_DAY], 31);
  EXPECT_EQ(r.b[TD_HOUR], 0xFFFFFFFFu / 3600 % 24);
  EXPECT_EQ(r.b[TD_WEEKDAY], 3);  // 31 December 2099 is a Thursday
  MakeDate(MakeSeconds(Record(2099, 12, 31).b) + 3 * DAY, r.b);
  EXPECT_EQ(r.b[TD_DAY], 31);
  EXPECT_EQ(r.b[TD_WEEKDAY], 3);
  // Damaged records stay within the calendar.
  EXPECT_EQ(MakeSeconds(Record(2000, 13, 1).b), 0u);
  EXPECT_EQ(MakeSeconds(Record(2000, 1, 0).b), 0u);
  EXPECT_EQ(GetWeekNumber(Record(2000, 0, 0).b), 52);  // counted as 1 January 2000
}

class DateTexts : public FactoryMemories {};

TEST_F(DateTexts, Time) {
  struct Case {
    bool twelve;
    int hour, minute, second;
    const char* text;
  } cases[] = {
      {false, 7, 5, 9, " 7:05:09"},    {false, 0, 0, 0, " 0:00:00"},
      {false, 23, 59, 59, "23:59:59"}, {true, 0, 5, 9, "12:05:09 AM"},
      {true, 12, 0, 0, "12:00:00 PM"}, {true, 13, 30, 0, " 1:30:00 PM"},
      {true, 9, 15, 0, " 9:15:00 AM"}, {true, 23, 1, 2, "11:01:02 PM"},
  };
  for (const Case& c : cases) {
    SetOption(3, c.twelve);
    char text[ASCI_TIME_SIZE];
    std::memset(text, 'x', sizeof text);
    GetAsciTime(text, Record(2024, 1, 1, c.hour, c.minute, c.second).b);
    EXPECT_STREQ(text, c.text);
  }
}

TEST_F(DateTexts, Date) {
  struct Case {
    int form;
    bool month_first, two_digit;
    int year, month, day;
    const char* text;
  } cases[] = {
      {0, false, false, 2024, 5, 7, "Tue  7- 5-2024"},
      {1, false, false, 2024, 5, 7, "Tuesday    7- 5-2024"},
      {2, false, false, 2024, 5, 7, "Tuesday   07-05-24  "},
      {0, false, true, 2024, 12, 25, "Wed 25-12-24  "},
      {0, true, false, 2024, 12, 25, "Wed 12-25-2024"},
      {1, true, true, 2024, 1, 31, "Wednesday 01-31-24  "},
      {0, false, false, 5, 3, 1, "Tue  1- 3-2005"},  // a short year is 2000 + year
  };
  for (const Case& c : cases) {
    SetOption(77, c.month_first);
    SetOption(325, c.two_digit);
    Record r(c.year, c.month, c.day);
    Record weekday;
    MakeDate(MakeSeconds(r.b), weekday.b);
    r.b[TD_WEEKDAY] = weekday.b[TD_WEEKDAY];
    char text[ASCI_DATE_SIZE];
    std::memset(text, 'x', sizeof text);
    GetAsciDate(text, r.b, c.form);
    EXPECT_STREQ(text, c.text);
    EXPECT_GE(TimeDateYear(r.b), 2000);  // the record gets the full year too
  }
}

// --- Typed dates and times --------------------------------------------------------------------

class TypedTime : public FactoryMemories {
 protected:
  // The operator typed `text` (the entry buffer is right-aligned).
  static void type(const std::string& text) {
    E_Buf.fill(0);
    std::memcpy(E_Buf.ptr() + E_Buf.size - text.size(), text.data(), text.size());
    WM_EntryLen.set(static_cast<u8>(text.size()));
  }
};

TEST_F(TypedTime, ValidDates) {
  struct Case {
    int mode;
    bool month_first;
    const char* entry;
    int year, month, day, hour, minute;  // year 0: no moment
    u16 error;
  } cases[] = {
      {1, false, "290224", 2024, 2, 29, 0, 0, 0},
      {1, false, "290223", 0, 0, 0, 0, 0, 3},  // 2023 is no leap year
      {1, false, "310424", 0, 0, 0, 0, 0, 3},  // April has 30 days
      {1, false, "10524", 2024, 5, 1, 0, 0, 0},
      {1, true, "042924", 2024, 4, 29, 0, 0, 0},
      {1, false, "311299", 2099, 12, 31, 0, 0, 0},
      {1, false, "011324", 0, 0, 0, 0, 0, 3},
      {1, false, "1224", 0, 0, 0, 0, 0, 3},  // 4 digits
      {1, false, "1a0524", 0, 0, 0, 0, 0, 3},
      {0, false, "2401051230", 2024, 5, 1, 12, 30, 0},
      {0, true, "2405011230", 2024, 5, 1, 12, 30, 0},
      {0, false, "2429022359", 2024, 2, 29, 23, 59, 0},
      {0, false, "2431041200", 0, 0, 0, 0, 0, 3},
      {0, false, "2401052400", 0, 0, 0, 0, 0, 0},  // hour 24: nothing, no error
      {0, false, "2401051260", 0, 0, 0, 0, 0, 0},
      {0, false, "12345", 0, 0, 0, 0, 0, 0},  // 5 digits: nothing, no error
      {0, false, "12", 0, 0, 0, 0, 0, 0},
      {0, false, "", 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SetOption(77, c.month_first);
    ErrorNumber.set(0);
    type(c.entry);
    u32 want = c.year == 0 ? 0 : MakeSeconds(Record(c.year, c.month, c.day, c.hour, c.minute).b);
    EXPECT_EQ(ValidTimeDate(c.mode), want) << c.entry;
    EXPECT_EQ(ErrorNumber.get(), c.error) << c.entry;
  }
}

TEST_F(TypedTime, NewTimeRefusesImpossibleDatesAndTimes) {
  struct Case {
    int mode;
    bool month_first;
    const char* entry;  // mode 2: time then date of the PC-link record
    int result;
    u16 error;
  } cases[] = {
      {1, false, "29022024", 1, 0},       {1, false, "29022023", 0, 3},  // no leap year
      {1, false, "31042024", 0, 3},       {1, false, "31022024", 0, 3},
      {1, false, "01011999", 0, 3},       {1, false, "01012100", 0, 3},  // outside 2000-2099
      {1, false, "00012024", 0, 3},       {1, false, "01132024", 0, 3},
      {1, true, "02292024", 1, 0},        {1, true, "02302024", 0, 3},
      {1, false, "1012024", 1, 0},        {1, false, "012024", 0, 3},  // 7 digits: DMMYYYY
      {0, false, "2359", 1, 0},           {0, false, "930", 1, 0},
      {0, false, "235959", 1, 0},         {0, false, "12345", 1, 0},
      {0, false, "2400", 0, 2},           {0, false, "1260", 0, 2},
      {0, false, "120060", 0, 2},         {0, false, "12", 0, 2},
      {0, false, "1234567", 0, 2},        {0, false, "12a0", 0, 2},
      {2, false, "23595931122099", 1, 0}, {2, false, "00000001012000", 1, 0},
      {2, false, "12000030022024", 0, 3}, {2, false, "12000031122100", 0, 3},
      {2, false, "24000001012024", 0, 2}, {2, false, "12 00001012024", 0, 2},
  };
  for (const Case& c : cases) {
    SetOption(77, c.month_first);
    ErrorNumber.set(0);
    WM_InputMode.set(0);
    WM_NowTimeDate[0] = 0;
    if (c.mode == 2) {
      type("");
      std::memcpy(WM + 55395, c.entry, 14);
    } else {
      type(c.entry);
    }
    EXPECT_EQ(NewTimeDate(c.mode), c.result) << c.entry;
    EXPECT_EQ(ErrorNumber.get(), c.error) << c.entry;
    // A set clock makes the next clock job take the time as new.
    EXPECT_EQ(WM_NowTimeDate[0], c.result ? 60 : 0) << c.entry;
    EXPECT_EQ(WM_InputMode.get(), c.result ? 10 * Param(P_IDLE_TIME) + 1 : 0) << c.entry;
  }
}

// On the terminal setting the time sets the system clock. A register that may not (here a
// child process without the rights to, outside a root, setting the time it reads) reports
// error 1 and does not take the time as new.
TEST_F(TypedTime, AClockThatCannotBeSetIsReported) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    unsetenv("JPOS_ROOT");
    ClockReal();
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    u8 now[TIMEDATE_SIZE];
    ReadTimeDate(now);
    char hhmmss[16];
    std::snprintf(hhmmss, sizeof hhmmss, "%02d%02d%02d", now[TD_HOUR], now[TD_MINUTE],
                  now[TD_SECOND]);
    type(hhmmss);
    ErrorNumber.set(0);
    WM_NowTimeDate[0] = 0;
    const int result = NewTimeDate(0);
    _exit(result == 0 && ErrorNumber.get() == ERR_INVALID_ENTRY && WM_NowTimeDate[0] == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 3) << "the rights to set the clock could not be given up";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
