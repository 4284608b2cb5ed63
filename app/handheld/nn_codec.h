// The frames of the NN base station as bytes and records, with no port and no register
// state: the frame's head, the gathering of received bytes into frames, the payloads of the
// base's requests and answers (an order, a table move, the status) read into records, and
// the entries of the register's answers written from them. nn.cpp serves the requests.
//
// Frame (at most NN_FRAME_MAX bytes):
//   0 "|", 26-27 frame number, 30-33 payload length (the high half zero), 34-35 code, 36-37
//   parameter (in an answer its low byte the verdict), 38 a further parameter byte, 39 the
//   clerk of a view request (a further parameter byte of a download frame), 40-41 CRC; all
//   words low byte first; payload from 42.
// The CRC is CRC-16/KERMIT (CRC16_KERMIT: reflected polynomial 0x8408, start 0, no final
// inversion) over bytes 1-39 and then the payload.
#pragma once

#include <string>
#include <vector>

#include "app/core/memory.h"
#include "app/core/wirerec.h"

inline constexpr u32 NN_HEAD = 42;
inline constexpr u32 NN_FRAME_MAX = 2048;
inline constexpr u32 NN_PAYLOAD_MAX = NN_FRAME_MAX - NN_HEAD;  // 2006
inline constexpr u8 NN_START = '|';
// The head's fields.
inline constexpr WireField<NN_HEAD, 26, u16> NN_FrameNumber;
inline constexpr WireField<NN_HEAD, 30, u16> NN_FrameLength;
inline constexpr WireField<NN_HEAD, 32, u16> NN_FrameLengthHigh;
inline constexpr WireField<NN_HEAD, 34, u16> NN_FrameCode;
inline constexpr WireField<NN_HEAD, 36, u16> NN_FrameParam;
inline constexpr WireField<NN_HEAD, 36, u8> NN_FrameVerdict;
inline constexpr WireField<NN_HEAD, 38, u8> NN_FrameParam2;
inline constexpr WireField<NN_HEAD, 39, u8> NN_FrameClerk;
inline constexpr WireField<NN_HEAD, 40, u16> NN_FrameCheck;
// Codes.
inline constexpr u16 NN_ACK = 0x0006, NN_NAK = 0x0015, NN_VIEW_ANSWER = 0x0002,
                     NN_LIST_ANSWER = 0x0004, NN_STATUS = 0x0080, NN_LIST_DATA = 0x0081,
                     NN_VISIBLE = 0x0082, NN_INVISIBLE = 0x0083, NN_DB_RESET = 0x0085,
                     NN_ORDER = 0x0802, NN_VIEW = 0x0803, NN_DIRECT = 0x0805,
                     NN_TABLES = 0x0883, NN_MOVE = 0x0885;

// The CRC of `count` bytes, continuing from `crc` (start 0).
u16 NN_Crc(const u8* data, u32 count, u16 crc = 0);
// The CRC of a whole frame (bytes 1-39, then the payload of its length, NN_PAYLOAD_MAX at most).
u16 NN_FrameCrc(const u8* frame);
// A fresh head at `frame` (NN_HEAD bytes): "|", frame number `number` and the code, the rest
// zero.
void NN_BeginFrame(u8* frame, u16 code, u16 number = 1);
// Sets the payload length (the payload lies at frame + NN_HEAD) and the CRC; the frame's
// length.
u32 NN_EndFrame(u8* frame, u32 payload);

// Takes one received byte into `buffer` (NN_FRAME_MAX bytes, `count` bytes gathered): bytes
// before a "|" are dropped, a frame whose payload length passes NN_PAYLOAD_MAX is dropped.
// The frame length when the byte completes a frame with a good CRC (count then 0), else 0
// (a bad frame is dropped).
u32 NN_GatherByte(u8* buffer, u16& count, u8 byte);

// --- The answers to the table requests and the download's records -----------------------
// A table of the list answer (NN_LIST_ANSWER), NN_LIST_RECORD bytes:
//   0-1 table, 2 its clerk, 3 its covers (255 at most), 4-5 zero, 6-9 its balance in the
//   smallest unit (two's complement when negative), 10 the open mark (1), 11 zero.
inline constexpr u32 NN_LIST_RECORD = 12;
inline constexpr WireField<NN_LIST_RECORD, 0, u16> NN_ListTable;
inline constexpr WireField<NN_LIST_RECORD, 2, u8> NN_ListClerk;
inline constexpr WireField<NN_LIST_RECORD, 3, u8> NN_ListCovers;
inline constexpr WireField<NN_LIST_RECORD, 6, u32> NN_ListTotal;
inline constexpr WireField<NN_LIST_RECORD, 10, u8> NN_ListOpen;

