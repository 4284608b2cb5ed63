// The external fiscal printer as the simulator `fipsim` plays it: it takes the register's
// records and keeps a transcript of them as text, and keeps its receipts as a printer keyed
// that way would (FipReceipts below); it prints nothing.
//
// Line: each record is a frame DLE STX, data, DLE ETX, CRC high byte, CRC low byte (CRC-16
// with the reflected polynomial 0xA001 from 0xFFFF over the data); in the data a 0x10 is
// doubled, and a 0x00 or 0xFF is followed by the length of its run (1-255). Each record is
// answered by a frame of three bytes: ACK (6), the error code (0 none) and the state letter;
// NAK (21) asks for the record again, SYN (22) says "busy, wait on". A frame with a wrong CRC
// is answered NAK.
//
// Control commands:
//   error <n>        the next record is answered ACK with error code n
//   nak <n>          the next n records are answered NAK (the record is not taken)
//   syn <n>          the next record is answered with n SYN frames before its ACK
//   silent           nothing is answered any more (until "talk")
//   talk             answers again
//   state X|O|S|-    the state letter of the answers ('-' at start)
//   state            key=value lines: records (taken), bad_in, naks, syns, silent, letter,
//                    last (the last record taken, as in the transcript), then the receipts
//                    (FipReceipts::State)
// The transcript has a line "< <record>" for each record received (bytes below 32 or above
// 126 as \xNN), "< (bad frame)" for a wrong CRC, and for each answer "> ACK <error>
// <letter>", "> NAK", "> SYN" or "> SILENT".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/lib/device_loop.h"

// The receiver of frames with packed runs (the register's serial-device framing): fed byte
// by byte; Record when a frame with a good CRC is in `data`, BadFrame after a wrong CRC or
// a run length of 0. A frame longer than `max` bytes is dropped as BadFrame.
class PackedFrameReader {
 public:
  enum class Event { None, Record, BadFrame };
  explicit PackedFrameReader(std::size_t max) : max_(max) {}
  Event Feed(std::uint8_t b);
  std::vector<std::uint8_t> data;

 private:
  enum class Rx { Idle, IdleDle, Data, Dle, Run, Crc1, Crc2 } rx_ = Rx::Idle;
  std::size_t max_;
  std::uint8_t crc_hi_ = 0;
};

// The printer's receipts, kept from the records it took without an error: the programmed
// articles' prices ("U10000;n;name;;dept;;;price"), and the keys of key records ("U5;" the
// entry's characters, then the key): 1 clears the entry and quantity, 2 takes the entry as
// the quantity, 1101 voids the receipt's last line, 1100 + n (n 2-99, not 4) makes the next
// article negative, 1104 cancels the open receipt, 10001 sells PLU 1 and 10000 the PLU keyed
// (a receipt opens with its first article), 700 + n pays the entry (none: the rest) and
// closes the receipt once it is paid. Amounts in cents.
class FipReceipts {
 public:
  void Take(const std::string& record);
  // key=value lines: open (0 or 1), balance (the open receipt's total), receipts (the count
  // closed), cancelled (the count cancelled), totals (the closed receipts' totals, in order,
  // separated by blanks), sales (their sum).
  std::string State() const;

 private:
  void key(long code, const std::string& entry);
  std::map<long, long> price_;
  bool open_ = false, negative_ = false;
  long balance_ = 0, paid_ = 0, cancelled_ = 0, sales_ = 0;
  long qty_milli_ = 1000;
  std::vector<long> lines_, totals_;
};

class FipPrinter : public SerialDeviceModel {
 public:
  std::string Receive(const std::string& bytes) override;
  std::string Control(const std::string& line, std::string& send) override;

 private:
  std::string answer(const std::vector<std::uint8_t>& record);

  PackedFrameReader reader_{1024};
  bool silent_ = false;
  char letter_ = '-';
  int error_next_ = 0, nak_left_ = 0, syn_next_ = 0;
  unsigned long records_ = 0, bad_in_ = 0, naks_ = 0, syns_ = 0;
  std::string last_;
  FipReceipts receipts_;
};

// A record as the transcript shows it.
std::string FipRecordText(const std::vector<std::uint8_t>& record);
// The printer's answer frame: `kind` ACK, NAK or SYN, the error code and the state letter.
std::string FipAnswerFrame(std::uint8_t kind, std::uint8_t error, char letter);
