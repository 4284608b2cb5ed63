// Programming mode: the program number typed before the "Type" key opens a program, a
// list of lines (fields) in the screen text window; "Enter" takes the entry into the line
// under the cursor, "##" chooses a record or a line, "Dump" lists lines on the receipt, and
// "Type" without a number (or a turn of the mode lock) leaves the mode. Every change is
// printed as it is made and the memories are saved when the mode is left.
//
// program.cpp holds the mode itself and the dispatch from the program number to the editor
// of the module that owns the program; progfield.cpp the line descriptor, the look of a
// line and the shared field editors; progsys.cpp the editors of the programs that belong to
// no record file (parameters, options, zones, receipt lines and texts, counters, the cash
// count, the network addresses, the passwords and the register list).
//
// Every editor follows one convention, editor(mode, line, field):
//   mode 0  fill `line` (room for at least 36 bytes) for field `field` from the stored value;
//           1 while the field exists, 0 past the last line (this ends a record in a listing);
//   mode 1  take the entry (when there is one) into the field, store it, then fill the line
//           as in mode 0 with the changed mark; an error leaves the old value and gives 0;
//   mode 2  select: 1 when the record (or line) numbered by the entry exists, else error 1
//           and 0;
//   mode 3  1 when line `field` exists, 0 when not; no side effect.
// Record-file editors may also answer 2 for a line that the settings leave out.
//
// Nothing here is stored: ProgField lives in RAM only. The memories it edits (AM, TM and the
// data memory) keep their own file formats.
#pragma once

#include "app/core/jbcd.h"

// --- Programming lines ------------------------------------------------------------------------
// The descriptor of one programming line that an editor hands to GetProgInfo: kind of line,
// TM label of its caption (PROG_LABEL_FTP: the text "FTP"; PROG_LABEL_IN_LINE: the line
// already holds its caption), item number written after the label (for kinds 11 and 15 the
// number of the line's prefix), the line buffer (at least 36 bytes; may be null when the
// line is only printed), whether this call took an entry, and the value: a 9-byte Bcd for the
// numeric kinds, a NUL-terminated text for kinds 1, 11 and 15, a 9-byte buffer whose bytes
// 1-4 hold a u32 (least significant first) for kind 12.
struct ProgField {
  u8 kind;
  u8 label;
  u16 item;
  char* line;
  u8 changed;
  void* value;
};
// Kinds of line.
inline constexpr u8 PROG_KIND_NUMBER = 0;    // the Bcd right-aligned, no decimals added
inline constexpr u8 PROG_KIND_TEXT = 1;      // the line is the text
inline constexpr u8 PROG_KIND_RECORD = 2;    // the record number, ending at column 15
inline constexpr u8 PROG_KIND_AMOUNT = 3;    // an amount with the money decimals
inline constexpr u8 PROG_KIND_DECIMAL2 = 4;  // 4 and 5: the number with 2 decimals
inline constexpr u8 PROG_KIND_RATE = 6;      // the number with 5 decimals
inline constexpr u8 PROG_KIND_X_COUNTER = 7;
inline constexpr u8 PROG_KIND_Z_COUNTER = 8;
inline constexpr u8 PROG_KIND_YES = 9;
inline constexpr u8 PROG_KIND_NO = 10;
inline constexpr u8 PROG_KIND_NUMBERED = 11;  // "n-" and the text
inline constexpr u8 PROG_KIND_HEX = 12;       // a u32 in digit bytes 1-4 of the value, in hex
inline constexpr u8 PROG_KIND_NUMBER_A = 13;  // the number with "A" as the last character
inline constexpr u8 PROG_KIND_NARROW = 14;    // the number on a line of 33 characters
inline constexpr u8 PROG_KIND_LABELLED = 15;  // the label 116 + item, a blank and the text
inline constexpr u8 PROG_LABEL_FTP = 254;
inline constexpr u8 PROG_LABEL_IN_LINE = 255;
// Characters of a programming line on the screen (kind 14: 33).
inline constexpr int PROG_LINE_CHARS = 35;

// Builds the text of the line into field->line and prints it on the programming listing when
// it was changed (receipt, journal and electronic journal) or while a program is listed
// (receipt), with the listing's header and the record's title first where they are due.
// Nothing prints in program 94 or in the lock positions R and M. 1 when the line is ready,
// 0 when the printers could not be started (the line is then neither built nor printed).
int GetProgInfo(ProgField* field);
// The listing's header: start 1 only on the display, the journal and the electronic journal
// (and the screen window outside a sale), no printer start; title 1 the easy-programming
// header of `number` on every printer, started (0 when that easy program is already open);
// else "Program Mode" and the number, the printers started when nothing was printed since
// programming mode was entered. 1, or 0 when the printers cannot be started.
int PrintProgMode(int start, int title, int number);

