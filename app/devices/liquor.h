// Liquor dispensers on a serial port: telegram dispensers (types 1 and 2), whose every poured
// drink the register books at once onto the pouring clerk's table or as a cash sale, and line
// dispensers (types 11 and 12), whose text lines run as the entry of the PLU key.
#pragma once

#include <cstddef>

#include "app/core/jbcd.h"

// A drink telegram as the dispenser sends it, from the STX to the ETX and the BCC.
inline constexpr std::size_t LIQ_TELEGRAM_MAX = 128;
struct LiquorDrink {
  u32 clerk = 0, table = 0, plu = 0, quantity = 0;
  u8 sequence = 0;
};
// Reads the fields of a telegram of `size` bytes (the STX at 0, the ETX and the BCC last):
// false when it is too short for them or a field holds anything but digits.
bool ParseLiquorTelegram(const u8* telegram, std::size_t size, LiquorDrink& drink);

// 1 opens the dispenser's port, 0 serves it by its type; nothing without a dispenser type or
// with a port outside 1-6.
void CheckLiquor(int start);
// One poll of a telegram dispenser: a telegram with a good BCC is acknowledged and, unless it
// repeats the last sequence number, booked; a broken one is answered NAK; a silent dispenser
// is asked with ENQ every 500 ms.
void CheckHalvig();
// Books one poured drink (see liquor.cpp): 1 when booked, 0 with error 57 (the second
// character of its text 1 for an unknown PLU, 2 for an unknown clerk).
int BookLiquorDrink(const LiquorDrink& drink);
// Books the taxes of the drink in the item registers (its amount in WM_ItemAmount) and, with
// a table (not 0), stores its tax records there; the amount is raised by the add-on taxes.
void UpdateLiqTax(u16 table);
// The table a clerk's drinks go to when the telegram names none: 200 + clerk with more than
// 200 tables and a number width of 0, 900 + clerk with a width; 0 (a cash sale) otherwise.
u32 LiquorClerkTable(u32 clerk);
// One poll of a line dispenser: type 11 sends text lines ended by CR, type 12 framed lines
// (STX, text, BCC, ETX) that it wants acknowledged. Each line runs as the entry of the PLU key
// in lock R or M (else error 1); a broken line is error 57. A CR at once (type 11) or an LF
// (type 12) starts a report block (SpiritReport).
void CheckSpirit();
// Receives a report block of the dispenser, lines ended by CR of at most `size` characters
// (`buffer` holds size + 1 bytes), until the line stays quiet or 64 KiB came; it is printed
// on a receipt ticket of its own when no sale is open and the ticket starts, else dropped.
void SpiritReport(char* buffer, std::size_t size);
// True while a report block is being received. The background services run meanwhile; keys of
// another source (the PC link's remote keyboard) must not: they would start a sale inside the
// block's ticket.
bool LiquorReportInWork();
// The dispensers' limit on opening check `number` of `kind`: 1 when it may be opened.
int CheckBalLiq(u16 kind, const Bcd& number);
