// The framed exchange that the serial terminal protocols share: a message sent between STX
// and ETX (or DLE STX and DLE ETX, every DLE of the message then sent twice) with a check
// after the end, taken with ACK or asked for again with NAK, each protocol with its own
// check, tries and time-outs (an EftFraming). The waits read the terminal's port as every
// driver does (EftWaitByte: the background work goes on, the clear key ends the exchange).
//
// Wire format of a frame (the order of its bytes must not change):
//   [DLE] STX, the message (with `dle`: each 0x10 doubled), [DLE] ETX, the check:
//     Lrc          one byte, the XOR of `check_start`, the message and ETX
//     Crc16Kermit  two bytes, low byte first: CRC-16/KERMIT over the message and ETX
#pragma once

#include <cstddef>
#include <vector>

#include "app/core/memory.h"

// The check a frame carries after its end.
enum class EftCheck : u8 { Lrc, Crc16Kermit };

// How one protocol frames, acknowledges and times its messages.
struct EftFraming {
  bool dle;              // DLE STX ... DLE ETX with DLE doubled; else STX ... ETX
  EftCheck check;        // the check after the end
  u8 check_start;        // where an Lrc starts (0, or the bytes it covers besides the message)
  int sends;             // a frame goes out at most this often until the terminal's ACK
  u32 ack_ms;            // the wait for the ACK after each send
  int tries;             // a frame of the terminal is asked for this often in all
  u32 first_byte_ms;     // the wait for a frame's first byte
  u32 byte_ms;           // the wait for each further byte
  u32 quiet_ms;          // before another try, bytes are dropped until none came this long
  u16 pause_ms;          // the pause after the ACK of a good frame, or the last NAK
  std::size_t head;      // the message's head: a frame broken before it is counted refused
  std::size_t max_size;  // the longest message taken
  // The whole message's length from its head (`n` bytes so far), 0 while the head is not in;
  // nullptr: a message ends only at its end mark.
  std::size_t (*length)(const u8* message, std::size_t n);
  u16 abort_error;  // set when the operator ends a wait with the clear key
};

// How an exchange ended.
enum class EftFrameResult : u8 {
  Done,
  TimedOut,  // nothing came
  Refused,   // sending: NAK or another byte answered every send; receiving: a wrong start
             // or a frame broken before its head
  BadFrame,  // receiving: a frame broken after its head, or a wrong check
};

// CRC-16/KERMIT (polynomial 0x1021 reflected, start 0, no final XOR; "123456789" gives
// 0x2189), continued from `crc`.
u16 EftCrcKermit(const u8* data, std::size_t length, u16 crc = 0);

// One terminal line of a protocol: the port it is on, and whether the operator has ended
// the exchange. After the clear key every wait of the line ends at once, until the driver
// clears `aborted`.
class EftLine {
 public:
  explicit EftLine(const EftFraming& framing) : framing_(framing) {}

  int port = 0;
  bool aborted = false;

  // The frame of `message` as it goes on the wire.
  std::vector<u8> Frame(const u8* message, std::size_t length) const;
  // Sends the frame of `message` and waits for its ACK; anything else (NAK, another byte,
  // nothing) sends it again, up to `sends` in all. Done; TimedOut when nothing came after the
  // last send; Refused otherwise.
  EftFrameResult Send(const u8* message, std::size_t length);
  // Receives one frame into `message` (its content replaced), answered with ACK; a try that
  // failed is asked for again with NAK (after dropping what is left of it), up to `tries`.
  // Done; otherwise how the last try ended, `message` empty.
  EftFrameResult Receive(std::vector<u8>& message);

  // The next byte of the terminal (0-255), or EFT_TIMED_OUT after `ms` and at once once the
  // exchange was ended.
  u16 NextByte(u32 ms);
  // Sends single bytes (an ACK, NAK or EOT of the protocol's own).
  void SendByte(u8 byte) const;
  // A pause of `ms` that runs the background round and ends at the clear key.
  void Hold(u16 ms);

 private:
  EftFrameResult receive_once(std::vector<u8>& message);
  std::size_t check_size() const;
  // The check of `message` as it follows the end.
  std::vector<u8> check_bytes(const std::vector<u8>& message) const;

  const EftFraming& framing_;
};
