// The board's date-and-time record (see board_time.h).
#include "common/board_time.h"

void BoardTimeEncode(std::time_t when, std::uint8_t out[BOARD_TIME_SIZE]) {
  std::tm tm{};
  localtime_r(&when, &tm);
  int year = tm.tm_year + 1900;
  out[0] = static_cast<std::uint8_t>(tm.tm_sec);
  out[1] = static_cast<std::uint8_t>(tm.tm_min);
  out[2] = static_cast<std::uint8_t>(tm.tm_hour);
  out[3] = static_cast<std::uint8_t>(tm.tm_mday);
  out[4] = static_cast<std::uint8_t>(tm.tm_mon + 1);
  out[5] = static_cast<std::uint8_t>(year % 100);
  out[6] = static_cast<std::uint8_t>(year / 100);
  out[7] = static_cast<std::uint8_t>((tm.tm_wday + 6) % 7);
}

bool BoardTimeDecode(const std::uint8_t in[BOARD_TIME_SIZE], std::time_t& when) {
  if (in[0] > 59 || in[1] > 59 || in[2] > 23 || in[3] < 1 || in[3] > 31 || in[4] < 1 ||
      in[4] > 12 || in[5] > 99)
    return false;
  std::tm tm{};
  tm.tm_sec = in[0];
  tm.tm_min = in[1];
  tm.tm_hour = in[2];
  tm.tm_mday = in[3];
  tm.tm_mon = in[4] - 1;
  tm.tm_year = (in[6] != 0 ? in[6] : 20) * 100 + in[5] - 1900;
  // Not mktime: it reads the zone afresh at every call, which the register's two threads
  // must not do at once. The fields are read as UTC and the zone's offset at that moment
  // taken off; asked twice, so that a moment next to a change of the offset finds its own.
  std::time_t as_utc = timegm(&tm);
  if (as_utc == static_cast<std::time_t>(-1)) return false;
  std::time_t t = as_utc;
  for (int i = 0; i < 2; ++i) {
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return false;
    t = as_utc - local.tm_gmtoff;
  }
  when = t;
  return true;
}

bool BoardTimeExact(const std::uint8_t in[BOARD_TIME_SIZE], std::time_t& when) {
  std::time_t t = 0;
  if (!BoardTimeDecode(in, t)) return false;
  std::uint8_t again[BOARD_TIME_SIZE];
  BoardTimeEncode(t, again);
  for (int i = 0; i < 7; ++i)
    if (again[i] != in[i]) return false;
  when = t;
  return true;
}
