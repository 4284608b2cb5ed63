// The line to the board: opening it, framed records in and out, and the exchange of one
// command and its answer with the rules for late answers and markers (see lx_jctl.h).
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "app/core/clock.h"
#include "app/core/lx_jctl_internal.h"
#include "common/dle_frame.h"
#include "common/platform_root.h"

int fd_jct = -1;
char ctl_name[2][30] = {"/dev/ttyACM0", "/dev/ttyACM1"};
u8 JCT_TxBuf[JCT_BUF_SIZE];
u8 JCT_RxBuf[JCT_BUF_SIZE];
u16 JCT_CmdTimer = 500;

namespace jct {

std::atomic<std::uint64_t> line_reads{0}, line_writes{0}, line_polls{0}, idle_passes{0};
bool poll_said_readable = false;
bool line_empty = false;
bool line_gone = false;
u8 line_buf[JCT_BUF_SIZE];
bool awaiting = false;
u16 awaiting_since = 0;
int markers_out = 0, markers_ahead = 0;
int late_answer_len = 0, late_answer_waits = 0;
u8 marker_cmd[sizeof FONT_READ];
u8 marker_answer[JCT_BUF_SIZE];
int marker_answer_len = 0;
bool starting = false;

namespace {

// An unanswered command's answer is waited for this long before a marker asks whether the
// board is in step (and again as long as nothing comes).
constexpr int MARKER_MS = 1000;

// Input not yet taken by JCT_ReadByte, and the output collector.
u8 rx_cache[256];
int rx_pos = 0, rx_len = 0;
u8 u_buf[JCT_OUT_SIZE];
int u_count = 0;
// A frame went out and no answer can have been read yet: the first look for it waits.
bool just_sent = false;

// Frames of the line are assembled in line_buf across reads, so that a frame that arrives in
// pieces, while nothing waits for it, is never cut.
DleReceiver line_rx(line_buf, JCT_BUF_SIZE, true, JCT_BUF_SIZE);

// The command whose answer is late and when the last marker went out; the answer that came
// late and its command (see lx_jctl_internal.h).
u16 last_marker = 0;
u8 awaiting_cmd[JCT_BUF_SIZE];
int awaiting_len = 0;
u8 late_cmd[JCT_BUF_SIZE], late_answer[JCT_BUF_SIZE];
int late_cmd_len = 0;

// Waits up to ms for the line to have input (or to be writable). A line that hung up is
// marked gone.
void wait_line(short events, int ms) {
  if (fd_jct < 0 || line_gone) {
    sleep_ms(ms);
    return;
  }
  pollfd p{fd_jct, events, 0};
  line_polls.fetch_add(1, std::memory_order_relaxed);
  if (::poll(&p, 1, ms) <= 0) return;
  if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
    line_gone = true;
  else if ((p.revents & POLLIN) != 0)
    poll_said_readable = true;
}

void flush_out() {
  int done = 0;
  u16 start = TimerRead();
  while (done < u_count && fd_jct >= 0 && !line_gone) {
    line_writes.fetch_add(1, std::memory_order_relaxed);
    ssize_t n = ::write(fd_jct, u_buf + done, static_cast<size_t>(u_count - done));
    if (n > 0) {
      done += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      line_gone = true;  // EIO: the line hung up
      break;
    }
    if (TimerCheck(start) > 1000) break;  // the line takes nothing: the exchange fails
    wait_line(POLLOUT, 1);
  }
  u_count = 0;
  line_empty = false;
  just_sent = true;
}

bool is_marker_answer(int n) {
  return marker_answer_len > 0 && n == marker_answer_len &&
         std::memcmp(line_buf, marker_answer, static_cast<size_t>(n)) == 0;
}

// A marker's answer came: the markers answer in the order they were sent.
void marker_answered() {
  if (markers_out > 0) --markers_out;
  if (!awaiting) return;
  if (markers_ahead > 0)
    --markers_ahead;
  else
    awaiting = false;  // the late answer will not come: the board is in step again
}

}  // namespace

void send_frame(const u8* data, int length) {
  u_count = 0;
  DleEncodeFrame(data, static_cast<size_t>(std::max(length, 0)), true, JCT_SendByte);
  flush_out();
}

Got next_frame(int wait_ms, int& length) {
  u16 last = TimerRead();
  // Just after a send the answer cannot be there yet: wait for it before the first read.
  if (std::exchange(just_sent, false) && wait_ms > 0 && rx_pos >= rx_len)
    wait_line(POLLIN, wait_ms);
  for (;;) {
    int b = JCT_ReadByte();
    if (b == 256) {
      int left = wait_ms - TimerCheck(last);
      if (fd_jct < 0 || line_gone || left <= 0) return Got::Nothing;
      wait_line(POLLIN, left);
      continue;
    }
    last = TimerRead();
    switch (line_rx.Feed(static_cast<u8>(b))) {
      case DleReceiver::Event::None:
        continue;
      case DleReceiver::Event::Record:
        length = static_cast<int>(line_rx.length());
        jct_alive.fetch_add(1, std::memory_order_relaxed);
        return Got::Frame;
      default:
        return Got::Bad;
    }
  }
}

void take_input() {
  int n = 0;
  for (;;) {
    Got got = next_frame(0, n);
    if (got == Got::Nothing) return;
    if (got == Got::Frame && is_marker_answer(n)) {
      marker_answered();
      continue;
    }
    if (!awaiting) continue;
    awaiting = false;
    late_answer_len = 0;
    if (got == Got::Frame && awaiting_cmd[0] != 'F') {
      std::memcpy(late_cmd, awaiting_cmd, static_cast<size_t>(awaiting_len));
      late_cmd_len = awaiting_len;
      std::memcpy(late_answer, line_buf, static_cast<size_t>(n));
      late_answer_len = n;
      late_answer_waits = 2;
    }
  }
}

bool late_answer_for(const u8* command, int length) {
  return late_answer_len > 0 && late_cmd_len == length &&
         std::memcmp(late_cmd, command, static_cast<size_t>(length)) == 0;
}

namespace {

// Before a command: true when the line is in step. While an answer is late, what has come is
// taken and, when nothing has come for MARKER_MS, a marker is sent; false while it is still
// awaited (the caller keeps its request for a later pass).
bool in_step() {
  if (!awaiting) return true;
  take_input();
  if (!awaiting) return true;
  if (marker_answer_len > 0 && TimerCheck(last_marker) >= MARKER_MS) {
    send_frame(marker_cmd, sizeof marker_cmd);
    ++markers_out;
    last_marker = TimerRead();
  }
  return false;
}

// in_step for the start-up exchange, whose commands follow one another at once: an answer
// that is late is waited for (at most MARKER_MS) before the next command goes out, so that
// it is never taken for that command's answer; false when it has not come.
bool in_step_at_start() {
  u16 since = TimerRead();
  for (;;) {
    take_input();
    if (!awaiting) return true;
    int left = MARKER_MS - TimerCheck(since);
    if (left <= 0 || fd_jct < 0 || line_gone) return false;
    wait_line(POLLIN, left);
  }
}

// One exchange with the board: the answer's length when it begins with ACK, else 0. An answer
// that came late for this very command (see take_input) is taken as its answer.
int exchange(const u8* command, int length, u8* answer, int max) {
  if (fd_jct < 0 || line_gone || max <= 0) return 0;
  if (starting ? !in_step_at_start() : !in_step()) return 0;
  if (late_answer_for(command, length)) {
    int n = std::min(late_answer_len, max);
    std::memcpy(answer, late_answer, static_cast<size_t>(n));
    late_answer_len = 0;
    return answer[0] == ACK ? n : 0;
  }
  JCT_Send(command, length);
  if (line_gone) return 0;
  markers_ahead = markers_out;
  int n = 0;
  bool late = false;  // the time-out has passed: waiting LATE_WAIT_MS (at start-up more)
  for (;;) {
    Got got = next_frame(!late ? JCT_CmdTimer : starting ? START_LATE_WAIT_MS : LATE_WAIT_MS, n);
    if (got == Got::Nothing && !late && !line_gone) {
      late = true;
      continue;
    }
    if (got == Got::Frame && is_marker_answer(n)) {
      if (markers_out > 0) --markers_out;
      if (markers_ahead > 0) --markers_ahead;
      continue;
    }
    if (got == Got::Frame) {
      n = std::min(n, max);
      std::memcpy(answer, line_buf, static_cast<size_t>(n));
      return answer[0] == ACK ? n : 0;
    }
    if (got == Got::Bad || line_gone) return 0;
    // No answer in time: it may come later.
    awaiting = true;
    awaiting_since = last_marker = TimerRead();
    std::memcpy(awaiting_cmd, command, static_cast<size_t>(length));
    awaiting_len = length;
    return 0;
  }
}

}  // namespace

int command(const char* letters, std::initializer_list<u8> args, const void* tail, int len) {
  int n = 0;
  JCT_TxBuf[n++] = static_cast<u8>(letters[0]);
  JCT_TxBuf[n++] = static_cast<u8>(letters[1]);
  for (u8 a : args) JCT_TxBuf[n++] = a;
  len = std::clamp(len, 0, JCT_BUF_SIZE - n);
  if (len > 0 && tail != nullptr) std::memcpy(JCT_TxBuf + n, tail, static_cast<size_t>(len));
  return Do_Command_Subcon(JCT_TxBuf, n + len, JCT_RxBuf, JCT_BUF_SIZE);
}

}  // namespace jct

