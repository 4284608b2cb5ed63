// The modifier file (program file 36, PC-link file 4000, keys 4000-4999): named instructions
// attached to the item sold before them (a preparation note, a free text, a course), or
// standing for a PLU whose number begins their name; and the course key (code 299).
//
// Stored record (data memory, file format): the name (name length, AM 3512), a u16 output
// mask (print selection of the modifier line), a u16 of status bits. The descriptor is the
// short form at AM 3508, the base the file-base entry of file 36 (AM 1986); no totals.
//
// Records in the transaction buffer: a modifier is code 4000 + n with its quantity in field 1
// (flag bit 3 when it is kept with its item); a course is code 299 with the course number in
// field 1.
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"
#include "app/engine/recfile.h"

extern const RecordFile ModiFile;

inline constexpr u16 MODI_KEY_BY_ENTRY = 4000;  // 4001-4999: modifier key - 4000
// Status bits of a modifier (WM_ModiStatus); bits 3-7 and 11-15 are its flag bits, and the
// status carries the manager-control bits of CheckManager.
inline constexpr u16 MODI_PLU = 0x0001;       // the name begins with a PLU's number
inline constexpr u16 MODI_SELLS = 0x0002;     // the key sells that PLU
inline constexpr u16 MODI_PROMPTED = 0x0004;  // a text is entered
inline constexpr u16 MODI_FLAG_BITS = 0xF8F8;
inline constexpr u16 MODI_COURSE_BITS = 0xF0F0;  // number the course of a course modifier
inline constexpr u16 MODI_KITCHEN_NIBBLE = 0x00F0;
inline constexpr u16 MODI_ONLY_ON_CHECK = 0x0200;
inline constexpr u16 MODI_MARKS = 0x0400;  // the records back to the item are marked
inline constexpr u16 MODI_COURSE = 0x0800;
inline constexpr u16 MODI_ROUTE_CUSTOMER = 0x0004;  // output mask: the course to the customer

// The RecordFile operations on the modifier of WM_ModiNo: 0 for 0 or above the count.
int GetModiOffset();
int WriteModi();
// The digits a PLU modifier's name begins with (up to the name length, ended by a blank) as
// a Bcd: false when the name holds another character first, no digit, or more than 16 digits.
bool ModiNameNumber(const char* name, u32 length, Bcd& number);
