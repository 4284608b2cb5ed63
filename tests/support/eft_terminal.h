// Test support: the running register with a payment terminal simulator (sim/eftsim) on one
// of its serial ports, keyed on the PC link's remote keyboard (sim/pcpeer on the USB device
// port); the printed lines since the start, the terminal's state and transcript, error text
// 52 as the PC link reads it.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/memory.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

// A register whose card table (five records of 12 bytes) lies behind the factory files.
void WithCardTable(PcRegister& r);

class EftTerminalTest : public ::testing::Test {
 protected:
  using Lines = std::vector<std::string>;
  static constexpr int TIMEOUT_MS = 90000;

  // The register (no clerks or salespersons, the receipt on the board's printer, tender 2 a
  // card tender opening drawer 1) with terminal type `type` on port `port` (2: /dev/ttyS1,
  // 3: /dev/ttyS2), where `eftsim --protocol <protocol>` runs. Settings may still be changed
  // until Start. With `tcp_port` the terminal listens on that TCP port of 127.0.0.1 instead,
  // in network namespace `netns` (where the register must run too).
  void Setup(const std::string& protocol, u8 type, u8 port, int tcp_port = -1,
             const std::string& netns = "");
  void Start();
  std::string Terminal(const std::string& command);
  // The terminal's commands of `list`, separated by ";"; whether each answered "ok".
  bool Commands(const std::string& list);
  std::map<std::string, std::string> TerminalState();
  bool WaitState(const std::string& key, const std::string& part);
  Lines Transcript() const;
  // The register's log, the terminal's state, the last printed lines and the terminal's
  // transcript, for failures.
  std::string Log();
  int Keys(std::initializer_list<unsigned> codes);
  // The lines printed since Start, and how many of them hold `text` (and `also`).
  Lines Printed() const;
  long CountPrinted(const std::string& text, const std::string& also = "") const;
  // After a payment that waits: clear and then `cash` typed on `keys` until a printed line
  // holds `printed` (keys typed while a payment waits are dropped when it ends), for
  // TIMEOUT_MS at most. Whether it came.
  bool CashWhenFree(SerialKeys& keys, u16 cash, const std::string& printed);
  // Whether a printed line holds `text` and `also` within TIMEOUT_MS.
  bool WaitPrinted(const std::string& text, const std::string& also) const;
  // A sale of 12,50 on department 1 (key 5001) paid by the card tender (702): the error it
  // ends with, and (approved) the tender printed with the amount. A refused payment leaves
  // the sale open: no "Tender 2" printed, and clear and cash (701) end it.
  void PayAndCheck(int error, const std::string& booked = "Tender 2");
  // Error text 52 as the record of PC-link file 19 ("" when it cannot be read).
  std::string ErrorText52();
  // What the running register has booked on tender `n` (its first-period totals, read over
  // the PC link): "<count> <amount in cents>", "" when they cannot be read.
  std::string TenderBooked(int n);

  TempRoot root_;
  std::unique_ptr<PcRegister> r_;
  std::unique_ptr<Program> terminal_;
  std::string socket_;
  std::size_t start_ = 0;
};
