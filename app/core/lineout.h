// The line output engine: every printed or shown line goes through OutPut to the outputs
// named by PrinterSelection (operator display, customer displays, screen text window,
// electronic journal, receipt, journal, slip); PrintLine writes one finished line to one
// printer with the style commands of its type.
//
// PrinterSelection (WM u16 54905): bits 1 operator display, 2 customer displays, 4 screen
// text window, 8 electronic journal, 16 journal, 32 receipt, 64 slip (0x4000 fiscal and
// 0x8000 external printer are served by their own code); style of the line in 0x100
// double width, 0x200 double height, 0x400 condensed font, 0x800 the alternate width.
// PrintersStarted (WM u16 54907) collects the output bits of every line printed.
//
// The bytes PrintLine sends are the printers' wire format: see printer_types.h.
#pragma once

#include "app/core/jbcd.h"

// No line of any output is wider than this (printer widths are bounded to it).
inline constexpr int OUT_LINE_MAX = 255;

// Output bits of PrinterSelection.
inline constexpr u16 PRN_OPERATOR = 1, PRN_CUSTOMER = 2, PRN_SCREEN = 4;
inline constexpr u16 PRN_EJOURNAL = 8, PRN_JOURNAL = 16, PRN_RECEIPT = 32, PRN_SLIP = 64,
                     PRN_FORCE_SLIP = 128, PRN_FISCAL = 0x4000, PRN_EXTERNAL = 0x8000;

// Print destinations (PrintDest) of PrintLine and GetPrintInfo.
inline constexpr int DEST_RECEIPT = 0;
inline constexpr int DEST_JOURNAL = 1;
inline constexpr int DEST_SLIP = 2;
inline constexpr int DEST_KITCHEN_FIRST = 3;  // kitchen printers 1-8: 3-10
inline constexpr int DEST_KITCHEN_LAST = 10;
inline constexpr int DEST_RECEIPT_JOURNAL = 11;  // receipt and journal on one printer
inline constexpr int DEST_NONE = 12;

// Style argument of PrintLine: the whole text without width limit, in the normal style.
inline constexpr int STYLE_RAW = 255;

// Prints one line on every output of PrinterSelection: the text with a quantity and an
// amount, each optional (null). The amount is in the smallest currency unit and takes the
// money decimals WM_Decimals; during a correction it prints with the opposite sign. The
// filters of the selection change PrinterSelection itself (callers save and restore it);
// afterwards the home currency's format is restored and WM_WeightLine is 0. Returns 1.
int OutPut(const Bcd* quantity, const char* text, const Bcd* amount);
// OutPut of a text alone. Returns 1.
int OutPutStr(const char* text);
// OutPutStr of at most the first 40 characters of a constant text. Returns 1.
int OutPutConst(const char* text);

// Writes one line to the printer of print destination `dest`: the style commands of its
// type for style (bits 1 double width, 2 double height, 4 condensed font, 8 alternate
// width; STYLE_RAW the whole text in the normal style), at most the printer's width of the
// text (NUL-terminated), and the line end. Nothing for a destination without printer.
// Returns 1.
int PrintLine(int dest, int style, const char* text);
// Characters per line of a printer type in a style (0 for no printer or an unknown type;
// never above OUT_LINE_MAX).
int GetPrintLength(int type, int style);
// The printer of a destination as type x 256 + port; 255 or less means no printer.
int GetPrintInfo(int dest);
// A left margin on a printer port: ESC ! 0 and count blanks; nothing when either is 0.
void PrintMargin(int port, int count);

// Writes a rate as a percentage into dest: 0.075 as "7.5%", 0.5 as "50%", followed by a
// blank and `text` when text is given. dest needs room for 21 characters plus the text and
// a NUL. Returns the address of the NUL that ends it.
char* GetPercentageStr(char* dest, const Bcd& rate, const char* text);

// A two-line information pair (caption number, amount, optional second amount) on the
// displays that PrinterSelection selects (1 operator display; 2 the customer displays).
void DispInfoLine(int caption, const Bcd& amount, const Bcd* amount2);
// The same pair on one display: target 0 operator display, 1 the board's customer display,
// 2 the serial customer display, 3 the board's graphic display.
void Disp2Line(int target, int caption, const Bcd& amount, const Bcd* amount2);

// Test seam: when set, called with what OutPut and Disp2Line hand to the outputs that
// cannot be read back in a test: output 1 the operator display (line 1, line 2; a null line
// is left as it is), 4 the screen text window (line, null), 8 the electronic journal
// (record, null).
extern void (*OutPutTrace)(int output, const char* line1, const char* line2);
