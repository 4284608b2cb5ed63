// Key input and the entry buffer: raw keys become function codes through the key tables,
// keyboard levels and touch layouts; the operator's entry E_Buf and its number.
//
// Raw key numbers (u16, from the key queue): 0-170 keyboard positions (key tables of AM),
// 171 CLEAR, 172 page down, 173 page up, 174 menu key, 175 menu caption toggle, 176-255
// menu items, 256-511 touch layout positions, 512-767 QWERTY keys, 768-1023 ASCII
// characters, 1024-1278 macro keys, 1279 serial input ready.
//
// Stored formats (data memory, file formats): a keyboard level (program file 39, descriptor
// at AM 3529: count, record size, name length, option byte) is a 26-byte name and 256 bytes
// that load into the key codes of keys 0-127 (u16 little-endian); with option bit 0 a second
// table of 256 bytes for keys 128-255 lies in file 74 at (size - 26) x (level - 1). The
// touch layouts (file 51, descriptor at AM 4346: count, size, name length) are 256
// attribute bytes, then per layout a 26-byte name and a u16 code (little-endian) per key.
#pragma once

#include <array>
#include <cstdint>

#include "app/core/memory.h"
#include "app/core/rtl_text.h"

// Main-loop poll: one waiting key through the key tables and the lock rules to ProcessKey.
void CheckKeyboard();
// The function code of a raw key, or with `attr` its attribute byte (the character or fixed
// code a key has besides its function code; for keys outside the key tables the code itself,
// and 0 for the keys that only act: 174, 175, 1279). Sets MenuSelection to 0 first.
u16 GetKey(int attr, u16 raw);
// The function code of an ASCII character typed on a serial keyboard.
u16 Get_AsciKey(u16 c);
// The key-table index of keyboard position p (0-155) on the 13 x 12 keyboard of terminal
// model 3: columns 0-7 are keys 8r + c, columns 8-12 keys 96 + 5r + (c - 8).
extern const std::array<u8, 156> KMap156;

// Keyboard level n (1-based) of file 39, or with `load` 0 and n above the level count touch
// layout n of file 51. `name` (26 bytes, may be null) receives the name ended at the name
// length, or the default name "Keyboard" with the digit of n. With `load` the key tables
// of AM are loaded and WM_KbLayout = n - 1. 0 for n 0, n above the count, a file of one
// level or a level that does not lie inside the data memory.
int ReadKeyBoard(int load, int n, char* name);
// The data-memory place of keyboard level n's record (file 39), of its second key table
// (file 74) and of touch layout n's record (file 51, behind the 256 attribute bytes); 0 when
// there is none.
std::uint64_t KeyboardLevelPlace(int n);
std::uint64_t KeyboardSecondPlace(int n);
std::uint64_t TouchLayoutPlace(int n);
// Back to the first keyboard level (or P161 when there are two or more levels and P161 is
// 1 to the count); returns the level count.
int ResetKeyboard();
// Stores `code` as the function code of key `key` (through KMap156 on terminal model 3).
void WriteTKey(int key, u16 code);
// Parses "a", "a b" or "a b c" (decimal numbers separated by single blanks) into the 5-byte
// key-information record: a as a byte, b and c as u16 little-endian. 1 when done; error 1
// and 0 for any other character, a third blank, a number too big for its field or (terminal
// models below 6) a number above 255; the record is then unchanged.
inline constexpr int KEY_INFO_SIZE = 5;
int POS_KeyInfo(u8* info, const char* text);
// Factory records of the keyboard levels: nothing to write.
void InitKeyboards();

// Entry keys: characters 32-255, CLEAR (1), "00" (6), "000" (7), backspace (18), shift
// (23), hexadecimal backspace (24), decimal point (29). 1 when `code` was taken here.
int CheckEntry(u16 code);
// Appends character c to E_Buf (64 characters at most; at most 7 digits after a decimal
// point); 0 with error 1 when refused.
int KeyToE_Buf(u8 c);
// WM_EntryNumber of an entry that is no whole number below MAXLONG.
inline constexpr u32 ENTRY_NO_NUMBER = 0xFFFFFFFFu;
// Turns E_Buf into WM_EntryBcd and WM_EntryNumber (ENTRY_NO_NUMBER when the entry is no
// whole number below MAXLONG). 0 for an entry of more than 16 characters in lock R or M (outside
// text entry and the programming view); else 1.
int GetEntry();
// 1 when the entry is a number that GetEntry has put into WM_EntryBcd: no letter or other
// character was typed and it has at most 16 characters. A handler that takes the entry as
// a price, amount or quantity refuses any other entry (error 1), since WM_EntryBcd then
// still holds an earlier number.
int EntryIsNumber();
// E_Buf to its cleared state: blanks, "0" as the last character, length, decimal count
// and alpha flag 0.
void ClearEntry();
// Shows the entry: in the programming views (window modes 3 and 4) on the line under the
// cursor line, which an empty entry gives back to its own text; otherwise on the operator
// display and the external operator display.
void DisplayEntry();
// The whole-number entry as an amount with the money decimals and the decimal mark of
// option 2, right-aligned in `width` places; `out` holds width + 1 bytes.
void DisplayDeciEntry(char* out, int width);
// With two or more characters whose last two are hexadecimal digits: the character before
// the last becomes their value and the alpha flag is set (the backspace that follows removes
// the last one). 1 when done.
int CheckHexEntry();

// The right-to-left form of Arabic texts (ConvertEntry2Arab and its helpers) is in
// app/core/rtl_text.h, included above.

// After every key: the simplified touch screen of option 113.
void JLiteScreen();
// The easy-programming state number on the operator display.
void DisplayEasyMode();
// The programming editor of the keyboard levels (program number 49: the touch layouts).
// mode 0 shows line `line`, 1 takes the entry into it, 2 selects the level numbered by the
// entry, 3 asks whether the line exists. Lines: 0 level number, 1 name, then for key k
// (0-255) 2 + 3k its code, 3 + 3k its key text, 4 + 3k its key information (touch layouts:
// 2 + k the code). 0 past the last line or on an error (6: no such level; 1: a bad entry;
// 4: no PLU with the entered code), 2 for a line that does not exist here, else 1.
int ProgKeyBoard(int mode, char* text, int line);
