// Fonts of the screen and text drawing: the built-in 8 x 16 glyphs (characters 30-255
// replaced from the resource file jpos10.jrf), the double-byte GB2312 glyphs of the PC Screen
// Font file gb-16.psf, text drawing on the framebuffer, column dot patterns for the graphic
// customer display and the font viewer of programming.
//
// File formats read (not written): jpos10.jrf (bytes 0-14 the version text, u16 little-endian
// at 72 = glyph table offset + 32768, 226 glyphs of 16 bytes for characters 30-255) and the
// PC Screen Font version 1 file (magic 0x36 0x04; mode byte; height byte; mode 4 and above:
// width byte and u32 little-endian glyph count, glyphs from byte 9; below 4: 256 glyphs, 512
// for modes 1 and 3, 8 pixels wide, from byte 4; a file without the magic: 256 headerless
// 16 x 16 glyphs). Main thread only.
#pragma once

#include <cstdio>

#include "app/core/memory.h"

inline constexpr int GLYPH_BYTES = 16;   // one byte a row, top row first, bit 7 leftmost
extern u8 (&VgaFont)[256][GLYPH_BYTES];  // the built-in glyphs (common/font8x16.h) at start
extern char FontVersion[16];             // 15 characters and a NUL

// The PC Screen Font: the open file (null when none), glyph count, glyph size in pixels,
// where the glyphs begin, bytes a row and a glyph. A glyph is at most PSF_MAX_GLYPH bytes.
inline constexpr int PSF_MAX_GLYPH = 72;
extern std::FILE* PSF_File;
extern u32 mNumChars, mWidth, mHeight, mDataOffset, mWidthBytes, mByteLen;
extern u8 mpBuf[PSF_MAX_GLYPH];

// The cells of one rendered text line (16 bytes a cell, up to 81 cells).
inline constexpr int PSF_CELLS = 81;
extern u8 PSF_line[PSF_CELLS][GLYPH_BYTES];

// Loads characters 30-255 from jpos10.jrf in the data folder; 1, or 0 when the file cannot
// be opened or holds no complete glyph table (the built-in glyphs then stay).
int InitFont();
// 1 opens gb-16.psf and reads its header (a header that promises glyphs larger than
// PSF_MAX_GLYPH bytes or of no size is refused: the file is not kept open); 0 closes it.
void PSF_Command(int open);
// Draws a text (at most 80 characters) at the text cursor of VGA; the cursor does not move.
void VGA_Puts(const char* text);
// Renders n bytes of text (up to a NUL) into PSF_line / into `cells` (room for n cells);
// returns the number of cells.
int VGA_PSFFont(const char* text, int n);
int GET_PSFFont(const char* text, u8 (*cells)[GLYPH_BYTES], int n);
// Column dot patterns of up to n (at most 17) characters: 8 columns a cell, 2 bytes a column
// (rows 0-7 and 8-15, top row in bit 7); `out` has room for 16 * n bytes; characters past
// the text are zero.
void DOT_PSFFont(u8* out, const char* text, int n);
// Draws glyph `glyph` of the font file at the text cursor.
void PSF_Char(u32 glyph);
// The font viewer of programming (program 211, 212 doubled); 0 without the font file.
int PSF_Font();
