// The frames of the ML base station as bytes and records, with no port and no register
// state: the frame's head and checksum, the reading of a frame byte by byte from a source
// handed in, and the data of each request and answer with named fields. ml.cpp serves the
// requests with these.
//
// Frame (at most ML_FRAME_MAX bytes):
//   0 address (handheld 2-17, 1 the base's poll, 0 a data request), 1 command, 2-3 data
//   length n (low byte first), 4... n data bytes, 4 + n checksum: the two's complement of
//   the 8-bit sum of the bytes before it (the whole frame sums to 0).
// The records below lie in the data: their offsets count from the frame's byte 4 (ML_Data).
#pragma once

#include <functional>
#include <vector>

#include "app/core/memory.h"
#include "app/core/wirerec.h"

inline constexpr u32 ML_FRAME_MAX = 949;
inline constexpr u32 ML_HEAD = 4;
inline constexpr u32 ML_DATA_MAX = ML_FRAME_MAX - ML_HEAD - 1;  // 944
inline constexpr u16 ML_READ_FAILED = 0xFFFF;
inline constexpr u8 ML_FIRST_HANDHELD = 2, ML_LAST_HANDHELD = 17;
inline constexpr WireField<ML_HEAD, 0, u8> ML_FrameAddress;
inline constexpr WireField<ML_HEAD, 1, u8> ML_FrameCommand;
inline constexpr WireField<ML_HEAD, 2, u16> ML_FrameLength;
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

inline u8* ML_Data(u8* frame) {
  return frame + ML_HEAD;
}
inline const u8* ML_Data(const u8* frame) {
  return frame + ML_HEAD;
}
// The checksum of the bytes from `start` up to `end` (exclusive).
u8 ChkSum(const u8* start, const u8* end);
// A frame's bytes as they go on the line: head, data (ML_DATA_MAX at most) and checksum;
// none for a frame of command 0.
std::vector<u8> ML_FrameBytes(const u8* frame);
// Receives one frame byte by byte from `next(wait_ms)` (a byte, or NO_DATA): the first byte
// without waiting (none: 0), each further byte within 12 ms. The data length; ML_READ_FAILED
// on a time-out, a bad sum, or a frame longer than `max` (its bytes are read and dropped).
u16 ML_ReadFrom(const std::function<u16(u16)>& next, u8* frame, u32 max);
// The check value of an article block: over length / 2 little-endian words, each XORed with
// a key that starts at 0x00FF and turns one bit left a word, summed.
u16 ML_BlockCheck(const u8* block, u32 length);

// --- The base's poll answer (ML_POLL) ---------------------------------------------------------
// Data: ML_POLL_ENTRY bytes a handheld: 0 the handheld, 1 its status (ML_HAS_DATA: a request
// waits). The statuses of handhelds 2-17 (handheld n at n - 2); others and cut entries are
// left out.
inline constexpr u32 ML_POLL_ENTRY = 4, ML_HANDHELDS = ML_LAST_HANDHELD - ML_FIRST_HANDHELD + 1;
inline constexpr WireField<ML_POLL_ENTRY, 0, u8> ML_PollHandheld;
inline constexpr WireField<ML_POLL_ENTRY, 1, u8> ML_PollStatus;
void ML_ReadPoll(const u8* data, u32 length, u8 (&status)[ML_HANDHELDS]);
// The register's data request to the base: data 0 the handheld asked.
inline constexpr u32 ML_GET_REQUEST = 1;
inline constexpr WireField<ML_GET_REQUEST, 0, u8> ML_GetHandheld;

// --- The table requests ----------------------------------------------------------------------
// ML_TABLE_OPEN, ML_TABLE_CLOSE, ML_TABLE_BALANCE, ML_INVOICE, ML_TABLE_TRANSFER: data 0-1
// the table (0 with ML_TABLE_OPEN: the list of open tables), 5 the invoice's type (below 2
// the bill is paid in cash at once), 6-7 the table a transfer goes to. ML_CLERK_TRANSFER: data 0-1 the clerk who takes the tables over.
// The answers of open and close give the table back in data 0-1.
inline constexpr u32 ML_TABLE_REQUEST = 8;
inline constexpr WireField<ML_TABLE_REQUEST, 0, u16> ML_ReqTable;
inline constexpr WireField<ML_TABLE_REQUEST, 0, u16> ML_ReqClerkTo;
inline constexpr WireField<ML_TABLE_REQUEST, 5, u8> ML_ReqInvoiceType;
inline constexpr WireField<ML_TABLE_REQUEST, 6, u16> ML_ReqTransferTo;
// The table's amount in the answers (two's complement when negative): data 1-4 for
// ML_TABLE_BALANCE and ML_INVOICE, 2-5 for the others.
inline constexpr u32 ML_AMOUNT_ANSWER = 6;
inline constexpr WireField<ML_AMOUNT_ANSWER, 1, u32> ML_AnsAmountShort;
inline constexpr WireField<ML_AMOUNT_ANSWER, 2, u32> ML_AnsAmountLong;

