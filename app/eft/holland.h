// The Dutch terminal family behind EftHolland (P96 51-59) and DebetHolland (the debit device,
// P136): a card terminal with a 55-byte text record (type 51), the stored-value card readers
// that debit or credit a card's balance (52, 55, 56), a terminal that leads its own dialogue
// (53) and a text-record terminal (57). Types 54, 58 and 59 are the V-command terminals
// (JE_Process).
//
// Wire formats (the order of their bytes must not change):
//   type 51  STX, 52 characters ('0' but 'C' at 3 and '1' at 4, the amount as 8 digits at
//            17-24, 20 blanks at 25-44), ETX, the XOR of everything after STX up to ETX. The
//            answer has the same frame (at most 384 bytes); 'D' at 3, '1' at 4 and '0' at 27
//            approve.
//   type 52  STX, each byte of a command as two upper-case hexadecimal characters, ETX, the
//            check (0xFF XOR every byte) as two hexadecimal characters; answers alike.
//   type 55  '$', the reader's address 00 and the command as hexadecimal characters, '#',
//            the 16-bit check of SepCheck as four hexadecimal characters, high byte first;
//            answers alike, the address in front.
//   type 56  a card record of 43 ASCII bytes: STX, the card number (8 digits, 1-8), the card
//            type ("01" a normal card, 9-10), a normal card's balance (6 digits, 11-16), a
//            limited card's type (17-18) and balance (19-24), a normal card's limit (6
//            digits, 31-36, 0 none), the check (0xFF XOR bytes 0-39) as two hexadecimal
//            characters (40-41), CR. Commands are single bytes (ENQ the card's presence:
//            BEL none; 0x11 read the record) or a whole record to write (ACK, then ETX once
//            written).
//   type 53  ESC STX, the message (command, length, data, the XOR of the data) with every ESC
//            doubled, ESC ETX; the terminal sends first.
//   type 57  after the terminal's ENQ: STX, the text, ETX, the XOR of the text and ETX in 7
//            bits; the terminal's texts alike (their parity bits are dropped).
#pragma once

#include <cstddef>
#include <vector>

#include "app/core/jbcd.h"
#include "app/core/memory.h"

// The request of the type-51 terminal for `amount` (its 8 lowest digits), the whole frame.
std::vector<u8> CcvRequest(const Bcd& amount);
// A command of the type-52 reader as it goes on the wire.
std::vector<u8> McFrame(const u8* command, std::size_t n);
// The check of the type-55 frames: CRC-16/CCITT-FALSE (CRC16_CCITT_FALSE) over the bytes,
// each preceded by a 00 (from 0xFFFF, each byte XORed into the low byte and then 16 rounds of
// a left shift, 0x1021 XORed in whenever bit 15 was set before the shift). "123456789" gives
// 0x6856.
u16 SepCheck(const u8* data, std::size_t n);
// A command of the type-55 reader (without its address) as it goes on the wire.
std::vector<u8> SepFrame(const u8* command, std::size_t n);
// The check of a type-56 record as it should be (XaCheckOf) and as it stands in the record
// (XaCheck; -1 when the record is short or its characters are no hexadecimal digits).
u8 XaCheckOf(const std::vector<u8>& record);
int XaCheck(const std::vector<u8>& record);
// A normal card's record of the type-56 writer with its check.
std::vector<u8> XaRecord(u32 card, u32 balance, u32 limit);
// A message of the type-53 terminal's protocol as it goes on the wire.
std::vector<u8> CsFrame(u8 command, const u8* data, std::size_t n);
// A text of the type-57 terminal's protocol as the register sends it.
std::vector<u8> AlFrame(const u8* text, std::size_t n);
