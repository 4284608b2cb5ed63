// Pictures, key bitmaps, logos and table-map files.
//
// JPEG pictures are decoded by the system's libjpeg, loaded for each picture and released
// after it (common/jpeg_lib.h says which library). BMP pictures are read by the register
// itself.
//
// File formats (must not change):
// - jpos.j65, the key bitmaps: eight screen stores of equal size (by terminal model, doubled
//   with 16-bit pictures), store s at s * size; key n's picture at n * slot size in its
//   store, row by row, one byte (a colour number) or one u16 little-endian (RGB565) a pixel.
// - jmap1.map to jmap8.map: table records of TABLE_RECORD_SIZE bytes one after another; a
//   record whose first u16 is 0 is empty and never written.
#pragma once

#include "app/core/memory.h"

// Decodes a JPEG file (data folder, or an absolute terminal path) and draws it at (x, y) in
// at most width x height pixels; x = 65535 centres it, opening from the edges. 1 when drawn,
// also after a decoding error whose message stands on the screen (a damaged, truncated or
// oversized picture draws nothing of itself); 0 when the file is missing or empty or the
// library cannot be used.
int FBJ_Jpeg(int x, int y, int width, int height, const char* file);
// The picture's width (what 1) or height (what 2) from its header; 0 on any failure.
int FBJ_Picture_Get_Info(const char* file, int what);
int FBJ_Jpeg_Get_Width(const char* file);
int FBJ_Jpeg_Get_Height(const char* file);
// Loads the library at `path` and looks its functions up: 0, or -1 (message printed).
int FBJ_Jpeg_Open_Lib(const char* path);
void FBJ_Jpeg_Close_Lib();

// Logo pictures of the slide show and the moving screen logo's position and counter.
extern const char JPOS_LOGO_FILES[4][12];
extern u16 x_logo, y_logo, logo_count;
// The screen logo: slide show, "jlogo.jpg" or the one-bit logo of the data memory (128 x 64
// dots, 16 bytes a row, at `logo_offset`) in `colour`.
void VGA_Logo(int x, int y, int colour, u32 logo_offset);

// The key picture store of the current key screen (KEY_MAP_SIZE bytes), the key-screen
// load flag, and the reload flag: set when the key pictures are to be loaded again (the
// next key picture drawn loads them).
inline constexpr u32 KEY_MAP_SIZE = 974246;
extern u8* KeyMapPtr;
extern u16 KeyScreenLoad;
extern u16 KeyBMPChanged;
// The key screen whose pictures the store holds (-1 none yet).
extern int KeyBmpScreen;
// mode 2 opens (creating) the key-bitmap file and loads the store of `screen`, 0 loads a
// screen's store, 1 writes it back. 1, or 0 when the file cannot be created or opened or the
// screen is not 0-7.
int POS_InitKeyBmp(int mode, int screen);
// Draws key `key`'s picture at (x, y): 0 when it would leave the screen or its slot lies
// beyond the store, else 1.
int VGA_KeyBitMap(int screen, int key, int x, int y);

// Table maps 0-7: reads (write 0) up to `count` records into `records` or writes the
// non-empty ones of `count` records; 1, or 0 for a map above 7 or a file that cannot be
// opened or written.
inline constexpr int TABLE_RECORD_SIZE = 15;
int HW_TableMap(int write, int map, u8* records, int count);

// Draws an uncompressed BMP file (data folder, or an absolute terminal path) at (x, y) in at
// most width x height pixels; x = 65535 centres it. 1 when drawn, 0 when the file is
// missing or not a picture this register can draw.
int VGA_BitMap(int x, int y, int width, int height, const char* file);
