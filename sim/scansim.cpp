// scansim: a barcode scanner or magnetic card reader on a serial line of the register,
// simulated on a PC.
//
// Started with JPOS_ROOT set, it makes a pseudo-terminal, links it at the serial device path
// under the root ($JPOS_ROOT/dev/ttyS2, or the --device given) and sends the register what
// its control interface gives it: a scanned code ended by CR, or raw bytes (a card's tracks,
// noise), one byte every `gap` milliseconds or all at once. Each piece is written to the
// transcript $JPOS_ROOT/sim/scansim-<device name>.txt (appended) once it has gone out:
// "> " and the bytes as text, those outside 32-126 (and '\') as \xNN; bytes that the
// register sends on the line are written as "< " lines.
//
// Control interface: the Unix stream socket $JPOS_ROOT/sim/scansim-<device name>.sock takes
// one command line per connection (sim/lib/scanner_sim.h; "scansim --control '<command>'"
// does the same from a shell):
//   ping             ok while running
//   scan <text>      the text and CR, queued
//   send <hex>       raw bytes, queued
//   gap <ms>         the pause before each byte from now on (0: none, at most 10000)
//   state            key=value lines: pending (bytes not sent yet), sent, received, gap
//   quit             scansim ends
// SIGTERM and SIGINT end it too; it removes its link and its socket.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "common/platform_root.h"
#include "sim/lib/control.h"
#include "sim/lib/hex_text.h"
#include "sim/lib/pty.h"
#include "sim/lib/scanner_sim.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int IDLE_POLL_MS = 100;
constexpr long GAP_MAX_MS = 10000;
constexpr unsigned char CR = 13;

volatile sig_atomic_t stop_flag = 0;
void on_signal(int) {
  stop_flag = 1;
}

// One piece queued by a command: its bytes and how many have gone out.
struct Piece {
  std::vector<unsigned char> bytes;
  std::size_t sent = 0;
};

struct Scanner {
  std::deque<Piece> queue;
  long gap_ms = 0;
  unsigned long sent = 0, received = 0;
  Clock::time_point next = Clock::now();  // the earliest moment of the next byte
  std::string transcript;
};

std::string shown(const unsigned char* data, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = data[i];
    if (c >= 32 && c <= 126 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

void log_line(const Scanner& s, const std::string& line) {
  if (FILE* f = std::fopen(s.transcript.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

std::size_t pending(const Scanner& s) {
  std::size_t n = 0;
  for (const Piece& p : s.queue) n += p.bytes.size() - p.sent;
  return n;
}

std::string control(Scanner& s, const std::string& line, bool& quit) {
  std::string cmd = line, arg;
  if (auto sp = line.find(' '); sp != std::string::npos) {
    cmd = line.substr(0, sp);
    arg = line.substr(sp + 1);
  }
  if (cmd == "ping") return "ok";
  if (cmd == "quit") {
    quit = true;
    return "ok";
  }
  if (cmd == "state")
    return "pending=" + std::to_string(pending(s)) + "\nsent=" + std::to_string(s.sent) +
           "\nreceived=" + std::to_string(s.received) + "\ngap=" + std::to_string(s.gap_ms);
  if (cmd == "scan") {
    Piece p;
    p.bytes.assign(arg.begin(), arg.end());
    p.bytes.push_back(CR);
    s.queue.push_back(std::move(p));
    return "ok";
  }
  if (cmd == "send") {
    Piece p;
    std::vector<std::uint8_t> bytes;
    if (!ParseHex(arg, bytes) || bytes.empty()) return "error: send <hex bytes>";
    p.bytes.assign(bytes.begin(), bytes.end());
    s.queue.push_back(std::move(p));
    return "ok";
  }
  if (cmd == "gap") {
    char* end = nullptr;
    const long ms = std::strtol(arg.c_str(), &end, 10);
    if (arg.empty() || *end != 0 || ms < 0 || ms > GAP_MAX_MS) return "error: gap <0-10000 ms>";
    s.gap_ms = ms;
    return "ok";
  }
  return "error: unknown command";
}

// Sends what is due: without a gap the whole queue, else one byte when its moment came.
void send_due(Scanner& s, int master) {
  while (!s.queue.empty()) {
    Piece& p = s.queue.front();
    if (s.gap_ms == 0) {
      WritePty(master, p.bytes.data() + p.sent, p.bytes.size() - p.sent);
      s.sent += p.bytes.size() - p.sent;
      p.sent = p.bytes.size();
    } else {
      const auto now = Clock::now();
      if (now < s.next) return;
      WritePty(master, p.bytes.data() + p.sent, 1);
      ++p.sent;
      ++s.sent;
      s.next = now + std::chrono::milliseconds(s.gap_ms);
    }
    if (p.sent < p.bytes.size()) return;
    log_line(s, "> " + shown(p.bytes.data(), p.bytes.size()));
    s.queue.pop_front();
  }
}

// The poll's time-out: until the next byte is due, or idle.
int wait_ms(const Scanner& s) {
  if (s.queue.empty()) return IDLE_POLL_MS;
  if (s.gap_ms == 0) return 0;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(s.next - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, IDLE_POLL_MS));
}

int run(const std::string& device) {
  Scanner s;
  s.transcript = ScanSimTranscript(device);
  SimDevice sim;
  if (!OpenSimDevice("scansim", device, ScanSimSocket(device), sim)) return 1;
  bool quit = false;
  while (!quit && stop_flag == 0) {
    pollfd fds[2] = {{sim.pty.master, POLLIN, 0}, {sim.listen_fd, POLLIN, 0}};
    ::poll(fds, 2, wait_ms(s));
    if ((fds[0].revents & POLLIN) != 0) {
      unsigned char buf[256];
      const ssize_t n = ::read(sim.pty.master, buf, sizeof buf);
      if (n > 0) {
        s.received += static_cast<unsigned long>(n);
        log_line(s, "< " + shown(buf, static_cast<std::size_t>(n)));
      }
    }
    if ((fds[1].revents & POLLIN) != 0)
      ServeControlClient(sim.listen_fd,
                         [&](const std::string& line) { return control(s, line, quit); });
    send_due(s, sim.pty.master);
  }
  CloseSimDevice(sim);
  return 0;
}

void usage() {
  std::fprintf(stderr,
               "usage: scansim [--device /dev/ttyS2]\n"
               "       scansim [--device /dev/ttyS2] --control '<command>'\n"
               "JPOS_ROOT must name the simulated terminal's root folder.\n");
}

}  // namespace

int main(int argc, char** argv) {
  SimArgs args;
  args.device = "/dev/ttyS2";
  if (!ParseSimArgs(argc, argv, args)) {
    usage();
    return 2;
  }
  if (args.control)
    return ControlReplyStatus(
        ScanSimControl(args.device, args.command),
        "scansim: no scanner answers for " + args.device + " under " + PlatformRoot());
  CatchStopSignals(on_signal);
  return run(args.device);
}
