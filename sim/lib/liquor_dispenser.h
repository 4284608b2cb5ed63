// A liquor dispenser as the simulator `liquorsim` plays it. Of the telegram type (the
// register's P104 = 1 or 2) each poured drink goes out at once as a telegram (STX, clerk 3
// digits, table 5, PLU 5, quantity 5, 8 unused digits, sequence number 2, ETX, BCC the XOR of
// the bytes after the STX up to the ETX). A NAK of the register sends the last telegram again
// (with a good BCC), unless the dispenser is silent; in the mode "nak pending" only a telegram
// not yet acknowledged is sent again, so that a NAK of noise on the line is ignored. Of the line
// types, 11 sends a line as its text and CR, 12 as STX, text, BCC (the XOR of the STX and the text)
// and ETX; a report block is a CR (11) or an LF (12) and then its lines, each ended by CR LF.
// Control commands:
//   pour <clerk> <table> <plu> <qty> [seq]  a drink (seq: the next of 01-99 when not given)
//   line <text>                  a line (types 11 and 12)
//   report <line>[|<line>...]    a report block of these lines (types 11 and 12)
//   repeat                       the last telegram twice more in one write
//   badbcc                       the next drink or type-12 line goes out with a wrong BCC
//   silent                       NAKs are not answered (until "talk")
//   talk                         NAKs are answered again
//   nak last|pending             a NAK sends the last telegram again (the default), or only
//                                one that was not acknowledged yet
//   raw <hex>                    these bytes as they are
//   state                        key=value lines: enq, ack, nak (counted bytes received), seq
#pragma once

#include <string>

#include "sim/lib/device_loop.h"

class LiquorDispenser : public SerialDeviceModel {
 public:
  // type: 1 (or 2) the telegram dispenser, 11 or 12 a line dispenser.
  explicit LiquorDispenser(int type = 1) : type_(type) {}
  std::string Receive(const std::string& bytes) override;
  std::string Control(const std::string& line, std::string& send) override;

 private:
  void note(char way, const std::string& bytes);

  int type_;
  bool bad_bcc_ = false, silent_ = false;
  bool nak_pending_only_ = false;
  bool unacknowledged_ = false;  // the last telegram went out and no ACK came since
  int sequence_ = 0;
  std::string last_;  // the last telegram, with its good BCC
  unsigned long enq_ = 0, ack_ = 0, nak_ = 0;
};

// A line of a type-12 dispenser: STX, text, BCC, ETX.
std::string LiquorFramedLine(const std::string& text);
// The telegram of a drink with its BCC.
std::string LiquorTelegram(int clerk, int table, int plu, int qty, int sequence);
