// The byte layout of the FTP store (program file 54 of the data memory): a ring of
// fixed-size records, each summing the sales of one period. Stored format, little-endian.
//
// Store header at the file base: u16 head (newest record, 1..capacity, 0 empty), u16 tail
// (oldest record kept; with FtpFormat 0 the count of FTP Z reports instead), u32 time of the
// last FTP report in mode Z or C, and with layout bit 0 a u16 file sequence number (1-9999).
// Record n lies at the records start + (n - 1) x record size.
//
// A record: u32 time, u16 count word, u32 amount (absolute value, smallest currency unit),
// then the optional groups in this order, each only when its layout bit is set: sequence and
// receipt numbers (bit 0), second amount (bit 1), tender block (bit 2), then a u32 per tax
// of the tax mask. Signed u32 fields keep the sign in bit 31.
#pragma once

#include "app/core/memory.h"

inline constexpr u32 FTP_HEAD = 0;
inline constexpr u32 FTP_TAIL = 2;  // FtpFormat 0: the Z count, 0-9998
inline constexpr u32 FTP_LAST_RUN = 4;
inline constexpr u32 FTP_SEQUENCE = 8;  // with layout bit 0
inline constexpr u32 FTP_HEADER_SIZE = 8;
inline constexpr u32 FTP_SEQUENCE_SIZE = 2;
inline constexpr u16 FTP_SEQUENCE_MAX = 9999;
inline constexpr u16 FTP_Z_COUNT_MAX = 9998;

// Layout bits (AM_FtpStoreLayout).
inline constexpr u8 FTP_LAYOUT_NUMBERS = 0x01;
inline constexpr u8 FTP_LAYOUT_SECOND = 0x02;
inline constexpr u8 FTP_LAYOUT_TENDERS = 0x04;

// FtpRecord: the fixed head of every record.
inline constexpr u32 FTPREC_TIME = 0;
inline constexpr u32 FTPREC_COUNT = 4;
inline constexpr u32 FTPREC_AMOUNT = 6;
inline constexpr u32 FTPREC_HEAD_SIZE = 10;
// Count word bits.
inline constexpr u16 FTPREC_EVENTS = 0x3FFF;
inline constexpr u16 FTPREC_SENT = 0x4000;
inline constexpr u16 FTPREC_NEGATIVE = 0x8000;
// Group of layout bit 0, from the record start.
inline constexpr u32 FTPREC_SEQUENCE = 10;       // u16
inline constexpr u32 FTPREC_FIRST_RECEIPT = 12;  // u32
inline constexpr u32 FTPREC_LAST_RECEIPT = 16;   // u32
inline constexpr u32 FTPREC_NUMBERS_SIZE = 10;
// Group of layout bit 1: the second amount, u32 with its sign in bit 31.
inline constexpr u32 FTPREC_SECOND_SIZE = 4;
// Group of layout bit 2, from the group's start: tender number A, amount B, tender number
// B, amount C, tender number C.
inline constexpr u32 FTPREC_TENDER_A = 0;
inline constexpr u32 FTPREC_AMOUNT_B = 1;
inline constexpr u32 FTPREC_TENDER_B = 5;
inline constexpr u32 FTPREC_AMOUNT_C = 6;
inline constexpr u32 FTPREC_TENDER_C = 10;
inline constexpr u32 FTPREC_TENDERS_SIZE = 11;
// A tax amount of the mask: u32 with its sign in bit 31.
inline constexpr u32 FTPREC_TAX_SIZE = 4;
inline constexpr u32 FTPREC_SIGN = 0x80000000u;
