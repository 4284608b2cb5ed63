// The driver of the payment terminals on a serial line that speak the German ECR protocol
// (terminal types 1, 5, 92, 93): registration, the payment or refund with the terminal's
// status texts and receipt lines, and the terminal's end of day (ZVT700Closing, eft.h).
//
// Wire format (both directions, must not change): DLE STX, the APDU with every DLE (0x10)
// sent twice, DLE ETX, the CRC low byte then high byte. The APDU: class, instruction, length
// (0xFF: a 16-bit length follows, low byte first), data. A frame is acknowledged by ACK
// (0x06) or asked for again by NAK (0x15); every APDU of the terminal is answered by the
// APDU 80 00 00 (taken) or 84 9B 00 (not understood).
//
// Types and what they send:
//   1  currency 0978, the terminal prints its receipt
//   5  currency 0978, the register prints the terminal's receipt
//   92 currency 0756, the terminal prints
//   93 currency 0756, the register prints
#pragma once

#include <cstddef>
#include <vector>

#include "app/core/jbcd.h"
#include "app/core/memory.h"

// The status word of one exchange: 0 done, else the bits below; ZVT_TERMINAL_RESULT carries
// the terminal's result code in the low byte.
inline constexpr u16 ZVT_TIMEOUT = 0x100;      // nothing came
inline constexpr u16 ZVT_NO_MEMORY = 0x200;    // a frame too long to be kept
inline constexpr u16 ZVT_BAD_FRAME = 0x400;    // wrong trailer or check value
inline constexpr u16 ZVT_REFUSED = 0x800;      // the frame refused, or its head wrong
inline constexpr u16 ZVT_UNEXPECTED = 0x1000;  // an APDU the dialogue cannot take
inline constexpr u16 ZVT_TERMINAL_RESULT = 0x2000;
inline constexpr u16 ZVT_RECEIVING = 0x4000;  // the failure came while receiving
inline constexpr u16 ZVT_SENDING = 0x8000;    // ... while sending

// The longest APDU the register takes: the 16-bit length and its 5-byte head.
inline constexpr std::size_t ZVT_APDU_MAX = 5 + 0xFFFF;

// The frame of an APDU as it goes on the wire (the check CRC-16/KERMIT, EftCrcKermit).
std::vector<u8> ZvtFrame(const u8* apdu, std::size_t length);

// Sends one frame on the terminal's port (P97) and waits up to 5000 ms for its ACK; anything
// else sends the frame again, at most 3 sends. 1 when acknowledged; 0 with `status`
// ZVT_TIMEOUT when nothing came after the third send, else ZVT_REFUSED.
int ZvtTxMsg(const u8* apdu, std::size_t length, u16& status);
// Receives one frame (at most 3 tries: 5000 ms for its first byte, 200 ms for every other)
// into `apdu` (the caller's buffer, its old content replaced), acknowledged with ACK; a try
// that failed is asked for again with NAK. 1 when received; 0 with `status` ZVT_TIMEOUT,
// ZVT_BAD_FRAME or ZVT_REFUSED, `apdu` empty.
int ZvtRxMsg(std::vector<u8>& apdu, u16& status);
// One command: sends `apdu`, takes the terminal's acknowledgement and serves its messages
// (status texts on the operator display, receipt lines on the receipt printer for types 5
// and 93) until the completion (0) or an abort (ZVT_TERMINAL_RESULT | its code). A receive
// that times out is repeated up to `receives` times. The status word.
u16 ZvtMsgDlg(const u8* apdu, std::size_t length, int receives);
// The code of a status (0 approved, 1-255 the terminal's result, 256-265 the register's
// own), written as three digits over the start of error text 52. 1 for code 0, else 0.
int ZvtErrCode(u16 status);
// Walks the TLV objects of `data` (`length` bytes; a tag 0x1F nn is the two-byte tag 0x1Fnn;
// a length byte with bit 7 set gives the number of length bytes that follow, big-endian)
// for the first object with `tag` (0xFFFF: the first object of all, whose tag is then put
// in `tag`). Its value, with its length in `length`; nullptr and length 0 when none, when
// an object runs past the data, and (for 0xFFFF) at a tag byte 0.
const u8* RetrieveTLV(u16& tag, std::size_t& length, const u8* data);

// The APDUs of a payment: the registration of this register, and the authorisation of
// `amount` (a refund, 06 31, when negative or during a correction). For terminal type
// `type`; empty when the APDU cannot be built (for the registration: types 5 and 93 whose
// receipt printer is not this register's, code 265).
std::vector<u8> ZvtRegistration(u8 type);
std::vector<u8> ZvtAuthorisation(u8 type, const Bcd& amount);
// The whole payment: registration, then authorisation (and the abort 06 B0 00 after a
// failure that the terminal did not report). 1 approved; 0 with the code in error text 52.
int ZVT700_Dialog(Bcd* amount);
