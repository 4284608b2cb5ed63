// The transaction record (TRec): its 19-byte layout, the flag bits and the named, typed
// fields through which code reads and writes a record.
//
// The layout is a file and wire format: records are copied whole or in part into the hold
// area, the guest-check item pools and the journals, and travel over the register network
// and the PC link. As with the memories, nothing lays a compiler struct over a record: every
// byte that code touches has one named field below, read and written by copying bytes
// (little-endian, odd offsets allowed) through a pointer to the record's first byte, with
// the field templates that the peers' records use too (wirerec.h).
//
//   bytes 0-1   code, u16: the function code of what the record holds, or a record-only
//               code (TREC_... in tbuffer.h)
//   byte 2      flag byte (TREC_FLAG_... below)
//   bytes 3-18  field 1 (quantity, count, number or rate) and field 2 (unit price or
//               amount) in the storage form chosen by AM_NumFormat bit 0:
//               BCD form (bit set): bytes 3-10 and 11-18 the 8 digit bytes of a Bcd each;
//               binary form (bit clear, factory setting): bytes 3-6 and 7-10 a u32
//               little-endian each (the lowest 10 digits of the Bcd), bytes 11-18 unused.
// Field 1 keeps its decimals (flag bits 0-2) and its sign (flag bit 7); field 2 is always
// a whole number of the smallest unit and keeps only its sign (flag bit 6). The operations
// on the fields in the storage form in force (TRec_RW and the others) are in tbuffer.h.
//
// Item records (codes above 5000) carry the item's tax-shift value inside field 1 and its
// price level inside field 2. The packed item form (flag low nibble 12-15, any storage
// form) holds three 20-bit values instead of the two fields:
//   bytes 3-4 value 1 bits 0-15: quantity digits (< 100000) + 100000 x tax shift (0-7)
//   bytes 5-6 value 2 bits 0-15: unit price as a whole number (< 1000000)
//   bytes 7-8 value 3 bits 0-15: item amount as a whole number (< 1000000)
//   byte 9    low nibble price level - 1; high nibble value 3 bits 16-19
//   byte 10   low nibble value 2 bits 16-19; high nibble value 1 bits 16-19
//   flag      low nibble 12 + quantity decimals (or 15: 3 decimals); bit 6 price negative,
//             bit 7 quantity negative
//
// Records that hold no signed fields keep values of their own in bytes 2-10 (a record
// stored from one 9-byte value takes it whole there): the fields below name them by the
// records that use them.
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"
#include "app/core/wirerec.h"

inline constexpr u32 TREC_SIZE = 19;
inline constexpr u32 TREC_BINARY_SIZE = 11;  // bytes of a record used in the binary form

// --- Field templates ---------------------------------------------------------------------

// The templates of every fixed record (wirerec.h), sized to this one.
template <u32 Off, class T>
using TRecField = WireField<TREC_SIZE, Off, T>;
template <u32 Off, u32 Len>
using TRecBytes = WireBytes<TREC_SIZE, Off, Len>;
template <u32 Off>
using TRecBcd = WireBcd<TREC_SIZE, Off>;
// The flag byte with its bit operations.
using TRecFlagByte = WireFlagByte<TREC_SIZE, 2>;

// --- Every record ----------------------------------------------------------------------------

inline constexpr TRecField<0, u16> TRec_Code;
inline constexpr TRecFlagByte TRec_Flags;

// Flag bits. Bit 3 means one thing per kind of record, hence its three names.
inline constexpr u8 TREC_FLAG_DECIMALS = 0x07;       // decimals of field 1
inline constexpr u8 TREC_FLAG_ONE_DECIMAL = 0x08;    // item: unit price read with one decimal
inline constexpr u8 TREC_FLAG_ITEM_DISCOUNT = 0x08;  // discount: posted to the item before it
inline constexpr u8 TREC_FLAG_KEPT = 0x08;        // modifier or pause: kept with the item before it
inline constexpr u8 TREC_FLAG_DISCOUNTED = 0x10;  // item: discounted already
inline constexpr u8 TREC_FLAG_VOIDED = 0x20;      // posted with the opposite sign, never merged
inline constexpr u8 TREC_FLAG_NEG2 = 0x40;        // field 2 negative
inline constexpr u8 TREC_FLAG_NEG1 = 0x80;        // field 1 negative
// The low nibble of an item record: 12-15 the packed item form, 12 + the quantity's
// decimals, 15 (3 decimals) unless the weight form keeps fewer.
inline constexpr u8 TREC_FLAG_NIBBLE = 0x0F;
inline constexpr u8 TREC_PACKED_NIBBLE = 12;
inline constexpr u8 TREC_PACKED_THOUSANDTHS = 15;

