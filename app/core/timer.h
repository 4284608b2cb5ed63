// Clock jobs: the once-a-second check of the main loop, time records and time keys. Declared
// here for every floor; defined in app/loop/ (timer.cpp, timer_records.cpp, timer_keys.cpp).
#pragma once

#include "app/core/memory.h"

void CheckTime();
// The first and last sale times of the report periods, clerks and salespersons (op 0 at the
// start of every ticket; see app/loop/timer_records.cpp for the other ops).
int TransactionTime(int op);
// A time line of `kind` for a moment in seconds since 2000: 0-2, 8, 9 "Time In:" (0 in
// double size, with the time-in barcode of P139), 3 "Time Out:", 4 the duration line, 5-7
// "First Sale:", "Last Sale:", "Last Z:" with the year (in a report also a PC-link record),
// 10-15 "Pickup" and "Deliver" (10, 11 with the weekday on wide printers; 12, 13 on the
// kitchen printer; 14, 15 into the PC-link record). Plus 100: with the seconds.
void PrintInOutTime(int kind, u32 seconds);
// The time keys (296 time in, 297 time out) and the guest-check codes 0-2: 1 when done, 0
// when refused or not applicable.
int ProcessTime(u16 code);
// Sells the PLUs of time menu `menu` (its record: menu mod 100) for `units` time units: 1
// when done, 0 when the menu cannot be read or has no entries.
int TimeMenu(u32 menu, u32 units);
// Test seam: stand-ins for the guest-check reader and writer (ReadBalTot, WriteBalTot) that
// the time keys call; null calls those.
extern int (*TimeReadBalTot)(int part);
extern int (*TimeWriteBalTot)();
