// Screen layout, colours and key geometry of the register screen, and its drawing.
#pragma once

#include "app/core/memory.h"

void POS_Init();
void POS_InitColors();
void POS_VgaPalette();
void POS_DrawScreen();
// The subtotal line of the register screen and the customer display's total.
void POS_Subtotal();

// Screen-state globals: the soft mode-lock position (127 = R after POS_Init) and the last
// iButton key seen (byte 0 non-zero: a new key; bytes 1-8 its identifier).
extern u16 CurrentLock;
extern u8 IButton[9];
// Set when the key pictures are to be loaded again.
extern u16 KeyBMPChanged;

// Entry line 0 or 1 of the register screen.
void POS_DisplayEntry(int line, const char* text);
// Order-list line `line`.
void POS_DisplayStr(int line, const char* text);
// Clears the inside of the order list; fills the whole screen with a colour (RGB565).
void POS_OrderClear();
void POS_Clear(u16 colour);
// Draws key k (1 to 239) released (0) or pressed (1).
void DrawKey1(int k, int state);
// The register information box of terminal models 6 and 14.
void POS_RegiInfo(int mode, int x);
