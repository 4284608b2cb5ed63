// The drawer file (program file 25, key codes 800-899, PC-link file 800): the cash drawers
// and the drawer keys (no-sale, prompted number, cash declaration, loyalty card), the drawer
// totals, the opening of the drawers, and the prompted numbers that many keys print and
// store on the ticket.
//
// Stored record (data memory, file format), fields in this order: name (name length of the
// descriptor at AM 3063), u16 print routing (PrinterSelection bits), u16 function word, u8
// currency link (only while the currency file has records), the declared amount (only with
// bit 0 of the descriptor's option byte, AM 3128: a u32 in the smallest currency unit, or,
// when the records keep Bcd digits (AM_NumFormat bit 0), the 8 digit bytes of a Bcd); the
// totals at the place the descriptor gives.
//
// A prompted number in the transaction buffer (file and wire format, stored with the key
// code of the function that asked for it; "byte 0" is the record's flag byte, bytes 1-8
// the record bytes 3-10):
//   - an entry of at most 16 characters, all digits: one record, byte 0 the length, bytes
//     1-8 the digits packed as a Bcd's (least significant byte first);
//   - any other entry: a chain of records of 8 characters each, the first with byte 0 =
//     length | 0x80, each following one with byte 0 = 0x40.
// A number keeps at most 44 characters (the reader takes the length from 6 bits).
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"
#include "app/engine/recfile.h"

extern const RecordFile DrawerFile;

// Function word of a drawer (WM_DrawerStatus).
inline constexpr u16 DRAWER_OPENS = 0x0003;    // bits 0-1: drawers 1 and 2
inline constexpr u16 DRAWER_NUMBER = 0x0010;   // bit 4: prompted number entry
inline constexpr u16 DRAWER_TICKET = 0x0040;   // bit 6: no-sale with a ticket
inline constexpr u16 DRAWER_DECLARE = 0x0080;  // bit 7: cash declaration
inline constexpr u16 DRAWER_MANAGER = 0x0100;  // bit 8
inline constexpr u16 DRAWER_LOYALTY = 0x0200;  // bit 9: loyalty card
// A record with none of these bits is not programmed.
inline constexpr u16 DRAWER_PROGRAMMED =
    DRAWER_OPENS | DRAWER_NUMBER | DRAWER_DECLARE | DRAWER_LOYALTY;
// Bit 0 of the drawer descriptor's option byte: the records keep the declared amount.
inline constexpr u8 DRAWER_OPT_DECLARED = 0x01;

// The longest number a prompted number keeps, and the longest a drawer key takes.
inline constexpr int NUMBER_MAX = 44;
inline constexpr int DRAWER_NUMBER_MAX = 32;

// The RecordFile operations on the drawer numbered by WM_DrawerNo (see recfile.h).
int GetDrawerOffset();
int ReadDrawer();
int WriteDrawer();
// The factory records: name "Drawer" with the number right-aligned in characters 4-8, print
// routing 0x807F, function word 0 (not programmed).
void InitDrawer();
// The programming editor of program 25: lines 0 number, 1 name (an entry longer than the
// name length is cut), 2-3 function word, 4-5 print routing, 6 currency link (0-255).
int ProgDrawer(int mode, char* text, int line);
// Posts the sale registers to the current drawer's totals; the result of UpdateTotal.
int AddDrawerTotal();

// The declared amount of the current drawer: store 0 reads it into `amount` (ZERO when the
// records keep none), 1 stores `amount` (taken as a whole number of the smallest unit).
// 0 when the drawer cannot be read.
int GetAmtDeclared(int store, Bcd& amount);
// One line of a cash declaration: "count X value", or with option 352 "X value" with the
// value right-aligned in 25 characters and count x value as the amount.
void PrintDeclared(const Bcd& count, const Bcd& value);

// Opens the drawers of bits 0-1 of `mask` (limited, with option 40, to those the signed-on
// clerk's status allows) on the board, and with option 183 (or for both drawers with option
// 382, drawer 1 alone) kicks them through the receipt printer.
void DrawerOpen(u16 mask);
// The kick of drawer n (0 or 1) through the receipt printer: ESC "p", "0" + n, 25, 100.
void ExternalDrawer(int n);
// The drawer key (KeyCode 800: by the entered number; 801-899: code - 800). Failure through
// ErrorNumber (1, 6, 8, 19, and the errors of the ticket start).
void DrawerProcessing();
// The loyalty-card drawer function of the current drawer.
void ProcessLoyalty();

// Prompted numbers. Mode 0 stores the entry as records of `code` and prints it; mode 4 the
// same with the text of WM_NumberText; modes 1 and 2 print the number stored at buffer index
// `code` again (mode 2 a modifier's number on the kitchen printer). The line is the label of
// the record's code (a drawer's or modifier's name, "Number:", ...) and the number; card
// numbers (codes 74 and 84) are masked by the payment terminal type. PrinterSelection is
// restored. Returns 1 (also when nothing was stored: the buffer full is error 7).
int ProcessDNumber(int mode, u16 code);
// The part of a line of `length` characters beyond the width of one output (32 receipt, 16
// journal, 64 slip, 8 electronic journal), printed on that output alone when it is selected,
// in print style `style` (PrinterSelection bits 0x100-0x800); two continuation lines at
// most. PrinterSelection is restored.
void CheckStrLen(const char* text, int length, u16 output, u16 style);
// The card-number masking of a text of `length` characters for payment terminal type
// `eft_type`: the first 12 characters, or for other types the 5 from the 12th on, become
// "x" where the text has them.
void MaskCardNumber(char* text, int length, int eft_type);
