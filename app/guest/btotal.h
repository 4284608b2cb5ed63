// The total records of the guest checks (tables, rooms, accounts): one record per check of
// each kind, laid out by the kind's descriptor in AM (am.h, BALDESC_...), and its working copy
// in WM (WM_BalTotRec). Every other module reads and writes a check through ReadBalTot and
// WriteBalTot.
//
// A record is, in this order: the stored number (its digit bytes, descriptor byte 6), the
// limit (amount width; a negative limit has 0xF in the high nibble of its last byte), the
// level byte, the discount byte with the rate and exempt u32s (most significant byte first),
// the PLU u32 and minutes u16 (most significant first), the salesperson (1 byte while there
// are fewer than 256 salespersons, else 2, most significant first), the name lines, the 7
// status bytes (the signs of the totals, the open bits, the slip line and page, the first
// item block and the owning clerk, both little-endian), the totals (digit bytes, least
// significant first) and a u32 time (little-endian). The optional fields are present by the
// descriptor's flags. This layout is a file format (jpos.d00) and travels over the PC link.
#pragma once

#include <cstdint>

#include "app/core/jbcd.h"
#include "app/core/memory.h"

// The end of the room of a file of the data memory whose records start at `base`: the next
// higher base in the table of file bases, else the end of the used data memory.
std::uint64_t FileGapEnd(u32 base);
// The shape of a kind's records as its descriptor gives them, every width bounded; `valid`
// false when the descriptor cannot be used (a width past its limit, a record too small for
// its fields, the records passing the gap to the next file base or the used data memory):
// such a kind is refused like a kind of count 0.
struct BalLayout {
  u32 desc = 0, base = 0;
  u16 count = 0, size = 0;
  u8 amount = 0, totals = 0, number = 0, line_len = 0, lines = 0, flags = 0, flags2 = 0;
  u8 salper = 0;   // bytes of the salesperson field
  u32 header = 0;  // bytes before the status bytes
  bool valid = false;
};
BalLayout BalLayoutOf(u16 kind);

// Locates the check of kind WM_BalKind and number WM_BalTotNo: DataOffset at its record,
// WM_BalDesc at its kind's descriptor, and 1; 0 (nothing changed) for another kind, a number
// 0 or above the count, or a kind whose descriptor is refused.
int GetBalTotOffset();
// The bytes before the status bytes of the current kind (WM_BalDesc).
u32 Bal_FlagOffset();
// Copies the current check between the data memory and its working copy: mode 0 the whole
// record, 1 the header (number, optional fields, name lines), 2 (any mode above 1) the
// status, totals and time. 0 when GetBalTotOffset fails (nothing read or written), else 1.
// Reading fills the number from the position when it is not stored and gives a table
// number its seat or sub-number decimals; a total read back has no decimals. Writing the
// totals sets the sign bits of status byte 0 from them.
int ReadBalTot(int mode);
int WriteBalTot(int mode = 0);
// Check `number` of `kind` becomes the current one and is read (ReadBalTot(mode)); true when
// it could be read.
bool LoadBalTot(u16 kind, u16 number, int mode = 0);
// The current check is open (status bit 4).
bool BalIsOpen();
// The number of record `position` of `kind` as the register shows it (positions 1..count;
// a stored number is passed in `stored`, null when the kind stores none).
Bcd BalNumberShown(u16 kind, u32 position, const Bcd* stored);
// Writes every record of `kind` whole with its factory values: the stored number (when
// the kind keeps one) the position, the first name line the kind's label with the position.
void InitBalTot(int kind);
// Clears a check: its item blocks go back to the pool, total 0 (added first into the other
// totals with option 107 while it is open) becomes 0, the open bits and the first block are
// cleared. The name, fields, clerk and other totals stay. The check is the current one after.
void ResetBalTot(u16 kind, u16 number);
// Before reports that need closed checks: 1 with error 44 when a check of `kind` is open
// (249 with option 279, 250 with 393, 251 with 394; the spare record left out); kind 0: an
// open table of the current clerk. 0 otherwise.
int CheckBalType(u16 kind);
// Before a Z report from the keyboard: 1 with error 44 when a guest check of a kind that must
// be closed first is still open, else 0.
int CheckOpenBal();
// The clerk who owns checks (option 34; with option 186 tables only): mode 0 (opening, with
// option 267) the signed-on clerk becomes the sale's clerk; modes 1 (the sale's clerk) and 2
// (the check's owner), with option 504, refuse another clerk with error 28 and 0 unless the
// signed-on code is above 20000. Otherwise 1.
int CheckBalClerk(int mode, u16 kind);
// Checks that the name lines of check `number` of `kind` can be typed (kind 0: the ticket's
// check): error 6 and 0 when the kind has no name lines or the check does not exist, else 1.
int GetBalName(u16 kind, u16 number);
// The programming editor of programs 32 (tables), 33 (rooms) and 34 (accounts), by the
// editor convention of program.h: line 0 the record, 1 the stored number, 2 the limit, 3 the
// level, 4 the discount, 5 the rate, 6 the exempt amount, 7 the PLU, 8 the minutes, 9 the
// salesperson, 10 up the name lines.
int ProgBalTot(int mode, char* text, int line);
