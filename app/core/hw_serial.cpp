// Linux layer: the serial lines of the register (termios), the USB device line and the
// modem lines. Lines 4 and 5 (serial ports 5 and 6) lie on the subcontroller board and are
// reached through the controller link's operation 15, whose data is the letter, the board
// port (1 for port 5, 2 for port 6) and two bytes of its own.
//
// On a PC the lines are pseudo-terminals linked at the device paths under the root, with the
// rules of common/serial_line.h.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/core/clock.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/loop_wait.h"
#include "app/core/lx_jctl.h"
#include "common/device_look.h"
#include "common/platform_root.h"
#include "common/serial_line.h"

u8 PowerFailState = 0;

namespace {

int PORT[SERIAL_LINES] = {-1, -1, -1, -1, -1, -1, -1};
const char* const p_name[SERIAL_LINES] = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3",
                                          nullptr,      nullptr,      "/dev/ttyGS0"};
u16 gs0_tick = 0;  // the USB device line's last byte (or reopening)

constexpr u16 GS0_SILENCE_MS = 2000;
// The USB device line while it is missing: looked for when something appears in its folder.
DeviceLook gs0_look(GS0_SILENCE_MS);
constexpr int TX_QUEUE_LIMIT = 512;
constexpr int MODEM_OUT2 = 0x4000;  // the UART's OUT2 modem-control line

bool linux_line(int line) {
  return (line >= 0 && line <= 3) || line == USB_DEVICE_LINE;
}
bool board_line(int line) {
  return line == 4 || line == 5;
}

// A request to the board about its port of `line` (4 or 5).
int board_request(u8 letter, int line, u8 a = 0, u8 b = 0) {
  u8 data[4] = {letter, static_cast<u8>(line - 3), a, b};
  return J_Controller(15, data);
}

// Waits for the line to become readable or writable, at most a millisecond (nothing with
// the manual clock, whose time moves with every reading).
void pause_on(int fd, short events) {
  pollfd p{fd, events, 0};
  ::poll(&p, 1, ClockIsManual() ? 0 : 1);
}

// Whether the other end of the line has hung up.
bool hung_up(int fd) {
  pollfd p{fd, 0, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0;
}

bool open_line(int line, bool announce) {
  const std::string path = RootedPath(p_name[line]);
  int fd = SerialLineOpen(path);
  PORT[line] = fd;
  if (line == USB_DEVICE_LINE) {
    gs0_tick = TimerRead();
    if (fd < 0)
      gs0_look.Missed(path);
    else
      gs0_look.Forget();
  }
  if (fd < 0) return false;
  LoopWatch(fd);
  if (announce) std::printf("Serial %c OK %s\n", 'A' + line, p_name[line]);
  return true;
}

void close_line(int line) {
  if (PORT[line] >= 0) {
    LoopUnwatch(PORT[line]);
    ::close(PORT[line]);
  }
  PORT[line] = -1;
}

// The USB device line exists only while a PC is plugged in: when it was not there, it is
// looked for again when its device appears (every GS0_SILENCE_MS where the system cannot say
// so), so that a PC plugged in after the start is served. Its settings are made without
// flushing what the PC may already have sent.
void look_for_gs0() {
  if (PORT[USB_DEVICE_LINE] >= 0 || !gs0_look.Due()) return;
  if (!open_line(USB_DEVICE_LINE, false)) return;
  termios t;
  SerialLineSettings(0, 0, &t);
  ::tcsetattr(PORT[USB_DEVICE_LINE], TCSANOW, &t);
  SerialLineModem(PORT[USB_DEVICE_LINE], true);
}

}  // namespace

int HW_SerialPort(int mode, int line) {
  if (!linux_line(line)) return 0;
  if (mode == 1 || mode == 2) close_line(line);
  if (mode == 0 || mode == 2) {
    close_line(line);
    open_line(line, mode == 0);
  }
  return PORT[line] >= 0 ? 1 : 0;
}

void HW_LineSettings(int code, int handshake, termios* t) {
  SerialLineSettings(code, handshake, t);
}

void HW_Init232(int line, int code, int handshake) {
  if (board_line(line)) {
    board_request('I', line, Param(line == 4 ? 6 : 7), handshake != 0 ? 1 : 0);
    return;
  }
  if (!linux_line(line) || PORT[line] < 0) return;
  // A line whose device went away (an adapter pulled, a terminal's line ended) is opened
  // again: the device may be back at its path.
  if (handshake == 2 || hung_up(PORT[line])) HW_SerialPort(2, line);
  if (handshake == 3 || PORT[line] < 0) return;
  termios t;
  HW_LineSettings(code, handshake, &t);
  ::tcsetattr(PORT[line], TCSANOW, &t);
  ::tcflush(PORT[line], TCIFLUSH);
  SerialLineModem(PORT[line], true);
}

