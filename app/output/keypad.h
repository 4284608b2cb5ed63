// The pop-ups over the key field of the register screen: the on-screen QWERTY keyboard
// (qwerty.cpp), the numeric keypad and the pop-up menus (keypad.cpp), and the redraw of the
// key side after a change.
//
// QWERTY positions: 65 keys in 5 rows of 13, position p (1-65) in row (p - 1) / 13. The
// position code is also the form in which the keys of a USB keyboard and the answer buttons
// of the message windows reach the key queue: a position p is queued as key 512 + p, which
// the key input turns into a function code through Get_Qwerty. The USB function keys F1-F12
// are queued as 1024-1035 in locks R and M.
//
// The layout bytes (POS_QWERTY_CODE) are characters of the register's code page (1252 for
// the Western layouts, 1250 for the Czech and the Slovenian-Croatian ones, 1251 and 1256 for
// the national letters) or the control bytes 1-13 of the function keys. Main thread only.
#pragma once

#include <array>

#include "app/core/memory.h"

// --- Pop-up state ------------------------------------------------------------------------
// KeyPadDown: bit 0 QWERTY open, bit 1 shift, bit 2 keypad open on the left, bit 3 keypad
// open on the right.
inline constexpr u16 KEYPAD_QWERTY = 0x01, KEYPAD_SHIFT = 0x02, KEYPAD_LEFT = 0x04,
                     KEYPAD_RIGHT = 0x08;
extern u16 KeyPadDown;
// The KeyCode that opened the QWERTY outside programming (the Enter key gives it back).
extern u16 KeyPadKeyCode;
// The pop-up menu: 0 none, 1 open, 2 with an up arrow, 3 with a down arrow, 4 both; its
// entries a row (1-7) and the function code behind each entry (key 177 + i).
extern u16 MenuDown;
extern u16 M_col;
inline constexpr int MENU_KEYS = 68;
extern u16 MenuKeys[MENU_KEYS];
// The menu's text and face colours; the key numbers of the search button and of the
// condiment key that opened a menu.
extern u16 MenuFCol, MenuBCol;
extern u16 ABC_KeyNo, Condi_KeyNo;

// --- Tables ------------------------------------------------------------------------------
inline constexpr int QWERTY_POSITIONS = 65;
inline constexpr int QWERTY_COLUMNS = 13;
inline constexpr int QWERTY_LAYOUT_SIZE = 85;
// Layout 0 US, 1 German, 2 Spanish, 3 Swedish, 4 Danish-Norwegian, 5 Czech, 6 French, 7 the
// Latin layout used with the Cyrillic letters, 8 Slovenian-Croatian (P129; 9 and above use
// layout 0). Each layout in index order: 20 shifted symbols, then the unshifted keys of the
// five rows with the control bytes.
inline constexpr int QWERTY_LAYOUTS = 9;
extern const std::array<u8, QWERTY_LAYOUTS * QWERTY_LAYOUT_SIZE> POS_QWERTY_CODE;
// The national letters of positions 14-25, 27-37 and 40-49 (code pages 1251 and 1256).
inline constexpr int NATIONAL_LETTERS = 33;
extern const u8 CYR_KEYCODE[NATIONAL_LETTERS];
extern const u8 ARAB_KEYCODE[NATIONAL_LETTERS];
// The function keys of the control bytes 1-13: their labels and function codes.
inline constexpr int FKEYS = 13;
extern const char FKEY_TXT[FKEYS][6];
extern const u8 FKEY_CODE[FKEYS];
// Linux input key codes 0-112 of a USB keyboard to QWERTY positions (0: none).
inline constexpr int USB_KEY_CODES = 113;
extern const std::array<u8, USB_KEY_CODES> Key_Set1_102;
// The numeric keypad: 13 labels ("  7" ... "  .", "=") and their characters or codes.
inline constexpr int KEYPAD_KEYS = 13;
extern const char KEY_PAD_STR[KEYPAD_KEYS][4];
extern const u8 KEY_PAD_CODE[KEYPAD_KEYS];

// --- QWERTY (qwerty.cpp) -----------------------------------------------------------------
// The layout byte of a position (a character or a control byte 1-13), 0 for none. shift 0
// gives the key's own character (letters in upper case), 1 its shifted one.
u8 Qwerty_Code(int position, int shift);
// The KeyCode of QWERTY position `position` as the key input reads it (also stored as the
// current KeyCode): the character with the pop-up's shift, a control its function code
// (the arrows only in programming), Enter the subtotal key in easy-programming text entry or
// else, outside programming, the code that opened the pop-up; Shift and positions outside
// 1-65 give 0.
u16 Get_Qwerty(int position);
// A character typed with the pop-up's shift on, back to its digit: the first 10 shifted
// symbols of the layout give "1"-"9" and "0", lower-case letters become upper case.
u8 CheckQwertyCode(u8 c);
// One QWERTY or USB-keyboard key into the key queue. Bit 15 clear: a position of the
// pop-up or a window button (Shift toggles the pop-up's shift, others are queued as
// 512 + position). Bit 15 set: a USB keyboard key, the low 15 bits its Linux key code (99
// writes a screen dump; F1-F12 in locks R and M are queued as 1024-1035; the rest through
// Key_Set1_102).
void Process_Qwerty(u16 code);
// The QWERTY pop-up: mode 0 open and draw, 1 a touch (button bit 0 pressed, at C_x, C_y),
// 2 close, 3 redraw (after shift). Mode 1 returns 0 when the pop-up took the touch, 1 when
// it belongs to the rest of the screen; the others return 0.
int POS_qwerty(int mode, int button);

// --- Keypad, menus and the key side (keypad.cpp) -----------------------------------------
// The numeric keypad. Mode 0 opens it on the half of the screen away from x (title: up to
// 23 characters, may be null) with an empty entry; mode 1 takes a touch at (x, y) (button
// bit 0 pressed). The digits and the point go into the entry buffer (at most 8 characters,
// one point); returns 1 when the keypad is finished (the "=" key, "C" on an empty entry, or a
// touch outside it, which empties the entry), else 0.
int POS_KeyPad(int mode, int button, int x, int y, const char* title);
// The pop-up menu over the main key grid. n 0 closes it; 1 opens it with the caption
// `text` (its first two bytes flag the arrows: 0x1E first an up arrow, 0x1F second a down
// arrow; the caption follows), 999 opens the bar alone; 2-64 set entry n (key 175 + n) to
// `text` (from its third character) and draw it.
void ShowMenu(int n, const char* text);
// Redraws the key side after a change of mode or text entry: the whole screen when the
// screen type changed; with the on-screen keyboard the QWERTY opened or closed by the mode;
// else every key.
void ReDrawKey();
