// The OM handheld base station as the simulator `omsim` plays it (the register's handheld
// kinds 20-29 on the handheld port). Messages are text lines ended by a carriage return:
//   "<OM><INF><VER>100</VER><ID>" id [ "<FROM>" n "</FROM>" ] "</INF>" body
//   "<CHK>" sum "</CHK></OM>"
// with sum the one's complement of the 8-bit sum of the bytes up to the ">" of "<CHK>". The
// base numbers its messages from 1 and acknowledges each message of the register that is no
// answer with "<ACK/>" under the message's own number. Control commands:
//   send <body>                     a message with this body
//   order <clerk> <table> <plu>[*<mul>] ...   an order (mul in thousandths)
//   bill <clerk> <table> <tender> [<amount>]  payment of the table
//   subtotal <clerk> <table>        the table's subtotal
//   tablecont <clerk> <table>       the table's items
//   tables [<clerk>]                the open tables
//   con                             a connection test
//   repeat                          the last message again under its number
//   from <n>                        later messages name handheld n (0: none)
//   badchk                          the next message goes out with a wrong checksum
//   burst                           the last message, at once followed by a copy under the
//                                   next number, in one write
//   big <bytes>                     a message of that many bytes
//   raw <text>                      the text as it is (\r for a carriage return)
//   noack / ack                     stop or go on acknowledging the register's messages
//   drop <n>                        leave the next n messages of the register that it would
//                                   acknowledge unacknowledged (0: acknowledge again)
//   db <section>                    a handheld's request for a section of the register's
//                                   database; its records go one a line into the record
//                                   file, "<DB_END/>" ends a download there
//   lateack                         the acknowledgement of the register's next message waits
//                                   and goes out in one write in front of the next message
//   last                            the last message the register sent (its text)
//   answer <id>                     the register's answer to message id ("" when none)
//   state                           key=value lines: received, answers, acks, id
#pragma once

#include <map>
#include <utility>
#include <string>

#include "sim/lib/device_loop.h"

class OmBase : public SerialDeviceModel {
 public:
  // `records`: the file the database records are appended to ("" none).
  explicit OmBase(std::string records = "") : records_(std::move(records)) {}
  std::string Receive(const std::string& bytes) override;
  std::string Control(const std::string& line, std::string& send) override;

 private:
  std::string message(unsigned id, const std::string& body, bool bad = false) const;
  std::string next(const std::string& body);

  std::string partial_;                      // bytes of a register message still to come
  std::string last_body_, last_sent_;        // the base's last message
  std::string last_received_;                // the register's last message
  std::map<unsigned, std::string> answers_;  // the register's answers by message number
  unsigned id_ = 0, from_ = 0;
  unsigned long received_ = 0, acks_ = 0, drops_ = 0;
  bool bad_ = false, ack_ = true, late_ack_ = false;
  std::string held_ack_;  // an acknowledgement kept back by lateack
  std::string records_;   // the file of the database records
};

// The checksum of a message up to and including the ">" of its "<CHK>".
unsigned OmChecksum(const std::string& upto_chk);
