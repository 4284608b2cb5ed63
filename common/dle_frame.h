// The framed record of every serial link of the register and the service program: the
// check values over the record (CRC-16, and for links of the service program CRC-8 or a
// word-wise CRC-32), the frame writer and a receive state machine fed byte by byte.
//
// Wire format (must not change; the board, the PC and the fiscal devices rely on it):
//   DLE STX (0x10 0x02), the record's bytes encoded, DLE ETX (0x10 0x03), then the check
//   value of the unencoded record: a CRC-16 high byte first (every link of the register);
//   on a link of the service program that asks for it a CRC-8 (one byte) or a CRC-32 (four
//   bytes, low byte first).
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

// CRC of each nibble value 0..15 under the reflected polynomial 0xA001: the table the board's
// side works the CRC-16 through a nibble at a time (the same values as CRC16_ARC bytewise).
extern const std::uint16_t CRC_Table[16];

// CRC-16 with the reflected polynomial 0xA001, no final XOR: CRC16_ARC of checksum.h
// (CRC-16/MODBUS with start 0xFFFF: "123456789" gives 0x4B37). UpdateCrc adds one byte;
// CalculateCrc runs it over `length` bytes of `data` from `start`.
std::uint16_t UpdateCrc(std::uint16_t crc, std::uint8_t byte);
std::uint16_t CalculateCrc(std::uint16_t start, const std::uint8_t* data, std::size_t length);

// CRC-8/MAXIM (the 1-Wire CRC, CRC8_MAXIM of checksum.h): polynomial x^8+x^5+x^4+1 taken
// least significant bit first (reflected 0x8C), start 0, no final XOR; "123456789" gives
// 0xA1. UpdateCrc8 adds one byte.
std::uint8_t UpdateCrc8(std::uint8_t crc, std::uint8_t byte);
std::uint8_t CalculateCrc8(const std::uint8_t* data, std::size_t length);

// CRC of each nibble value 0..15 in the top four bits under the polynomial 0x04C11DB7: the
// board's table for the word-wise CRC-32.
extern const std::uint32_t CRC32_Table[16];

// CRC-32 over 32-bit words: polynomial 0x04C11DB7 not reflected, no final XOR. The data is
// taken as length / 4 little-endian words (a tail of 1 to 3 bytes is not covered); each word
// is XORed into the register, which is then shifted left 32 times (on the board a nibble at
// a time through CRC32_Table). With start 0xFFFFFFFF this is CRC-32/MPEG-2 (CRC32_MPEG2 of
// checksum.h, check 0x0376E6E7) of the data with every 4-byte group reversed.
std::uint32_t CalculateCrc32Words(std::uint32_t start, const std::uint8_t* data,
                                  std::size_t length);

// The check value a frame carries after DLE ETX.
enum class DleCheck : std::uint8_t { Crc8, Crc16, Crc32 };
// Its size in bytes: 1, 2 or 4.
std::size_t DleCheckSize(DleCheck check);
// The check value of a record (CRC-16 from 0xFFFF, CRC-8, or CRC-32 words from 0xFFFFFFFF)
// as the bytes that follow DLE ETX, written to `out` (DleCheckSize bytes); their count.
std::size_t DleCheckBytes(DleCheck check, const std::uint8_t* data, std::size_t length,
                          std::uint8_t out[4]);

// Writes `length` record bytes encoded as inside a frame through `put(byte)`: 0x10 twice,
// and with `packing` each run of 0x00 or 0xFF as the byte and its count (a run never goes
// past the end of these bytes). At most 2 * length bytes are put.
template <class Put>
void DleEncodeData(const std::uint8_t* data, std::size_t length, bool packing, Put&& put) {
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
}

// Writes one frame of `length` record bytes through `put(byte)`: DLE STX, the encoded bytes
// (runs of 0x00/0xFF packed when `packing` is set), DLE ETX, the check value (CRC-16 start
// 0xFFFF high byte first, unless `check` says otherwise). At most 2 * length + 8 bytes are
// put.
template <class Put>
void DleEncodeFrame(const std::uint8_t* data, std::size_t length, bool packing, DleCheck check,
                    Put&& put) {
  std::uint8_t tail[4];
  std::size_t tail_size = DleCheckBytes(check, data, length, tail);
  put(DLE);
  put(STX);
  DleEncodeData(data, length, packing, put);
  put(DLE);
  put(ETX);
  for (std::size_t i = 0; i < tail_size; ++i) put(tail[i]);
}
template <class Put>
void DleEncodeFrame(const std::uint8_t* data, std::size_t length, bool packing, Put&& put) {
  DleEncodeFrame(data, length, packing, DleCheck::Crc16, put);
}

// The same frame as a byte vector.
std::vector<std::uint8_t> DleFrame(const std::uint8_t* data, std::size_t length, bool packing,
                                   DleCheck check = DleCheck::Crc16);

// Receive state machine of one link. It is fed the bytes of the line one at a time and says
// when a checked record stands in the buffer. The buffer belongs to the caller; a record
// never grows beyond `capacity` bytes.
class DleReceiver {
 public:
  // What one byte completed.
  enum class Event {
    None,      // nothing yet
    Record,    // a record with a good CRC stands in the buffer (length())
    BadCrc,    // a frame ended whose check value did not match: no record
    Refused,   // DLE NAK outside a record
    Overflow,  // a record longer than the buffer: dropped
    Noise,     // `max_stray` bytes came outside any frame
  };

  // packing: runs of 0x00/0xFF are counted; eot_start: DLE EOT opens a frame like DLE STX;
  // max_stray: stray bytes outside a frame tolerated before Noise (0: no limit); check: the
  // check value the frames carry.
  DleReceiver(std::uint8_t* buffer, std::size_t capacity, bool packing, std::size_t max_stray,
              bool eot_start = false, DleCheck check = DleCheck::Crc16);

  // Takes one byte of the line. After any event other than None the machine starts afresh
  // (waiting for DLE STX); a Record stays in the buffer until the next byte is fed.
  Event Feed(std::uint8_t byte);
  // Back to the start: no frame open, no stray bytes counted.
  void Reset();
  // A run count of 0 (which no sender writes) drops the frame as Overflow instead of
  // standing for the one byte before it.
  void SetStrictRuns(bool strict) { strict_runs_ = strict; }

  std::size_t length() const { return count_; }
  bool in_frame() const { return in_frame_; }

 private:
  enum class State : std::uint8_t { Data, AfterDle, Check, ZeroRun, OnesRun };
  Event store(std::uint8_t byte);
  Event finish(Event e);

  std::uint8_t* buf_;
  std::size_t cap_;
  bool packing_;
  std::size_t max_stray_;
  bool eot_start_;
  bool strict_runs_ = false;
  DleCheck check_;
  State state_ = State::Data;
  bool in_frame_ = false;
  std::size_t count_ = 0;
  std::size_t stray_ = 0;
  std::uint8_t check_bytes_[4] = {};
  std::size_t check_count_ = 0;
};
