// The French card terminal (P96 11 and 12) behind EftFrance: one request record and one
// answer record, each offered by ENQ and closed by EOT.
//
// Wire format (the order of the bytes must not change):
//   register  ENQ, taken with ACK; then the request record CKD_REQ (29 bytes): 0 STX; 1-2
//             "01"; 3-10 the amount as 8 digits; 11 '0'; 12 the payment kind ('0' when the
//             tender's status has bits 7 and 6, '1' with bit 6 alone, 'C' otherwise); 13 '0';
//             14-16 "978"; 17-26 ten blanks; 27 ETX; 28 the XOR of bytes 1-27. It is taken
//             with ACK; EOT ends the send whatever came.
//   terminal  ENQ, taken with ACK; its record STX, text, ETX, the XOR of text and ETX, taken
//             with ACK (NAK asks for it again), then EOT. The third character of the text is
//             the result: '0' approved (type 12: also '1').
#pragma once

#include <cstddef>

#include "app/core/jbcd.h"
#include "app/core/memory.h"

inline constexpr std::size_t FRENCH_REQUEST_SIZE = 29;

// The request record for `amount` (its 8 lowest digits, the sign not sent) and the tender in
// work (WM_TenderStatus) into `out` (FRENCH_REQUEST_SIZE bytes).
void FrenchRequest(const Bcd& amount, u8* out);
