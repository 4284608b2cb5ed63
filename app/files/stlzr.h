// The special-itemizer file (program file 44, PC-link file 280): up to eight accumulators of
// the sale, each fed by the items whose department or PLU carries its bit. At the subtotal an
// itemizer turns its amount into a surcharge or discount, into points, or only prints and
// posts it; an itemizer flagged as an age group makes its items ask for the customer's age.
//
// Stored record (data memory, file format), fields in this order: the name (name length, AM
// 3809), a u32 rate (hundredths of a percent, a fixed amount, or the points divisor or
// multiplier), a u32 threshold (smallest currency unit; years for an age group), a u16 print
// mask, a u16 of status bits (STLZR_... below), then the totals at the totals offset (AM
// 3807). Long-form descriptor at AM 3745, base the file-base entry of file 44 (AM 2018); at
// most 8 records are used whatever the count says (the sale keeps eight itemizer registers).
//
// A stored itemizer record of the sale has the code 280 + i: field 1 the companion (quantity
// or points), field 2 the itemizer's amount. Record 72 of kind 4 holds the sum of points.
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"
#include "app/engine/recfile.h"

extern const RecordFile STlzrFile;

inline constexpr int STLZR_MAX = 8;

// Status bits of an itemizer (WM_STlzrStatus).
inline constexpr u16 STLZR_COMPUTED = 0x0001;        // a surcharge or discount of the sale
inline constexpr u16 STLZR_POSITIVE = 0x0002;        // with COMPUTED: positive, second register
inline constexpr u16 STLZR_SHOW_RATE = 0x0004;       // the rate as a percentage before the name
inline constexpr u16 STLZR_PRINT_ZERO = 0x0008;      // a zero amount prints too
inline constexpr u16 STLZR_LESS_THRESHOLD = 0x0010;  // with bit 8, not COMPUTED
inline constexpr u16 STLZR_CHECKS_ONLY = 0x0020;     // computed only on guest checks
inline constexpr u16 STLZR_TIMED = 0x0040;           // computed only inside the time window
inline constexpr u16 STLZR_AGE = 0x0080;             // age group: the threshold is an age
inline constexpr u16 STLZR_LESS_THRESHOLD_2 = 0x0100;
inline constexpr u16 STLZR_POINTS_AMOUNT = 0x0200;  // points = amount / rate
inline constexpr u16 STLZR_POINTS_QTY = 0x0400;     // points = quantity x rate
inline constexpr u16 STLZR_FIXED = 0x0800;          // with COMPUTED: the rate as an amount
inline constexpr u16 STLZR_BELOW = 0x1000;          // active below the threshold

// The TM caption that holds the time window of timed itemizers, "hh:mm;hh:mm".
inline constexpr int CAP_STLZR_TIME = 92;

// The RecordFile operations on the itemizer of WM_STlzrNo: 0 for 0, above the count or
// above 8, or an inconsistent file.
int GetSTlzrOffset();
int WriteSTlzr();

// The digits of `text` up to its first ";" (or its end) as a number; other characters are
// skipped ("10:30" gives 1030, "hh:mm" 0).
u32 ReadTime(const char* text);
// 1 when the time now (hhmm) lies inside the window of caption CAP_STLZR_TIME: not before
// its first time, and, when a ";" stands in its first 13 characters, not after the time
// behind it (0 there: no end).
int STlzrTime();