// --- The two fields in either storage form ----------------------------------------------------

inline constexpr TRecField<3, u32> TRec_Field1Binary;
inline constexpr TRecField<7, u32> TRec_Field2Binary;
inline constexpr TRecBytes<3, 8> TRec_Field1Bcd;  // digit bytes 1-8 of the Bcd
inline constexpr TRecBytes<11, 8> TRec_Field2Bcd;

// --- The packed item form --------------------------------------------------------------------

inline constexpr TRecField<3, u16> TRec_PackedQty;     // value 1 bits 0-15
inline constexpr TRecField<5, u16> TRec_PackedPrice;   // value 2 bits 0-15
inline constexpr TRecField<7, u16> TRec_PackedAmount;  // value 3 bits 0-15
// Low nibble price level - 1, high nibble value 3 bits 16-19.
inline constexpr TRecField<9, u8> TRec_PackedLevel;
// Low nibble value 2 bits 16-19, high nibble value 1 bits 16-19.
inline constexpr TRecField<10, u8> TRec_PackedHigh;
// Bytes 3-10 whole: the three values with the level and the high bits.
inline constexpr TRecBytes<3, 8> TRec_PackedValues;

// --- Records of one 9-byte value ---------------------------------------------------------------

// Bytes 2-10 as a record stored from one value takes them (the subtotal mark, the closing
// records of a parked sale, the order code, data and number records).
inline constexpr TRecBcd<2> TRec_Value;
// Byte 2 of a record that keeps a value of its own there in place of flags: the kind of a
// time record, the character of a character line, a message or caption number, the sign-on
// (0) or sign-off mark of a clerk's stamp, the closing mark, the tag of a data piece, the
// head of a number, the mark of terminal data.
inline constexpr TRecField<2, u8> TRec_Tag;
// Bytes 3-10 of such a record: its data; byte 3 alone names the kind of several records
// (tax split, message, tendered, terminal data).
inline constexpr TRecBytes<3, 8> TRec_Data;
inline constexpr TRecField<3, u8> TRec_Kind;

// The kind of a tendered record (code 97) of a multiplied amount: shown as the terminal's
// total.
inline constexpr u8 TREC_TENDERED_MULTIPLIED = 'u';
// A tender record (701-800) of a foreign amount: the currency, over byte 2 of field 1.
inline constexpr TRecField<4, u8> TRec_TenderCurrency;
// A paid-out or received-on-account record (901-999) of a foreign amount: the currency,
// over byte 2 of field 1.
inline constexpr TRecField<4, u8> TRec_PoRaCurrency;

// Kinds of the tax-split record (code 72).
inline constexpr u8 TREC_SPLIT_ROUNDING = 0;  // cash rounding
inline constexpr u8 TREC_SPLIT_DISCOUNT = 1;  // the tax split of an item discount
inline constexpr u8 TREC_SPLIT_DEPT = 3;      // a department name line
inline constexpr u8 TREC_SPLIT_POINTS = 4;    // total points
inline constexpr u8 TREC_SPLIT_INVOICE = 5;   // the invoice number
// Byte 4 of a tax split of an item discount.
inline constexpr TRecField<4, u8> TRec_SplitStatus;
// Kinds of the message record (code 73): the message text whose number is byte 2, the
// caption of that number, the balance line.
inline constexpr u8 TREC_MESSAGE_TEXT = 0;
inline constexpr u8 TREC_MESSAGE_CAPTION = 1;
inline constexpr u8 TREC_MESSAGE_BALANCE = 2;

// --- The ticket header: records 0-2 of the buffer ------------------------------------------------

// Record 0 (code 95), also the end record of a ticket in the journal: the register, the
// receipt number (bits 16-23, bit 7 of them the journal's not-printed mark, and bits 0-15),
// the store, and the clerk and salesperson under whom the sale is posted.
inline constexpr TRecField<2, u8> TRec_HeadRegister;
inline constexpr TRecField<3, u8> TRec_HeadNumberHigh;
inline constexpr TRecField<4, u8> TRec_HeadStore;
inline constexpr TRecField<5, u16> TRec_HeadNumberLow;
inline constexpr TRecField<7, u16> TRec_HeadClerk;
inline constexpr TRecField<9, u16> TRec_HeadSalPer;
inline constexpr u8 TREC_HEAD_NOT_PRINTED = 0x80;  // in TRec_HeadNumberHigh

