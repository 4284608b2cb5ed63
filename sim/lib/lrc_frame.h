// The frames of the terminal protocols that end with an LRC: STX, the text, ETX and the XOR
// of the text and ETX (with `start` also XORed in: 0x02 for the protocols whose LRC covers the
// STX too). One reader per line takes the register's bytes; what lies outside a
// frame is left to the protocol.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/lib/terminal_sim.h"

class LrcFrames {
 public:
  explicit LrcFrames(std::size_t text_max, std::uint8_t start = 0)
      : text_max_(text_max), start_(start) {}

  // Takes a byte of the register: Message or BadCheck (the text in `message`) at the end of
  // a frame, None inside one; `outside` is set when the byte is no part of a frame (the
  // protocol's own, such as ACK, NAK or ENQ). Texts longer than text_max are cut.
  TerminalInput Feed(std::uint8_t b, SimBytes& message, bool& outside);
  // The same for protocols whose only bytes outside a frame are ACK and NAK (given as Ack and
  // Nak) and bytes they merely count: such a byte is put in `other` (left alone otherwise).
  TerminalInput FeedAcked(std::uint8_t b, SimBytes& message, int& other);
  // The frame of `text`; `bad_check` spoils its LRC.
  static SimBytes Frame(const SimBytes& text, bool bad_check, std::uint8_t start = 0);
  static std::uint8_t Check(const SimBytes& text);

 private:
  std::size_t text_max_;
  std::uint8_t start_;
  SimBytes rx_;
  bool in_frame_ = false, checking_ = false;
};
