// Serial lines through termios (see serial_line.h).
#include "common/serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/clock.h"

// Turns a numeric line setting into termios values, opens a terminal device, writes to it under a
// stall limit, and drives or reads its modem lines. The descriptor from SerialLineOpen is
// non-blocking, which is why SerialLineWriteAll has to wait and retry by itself. Where the device
// refuses the modem ioctls, as a pseudo-terminal does, small files named after the path carry the
// line states instead.
const speed_t BaudRate[SERIAL_BAUDS] = {B1200,  B2400,  B4800,   B9600, B19200,
                                        B38400, B57600, B115200, B9600, B9600};
const tcflag_t WordSize[SERIAL_FORMATS] = {CS8,
                                           CS8 | CSTOPB,
                                           CS8 | PARENB,
                                           CS8 | PARENB | CSTOPB,
                                           CS8 | PARENB | PARODD,
                                           CS8 | PARENB | PARODD | CSTOPB,
                                           CS7,
                                           CS7 | CSTOPB,
                                           CS7 | PARENB,
                                           CS7 | PARENB | CSTOPB,
                                           CS7 | PARENB | PARODD,
                                           CS7 | PARENB | PARODD | CSTOPB};

// The tens of `setting` pick the word format and the last digit the speed: 83 gives WordSize[8] (7
// data bits, even parity, one stop bit) and BaudRate[3] (9600). A format past the table falls back
// to 8 data bits without parity.
void SerialLineSettings(int setting, int handshake, termios* t) {
  std::memset(t, 0, sizeof *t);
  // A negative remainder would index before the start of BaudRate.
  if (setting < 0) setting = 0;
  unsigned format = static_cast<unsigned>(setting) / 10;
  t->c_iflag = IGNPAR;
  t->c_oflag = 0;
  t->c_lflag = 0;
  t->c_cflag = (format < SERIAL_FORMATS ? WordSize[format] : WordSize[0]) | CREAD | CLOCAL;
  if (handshake != 0) t->c_cflag |= CRTSCTS;
  // With both at 0 a read returns at once with whatever bytes have arrived, possibly none.
  t->c_cc[VMIN] = 0;
  t->c_cc[VTIME] = 0;
  ::cfsetispeed(t, BaudRate[setting % 10]);
  ::cfsetospeed(t, BaudRate[setting % 10]);
}

int SerialLineOpen(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0 && ::isatty(fd) == 0) {
    ::close(fd);
    fd = -1;
  }
  return fd;
}

// Returns the bytes the driver accepted, which is less than `length` after an error or a stall.
int SerialLineWriteAll(int fd, const std::uint8_t* data, int length) {
  if (fd < 0 || data == nullptr || length <= 0) return 0;
  int done = 0;
  std::uint64_t progress = ClockTickMs();
  while (done < length) {
    ssize_t n = ::write(fd, data + done, static_cast<std::size_t>(length - done));
    if (n > 0) {
      done += static_cast<int>(n);
      // Restarting the clock here makes the limit apply to each gap without progress, not to the
      // whole transfer.
      progress = ClockTickMs();
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    if (ClockTickMs() - progress >= SERIAL_STALL_MS) break;
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, ClockIsManual() ? 0 : 1);
  }
  return done;
}

void SerialLineModem(int fd, bool on) {
  int bits = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits);  // a pseudo-terminal refuses it: nothing to do
}

void SerialLineModem(int fd, bool on, const std::string& path) {
  int bits = TIOCM_DTR | TIOCM_RTS;
  // A line that accepts the ioctl leaves no files behind.
  if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0 || path.empty()) return;
  // Written beside and renamed over the note, so a reader sees the old state or the new one.
  // A note is not data: it need not survive a power cut.
  const std::string note = path + ".rts", fresh = note + ".new";
  const int file = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0) return;
  const bool written = ::write(file, on ? "1\n" : "0\n", 2) == 2;
  ::close(file);
  if (!written || std::rename(fresh.c_str(), note.c_str()) != 0) ::unlink(fresh.c_str());
  // One write of one line with O_APPEND, so a reader sees whole lines.
  const int log = ::open((note + ".log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) return;
  struct stat st {};
  // The log is emptied once it has outgrown its limit; O_APPEND then puts the next line at the new
  // end, offset 0.
  if (::fstat(log, &st) == 0 && st.st_size > SERIAL_MODEM_LOG_BYTES && ::ftruncate(log, 0) != 0) {
    ::close(log);
    return;
  }
  const std::string line = std::to_string(ClockTickMs()) + (on ? " 1\n" : " 0\n");
  if (::write(log, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    // A note is not data: a short write is left as it is.
  }
  ::close(log);
}

bool SerialLineClearToSend(int fd, const std::string& path) {
  int bits = 0;
  if (::ioctl(fd, TIOCMGET, &bits) == 0) return (bits & TIOCM_CTS) != 0;
  int file = ::open((path + ".online").c_str(), O_RDONLY);
  // Without a state file the line counts as ready; only a leading '0' holds it back, so an empty
  // file also means ready.
  if (file < 0) return true;
  char c = 0;
  ssize_t n = ::read(file, &c, 1);
  ::close(file);
  return !(n == 1 && c == '0');
}
