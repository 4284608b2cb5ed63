// The Czech card terminal (P96 141: Czech crowns, 142: euros) behind EftCzech.
//
// Wire format (both directions; the order of the bytes must not change):
//   STX, the data, ETX, LRC (the XOR of the data bytes and ETX); a good frame is taken with
//   ACK, a bad one asked for again with NAK. The register wakes the terminal with the bytes
//   'B' '1' 'D' CR and waits for its ENQ; the dialogue ends with DLE EOT from the register.
//   Request (46 data bytes, '0' where nothing is set):
//     0-2 "RQV"; 3-4 the kind as two digits (01 sale, 02 sale with cash-back, 05 void,
//     11 reversal); 9-14 six blanks; 15-26 the amount as 12 digits without sign; 27-38 the
//     cash-back (kind 02 only) as 12 digits; 39-41 the currency, "203" (141) or "978" (142).
//   Terminal messages: 'M' a text for the operator from data byte 3; 'R' the result, its
//   digit at data byte 4 ('0' approved, '2' and '3' refusals of their own, others refused).
#pragma once

#include <cstddef>

#include "app/core/jbcd.h"
#include "app/core/memory.h"

inline constexpr std::size_t CZECH_REQUEST_SIZE = 46;

// The operator's texts, in code page 1250: shown once the terminal has taken the request,
// and the question of the manual decision when the terminal fell silent.
extern const char CZECH_USE_CARD[];
extern const char CZECH_PAYMENT_TAKEN[];

// The request for `amount` against the amount due `due` (null: none) into `out`
// (CZECH_REQUEST_SIZE bytes). The kind: 11 while the item-entry mode is the cancel of the
// sale (WM_CorrMode 4), 5 while a void is in progress, else 2 when the amount is above the
// amount due (the difference is the cash-back), else 1. 1 when made; 0 with error 6 for
// another item-entry mode, 50 for a negative amount outside a void or reversal, 20 for an
// amount wider than 12 digits.
int CzechRequest(const Bcd* amount, const Bcd* due, u8* out);

// The cancel of a whole sale takes back each terminal tender of it on the Czech terminal:
// the tender's `amount` as a reversal (kind 11). The cancel goes on whatever the outcome: the
// error word and the item-entry mode are as before; a reversal the terminal did not make is
// printed ("Reversal refused", the amount, the error's text) on the receipt, the journal and
// the electronic journal. Nothing happens for other terminal types.
void EftCzechReversal(const Bcd& amount);
