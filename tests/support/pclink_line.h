// Test support: the register's PC-link code run in the test process, its line a
// pseudo-terminal whose far end the test holds (or sim/pcpeer holds, for tests that start it).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "app/core/memory.h"
#include "sim/lib/pty.h"
#include "tests/support/fixtures.h"

using Octets = std::vector<u8>;

class PcLineTest : public FactoryMemories {
 protected:
  // The factory memories, with the data memory's file on the card open: a record that
  // changes stored data is saved before its answer, as on the register.
  void SetUp() override;
  void TearDown() override;

  // A pseudo-terminal of the test at `device` ("/dev/ttyS0" is serial port 1, "/dev/ttyGS0"
  // the USB device port 16) with the register's side of the line opened on it. A serial
  // line is off line: what the register sends stays in the port's transmit ring (Ring).
  SimPty& HoldLine(const std::string& device = "/dev/ttyS0");
  // Opens the register's side of the line at `device` (its far end already linked there).
  static void OpenLine(const std::string& device);
  // Writes bytes at the far end.
  static void Feed(const SimPty& line, const Octets& bytes);
  // Reads up to `count` bytes at the far end, waiting at most timeout_ms for each piece.
  static Octets Take(const SimPty& line, std::size_t count, int timeout_ms = 5000);
  // Runs ReadRecord on `port` (into ComBuf) until it returns a record; its length, 0 when
  // none came within timeout_ms.
  static int ReadUntilRecord(int port, int timeout_ms = 5000);

  // A record framed as the PC sends it (run packing), and the records in framed bytes.
  static Octets Frame(const Octets& record);
  static std::vector<Octets> Records(const Octets& wire);
  // What waits in a serial port's transmit ring (1-4), the ring then emptied.
  static Octets Ring(int port);

 private:
  std::deque<SimPty> lines_;
};

Octets BytesOf(const std::string& text);
