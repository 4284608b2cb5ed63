// appsim: an ordering-app device (a tablet of the ordering application) on the register
// network, simulated on a PC.
//
// Started with JPOS_ROOT set, in the namespace of the LAN's hub (tools/netns exec <lan> hub):
//   appsim --register <address> [--number <n>] [--source <s>] [--mac <12 hex digits>]
//          [--name <text>]
// it sends register-network frames as UDP datagrams to port 2029 of the register at
// <address> (register number n, 1 by default), each behind 6 bytes holding the device's MAC
// address (02 00 00 00 00 01 by default), with s (24 by default) as its source number. It
// answers every frame of the register other than an answer with an answer frame (type 6,
// status 0) and appends a transcript to $JPOS_ROOT/sim/appsim.txt: "> hex" what it sent,
// "< hex" what it received (the frame as the register sent it).
//
// Control interface: the Unix stream socket $JPOS_ROOT/sim/appsim.sock takes one request
// line per connection ("appsim --control '<request>'" does the same from a shell); one
// request at a time, each answered once the register answered or after 3 s without it:
//   ping                                ok
//   state                               key=value lines: mac, name, sent, received, answered
//                                       (frames of the register answered)
//   mac <12 hex digits> | name <text> | source <s>
//                                       the device's address, name or source number from
//                                       now on
//   logon                               the log-on request ('A', block 1, the address and the
//                                       25-byte name); "answer <hex>": the answer record's
//                                       bytes behind the 8 repeated ones, "none" without one
//   chunk <block> <index> <length>      one download request; "answer <hex>" as for logon
//   load 254|255|0 <path>               the whole block in chunks of 512 bytes into the file
//                                       <path> (until a chunk comes short); "loaded <bytes>",
//                                       or "error: ..." when a chunk got no answer
//   item <table> <plu> <qty> <price>    an 'I' balance record (table, then an item record of
//                                       11 bytes: code, flag 0, quantity and price as u32,
//                                       least significant byte first); "status <n>" from the
//                                       register's answer frame, "none" without one
//   total <file> <record> <clerk> <amount>
//                                       a totals record ('Y'): counter 1, quantity 1 and the
//                                       amount (a whole number of the smallest unit) for
//                                       record <record> of file <file> under clerk <clerk>;
//                                       answered as item
//   record <letter> <hex>               a balance record of that type with the data given;
//                                       answered as item
//   journal <n> [<size>] [last]         a frame of n journal records of <size> bytes (42 by
//                                       default; text "APP <k>" padded with blanks) for the
//                                       shared electronic journal (output code 199): type 251,
//                                       which keeps the journal's lock, or 250 with "last",
//                                       which frees it; "status <n>" from the answer frame
//   send <hex>                          the bytes as one datagram as they are (no prefix);
//                                       "sent"
//   mute <n>                            the next n frames of the register (answers excepted)
//                                       are not answered, so that the register repeats them;
//                                       "ok"
//   quit                                appsim ends
// SIGTERM and SIGINT end it too; it removes its socket.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/platform_root.h"
#include "sim/lib/control.h"
#include "sim/lib/hex_text.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr int REGISTER_PORT = 2029;
constexpr int ANSWER_WAIT_MS = 3000;
constexpr int POLL_MS = 20;
constexpr std::size_t NAME_SIZE = 25;
constexpr std::uint16_t LOAD_CHUNK = 512;
constexpr std::uint8_t ANSWER = 6, DATA_RECORD = 252, TABLE = 249;
constexpr std::uint8_t PRINT = 251, PRINT_END = 250, SHARED_JOURNAL = 199;
constexpr unsigned long JOURNAL_RECORD = 42;
constexpr std::size_t ECHO = 8, HEADER = 5;

volatile sig_atomic_t stop_flag = 0;
void on_signal(int) {
  stop_flag = 1;
}

bool parse_number(const std::string& s, unsigned long max, unsigned long& value) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 10)
    return false;
  value = std::stoul(s);
  return value <= max;
}

