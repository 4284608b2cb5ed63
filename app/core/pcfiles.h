// File numbers of the PC link (PCFILE_...): what a "D"/"U" text record, a "P" binary record,
// a report request and a programming file on the SD card, USB stick or FTP name by number.
// One name per number; no module defines a file number of its own.
//
// The files of records (tenders, clerks, departments, PLUs, ...) are numbered by the base of
// their key codes (CODE_X_BASE in keycodes.h: tenders 700, clerks 2000, PLUs 10000), the
// guest checks by their record codes (TREC_TABLE, ...). The numbers named here are the files
// that have no key of their own, and the PLU file, which several modules name.
//
// Some numbers mean one thing in a text record and another in a binary one (13-15); the
// comment names both. These numbers are used by the PC program and by stored programming
// files: they never change.
#pragma once

#include "app/core/keycodes.h"

inline constexpr u16 PCFILE_REMOTE_KEYBOARD = 5;  // keys typed by the PC, the locks turned
inline constexpr u16 PCFILE_RECEIPT_HEADER = 8;   // the lines of the receipt header
inline constexpr u16 PCFILE_RECEIPT_TRAILER = 9;
inline constexpr u16 PCFILE_SLIP_HEADER = 10;
inline constexpr u16 PCFILE_SLIP_TRAILER = 11;
inline constexpr u16 PCFILE_KEY_TEXTS = 12;  // the key records of the key screens
// Binary: 256-byte pieces of key pictures of 8 bits a pixel (15: of 16 bits).
inline constexpr u16 PCFILE_KEY_PICTURES = 13;
// Text: the touch layouts by rows; binary: the touch layouts' pieces.
inline constexpr u16 PCFILE_TOUCH_LAYOUTS = 14;
// Text: the configuration (download only); binary: key pictures of 16 bits a pixel.
inline constexpr u16 PCFILE_CONFIG = 15;
inline constexpr u16 PCFILE_PARAMETERS = 16;
inline constexpr u16 PCFILE_OPTIONS = 17;
inline constexpr u16 PCFILE_CAPTIONS = 18;  // the captions of TM
inline constexpr u16 PCFILE_ERROR_TEXTS = 19;
inline constexpr u16 PCFILE_MESSAGES = 20;
// The guest-check backups: the short backups of one item 236-238, the full backups of a
// check 239-241 (tables, rooms, accounts in each).
inline constexpr u16 PCFILE_BACKUP_SHORT_FIRST = 236;
inline constexpr u16 PCFILE_BACKUP_FULL_FIRST = 239;
inline constexpr u16 PCFILE_BACKUP_FULL_LAST = 241;
inline constexpr u16 PCFILE_CARD_TABLE = 242;        // the card table's records
inline constexpr u16 PCFILE_SECOND_KEY_TABLE = 243;  // binary: a keyboard layout's keys 128-255
inline constexpr u16 PCFILE_PLU_BY_INDEX = 244;      // binary: a PLU by its place in the index
inline constexpr u16 PCFILE_SETTINGS = 245;          // binary: the settings parts of AM
inline constexpr u16 PCFILE_SCREEN_PICTURE = 246;    // binary: the picture of the screen
inline constexpr u16 PCFILE_LOGO = 247;              // binary: the printer logo
inline constexpr u16 PCFILE_SECOND_LOGO = 248;       // binary: the second printer logo
inline constexpr u16 PCFILE_KEYBOARD_LAYOUTS = 252;  // the keyboard layouts (text: by rows)
inline constexpr u16 PCFILE_ENDORSEMENTS = 253;      // the endorsement texts
inline constexpr u16 PCFILE_AM = 254;                // binary: the settings image in pieces
inline constexpr u16 PCFILE_TM = 255;                // binary: the text image in pieces
inline constexpr u16 PCFILE_TAXES = 260;             // the taxes with their tables
inline constexpr u16 PCFILE_USER_REPORTS = 1700;     // each report and its links
// The PLUs: record n is PLU n (10000 + n on the wire where a PLU is named by its file code).
inline constexpr u16 PCFILE_PLUS = 10000;
static_assert(PCFILE_PLUS == CODE_PLU_BASE, "the PLU file is numbered by its key code");
