// The Danish payment terminals (types 71 and 72 of P96).
//
// Type 71: packets in both directions, each acknowledged by a single ACK:
//   SOH, packet number (bits 0-5, bit 7 a flag), length (2 bytes, high first), data,
//   CRC-16/BUYPASS over number, length and data (2 bytes, high first).
// A message's first two data bytes are its code, high byte first; a response has bit 15 of
// its code set and carries 00 02 and a 2-byte status. The terminal leads the dialogue of a
// payment: it sends print data, status and display texts, and the register answers each.
//
// Type 72: ENQ/ACK, then STX, fields each between two FS bytes, ETX and CRC-16/XMODEM over
// STX .. ETX (2 bytes, high first); the answers come the same way and are taken with ACK.
#pragma once

#include <cstddef>

#include "app/core/jbcd.h"
#include "app/core/memory.h"

// CRC-16/BUYPASS (polynomial 0x8005, not reflected, start 0, no final XOR), continued from
// `crc`: the check of a type-71 packet.
u16 SAGEM_CheckSum(const u8* data, std::size_t length, u16 crc = 0);
// One byte more of CRC-16/XMODEM (polynomial 0x1021, not reflected, start 0): the check of a
// type-72 frame.
u16 UpdateDanCrc(u16 crc, u8 byte);

// The payment message of type 71 for `amount` (its sign a refund) in `mode` (0 a sale, 3 a
// sale whose tender asks for the 0110 field) into `out` (at least 40 bytes); its length.
std::size_t DanishPaymentMessage(const Bcd* amount, int mode, u8* out);
