// The serial network line that the registers of a network share, simulated on a PC: each
// register's network port is a line of the bus; every byte one of them sends is copied to all
// the others. A frame (DLE STX ... DLE ETX and its CRC) goes on the line whole once it has
// ended, so that frames of two registers sending at once do not mix; bytes outside a frame
// go on at once, and a frame that does not end within a second goes on as it came.
//
// Each frame is decoded into the transcript: the milliseconds since the bus started, the
// line it came from (1 = the first root), and the frame's destination, source, sequence
// number, type, sub-code, data length, its first 8 data bytes in hexadecimal (an answer's
// data are the sequence number, type, sub-code and first data byte of the frame it answers)
// and CRC (received, "ok" or "bad"), "lost" for a frame the bus did not pass on:
//   ms=1520 line=1 dest=2 src=1 seq=7 type=252 sub=85 length=207 data=0003434f46464545 crc=3fa1 ok
// A frame shorter than its header is "ms=... line=... short=<bytes> crc=... bad|ok".
//
// Control commands:
//   lose <n> [type]   the next n frames (of frame type `type`, e.g. 6 the answers) with a
//                     good CRC are not passed on
//   state             stations=, frames=, lost=, bad= (frames with a bad CRC), lose= (frames
//                     still to lose), lose_type= (-1: any)
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/dle_frame.h"
#include "sim/lib/device_loop.h"

class NetBus : public SerialLinesModel {
 public:
  explicit NetBus(std::size_t stations);
  void Receive(std::size_t from, const std::string& bytes, std::vector<std::string>& out) override;
  std::string Control(const std::string& line, std::vector<std::string>& out) override;
  void Tick(std::vector<std::string>& out) override;

 private:
  // What one line has sent of a frame not yet ended.
  struct Station {
    std::vector<std::uint8_t> record;  // the frame's record as decoded so far
    std::unique_ptr<DleReceiver> rx;
    std::string held;  // its bytes as they came, from DLE (STX) on
    std::chrono::steady_clock::time_point since;
  };
  void copy(std::size_t from, const std::string& bytes, std::vector<std::string>& out) const;
  // A frame of line `from` ended (its record in the station's buffer, `good` its CRC).
  void frame_ended(std::size_t from, bool good, std::vector<std::string>& out);
  long ms() const;

  std::vector<Station> stations_;
  std::chrono::steady_clock::time_point start_;
  long frames_ = 0, lost_ = 0, bad_ = 0;
  long lose_ = 0;
  int lose_type_ = -1;
};
