// Validation and slips: the slip station, filled pages and the next page, the validation
// lines printed on a customer's document, cheques, and the wait until the operator has taken
// a validated form out of the printer.
//
// The bytes sent are the slip printer's wire format: ESC c 0 4 (slip station), ESC c 4 16
// (type 6: its slip sensors), ESC d n (feed), FF (eject), ESC F 1 FF ESC q (type 6: eject and
// release), DLE EOT 5 (slip status) and SLIP_CHECK_CMD in front of a cheque on type 6.
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"

// PrinterSelection bits of a line that validates: its first and its second validation line.
inline constexpr u16 SEL_VALIDATE = 0x1000;
inline constexpr u16 SEL_VALIDATE_2 = 0x2000;

// The page mode a cheque prints in on a printer of type 6: ESC L (page mode), ESC W with the
// print area x 0, y 0, width 252, height 299 dots (low byte first), ESC T '3' (direction).
inline constexpr u8 SLIP_CHECK_CMD[15] = {27,  'L', 27, 'W', 0,  0,   0,  0,
                                          252, 0,   43, 1,   27, 'T', '3'};

// How long the removal wait lets a form stay in the printer before it shows error 56, and how
// long it waits for an answer to its status request before it asks again.
inline constexpr u16 REMOVE_SLIP_MS = 2000;
inline constexpr u16 SLIP_STATUS_REPEAT_MS = 500;

// Selects the slip station of the slip printer and feeds `lines` lines before the first
// printed line (a station printer: ESC c 0 4 and ESC d lines; other types: lines LF).
void SelectSlip(int lines);
// Ejects the filled slip page. next non-zero: "Continued on Page :" first, then the next
// page is selected with its P73 feed and "Page :" line, and on a serial slip port the slip
// bit of WM_PaperProblem waits for the new form (error 33).
void EjectSlip(int next);
// The page line on the slip: kind 1 "Page :" and the number, kind 0 a blank line and
// "Continued on Page :" and the number; each with the slip margin P74.
void PrintPage(int kind, int page);
// Validates an item or amount: the text (null: a validation of the last transaction, with
// the caption "Validate") with the amount (null: only the slip is checked) on the displays
// and the validation lines (or a cheque) on the slip. A text validates only when
// PrinterSelection has SEL_VALIDATE and a slip printer is set up. 1 when done or nothing to
// do; 0 refused: error 1 (a second validation of a transaction under option 149) or 33 (no
// slip printer width, no form in the printer); nothing printed then. A text validation on a
// serial station printer waits until the form is taken out (see the file comment).
int Validate(const char* text, const Bcd* amount);
// One validation on the slip of `width` characters (at most 35 a part with option 313):
// the ticket's date, time and clerk, then the register mark, the number, the text (or the
// location) and the amount (smallest currency unit, null: none).
void ValidateLine(int width, const char* text, const Bcd* amount);
// A cheque of `amount` (smallest currency unit) on the slip: the amount framed by "**",
// the first 20 characters of header lines 1 and 3 and the ticket's short date.
void ValidateCheck(const Bcd& amount);
