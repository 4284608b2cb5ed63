// zvtsim: a card-payment terminal on a serial line of the register (terminal types 1, 5, 92
// and 93), simulated on a PC.
//
// Started with JPOS_ROOT set, it makes a pseudo-terminal, links it at the device path under
// the root ($JPOS_ROOT/dev/ttyS1, serial port 2, or the --device given) and plays the
// terminal's side of the dialogue: every frame of the register (DLE STX, the APDU with DLE
// doubled, DLE ETX, CRC-16 low byte first) is acknowledged by ACK (NAK for a wrong check
// value), every APDU answered by the APDU 80 00 00, and then:
//   06 00 registration        the completion 06 0F 00
//   06 01 payment, 06 31 refund
//                             a status text (04 FF), receipt lines (06 D1; a 06 D3 block too
//                             when the register registered with configuration 9E), then the
//                             completion 06 0F with the receipt width 24 (tag 12), or the
//                             abort 06 1E with the code set by "decline"
//   06 50 end of day          the completion 06 0F 00
//   06 B0 abort, other APDUs  80 00 00 only
// Each of its APDUs that asks for an answer waits for the register's 80 00 00 before the
// next goes; a frame refused by NAK or not acknowledged within 5000 ms is sent again, at
// most 3 times. It appends a transcript to $JPOS_ROOT/sim/zvtsim-<device name>.txt: "< " an
// APDU received, "> " one sent (hexadecimal), and "< NAK", "> NAK", "< bad check" lines.
//
// Control interface: the Unix stream socket $JPOS_ROOT/sim/zvtsim-<device name>.sock takes one
// command line per connection ("zvtsim --control '<command>'" does the same from a shell):
//   ping                ok while running
//   approve             payments are approved (the start)
//   decline <code>      payments end with the abort 06 1E and the result code (1-255)
//   silent              nothing is sent any more, not even ACK (approve ends it)
//   badcrc <n>          the next n frames sent carry a wrong check value
//   nak <n>             the next n frames received are answered NAK
//   state               key=value lines: last (the last APDU received that was no answer),
//                       amount (12 digits), currency, password, config, field19 ("none"
//                       without), frames_in, frames_out, bad_in, naks_in, naks_out, mode
//   quit                zvtsim ends
// SIGTERM and SIGINT end it too; it removes its link and its socket.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "common/platform_root.h"
#include "sim/lib/control.h"
#include "sim/lib/pty.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t DLE = 0x10, STX = 0x02, ETX = 0x03, ACK = 0x06, NAK = 0x15;
constexpr int POLL_MS = 10, ACK_WAIT_MS = 5000, SENDS = 3;
constexpr std::uint8_t RECEIPT_WIDTH_BCD = 0x24;

volatile sig_atomic_t stop_flag = 0;
void on_signal(int) {
  stop_flag = 1;
}

// The terminal's own check value: CRC-16 with the reflected polynomial 0x8408, start 0, over
// the APDU and ETX, computed bytewise from a table.
std::uint16_t crc_table[256];
void make_crc_table() {
  for (unsigned n = 0; n < 256; ++n) {
    std::uint16_t c = static_cast<std::uint16_t>(n);
    for (int k = 0; k < 8; ++k)
      c = (c & 1) != 0 ? static_cast<std::uint16_t>(0x8408 ^ (c >> 1)) : c >> 1;
    crc_table[n] = c;
  }
}
std::uint16_t check_value(const Bytes& apdu) {
  std::uint16_t crc = 0;
  auto step = [&crc](std::uint8_t b) {
    crc = static_cast<std::uint16_t>((crc >> 8) ^ crc_table[(crc ^ b) & 0xFF]);
  };
  for (std::uint8_t b : apdu) step(b);
  step(ETX);
  return crc;
}

struct Outgoing {
  Bytes apdu;
  bool wants_answer;  // the register's 80 00 00 comes before the next APDU
};

struct Terminal {
  SimPty pty;
  std::string transcript;
  // What the register sent.
  enum { IDLE, HEAD_DLE, DATA, DATA_DLE, CRC_LOW, CRC_HIGH } rx = IDLE;
  Bytes apdu;
  std::uint16_t rx_crc = 0;
  // What goes out.
  std::deque<Outgoing> queue;
  bool waiting_ack = false, waiting_answer = false;
  int sends = 0;
  Clock::time_point sent_at;
  Bytes frame;  // the frame on the way, as first sent
  // Control.
  bool silent = false;
  int decline = 0, bad_left = 0, nak_left = 0;
  bool register_prints = false;
  // State.
  std::string last = "none", amount = "none", currency = "none", password = "none", config = "none",
              field19 = "none";
  unsigned long frames_in = 0, frames_out = 0, bad_in = 0, naks_in = 0, naks_out = 0;
};

