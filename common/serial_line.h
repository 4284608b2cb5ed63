// Serial lines through termios, shared by both programs: the line-setting byte, the raw
// set-up of a line, and the modem lines.
//
// A line setting is one byte: baud index + 10 x format index. Baud by index 0-9: 1200, 2400,
// 4800, 9600, 19200, 38400, 57600, 115200, 9600, 9600. Format by index 0-11: 8N1, 8N2, 8E1,
// 8E2, 8O1, 8O2, 7N1, 7N2, 7E1, 7E2, 7O1, 7O2 (data bits, parity, stop bits); a format index
// of 12 or more (a setting of 120 and above) gives 8N1.
//
// On a PC the lines are pseudo-terminals linked at the device paths under the root. They
// have no modem lines: raising or dropping DTR and RTS is refused and that is no failure,
// and the far end says whether the line is on line (clear to send) through the file
// "<device>.online" beside the link ("0" = off line); the other way round, the state of DTR
// and RTS is noted in "<device>.rts" beside the link ("1" raised, "0" dropped), where what
// hangs on the lines (a relay, a peer's power) can read it. A change lasting a few
// milliseconds would be gone before a reader looked, so each change is also appended to
// "<device>.rts.log" as "<millisecond tick> <state>" (the tick of common/clock.h, the clock
// the program times its pulses with); the log starts over once it passes 64 KiB.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>

inline constexpr int SERIAL_BAUDS = 10;
inline constexpr int SERIAL_FORMATS = 12;
extern const speed_t BaudRate[SERIAL_BAUDS];
extern const tcflag_t WordSize[SERIAL_FORMATS];

// The termios settings of a raw line for `setting`: input flag IGNPAR only, no output or
// local flags, control flags = format | CREAD | CLOCAL (| CRTSCTS when `handshake` is
// non-zero), VMIN 0 and VTIME 0, both speeds from the baud index. A negative setting counts
// as 0.
void SerialLineSettings(int setting, int handshake, termios* t);

// Opens the device at `path` (already mapped under the root) read-write, without making it
// the controlling terminal, non-blocking. The descriptor, or -1 when it cannot be opened or
// is not a terminal.
int SerialLineOpen(const std::string& path);

// Writes `length` bytes to the non-blocking line `fd`, going on after partial writes from
// where the last one stopped and waiting for room a millisecond at a time (not with the tests'
// manual clock). The bytes written: fewer than `length` only when the line took nothing for
// SERIAL_STALL_MS or failed.
inline constexpr unsigned SERIAL_STALL_MS = 2000;
int SerialLineWriteAll(int fd, const std::uint8_t* data, int length);

// Raises (on) or drops DTR and RTS. A line without modem lines refuses it; no matter. With
// the line's `path` (mapped under the root) a refused change is noted in "<path>.rts" and
// logged in "<path>.rts.log".
inline constexpr long SERIAL_MODEM_LOG_BYTES = 64 * 1024;
void SerialLineModem(int fd, bool on);
void SerialLineModem(int fd, bool on, const std::string& path);

// Whether the far end is clear to send: CTS of a real line; on a pseudo-terminal the
// ".online" file beside `path` (missing: on line).
bool SerialLineClearToSend(int fd, const std::string& path);