void put_be(Bytes& b, unsigned long v, int n) {
  for (int s = 8 * (n - 1); s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
void put_le(Bytes& b, unsigned long v, int n) {
  for (int s = 0; s < 8 * n; s += 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

class Device {
 public:
  Device(int fd, sockaddr_in to, int number, int source, Bytes mac, std::string name)
      : fd_(fd),
        to_(to),
        number_(number),
        source_(source),
        mac_(std::move(mac)),
        name_(std::move(name)),
        transcript_(RootedPath("/sim/appsim.txt")) {}

  std::string Request(const std::string& line, bool& quit) {
    ControlRequest request = SplitControlLine(line);
    const std::string& cmd = request.command;
    const std::string& rest = request.rest;
    std::vector<std::string>& args = request.args;
    unsigned long a = 0, b = 0, c = 0, d = 0;
    if (cmd == "ping") return "ok";
    if (cmd == "quit") {
      quit = true;
      return "ok";
    }
    if (cmd == "state")
      return "mac=" + HexText(mac_.data(), mac_.size(), "") + "\nname=" + name_ +
             "\nsent=" + std::to_string(sent_) + "\nreceived=" + std::to_string(received_) +
             "\nanswered=" + std::to_string(answered_);
    if (cmd == "mac") {
      Bytes m;
      if (args.size() != 1 || !ParseHex(args[0], m) || m.size() != 6)
        return "error: mac <12 hex digits>";
      mac_ = m;
      return "ok";
    }
    if (cmd == "source") {
      if (args.size() != 1 || !parse_number(args[0], 255, a)) return "error: source <s>";
      source_ = static_cast<int>(a);
      return "ok";
    }
    if (cmd == "name") {
      name_ = rest.substr(0, NAME_SIZE);
      return "ok";
    }
    if (cmd == "logon") {
      Bytes data = {0, 1};
      data.insert(data.end(), mac_.begin(), mac_.end());
      Bytes name(name_.begin(), name_.end());
      name.resize(NAME_SIZE, 0);
      data.insert(data.end(), name.begin(), name.end());
      return AnswerText(Download(data));
    }
    if (cmd == "chunk") {
      if (args.size() != 3 || !parse_number(args[0], 65535, a) ||
          !parse_number(args[1], 0xFFFFFFFFul, b) || !parse_number(args[2], 65535, c))
        return "error: chunk <block> <index> <length>";
      return AnswerText(Download(ChunkRequest(a, b, c)));
    }
    if (cmd == "load") {
      if (args.size() != 2 || !parse_number(args[0], 255, a) || (a != 0 && a != 254 && a != 255))
        return "error: load 254|255|0 <path>";
      Bytes image;
      for (unsigned long k = 0;; ++k) {
        bool got = false;
        const Bytes part = Download(ChunkRequest(a, k, LOAD_CHUNK), &got);
        if (!got) return "error: no answer at chunk " + std::to_string(k);
        image.insert(image.end(), part.begin(), part.end());
        if (part.size() < LOAD_CHUNK) break;
      }
      std::ofstream out(args[1], std::ios::binary);
      out.write(reinterpret_cast<const char*>(image.data()),
                static_cast<std::streamsize>(image.size()));
      return out ? "loaded " + std::to_string(image.size()) : "error: cannot write " + args[1];
    }
    if (cmd == "item") {
      if (args.size() != 4 || !parse_number(args[0], 65535, a) ||
          !parse_number(args[1], 65535 - 10000, b) || !parse_number(args[2], 0xFFFFFFFFul, c) ||
          !parse_number(args[3], 0xFFFFFFFFul, d))
        return "error: item <table> <plu> <qty> <price>";
      Bytes r = {TABLE};
      put_be(r, a, 2);
      put_le(r, 10000 + b, 2);
      r.push_back(0);
      put_le(r, c, 4);
      put_le(r, d, 4);
      return StatusText(Record('I', r));
    }
    if (cmd == "total") {
      if (args.size() != 4 || !parse_number(args[0], 65535, a) ||
          !parse_number(args[1], 65535, b) || !parse_number(args[2], 65535, c) ||
          !parse_number(args[3], 0x7FFFFFFFul, d))
        return "error: total <file> <record> <clerk> <amount>";
      Bytes r;
      put_be(r, a, 2);
      put_be(r, b, 2);
      put_be(r, c, 2);
      put_be(r, 0, 2);    // salesperson
      put_be(r, 0, 4);    // zones
      r.push_back(0);     // posting mode
      r.push_back(0x07);  // counter, quantity, amount
      r.push_back(0);     // decimals of the quantity
      put_be(r, 1, 4);
      put_be(r, 1, 4);
      put_be(r, d, 4);
      return StatusText(Record('Y', r));
    }
    if (cmd == "record") {
      Bytes r;
      if (args.size() != 2 || args[0].size() != 1 || !ParseHex(args[1], r))
        return "error: record <letter> <hex>";
      return StatusText(Record(static_cast<std::uint8_t>(args[0][0]), r));
    }
    if (cmd == "journal") {
      unsigned long size = JOURNAL_RECORD;
      const bool last = !args.empty() && args.back() == "last";
      if (last) args.pop_back();
      if (args.empty() || args.size() > 2 || !parse_number(args[0], 64, a) ||
          (args.size() == 2 && !parse_number(args[1], 256, size)) || size == 0)
        return "error: journal <n> [<size>] [last]";
      Bytes r;
      for (unsigned long k = 1; k <= a; ++k) {
        std::string text = "APP " + std::to_string(k);
        text.resize(size, ' ');
        r.insert(r.end(), text.begin(), text.end());
      }
      return StatusText(Frame(last ? PRINT_END : PRINT, SHARED_JOURNAL, r));
    }
    if (cmd == "mute") {
      if (args.size() != 1 || !parse_number(args[0], 1000, a)) return "error: mute <n>";
      mute_ = a;
      return "ok";
    }
    if (cmd == "send") {
      Bytes raw;
      if (!ParseHex(rest, raw) || raw.empty()) return "error: send <hex>";
      Send(raw);
      return "sent";
    }
    return "error: unknown request";
  }

  // Answers every frame of the register that came meanwhile (answers excepted); keeps them
  // for the request that waits (Await), or forgets them with `forget`.
  void Receive(bool forget = false) {
    std::uint8_t buf[2048];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) return;
      ++received_;
      const Bytes f(buf, buf + n);
      Log("< " + HexText(f.data(), f.size(), " "));
      if (f.size() < HEADER) continue;
      if (f[3] != ANSWER && mute_ > 0) {
        --mute_;
      } else if (f[3] != ANSWER) {
        ++answered_;
        Bytes a = {f[1], static_cast<std::uint8_t>(source_),        0, ANSWER, 0, f[2], f[3],
                   f[4], f.size() > HEADER ? f[5] : std::uint8_t{0}};
        SendFrame(a);
      }
      if (!forget) inbox_.push_back(f);
    }
  }

 private:
  Bytes ChunkRequest(unsigned long block, unsigned long index, unsigned long length) {
    Bytes d;
    put_be(d, block, 2);
    put_be(d, index, 4);
    put_be(d, length, 2);
    return d;
  }
  // Sends an 'A' request with `data`; the answer record's bytes behind the echo (`got` says
  // whether one came).
  Bytes Download(const Bytes& data, bool* got = nullptr) {
    const std::uint8_t seq = ++seq_;
    Bytes f = {static_cast<std::uint8_t>(number_), static_cast<std::uint8_t>(source_), seq, 'A', 0};
    f.insert(f.end(), data.begin(), data.end());
    SendFrame(f);
    const std::size_t echo = std::min(ECHO, data.size());
    Bytes answer;
    const bool came = Await([&](const Bytes& r) {
      if (r.size() < HEADER + echo || r[3] != 'a' ||
          !std::equal(data.begin(), data.begin() + static_cast<long>(echo), r.begin() + HEADER))
        return false;
      answer.assign(r.begin() + static_cast<long>(HEADER + echo), r.end());
      return true;
    });
    if (got != nullptr) *got = came;
    last_came_ = came;
    return answer;
  }
  std::string AnswerText(const Bytes& answer) {
    if (!last_came_) return "none";
    return "answer " + HexText(answer.data(), answer.size(), "");
  }
  // Sends a balance record; the status of the register's answer frame, -1 without one.
  int Record(std::uint8_t type, const Bytes& data) { return Frame(DATA_RECORD, type, data); }
  // Sends a frame of `type` with `sub`; the status of the answer frame, -1 without one.
  int Frame(std::uint8_t type, std::uint8_t sub, const Bytes& data) {
    const std::uint8_t seq = ++seq_;
    Bytes f = {static_cast<std::uint8_t>(number_), static_cast<std::uint8_t>(source_), seq, type,
               sub};
    f.insert(f.end(), data.begin(), data.end());
    SendFrame(f);
    int status = -1;
    Await([&](const Bytes& r) {
      if (r.size() < HEADER + 2 || r[3] != ANSWER || r[5] != seq || r[6] != type) return false;
      status = r[4];
      return true;
    });
    return status;
  }
  static std::string StatusText(int status) {
    return status < 0 ? "none" : "status " + std::to_string(status);
  }
  // Receives until a frame of the register satisfies `take`, at most ANSWER_WAIT_MS.
  template <typename F>
  bool Await(F take) {
    inbox_.clear();
    const auto end = Clock::now() + std::chrono::milliseconds(ANSWER_WAIT_MS);
    while (Clock::now() < end && stop_flag == 0) {
      pollfd p{fd_, POLLIN, 0};
      ::poll(&p, 1, POLL_MS);
      Receive();
      for (const Bytes& r : inbox_)
        if (take(r)) {
          inbox_.clear();
          return true;
        }
      inbox_.clear();
    }
    return false;
  }
  void SendFrame(const Bytes& frame) {
    Bytes d = mac_;
    d.insert(d.end(), frame.begin(), frame.end());
    Send(d);
  }
  void Send(const Bytes& d) {
    ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
    ++sent_;
    Log("> " + HexText(d.data(), d.size(), " "));
  }
  void Log(const std::string& line) {
    std::ofstream out(transcript_, std::ios::app);
    out << line << "\n";
  }

  int fd_;
  sockaddr_in to_;
  int number_, source_;
  Bytes mac_;
  std::string name_;
  std::string transcript_;
  std::uint8_t seq_ = 0;
  bool last_came_ = false;
  unsigned long sent_ = 0, received_ = 0, answered_ = 0, mute_ = 0;
  std::vector<Bytes> inbox_;
};

std::string socket_path() {
  return RootedPath("/sim/appsim.sock");
}

void usage() {
  std::fprintf(stderr,
               "usage: appsim --register <address> [--number <n>] [--source <s>] [--mac <hex>] "
               "[--name <text>]\n"
               "       appsim --control '<request>'\n"
               "JPOS_ROOT must name the simulated terminal's root folder.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (!UnderRoot()) {
    usage();
    return 2;
  }
  std::string address, name = "Tablet", control;
  unsigned long number = 1, source = 24;
  Bytes mac = {0x02, 0, 0, 0, 0, 0x01};
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i], value = argv[i + 1];
    bool ok = true;
    if (opt == "--register")
      address = value;
    else if (opt == "--number")
      ok = parse_number(value, 255, number);
    else if (opt == "--source")
      ok = parse_number(value, 255, source);
    else if (opt == "--mac")
      ok = (mac.clear(), ParseHex(value, mac)) && mac.size() == 6;
    else if (opt == "--name")
      name = value.substr(0, NAME_SIZE);
    else if (opt == "--control")
      control = value;
    else
      ok = false;
    if (!ok) {
      usage();
      return 2;
    }
  }
  if (argc % 2 == 0) {
    usage();
    return 2;
  }
  if (!control.empty())
    return ControlReplyStatus(SimControl(socket_path(), control, 20000),
                              "appsim: no device answers under " + PlatformRoot());
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(REGISTER_PORT);
  if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) {
    usage();
    return 2;
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    std::fprintf(stderr, "appsim: no UDP socket\n");
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(RootedPath("/sim"), ec);
  const int listen_fd = OpenControlSocket(socket_path(), "appsim");
  if (listen_fd < 0) {
    ::close(fd);
    return 1;
  }
  CatchStopSignals(on_signal);
  std::printf("appsim: device -> %s:%d\n", address.c_str(), REGISTER_PORT);
  std::fflush(stdout);
  Device device(fd, to, static_cast<int>(number), static_cast<int>(source), mac, name);
  bool quit = false;
  while (!quit && stop_flag == 0) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {listen_fd, POLLIN, 0}};
    ::poll(fds, 2, POLL_MS);
    if ((fds[0].revents & POLLIN) != 0) device.Receive(true);
    if ((fds[1].revents & POLLIN) != 0)
      ServeControlClient(listen_fd,
                         [&](const std::string& line) { return device.Request(line, quit); });
  }
  ::close(listen_fd);
  ::unlink(socket_path().c_str());
  ::close(fd);
  return 0;
}
