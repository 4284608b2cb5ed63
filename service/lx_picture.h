// Pictures of the service program: JPEG files drawn on the screen (boot and shutdown
// pictures, "-dp", the pictures of the menus), BMP files drawn and read, the register's BMP
// logos and table maps converted to JPEG ("-cp"), and the screen written as JPEG or BMP.
//
// JPEG coding is done by the system's libjpeg, loaded for each operation and released after
// it (common/jpeg_lib.h); BMP files are read and written by the program itself
// (common/bmp.h). Paths are terminal paths, mapped under the root. Files written (the
// converted pictures and the dumps) replace a file of the same name whole.
#pragma once

#include <string>

#include "common/pixels.h"
#include "service/hal_dalvex.h"

namespace dvs {

// The x that asks for a picture centred on the screen (common/pixels.h).
using ::PICTURE_CENTRED;

// Loads libjpeg with its decoding and encoding entry points: 0, or -1 (messages printed).
int FBJ_Jpeg_Open_Lib(const char* path);
void FBJ_Jpeg_Close_Lib();

// Draws a JPEG file at (x, y) in at most max_width x max_height pixels (and the screen):
// x = PICTURE_CENTRED centres it, drawing from its top and bottom rows towards the middle,
// two rows a pass; otherwise rows from the top, one a pass; 1 ms pause after each pass. An
// x (y) too far right (down) for the width (height), or negative, becomes 0. 1 drawn, 0 not
// (library, file or memory missing, or a picture that cannot be decoded).
int FBJ_Jpeg(int x, int y, int max_width, int max_height, const char* file);
// The picture's width (what 1) or height (what 2) from its header; 0 on any failure.
int FBJ_Picture_Get_Info(const char* file, int what);
int FBJ_Jpeg_Get_Width(const char* file);
int FBJ_Jpeg_Get_Height(const char* file);

// Converts a BMP file of 16, 24 or 32 bits to a JPEG of quality 100 beside it, its extension
// replaced by ".jpg" (and `path` changed to that name); prints "bmp picture is %i x %i with
// %i bit". 16-bit pixels are RGB565, 24-bit ones blue, green, red, 32-bit ones take red,
// green and blue from their bytes 3, 2, 1. 1 done; 0 when the file cannot be read, is not a
// picture with rows (height 0, rows shorter than the width's pixels), has 8 bits or fewer,
// ends early, or the JPEG cannot be written (an old JPEG of that name is then left as it
// was).
int FBJ_Convert_BMP_to_JPG(std::string& path);
// The drawing screen as a JPEG file of quality 100; 1, or 0.
int FBJ_ScreenDump(const char* path);

// Draws a BMP file with the placement rules of FBJ_Jpeg (rows from the top, no pause); the
// row length is (file size - data offset) / height, both from the headers, so padded rows
// are read as the file pads them; 4-byte pixels are taken from their second byte on. 1
// drawn, 0 when the file is missing or no picture with rows.
int VGA_BitMap(int x, int y, int max_width, int max_height, const char* file);
// The 14-byte file header and the 40-byte information header into `buffer`; 1, or 0.
int VGA_BitMap_Read_Head(const char* file, u8* buffer);
int VGA_BitMap_Read_Info(const char* file, u8* buffer);
// One field each; 0 when the file cannot be read.
int VGA_BitMap_Get_Width(const char* file);
int VGA_BitMap_Get_Height(const char* file);
int VGA_BitMap_Get_ColorDeep(const char* file);
u32 VGA_BitMap_Get_Offset(const char* file);
u32 VGA_BitMap_Get_FileSize(const char* file);
// The drawing screen as a BMP file: 24 bits on 32-bit screens, 16 (RGB555) on 16-bit ones;
// 1, or 0.
int VGA_ScreenDump(const char* path);

}  // namespace dvs
