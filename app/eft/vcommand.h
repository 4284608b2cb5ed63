// The V-command payment terminals (P96 54, 58 and 59) on the terminal's port (P97): their
// frames, the register's messages and the reading of the terminal's answers. The driver
// itself is JE_Process (eft.h).
//
// Wire format of a frame, both ways (the order of its bytes must not change):
//   STX, the sender's sequence byte, the message with a DLE (0x10) sent before each of its
//   bytes 0x02, 0x03 and 0x10, ETX, the CRC-16/ARC (polynomial 0xA001 reflected, start 0,
//   no final XOR) of the sequence byte, the message as sent and ETX: low byte, high byte.
//   A good frame is taken with ACK and its sequence byte, a bad one refused with NAK; XOFF
//   bytes while an ACK is awaited are skipped. The register's sequence starts at 0xFF in
//   each call of the driver and goes up by one with every frame sent (repeats too).
//
// Messages: byte 0 = 0x01, byte 1 = the version (6 for type 58, else 3), byte 2 = the class
// ('V' the register, 'P' or 'C' the terminal), byte 3 = the command or answer letter. The
// register's messages (bytes in hexadecimal):
//   VS  state (58, 59)      12 bytes: 01 v 56 53, zeros
//   VY  state (54)          15 bytes: 01 v 56 59 18, zeros to 11, 99 89 01
//   VC  cancel / last receipt 15 bytes: 01 v 56 43 00 00 00 02, zeros to 12, 22 01 (type 58:
//                           12 30 01 in bytes 12-14)
//   VD  debit (54, 59)      50 bytes: 01 v 56 44 20 31 1A 80, zeros 8-14, blanks 15-38,
//                           04 01 00 1E 00 00 00 01 09 78 01; the amount (24 bits, most
//                           significant first) in 12-14
//   VD  debit (58)          68 bytes: 01 v 56 44 A0 31 1A 80 00 00 00 00 80, zeros 13-20,
//                           02, zeros 22-30, blanks 31-54, 04 01 00 1E 00 00 00 01 09 78 01,
//                           the clerk as four BCD digits in 66-67; the amount in 28-30
//   VM  terminal menu       40 bytes: 01 v 56 4D 80 00 82, zeros 7-18, 10 E0 00 09 78,
//                           zeros 24-39 (menu 201: EE EE in bytes 20-21)
// The terminal's answers: PS and PY the state (status blocks of 8 bytes), PE an event, PD
// the final answer, CI card and display text. Optional fields are announced by the bitmap
// bytes 4, 5, 8, 9, 12, 20, 22 and 23; every field is read only inside the received message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/core/memory.h"

// One byte of CRC-16/ARC continued from `crc` ("123456789" gives 0xBB3D).
u16 JE_UpdateCrc(u16 crc, u8 byte);
// The frame of `message` with sequence byte `sequence`, as it goes on the wire.
std::vector<u8> JE_Frame(const u8* message, std::size_t length, u8 sequence);
// The bytes of a received frame between STX and the CRC (sequence, message as sent, ETX)
// and its two CRC bytes: true when the CRC is right, the message then without its DLE bytes
// in `message` (false too when it is longer than JE_MESSAGE_MAX).
inline constexpr std::size_t JE_MESSAGE_MAX = 2200;
bool JE_GetCrc(const std::vector<u8>& raw, u8 crc_low, u8 crc_high, std::vector<u8>& message);

// A template copied into `message` with the version byte of the terminal type (6 for 58).
void JE_fcopy(u8* message, const u8* source, std::size_t length);
// The register's messages for terminal type `type` (P96).
std::vector<u8> JE_StateMessage(u8 type);
std::vector<u8> JE_CancelMessage(u8 type);
std::vector<u8> JE_DebitMessage(u8 type, u32 amount, u16 clerk);
std::vector<u8> JE_CommandMessage(u8 type, int menu);

// The low nibbles of `count` bytes as a decimal number; a 2-byte packed-BCD length.
std::uint64_t JE_GetDWord(const u8* digits, int count);
u32 JE_GetLen(const u8* bytes);
// A non-zero result code of the terminal as four upper-case hexadecimal digits over the
// first characters of error text 52: 1; 0 for the code 0000 (the text is left alone).
int JE_Error(u16 code);

// The text of a print (class P) or card-information (class C) answer: a P answer's lines
// printed at once (`print` 1) or stored as records 83 with the sale (`print` 0), its card
// brand choosing the tender, its copies setting the transaction state 2; a C answer's first
// two lines on the operator display. PrinterSelection is as before. false when the fields
// the answer announces run past its end: nothing of it is then used.
bool JE_Data(int print, const std::vector<u8>& message);
// The final answer PD: its text through JE_Data (types 58 and 59), its result code through
// JE_Error, and the approved amount; 0xFFFFFFFF in payment use (`print` 0) when the code is
// not 0000, the answer's refusal flag is set or its fields run past its end. In print use
// (the last receipt) the amount (0 after a refusal) is printed with the tender's name on the
// tender's outputs.
inline constexpr u32 JE_REFUSED = 0xFFFFFFFF;
u32 JE_CheckData(int print, const std::vector<u8>& message);
