// The clerk file (program file 22, key codes 2000-2999): the operators of the register,
// their sign-on with the clerk key, their secret codes, the time clock and its stamps.
//
// Stored record (data memory, file format), fields in this order, optional ones present by
// the clerk descriptor (AM 2979: u16 count, u16 record size, name length, stamp pairs P,
// worked-time sums S, salary entries E, option byte) at the time of each access:
//   name (name length), u16 status, u32 value (option bit 0), u32 secret code (bit 1), u32
//   time-clock code (bit 2), byte value (bit 3);
//   with P, S and E all non-zero: u8 used salary entries and E entries of 7 bytes (u32
//   salary, u16 start time hhmm, u8 weekday bits);
//   with time keeping (bit 4): u8 stamp count, P pairs of u32 stamps (sign-in, sign-out;
//   seconds since 2000-01-01) and 8 pairs more with bit 6, S u32 worked-time sums (seconds,
//   one per report period).
// An even stamp count means the next stamp is a sign-in. Secret and time-clock codes are
// u32 values typed as hexadecimal digits.
#pragma once

#include <string_view>

#include "app/core/memory.h"
#include "app/engine/recfile.h"

extern const RecordFile ClerkFile;

// Status bits of a clerk (WM_ClerkStatus).
inline constexpr u16 CLERK_DRAWERS = 0x0003;        // bits 0, 1: the drawers it may open
inline constexpr u16 CLERK_FIRST_BALANCE = 0x000C;  // bits 2, 3: on to the first balance key
inline constexpr u16 CLERK_MANAGER = 0x0010;        // bit 4
inline constexpr u16 CLERK_TRAINING = 0x0020;       // bit 5: no take-over of an open sale
inline constexpr u16 CLERK_RIGHTS_20000 = 0x0400;   // bit 10
inline constexpr u16 CLERK_RIGHTS_10000 = 0x2000;   // bit 13
// Bits 14 and 15: the modes the clerk may choose (both clear: every mode; bit 15: every mode
// but P; bit 14: R and X; both: R only).
inline constexpr u16 CLERK_MODES_R_X = 0x4000;
inline constexpr u16 CLERK_MODES_BELOW_P = 0x8000;
// Option bits of the clerk descriptor (AM_ClerkOption).
inline constexpr u8 CLERK_OPT_VALUE = 0x01, CLERK_OPT_SECRET = 0x02, CLERK_OPT_TIME_CODE = 0x04,
                    CLERK_OPT_BYTE = 0x08, CLERK_OPT_TIME_KEEPING = 0x10,
                    CLERK_OPT_SALE_TIMES = 0x20, CLERK_OPT_MORE_PAIRS = 0x40;
// WM_AsciiMode bits set while the clerk or salesperson in WM_CodeWaiting waits for its
// secret code.
inline constexpr u8 CLERK_CODE_WAIT = 0x02, SALPER_CODE_WAIT = 0x04;

// The RecordFile operations on the clerk numbered by WM_ClerkNo (see recfile.h): Get sets
// DataOffset to the record (0 for number 0, above the count or an inconsistent file), Read
// fills the working copy from WM_ClerkName on (at most six salary entries; the stored rest
// is kept on writing), Write stores it back; the time-keeping part is never touched by
// them.
int GetClerkOffset();
int ReadClerk();
int WriteClerk();
// Makes clerk `clerk` and salesperson `salper` current, reading the working copy of each that
// changes (a record that cannot be read leaves its working copy as it was).
void UseClerkSalPer(u16 clerk, u16 salper);
// The factory records: name "Clerk" with the number right-aligned in characters 4-8, secret
// and time-clock code the number's decimal digits read as hexadecimal digits (clerk 12:
// 0x12), every other field 0.
void InitClerk();
// The factory secret code of record n (clerks and salespersons): n's decimal digits as
// hexadecimal digits.
u32 DefaultSecretCode(u32 n);
// The programming editor of program 22 (see ProgRecord): lines 0 number, 1 name, 2-3
// status, 4 secret code, 5 time-clock code (hexadecimal), 6 value, 7 byte value, then three
// lines per salary entry (salary, start time up to 2359, weekday bits) up to line 25. The
// used-entry count is kept equal to the entries before the first salary of 0.
int ProgClerk(int mode, char* text, int line);

// The number of the first clerk whose stored secret code is `code` (a code of 0 finds the
// first clerk whose number and stored code agree in their low four bits); 0 when none or
// when the file keeps no secret codes.
u16 FindClerk(u32 code);
// The secret code typed before a clerk key (only with the secret-code field and option
// 117; otherwise 0 and nothing is checked). Then 1, with error 1 in ErrorNumber when the
// code is refused: *n = 0 finds the clerk by code (and sets *n); a given *n must have the
// code. The clerk of the clerk lock needs no code; an entry of 0 is taken for *n 0 or the
// current clerk. An entry that is no code (see GetSecretCode) is always refused.
int CheckSecretEntry(u16* n);
// The clerk (bit CLERK_CODE_WAIT) or salesperson (SALPER_CODE_WAIT) whose secret code the
// next press of its key brings (0: none), and setting it (0: none awaited). The hidden entry
// bits of WM_AsciiMode keep the code off the display; CLEAR ends the wait.
u16 CodeAwaited(u8 bit);
void AwaitCode(u8 bit, u16 n);
// The secret code of a key asked in a second step: the first press awaits the code of n
// and shows "Enter Code" (0); the next needs the entered code to be `secret`, which no
// entry that is no code is (1 and the wait ends; else 0 with error 1, still waiting).
int TwoStepCode(u8 bit, u16 n, u32 secret);
// The clerk key (KeyCode 2000: the clerk by entry or code; 2001-2999: clerk code - 2000):
// sign-on, change of clerk and sign-off, with the two-step secret code ("Enter Code").
// Failure through ErrorNumber.
void ClerkProcessing();

// A clerk (2001-2999) or salesperson (3001-3999) record of a change inside a sale: it
// replaces a record of the same range just before it (and that record's line in the screen
// text window); the name prints on the printers started for the ticket (PrintersStarted).
void StoreStaffRecord(u16 code, std::string_view name);
// A clerk's or salesperson's name on the operator display.
void ShowStaffName(std::string_view name);

// Time keeping of the current clerk: op 0 the time-clock key (stamp now, record 294 and a
// printed line), 10 and 11 a sign-in and sign-out received from another register (at
// `time`, the sign-out with `duration`), 1 the clerk-time report lines of the report period
// (`section` carries the heading state), 12 the clearing of period `time` from the network.
// 1 after a sign-in, else 0. Nothing without time keeping or a readable clerk; no stamp
// without stamp pairs.
int ClerkSignOnOff(int op, int section, u32 time, u32 duration);
// The time clock: mode 0 the time-clock key; 1 the check at the start of a sale (the current
// clerk must be signed in: error 64, result 1); 2 the clerk-time report of the clerk at the
// start of the report range; 3 whether clerk `value` (low 16 bits) is signed in (1) or not
// (0, no error). Without time keeping mode 0 is error 6 and the others return 0.
int ClerkTime(int mode, int value);
// The time and date of a stamp (seconds since 2000) on one line; mode 1 also sends both
// texts in the PC-link report record, mode 2 only sends them.
void PrintSignTime(int mode, u32 seconds);
// "Hours" and the duration right-aligned in a line of 20 characters: mode 0 h:mm:ss, other
// modes h:mm with the minutes rounded up.
void PrintHours(int mode, u32 seconds);