u16 HW_Check232(int line, u16 wait) {
  if (board_line(line)) return board_request('Z', line) != 0 ? 1 : NO_DATA;
  if (line == USB_DEVICE_LINE) look_for_gs0();
  if (!linux_line(line) || PORT[line] < 0) return NO_DATA;
  // The PC link's look at the USB device line without waiting (every pass of the main
  // loop) asks the line only when the loop's wait reported input on it since it was last
  // found empty.
  const bool glance = wait == 0 && line == USB_DEVICE_LINE;
  if (glance && !LoopReadable(PORT[line])) return NO_DATA;
  u16 start = TimerRead();
  for (;;) {
    pollfd p{PORT[line], POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0) {
      // The read that follows reads it, also before the loop's wait has reported it.
      LoopInputSeen(PORT[line]);
      return 1;
    }
    if (glance) LoopDrained(PORT[line]);
    if (wait == 0 || TimerCheck(start) >= wait) return NO_DATA;
    CheckSpooler();
    pause_on(PORT[line], POLLIN);
  }
}

u16 HW_Read232(int line, u16 wait) {
  if (board_line(line)) {
    // Only a port the board has: before the link runs every answer is 0.
    if (board_request('E', line) == 0) return NO_DATA;
    return static_cast<u16>(board_request('R', line, wait & 0xFF, wait >> 8));
  }
  if (!linux_line(line) || PORT[line] < 0) return NO_DATA;
  // A look at a serial port without waiting (the readers of the main loop, each pass: the
  // serial keyboard, the PC link, scanners, handhelds) skips a line that was read empty
  // before the loop's last wait when the wait reported no input on it. Several bytes that
  // came together are read one by one, each look finding the line still unread.
  const bool glance = wait == 0 && line != USB_DEVICE_LINE;
  if (glance && LoopQuiet(PORT[line])) return NO_DATA;
  u16 start = TimerRead();
  for (;;) {
    u8 b = 0;
    const ssize_t n = PORT[line] >= 0 ? ::read(PORT[line], &b, 1) : -1;
    if (n == 1) {
      if (line == USB_DEVICE_LINE) gs0_tick = TimerRead();
      return b;
    }
    // A raw line reads 0 bytes when nothing waits (a non-blocking one fails with EAGAIN).
    if (glance && (n == 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))))
      LoopDrained(PORT[line]);
    if (line == USB_DEVICE_LINE && TimerCheck(gs0_tick) > GS0_SILENCE_MS) {
      HW_SerialPort(2, USB_DEVICE_LINE);
      gs0_tick = TimerRead();
    }
    if (wait == 0 || TimerCheck(start) >= wait || PORT[line] < 0) return NO_DATA;
    CheckSpooler();
    pause_on(PORT[line], POLLIN);
  }
}

int HW_Send232(int line, u8 byte) {
  if (!linux_line(line) || PORT[line] < 0) return 0;
  for (;;) {
    ssize_t n = ::write(PORT[line], &byte, 1);
    if (n == 1) return 1;
    if (n < 0 && errno == EINTR) continue;
    return 0;
  }
}

int HW_SendBlock(int line, const u8* data, int length) {
  if (!linux_line(line) || PORT[line] < 0) return 0;
  return SerialLineWriteAll(PORT[line], data, length);
}

int HW_OnLine(int line) {
  if (board_line(line)) return board_request('S', line) != 0 ? 1 : 0;
  if (!linux_line(line) || PORT[line] < 0) return 0;
  return SerialLineClearToSend(PORT[line], RootedPath(p_name[line])) ? 1 : 0;
}

int HW_TxFree(int line) {
  if (board_line(line)) return 1;
  if (!linux_line(line) || PORT[line] < 0) return 0;
  int queued = 0;
  if (::ioctl(PORT[line], TIOCOUTQ, &queued) == 0 && queued >= TX_QUEUE_LIMIT) return 0;
  pollfd p{PORT[line], POLLOUT, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLOUT) != 0 ? 1 : 0;
}

void HW_Check_GS0() {
  int fd = PORT[USB_DEVICE_LINE];
  if (fd < 0) return;
  if (hung_up(fd)) {
    HW_SerialPort(2, USB_DEVICE_LINE);
    HW_Init232(USB_DEVICE_LINE, 0, 0);
  }
}

void HW_Modem(int port) {
  int line = port == USB_DEVICE_PORT ? USB_DEVICE_LINE : port - 1;
  if (!linux_line(line) || PORT[line] < 0) return;
  int bits = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(PORT[line], TIOCMSET, &bits);
  Delay(30);
  bits = TIOCM_DTR | TIOCM_RTS | MODEM_OUT2;  // 0x4006
  ::ioctl(PORT[line], TIOCMSET, &bits);
  Delay(140);
  bits = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(PORT[line], TIOCMSET, &bits);
  Delay(30);
}

int HW_PortInstalled(int line) {
  // Ports 5 and 6 exist when the board has them.
  if (board_line(line)) return board_request('E', line) != 0 ? 1 : 0;
  return linux_line(line) && PORT[line] >= 0 ? 1 : 0;
}

int HW_getFiledescriptor(int line) {
  return linux_line(line) && PORT[line] >= 0 ? PORT[line] : 0;
}

void HW_ResetRxdBuf() {}

int HAL_PowerFail_Status() {
  return PowerFailState;
}
