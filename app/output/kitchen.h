// Kitchen printers: the order tickets of a transaction on kitchen printers 1-8 (print
// destinations 3-10), with backup printers, the paper wait and the kitchen lines that other
// modules print on the kitchen printer in work.
#pragma once

#include <string>

#include "app/core/memory.h"

// Lines of a dry-cleaning part when P213 is 0, and the most lines a part is fed.
inline constexpr u32 KP_DRYCLEAN_PART = 7;
inline constexpr u32 KP_DRYCLEAN_PART_MAX = 255;
// Lines per part of the dry-cleaning ticket in work (P213, 7 when 0).
extern u32 KP_Offset;

// Prints all kitchen tickets of the transaction: the printers of WM_KpRequest (orders) and
// WM_KpFireMask (course orders), each bit cleared once its printer is done or given up.
// Nothing with option 226 outside a guest check or for a clerk with status bit 9. Printers
// that failed are reported on the journal by CheckKpError. The clerk, salesperson, entry
// number and PrinterSelection are as before afterwards.
void ProcessKp();
// Loads the kitchen printer in work into WM: n = 0 the printer of the bit WM_KpMask (after
// the clerk's redirection and option 445; a pending footer of another printer is printed
// first), 1-8 printer n itself (a backup), above 8 none (type 0). A type without line width
// counts as no printer.
void GetActiveKp(int n);
// The ticket of the printer in work over the transaction buffer (a course ticket with flag
// 0x40).
void PrintKpTicket();
// The ticket's header; twice non-zero marks a second print ("** DOUBLE").
void PrintKpStart(int twice);
// The ticket's footer, then the cut; only colour and a blank line while the ticket stays open
// (flag 0x80).
void PrintKpEnd();
// One line on the kitchen printer in work in a print style (255: nothing, result 1); counts
// and cuts the parts of a dry-cleaning ticket. The result of PrintLine.
int PrintKPLine(int style, const char* text);
// A line of 80 characters ch (blanks on types 8, 15, 28), cut to the printer's width.
void KpCharLine(char ch);
// Colour c (0 black, 1 red) on a two-colour printer (flags 0x10, 0x20); nothing otherwise.
void KpColor(int colour);
// The clerk (and salesperson) line; with_rule non-zero: the header's form, with a '-' line.
void KpClerkLine(int with_rule);
// A blank line and the seat's text (seat 0 or style 255: nothing).
void PrintKpSeat(int seat);
// The order-number line (options 316, 444): to_kitchen 0 on the ticket's printers, 1 on the
// kitchen printer in work.
void PrintOrderCount(int to_kitchen);
// The ready time ">>hh:mm" of the printer in work for a moment (a TimeDate record) into
// buffer (8 bytes) and on the printer; "" for printer 8.
void PrintKpTime(char* buffer, const u8* time);
// The course lines of a course ticket.
void PrintKpFire();
// The guest-check line (mode 0 the header with a '=' line, 1 the foot, 2 a check record in
// transfer state); "Direct Sale" without a check with option 31.
void KpBalTLine(int mode);
// The kitchen barcode of printer 1 (P206 units digit 1 EAN-13, 2 and 3 twenty digits).
void KpBarCode();
// Its digits for barcode kind 1-3 ("" for other kinds): "2", the register digit, the guest
// check's number in 4 places, the receipt number in 6; kinds 2 and 3 then the PLU number in 5
// places and (option 225) the item number in 2; the check digit (EAN-13, or modulo 10 of the
// 20-digit form). Every field keeps its place; a longer value keeps its last digits.
std::string KpBarCodeDigits(int kind);
// Feeds and cuts a partly filled dry-cleaning part of a type-28 printer.
void KPCheckCut();
// The kitchen-printer nibbles of the modifiers that follow record `index` (pause menus).
u8 CheckPauseMenu(int index);
// Reports the printers that failed in this run on the journal with a buzz.
void CheckKpError();
// The kitchen printer whose failure holds the handheld orders (WM_KpError, set by a run that
// gave it up) is looked at again: ready (or no longer programmed), the hold ends.
void KpErrorCheck();
// The kitchen printers that a guest-check transfer goes to (a mask of printer bits).
u8 KpTransfer();
