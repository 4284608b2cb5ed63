// Date and time (see datetime.h).
#include "app/core/datetime.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "app/core/errors.h"
#include "app/core/jh_pos.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/rtl_text.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/keyboard.h"

namespace {

constexpr u32 SECONDS_PER_DAY = 86400;
constexpr int LAST_YEAR_OFFSET = 99;  // 2099

// The index of the entry's newest character in E_Buf (the entry is right-aligned).
constexpr u32 ENTRY_END = E_Buf.size - 1;

bool leap(int year) {
  return year % 4 == 0;
}

int days_in_month(int month, int year) {
  return MONTHS[month - 1] + (month == 2 && leap(year) ? 1 : 0);
}

int full_year(u16 year) {
  return year <= 99 ? 2000 + year : year;
}

// The character at index `place` of the entry buffer; places in front of the entry read
// as "0", so that a short entry has leading zeros.
char entry_char(u32 place) {
  if (ENTRY_END - place >= WM_EntryLen.get()) return '0';
  return static_cast<char>(E_Buf[place]);
}

// A two- or four-digit number from `count` characters read by `at`; -1 when one of them is
// not a digit.
template <class At>
int digits(At at, u32 place, int count) {
  int v = 0;
  for (int i = 0; i < count; ++i) {
    char c = at(place + static_cast<u32>(i));
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

int entry_digits(u32 place, int count) {
  return digits(entry_char, place, count);
}

// The same from a field of the PC-link record.
template <class Field>
int com_digits(const Field& field, u32 place, int count) {
  return digits([&field](u32 p) { return static_cast<char>(field[p]); }, place, count);
}

void put2(char* p, unsigned v) {
  p[0] = static_cast<char>('0' + v / 10 % 10);
  p[1] = static_cast<char>('0' + v % 10);
}

// Day number of a Gregorian date counted from 1970-01-01 (the 153 x month - 457 day count,
// with the century and 400-year corrections).
long days_from_civil(long y, int m, int d) {
  y -= m <= 2;
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// ISO weekday 1 (Monday) .. 7 (Sunday) of a day number.
int iso_weekday(long days) {
  long r = (days + 3) % 7;  // 1970-01-01 was a Thursday
  return static_cast<int>(r < 0 ? r + 7 : r) + 1;
}

int iso_weeks_in_year(long y) {
  int jan1 = iso_weekday(days_from_civil(y, 1, 1));
  bool gregorian_leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return jan1 == 4 || (gregorian_leap && jan1 == 3) ? 53 : 52;
}

}  // namespace

const u16 DayOfYear[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
const u8 MONTHS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

u16 TimeDateYear(const u8* record) {
  return LoadLe<u16>(record + TD_YEAR);
}

void SetTimeDateYear(u8* record, u16 year) {
  StoreLe<u16>(record + TD_YEAR, year);
}

u32 MakeSeconds(const u8* record) {
  int year = TimeDateYear(record);
  int y = year % 100;
  int month = record[TD_MONTH];
  if (month < 1 || month > 12) month = 1;
  u32 days = y > 0 ? static_cast<u32>(y * 365 + 1 + (y - 1) / 4) : 0;
  days += DayOfYear[month - 1];
  if (month >= 3 && leap(year)) ++days;
  u8 day = record[TD_DAY];
  days += day > 0 ? day - 1u : 0u;
  return days * SECONDS_PER_DAY + record[TD_HOUR] * 3600u + record[TD_MINUTE] * 60u +
         record[TD_SECOND];
}

void MakeDate(u32 seconds, u8* record) {
  record[TD_SECOND] = static_cast<u8>(seconds % 60);
  record[TD_MINUTE] = static_cast<u8>(seconds / 60 % 60);
  record[TD_HOUR] = static_cast<u8>(seconds / 3600 % 24);
  u32 days = seconds / SECONDS_PER_DAY;
  u32 before = 0;  // the days of the years before the one found
  int offset = 0;
  for (;;) {
    u32 length = leap(offset) ? 366 : 365;
    if (days < length) break;
    if (offset == LAST_YEAR_OFFSET) {
      days = length - 1;  // beyond 2099: its last day
      break;
    }
    days -= length;
    before += length;
    ++offset;
  }
  // The weekday of the date kept (2000-01-01 was a Saturday).
  record[TD_WEEKDAY] = static_cast<u8>(((before + days) % 7 + 5) % 7);
  int month = 12;
  while (month > 1 && days < DayOfYear[month - 1] + (month > 2 && leap(offset) ? 1u : 0u)) --month;
  days -= DayOfYear[month - 1] + (month > 2 && leap(offset) ? 1u : 0u);
  record[TD_DAY] = static_cast<u8>(days + 1);
  record[TD_MONTH] = static_cast<u8>(month);
  SetTimeDateYear(record, static_cast<u16>(2000 + offset));
}

void GetAsciTime(char* text, const u8* record) {
  unsigned hour = record[TD_HOUR];
  unsigned shown = hour;
  bool twelve = Option(OPT_12_HOUR_CLOCK) != 0;
  if (twelve) {
    if (shown == 0) shown = 12;
    if (shown >= 13 && shown <= 23) shown -= 12;
  }
  put2(text, shown);
  if (text[0] == '0') text[0] = ' ';
  text[2] = ':';
  put2(text + 3, record[TD_MINUTE]);
  text[5] = ':';
  put2(text + 6, record[TD_SECOND]);
  if (twelve) {
    text[8] = ' ';
    text[9] = hour < 12 ? 'A' : 'P';
    text[10] = 'M';
    text[11] = 0;
  } else {
    text[8] = 0;
  }
}

void GetAsciDate(char* text, u8* record, int form) {
  // The weekday name in nine places.
  char name[10];
  std::memset(name, ' ', 9);
  name[9] = 0;
  std::string_view weekday = TmText(TextKind::Weekday, record[TD_WEEKDAY]);
  std::memcpy(name, weekday.data(), weekday.size() < 9 ? weekday.size() : 9);
  if (Option(OPT_RIGHT_TO_LEFT) || Option(OPT_RIGHT_TO_LEFT_TEXT)) ConvertEntry2Arab(name, 9, 0);
  std::memcpy(text, name, 9);

  char* d = text + (form == 0 ? 0 : 6);
  bool month_first = Option(OPT_MONTH_FIRST) != 0;
  char* day_at = d + (month_first ? 7 : 4);
  char* month_at = d + (month_first ? 4 : 7);
  d[3] = ' ';
  put2(day_at, record[TD_DAY]);
  d[6] = '-';
  put2(month_at, record[TD_MONTH]);
  d[9] = '-';

  u16 year = TimeDateYear(record);
  if (year <= 99) {
    year = static_cast<u16>(2000 + year);
    SetTimeDateYear(record, year);
  }
  if (form == 2 || Option(OPT_TWO_DIGIT_YEAR)) {
    put2(d + 10, year % 100);
    d[12] = ' ';
    d[13] = ' ';
  } else {
    put2(d + 10, year / 100);
    put2(d + 12, year % 100);
    if (day_at[0] == '0') day_at[0] = ' ';
    if (month_at[0] == '0') month_at[0] = ' ';
  }
  d[14] = 0;
}

void PrintTime() {
  u8 now[TIMEDATE_SIZE];
  ReadTimeDate(now);
  char text[ASCI_TIME_SIZE];
  GetAsciTime(text, now);
  PrinterSelectionGuard keep;
  PrinterSelection.set(0x21);  // receipt and operator display
  OutPutStr(text);
}

u32 ValidTimeDate(int mode) {
  u8 record[TIMEDATE_SIZE] = {};
  u8 now[TIMEDATE_SIZE];
  ReadTimeDate(now);  // today, for the fields left out
  int len = WM_EntryLen.get();
  bool month_first = Option(OPT_MONTH_FIRST) != 0;
  int year, month, day;
  if (mode == 1) {
    if (len != 5 && len != 6) {
      ErrorNumber.set(ERR_INVALID_DATE);
      return 0;
    }
    day = entry_digits(ENTRY_END - 5, 2);
    month = entry_digits(ENTRY_END - 3, 2);
    year = entry_digits(ENTRY_END - 1, 2);
    if (month_first) std::swap(day, month);
    if (year >= 0) year += 2000;
  } else {
    if (len <= 2 || len == 5 || len == 6) return 0;
    year = entry_digits(ENTRY_END - 9, 2);
    day = entry_digits(ENTRY_END - 7, 2);
    month = entry_digits(ENTRY_END - 5, 2);
    int hour = entry_digits(ENTRY_END - 3, 2);
    int minute = entry_digits(ENTRY_END - 1, 2);
    if (month_first) std::swap(day, month);
    if (hour < 0 || minute < 0 || hour > 23 || minute > 59) {
      if (hour >= 0 && minute >= 0) return 0;  // an impossible time: no error
      ErrorNumber.set(ERR_INVALID_DATE);
      return 0;
    }
    record[TD_HOUR] = static_cast<u8>(hour);
    record[TD_MINUTE] = static_cast<u8>(minute);
    if (year == 0)
      year = full_year(TimeDateYear(now));
    else if (year > 0)
      year += 2000;
    if (month == 0) month = now[TD_MONTH];
  }
  if (day == 0) day = now[TD_DAY];
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > days_in_month(month, year)) {
    ErrorNumber.set(ERR_INVALID_DATE);
    return 0;
  }
  record[TD_DAY] = static_cast<u8>(day);
  record[TD_MONTH] = static_cast<u8>(month);
  SetTimeDateYear(record, static_cast<u16>(year));
  return MakeSeconds(record);
}

int GetWeekNumber(const u8* record) {
  long year = full_year(TimeDateYear(record));
  int month = record[TD_MONTH];
  int day = record[TD_DAY];
  if (month < 1 || month > 12) month = 1;
  if (day < 1) day = 1;
  long days = days_from_civil(year, month, day);
  long ordinal = days - days_from_civil(year, 1, 1) + 1;
  long week = (ordinal - iso_weekday(days) + 10) / 7;
  if (week < 1) return iso_weeks_in_year(year - 1);
  if (week > iso_weeks_in_year(year)) return 1;
  return static_cast<int>(week);
}

int NewTimeDate(int mode) {
  u8 record[TIMEDATE_SIZE];
  ReadTimeDate(record);
  int len = WM_EntryLen.get();
  int hour = -1, minute = -1, second = -1, day = -1, month = -1, year = -1;
  bool set_time = false, set_date = false;
  if (mode == 0) {
    if (len != 0) {
      if (len < 3 || len > 6) {
        ErrorNumber.set(ERR_INVALID_TIME);
        return 0;
      }
      u32 first = len < 5 ? ENTRY_END - 3 : ENTRY_END - 5;
      hour = entry_digits(first, 2);
      minute = entry_digits(first + 2, 2);
      second = len < 5 ? 0 : entry_digits(first + 4, 2);
      set_time = true;
    }
  } else if (mode == 1) {
    if (len != 0) {
      if (len < 7 || len > 8) {
        ErrorNumber.set(ERR_INVALID_DATE);
        return 0;
      }
      day = entry_digits(ENTRY_END - 7, 2);
      month = entry_digits(ENTRY_END - 5, 2);
      year = entry_digits(ENTRY_END - 3, 4);
      if (Option(OPT_MONTH_FIRST)) std::swap(day, month);
      set_date = true;
    }
  } else {
    hour = com_digits(WM_ComTime, 0, 2);
    minute = com_digits(WM_ComTime, 2, 2);
    second = com_digits(WM_ComTime, 4, 2);
    day = com_digits(WM_ComDate, 0, 2);
    month = com_digits(WM_ComDate, 2, 2);
    year = com_digits(WM_ComDate, 4, 4);
    set_time = set_date = true;
  }
  if (set_time) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
      ErrorNumber.set(ERR_INVALID_TIME);
      return 0;
    }
    record[TD_HOUR] = static_cast<u8>(hour);
    record[TD_MINUTE] = static_cast<u8>(minute);
    record[TD_SECOND] = static_cast<u8>(second);
  }
  if (set_date) {
    // The day is checked against its month, and the year against the calendar's range, so
    // that no impossible date reaches the clocks.
    if (year < 2000 || year > 2099 || month < 1 || month > 12 || day < 1 ||
        day > days_in_month(month, year)) {
      ErrorNumber.set(ERR_INVALID_DATE);
      return 0;
    }
    record[TD_DAY] = static_cast<u8>(day);
    record[TD_MONTH] = static_cast<u8>(month);
    SetTimeDateYear(record, static_cast<u16>(year));
  }
  // The weekday follows the date.
  u8 checked[TIMEDATE_SIZE];
  MakeDate(MakeSeconds(record), checked);
  record[TD_WEEKDAY] = checked[TD_WEEKDAY];
  if (WriteTimeDate(record) == 0) {  // the clock could not be set
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  if (mode == 0 || mode == 1) ClearEntry();
  WM_InputMode.set(static_cast<u16>(10 * Param(P_IDLE_TIME) + 1));
  WM_NowTimeDate[0] = 60;  // the next CheckTime takes the time as new
  return 1;
}
