// Test support: keys typed into a running register through its serial keyboard, and the
// lines it prints on the board simulator's printer.
//
// With P118 set to a port (1-6) and a touch layout, the register reads a serial keyboard on
// that port: the byte b it receives is the key at touch position b - 1, whose function code
// the layout holds (outside the lock positions R and M a key types its attribute instead,
// and only clerk and salesperson keys keep their codes). SerialKeys writes a layout of its
// own into the memory files of a root that a cold start has made, one position for each
// function code a test uses, sets P118 to port 2 (or the port given) and holds that port's
// line (a pseudo-terminal at /dev/ttyS1 for port 2, /dev/ttyS<port - 1> for another) while
// the register runs; port 1 stays the PC link's.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/memory.h"
#include "sim/lib/pty.h"
#include "tests/support/fixtures.h"

class SerialKeys {
 public:
  // The keys: CLEAR (code 1), the digits and `codes` (function codes, or characters 32-126
  // that type themselves); at most 255 keys; the keyboard on serial port `port` (2-4).
  SerialKeys(const TempRoot& root, const std::vector<u16>& codes, int port = 2);
  ~SerialKeys();
  SerialKeys(const SerialKeys&) = delete;
  SerialKeys& operator=(const SerialKeys&) = delete;

  // Types each character of `typed` (a key of its own code), then presses the keys of
  // `codes`, in this order.
  void Keys(std::string_view typed, std::initializer_list<u16> codes = {});

 private:
  std::map<u16, u8> byte_of_;  // the byte that presses the key of a code
  SimPty line_;
};

// Sets option n (1-1024) or parameter n in the memory file jpos.jap of a root.
void SetFileOption(const TempRoot& root, int n);
void SetFileParam(const TempRoot& root, int n, u8 value);

// The lines of $JPOS_ROOT/sim/printer.txt (the board simulator's printer), and a wait of at
// most timeout_ms until a line holds `text`; true when one does.
std::vector<std::string> PrintedLines(const TempRoot& root);
bool WaitForPrinted(const TempRoot& root, std::string_view text, int timeout_ms = 20000);

// Waits until the register has read the board's status (a drawer's sensor, the iButton) at
// least `reads` times more than it had when called ($JPOS_ROOT/sim/board.log: a line per
// command, "YI" the status read; the next goes out once the last one was answered, so two
// reads after a change of the board's state mean the register has seen it). true when it has.
bool WaitStatusRead(const TempRoot& root, int reads = 2, int timeout_ms = 20000);