// Record 1 (code 94): the date and time of the ticket, and its tax-exemption mask (bit
// i - 1 for tax i).
inline constexpr TRecBytes<2, 8> TRec_DateTime;
inline constexpr TRecField<10, u8> TRec_TaxExempt;

// Record 2 (code: the kind of the ticket's guest check, 0 none): the check's number, the
// first record of the current seat (in the journal: where the items start), the clerk who
// opened it on this ticket, and the check's bill counter (its invoice link).
inline constexpr TRecField<3, u16> TRec_CheckNo;
inline constexpr TRecField<5, u16> TRec_SeatFirst;
inline constexpr TRecField<7, u16> TRec_CheckClerk;
inline constexpr TRecField<9, u16> TRec_BillCounter;

// --- Records with fields of their own ------------------------------------------------------------

// A time record (code 40, fixed record 296, a balance function of the time type, the order
// date kept behind the buffer): the kind in byte 2 (TRec_Tag), the seconds since 2000.
inline constexpr TRecField<3, u32> TRec_Seconds;
// An order record (code 68): bytes 3-6 its seconds (TRec_Seconds), bytes 7-10 the order's
// amount (a whole number, bit 31 for a negative one) or its order number.
inline constexpr TRecField<7, u32> TRec_OrderValue;

// A component of a set menu (code 600 behind the menu's line): its quantity (decimals in the
// flag byte, sign in TREC_FLAG_NEG1) and its PLU number.
inline constexpr TRecField<3, u32> TRec_ComponentQty;
inline constexpr TRecField<7, u32> TRec_ComponentPlu;

// A guest check named inside a sale (code 89): its kind and number.
inline constexpr TRecField<3, u16> TRec_CheckKind;
inline constexpr TRecField<5, u16> TRec_CheckNumber;

// A seat chosen by the seat key (code 79): the seat number and a mark that the void takes
// the record (TREC_SEAT_VOIDABLE).
inline constexpr TRecField<3, u16> TRec_SeatNumber;
inline constexpr TRecField<5, u16> TRec_SeatMark;
inline constexpr u16 TREC_SEAT_VOIDABLE = 4;

// A pause of the condiment prompting (code 295): the index of the table still to come and
// the pause's count.
inline constexpr TRecField<3, u16> TRec_PauseTable;
inline constexpr TRecField<7, u16> TRec_PauseCount;
// The course of a handheld's course-marker pause record (the item follows it).
inline constexpr TRecField<5, u16> TRec_PauseCourse;
// A pause record stored over the record at a position of a guest check: the code the stored
// record takes (CODE_PAUSE: it stays a pause and takes the position's count as its course);
// cleared in the stored record.
inline constexpr TRecField<9, u16> TRec_PauseBecomes;

// The price level of a parked sale (300 + level): the tax mask and the kitchen grouping.
inline constexpr TRecField<2, u8> TRec_LevelTaxMask;
inline constexpr TRecField<3, u8> TRec_LevelOrderFlag;

// The invoice link of a guest check's item pool: the register and the link.
inline constexpr TRecField<3, u8> TRec_LinkRegister;
inline constexpr TRecField<4, u16> TRec_Link;

// Information tickets of the journal: the lock position of a power-up record, the state of
// the receipt on/off key, and the report end (code 1700): its flags, the section (system
// reports) or the report number and its counter (user reports), and the report counter.
inline constexpr TRecField<4, u8> TRec_LockPosition;
inline constexpr TRecField<3, u8> TRec_ReceiptOn;
inline constexpr TRecField<2, u8> TRec_InfoFlags;
inline constexpr TRecField<3, u16> TRec_InfoSection;
inline constexpr TRecField<3, u8> TRec_InfoReport;
inline constexpr TRecField<5, u16> TRec_InfoUserCounter;
inline constexpr TRecField<7, u32> TRec_InfoCounter;
// Bits of TRec_InfoFlags: a system report, a report asked for by a peer, a consolidated
// report, a reset (Z) report, a C report.
inline constexpr u8 TREC_INFO_SYSTEM = 0x01;
inline constexpr u8 TREC_INFO_REMOTE = 0x02;
inline constexpr u8 TREC_INFO_CONSOLIDATED = 0x04;
inline constexpr u8 TREC_INFO_RESET = 0x08;
inline constexpr u8 TREC_INFO_MODE_C = 0x10;

// The name of a ticket's guest check as the journal keeps it before the ticket's header.
inline constexpr TRecBytes<3, 16> TRec_Name;
