// The records of the ordering app as bytes, with named fields and no register state: the
// download request ('A') and its log-on answer ('a'), and the totals record ('Y') a device
// sends. Numbers are most significant byte first. ja_link.cpp serves and posts them.
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"
#include "app/core/wirerec.h"

inline constexpr int JA_MAC_SIZE = 6;
inline constexpr int JA_NAME_SIZE = 25;
inline constexpr u16 JA_BLOCK_LOGON = 1, JA_BLOCK_AM = 254, JA_BLOCK_TM = 255, JA_BLOCK_DATA = 0;
inline constexpr u8 JA_NOT_PAIRED = ':';

// The 'A' request, JA_REQUEST_SIZE bytes: 0-1 the block (JA_BLOCK_...), 2-5 the chunk's
// index, 6-7 the chunk's length; a log-on carries the device's MAC address at 2-7 instead,
// and may carry its name (JA_NAME_SIZE bytes at most) behind the request.
inline constexpr u32 JA_REQUEST_SIZE = 8;
inline constexpr WireFieldBe<JA_REQUEST_SIZE, 0, u16> JA_ReqBlock;
inline constexpr WireFieldBe<JA_REQUEST_SIZE, 2, u32> JA_ReqChunk;
inline constexpr WireFieldBe<JA_REQUEST_SIZE, 6, u16> JA_ReqLength;
inline constexpr WireBytes<JA_REQUEST_SIZE, 2, JA_MAC_SIZE> JA_ReqMac;
inline constexpr u32 JA_REQ_NAME_AT = JA_REQUEST_SIZE;

// The 'a' answer repeats the request's 8 bytes; behind them, for a log-on, JA_LOGON_ANSWER
// bytes: 0 the status (JA_NOT_PAIRED, else 0), 1 the slot, 2 the log-on version, 3 the
// journal indicator (0 none, 1 text records, 2 binary records), 4 zero. For a data block the
// chunk's bytes.
inline constexpr u32 JA_LOGON_ANSWER = 5;
inline constexpr WireField<JA_LOGON_ANSWER, 0, u8> JA_AnsStatus;
inline constexpr WireField<JA_LOGON_ANSWER, 1, u8> JA_AnsSlot;
inline constexpr WireField<JA_LOGON_ANSWER, 2, u8> JA_AnsVersion;
inline constexpr WireField<JA_LOGON_ANSWER, 3, u8> JA_AnsJournal;

// The totals record ('Y'), JA_TOTAL_HEAD bytes and then one amount (4 bytes) for each flag
// bit set, while they lie inside the record: 0-1 the file code (255 the grand totals, 253 and
// 254 nothing to post), 2-3 the record, 4-5 the clerk, 6-7 the salesperson, 8-11 the zones,
// 12 the posting kind (JA_INVOICE_KIND added: an invoice), 13 the flags (a bit a work
// register, for the grand totals a bit for each of A, B and C), 14 the decimals of the
// quantities.
inline constexpr u32 JA_TOTAL_HEAD = 15, JA_TOTAL_REGISTERS = 8, JA_AMOUNT = 4;
inline constexpr WireFieldBe<JA_TOTAL_HEAD, 0, u16> JA_TotalFile;
inline constexpr WireFieldBe<JA_TOTAL_HEAD, 2, u16> JA_TotalRecord;
inline constexpr WireFieldBe<JA_TOTAL_HEAD, 4, u16> JA_TotalClerk;
inline constexpr WireFieldBe<JA_TOTAL_HEAD, 6, u16> JA_TotalSalesperson;
inline constexpr WireBytes<JA_TOTAL_HEAD, 8, 4> JA_TotalZones;
inline constexpr WireField<JA_TOTAL_HEAD, 12, u8> JA_TotalKind;
inline constexpr WireField<JA_TOTAL_HEAD, 13, u8> JA_TotalFlags;
inline constexpr WireField<JA_TOTAL_HEAD, 14, u8> JA_TotalDecimals;
inline constexpr u8 JA_INVOICE_KIND = 100;
inline constexpr u16 JA_FILE_GRAND_TOTALS = 255, JA_FILE_NONE_1 = 253, JA_FILE_NONE_2 = 254;

// The amount of a device record (bit 31 the sign, bits 0-30 the magnitude) as a Bcd without
// decimals.
Bcd JA_ReadDWordBcd(const u8* p);