// --- The clerk ------------------------------------------------------------------------------
// ML_CLERK_SET request: data 0 the clerk. Answer: 0 the verdict (0 signed on, 1 no such clerk,
// 2 the secret code is asked), 2-3 the fixed mark ML_CLERK_MARK, 4 the name's length, the name
// from 5, the clerk's number at ML_CLERK_NUMBER_AT + the name's length. ML_CLERK_PIN request:
// 0 the clerk, 1-2 the code; answer 0 the verdict (0 right, 1 no such clerk, 2 a wrong code).
inline constexpr u32 ML_CLERK_RECORD = 8;
inline constexpr WireField<ML_CLERK_RECORD, 0, u8> ML_ClerkNumber;
inline constexpr WireField<ML_CLERK_RECORD, 0, u8> ML_ClerkVerdict;
inline constexpr WireField<ML_CLERK_RECORD, 1, u16> ML_ClerkCode;
inline constexpr WireField<ML_CLERK_RECORD, 2, u16> ML_ClerkMark;
inline constexpr WireField<ML_CLERK_RECORD, 4, u8> ML_ClerkNameLength;
inline constexpr u32 ML_CLERK_NAME_AT = 5, ML_CLERK_NUMBER_AT = 8;
inline constexpr u16 ML_CLERK_MARK = 0x03C2;

// --- Article blocks (ML_BLOCK, ML_DEPT_BLOCK) and their parts ------------------------------------
// The first frame: data 1-2 the block's check value (ML_BlockCheck), 3-4 its length, 5 the
// count of further parts, 6-7 a marker (0xFFFF the department block), the block from 10.
// A part request (ML_BLOCK_PART): data 0 the part (1-based); its answer the same byte, the
// part's bytes from 1.
inline constexpr u32 ML_BLOCK_HEAD = 10;
inline constexpr WireField<ML_BLOCK_HEAD, 1, u16> ML_BlockCheckValue;
inline constexpr WireField<ML_BLOCK_HEAD, 3, u16> ML_BlockLength;
inline constexpr WireField<ML_BLOCK_HEAD, 5, u8> ML_BlockParts;
inline constexpr WireField<ML_BLOCK_HEAD, 6, u16> ML_BlockMarker;
inline constexpr u32 ML_PART_HEAD = 1;
inline constexpr WireField<ML_PART_HEAD, 0, u8> ML_PartNumber;
// Block bytes in the first frame of a block and in each further part.
inline constexpr u32 ML_FIRST_PART = 923, ML_PART = 933;
// The PLU block request (ML_PLU_BLOCK): data 0 the count of articles, then their numbers
// (u16 each); only those inside the data are read.
std::vector<u16> ML_ReadArticleRequest(const u8* data, u32 length);

// --- The order's items (ML_ITEMS) ----------------------------------------------------------
// The register asks for part 0 with data 2 ML_ITEMS_FIRST_ASK (4 bytes), for a further part
// with its number in data 0-1 (2 bytes). The handheld's parts: data 0-1 the part, then for
// part 0 10-11 the count of order records, 12-13 the data length of the whole order (equal
// to this part's: nothing follows), the block bytes from 14; a further part its block bytes
// from 2. A part without data ends the order.
inline constexpr u32 ML_ITEMS_HEAD = 14;
inline constexpr WireField<ML_ITEMS_HEAD, 0, u16> ML_ItemsPart;
inline constexpr WireField<ML_ITEMS_HEAD, 2, u8> ML_ItemsAsk;
inline constexpr WireField<ML_ITEMS_HEAD, 10, u16> ML_ItemsCount;
inline constexpr WireField<ML_ITEMS_HEAD, 12, u16> ML_ItemsTotal;
inline constexpr u32 ML_ITEMS_FIRST_AT = 14, ML_ITEMS_PART_AT = 2;
inline constexpr u8 ML_ITEMS_FIRST_ASK = 15;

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

