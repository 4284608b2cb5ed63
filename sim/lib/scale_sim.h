// A counter scale of one of the register's scale types (P92), as the simulator `scalesim`
// plays it: it takes the register's request bytes and gives the bytes of its answer, in the
// layout and with the block check of its family. Control verbs (`Control`):
//   weight <kg>          a stable weight (up to 3 decimals); ends unstable, none, nak, silent
//   unstable             the weight is not stable (types 1, 5, 10: status "U"; others: as none)
//   none                 no weight (each family's no-weight answer)
//   badbcc               the next answer carries a wrong block check (types 1, 4, 9, 10, 18)
//   nak                  requests are answered NAK
//   silent               nothing is answered
//   price <unit> <amount> type 11: the unit price and amount the scale computes (e.g. 3.20)
//   checkword <r> <s>    types 7, 11: the next price record asks for the check word with the
//                        hexadecimal digits r and s; only the right answer is taken
//   state                key=value lines: type, requests, request (the last, in hexadecimal),
//                        checkword (the last check word received), price (the last price record,
//                        ESC shown as "|")
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ScaleSim {
 public:
  explicit ScaleSim(int type) : type_(type) {}
  // Takes bytes of the register; returns what the scale sends back (maybe nothing). Each
  // request and answer is appended to `transcript` as "< hex" and "> hex".
  std::string Receive(const std::string& bytes);
  // Carries out a control verb; the reply ("ok", "error: ...", or the state lines).
  std::string Control(const std::string& line);

  std::vector<std::string> transcript;

 private:
  std::string answer();                           // the weight answer of the family
  std::string priced(const std::string& record);  // types 7, 11: a record of the register
  void note(char way, const std::string& bytes);

  int type_;
  long grams_ = 0;
  enum class Mode { Stable, Unstable, None, Nak, Silent } mode_ = Mode::Stable;
  bool bad_bcc_ = false;
  std::string pending_;  // the request so far
  unsigned long requests_ = 0;
  std::string last_request_, checkword_;
  std::string unit_ = "000000", amount_ = "000000";
  int ask_r_ = -1, ask_s_ = -1;  // the check word asked for with the next price record
  bool word_ok_ = true;
  std::string price_record_;
};

// The register's answer to the check-word question (r, s): the start word rotated left by r
// and the remainder of the start word (in the upper half) over 0x186A3, rotated right by s,
// as eight capital hexadecimal digits. The scale's own computation.
std::string ScaleCheckWord(int r, int s);
