// The fields of the application memory AM (see am.h) of the guest checks: the descriptors
// of the three kinds and the item pool. Modules that read or write a guest check include
// this; new guest-check settings go here.
#pragma once

#include "app/core/am.h"

// The descriptor of a guest-check kind (BalTotDesc, 11 bytes at AM_DESC_TABLES, _ROOMS,
// _ACCOUNTS; each kind's records lie at its file base, tables file 32, rooms 33, accounts
// 34): u16 record count (0: the kind is not used), u16 record size, the digit bytes of a
// stored amount, the number of totals (at most 4), the digit bytes of a stored number (0:
// the number is the record's position), the length of a name line (at most 25) and the
// number of name lines (at most 5), then two flag bytes.
inline constexpr u32 BALDESC_COUNT = 0;
inline constexpr u32 BALDESC_RECSIZE = 2;
inline constexpr u32 BALDESC_AMOUNT_WIDTH = 4;
inline constexpr u32 BALDESC_TOTALS = 5;
inline constexpr u32 BALDESC_NUMBER_WIDTH = 6;
inline constexpr u32 BALDESC_LINE_LEN = 7;
inline constexpr u32 BALDESC_LINES = 8;
inline constexpr u32 BALDESC_FLAGS = 9;
inline constexpr u32 BALDESC_FLAGS2 = 10;
inline constexpr u32 BALDESC_SIZE = 11;
inline constexpr u32 BAL_MAX_TOTALS = 4, BAL_MAX_LINES = 5, BAL_MAX_LINE_LEN = 25;
// Bits of BALDESC_FLAGS: a limit field; the kind keeps no items (with BALDESC_TAX_ONLY only
// its tax and total records); the spare-record kind (its last record is left out of the
// searches and takes a typed number; a register may ask the keeper for a check of the kind;
// with a name the binary journal keeps the check's name with its tickets); a level field;
// the discount fields (discount, rate, exempt); a time field behind the totals (tables: the
// table map shows the time since opening); the PLU and minutes fields of time charging.
inline constexpr u8 BALDESC_LIMIT = 0x01;
inline constexpr u8 BALDESC_NO_ITEMS = 0x02;
inline constexpr u8 BALDESC_TAX_ONLY = 0x04;
inline constexpr u8 BALDESC_SPARE = 0x08;
inline constexpr u8 BALDESC_LEVEL = 0x10;
inline constexpr u8 BALDESC_DISCOUNT = 0x20;
inline constexpr u8 BALDESC_TIME = 0x40;
inline constexpr u8 BALDESC_PLU_MINUTES = 0x80;
inline constexpr u8 BALDESC2_SALPER = 0x01;  // BALDESC_FLAGS2: a salesperson field
inline constexpr int FILE_TABLE_TOTALS = 32, FILE_ROOM_TOTALS = 33, FILE_ACCOUNT_TOTALS = 34,
                     FILE_BALANCE_ITEMS = 35;
// The descriptor of the guest-check kind of record code `kind` (TREC_TABLE, TREC_ROOM_CHECK,
// TREC_ACCOUNT); 0 for any other code.
inline u32 BalDescOf(u16 kind) {
  switch (kind) {
    case TREC_TABLE:
      return AM_DESC_TABLES;
    case TREC_ROOM_CHECK:
      return AM_DESC_ROOMS;
    case TREC_ACCOUNT:
      return AM_DESC_ACCOUNTS;
    default:
      return 0;
  }
}
// A byte of the guest-check descriptor at `desc` (one of the three above): `field` is one of
// the BALDESC_ offsets of a byte; 0 for no descriptor.
inline u8 BalDescByte(u32 desc, u32 field) {
  return desc == 0 || field >= BALDESC_SIZE || field < BALDESC_AMOUNT_WIDTH ? 0 : AM[desc + field];
}
inline constexpr AmU16<AM_DESC_TABLES> AM_TableCount;
inline constexpr AmU8<AM_DESC_TABLES + BALDESC_NUMBER_WIDTH> AM_TableNumberWidth;
inline constexpr AmU8<AM_DESC_TABLES + BALDESC_FLAGS> AM_TableDescFlags;
inline constexpr AmU8<AM_DESC_ROOMS + BALDESC_FLAGS> AM_RoomDescFlags;
inline constexpr AmU8<AM_DESC_ACCOUNTS + BALDESC_FLAGS> AM_AccountDescFlags;
// The item pool of the guest checks (file 35): its block count (0: no pool) and the option
// byte of the balance functions, whose bit 0 keeps PLUs in the pool by their code.
inline constexpr AmU16<AM_DESC_ITEM_BLOCKS> AM_BBufBlockCount;
inline constexpr AmU8<3471> AM_BalFOptions;
inline constexpr u8 BALF_OPT_PLU_CODES = 0x01;
