// Function codes (KeyCode): every input of the register becomes one 16-bit code, and every
// record of the transaction buffer carries one. One name per code and meaning; no module
// defines a code of its own.
//
// CODE_...: the codes ProcessKey executes. The entry keys and the fixed keys lie below 300;
// above, each file of records owns a range: CODE_X_BASE is the key that takes the record
// number n from the entry, record n has the code CODE_X_BASE + n (CODE_X_FIRST is record 1)
// and CODE_X_LAST ends the range. Transaction records carry these codes too: an item record
// the code of its key, a tender record its tender's code.
//
// TREC_...: codes that only transaction records carry; they are never executed. Some share
// their number with a key code of another meaning (tax records 261-268 and the keyboard
// levels).
//
// REMOTE_...: codes of the remote keyboard (PC-link file 5) that turn the locks or restart
// the register instead of reaching ProcessKey.
//
// These numbers are stored in the key tables of AM, the key layouts, the macros and the
// transaction records, and travel over the PC link: they never change.
#pragma once

#include "app/core/memory.h"

// Entry keys and fixed keys.
inline constexpr u16 CODE_CLEAR = 1;
inline constexpr u16 CODE_MULTIPLY = 2;  // quantity factor
inline constexpr u16 CODE_00 = 6;
inline constexpr u16 CODE_000 = 7;
inline constexpr u16 CODE_SET_DATE = 8;
inline constexpr u16 CODE_SET_TIME = 9;
inline constexpr u16 CODE_LOCK_MENU = 10;  // the lock-mode key
// Enter: the storage command (SD card, USB stick, FTP) in the sale, "yes" in a
// confirmation, the enter key of programming and of the keypads.
inline constexpr u16 CODE_ENTER = 13;
inline constexpr u16 CODE_SYSTEM_REPORT = 14;
inline constexpr u16 CODE_FEED_RECEIPT = 15;
inline constexpr u16 CODE_FEED_JOURNAL = 16;
inline constexpr u16 CODE_RECEIPT_ON_OFF = 17;  // also the record of a receipt switch
inline constexpr u16 CODE_BACKSPACE = 18;
inline constexpr u16 CODE_TYPE = 19;  // enter programming
inline constexpr u16 CODE_DUMP = 20;  // programming dump
inline constexpr u16 CODE_UP = 21;
inline constexpr u16 CODE_DOWN = 22;
inline constexpr u16 CODE_SHIFT = 23;  // upper/lower case
inline constexpr u16 CODE_HEX = 24;    // hexadecimal backspace
inline constexpr u16 CODE_NEW_PRICE = 25;
inline constexpr u16 CODE_PAGE_UP = 26;
inline constexpr u16 CODE_PAGE_DOWN = 27;
inline constexpr u16 CODE_SUBTOTAL = 28;  // also the record of a stored subtotal
inline constexpr u16 CODE_POINT = 29;     // decimal point
inline constexpr u16 CODE_KEY_SHIFT = 30;
inline constexpr u16 CODE_PROFORMA = 31;    // also the record of a proforma ticket
inline constexpr u16 CODE_CHAR_FIRST = 32;  // 32-255: entry characters, 48-57 the digits
inline constexpr u16 CODE_CHAR_LAST = 255;
inline constexpr u16 CODE_NUMBER = 256;  // "Number:" and its record, or text entry
inline constexpr u16 CODE_HOLD = 257;    // hold and recall of the sale
inline constexpr u16 CODE_SCALE = 258;
inline constexpr u16 CODE_VALIDATE = 259;
inline constexpr u16 CODE_KB_LEVEL_BY_ENTRY = 260;  // 261-268: keyboard levels 1-8
inline constexpr u16 CODE_KB_LEVEL_LAST = 268;
inline constexpr u16 CODE_PRICE_LEVEL_BY_ENTRY = 269;  // 270-272: price levels 1-3
inline constexpr u16 CODE_PRICE_LEVEL_LAST = 272;
inline constexpr u16 CODE_NTX_SUBTOTAL = 273;        // subtotal without tax, and its record
inline constexpr u16 CODE_KP_GROUP = 274;            // kitchen-printer grouping on/off
inline constexpr u16 CODE_TAX_SHIFT_BY_ENTRY = 275;  // 276-279: tax shifts 1-4
inline constexpr u16 CODE_TAX_SHIFT_LAST = 279;
inline constexpr u16 CODE_SEAT = 280;
inline constexpr u16 CODE_TARE_BY_ENTRY = 282;  // 283-292: tares 1-10
inline constexpr u16 CODE_TARE_LAST = 292;
inline constexpr u16 CODE_CLERK_TIME = 294;
inline constexpr u16 CODE_PAUSE = 295;    // the pause key of the condiments, and its records
inline constexpr u16 CODE_TIME_IN = 296;  // time and attendance; also its record
inline constexpr u16 CODE_TIME_OUT = 297;
inline constexpr u16 CODE_OVERWRITE_PRICE = 298;
inline constexpr u16 CODE_COURSE = 299;  // also the record of a course