using namespace jct;

int JCT_Port(int mode, const char* path) {
  if (fd_jct >= 0) ::close(fd_jct);
  fd_jct = -1;
  rx_pos = rx_len = 0;
  u_count = 0;
  line_gone = poll_said_readable = line_empty = just_sent = false;
  line_rx.Reset();
  awaiting = false;
  markers_out = markers_ahead = 0;
  late_answer_len = 0;
  if (mode != 0 || path == nullptr) return 0;
  std::string p = RootedPath(path);
  int fd = ::open(p.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  if (!::isatty(fd)) {
    ::close(fd);
    return 0;
  }
  termios t{};
  ::tcgetattr(fd, &t);
  t.c_cflag = CS8 | CREAD | CLOCAL;
  t.c_iflag = IGNPAR;
  t.c_oflag = 0;
  t.c_lflag = 0;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, B115200);
  ::cfsetospeed(&t, B115200);
  ::tcsetattr(fd, TCSANOW, &t);
  ::tcflush(fd, TCIFLUSH);
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd, TIOCMBIS, &lines);  // a pseudo-terminal has no modem lines: refused, no matter
  fd_jct = fd;
  return 1;
}

void JCT_SendByte(u8 b) {
  if (u_count == JCT_OUT_SIZE) flush_out();
  u_buf[u_count++] = b;
}

