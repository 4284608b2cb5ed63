// The customer display of the service program: the display on the subcontroller board,
// driven wholly by board commands (drv_lib.h). Without a display (type 0) nothing is sent.
//
// Types: 'A' a character display, 'R' and 'S' graphic displays; the board's identify answer
// ("GI") gives the type, the lines and the characters per line.
#pragma once

#include "service/hal_dalvex.h"

namespace dvs {

inline constexpr u8 LCD_TYPE_TEXT = 'A';      // character display (shown as the VFD 140 x 16)
inline constexpr u8 LCD_TYPE_GRAPHIC = 'R';   // graphic display 192 x 32
inline constexpr u8 LCD_TYPE_GRAPHIC2 = 'S';  // graphic display 192 x 64

// The display found by LCD_Init: its type (0 none), lines and characters per line; the last
// contrast answer.
extern u8 lcd_type;
extern u8 line_disp;
extern u8 char_line;
extern u8 lcd_contrast[8];

// "GI": type, lines and characters from the answer (bytes 0, 2 and 3); type 0 when no answer
// comes.
void LCD_Init();
u8 LCD_Get_Type_Display();
// Characters per line + 256 x lines; 0 without a display.
u16 LCD_Get_Param_Display();
// The text at the cursor: graphic displays "GS" with the text and its 0, the character
// display "GX" with the text alone (at most 255 characters).
void LCD_WriteString(const char* text);
// "GC" with the character, on any display.
void LCD_WriteChar(u8 c);
// Graphic displays "GK" [line, column]; the character display goes home (character 11) and,
// for a line other than 0, to the next line (character 10); it has no column.
void LCD_SetCursor(u8 line, u8 column);
// The cursor to the line's start, then the text.
void LCD_WrLine(u8 line, const char* text);
// Graphic displays: "GP" [1, mode].
void LCD_SetMode(u8 mode);
// Graphic displays "GE"; the character display character 12.
void LCD_Clear();
// Graphic displays: "GY" [value]; LCD_Get_Contr "GZ", the first answer byte (0 for other
// displays or without an answer).
void LCD_Set_Contr(u8 value);
u8 LCD_Get_Contr();

}  // namespace dvs
