// The paid-out and received-on-account file (program file 26, key codes 900-999, PC-link
// file 900) and the coupon table: keys that take money out of the drawer or put it in,
// outside a sale or inside one, and money coupons that such keys issue and redeem.
//
// Stored record (data memory, file format), fields in this order: name (name length of the
// descriptor, AM 3194), u16 print routing (PrinterSelection bits), u16 status, u8 HALO
// limit, u8 drawer link (only while the drawer file has records); the totals at the place
// the descriptor gives (AM 3192).
//
// Coupon table (data memory, file format, at the base of file 52 in the table of file bases,
// AM 2050; capacity AM 4510, 0 = no table): a u16 count of entries, then entries of 13
// bytes, little-endian: u8 state (0 issued, 1 redeemed, 2 and 3 the same cancelled), u32
// date as the number YYYYMMDD, u32 coupon number (prefix x 10000 + sequence), u32 amount in
// the smallest currency unit.
#pragma once

#include <string>

#include "app/core/jbcd.h"
#include "app/core/memory.h"
#include "app/engine/recfile.h"

extern const RecordFile PoRaFile;

// Status bits of a paid-out / received-on-account record (WM_PoRaStatus).
inline constexpr u16 PORA_DRAWERS = 0x0003;   // bits 0-1: drawers to open
inline constexpr u16 PORA_DEBIT = 0x0008;     // terminal payment on the second device
inline constexpr u16 PORA_RECEIVED = 0x0010;  // money in; without it the amount is paid out
inline constexpr u16 PORA_IN_SALE = 0x0020;   // allowed inside a sale, which goes on
inline constexpr u16 PORA_CHECK = 0x0040;     // payment into an open guest check
inline constexpr u16 PORA_TERMINAL = 0x0080;  // terminal payment (mode 2, 4 with bit 15)
inline constexpr u16 PORA_MANAGER = 0x0100;
inline constexpr u16 PORA_SIGNATURE = 0x0400;
inline constexpr u16 PORA_COUPON = 0x0800;       // with PORA_RECEIVED issue, without redeem
inline constexpr u16 PORA_DRAWER_BACK = 0x1000;  // in a sale the drawer takes the amount back
inline constexpr u16 PORA_NUMBER = 0x2000;       // prompt for a number
inline constexpr u16 PORA_TERMINAL_3 = 0x8000;   // alone: terminal payment in mode 3

// Coupon entry states.
inline constexpr u8 COUPON_ISSUED = 0, COUPON_REDEEMED = 1, COUPON_CANCELLED = 2;
inline constexpr u32 COUPON_ENTRY_SIZE = 13;

// The RecordFile operations on the record numbered by WM_PoRaNo (see recfile.h).
int GetPoRaOffset();
int WritePoRa();
// Posts the sale registers to the current record's totals; the result of UpdateTotal.
// (ReadPoRa, InitPoRa, ProgPoRa, AddPoRaTotal and PoRaProcessing are declared in files.h.)

// The date YYYYMMDD as "dd-mm-yyyy", or with option 325 "dd-mm-yy".
std::string CouponDate(u32 date);

// One entry of the coupon table.
struct CouponEntry {
  u8 state = 0;
  u32 date = 0;
  u32 number = 0;
  u32 amount = 0;
};
// The table's capacity (0 when there is none or it does not lie inside the data memory) and
// its entries in use (never more than the capacity).
u32 CouponCapacity();
u32 CouponEntries();
// Empties the coupon table (no entry in use); nothing without a table.
void EmptyCoupons();
// Entry i (0-based, below the capacity): 1 read into `e`, 0 when there is no such place.
int ReadCouponEntry(u32 i, CouponEntry& e);

// The coupon report (report 111): section 0 standalone (error 5 without a table), other
// values as a section of another report. 1 when it ran.
int Coupon_Report(int section);
