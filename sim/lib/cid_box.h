// A caller-ID box as the simulator `cidsim` plays it. The CTM box sends each call on the
// line at once; the ARG box answers each "ARGCID" of the register with its echo and then
// either the waiting call (behind the byte 0xFB and five bytes of line data) or
// "ARGCIDNONE\r\n". Control commands:
//   call <number> [name]  a call at the PC's date and time: single-data message without a
//                         name, multiple-data message (date, number, name) with one
//   raw <hex>             these bytes as the call (CTM: sent as they are)
//   badsum                the next call goes out with a wrong checksum
//   state                 key=value lines: type, asks (the ARGCIDs received), waiting (0/1)
#pragma once

#include <cstdint>
#include <string>

#include "sim/lib/device_loop.h"

class CidBox : public SerialDeviceModel {
 public:
  explicit CidBox(bool arg) : arg_(arg) {}
  std::string Receive(const std::string& bytes) override;
  std::string Control(const std::string& line, std::string& send) override;

 private:
  void note(char way, const std::string& bytes);

  bool arg_;
  bool bad_sum_ = false;
  std::string waiting_;  // the ARG box's call not yet asked for
  bool has_call_ = false;
  std::string pending_;  // the register's bytes so far
  unsigned long asks_ = 0;
};

// A caller-ID message of `type` (0x04, 0x80) around `data` with its checksum.
std::string CidMessage(std::uint8_t type, const std::string& data);
