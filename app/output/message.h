// Message windows: the modal window of 440 x 200 pixels over the register screen in which
// the register asks its questions and shows notices and progress notes (with option 321).
//
// The window only draws and remembers its buttons; the answer travels as a key: a touch on a
// button becomes a QWERTY position (39 the Enter key for yes, 52 the Clr key for no, 58 the
// Space key for exit) that goes into the key queue, where the waiting code reads it. One
// window at a time: a new one closes the one before. Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "app/core/jbcd.h"

// Window kinds (the first argument): 0 close, 1 query, 2-9 and 102-104 open a window.
//   3, 103, 6  yes and no          4, 104   yes, exit and no (moved by 2 x W_key[0])
//   7          exit, answers yes   9        no buttons, answers yes and no
//   2, 5, 8, 102 and others: exit, answers no
// Kinds 5 and 6 take their own font sizes: the title's first byte is its font size, the text
// an 84-byte record of two 42-byte halves, each a font byte and a line of up to 41
// characters (byte 43 0: one line). Kinds of 100 and above show a number.
inline constexpr int WIN_CLOSE = 0, WIN_QUERY = 1;
// Button sets, kept in VGA.buttons while a window is open.
inline constexpr u8 WIN_BUTTON_NO = 0, WIN_BUTTONS_YES_NO = 1, WIN_BUTTONS_YES_EXIT_NO = 2,
                    WIN_BUTTON_YES = 3;
// The answers: QWERTY positions.
inline constexpr int WIN_ANSWER_YES = 39, WIN_ANSWER_NO = 52, WIN_ANSWER_EXIT = 58;
inline constexpr int WIN_W = 440, WIN_H = 200;

// Opens (kind >= 2), closes (kind 0) or asks for (kind 1) the message window. Returns
// non-zero when a window was opened or, for kind 1, when one is open; else 0. While the
// warning of the register shows (WM_Warning 2) nothing is done and 0 returned; without
// option 321 any window is closed and 0 returned. Texts are NUL-terminated (title: at most 25
// characters shown, null for none; text: two lines of at most 25). For kinds of 100 and
// above the text is a number, shown without its leading blanks.
int POS_WinMessage(int kind, const char* title, const char* text);
// A window of kind 100 and above showing the number `number` (no grouping).
int POS_WinMessage(int kind, const char* title, const Bcd& number);
// The title and the text of a window of kind 5 or 6 made of lines and their font sizes
// (0-3; bit 0 doubles the width, bit 1 the height): the title its font byte and its line,
// the text the 84-byte record (an empty second line: one line). Lines are cut to 41
// characters; the font bytes are never 0, so the title stays a string.
std::string OwnFontsTitle(u8 font, std::string_view line);
std::string OwnFontsText(u8 font1, std::string_view line1, u8 font2, std::string_view line2);
// The answer of the open window's buttons at a point: a QWERTY position, or 0 when the point
// is on none (or no window is open).
int WinMessageAnswer(int x, int y);
