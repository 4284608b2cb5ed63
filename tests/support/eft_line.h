// Test support: a register ready to sell (SaleMemories) with a payment terminal's line on
// serial port 2, whose other end is a pseudo-terminal at /dev/ttyS1 that the test plays.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/core/jbcd.h"
#include "app/core/memory.h"
#include "sim/lib/pty.h"
#include "tests/support/held_ports.h"
#include "tests/support/sale.h"

// Helpers of the terminal tests: the bytes of a text, pieces of bytes one after the other,
// and an amount in the smallest currency unit.
std::vector<u8> ascii(const std::string& text);
std::vector<u8> cat(std::initializer_list<std::vector<u8>> parts);
Bcd cents(u32 value);

class EftLineMemories : public SaleMemories {
 protected:
  static constexpr int TERMINAL_PORT = 2;  // /dev/ttyS1
  static constexpr u8 LINE_9600_8N1 = 3;

  // The pseudo-terminal linked at /dev/ttyS1 and serial port 2 opened at 9600 baud, 8N1.
  void SetUp() override;
  // Every serial line closed, the buffers emptied, the pseudo-terminal removed.
  void TearDown() override;
  // The terminal's side, written before the register reads it.
  void Terminal(const std::vector<u8>& bytes) const;
  // The same, waited for until the register's port has it all.
  void TerminalArrived(const std::vector<u8>& bytes) const;
  // What the register sent, once its transmit ring has gone out.
  std::vector<u8> Sent() const;
  // A device that sends faster than the register reads: the line filled with `first` and then
  // `again` over and over, as far as it takes bytes without waiting; how many it took.
  std::size_t Flood(const std::string& first, const std::string& again) const;
  // How many bytes the register's port still had to read (read and dropped), once the line
  // has stayed quiet a fifth of a second.
  std::size_t Unread() const;
  // The terminal's end of the line.
  const SimPty& TerminalLine() const { return ports_.Line(TERMINAL_PORT); }

 private:
  HeldPorts ports_;
};

// The same line for a driver's exchanges: the manual clock (each reading 1 ms on, so that the
// drivers' waits pass at once), the terminal's port P97 on the line, no error pending.
class EftDriverLine : public EftLineMemories {
 protected:
  void SetUp() override;
  void TearDown() override;
};
