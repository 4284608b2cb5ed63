// The NN Bluetooth handhelds (handheld kinds 30 and above): the binary frames of their base
// station on the handheld port, the register's answers to the base's table requests and
// orders, the status poll, and the service download of the article lists into the base.
//
// Frame (at most NN_FRAME_MAX bytes; received into the first half of OM_Buf, answers built
// in the second half):
//   0 "|", 26-27 frame number, 30-31 payload length, 34-35 code, 36-37 parameter, 38-39
//   further parameter bytes, 40-41 CRC; all words low byte first; payload from 42.
// The CRC is CRC-16/KERMIT (CRC16_KERMIT: reflected polynomial 0x8408, start 0, no final
// inversion) over bytes 1-39 and then the payload.
#pragma once

#include <vector>

#include "app/core/memory.h"
#include "app/core/wirerec.h"

inline constexpr u32 NN_HEAD = 42;
inline constexpr u32 NN_FRAME_MAX = 2048;
inline constexpr u32 NN_PAYLOAD_MAX = NN_FRAME_MAX - NN_HEAD;  // 2006
// Header fields.
inline constexpr u32 NN_AT_NUMBER = 26, NN_AT_LENGTH = 30, NN_AT_CODE = 34, NN_AT_PARAM = 36,
                     NN_AT_PARAM2 = 38, NN_AT_CLERK = 39, NN_AT_CRC = 40;
inline constexpr u8 NN_START = '|';
// Codes.
inline constexpr u16 NN_ACK = 0x0006, NN_NAK = 0x0015, NN_VIEW_ANSWER = 0x0002,
                     NN_LIST_ANSWER = 0x0004, NN_STATUS = 0x0080, NN_LIST_DATA = 0x0081,
                     NN_VISIBLE = 0x0082, NN_INVISIBLE = 0x0083, NN_DB_RESET = 0x0085,
                     NN_ORDER = 0x0802, NN_VIEW = 0x0803, NN_DIRECT = 0x0805,
                     NN_TABLES = 0x0883, NN_MOVE = 0x0885;
// The base's OEM id once it has answered a status request.
inline constexpr u8 NN_IDENTIFIED = 22;

// --- Records of the payloads ---------------------------------------------------------------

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

extern u16 NN_Version;  // the base's firmware version as a 4-digit decimal
extern u8 NN_OEM_Id;    // NN_IDENTIFIED once the base answered a status request
extern u16 NN_Timer;    // the tick of the last status poll

// The CRC of `count` bytes, continuing from `crc` (start 0).
u16 NN_Crc(const u8* data, u32 count, u16 crc = 0);
// The CRC of a whole frame (bytes 1-39, then the payload of the length in bytes 30-31).
u16 NN_FrameCrc(const u8* frame);
// Little-endian stores and reads.
void NN_CopyWord(u8* at, u16 value);
void NN_CopyDWord(u8* at, u32 value);
u16 NN_Word(const u8* at);
// Takes one received byte into the first half of OM_Buf (OM_RxCount bytes gathered): bytes
// before a "|" are dropped, a frame whose payload length passes NN_PAYLOAD_MAX is dropped.
// The frame length when the byte completes a frame with a good CRC, else 0 (a bad frame is
// dropped).
u32 NN_Gather(u8 byte);
// Gathers the bytes waiting on the handheld port: the frame length when a complete frame
// with a good CRC is in OM_Buf, else 0.
u32 NN_Rxd();
// Sends `length` bytes of `frame` on the handheld port.
void NN_Txd(const u8* frame, u32 length);
// Sends a frame and waits (at most 16000 ms, serving the base, the spooler and the network)
// until the base acknowledges or refuses it: 0 ACK, 2 NAK, 1 no answer.
u16 NN_Transmit(const u8* frame, u32 length);
// The answer code into a frame.
void NN_Ack(u8* frame);
void NN_Nak(u8* frame);
// One order step of NN_Order: stores its events into the handheld order queue. Step 1 gives
// the entry count (0: nothing stored), the others 0.
u32 NN_Process(int step, const u8* data);
// Runs the order frame in OM_Buf (code NN_ORDER or NN_DIRECT): its events into the queue.
void NN_Order(u16 code);
// The answers to the table requests, built into `answer` (payload from NN_HEAD); each gives
// the payload length.
u32 NN_View(u8* answer, u16 table);
u32 NN_List(u8* answer, u16 clerk);
u32 NN_Move(u8* answer);
// The status payload of the base's last answer to a status request (16 bytes).
extern u8 NN_StatusData[16];
// Prints the base's data from its answer to a status request.
void NN_Info();
// The service function (service code 9000): with no number entered, the database reset
// and the download of the ten lists; with 1-4 entered with the multiply key one command
// ("BT Info", "BT Visible", "BT InVisible", "DataBase Reset"). Each frame waits for the
// base's acknowledgement, a NAK repeats it up to three times; a time-out or a fourth NAK
// ends the download with the text of error 41.
void NN_Init(int mode);
// The records of the download's lists (step 1-10), from the register's files.
std::vector<u8> NN_Dept();
std::vector<u8> NN_Plu();
std::vector<u8> NN_Clerk();
std::vector<u8> NN_Tend();
std::vector<u8> NN_Disc();
std::vector<u8> NN_Condi();
std::vector<u8> NN_Modi();
std::vector<u8> NN_Flag();
std::vector<u8> NN_Docu();
std::vector<u8> NN_Cover();
