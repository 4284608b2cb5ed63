// The frames of the terminal protocols that end with an LRC (see lrc_frame.h).
#include "sim/lib/lrc_frame.h"

#include "common/checksum.h"

namespace {

// Reads and builds STX-framed texts whose check byte follows the ETX. Feed is a byte-by-byte state
// machine: in_frame_ is set by an STX, checking_ by the ETX, and the next byte ends the frame
// whatever its value. FeedAcked adds the meaning of ACK and NAK outside a frame.
constexpr std::uint8_t STX = 0x02, ETX = 0x03, ACK = 0x06, NAK = 0x15;

}  // namespace

TerminalInput LrcFrames::Feed(std::uint8_t b, SimBytes& message, bool& outside) {
  outside = false;
  if (in_frame_) {
    if (checking_) {
      in_frame_ = checking_ = false;
      message = rx_;
      return (Check(rx_) ^ start_) == b ? TerminalInput::Message : TerminalInput::BadCheck;
    }
    if (b == ETX)
      checking_ = true;
    else if (rx_.size() < text_max_)
      rx_.push_back(b);
    return TerminalInput::None;
  }
  // Reached only outside a frame; an STX within one is stored as text.
  if (b == STX) {
    rx_.clear();
    in_frame_ = true;
    return TerminalInput::None;
  }
  outside = true;
  return TerminalInput::None;
}

TerminalInput LrcFrames::FeedAcked(std::uint8_t b, SimBytes& message, int& other) {
  bool outside = false;
  const TerminalInput framed = Feed(b, message, outside);
  if (!outside) return framed;
  if (b == ACK) return TerminalInput::Ack;
  if (b == NAK) return TerminalInput::Nak;
  other = b;
  return TerminalInput::None;
}

SimBytes LrcFrames::Frame(const SimBytes& text, bool bad_check, std::uint8_t start) {
  SimBytes f;
  f.reserve(text.size() + 3);
  f.push_back(STX);
  f.insert(f.end(), text.begin(), text.end());
  f.push_back(ETX);
  // Spoiling flips fixed bits, so the result always differs from the right check.
  f.push_back(static_cast<std::uint8_t>(Check(text) ^ start ^ (bad_check ? 0x5A : 0)));
  return f;
}

std::uint8_t LrcFrames::Check(const SimBytes& text) {
  return XorOf(text.data(), text.size(), ETX);
}