// The ranges of the record files.
inline constexpr u16 CODE_LEVEL_BASE = 300;  // price levels; 300 + level: a parked sale's level
inline constexpr u16 CODE_LEVEL_LAST = 399;
inline constexpr u16 CODE_TTYPE_BASE = 400;   // transaction types
inline constexpr u16 CODE_ACTION_BASE = 500;  // 501-599: the sales actions
inline constexpr u16 CODE_TTYPE_LAST = 599;
inline constexpr u16 CODE_MENU_BASE = 600;  // also the header record of a menu
inline constexpr u16 CODE_MENU_FIRST = 601;
inline constexpr u16 CODE_MENU_LAST = 699;
inline constexpr u16 CODE_TENDER_BASE = 700;
inline constexpr u16 CODE_TENDER_FIRST = 701;
inline constexpr u16 CODE_TENDER_LAST = 799;
inline constexpr u16 CODE_DRAWER_BASE = 800;
inline constexpr u16 CODE_DRAWER_FIRST = 801;
inline constexpr u16 CODE_DRAWER_LAST = 899;
inline constexpr u16 CODE_PORA_BASE = 900;  // paid-out and received-on-account
inline constexpr u16 CODE_PORA_FIRST = 901;
inline constexpr u16 CODE_PORA_LAST = 999;
inline constexpr u16 CODE_DISC_BASE = 1000;  // discounts and surcharges
inline constexpr u16 CODE_DISC_FIRST = 1001;
inline constexpr u16 CODE_DISC_LAST = 1099;
inline constexpr u16 CODE_CORR_BASE = 1100;  // corrections
inline constexpr u16 CODE_CORR_FIRST = 1101;
inline constexpr u16 CODE_CORR_VOID_ITEM = 1102;  // a handheld's void of a table's item
inline constexpr u16 CODE_CORR_LAST = 1199;
inline constexpr u16 CODE_CURR_BASE = 1200;  // foreign currencies
inline constexpr u16 CODE_CURR_LAST = 1299;
inline constexpr u16 CODE_BALF_BASE = 1300;   // balance functions (guest checks)
inline constexpr u16 CODE_BALF_FIRST = 1301;  // balance function 1: the table key
// A handheld's split bill and whole-table transfer (their records), and balance function 8.
inline constexpr u16 CODE_BALF_SPLIT = 1306;
inline constexpr u16 CODE_BALF_TRANSFER = 1307;
inline constexpr u16 CODE_BALF_8 = 1308;
inline constexpr u16 CODE_BALF_LAST = 1399;
inline constexpr u16 CODE_CONDI_BASE = 1400;  // condiment tables
inline constexpr u16 CODE_CONDI_LAST = 1499;
inline constexpr u16 CODE_MACRO_BASE = 1500;  // key macros
inline constexpr u16 CODE_MACRO_LAST = 1599;
inline constexpr u16 CODE_WLU_BASE = 1600;  // WLU lists
inline constexpr u16 CODE_WLU_LAST = 1699;
inline constexpr u16 CODE_NET_BASE = 1700;  // network and FTP functions
inline constexpr u16 CODE_NET_LAST = 1899;
inline constexpr u16 CODE_GROUP_BASE = 1900;
inline constexpr u16 CODE_GROUP_LAST = 1999;
inline constexpr u16 CODE_CLERK_BASE = 2000;  // also the record of the clerk of a sale
inline constexpr u16 CODE_CLERK_LAST = 2999;
inline constexpr u16 CODE_SALPER_BASE = 3000;  // salespersons
inline constexpr u16 CODE_SALPER_LAST = 3999;
inline constexpr u16 CODE_MODI_BASE = 4000;  // modifiers
inline constexpr u16 CODE_MODI_FIRST = 4001;
inline constexpr u16 CODE_MODI_LAST = 4999;
inline constexpr u16 CODE_DEPT_BASE = 5000;  // departments
inline constexpr u16 CODE_DEPT_FIRST = 5001;
inline constexpr u16 CODE_DEPT_999 = 5999;  // the last department a three-digit number names
inline constexpr u16 CODE_DEPT_LAST = 9999;
inline constexpr u16 CODE_PLU_BASE = 10000;  // PLUs to 65535: PLU index n is 10000 + n
inline constexpr u16 CODE_PLU_FIRST = 10001;

