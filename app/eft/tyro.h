// The driver of the payment terminals of types 111-120 (EftTyro, eft.h): one request record,
// then the terminal's display and result messages. Types 112 and 113 speak the newer set:
// their display messages are acknowledged and result code "08" approves too; type 113 goes
// on listening after the result until the terminal's next display message.
//
// Wire format (both directions, must not change): STX, the text, ETX, the LRC (LrcSum: the
// XOR of every byte after STX up to and including ETX). A message is taken with ACK (0x06)
// or refused with NAK (0x15).
//   request (44 bytes): STX, 'T', the transaction letter ('R' a refund, 'P' a sale on types
//     112 and 113, else a blank), the sequence number as 3 digits, the purchase, cash-out
//     and refund amounts as 12 digits each in the smallest currency unit, ETX, LRC
//   terminal: 'D' a display text (from byte 1); 'T' a result, its code in bytes 1-2 and its
//     text from byte 3
//   display acknowledgement (types 112, 113): STX 'D' '0' '0' ETX LRC
#pragma once

#include <cstddef>
#include <vector>

#include "app/core/jbcd.h"
#include "app/core/memory.h"

// The sequence number of the next request (0-999, then 0 again); 0 when the program starts.
extern u16 eti;

inline constexpr std::size_t TYRO_REQUEST_SIZE = 44;
// The longest message of the terminal taken, STX to the LRC.
inline constexpr std::size_t TYRO_MESSAGE_MAX = 60;

// The XOR of the `n` bytes at `data`.
u8 LrcSum(const u8* data, std::size_t n);
// The request of terminal type `type` for `amount` against the amount due `due` (nullptr:
// the amount), sequence number `sequence` (0-999): a refund (a negative amount, or any while
// a void runs) asks the due amount back; a sale above the amount due pays the amount due and
// takes the rest as cash out.
std::vector<u8> TyroRequest(u8 type, const Bcd& amount, const Bcd* due, u16 sequence);
