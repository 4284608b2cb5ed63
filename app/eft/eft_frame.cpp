// The framed exchange of the serial terminal protocols (see eft_frame.h): frames with their
// checks, the send that waits for the terminal's ACK and the receive that asks for a broken
// frame again.
#include "app/eft/eft_frame.h"

#include <algorithm>

#include "app/core/jh_pos.h"
#include "app/eft/eft.h"
#include "common/checksum.h"

namespace {

constexpr u8 DLE = 0x10, STX = 0x02, ETX = 0x03, ACK = 0x06, NAK = 0x15;

}  // namespace

u16 EftCrcKermit(const u8* data, std::size_t length, u16 crc) {
  return CRC16_KERMIT.more(crc, data, length);
}

std::size_t EftLine::check_size() const {
  return framing_.check == EftCheck::Lrc ? 1 : 2;
}

std::vector<u8> EftLine::check_bytes(const std::vector<u8>& message) const {
  const u8 etx = ETX;
  if (framing_.check == EftCheck::Lrc) {
    return {XorOf(&etx, 1, XorOf(message.data(), message.size(), framing_.check_start))};
  }
  const u16 crc = EftCrcKermit(&etx, 1, EftCrcKermit(message.data(), message.size()));
  return {static_cast<u8>(crc), static_cast<u8>(crc >> 8)};
}

std::vector<u8> EftLine::Frame(const u8* message, std::size_t length) const {
  std::vector<u8> frame;
  if (framing_.dle) frame.push_back(DLE);
  frame.push_back(STX);
  for (std::size_t i = 0; i < length; ++i) {
    frame.push_back(message[i]);
    if (framing_.dle && message[i] == DLE) frame.push_back(DLE);
  }
  if (framing_.dle) frame.push_back(DLE);
  frame.push_back(ETX);
  const std::vector<u8> check = check_bytes(std::vector<u8>(message, message + length));
  frame.insert(frame.end(), check.begin(), check.end());
  return frame;
}

u16 EftLine::NextByte(u32 ms) {
  if (aborted) return EFT_TIMED_OUT;
  const u16 c = EftWaitByte(port, ms, framing_.abort_error);
  if (c == EFT_ABORTED) {
    aborted = true;
    return EFT_TIMED_OUT;
  }
  return c;
}

void EftLine::SendByte(u8 byte) const {
  Send232(port, byte);
}

void EftLine::Hold(u16 ms) {
  for (u16 waited = 0; waited < ms && !aborted; waited += EFT_READ_STEP_MS) {
    if (EftOperatorAbort(framing_.abort_error) != 0) aborted = true;
    ReadPortChar(0, std::min<u16>(EFT_READ_STEP_MS, static_cast<u16>(ms - waited)));
  }
}

EftFrameResult EftLine::Send(const u8* message, std::size_t length) {
  const std::vector<u8> frame = Frame(message, length);
  u16 answer = EFT_TIMED_OUT;
  for (int n = 0; n < framing_.sends && !aborted; ++n) {
    for (u8 b : frame) SendByte(b);
    answer = NextByte(framing_.ack_ms);
    if (answer == ACK) return EftFrameResult::Done;
  }
  return answer == EFT_TIMED_OUT ? EftFrameResult::TimedOut : EftFrameResult::Refused;
}

// One try at a frame: its start, the message up to the end mark (no longer than its head
// says, when the protocol's messages carry their length), the check.
EftFrameResult EftLine::receive_once(std::vector<u8>& message) {
  message.clear();
  const auto broken = [&message, this] {
    return message.size() < framing_.head ? EftFrameResult::Refused : EftFrameResult::BadFrame;
  };
  u16 c = NextByte(framing_.first_byte_ms);
  if (c == EFT_TIMED_OUT) return EftFrameResult::TimedOut;
  if (framing_.dle) {
    if (c != DLE) return EftFrameResult::Refused;
    c = NextByte(framing_.byte_ms);
  }
  if (c != STX) return EftFrameResult::Refused;
  std::size_t expected = 0;  // the message's length once its head told it
  for (;;) {
    c = NextByte(framing_.byte_ms);
    if (c == EFT_TIMED_OUT) return broken();
    if (framing_.dle && c == DLE) {
      c = NextByte(framing_.byte_ms);
      if (c == ETX) break;
      if (c != DLE) return broken();
    } else if (!framing_.dle && c == ETX) {
      break;
    }
    const std::size_t limit = expected != 0 ? expected : framing_.max_size;
    if (message.size() >= limit) return broken();  // longer than it may be
    message.push_back(static_cast<u8>(c));
    if (framing_.length != nullptr && expected == 0)
      expected = framing_.length(message.data(), message.size());
  }
  if (message.size() < framing_.head) return EftFrameResult::Refused;
  if (framing_.length != nullptr && message.size() != expected) return broken();
  // The whole check is read before it is compared: nothing of the frame is left on the line.
  bool good = true;
  for (u8 want : check_bytes(message)) {
    const u16 got = NextByte(framing_.byte_ms);
    good = good && got == want;
  }
  return good ? EftFrameResult::Done : EftFrameResult::BadFrame;
}

EftFrameResult EftLine::Receive(std::vector<u8>& message) {
  EftFrameResult result = EftFrameResult::TimedOut;
  for (int n = 0; n < framing_.tries && !aborted; ++n) {
    if (n > 0) {
      // What is left of a broken frame is dropped first, so that the repeat asked for by
      // NAK is not dropped with it.
      if (framing_.quiet_ms > 0)
        while (NextByte(framing_.quiet_ms) != EFT_TIMED_OUT) {
        }
      if (result != EftFrameResult::TimedOut) SendByte(NAK);
    }
    result = receive_once(message);
    if (result == EftFrameResult::Done) {
      SendByte(ACK);
      Delay(framing_.pause_ms);
      return result;
    }
  }
  if (result != EftFrameResult::TimedOut && !aborted) {
    SendByte(NAK);
    Delay(framing_.pause_ms);
  }
  message.clear();
  return result;
}
