// The fields of the work memory WM (see wm.h) of the guest check in work: its kind and
// number, totals record, name lines, optional fields and status bits. Modules that read or
// write a guest check include this; new guest-check fields go here.
#pragma once

#include "app/core/wm.h"

// Guest check in work: kind (249 table, 250 room, 251 account) and number that select it,
// its number as read, status byte (bit 4 holds items / tax on the check, bit 7 billed),
// bill bytes, clerk and its totals (four periods of 9 bytes from 54347).
inline constexpr WmU16<54162> WM_BalKind;
inline constexpr WmU16<54164> WM_BalTotNo;
inline constexpr WmBcd<54166> WM_BalNumber;
inline constexpr WmBcd<54175> WM_BalLimit;  // its credit limit
inline constexpr WmU8<54340> WM_BalStatus;
inline constexpr WmU8<54341> WM_BalBillPage;
inline constexpr WmU8<54342> WM_BalBillLines;
inline constexpr WmU16<54345> WM_BalClerk;
inline constexpr WmBcd<54347> WM_BalTotal;
inline constexpr WmBcdTable<54347, 4> WM_BalTotals;
// Its time charge: the PLU (or, with no minutes, a time menu) and the minutes of a unit,
// both big-endian.
inline constexpr WmBytes<54324, 4> WM_BalTimePlu;
inline constexpr WmBytes<54328, 2> WM_BalTimeMinutes;
// Its time field (descriptor flag BALDESC_TIME): the opening time, seconds since
// 2000-01-01 (0: not known).
inline constexpr WmU32<54955> WM_BalOpenTime;
// The AM offset of the descriptor of the check's kind (set when the check is located).
inline constexpr WmU32<54383> WM_BalDesc;
// The whole working copy from the number to the end of the totals, the name lines (five of
// WM_BAL_NAME_SIZE bytes), the optional fields from the level on, the salesperson (most
// significant byte first), the 7 status bytes and the first item block among them.
inline constexpr WmBytes<54166, 217> WM_BalTotRec;
inline constexpr WmBytes<54184, 130> WM_BalNames;
inline constexpr WmBytes<54314, 26> WM_BalFields;
inline constexpr WmBytes<54330, 2> WM_BalSalPer;
inline constexpr WmBytes<54340, 7> WM_BalStatusBytes;
inline constexpr WmU16<54343> WM_BalFirstBlock;
// Bits of WM_BalStatus (status byte 0): the signs of totals 0-3, open, opened by storing an
// item into it, paid and kept with its items (for re-opening), marked (a seat of a combined
// bill).
inline constexpr u8 BAL_STATUS_SIGNS = 0x0F;
inline constexpr u8 BAL_STATUS_OPEN = 0x10;
inline constexpr u8 BAL_STATUS_ITEMS = 0x20;
inline constexpr u8 BAL_STATUS_KEPT = 0x40;
inline constexpr u8 BAL_STATUS_MARKED = 0x80;
// Guest check in work: five name lines of 26 bytes.
inline constexpr u32 WM_BAL_NAME_SIZE = 26;
inline constexpr WmBytes<54184, WM_BAL_NAME_SIZE> WM_BalName1;
inline constexpr WmBytes<54210, WM_BAL_NAME_SIZE> WM_BalName2;
// Its level, discount, rate and exempt amount (discount fields of the descriptor).
inline constexpr WmU8<54314> WM_BalLevel;    // price level + 1; 0, 254 and 255 none
inline constexpr WmU8<54315> WM_BalDisc;     // discount record of the guest check, 0 none
inline constexpr WmU32<54316> WM_BalRate;    // its rate, 2 decimals
inline constexpr WmU32<54320> WM_BalExempt;  // exempt amount: the deposit still to book
