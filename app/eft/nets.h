// The driver of the payment terminals of types 41-44 (EftSingapore, eft.h): one request,
// one answer whose response code approves ("00") or refuses the payment. Type 44 pays with
// the stored-value (smart) card, types 41-43 with the purchase request; type 43 also follows
// a top-up indication of the answer to the next tender.
//
// Wire format (both directions, must not change): STX, the message length as four BCD
// digits in two bytes (0x00 0x35 for 35), the message, ETX, the LRC (the XOR of every byte
// after STX up to and including ETX). A frame is taken with ACK (0x06) or refused with NAK
// (0x15).
//   message: a 17-character header of '0' characters with codes at positions 0, 10, 12, 13
//     (the answer's response code at 14-15), then fields: FS (0x1C), a two-character field
//     code, the field's length as four BCD digits in two bytes, its bytes; a closing FS
//   purchase (types 41-43): field "40" the amount (12 digits, smallest currency unit),
//     types 42 and 43 without a card code field "42" (twelve '0'), "H4" the store and
//     register numbers (10 digits) when either is set
//   smart card (type 44): field "40" with the amount; a tender with option bit 7 instead
//     "E2" at 12-13 and the fields "F0" "Z200", "F6" the sequence number (16 digits), "16"
//     the store and register numbers (8 digits), "F7" the amount, "F3" the timestamp
//     YYYYMMDDhhmmss
//   answer: header codes 12-13 "24" announce a top-up; its field "H6" with a digit other
//     than '0' books the payment on the next tender
#pragma once

#include <cstddef>

#include "app/core/jbcd.h"
#include "app/core/memory.h"

// The largest frame taken from the terminal, STX to the LRC.
inline constexpr std::size_t NETS_FRAME_MAX = 512;
// The room the requests are built in.
inline constexpr std::size_t NETS_MESSAGE_MAX = 128;

// The purchase request of the terminal type P96 for `amount` into `message` (room for
// NETS_MESSAGE_MAX bytes), by the tender read last; its length.
std::size_t Nets_Request(u8* message, const Bcd& amount);
// The smart-card request for `amount` into `message` (room for NETS_MESSAGE_MAX bytes); its
// length (35, or 97 for a tender with option bit 7).
std::size_t Smart_Request(u8* message, const Bcd& amount);
// The clock as 14 digits YYYYMMDDhhmmss (no NUL).
void Smart_TimeStamp(char* out);
// The frame of `length` message bytes into `frame` (room for length + 5 bytes); its length.
std::size_t NetsFrame(const u8* message, std::size_t length, u8* frame);
// Sends the frame and waits for the terminal's ACK, 2 sends (type 41) or 3; 1 acknowledged.
int Nets_Txd(const u8* frame, std::size_t length);
// Receives the terminal's frame into `buffer` (room for `size` bytes, STX to LRC),
// `*received` its length; answered ACK, or NAK and awaited again, 2 tries (type 41) or 3.
// 1 received; 0 when nothing came, every try was broken, or the operator pressed clear
// (error 52 set then).
int Nets_Rxd(u8* buffer, std::size_t size, std::size_t* received);
// Type 43's top-up: an answer frame of `length` bytes announcing one moves the payment to
// the next tender (not beyond the tender count). 1 when it moved.
int CheckTopUp(const u8* frame, std::size_t length);
