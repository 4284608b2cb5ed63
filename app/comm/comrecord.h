// PC-link text records: the field writers and readers that build and parse records in
// ComBuf, the report header, the block of records, and SendReportData, through which every
// report line and downloaded file record leaves the register.
//
// Wire format (must not change; the PC program and the programming files rely on it): a
// record is a run of fields, each ended by ";". A record received from the PC begins with
// its type letter; the records the register builds begin with their first field. Fields:
//   number            decimal digits without leading zeros
//   plain number      a Bcd as "-" and digits with "." before the decimals, no grouping
//   quantity, amount  grouped: "1.234,50" (decimal comma), or "1,234.50" with option 2;
//                     without grouping with option 172; an amount has the money decimals
//   hexadecimal       eight upper-case hexadecimal digits
//   string            the text in double quotes, an inner double quote doubled ("" empties)
//   text              the text without its leading blanks, unquoted
//   option byte       eight fields "0" or "1", bit 0 first
//   flag byte         the numbers 1-8 of its set bits in rising order ("138": bits 0, 2, 7);
//                     an empty field for 0; a flag word is two such fields, low byte first
//   empty field       ";" alone
// In block mode (option 281) records are sent in blocks of at most BLOCK_MAX bytes, each
// record ended by CR LF (none after the last), a record ending in ESC without a line end.
//
// ComBuf's count is the write cursor while a record is built and the read cursor while one
// is read. No writer goes past the end of ComBuf (544 bytes): what does not fit is dropped.
// Every reader takes the next field from the cursor and leaves the cursor behind its ";"
// (or at the 0 after the record); an empty or invalid field leaves the variable unchanged.
// A field is invalid when it holds something that is no value of its variable: junk, a
// negative number for an unsigned variable, a number past the variable's range (a byte
// above 255, a word above 65535, a double word above 4294967295). The readers count the
// invalid fields they met, so that the one who reads a record can tell the PC.
#pragma once

#include "app/core/jbcd.h"

// The longest record that goes to the PC (a longer one is cut) and the largest block.
inline constexpr int PC_RECORD_MAX = 512;
inline constexpr int BLOCK_MAX = 508;

// --- Writers (append to the record in ComBuf; `select` 0 writes an empty field) ------------
void CopyStrComBuf(const char* text);
void CopyComBuf(const char* text);
void CopyEmptyComBuf();
void CopyWordComBuf(u16 value);
void CopyDWordComBuf(u32 value);
void CopyBcdComBuf(const Bcd& value);
void CopyQtyComBuf(int select, const Bcd& quantity);
// The amount in the smallest currency unit, written with the money decimals (WM_Decimals).
void CopyAmtComBuf(int select, const Bcd& amount);
// Eight fields from eight values: field i + 1 only when bit i of `mask` is set (else empty),
// as quantity (fields 1, 2, 4, and 6 with option 502 outside report section 6) or amount
// (the others). In report section 7 the amounts carry the decimals of the drawer's currency
// (WM_DrawerCurrency); afterwards the money decimals are those of P59 again.
void CopyTotalComBuf(u8 mask, const Bcd values[8]);
// Starts a report line while a report goes to the PC link (WM_ReportMode set): the record
// emptied and the fields period + 1, breakdown + 1, first instance and n ("0;0;0;0;" for n
// 0). Nothing otherwise.
void SetupComHeader(int n);

// --- Invalid fields -------------------------------------------------------------------------
// The invalid fields that the readers met since ComRefusedClear (fields skipped with
// `select` 0 are not counted); ComRefuse counts one that a codec of its own refused.
void ComRefusedClear();
int ComRefused();
void ComRefuse();

// --- Readers and writers in one: dir 1 reads the next field into the variable, 0 writes
// the variable as a field; each returns 1 when it stored (or wrote) a value, else 0 ----------
// The number reader under all of them. Modes: 0 integer, 1 quantity (at most 3 decimals),
// 2 amount (an integer in the smallest unit: "12,50" is 1250), 3 hexadecimal, 4 stock
// quantity (a quantity with hexadecimal digits). Blanks before the first digit and double
// quotes are skipped, "-" before it makes the number negative; "," and "." are decimal
// marks, the digits after the last one are the decimals (a mark makes an integer invalid);
// at most 16 digits; any other character makes the field invalid. Returns the number of
// digits, 0 for an empty or invalid field; with `select` 0 nothing is stored.
int R_BcdComBuf(int mode, Bcd& value, int select);
// A quoted text of at most `max` characters (`text` holds max + 1 bytes). Reading: a field
// that opens quotes (even "") replaces the text, 0-terminated; a field without quotes
// leaves it. Writing: an empty field for max 0 or an empty text.
int RW_StrComBuf(int dir, char* text, int max);
// The next field's characters as they stand (at most `max` of them, the rest dropped),
// 0-terminated in `field` (max + 1 bytes); its length, 0 for an empty field.
int R_FieldComBuf(char* field, int max);
// Unsigned numbers: a field past the variable's range, or negative, is invalid.
int RW_WordComBuf(int dir, u16& value, int select);      // 1-5 digits, at most 65535
int RW_ByteComBuf(int dir, u8& value, int select);       // 1-5 digits, at most 255
int RW_DWordComBuf(int dir, u32& value, int select);     // 1-10 digits, at most 4294967295
int RW_HexDWordComBuf(int dir, u32& value, int select);  // 1-8 hexadecimal digits
int RW_QtyComBuf(int dir, Bcd& value, int select);
int RW_AmtComBuf(int dir, Bcd& value, int select);
// A stock quantity: a lowest digit of value 10 is written as "A".
int RW_InvComBuf(int dir, Bcd& value, int select);
// Eight "0"/"1" fields, bit 0 first. Reading: "0" clears, "1" sets, an empty field leaves
// the bit; a field holding anything else is invalid and ends the reading (the later bits
// are kept; the eight fields are still taken).
int RW_OptionComBuf(int dir, u8& value);
// A flag field. Reading: digits 1-8 make a new value; a field of zeros ("0") makes 0; an
// empty field leaves the value, and so does an invalid one: more than 8 digits, a zero after
// a digit, any character but the digits 0-8 and blanks.
int RW_BFlagComBuf(int dir, u8& value, int select);
int RW_WFlagComBuf(int dir, u16& value, int select);
int RW_DWFlagComBuf(int dir, u32& value, int select);

// --- Output ------------------------------------------------------------------------------------
// The block of records (in the hold area from HOLD_AREA_BLOCK_MODE: u16 length high byte
// first, then the bytes). Mode 0 empties it (1); 1 appends the record in ComBuf (ComBuf's
// count bytes) and returns the new length, or 0 without appending when the block would pass
// BLOCK_MAX; 2 copies the block to `buffer` (BLOCK_MAX bytes) and returns its length.
int RW_BlockBuf(int mode, u8* buffer);
// Sends the record in ComBuf where the report or download goes: into the report journal
// (WM_ReportMode "M" or "B"), to the open FTP, USB-stick and SD-card outputs, or to the PC
// (or the register that asked), with up to 5 tries that each wait for the answer, 2000 ms
// (4000 ms for a register of the network), serving the spooler and the network meanwhile.
// An undelivered record leaves error 41, after which the job's later records are not sent;
// a short file write leaves error 65 (USB stick) or 66 (SD card). In block mode the record
// joins the block, which goes out when full or on an empty record; a record that fits no
// block goes out on its own.
void SendReportData();
