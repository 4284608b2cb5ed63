// The service program's two text outputs: the customer display on the subcontroller board,
// driven wholly by board commands (drv_lib.h; without a display, type 0, nothing is sent), and
// the text console, a framed rectangle of the screen into which lines scroll (lx_vga.h).
//
// Display types: 'A' a character display, 'R' and 'S' graphic displays; the board's identify
// answer ("GI") gives the type, the lines and the characters per line.
//
// Console: DSC_MAX_LINES lines of DSC_MAX_COLUMNS characters at most, a 10-pixel margin inside
// the frame; dsc_buffer keeps the text of every visible line (each line 0-terminated).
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

// --- Text console ---------------------------------------------------------------------------
inline constexpr int DSC_MAX_COLUMNS = 80;
inline constexpr int DSC_MAX_LINES = 50;
inline constexpr int DSC_LINE_SIZE = DSC_MAX_COLUMNS + 1;
inline constexpr int DSC_MARGIN = 10;
// Line pitch and character width in pixels by font number 0-3 (the font number is the
// graphics layer's font size: bit 0 doubles the width, bit 1 the height).
inline constexpr int DSC_LINEDIFF[4] = {15, 15, 30, 30};
inline constexpr int DSC_CHARDIFF[4] = {8, 16, 8, 16};

// The rectangle, font, colours (RGB565), the cursor in pixels, the line being written and
// the limits of the console set up last.
extern int dsc_xpos, dsc_ypos, dsc_xsize, dsc_ysize;
extern int dsc_font;
extern u16 dsc_fcolor, dsc_bcolor;
extern int dsc_curx, dsc_cury;
extern int dsc_line;
extern int dsc_maxcol, dsc_maxline;
extern char dsc_buffer[DSC_MAX_LINES * DSC_LINE_SIZE];

// Sets the console up: the rectangle with the corners (x, y) and (x + width, y + height)
// outlined in the text colour, font `font` mod 4, the buffer cleared, the cursor at the first
// line. Columns (width - 20) / character width, at most 80; lines (height - 20) / line pitch,
// at most 50; a rectangle too small for one gives 0 of them, and such a console takes no text.
void DSC_Init(int x, int y, int width, int height, u16 fcolor, u16 bcolor, int font);
// Sets the console up as DSC_Init does, then writes again the lines the console held, so that
// a screen drawn anew keeps what its console said (a console with fewer lines keeps the last
// ones; a narrower one splits them as DSC_Write_Line does).
void DSC_Init_Keep(int x, int y, int width, int height, u16 fcolor, u16 bcolor, int font);
// Forgets the lines the console holds; nothing is drawn.
void DSC_Forget();
// Writes a line; a text longer than the columns goes as two lines, the first as many
// characters as there are columns, then the rest. Whenever the line count reaches the limit
// the console scrolls, so the last line stays free for the next text.
void DSC_Write_Line(const char* text);
// Draws the text (at most 80 characters) at the cursor, keeps it as the current buffer line,
// and moves to the next line. Nothing once the line count has reached the limit.
void DSC_Output_Line(const char* text);
// Moves every line up by one: the first is dropped, the last screen and buffer line are
// blanked and the cursor stands on it. Nothing on a console without lines.
void DSC_Scroll_Screen();

}  // namespace dvs
