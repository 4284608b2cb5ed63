// A DK handheld as the simulator `dksim` plays it (the register's handheld kinds 0 and 1 on
// the handheld port). The handheld calls with "*" and, once the register answers "E", sends
// its lines one by one as data "/" data "<", the next when the register answered "R" "A", the
// same again on "F" "A"; the data ">00" ends an order (no answer is awaited for it). A
// request goes out at once as "!" data "/" data "<". The register's records (">" data ["/"
// copy] "<", or a single character) are acknowledged with "R"; those of a download ("H" and
// those beginning "*") go one a line into the download file, the others are the answer to the
// last request. The register's "!" asks for the version, answered as data "/" data "<".
// Order lines (positions from 1): "01" "0000" and the clerk in 8 places (a number or a
// hexadecimal code, zeros in front); "02" and the table in 4; "40" quantity in 3, PLU in 4,
// and for a void "0000000" and "1" (byte 17); "42" as 40 with the void flag "0" or "1" at
// byte 17 and the price digits behind it; "46" quantity, number, "0" and the void flag
// (byte 11). Requests: "1" (items) or "0" (total), "0", the table in 4.
// Control commands:
//   order <clerk> <table> <item>... an order: 01, 02, the items, then ">00"; an item is
//                                   <plu>*<qty>[@<price>] (40, or 42 with a price) or
//                                   m<number>*<qty> (46, the number as the handheld counts:
//                                   its PLUs first); "void" behind an item voids it
//   pay <table> <kind>              "50" with the payment kind digit, then ">00"
//   split <table> <plu>[*<qty>]...  "51", "40" for each PLU with its quantity (1 when
//                                   none is given), then ">00"
//   transfer <from> <to>            "02" from, "70" to, then ">00"
//   total <table> / items <table>   a request for the table's total or items
//   call                            the call ("*") of the exchange waiting, again (a
//                                   handheld calls until the register answers "E"; nothing
//                                   is sent once "E" came)
//   garble <n>                      the next n lines go out once with copies that differ
//   silent [on|off]                 answer nothing (no "E" is awaited, no "R", no version)
//   acks <n>|all                    acknowledge only the register's next n records (all: every
//                                   one, as at start)
//   version <text>                  the version text (at start "DK SIM 1.0")
//   raw <text>                      the text as it is ("\r" a carriage return)
//   answers                         the records of the answer to the last request, one a line
//   state                           key=value lines: calls (E received), taken (R A),
//                                   again (F A), records, pending (lines not yet taken),
//                                   calling (1 while the call awaits "E")
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "sim/lib/device_loop.h"

class DkHandheld : public SerialDeviceModel {
 public:
  // `download`: the file the download's records are appended to ("" none).
  explicit DkHandheld(std::string download = "") : download_(std::move(download)) {}
  std::string Receive(const std::string& bytes) override;
  std::string Control(const std::string& line, std::string& send) override;

 private:
  std::string line_out(bool garbled);
  std::string record(const std::string& data);

  std::string download_;
  std::deque<std::string> lines_;  // the lines of the exchange in work, the first next
  std::vector<std::string> answers_;
  std::string version_ = "DK SIM 1.0";
  std::string frame_;  // a record of the register still to come
  bool in_frame_ = false;
  bool calling_ = false;  // "*" sent, "E" awaited
  char previous_ = 0;     // the register's last single character
  unsigned garble_ = 0;
  long acks_ = -1;  // the records still to acknowledge, -1 every one
  bool silent_ = false;
  unsigned long calls_ = 0, taken_ = 0, again_ = 0, records_ = 0;
};