// Codes that only transaction records carry.
inline constexpr u16 TREC_TIME = 40;
// A payment terminal's receipt data: 8 bytes a record, the driver's tag in the flag byte.
inline constexpr u16 TREC_EFT_RECEIPT = 61;
inline constexpr u16 TREC_SERVES_AS = 64;         // a number behind "THIS SERVES AS AN"
inline constexpr u16 TREC_NOT_AN = 65;            // a number behind "THIS IS NOT AN"
inline constexpr u16 TREC_OFFICIAL_RECEIPT = 66;  // a number behind "OFFICIAL RECEIPT"
inline constexpr u16 TREC_FISCAL = 67;
inline constexpr u16 TREC_ORDER_DATE = 68;
inline constexpr u16 TREC_INVOICE_LINK = 69;
inline constexpr u16 TREC_ORDER_CODE = 70;
inline constexpr u16 TREC_SPLIT = 72;    // tax split, cash rounding, itemizer discount
inline constexpr u16 TREC_MESSAGE = 73;  // a line of a TM message
// 74-77: the payment terminal's data and the card's.
inline constexpr u16 TREC_TERMINAL_DATA = 74;
// A stored-value card's information: its number (a number record), its balance before and
// after the payment (field 2).
inline constexpr u16 TREC_CARD_INFO_NUMBER = 75;
inline constexpr u16 TREC_CARD_OLD_BALANCE = 76;
inline constexpr u16 TREC_CARD_NEW_BALANCE = 77;
inline constexpr u16 TREC_TICKET_CODE = 78;
inline constexpr u16 TREC_SEAT = 79;  // a seat of the guest check: its number in field 1
inline constexpr u16 TREC_ROOM = 81;
inline constexpr u16 TREC_CASH_DECLARATION = 82;
inline constexpr u16 TREC_TERMINAL_NUMBER = 83;  // a number the payment terminal asked for
inline constexpr u16 TREC_CARD_NUMBER = 84;
inline constexpr u16 TREC_TAX_TOTAL = 85;
inline constexpr u16 TREC_PARKED_FIRST = 86;  // 86-88 closing records of a parked sale
inline constexpr u16 TREC_PARKED_LAST = 88;
inline constexpr u16 TREC_CHECK = 89;  // a guest check: kind u16 at byte 3, number u16 at 5
inline constexpr u16 TREC_BALANCE_LINE = 90;
inline constexpr u16 TREC_LOCAL_CURRENCY = 92;
inline constexpr u16 TREC_CHAR_LINE = 93;  // a line of the character in the flag byte
inline constexpr u16 TREC_DATE = 94;
inline constexpr u16 TREC_HEADER = 95;
inline constexpr u16 TREC_SHORT = 96;
inline constexpr u16 TREC_TENDERED = 97;
inline constexpr u16 TREC_DRAWER = 98;
inline constexpr u16 TREC_TOTAL = 99;
// The kinds of guest check (BalanceKind) that record 2 and the check records hold.
inline constexpr u16 TREC_TABLE = 249;
inline constexpr u16 TREC_ROOM_CHECK = 250;
inline constexpr u16 TREC_ACCOUNT = 251;
inline constexpr u16 TREC_CLOSING_MARK = 253;  // the closing mark in the flag byte
inline constexpr u16 TREC_PARKED_TOTALS = 257;
inline constexpr u16 TREC_TAX_BASE = 260;    // tax n = code - 260, 261-280
inline constexpr u16 TREC_STLZR_BASE = 280;  // special itemizer n = code - 280, 281-293
inline constexpr u16 TREC_SIGN_ON = 294;     // a clerk's sign-on (flag 0) or sign-off stamp
inline constexpr u16 TREC_REPORT_INFO = 1700;

// The remote keyboard's own codes.
inline constexpr u16 REMOTE_CLERK_LOCK_BASE = 230;  // 230 no clerk key, 231-249 clerks 1-19
inline constexpr u16 REMOTE_RESTART = 248;
inline constexpr u16 REMOTE_MODE_LOCK_BASE = 250;  // 250-255: the mode-lock positions
inline constexpr u16 REMOTE_LOCK_LAST = 255;
