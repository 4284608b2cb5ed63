// The framed record: CRC-16, frame writer and receive state machine (see dle_frame.h).
#include "common/dle_frame.h"

namespace {

constexpr std::uint16_t nibble_crc(unsigned n) {
  std::uint16_t crc = static_cast<std::uint16_t>(n);
  for (int i = 0; i < 4; ++i)
    crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  return crc;
}

}  // namespace

const std::uint16_t CRC_Table[16] = {0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00,
                                     0x2800, 0xE401, 0xA001, 0x6C00, 0x7800, 0xB401,
                                     0x5000, 0x9C01, 0x8801, 0x4400};
static_assert(nibble_crc(1) == 0xCC01 && nibble_crc(8) == 0xA001 && nibble_crc(15) == 0x4400);

std::uint16_t UpdateCrc(std::uint16_t crc, std::uint8_t byte) {
  crc = static_cast<std::uint16_t>(CRC_Table[(byte ^ crc) & 15] ^ (crc >> 4));
  crc = static_cast<std::uint16_t>(CRC_Table[((byte >> 4) ^ crc) & 15] ^ (crc >> 4));
  return crc;
}

std::uint16_t CalculateCrc(std::uint16_t start, const std::uint8_t* data, std::size_t length) {
  std::uint16_t crc = start;
  for (std::size_t i = 0; i < length; ++i) crc = UpdateCrc(crc, data[i]);
  return crc;
}

std::vector<std::uint8_t> DleFrame(const std::uint8_t* data, std::size_t length, bool packing) {
  std::vector<std::uint8_t> out;
  out.reserve(2 * length + 6);
  DleEncodeFrame(data, length, packing, [&](std::uint8_t b) { out.push_back(b); });
  return out;
}

DleReceiver::DleReceiver(std::uint8_t* buffer, std::size_t capacity, bool packing,
                         std::size_t max_stray, bool eot_start)
    : buf_(buffer),
      cap_(capacity),
      packing_(packing),
      max_stray_(max_stray),
      eot_start_(eot_start) {}

void DleReceiver::Reset() {
  state_ = State::Data;
  in_frame_ = false;
  count_ = 0;
  stray_ = 0;
}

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
  if (count_ >= cap_) return finish(Event::Overflow);
  buf_[count_++] = byte;
  return Event::None;
}

DleReceiver::Event DleReceiver::Feed(std::uint8_t b) {
  switch (state_) {
    case State::AfterDle:
      state_ = State::Data;
      if (b == STX || (eot_start_ && b == EOT)) {
        in_frame_ = true;
        count_ = 0;
        stray_ = 0;
        return Event::None;
      }
      if (b == ETX) {
        if (in_frame_) {
          state_ = State::CrcHigh;
          return Event::None;
        }
        return store(b);  // an end without a start is line noise
      }
      if (b == NAK) return finish(Event::Refused);
      return store(b);  // a doubled DLE (or any other byte) is data
    case State::CrcHigh:
      crc_high_ = b;
      state_ = State::CrcLow;
      return Event::None;
    case State::CrcLow: {
      std::uint16_t got = static_cast<std::uint16_t>((crc_high_ << 8) | b);
      return finish(CalculateCrc(0xFFFF, buf_, count_) == got ? Event::Record : Event::BadCrc);
    }
    case State::ZeroRun:
    case State::OnesRun: {
      std::uint8_t v = state_ == State::ZeroRun ? 0x00 : 0xFF;
      state_ = State::Data;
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
  Event e = store(b);
  if (e == Event::None && in_frame_ && packing_ && (b == 0x00 || b == 0xFF))
    state_ = b == 0x00 ? State::ZeroRun : State::OnesRun;
  return e;
}
