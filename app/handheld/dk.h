// The DK handhelds (handheld kinds 0 and 1 on the handheld port): a character protocol whose
// order lines run at once as keys of the register, the answers to a handheld's table
// requests, and the service download of departments, modifiers, PLUs and clerks.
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
#include <vector>

#include "app/core/jbcd.h"
#include "app/core/memory.h"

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

// The field writers: each appends one field and its ";" to `out`.
// Text: leading blanks dropped, up to the first NUL, at most 16 characters, ">", "<", ";"
// and "/" made blanks.
void DK_CopyStr(std::string& out, const char* text, std::size_t size);
// A number in decimal without leading zeros (up to 5 digits: a larger one keeps its last 5).
void DK_CopyWord(std::string& out, u32 value);
// A number in 12 decimal digits with leading zeros.
void DK_CopyDWord(std::string& out, u32 value);
// An amount in the smallest currency unit with the money decimals (WM_Decimals) behind a
// ".", "-" in front of a negative one.
void DK_CopyBcd(std::string& out, const Bcd& amount);
// A code in 12 hexadecimal digits (capital letters), the lowest byte last; mode 1 writes
// every letter as "0".
void DK_CopyHexCode(std::string& out, u32 code, int mode);
// The 4-digit number at `text`; -1 when one of the four is no digit (such a field is no
// number: the line that carries it books nothing).
int DK_GetWord(const u8* text);
// Up to 8 hexadecimal characters at `text` (a NUL ends them early; small letters count as
// capitals); 0 when one is no hexadecimal digit.
u32 DK_GetClerkCode(const u8* text);

// Reads one frame of the handheld port into buffer (room for max bytes): up to 10 tries, each
// byte awaited 500 ms, a "*" in first place answered "E"; copies that differ (or no copy) are
// answered "F" "A". The data (a lead "!" dropped) from buffer[0], NUL-ended, and its length;
// 0 with error 41 after 10 failed tries.
u32 DK_Read(u8* buffer, u32 max);
// Sends a record and waits for the handheld's "R" (serving the spooler and the network), up
// to 4 sends; a record whose data begins "00" is not waited for, an empty one counts as sent.
// 1 sent, 0 with error 41.
int DK_Send(const DK_Record& record);
// Runs one order line of `length` bytes (NUL-ended at length) as keys; a line too short for
// its fields, or with a field that is no number, books nothing.
void DK_Process(const u8* line, u32 length);
// The answers to a table request: the total record; the item records (the total record
// behind them). Table 0 or one that is not open: the total record with amount 0.
DK_Record DK_BalTot(u16 table);
std::vector<DK_Record> DK_BalItems(u16 table);
// The main loop's poll of the handheld port (handheld kinds 0 and 1).
void DK_Check(int a, int b, int port);
// Asks the handheld for its version ("!" up to 5 times); the text into buffer (room for max
// bytes, NUL-ended) and its length, 0 when none answered.
u32 DK_Version(u8* buffer, u32 max);
// The service function (service code 9000): the download of the records into the
// handhelds; error 6 without a handheld port, error 41 when the handheld does not answer the
// version request or leaves a record unacknowledged (the download stops there).
void DK_Init(int mode);
// The records of the download in their order (the version request and the port set-up
// aside).
std::vector<DK_Record> DK_Records();