// An order record with the modifier entries behind it.
struct MlOrderLine {
  u8 record[ML_ORDER_RECORD] = {};
  std::vector<u16> modifiers;
};
// The first `count` order records of an order block of which `received` bytes arrived: a
// record or a modifier entry that did not arrive whole is left out, and so is what follows.
std::vector<MlOrderLine> ML_ReadOrderBlock(const u8* block, u32 received, u32 count);

// An item of the table's item list (ML_PLU_LIST answer: data 0 the count, the items from 1),
// ML_LIST_RECORD bytes:
//   0-1 article (as in an order record), 2-3 quantity in hundredths (two's complement when
//   negative), 4-5 the unit price's low 16 bits, 6-9 zero.
inline constexpr u32 ML_LIST_RECORD = 10, ML_LIST_AT = 1;
inline constexpr WireField<ML_LIST_RECORD, 0, u16> ML_ListArticle;
inline constexpr WireField<ML_LIST_RECORD, 2, u16> ML_ListQty;
inline constexpr WireField<ML_LIST_RECORD, 4, u16> ML_ListPrice;

// A table of the table totals answer (ML_TABLE_TOTALS), ML_TOTALS_ENTRY bytes:
//   0-1 table, 2-5 its balance in the smallest unit (two's complement when negative).
inline constexpr u32 ML_TOTALS_ENTRY = 6;
inline constexpr WireField<ML_TOTALS_ENTRY, 0, u16> ML_TotalsTable;
inline constexpr WireField<ML_TOTALS_ENTRY, 2, u32> ML_TotalsAmount;

// A department record of the department block: 0-1 the count of articles, 2-3 the
// department (its count + 1 for the modifiers' record), 4 ML_DEPT_MODIFIERS on the
// modifiers' record, the name from 6 (up to 25), the article numbers (u16 each) from 26,
// the record ending at 946 at most.
inline constexpr u32 ML_DEPT_HEAD = 26, ML_DEPT_RECORD_END = 946;
inline constexpr WireField<ML_DEPT_HEAD, 0, u16> ML_DeptCount;
inline constexpr WireField<ML_DEPT_HEAD, 2, u16> ML_DeptNumber;
inline constexpr WireField<ML_DEPT_HEAD, 4, u8> ML_DeptKind;
inline constexpr WireBytes<ML_DEPT_HEAD, 6, 19> ML_DeptName;
inline constexpr u8 ML_DEPT_MODIFIERS = 2;

// --- The other answers ----------------------------------------------------------------------
// ML_ERROR: data 1 the text's length + 1, the text from 2 and a 0 byte.
inline constexpr u32 ML_ERROR_HEAD = 2;
inline constexpr WireField<ML_ERROR_HEAD, 1, u8> ML_ErrorLength;
// ML_FRAME (a message on the handheld): data 0 and 1 the kind (0 the end of a download, 1
// a message that waits), the text from 4 (ML_FRAME_TEXT bytes), ML_FRAME_DATA bytes in all.
inline constexpr u32 ML_FRAME_DATA = 33, ML_FRAME_TEXT = 25;
inline constexpr WireField<ML_FRAME_DATA, 0, u8> ML_FrameKind;
inline constexpr WireField<ML_FRAME_DATA, 1, u8> ML_FrameKind2;
inline constexpr WireBytes<ML_FRAME_DATA, 4, ML_FRAME_TEXT> ML_FrameText;
// ML_TEXT: data 0-1 the text's number, the text from 2 (ML_TEXT_MAX bytes at most) and a 0
// byte. ML_LEVELS: data 0 the count of price levels.
inline constexpr u32 ML_TEXT_HEAD = 2, ML_TEXT_MAX = 20;
inline constexpr WireField<ML_TEXT_HEAD, 0, u16> ML_TextNumber;
inline constexpr WireField<1, 0, u8> ML_LevelCount;
// ML_STATUS (the register's settings for the handhelds): ML_STATUS_DATA bytes.
inline constexpr u32 ML_STATUS_DATA = 42;
// ML_VERSIONS from a handheld: data 0 and 1 the hardware's minor and major number, 2 and 3
// the software's.
inline constexpr u32 ML_VERSIONS_DATA = 4;
inline constexpr WireField<ML_VERSIONS_DATA, 0, u8> ML_HardwareMinor;
inline constexpr WireField<ML_VERSIONS_DATA, 1, u8> ML_HardwareMajor;
inline constexpr WireField<ML_VERSIONS_DATA, 2, u8> ML_SoftwareMinor;
inline constexpr WireField<ML_VERSIONS_DATA, 3, u8> ML_SoftwareMajor;
