// Key macros and time macros: the macro file (program file 40, key codes 1500-1599), the
// replay of a macro's steps through the dispatcher, report macros, setting macros and the
// total display, the two time macros of P166 and P179 and the macro after user report 1
// in lock Z (P215).
//
// Stored record (data memory, file format; descriptor at AM 3535: u16 count, u16 record size,
// u16 name length, u16 step-area size of which only the low byte counts): the name (name
// length), the print selection (u16), the status word (u16), the step count (u8: the leading
// non-zero steps), then the step area: one-byte steps (status bit 1 clear: keyboard keys
// 1-128 and the actions 230-255) or two-byte function codes, low byte first.
//
// Status word: bit 0 a multiply factor before the key is refused instead of repeating the
// macro; bit 1 two-byte steps; bits 2, 3, 5 hand the factors typed before the key to a later
// step; bit 4 the locks its steps turned stay turned; bit 6 report macro (the steps are
// report numbers); bit 7 step 0 is not replayed (a report macro's drawer function); bit 8
// manager; bit 9 report macro in two passes; bit 10 total display; bit 11 setting macro.
//
// A time macro's name holds its time: "hh:mm", optionally ":d" (weekday, 1 Monday) or
// "-dd" (day of the month); only the low four bits of each digit count.
#pragma once

#include "app/core/memory.h"
#include "app/engine/recfile.h"

inline constexpr u16 MACRO_KEY_BY_NUMBER = 1500;  // 1501-1599: macro code - 1500
inline constexpr u16 MACRO_KEY_LAST = 1599;
// Macros that run macros nest at most this deep; a deeper one is error 6.
inline constexpr int MAX_MACRO_NESTING = 8;

extern const RecordFile MacroFile;

// The RecordFile operations on the macro numbered by WM_MacroNo (1 to the count).
int GetMacroOffset();
int ReadMacro();
int WriteMacro();
// Step n (from 0) of the current macro: 0 when n is at or beyond its step count or the step
// area. With `write` 1 `value` is stored as step n when n lies inside the step area (the
// count is not changed). Reads the record's status and step count into WM first.
u16 GetMacroKey(int write, int n, u16 value);
// The PC link's access to the steps (entry places from 0): dir 0 step `place` into the two
// bytes, 1 stores them; the working copy in WM is kept. 0 without such a record.
int MacroItemBytes(int dir, int place, u8* bytes);
// The factory records: the name "Macro" with the number in characters 4-8 (the digits of 1-99
// stand behind a zero byte, so those names read "Macro"), the other fields 0.
void InitMacro();
// The programming editor of program 40: lines 0 number, 1 name, 2-3 status word, 4-5 print
// selection, then one line per step of the step area (6 is step 0).
int ProgMacro(int mode, char* text, int line);

// Runs the macro of KeyCode (1500 with the macro's number as the entry, 1501-1599; the time
// macros and the report macro pass 1500 + their number).
void MacroProcessing();
// The setting macro: its steps are pairs kind x 1000 + index, kind x 1000 + value (kind 1 a
// parameter, 2 an option); a bad pair is error 6.
void ProgramMacro();
// The total display: the total sales of period 1 with the macro's name on the operator
// display.
void DisplayReportTotal();
// The sequence mark of a report step in a chain of reports on one ticket: `mark` the mark of
// the step before (0 at the start of a pass), `next` the step after it, `pass` 1 or 2. 0 the
// report stands alone, 1 opens a chain, 3 continues it, 2 closes it.
int ReportSequenceMark(int mark, u16 step, u16 next, int pass);

// The time macros: mode 0 (background round, at most every 500 ms) marks a macro due when its
// minute has come; mode 1 (main loop) runs a due one outside a sale and programming, once no
// drawer stands open where a sale may not start with one.
void CheckTimeMacro(int mode);
// One time macro's check or run: which 1 the macro of P166, 2 that of P179.
void TimeMacro(int which, int mode);
// After user report 1 in lock Z the macro of P215 runs (the report itself runs first); 0
// when P215 is 0.
int UZ1_Macro();
