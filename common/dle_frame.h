// The framed record of every serial link of the register and the service program: the
// CRC-16 over the record, the frame writer and a receive state machine fed byte by byte.
//
// Wire format (must not change; the board, the PC and the fiscal devices rely on it):
//   DLE STX (0x10 0x02), the record's bytes encoded, DLE ETX (0x10 0x03), then the CRC-16 of
//   the unencoded record, high byte first.
//   Encoding: a record byte 0x10 is sent twice. With run packing (controller link, PC link,
//   fiscal printer, journal-memory module) a byte 0x00 or 0xFF is sent once and followed by a
//   count byte n (1..255): the number of equal bytes of the run that begins with it; a longer
//   run goes on as a new run. The count byte is sent as it is, never doubled, and the
//   receiver takes the byte after a 0x00 or 0xFF as the count, whatever its value.
//   Replies are ordinary frames whose first record byte is ACK 0x06, NAK 0x15 or SYN 0x16;
//   the pair DLE NAK outside a record is a refusal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr std::uint8_t DLE = 0x10;
inline constexpr std::uint8_t STX = 0x02;
inline constexpr std::uint8_t ETX = 0x03;
inline constexpr std::uint8_t EOT = 0x04;
inline constexpr std::uint8_t ACK = 0x06;
inline constexpr std::uint8_t NAK = 0x15;
inline constexpr std::uint8_t SYN = 0x16;

// The longest run one count byte describes.
inline constexpr std::size_t DLE_MAX_RUN = 255;

// CRC of each nibble value 0..15 under the reflected polynomial 0xA001.
extern const std::uint16_t CRC_Table[16];

// CRC-16 with the reflected polynomial 0xA001, no final XOR, worked a nibble at a time
// (CRC-16/MODBUS with start 0xFFFF: "123456789" gives 0x4B37). UpdateCrc adds one byte;
// CalculateCrc runs it over `length` bytes of `data` from `start`.
std::uint16_t UpdateCrc(std::uint16_t crc, std::uint8_t byte);
std::uint16_t CalculateCrc(std::uint16_t start, const std::uint8_t* data, std::size_t length);

// Writes one frame of `length` record bytes through `put(byte)`: DLE STX, the encoded bytes
// (runs of 0x00/0xFF packed when `packing` is set), DLE ETX, the CRC (start 0xFFFF) high
// byte first. At most 2 * length + 6 bytes are put.
template <class Put>
void DleEncodeFrame(const std::uint8_t* data, std::size_t length, bool packing, Put&& put) {
  std::uint16_t crc = CalculateCrc(0xFFFF, data, length);
  put(DLE);
  put(STX);
  for (std::size_t i = 0; i < length;) {
    std::uint8_t b = data[i];
    put(b);
    if (packing && (b == 0x00 || b == 0xFF)) {
      std::size_t run = 1;
      while (run < DLE_MAX_RUN && i + run < length && data[i + run] == b) ++run;
      put(static_cast<std::uint8_t>(run));
      i += run;
      continue;
    }
    if (b == DLE) put(DLE);
    ++i;
  }
  put(DLE);
  put(ETX);
  put(static_cast<std::uint8_t>(crc >> 8));
  put(static_cast<std::uint8_t>(crc & 0xFF));
}

// The same frame as a byte vector.
std::vector<std::uint8_t> DleFrame(const std::uint8_t* data, std::size_t length, bool packing);

// Receive state machine of one link. It is fed the bytes of the line one at a time and says
// when a checked record stands in the buffer. The buffer belongs to the caller; a record
// never grows beyond `capacity` bytes.
class DleReceiver {
 public:
  // What one byte completed.
  enum class Event {
    None,      // nothing yet
    Record,    // a record with a good CRC stands in the buffer (length())
    BadCrc,    // a frame ended whose CRC did not match: no record
    Refused,   // DLE NAK outside a record
    Overflow,  // a record longer than the buffer: dropped
    Noise,     // `max_stray` bytes came outside any frame
  };

  // packing: runs of 0x00/0xFF are counted; eot_start: DLE EOT opens a frame like DLE STX;
  // max_stray: stray bytes outside a frame tolerated before Noise (0: no limit).
  DleReceiver(std::uint8_t* buffer, std::size_t capacity, bool packing, std::size_t max_stray,
              bool eot_start = false);

  // Takes one byte of the line. After any event other than None the machine starts afresh
  // (waiting for DLE STX); a Record stays in the buffer until the next byte is fed.
  Event Feed(std::uint8_t byte);
  // Back to the start: no frame open, no stray bytes counted.
  void Reset();

  std::size_t length() const { return count_; }
  bool in_frame() const { return in_frame_; }

 private:
  enum class State : std::uint8_t { Data, AfterDle, CrcHigh, CrcLow, ZeroRun, OnesRun };
  Event store(std::uint8_t byte);
  Event finish(Event e);

  std::uint8_t* buf_;
  std::size_t cap_;
  bool packing_;
  std::size_t max_stray_;
  bool eot_start_;
  State state_ = State::Data;
  bool in_frame_ = false;
  std::size_t count_ = 0;
  std::size_t stray_ = 0;
  std::uint8_t crc_high_ = 0;
};
