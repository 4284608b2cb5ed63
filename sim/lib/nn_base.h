// The NN Bluetooth base station and its handhelds as the simulator `nnsim` plays them (the
// register's handheld kinds 30 and above on the handheld port). Frames are binary:
//   0 "|", 26-27 frame number, 30-31 payload length, 34-35 code, 36-37 parameter, 38-39
//   further parameter bytes, 40-41 CRC-16 (reflected 0x8408, start 0, over bytes 1-39 and
//   the payload), payload from 42; words low byte first.
// The base answers the register's status requests (code 0x80) with a 16-byte payload
// (firmware "04.06", a Bluetooth address, OEM id 22) and acknowledges its download frames
// (0x81-0x85); the records of each list frame (0x81) go as hexadecimal, one frame a line
// "<frame counter> <hex>", into the list file. Control commands:
//   identify on|off                 answer status requests or not (on at start)
//   nak <n>                         refuse the register's next n download frames
//   order <table> <clerk> <plu>[*<n>] ... [pay <tender>]   an order to a table; "pay"
//                                   adds the bill (balance-function entry 0) and the
//                                   payment in that tender
//   direct <clerk> <plu>[*<n>] ... pay <tender>            a direct sale
//   view <table> <clerk>            a table view request
//   list <clerk>                    the list of open tables
//   move <clerk> <from> <to>        a table move
//   repeat                          the last frame again under its number
//   badcrc                          the next frame goes out with a wrong CRC
//   split                           the next frame goes out in three pieces: the first at
//                                   once, the others on two "piece" commands
//   piece                           the next piece of a split frame
//   junk                            the next frame goes out behind bytes that are no frame
//   send <code> <param> [<hex>]     a frame of this code, parameter and payload
//   counts <entries> <texts>        an order whose entry and text counts say so, with one
//                                   entry in its payload
//   long <length>                   a frame header that announces this payload length
//   last                            the register's last answer (a frame that is neither a
//                                   status poll nor a download frame): "code=XXXX b36=N
//                                   number=N payload=<hex>"
//   state                           key=value lines: frames received, bad CRCs, answers
//                                   (frames of the register that are neither polls nor
//                                   download frames), id (the last frame number sent)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/lib/device_loop.h"

using NnBytes = std::vector<std::uint8_t>;

// The CRC of `n` bytes continuing from `crc`.
std::uint16_t NnCrc(const std::uint8_t* data, std::size_t n, std::uint16_t crc = 0);
// A frame of `code` with frame number, parameter (bytes 36-37), bytes 38-39 and payload.
NnBytes NnFrame(std::uint16_t code, std::uint16_t number, std::uint16_t param,
                const NnBytes& payload, std::uint8_t b38 = 0, std::uint8_t b39 = 0);

class NnBase : public SerialDeviceModel {
 public:
  // `lists`: the file the download's list frames are appended to ("" none).
  explicit NnBase(std::string lists = "") : lists_(std::move(lists)) {}
  std::string Receive(const std::string& bytes) override;
  std::string Control(const std::string& line, std::string& send) override;

 private:
  std::string frame_out(const NnBytes& frame);
  std::string order(const std::vector<std::string>& words, bool direct, std::string& error);
  std::string describe(const NnBytes& frame, bool good) const;

  NnBytes partial_;  // bytes of a register frame still to come
  NnBytes last_sent_;
  NnBytes last_answer_;  // a status poll between an answer and the look at it leaves it
  std::string lists_;
  unsigned id_ = 0, naks_ = 0;
  unsigned long received_ = 0, bad_ = 0, answered_ = 0;
  std::vector<std::string> pieces_;  // the rest of a split frame
  bool identify_ = true, bad_crc_ = false, split_ = false, junk_ = false;
};
