// The framed record: check values, frame writer and receive state machine (see dle_frame.h).
#include "common/dle_frame.h"

#include "common/checksum.h"

// Each entry is what one nibble does to a cleared register: the bytewise CRC of the byte
// that holds the nibble where it enters last.
constexpr std::uint16_t CRC_Table[16] = {0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00,
                                         0x2800, 0xE401, 0xA001, 0x6C00, 0x7800, 0xB401,
                                         0x5000, 0x9C01, 0x8801, 0x4400};
// Unlike the 16-bit table, the bits here enter highest first, so the nibble that enters last is
// the low one: entry n belongs to byte n, not to n << 4.
constexpr std::uint32_t CRC32_Table[16] = {
    0x00000000, 0x04C11DB7, 0x09823B6E, 0x0D4326D9, 0x130476DC, 0x17C56B6B, 0x1A864DB2, 0x1E475005,
    0x2608EDB8, 0x22C9F00F, 0x2F8AD6D6, 0x2B4BCB61, 0x350C9B64, 0x31CD86D3, 0x3C8EA00A, 0x384FBDBD};

namespace {

constexpr bool nibble_tables_hold() {
  for (unsigned n = 0; n < 16; ++n) {
    if (CRC16_ARC.more(0, static_cast<std::uint8_t>(n << 4)) != CRC_Table[n]) return false;
    if (CRC32_MPEG2.more(0, static_cast<std::uint8_t>(n)) != CRC32_Table[n]) return false;
  }
  return true;
}
// A mistyped entry in either table stops the build here instead of giving wrong check values at
// run time.
static_assert(nibble_tables_hold());

}  // namespace

std::uint16_t UpdateCrc(std::uint16_t crc, std::uint8_t byte) {
  return CRC16_ARC.more(crc, byte);
}

// The kind has no final XOR, so `start` is simply the register: 0xFFFF gives the framed records'
// check, and an earlier result continues it over the next piece.
std::uint16_t CalculateCrc(std::uint16_t start, const std::uint8_t* data, std::size_t length) {
  return CRC16_ARC.more(start, data, length);
}

std::uint8_t UpdateCrc8(std::uint8_t crc, std::uint8_t byte) {
  return CRC8_MAXIM.more(crc, byte);
}

std::uint8_t CalculateCrc8(const std::uint8_t* data, std::size_t length) {
  return CRC8_MAXIM.of(data, length);
}

std::uint32_t CalculateCrc32Words(std::uint32_t start, const std::uint8_t* data,
                                  std::size_t length) {
  // A word XORed into the register and shifted out whole is its four bytes fed high byte
  // first.
  std::uint32_t crc = start;
  // Only whole groups of four enter the check: of 10 bytes the first 8 count. Written as i + 4
  // because length - 4 would wrap for lengths below 4.
  for (std::size_t i = 0; i + 4 <= length; i += 4) {
    const std::uint8_t word[4] = {data[i + 3], data[i + 2], data[i + 1], data[i]};
    crc = CRC32_MPEG2.more(crc, word, 4);
  }
  return crc;
}

std::size_t DleCheckSize(DleCheck check) {
  switch (check) {
    case DleCheck::Crc8:
      return 1;
    case DleCheck::Crc32:
      return 4;
    case DleCheck::Crc16:
      break;
  }
  // Crc16 leaves the switch by its break and gets its size here; DleCheckBytes must write just as
  // many bytes as this function tells Feed to collect.
  return 2;
}

std::size_t DleCheckBytes(DleCheck check, const std::uint8_t* data, std::size_t length,
                          std::uint8_t out[4]) {
  switch (check) {
    case DleCheck::Crc8:
      out[0] = CalculateCrc8(data, length);
      return 1;
    case DleCheck::Crc32: {
      std::uint32_t crc = CalculateCrc32Words(0xFFFFFFFFu, data, length);
      // Low byte first, so 0x11223344 goes out as 44 33 22 11; the 16-bit check below goes high
      // byte first, 0x4B37 as 4B 37.
      for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(crc >> (8 * i));
      return 4;
    }
    case DleCheck::Crc16:
      break;
  }
  std::uint16_t crc = CalculateCrc(0xFFFF, data, length);
  out[0] = static_cast<std::uint8_t>(crc >> 8);
  out[1] = static_cast<std::uint8_t>(crc & 0xFF);
  return 2;
}