// The head of the view answer (NN_VIEW_ANSWER), NN_VIEW_HEAD bytes before its entries:
//   0-1 table, 2 its clerk, 3 the count of entries, 4-7 its balance in the smallest unit,
//   8-9 zero.
inline constexpr u32 NN_VIEW_HEAD = 10;
inline constexpr WireField<NN_VIEW_HEAD, 0, u16> NN_ViewTable;
inline constexpr WireField<NN_VIEW_HEAD, 2, u8> NN_ViewClerk;
inline constexpr WireField<NN_VIEW_HEAD, 3, u8> NN_ViewEntries;
inline constexpr WireField<NN_VIEW_HEAD, 4, u32> NN_ViewTotal;

// The records of the lists downloaded into the base (NN_LIST_DATA), one size per list:
//   0-1 number, 2 the list (NN_LIST_...), from 3 the name (NUL-padded, NN_NAME bytes; a
//   tender's NN_TEND_NAME, a document's NN_DOCU_NAME), then per list:
//   PLU      23-24 department, 25-48 six prices (u16 each, 4 bytes apart; firmware 4.06
//            and later take NN_PLU_RECORD_406 bytes, the rest zero)
//   clerk    23-26 the four digits of the secret code (ASCII), 32 1 when the clerk may
//            order from a handheld
//   cover    23 1 (shown)
// The other bytes are zero.
inline constexpr u32 NN_DEPT_RECORD = 23, NN_PLU_RECORD = 49, NN_PLU_RECORD_406 = 59,
                     NN_CLERK_RECORD = 33, NN_TEND_RECORD = 25, NN_DISC_RECORD = 28,
                     NN_MODI_RECORD = 23, NN_FLAG_RECORD = 6, NN_DOCU_RECORD = 20,
                     NN_COVER_RECORD = 27;
inline constexpr u8 NN_LIST_PLU = 0, NN_LIST_DEPT = 1, NN_LIST_CLERK = 2, NN_LIST_TEND = 3,
                    NN_LIST_DISC = 4, NN_LIST_MODI = 6, NN_LIST_FLAG = 7, NN_LIST_DOCU = 8,
                    NN_LIST_COVER = 9;
inline constexpr u32 NN_NAME = 20, NN_TEND_NAME = 17, NN_DOCU_NAME = 16;
inline constexpr u32 NN_PLU_PRICE_SLOTS = 6;
// Every record (the flag record, the smallest, holds these only).
inline constexpr WireField<NN_FLAG_RECORD, 0, u16> NN_RecNumber;
inline constexpr WireField<NN_FLAG_RECORD, 2, u8> NN_RecList;
inline constexpr WireBytes<NN_DEPT_RECORD, 3, NN_NAME> NN_RecName;
inline constexpr WireBytes<NN_TEND_RECORD, 3, NN_TEND_NAME> NN_TendName;
inline constexpr WireBytes<NN_DOCU_RECORD, 3, NN_DOCU_NAME> NN_DocuName;
inline constexpr WireField<NN_PLU_RECORD, 23, u16> NN_PluDept;
inline constexpr WireArray<NN_PLU_RECORD, 25, u16, NN_PLU_PRICE_SLOTS, 4> NN_PluPrices;
inline constexpr WireBytes<NN_CLERK_RECORD, 23, 4> NN_ClerkSecret;
inline constexpr WireField<NN_CLERK_RECORD, 32, u8> NN_ClerkMayOrder;
inline constexpr WireField<NN_COVER_RECORD, 23, u8> NN_CoverShown;

