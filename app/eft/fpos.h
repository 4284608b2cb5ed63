// The driver of the payment terminals of types 131 and 132 (Eft_SA, eft.h): one text
// request, one text answer. The driver prints nothing itself.
//
// Wire format (both directions, must not change): STX, the text, ETX, the LRC (the XOR of
// STX, the text and ETX). A frame is taken with ACK (0x06) or refused with NAK (0x15).
//   request (17 characters): "10", the register number (P53; 1 when 0) as two digits, the
//     amount as 10 digits in the smallest currency unit, two blanks, '1' a sale or '5' a
//     refund
//   answer: "20", the register number as two digits, then "00" (an approval), or "99", any
//     character and "00" (an approval too); anything else refuses
#pragma once

#include <cstddef>
#include <string>

#include "app/core/jbcd.h"
#include "app/core/memory.h"

// The longest answer frame taken, STX to the LRC.
inline constexpr std::size_t FPOS_FRAME_MAX = 256;

// The request text for `amount` (a refund when it is negative or a void runs).
std::string FposRequest(const Bcd& amount);
// Whether `answer` (the text of the terminal's frame) approves the payment of this register.
bool FposApproved(const std::string& answer);
// The exchange of `request` on the terminal's port, set up already: sent, and again up to 3
// times half a second apart (the background work going on) while it is not acknowledged,
// then the answer. 1 approved; 0 with error 51 (no ACK, no answer) or 52 (an answer that does
// not approve this register's payment).
int FposExchange(const std::string& request);
// Sends `text` framed and waits 600 ms for the ACK; 1 acknowledged.
int FPOS_Txd(const std::string& text);
// Receives the terminal's answer into `text` (at most `size` bytes of frame): the STX
// awaited in reads of 100 ms (P99 x 100 of them, 600 when P99 is 0) with the keys pressed
// meanwhile dropped, then the text within 600 ms a byte; a broken frame is answered NAK and
// awaited again, 3 tries; a good one ACK. 1 received.
int FPOS_Rxd(std::string& text, std::size_t size);
