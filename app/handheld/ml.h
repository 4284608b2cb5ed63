// The ML handhelds (handheld kinds 2-19): order terminals 2-17 behind a base station on the
// handheld port, reached by addressed binary frames. The register polls the base, fetches a
// handheld's request and answers it at once, running the sale keys itself.
//
// Frame (at most ML_FRAME_MAX bytes):
//   0 address (handheld 2-17, 1 the base's poll, 0 a data request), 1 command, 2-3 data
//   length n (low byte first), 4... n data bytes, 4 + n checksum: the two's complement of
//   the 8-bit sum of the bytes before it (the whole frame sums to 0).
//
// Work store ML_BufPtr: ML_BLOCK_SIZE bytes where article blocks are built and orders read,
// then ML_INFO_WORDS u16 information words (low byte first):
//   0 tick of the last 240-ms step; 1 poll state (0 send a poll, 10 after a poll counted down
//   every 240 ms, 1 after an answer); n (2-17) the job of handheld n waiting for the register
//   (low 4 bits: 1 close the table, 2 or more an invoice of type job - 2); 16 + n the clerk
//   of handheld n; 32 + n its table.
#pragma once

#include <functional>
#include <string>

#include "app/core/memory.h"
#include "app/core/wirerec.h"

inline constexpr u32 ML_FRAME_MAX = 949;
inline constexpr u32 ML_HEAD = 4;
inline constexpr u32 ML_DATA_MAX = ML_FRAME_MAX - ML_HEAD - 1;  // 944
inline constexpr u32 ML_BLOCK_SIZE = 12288;
inline constexpr u32 ML_INFO_WORDS = 50;
inline constexpr u16 ML_READ_FAILED = 0xFFFF;
inline constexpr u8 ML_FIRST_HANDHELD = 2, ML_LAST_HANDHELD = 17;
// Information words.
inline constexpr u32 ML_INFO_TICK = 0, ML_INFO_POLL = 1, ML_INFO_CLERK = 16, ML_INFO_TABLE = 32;
// Commands.
enum MlCommand : u8 {
  ML_ERROR = 128, ML_CLERK_SET = 129, ML_CLERK_PIN = 130, ML_TABLE_OPEN = 131,
  ML_TABLE_CLOSE = 132, ML_TABLE_TRANSFER = 135, ML_PLU_BLOCK = 138, ML_STATUS = 142,
  ML_STATUS_REQUEST = 143, ML_BLOCK_PART = 144, ML_INVOICE = 146, ML_CLERK_OFF = 147,
  ML_PLU_LIST = 150, ML_DEPT_REQUEST = 151, ML_TABLE_TOTALS = 156, ML_ASK_VERSIONS = 165,
  ML_DEBUG_END = 166, ML_ACK = 167, ML_DEPT_BLOCK = 172, ML_TABLE_BALANCE = 176,
  ML_TEXT = 181, ML_CLERK_TRANSFER = 201, ML_BLOCK = 203, ML_LEVELS = 204, ML_FRAME = 205,
  ML_ITEMS = 220, ML_DEBUG = 254, ML_VERSIONS = 112, ML_POLL = 'q', ML_GET = 'r',
};
// Block bytes in the first frame of a block and in each further part.
inline constexpr u32 ML_FIRST_PART = 923, ML_PART = 933;

// --- Records of the data -------------------------------------------------------------------

// An order record, ML_ORDER_RECORD bytes, as a handheld's order block holds them (each
// followed by its ML_ORDER_MODIFIER-byte modifier entries, the number of a modifier each):
//   0-1   article: a PLU up to ML_PLU_LAST, above it modifier (number - ML_PLU_LAST)
//   2-3   quantity in hundredths (bit 15 set: negative, two's complement); 0 one piece
//   4-7   open price in the smallest unit (0 none)
//   8-11  unused
//   12    price level (1-based, 0 none) of a record marked ML_ORDER_LEVEL_PRICE
//   13    marks (ML_ORDER_BOOK, ML_ORDER_LEVEL_PRICE)
//   14    unused
//   15    the number of modifier entries behind the record
inline constexpr u32 ML_ORDER_RECORD = 16, ML_ORDER_MODIFIER = 2;
inline constexpr u32 ML_PLU_LAST = 1900;
inline constexpr WireField<ML_ORDER_RECORD, 0, u16> ML_OrderArticle;
inline constexpr WireField<ML_ORDER_RECORD, 2, u16> ML_OrderQty;
inline constexpr WireField<ML_ORDER_RECORD, 4, u32> ML_OrderPrice;
inline constexpr WireField<ML_ORDER_RECORD, 12, u8> ML_OrderLevel;
inline constexpr WireField<ML_ORDER_RECORD, 13, u8> ML_OrderMarks;
inline constexpr WireField<ML_ORDER_RECORD, 15, u8> ML_OrderModifiers;
inline constexpr u8 ML_ORDER_BOOK = 0x01;         // the record is booked (else skipped)
inline constexpr u8 ML_ORDER_LEVEL_PRICE = 0x04;  // the price level of byte 12 applies
inline constexpr u16 ML_QTY_NEGATIVE = 0x8000;
// A modifier entry: the article number alone.
inline constexpr WireField<ML_ORDER_MODIFIER, 0, u16> ML_ModifierArticle;