// --- An order (NN_ORDER, NN_DIRECT) -------------------------------------------------------
// Payload: 0-1 table, 2 clerk, 3 the count of entries, 8 the count of texts; NN_ENTRY-byte
// entries from byte 10, NN_TEXT-byte texts (NUL-padded) behind the entries. The entries of
// the view answer (NN_VIEW_ANSWER) are laid out alike.
inline constexpr u32 NN_ORDER_HEAD = 10, NN_ENTRY = 14, NN_TEXT = 16;
inline constexpr WireField<NN_ORDER_HEAD, 0, u16> NN_OrderTable;
inline constexpr WireField<NN_ORDER_HEAD, 2, u8> NN_OrderClerk;
inline constexpr WireField<NN_ORDER_HEAD, 3, u8> NN_OrderEntries;
inline constexpr WireField<NN_ORDER_HEAD, 8, u8> NN_OrderTexts;
// Entry: type, number (a PLU, tender, modifier, text or balance function), the new and the
// old count, the line amount (the view answer's, in the smallest unit), the flag (0 a new
// entry), the course.
inline constexpr WireField<NN_ENTRY, 0, u8> NN_EntryType;
inline constexpr WireField<NN_ENTRY, 1, u16> NN_EntryNumber;
inline constexpr WireField<NN_ENTRY, 3, u8> NN_EntryNew;
inline constexpr WireField<NN_ENTRY, 4, u8> NN_EntryOld;
inline constexpr WireField<NN_ENTRY, 6, u32> NN_EntryAmount;
inline constexpr WireField<NN_ENTRY, 11, u8> NN_EntryFlag;
inline constexpr WireField<NN_ENTRY, 12, u8> NN_EntryCourse;
inline constexpr u8 NN_ENT_ITEM = 6, NN_ENT_PAYMENT = 8, NN_ENT_COVERS = 11, NN_ENT_TEXT = 12,
                    NN_ENT_MODIFIER = 14, NN_ENT_BALF = 15;

struct NnEntry {
  u8 type = 0;
  u16 number = 0;
  u8 now = 0, old = 0;
  u32 amount = 0;
  u8 flag = 0, course = 0;
};
struct NnOrder {
  u16 table = 0;
  u8 clerk = 0;
  std::vector<NnEntry> entries;  // those that lie inside the payload
  std::vector<std::string> texts;  // each up to its first NUL, NN_TEXT characters at most
};
// Reads an order payload of `length` bytes. Only the entries and texts that lie inside it
// are taken (the texts stand behind as many entries as the head counts); false when the
// payload is shorter than its head.
bool NN_ReadOrder(const u8* payload, u32 length, NnOrder& order);
NnEntry NN_ReadEntry(const u8* at);
// Writes an entry (NN_ENTRY bytes, the unused bytes zero).
void NN_WriteEntry(u8* at, const NnEntry& entry);

// --- A table move (NN_MOVE) ---------------------------------------------------------------
// Payload: 1-2 clerk, 3-4 the table moved, 5-6 the table it goes to; a field the payload does
// not reach reads 0. The answer's verdict: NN_MOVE_... .
struct NnMove {
  u16 clerk = 0, from = 0, to = 0;
};
NnMove NN_ReadMove(const u8* payload, u32 length);
inline constexpr u8 NN_MOVE_OK = 0, NN_MOVE_FREE_SOURCE = 100, NN_MOVE_NOT_HIS = 101,
                    NN_MOVE_DEST_NOT_HIS = 102;

// --- The status (the base's answer to NN_STATUS) -------------------------------------------
// Payload, NN_STATUS_RECORD bytes: 0-5 the firmware as text ("04.06 "), 6-11 the Bluetooth
// address, 12-13 the Bluetooth firmware, 15 the OEM id.
inline constexpr u32 NN_STATUS_RECORD = 16;
inline constexpr WireBytes<NN_STATUS_RECORD, 0, 6> NN_StatusFirmware;
inline constexpr WireBytes<NN_STATUS_RECORD, 6, 6> NN_StatusAddress;
inline constexpr WireBytes<NN_STATUS_RECORD, 12, 2> NN_StatusBtFirmware;
inline constexpr WireField<NN_STATUS_RECORD, 15, u8> NN_StatusOemId;
// 1 when the acknowledged frame `frame` (its head and payload as gathered) carries a status:
// a payload of NN_STATUS_RECORD bytes.
bool NN_IsStatus(const u8* frame);
// The firmware version as a 4-digit decimal: the low halves of the firmware text's bytes 0,
// 1, 3 and 4 (9 at most each), "04.06" 406.
u16 NN_StatusVersion(const u8* status);
