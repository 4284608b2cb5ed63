// Pop-up keypads, the QWERTY pop-up and the key side of the register screen.
#pragma once

#include "app/core/memory.h"

// Pop-up state: bit 0 QWERTY open, bit 1 shift, bit 2 keypad open on the left, bit 3 on the
// right; the KeyCode that opened the QWERTY outside programming.
inline constexpr u16 KEYPAD_LEFT = 0x04, KEYPAD_RIGHT = 0x08;
extern u16 KeyPadDown;
extern u16 KeyPadKeyCode;
// The pop-up menu: 0 none, 1 open, 2 with an up arrow, 3 with a down arrow, 4 both; its
// entries a row (1-7) and the function code behind each entry (key 177 + i).
extern u16 MenuDown;
extern u16 M_col;
inline constexpr int MENU_KEYS = 68;
extern u16 MenuKeys[MENU_KEYS];
// The QWERTY pop-up: 0 open and draw, 1 a touch, 2 close, 3 redraw.
int POS_qwerty(int mode, int button);
// The KeyCode of QWERTY position `position` (also stored as the current KeyCode).
u16 Get_Qwerty(int position);
// The numeric keypad: mode 0 opens it on the half of the screen away from x (title: up to
// 23 characters, may be null) with an empty entry; mode 1 takes a touch at (x, y) (button
// bit 0 pressed); 1 when the keypad is finished ("=", "C" on an empty entry, or a touch
// outside it, which empties the entry), else 0.
int POS_KeyPad(int mode, int button, int x, int y, const char* title);
// Redraws the touch keys and pop-ups after a change.
void ReDrawKey();
// Shows the menu screen again (0, 0 after a sale).
void ShowMenu(int mode, int item);
// One QWERTY or USB-keyboard key into the key queue: bit 15 clear a position of the pop-up
// or a window button, bit 15 set a USB keyboard key (the low 15 bits its input key code).
void Process_Qwerty(u16 code);
