// The settings menu of the service centre: touch calibration, the printer's logos, type and
// energy level, the TFT backlight, the customer LCD's contrast, the character set of screen,
// customer display and printer, and the default logos written into the printer. Each change
// of backlight, contrast, energy level or printer type is applied at once and written to
// "/home/root/dv_settings.ini" (KEY=value lines: TFT_BACKLIGHT 1-8, LCD_CONTRAST,
// PRN_ENLEVEL 0-7, PRN_TYPE 104 or 105), from which "-ls" applies them at boot.
//
// Font files (in the font folder, one pair per character set): the screen font is 16384
// bytes, its 16-bit little-endian word at 72, less 0x8000, the offset of the 8 x 16 glyphs of
// characters 30 to 255 (16 bytes each, a row a byte, the highest bit leftmost). The printer
// font is 32768 bytes; bytes 65 (high) and 66 (low), less 0x8000, give the offset of the
// 16 x 24 printer characters 32 to 255 (48 bytes each: 24 rows of two bytes, low byte first,
// lowest bit leftmost), bytes 86 and 87 that of the 10 x 16 customer-display characters 30 to
// 255 (20 bytes each: 10 columns of the upper 8 pixels, then 10 of the lower 8, lowest bit on
// top). A file of another size, or whose tables do not lie wholly inside it, is neither
// previewed nor used.
//
// Default logo file "lo_brel3.jrl" (font folder, at most 32768 bytes): the entry of letter c
// lies at the 24-bit big-endian number at byte c - 1, less 0x8000. Entry: bytes 2 and 3 the
// height in lines (high byte first), byte 4 the width in bytes, byte 5 the packing (0: no
// logo), the packed lines from byte 8: with packing 2 a byte with bit 7 set stands for
// (byte & 127) copies of the next byte, with any other packing a byte with both top bits set
// for (byte & 63) copies; other bytes stand for themselves. An entry whose header or lines
// leave the file, or whose runs leave a line, is not sent.
#pragma once

#include <vector>

#include "service/hal_dalvex.h"

namespace dvs {

inline constexpr const char* SETTINGS_FILE = "/home/root/dv_settings.ini";
inline constexpr u32 SCREEN_FONT_SIZE = 16384;
inline constexpr u32 PRINTER_FONT_FILE_SIZE = 32768;
inline constexpr int CHARACTER_SETS = 10;

// Writes `key` = `value` into the settings file, which "-ls" applies at boot; a file that is
// missing or empty is made with that line. false when it could not be written.
bool DV_Save_Setting(const char* key, int value);

// The character sets: the screen (and customer-display) font file and the printer font file.
extern const char* const DIS_FONT_FILE[CHARACTER_SETS];
extern const char* const PRN_FONT_FILE[CHARACTER_SETS];

// The 256 glyphs of the screen font with characters 30 to 255 of the screen font file
// `file` (a path) in place of the built-in ones: true; false (the built-in glyphs) when the
// file is not a screen font whose table lies inside it.
bool DV_Load_Screen_Font(const char* file, u8 (*glyphs)[16]);
// Where the printer's and the customer display's characters lie in a printer font file of
// `size` bytes: true with both offsets, false when the file is no printer font or a table
// leaves it.
bool DV_Printer_Font_Tables(const u8* file, u32 size, u32& printer, u32& display);
// The character table of 256 glyphs at design (x, y) (portrait (px, py)): the header
// "0x 1x ... Fx" and rows "0" to "f", 24 pixels a column, 18 a row.
void DV_Draw_Font_Table(int x, int y, int px, int py, const u8 (*glyphs)[16]);

// The logo entry for the printer type `type` unpacked from the logo resource `file`: its
// width in bytes, and its lines one after the other into `lines`. false (nothing) when the
// entry has no packing, or its header, its lines or a run leave the file or a line.
bool DV_Unpack_Logo(const u8* file, u32 size, u8 type, int& width, int& height,
                    std::vector<u8>& lines);

}  // namespace dvs
