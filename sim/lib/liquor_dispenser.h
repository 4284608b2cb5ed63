// A liquor dispenser of the telegram type (the register's P104 = 1 or 2) as the simulator
// `liquorsim` plays it: each poured drink goes out at once as a telegram (STX, clerk 3
// digits, table 5, PLU 5, quantity 5, 8 unused digits, sequence number 2, ETX, BCC the XOR of
// the bytes after the STX up to the ETX). A NAK of the register sends the last telegram again
// (with a good BCC), unless the dispenser is silent. Control commands:
//   pour <clerk> <table> <plu> <qty> [seq]  a drink (seq: the next of 01-99 when not given)
//   repeat                       the last telegram twice more in one write
//   badbcc                       the next drink goes out with a wrong BCC
//   silent                       NAKs are not answered (until "talk")
//   talk                         NAKs are answered again
//   raw <hex>                    these bytes as they are
//   state                        key=value lines: enq, ack, nak (counted bytes received), seq
#pragma once

#include <string>

#include "sim/lib/device_loop.h"

class LiquorDispenser : public SerialDeviceModel {
 public:
  std::string Receive(const std::string& bytes) override;
  std::string Control(const std::string& line, std::string& send) override;

 private:
  void note(char way, const std::string& bytes);

  bool bad_bcc_ = false, silent_ = false;
  int sequence_ = 0;
  std::string last_;  // the last telegram, with its good BCC
  unsigned long enq_ = 0, ack_ = 0, nak_ = 0;
};

// The telegram of a drink with its BCC.
std::string LiquorTelegram(int clerk, int table, int plu, int qty, int sequence);
