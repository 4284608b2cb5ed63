// Date and time: the 8-byte TimeDate record and the seconds since 2000-01-01 00:00:00 that
// journal, guest checks, reports and fiscal records store; the date and time texts of
// tickets and reports; the check of a date or time typed on the keyboard; setting the clock.
//
// The TimeDate record is a stored format (in WM and in records of the data memory), 8
// bytes: 0 second, 1 minute, 2 hour, 3 day 1-31, 4 month 1-12, 5-6 year (u16 little-endian,
// the full year; a value up to 99 means 2000 + value), 7 weekday (0 = Monday .. 6 = Sunday).
// The calendar runs from 2000 to 2099, in which every fourth year is a leap year.
#pragma once

#include <cstddef>

#include "app/core/memory.h"

inline constexpr std::size_t TIMEDATE_SIZE = 8;
inline constexpr std::size_t TD_SECOND = 0, TD_MINUTE = 1, TD_HOUR = 2, TD_DAY = 3, TD_MONTH = 4,
                             TD_YEAR = 5, TD_WEEKDAY = 7;
u16 TimeDateYear(const u8* record);
void SetTimeDateYear(u8* record, u16 year);

// Days before each month in a common year, and the days of each month.
extern const u16 DayOfYear[12];
extern const u8 MONTHS[12];

// Seconds since 2000-01-01 00:00:00 of a record (its weekday is not read; a month outside
// 1-12 counts as January, a day of 0 as the first).
u32 MakeSeconds(const u8* record);
// The record of a moment, weekday included (the inverse of MakeSeconds). Moments after the
// end of 2099 give 31 December 2099 with their time of day.
void MakeDate(u32 seconds, u8* record);

// Text sizes, NUL included.
inline constexpr std::size_t ASCI_TIME_SIZE = 12;
inline constexpr std::size_t ASCI_DATE_SIZE = 21;
// "hh:mm:ss" (a leading zero of the hour shown as a blank), with the 12-hour clock
// (option 3) followed by " AM" or " PM"; then a NUL. text holds ASCI_TIME_SIZE bytes.
void GetAsciTime(char* text, const u8* record);
// The weekday and the date. Form 0: the first three letters of the weekday name, a blank,
// the date (14 characters); forms 1 and 2: the name in nine places, a blank, the date (20
// characters). The date is day-month-year with "-" (month first with option 77), a blank
// for a leading zero of day and month, and a four-digit year; form 2 or option 325 give a
// two-digit year followed by two blanks and keep the leading zeros. A year up to 99 in the
// record is made 2000 + year there too. text holds ASCI_DATE_SIZE bytes.
void GetAsciDate(char* text, u8* record, int form);
// Prints the current time on the receipt and the operator display.
void PrintTime();

// The date (mode 1) or date and time (mode 0) typed in the entry buffer, as seconds since
// 2000; 0 when the entry does not hold one. Mode 1 takes 5 or 6 digits DDMMYY (MMDDYY with
// option 77); others are error 3. Mode 0 takes YYDDMMhhmm (YYMMDDhhmm with option 77),
// whose missing leading fields take today's; entries of 0, 1, 2, 5 or 6 digits and
// impossible times give 0 without an error. An impossible date is error 3.
u32 ValidTimeDate(int mode);
// The ISO 8601 week (1-53) of the record's date.
int GetWeekNumber(const u8* record);
// Sets the clock (system and board) from the entry buffer (mode 0 the time hhmm or hhmmss,
// mode 1 the date DDMMYYYY, MMDDYYYY with option 77) or from the PC-link record (modes 2 and
// above: hhmmss, then DDMMYYYY). 1 when the clock was set; 0 with error 2 for an invalid time
// or error 3 for an invalid date (an impossible day of the month, or a year outside
// 2000-2099), the clock unchanged; 0 with error 1 when the clock could not be set.
int NewTimeDate(int mode);
