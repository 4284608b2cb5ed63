// The subcontroller board's date-and-time record, as the register and the service program
// send it ("YT") and the board answers it ("YC").
//
// Wire format (8 bytes, must not change): second, minute, hour, day (1-31), month (1-12),
// year mod 100, year / 100, weekday (0 Monday .. 6 Sunday); local time.
#pragma once

#include <cstdint>
#include <ctime>

inline constexpr int BOARD_TIME_SIZE = 8;

// The record of calendar time `when` (seconds since 1970, shown in local time).
void BoardTimeEncode(std::time_t when, std::uint8_t out[BOARD_TIME_SIZE]);
// The calendar time of a record; false (and `when` untouched) when a field is out of range.
// A century of 0 counts as 20.
bool BoardTimeDecode(const std::uint8_t in[BOARD_TIME_SIZE], std::time_t& when);
// The calendar time of a record whose first seven fields name a moment that exists in local
// time exactly as written (no 31 June, no hour skipped by a daylight-saving change, a
// century of 0 included); the weekday is not looked at. false (and `when` untouched)
// otherwise.
bool BoardTimeExact(const std::uint8_t in[BOARD_TIME_SIZE], std::time_t& when);