// An item of the table's item list (ML_PLU_LIST answer), ML_LIST_RECORD bytes:
//   0-1 article (as in an order record), 2-3 quantity in hundredths (two's complement when
//   negative), 4-5 the unit price's low 16 bits, 6-9 zero.
inline constexpr u32 ML_LIST_RECORD = 10;
inline constexpr WireField<ML_LIST_RECORD, 0, u16> ML_ListArticle;
inline constexpr WireField<ML_LIST_RECORD, 2, u16> ML_ListQty;
inline constexpr WireField<ML_LIST_RECORD, 4, u16> ML_ListPrice;

// A table of the table totals answer (ML_TABLE_TOTALS), ML_TOTALS_ENTRY bytes:
//   0-1 table, 2-5 its balance in the smallest unit (two's complement when negative).
inline constexpr u32 ML_TOTALS_ENTRY = 6;
inline constexpr WireField<ML_TOTALS_ENTRY, 0, u16> ML_TotalsTable;
inline constexpr WireField<ML_TOTALS_ENTRY, 2, u32> ML_TotalsAmount;

// The work store and its information words (indices above 49 read 0 and are not written).
extern u8 ML_BufPtr[ML_BLOCK_SIZE + 2 * ML_INFO_WORDS];
u16 ML_R_Info(u32 index);
void ML_W_Info(u32 index, u16 value);
// Copies into or out of the block area at `at`; 0 (nothing copied) when it would pass its end.
int ML_WriteBlock(u32 at, const u8* data, u32 count);
int ML_ReadBlock(u32 at, u8* data, u32 count);

// The checksum of the bytes from `start` up to `end` (exclusive).
u8 ChkSum(const u8* start, const u8* end);
// The block check value over length / 2 little-endian words of the block area.
u16 ML_BlockBCC(u32 length);
u16 ML_Length(const u8* frame);
void ML_SetLength(u8* frame, u16 length);
// Sends header, data and checksum on the handheld port (a frame of command 0 is not sent).
void ML_Send(const u8* frame);
// Receives one frame byte by byte from `next(wait_ms)` (a byte, or NO_DATA): the first byte
// without waiting (none: 0), each further byte within 12 ms. The data length; ML_READ_FAILED
// on a time-out, a bad sum, or a frame longer than `max` (its bytes are read and dropped).
u16 ML_ReadFrom(const std::function<u16(u16)>& next, u8* frame, u32 max);
u16 ML_Read(u8* frame, u32 max);
// With poll state 0 sends a poll (1 when it is done, 0 here); else reads a frame and, for the
// base's poll answer, fills the 16 status bytes (handheld n at n - 2): 1.
int ML_Polling(u8* frame, u8* status);
// Fetches handheld n's request (2 tries of 500 ms): 1 when a frame of n came.
int ML_GetData(int n, u8* frame);
// The main loop's poll (mode 0); another mode runs the protocol monitor.
void ML_Check(int mode, int b, int port);
void ML_Init(int mode);
// Serves the request in the receive frame (job 0), or a job that waited for the register,
// under handheld n's clerk.
void ML_Handle_Record(int job, int n);
// One step as keys (table open 2, finish 3, invoice 50, split 51, transfer 70, clerk change
// 71, items 40-82): the error number it left (0 none; 6 an unknown kind).
u16 ML_Process(int kind, const u8* data);
// Sends `length` bytes of the block area to the current handheld as command `command` (bytes
// 10-11 := marker): the first frame, then each part the handheld asks for.
void ML_SendBlock(u8 command, u16 marker, u32 length);
// The error answer (command 128) with the error's text: byte 4 0, byte 5 the text's length +
// 1, the text from byte 6 and a 0 byte.
void ML_Send_Error(u16 error);
// That text: the error's text of the text memory (an error above 128 as 1); for the kitchen
// printer's error 35 its first 15 characters, a blank and the name of the printer in error.
std::string ML_ErrorText(u16 error);
// The records of the block requests into the block area; the block's length.
u32 ML_Plu_Records(const u8* request, u32 length);
u32 ML_Dept_Records();
// The item list of the table in the handheld's table word (command 150) into `frame`'s data;
// the data length.
u32 ML_Plu_List(u8* frame);
// Books `count` order records of the block area (only those received) onto `table`.
void ML_New_Order(u16 table, u32 count, u32 received);
// The handheld being served.
extern u8 ML_Handheld;
