// Pseudo-terminals that stand in for the terminal's serial lines on a PC.
//
// A simulator (or a test) holds the master side; the slave side is linked at the device's
// path under the root (e.g. $JPOS_ROOT/dev/ttyS0), where the register opens it like the real
// line. A pseudo-terminal has no modem lines, so whether the line is "on line" (clear to
// send) is told by a file beside the link: "<link>.online" holding "0" means off line;
// any other content, or no such file, means on line.
#pragma once

#include <cstddef>
#include <string>

struct SimPty {
  int master = -1;    // the simulator's end, non-blocking, raw
  int hold = -1;      // the slave end kept open by the simulator (never read)
  std::string slave;  // the pseudo-terminal's own name (/dev/pts/N)
  std::string link;   // the link at the device's path under the root
};

// Creates a pseudo-terminal in raw mode and links its slave at RootedPath(device), replacing
// an older link (folders are made). master is -1 when that failed. The simulator keeps the
// slave end open itself, so that the master does not report a hang-up while no program has
// the line open, and the line stays raw between programs.
SimPty OpenSimPty(const std::string& device);
// The same with the link at `link`, a path of this machine (a line of another root).
SimPty OpenSimPtyAt(const std::string& link);
// Closes the master and removes the link and its on-line file.
void CloseSimPty(SimPty& pty);
// Says whether the line is on line (clear to send), through the "<link>.online" file.
void SetSimPtyOnLine(const SimPty& pty, bool on_line);
// Writes `length` bytes to the simulator's end `master`, waiting for room at most one second
// in all; what does not fit by then is dropped (nobody reads the line).
void WritePty(int master, const void* data, std::size_t length);
// Appends to `out` what the register has written to the simulator's end `master` so far,
// without waiting.
void DrainPty(int master, std::string& out);