// The shared field editors. `take` 1 takes the entry into the value; a refused entry is
// error 1 and keeps the old value. Each returns the value now stored and leaves it in
// WM_EntryNumber and WM_EntryBcd for the line.
// ProgDWord: a number of digits only, not above `maximum` (the whole entry is compared).
u32 ProgDWord(int take, u32 value, u32 maximum);
// ProgWord: ProgDWord cut to 16 bits.
u16 ProgWord(int take, u32 value, u32 maximum);
// ProgMaxDWord: ProgDWord up to the largest number of `width` bytes (1-4; other widths take
// only 0).
u32 ProgMaxDWord(int take, u32 value, int width);
// ProgBcd: the entry (digits, with its decimals) into the 9-byte Bcd at `value` when it has
// at most 2 x `width` digits.
Bcd ProgBcd(int take, Bcd* value, int width);
// ProgHexDWord: up to 8 characters 0-9, A-F (a-f as their upper-case values) as a u32; the
// value shows in digit bytes 1-4 of WM_EntryBcd.
u32 ProgHexDWord(int take, u32 value);
// ProgBits: byte `byte_select` (0 low, else high) of a u16 flag word, typed as the digits
// 1-8 of its set bits (each at most once, "0" ignored, at most 8 characters); shown as the
// number made of the bit numbers + 1 in ascending order (bits 0, 2, 7: 138).
u16 ProgBits(int byte_select, int take, u16 value);
// ProgPluPrice: price `number` (1 up; 0 the cost price) of the PLU working copy in the width
// that the PLU file gives it; the PLU's department is loaded first.
u32 ProgPluPrice(int take, int number);
// n (0-9999) as decimal text without leading zeros and without terminator; the number of
// characters (1-4).
int ProgItemNo(char* text, u32 n);
// The u32 in bytes 1-4 of `value` as 8 upper-case hexadecimal characters, most significant
// first, written so that the last one lands at `end` (no terminator).
void ProgHexCode(char* end, const u8* value);

// --- Programming mode -------------------------------------------------------------------------
// The "Type" key (from_key 1) and the easy-programming key (0): 1 when the key was taken,
// 0 with an error number.
int StartProgramming(int from_key);
// A key while no sale is open: 0 when it is no programming key (the caller goes on with it),
// 1 when it was handled here (an error number possibly set).
int CheckProgramming();
// The dispatch from ProgNumber to the editor of the program (the editor convention above);
// also the line source of the screen's programming list. Error 1 and 0 for a number that has
// no program.
int GetProgLine(int mode, char* line, int field);
// The field number that the screen window's cursor line shows (each line of a program's list
// carries it in its first u16).
int ProgCursorField();
// The "Dump" key: the entry's number of lines (line lists) or records (record programs),
// 1 without an entry, printed on the receipt from the cursor line or the current record.
int ProgramDump();
// Leaves programming mode: the closing lines and the save of the memories after a printed
// change, the settings of programs 1, 2 and 97 applied. 1, or 0 when nothing was open.
int ExitProgramming();

// --- System programs ---------------------------------------------------------------------------
// Program 1 (parameters), 2 (options; any other program number: the register list of 99),
// 3-6 and 48 (zones and tares, `table` = program - 1), 7-15 (receipt lines and texts), 16
// (counters, `table` = 15), 97 (network addresses), 98 (passwords).
int ProgParam(int mode, char* line, int field);
int ProgOption(int mode, char* line, int field);
int ProgZone(int mode, char* line, int field, int table);
int ProgTexts(int mode, char* line, int field);
int ProgCounter(int mode, char* line, int field, int table);
int ProgJNet(int mode, char* line, int field);
int ProgPassword(int mode, char* line, int field);
// Program 94, the cash count by denomination of the cash declaration: modes 0-3 as above,
// 100 the count begins (1) or ends (0), 101 "Enter" on the closing line puts the key that
// began the count back (1), 102 the count and value of denomination `field` (0-14) into
// WM_Factor1 and WM_Factor2 (0 past the last).
int GetEuro(int mode, char* line, int field);
// Program 95: the start of the fiscal receipt-number range, asked for under an access code.
int InPutAlphaNFC_Start_End();
// The USB backup functions offered a program number: non-zero when they took it.
int RW_USB(int number);
// The fiscal receipt-number line on the receipt (at the ticket's start), and 0 when the
// range is used up (no further receipt in R and M), else 1.
void PrntVatRcptNum();
int CheckMaxVatRcptNum();