// A raw line with VMIN and VTIME 0 reads 0 bytes when nothing waits; 0 bytes after the line
// said it has input, or an error, mean it hung up.
int JCT_ReadByte() {
  if (rx_pos < rx_len) return rx_cache[rx_pos++];
  if (fd_jct < 0 || line_gone) return 256;
  bool readable = poll_said_readable;
  poll_said_readable = false;
  line_reads.fetch_add(1, std::memory_order_relaxed);
  ssize_t n = ::read(fd_jct, rx_cache, sizeof rx_cache);
  line_empty = n < static_cast<ssize_t>(sizeof rx_cache);
  if (n > 0) {
    rx_len = static_cast<int>(n);
    rx_pos = 1;
    return rx_cache[0];
  }
  if ((n == 0 && readable) || (n < 0 && errno != EAGAIN && errno != EINTR)) line_gone = true;
  return 256;
}

void JCT_Send(const u8* data, int length) {
  // What waits on the line is stale: whole frames of it are dropped (a frame still arriving
  // is finished and dropped by the reader); bounded, so that a line that never stops talking
  // cannot hold the sender. Nothing is read when the line was found empty since.
  for (int k = 0; k < 64 && !(line_empty && rx_pos >= rx_len); ++k) {
    int n = 0;
    Got got = next_frame(0, n);
    if (got == Got::Nothing) break;
    if (got == Got::Frame && is_marker_answer(n)) marker_answered();
  }
  send_frame(data, length);
}

int JCT_Read(u8* buffer, int max) {
  if (max <= 0) return 0;
  int n = 0;
  if (next_frame(JCT_CmdTimer, n) != Got::Frame) return 0;
  n = std::min(n, max);
  std::memcpy(buffer, line_buf, static_cast<size_t>(n));
  return n;
}

int Do_Command_Subcon(const u8* command, int length, u8* answer, int max) {
  return exchange(command, length, answer, max);
}

void JCT_Delay(u16 ms) {
  u16 start = TimerRead();
  while (TimerCheck(start) < ms) sleep_ms(1);
}

JctLineCalls JCT_LineCalls() {
  JctLineCalls c;
  c.reads = line_reads.load(std::memory_order_relaxed);
  c.writes = line_writes.load(std::memory_order_relaxed);
  c.polls = line_polls.load(std::memory_order_relaxed);
  c.idle_passes = idle_passes.load(std::memory_order_relaxed);
  return c;
}
