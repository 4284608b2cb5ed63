// The service test of programming mode: hardware tests of the terminal (printer, displays,
// keyboard and mode lock, serial ports, drawers, iButton reader, timer), the factory test,
// the information print-out, the automatic sales test and the memory and grand-total
// resets. HWTest (comm.h) is its entry from the number entry of programming mode;
// ResetSystem (comm.h) is also called by the take-over of the programming.
#pragma once

#include "app/core/memory.h"

// Information print-out, then (full) the three font prints; without `full` fonts 0 and 1.
void TestPrinter(int full);
// The printable characters 0x20-0xFF, as many a line as fit: style 100 (screen, cleared
// first) and 101 (screen) on the screen window, 35 a line; other styles on the receipt in
// that style (2: style 1 with a blank after each character, and a line of the codes below
// each line). Framed by the font version and lines of "=".
void PrintFont(int style);
// The hexadecimal codes of the `count` characters from `first`, two hex digits and two
// blanks each (one blank for style 2), printed as one line.
void PrintFontCode(int style, int first, int count);
// Codes 302-304: the font and lines of test characters on the displays.
void TestLcd(int code);
// Kind 0 the mode-lock test, 1 the key test, 2 the key test of the second keyboard. The
// result line is printed; 1.
int TestKeyboard(int kind);
// Serial ports 1-6 with loop-back plugs (cross 0) or cross cables 1-2, 3-5, 4-6 (cross 1);
// a line per port. 1.
int TestPorts(int cross);
// Drawers 1 and 2, each opened on "Enter" or skipped.
void TestDrawers();
// One key read from the iButton reader and printed with its id.
void TestIButton();
// Key ids read through the board shown until the clear key.
void IButtonTest();
// The tick every second until the clear key.
void TimerTest();
// "RAM:" and the data memory's size in KiB.
void CheckRamInstalled();
// The information print-out: font, program, board, memory, serial number, kernel, MAC and
// addresses.
void PrintProgInfo();
// The automatic sales test of codes 400-404.
void TransactionTest(int code);
// `value` as 8 hexadecimal characters and a NUL into `text` (9 bytes).
void PointerToAsciiStr(char* text, u32 value);
// Kept for callers of the terminal's firmware interface; they do nothing here.
void Debug_PrintF_loc();
int CheckSDCardInstalled();
int CheckBootBlock();
