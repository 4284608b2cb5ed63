// The lines and records of the DK handhelds as characters and records, with no port and no
// register state: a received frame's two copies checked, an order line or a table request
// read into a record with named fields, a record of the register put into the bytes that go
// on the line, and the field writers of those records. dk.cpp runs the lines as keys.
//
// Wire format (these lines bind the handhelds and must not change):
//   handheld -> register  "*" a call (an order follows once the register answers "E");
//                         "!" data "/" data "<" a request; data "/" data "<" an order line
//                         (">00" as data ends the order). The two copies must be equal.
//   register -> handheld  "E" ready; "R" "A" line taken; "F" "A" the copies differ, send
//                         again; a record: ">" (length above 1) data ["/" data for kind 0]
//                         "<" (length above 1), acknowledged by the handheld with "R".
// Order lines (positions from 1): 1-2 the type; 01 clerk (number at 11-14, or with clerk
// codes an 8-digit hexadecimal code at 7-14), 02 open table, 50 pay (kind digit at 10),
// 51 split, 70 transfer to (table at 3-6 each), 40 PLU and 42 PLU with price (quantity at 3-5,
// number at 6-9, byte 17 "1" a void, the price digits of 42 from byte 18), 46 modifier
// (quantity and number as 40, byte 11 "1" a void).
// Requests: byte 1 "1" the table's items, else its total; the table at 3-6. Answers: the
// total as a kind-0 record "0;" table ";" amount ";"; the items as kind-2 records "100"
// quantity ";" name ";" amount, each item one, the total record behind the last; with a
// kitchen printer failing, a kind-0 record "8" and the error text.
#pragma once

#include <string>
#include <string_view>

#include "app/core/memory.h"

inline constexpr u8 DK_LEAD_REQUEST = '!', DK_CALL = '*', DK_READY = 'E', DK_TAKEN = 'R',
                    DK_AGAIN = 'F', DK_AFTER = 'A', DK_START = '>', DK_COPY = '/', DK_END = '<';

// A record the register sends: kind 0 goes out twice ("/" between the copies), kind 2 waits
// up to 30000 ms for the acknowledgement, other kinds 500 ms; a record of another kind than 0
// is also shown on the operator display and its trailing ";" is not sent. At most 255 bytes.
struct DK_Record {
  u8 kind = 1;
  std::string data;
};
inline constexpr u32 DK_RECORD_MAX = 255;
// The longest frame DK_Check reads.
inline constexpr u32 DK_LINE_MAX = 100;
// Field texts of the download: at most this many characters.
inline constexpr u32 DK_TEXT_MAX = 16;

// The bytes of a record on the line (empty for a record without data).
std::string DK_RecordBytes(const DK_Record& record);
// A frame gathered into buffer (n bytes, its last the "<"; `copy` the position behind its
// first "/", 0 none): when it holds two equal copies, the first (a lead "!" dropped) is moved
// to buffer[0], NUL-ended, and its length returned; 0 when the copies differ or one is missing.
u32 DK_TakeCopies(u8* buffer, u32 n, u32 copy);

// --- Order lines and requests -----------------------------------------------------------------
enum DkLineType {
  DK_LINE_CLERK = 1, DK_LINE_TABLE = 2, DK_LINE_PLU = 40, DK_LINE_PLU_PRICE = 42,
  DK_LINE_MODIFIER = 46, DK_LINE_PAY = 50, DK_LINE_SPLIT = 51, DK_LINE_TRANSFER = 70
};
// Field positions (from 1).
inline constexpr u32 DK_AT_TABLE = 3, DK_AT_QTY = 3, DK_AT_NUMBER = 6, DK_AT_PAY_KIND = 10,
                     DK_AT_CLERK = 11, DK_AT_CLERK_CODE = 7, DK_AT_MODI_VOID = 11,
                     DK_AT_ITEM_VOID = 17, DK_AT_PRICE = 18;
inline constexpr u32 DK_QTY_DIGITS = 3, DK_PRICE_DIGITS = 9;

// An order line read. `usable` false: the line is too short for its fields or one of them is
// no number, and books nothing.
struct DkLine {
  long type = -1;  // DkLineType; -1 no 2-digit type
  bool usable = false;
  u32 clerk = 0;       // 01: the clerk's number (0 when it is no number)
  u32 clerk_code = 0;  // 01: the clerk's code (0 when it is no hexadecimal code)
  u32 table = 0;       // 02, 50, 51, 70
  u32 pay_kind = 0;    // 50
  u32 quantity = 0, number = 0;  // 40, 42, 46
  u32 price = 0;                 // 42
  bool is_void = false;          // 40, 42, 46
};
// Reads the line of `length` bytes (NUL-ended at length).
DkLine DK_ReadLine(const u8* line, u32 length);
// A table request: the items (byte 1 "1") or the total, of the table (0 when the request is
// too short or the table no number).
struct DkRequest {
  bool items = false;
  u16 table = 0;
};
DkRequest DK_ReadRequest(const u8* line, u32 length);

// --- The field writers: each appends one field and its ";" to `out` ---------------------------
// Text: leading blanks dropped, up to the first NUL, at most 16 characters, ">", "<", ";"
// and "/" made blanks.
void DK_CopyStr(std::string& out, const char* text, std::size_t size);
// A number in decimal without leading zeros (up to 5 digits: a larger one keeps its last 5).
void DK_CopyWord(std::string& out, u32 value);
// A number in 12 decimal digits with leading zeros.
void DK_CopyDWord(std::string& out, u32 value);
// A code in 12 hexadecimal digits (capital letters), the lowest byte last; mode 1 writes
// every letter as "0".
void DK_CopyHexCode(std::string& out, u32 code, int mode);
// The characters a field must not carry (they frame the records) made blanks.
std::string DK_Clean(std::string_view text);
// The 4-digit number at `text`; -1 when one of the four is no digit (such a field is no
// number: the line that carries it books nothing).
int DK_GetWord(const u8* text);
// Up to 8 hexadecimal characters at `text` (a NUL ends them early; small letters count as
// capitals); 0 when one is no hexadecimal digit.
u32 DK_GetClerkCode(const u8* text);