void note(const Terminal& t, const std::string& line) {
  if (FILE* f = std::fopen(t.transcript.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

std::string hex(const Bytes& b, std::size_t from = 0, std::size_t n = std::string::npos) {
  std::string s;
  for (std::size_t i = from; i < b.size() && i - from < n; ++i) {
    char x[4];
    std::snprintf(x, sizeof x, "%s%02X", s.empty() ? "" : " ", b[i]);
    s += x;
  }
  return s;
}

void write_bytes(Terminal& t, const Bytes& b) {
  if (!t.silent && !b.empty()) WritePty(t.pty.master, b.data(), b.size());
}

void send_frame(Terminal& t) {
  Bytes f = t.frame;
  if (t.bad_left > 0) {
    --t.bad_left;
    f[f.size() - 1] ^= 0xFF;
  }
  write_bytes(t, f);
  ++t.frames_out;
  ++t.sends;
  t.waiting_ack = true;
  t.sent_at = Clock::now();
}

// The next APDU of the queue goes out when nothing is on the way.
void pump(Terminal& t) {
  if (t.waiting_ack || t.waiting_answer || t.queue.empty() || t.silent) return;
  const Bytes& apdu = t.queue.front().apdu;
  t.frame = {DLE, STX};
  for (std::uint8_t b : apdu) {
    t.frame.push_back(b);
    if (b == DLE) t.frame.push_back(DLE);
  }
  const std::uint16_t crc = check_value(apdu);
  t.frame.insert(t.frame.end(), {DLE, ETX, static_cast<std::uint8_t>(crc & 0xFF),
                                 static_cast<std::uint8_t>(crc >> 8)});
  note(t, "> " + hex(apdu));
  t.sends = 0;
  send_frame(t);
}

void queue(Terminal& t, Bytes apdu, bool wants_answer) {
  apdu[2] = static_cast<std::uint8_t>(apdu.size() - 3);
  t.queue.push_back({std::move(apdu), wants_answer});
}

// A TLV object with a one-byte length.
Bytes tlv(std::uint8_t tag, const Bytes& value) {
  Bytes b = {tag, static_cast<std::uint8_t>(value.size())};
  b.insert(b.end(), value.begin(), value.end());
  return b;
}
Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}
void print_line(Terminal& t, std::uint8_t attribute, const std::string& line) {
  Bytes apdu = {0x06, 0xD1, 0, attribute};
  apdu.insert(apdu.end(), line.begin(), line.end());
  queue(t, apdu, true);
}

// The amount's 12 digits as "12,50" (leading zeros left out).
std::string money(const std::string& digits) {
  std::size_t first = digits.find_first_not_of('0');
  std::string units = first == std::string::npos || first >= digits.size() - 2
                          ? "0"
                          : digits.substr(first, digits.size() - 2 - first);
  return units + "," + digits.substr(digits.size() - 2);
}

void payment(Terminal& t, const Bytes& a) {
  // Fields after the head (and the refund's password).
  std::size_t at = 3;
  if (a[1] == 0x31 && a.size() >= 6) {
    t.password = hex(a, 3, 3);
    at = 6;
  }
  t.field19 = "none";
  while (at < a.size()) {
    const std::uint8_t field = a[at];
    const std::size_t size = field == 0x04 ? 6 : field == 0x49 ? 2 : 1;
    if (at + 1 + size > a.size()) break;
    std::string value;
    for (std::size_t i = 0; i < size; ++i) {
      char x[3];
      std::snprintf(x, sizeof x, "%02X", a[at + 1 + i]);
      value += x;
    }
    if (field == 0x04) t.amount = value;
    if (field == 0x49) t.currency = value;
    if (field == 0x19) t.field19 = value;
    at += 1 + size;
  }
  const Bytes status_text = tlv(0x06, tlv(0x24, tlv(0x07, text("Please insert card"))));
  Bytes status = {0x04, 0xFF, 0, 0x0E, 0x00};
  status.insert(status.end(), status_text.begin(), status_text.end());
  queue(t, status, true);
  print_line(t, 0x00, "CARD PAYMENT");
  print_line(t, 0x20, "EUR " + money(t.amount == "none" ? "000000000000" : t.amount));
  print_line(t, 0x00, "TERMINAL 00012345 TRACE 000123 RECEIPT 4711 CARD 0042");
  print_line(t, 0x00, t.decline != 0 ? "DECLINED" : "APPROVED");
  if (t.register_prints) {
    Bytes block = tlv(0x09, {0x20});
    for (const Bytes& o :
         {tlv(0x07, text("BLOCK WIDE")), tlv(0x09, {0x00}), tlv(0x07, text("BLOCK NORMAL"))})
      block.insert(block.end(), o.begin(), o.end());
    Bytes d3 = {0x06, 0xD3, 0};
    const Bytes container = tlv(0x06, tlv(0x25, block));
    d3.insert(d3.end(), container.begin(), container.end());
    queue(t, d3, true);
  }
  print_line(t, 0x81, "THANK YOU");
  if (t.decline != 0) {
    queue(t, {0x06, 0x1E, 0, static_cast<std::uint8_t>(t.decline)}, true);
  } else {
    Bytes done = {0x06, 0x0F, 0, 0x27, 0x00, 0x49, 0x09, 0x78};
    const Bytes width = tlv(0x06, tlv(0x12, {RECEIPT_WIDTH_BCD}));
    done.insert(done.end(), width.begin(), width.end());
    queue(t, done, true);
  }
}

// An APDU of the register, its frame acknowledged.
void serve(Terminal& t, const Bytes& a) {
  note(t, "< " + hex(a));
  if (a.size() < 3) return;
  if (a[0] == 0x80 || a[0] == 0x84) {  // the register's answer to an APDU of the terminal
    t.waiting_answer = false;
    return;
  }
  t.last = hex(a);
  queue(t, {0x80, 0x00, 0x00}, false);
  if (a[0] != 0x06) return;
  switch (a[1]) {
    case 0x00:  // registration
      if (a.size() >= 7) {
        t.password = hex(a, 3, 3);
        char x[3];
        std::snprintf(x, sizeof x, "%02X", a[6]);
        t.config = x;
        t.register_prints = a[6] == 0x9E;
        t.currency = hex(a, 7, 2);
        t.currency.erase(2, 1);
      }
      queue(t, {0x06, 0x0F, 0x00}, true);
      break;
    case 0x01:
    case 0x31:
      payment(t, a);
      break;
    case 0x50:  // end of day
      if (a.size() >= 7) t.password = hex(a, 4, 3);
      queue(t, {0x06, 0x0F, 0x00}, true);
      break;
    default:
      break;
  }
}

void frame_done(Terminal& t) {
  ++t.frames_in;
  if (t.rx_crc != check_value(t.apdu)) {
    ++t.bad_in;
    note(t, "< bad check");
    ++t.naks_out;
    write_bytes(t, {NAK});
    return;
  }
  if (t.nak_left > 0) {
    --t.nak_left;
    ++t.naks_out;
    note(t, "> NAK");
    write_bytes(t, {NAK});
    return;
  }
  if (t.silent) return;
  write_bytes(t, {ACK});
  serve(t, t.apdu);
}

void feed(Terminal& t, std::uint8_t b) {
  switch (t.rx) {
    case Terminal::IDLE:
      if (b == DLE) {
        t.rx = Terminal::HEAD_DLE;
      } else if (b == ACK && t.waiting_ack) {
        t.waiting_ack = false;
        t.waiting_answer = t.queue.front().wants_answer;
        t.queue.pop_front();
      } else if (b == NAK) {
        ++t.naks_in;
        note(t, "< NAK");
        if (t.waiting_ack) send_frame(t);
      }
      break;
    case Terminal::HEAD_DLE:
      t.rx = b == STX ? Terminal::DATA : Terminal::IDLE;
      t.apdu.clear();
      break;
    case Terminal::DATA:
      if (b == DLE)
        t.rx = Terminal::DATA_DLE;
      else
        t.apdu.push_back(b);
      break;
    case Terminal::DATA_DLE:
      if (b == DLE) {
        t.apdu.push_back(b);
        t.rx = Terminal::DATA;
      } else {
        t.rx = b == ETX ? Terminal::CRC_LOW : Terminal::IDLE;
      }
      break;
    case Terminal::CRC_LOW:
      t.rx_crc = b;
      t.rx = Terminal::CRC_HIGH;
      break;
    case Terminal::CRC_HIGH:
      t.rx_crc = static_cast<std::uint16_t>(t.rx_crc | b << 8);
      t.rx = Terminal::IDLE;
      frame_done(t);
      break;
  }
}

// A frame not acknowledged in time goes again; after the last send the exchange is given up.
void check_time(Terminal& t) {
  if (!t.waiting_ack || Clock::now() - t.sent_at < std::chrono::milliseconds(ACK_WAIT_MS)) return;
  if (t.sends < SENDS) {
    send_frame(t);
    return;
  }
  t.waiting_ack = t.waiting_answer = false;
  t.queue.clear();
}

std::string control(Terminal& t, const std::string& line, bool& quit) {
  std::string cmd = line, arg;
  if (auto sp = line.find(' '); sp != std::string::npos) {
    cmd = line.substr(0, sp);
    arg = line.substr(sp + 1);
  }
  auto number = [&arg](int low, int high, int& out) {
    try {
      const int n = std::stoi(arg);
      if (n < low || n > high) return false;
      out = n;
      return true;
    } catch (...) {
      return false;
    }
  };
  if (cmd == "ping") return "ok";
  if (cmd == "quit") {
    quit = true;
    return "ok";
  }
  if (cmd == "approve") {
    t.decline = 0;
    t.silent = false;
    return "ok";
  }
  if (cmd == "silent") {
    t.silent = true;
    return "ok";
  }
  if (cmd == "decline") return number(1, 255, t.decline) ? "ok" : "error: decline <1-255>";
  if (cmd == "badcrc") return number(0, 1000, t.bad_left) ? "ok" : "error: badcrc <n>";
  if (cmd == "nak") return number(0, 1000, t.nak_left) ? "ok" : "error: nak <n>";
  if (cmd == "state") {
    return "last=" + t.last + "\namount=" + t.amount + "\ncurrency=" + t.currency +
           "\npassword=" + t.password + "\nconfig=" + t.config + "\nfield19=" + t.field19 +
           "\nframes_in=" + std::to_string(t.frames_in) +
           "\nframes_out=" + std::to_string(t.frames_out) + "\nbad_in=" + std::to_string(t.bad_in) +
           "\nnaks_in=" + std::to_string(t.naks_in) + "\nnaks_out=" + std::to_string(t.naks_out) +
           "\nmode=" +
           (t.silent         ? "silent"
            : t.decline != 0 ? "decline"
                             : "approve");
  }
  return "error: unknown command";
}

int run(const std::string& device) {
  make_crc_table();
  Terminal t;
  t.transcript = SimDeviceFile("zvtsim", device, ".txt");
  SimDevice sim;
  if (!OpenSimDevice("zvtsim", device, SimDeviceFile("zvtsim", device, ".sock"), sim)) return 1;
  t.pty = sim.pty;
  bool quit = false;
  while (!quit && stop_flag == 0) {
    pollfd fds[2] = {{t.pty.master, POLLIN, 0}, {sim.listen_fd, POLLIN, 0}};
    ::poll(fds, 2, POLL_MS);
    if ((fds[0].revents & POLLIN) != 0) {
      std::uint8_t buf[512];
      const ssize_t n = ::read(t.pty.master, buf, sizeof buf);
      for (ssize_t k = 0; k < n; ++k) feed(t, buf[k]);
    }
    if ((fds[1].revents & POLLIN) != 0)
      ServeControlClient(sim.listen_fd,
                         [&](const std::string& line) { return control(t, line, quit); });
    check_time(t);
    pump(t);
  }
  CloseSimDevice(sim);
  return 0;
}

void usage() {
  std::fprintf(stderr,
               "usage: zvtsim [--device /dev/ttyS1]\n"
               "       zvtsim [--device /dev/ttyS1] --control '<command>'\n"
               "JPOS_ROOT must name the simulated terminal's root folder.\n");
}

}  // namespace

int main(int argc, char** argv) {
  SimArgs args;
  args.device = "/dev/ttyS1";
  if (!ParseSimArgs(argc, argv, args)) {
    usage();
    return 2;
  }
  if (args.control)
    return ControlReplyStatus(
        SimControl(SimDeviceFile("zvtsim", args.device, ".sock"), args.command),
        "zvtsim: no terminal answers for " + args.device + " under " + PlatformRoot());
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  return run(args.device);
}
