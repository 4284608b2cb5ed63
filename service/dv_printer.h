// The printer layer of the service program: the internal receipt printer on the
// subcontroller board, driven by the board's printer commands (drv_lib.h). Its mechanism type
// is byte 11 of the board's information block (DBG_InfoBlock); 0 means no internal printer.
#pragma once

#include "service/hal_dalvex.h"

namespace dvs {

// The mechanism types the settings can choose: 58 mm and 80 mm paper.
inline constexpr u8 PRN_CAPD247 = 104;
inline constexpr u8 PRN_CAPD347 = 105;
// Energy levels (print darkness) 0 to PRN_LEVEL_MAX.
inline constexpr u8 PRN_LEVEL_MAX = 7;

// The mechanism type as the information block holds it.
u8 PRN_Get_Type_Printer();
// The mechanism's name (PRN_TYPE_STR), "not found" for a type it does not hold.
const char* PRN_Get_Type_String();
// "LI" [type]: the printer set up as that mechanism; the answer's first byte becomes the
// type. 1 when acknowledged, else 0 (the type left as it was).
int PRN_Init_Printer(u8 type);
// "LL" [255]: the energy level, 0 when no answer comes.
u8 PRN_GetEnergy_Level();
// "LL" [level]; 1 when acknowledged, else 0.
int PRN_SetEnergy_Level(u8 level);
// "LE" with `len` bytes of printer data (ESC/P control codes and text): 1 when the board's
// answer says the printer is idle with them (its first byte after the ACK is 0), else 0 (also
// without an answer).
int PRN_Print_ESCP(const u8* data, u16 len);

// Prints logo n (0 or 1) of the printer: 0x1C '%' '0' + n as printer data; 1 when printed.
int PRN_Print_Logo_Graf(int n);
// "LJ" [n]: the logo's information (common/printer_logo.h, LOGO_INFO_SIZE bytes) into `out`;
// 1, or 0 (out cleared) without an answer.
int PRN_Read_Logo_Info(int n, u8* out);
// "LK" [n, line (2, low byte first)]: the line's bytes (at most 256) into `out` when fewer
// than `size`: their count; 0 on failure.
int PRN_Read_Logo_Line(int n, int line, u8* out, int size);

}  // namespace dvs
