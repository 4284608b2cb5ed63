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

// Characters per line of the mechanism (42 for types it does not list).
int PRN_Get_Param_Printer();
int PRN_Chars_Per_Line(u8 type);
// "LN" [n, text, 0]: what the printer prints after a power failure cut a job; "LM" [n].
int PRN_Set_Parameter_Restart(u8 n, const char* text);
int PRN_Set_Print_Restart(u8 n);
// "LS": the print state (first byte, 0 idle; 0 without an answer) and the printer state
// (second byte; 1 without an answer).
u8 PRN_Get_Druckstat();
u8 PRN_Print_Stat();
// The text as one print job, a line feed added when it does not end with one. A job the
// board refuses because its print buffer is full is offered again once the buffer has
// drained (for at most PRN_FULL_WAIT_MS), so no line is lost on a long print-out.
inline constexpr u32 PRN_FULL_WAIT_MS = 2000;
int PRN_Print(const char* text);
// Three bytes of printer data (on COM2 without an internal printer).
int PRN_Print_Cmd(u8 a, u8 b, u8 c);
// Five line feeds (on COM2 five CR LF pairs); ESC 'm' partial and ESC 'i' full cut.
void PRN_Receipt_FF();
void PRN_Local_Part_Cut();
void PRN_Local_Full_Cut();
// Logo n (0 or 1) in double size and inverted: 0x1C '%' with 112 + n or 128 + n.
int PRN_Print_Logo_Graf_Double(int n);
int PRN_Print_Logo_Graf_Invers(int n);

// The tests' print routes. Serv_Print_Line: on the internal printer, or, without one (type
// 0), as text on COM2 with CR before every LF and a closing CR LF when the text has no line
// end. Serv_Print_wCount: PRN_Print, counted in serv_line_count. Serv_PrintDisplay_Line:
// Serv_Print_Line and the same line on the screen's text console.
extern int serv_line_count;
void Serv_Print_Line(const char* text);
void Serv_Print_wCount(const char* text);
void Serv_PrintDisplay_Line(const char* text);
// Printer data as it stands, or on COM2 without an internal printer.
void Serv_Print_Data(const u8* data, u16 len);
// Logo n normal, then inverted.
void Serv_Print_Logo(int n);
// The Cutter button of the test screens: "LW" [0] on mechanisms PRN_CAPD247 and PRN_CAPD347,
// nothing on the others.
void Serv_Test_Cutter();

}  // namespace dvs