std::vector<std::uint8_t> DleFrame(const std::uint8_t* data, std::size_t length, bool packing,
                                   DleCheck check) {
  std::vector<std::uint8_t> out;
  // Room for every byte doubled, plus 8 for the frame's marks and check, so that the vector need
  // not grow while the bytes are appended.
  out.reserve(2 * length + 8);
  DleEncodeFrame(data, length, packing, check, [&](std::uint8_t b) { out.push_back(b); });
  return out;
}

DleReceiver::DleReceiver(std::uint8_t* buffer, std::size_t capacity, bool packing,
                         std::size_t max_stray, bool eot_start, DleCheck check)
    : buf_(buffer),
      cap_(capacity),
      packing_(packing),
      max_stray_(max_stray),
      eot_start_(eot_start),
      check_(check) {}

void DleReceiver::Reset() {
  state_ = State::Data;
  in_frame_ = false;
  count_ = 0;
  stray_ = 0;
}

// Only a complete record keeps its length past the reset. Its bytes stay in the buffer until the
// next frame starts, as stray bytes are counted but not stored.
DleReceiver::Event DleReceiver::finish(Event e) {
  std::size_t keep = e == Event::Record ? count_ : 0;
  Reset();
  count_ = keep;
  return e;
}

// One record byte: into the buffer inside a frame, else counted as stray.
DleReceiver::Event DleReceiver::store(std::uint8_t byte) {
  if (!in_frame_) {
    ++stray_;
    if (max_stray_ != 0 && stray_ >= max_stray_) return finish(Event::Noise);
    return Event::None;
  }
  // A record of exactly cap_ bytes fits; the byte after it drops the frame, and what still follows
  // of it counts as stray.
  if (count_ >= cap_) return finish(Event::Overflow);
  buf_[count_++] = byte;
  return Event::None;
}

DleReceiver::Event DleReceiver::Feed(std::uint8_t b) {
  switch (state_) {
    case State::AfterDle:
      state_ = State::Data;
      // A start inside a frame begins a new one; the unfinished record is dropped without an
      // event.
      if (b == STX || (eot_start_ && b == EOT)) {
        in_frame_ = true;
        count_ = 0;
        stray_ = 0;
        return Event::None;
      }
      if (b == ETX) {
        if (in_frame_) {
          state_ = State::Check;
          check_count_ = 0;
          return Event::None;
        }
        return store(b);  // an end without a start is line noise
      }
      if (b == NAK) return finish(Event::Refused);
      return store(b);  // a doubled DLE (or any other byte) is data
    case State::Check: {
      // Check bytes are taken as they come: one equal to DLE is no escape here.
      check_bytes_[check_count_++] = b;
      if (check_count_ < DleCheckSize(check_)) return Event::None;
      std::uint8_t want[4];
      // The check covers the record as stored, with doubled DLEs undone and runs expanded.
      std::size_t size = DleCheckBytes(check_, buf_, count_, want);
      bool good = true;
      for (std::size_t i = 0; i < size; ++i) good = good && check_bytes_[i] == want[i];
      return finish(good ? Event::Record : Event::BadCrc);
    }
    case State::ZeroRun:
    case State::OnesRun: {
      std::uint8_t v = state_ == State::ZeroRun ? 0x00 : 0xFF;
      state_ = State::Data;
      if (b == 0 && strict_runs_) return finish(Event::Overflow);
      // The count includes the byte already stored when the run began: 00 05 stands for five
      // zeros, four of them added here. As this state is handled before the DLE test, a count
      // equal to DLE is still a count.
      for (unsigned i = 1; i < b; ++i)
        if (Event e = store(v); e != Event::None) return e;
      return Event::None;
    }
    case State::Data:
      break;
  }
  if (b == DLE) {
    state_ = State::AfterDle;
    return Event::None;
  }
  // Only a plain 00 or FF inside a frame opens a run; one that follows a DLE was stored above
  // without a count.
  Event e = store(b);
  if (e == Event::None && in_frame_ && packing_ && (b == 0x00 || b == 0xFF))
    state_ = b == 0x00 ? State::ZeroRun : State::OnesRun;
  return e;
}
