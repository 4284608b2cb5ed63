// The ML base station and its handhelds 2-17 as the simulator `mlsim` plays them (the
// register's handheld kinds 2-19 on the handheld port). Frames are binary:
//   0 address, 1 command, 2-3 data length n (low byte first), n data bytes, then a checksum
//   byte that makes the whole frame sum to 0 (modulo 256).
// The base answers the register's poll (address 1, "q") with 4-byte entries, one per
// handheld: number, status (3 when the handheld has a frame waiting, else 1), two zero bytes;
// on a data request (address 0, "r", one byte: the handheld) it hands out the handheld's
// next waiting frame. Frames the register addresses to a handheld are kept; the handheld
// reacts to some: the order request (220) is served part by part from the order of the last
// "order" command, a block (203 or 172) is gathered and its further parts asked for (144,
// part 1, 2 ...), its check value verified when the last part is in. The monitor's dump
// request to the base (address 1, command 254, a byte of data) is answered with the text
// "ML base dump, piece 1" and a newline, the next request (no data) with piece 2, then with
// an empty frame. Control commands (h is a handheld 2-17):
//   signon <h> <clerk> [<code>]     clerk sign-on (129), with a code also the code (130),
//                                   its four decimal digits packed
//   signoff <h>                     clerk sign-off (147)
//   open <h> <table>                open a table (131)
//   order <h> <table> <plu>*<qty>[+<modifier>]...   close the table with an order (132):
//                                   quantities in hundredths, each item booked at the PLU's
//                                   price; its records are served on the order requests
//   announce <n>                    the next order announces n records, whatever it holds
//   balance <h> [<table>]           the table's balance (176), without a table the open
//                                   tables (156)
//   items <h>                       the item list of the handheld's table (150)
//   invoice <h> <table> <type>      the bill or payment of a table (146)
//   transfer <h> <from> <to>        move a table (135)
//   clerkmove <h> <clerk>           hand the open tables to a clerk (201)
//   plublock <h> <number>...        a PLU block (138; modifiers as number + 1900)
//   deptblock <h>                   the department block (151)
//   status <h>                      the status request (143)
//   send <h> <command> [<hex>]      any frame
//   long <h> <length>               a frame of command 131 with this many data bytes
//   badsum                          the next handheld frame the base hands out has a wrong
//                                   checksum (the handheld does not send it again)
//   silent on|off                   the base answers no polls
//   last <h>                        the register's last frame to h: "cmd=N data=<hex>"
//   frames <h>                      every frame to h, one a line: "N <hex>"
//   blocks                          the blocks received, one a line: "cmd=N length=N
//                                   parts=a,b,... bcc=ok|bad"
//   state                           key=value lines: polls, received (frames of the
//                                   register), bad (wrong sums), answers (frames to handhelds)
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/lib/device_loop.h"

using MlBytes = std::vector<std::uint8_t>;

// A frame: address, command, data, checksum.
MlBytes MlFrame(std::uint8_t address, std::uint8_t command, const MlBytes& data);
// The block check value of a block of even length.
std::uint16_t MlBlockCheck(const MlBytes& block);

class MlBase : public SerialDeviceModel {
 public:
  std::string Receive(const std::string& bytes) override;
  std::string Control(const std::string& line, std::string& send) override;

 private:
  static constexpr int HANDHELDS = 18;  // indexed by number, 2-17 used
  struct Block {
    unsigned command = 0, length = 0, parts = 0, check = 0;
    MlBytes bytes;
    std::vector<unsigned> sizes;
  };
  // The frame as sent (`spoil`: with a wrong checksum), its transcript line written.
  std::string out(const MlBytes& frame, bool spoil = false);
  void take(const MlBytes& frame, std::string& send);
  void to_handheld(int h, const MlBytes& frame);
  void block_done(int h);
  std::string describe(const MlBytes& frame) const;

  MlBytes partial_;
  std::deque<MlBytes> waiting_[HANDHELDS];  // frames each handheld has for the register
  std::vector<MlBytes> got_[HANDHELDS];     // frames the register sent each handheld
  MlBytes order_[HANDHELDS];                // the order records of the last order
  unsigned order_count_[HANDHELDS] = {};
  Block block_[HANDHELDS];
  std::vector<std::string> blocks_;
  std::size_t dump_piece_ = 0;  // the next piece of the base's monitor dump
  long announce_ = -1;
  bool bad_sum_ = false, silent_ = false;
  unsigned long polls_ = 0, received_ = 0, bad_ = 0, answers_ = 0;
};
