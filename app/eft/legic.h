// The driver of the stored-value card reader of type 91 (EftSwiss, eft.h): the register
// polls the reader every 100 ms, waits for a card, reads its balance, checks it against the
// amount and books the debit or credit; the card's balances are then printed.
//
// Wire format (both directions, must not change): STX (0x02), a length byte n (1-62), n - 1
// data bytes, a check byte (the XOR of STX, n and the data bytes). The first data byte is
// the command or answer code, the second a status.
//   register: poll 32 00; acknowledge of an answer 32 01; card presence 01 16; read the card
//     01 01; debit 01 03 and credit 01 02, each with the amount in cents in 3 bytes, most
//     significant first
//   reader: card state 07 01 and 1 (a card) or 0 (none); card data (n 0x0E, 0x12 or 0x13)
//     01 01, the balance in data bytes 3-5, the limit and the card number where the length
//     puts them; booking (n 8, 0x0D or 0x0E) 01, status 2 or 3, the new balance in data
//     bytes 3-5; error (n 3) 01 and the reader's error code
// Data bytes are counted from 1 after the length byte. Frames with a wrong check or a
// length byte of 0 or above 62 are ignored.
#pragma once

#include <cstddef>
#include <vector>

#include "app/core/memory.h"

// The longest data of a frame (length byte 62).
inline constexpr std::size_t LEGIC_DATA_MAX = 61;
// Silence of the reader after the card was checked that ends the run with error 51.
inline constexpr u32 LEGIC_BOOKING_SILENCE_MS = 5000;

// The frame of the command `data`, check byte included.
std::vector<u8> LegicFrame(const std::vector<u8>& data);
// Sends the command `data` framed on the terminal's port.
void LEGIC_Txd(const std::vector<u8>& data);
// Reads one frame of the reader when its STX is there (10 ms are waited for it), every
// further byte within 100 ms: 1 with the length byte in `length` and the data bytes in
// `data` when its check matches; 0 for no frame, a broken one or a length out of range.
int LEGIC_Rxd(u8& length, std::vector<u8>& data);

// One run of the card dialogue, states 1-7 (0 when it ended): what the answers of the reader
// do, and which command goes out at the end of each 100-ms cycle.
class LegicRun {
 public:
  LegicRun(bool debit, u32 cents) : debit_(debit), cents_(cents) {}

  // Takes an answer of the reader (length byte and data).
  void Take(u8 length, const std::vector<u8>& data);
  // The command of the cycle's end: the acknowledgement of an answer when one waits for it,
  // else the state's (the presence request in state 2, the read in 4, the booking in 6, the
  // poll otherwise), the state moving on.
  std::vector<u8> Command();
  // The operator's clear key: ends the run with error 52 in states 1-5; 1 when it did.
  int Clear();
  // The reader fell silent after the card was checked: the run ends with error 51.
  void Silent();
  // Whether the clear key ends the run in the current state.
  bool Breakable() const { return state_ >= 1 && state_ <= 5; }
  // Whether the run waits for the booking (the silence bound applies).
  bool Booking() const { return state_ >= 6; }

  int state() const { return state_; }
  u16 error() const { return error_; }
  // The status byte (or the reader's error code) of the last answer; -1 before any.
  int code() const { return code_; }
  u32 card() const { return card_; }
  u32 balance() const { return balance_; }
  u32 new_balance() const { return new_balance_; }

 private:
  void end(u16 error);

  bool debit_;
  u32 cents_;
  int state_ = 1;
  bool ack_ = false;
  u16 error_ = 0;
  int code_ = -1;
  u32 card_ = 0, balance_ = 0, limit_ = 0, new_balance_ = 0;
};
