// pcpeer: the PC on the register's PC link, simulated on a PC.
//
// Started with JPOS_ROOT set, it makes a pseudo-terminal, links it at the device path under
// the root ($JPOS_ROOT/dev/ttyS0: the register's serial port 1, the factory PC-link port; or
// the --device given, /dev/ttyGS0 for the USB device port 16) and talks to the register as the
// PC program does: records in frames with CRC-16 and run packing (common/dle_frame.h). It
// answers every record that the register waits on (the records of a download or a report)
// with a record holding ACK, or NAK or 0x04 when told to; it skips the keep-alive SYN and
// never answers an answer (a record that begins with ACK, NAK or 0x04). It appends a
// transcript to $JPOS_ROOT/sim/pcpeer-<device name>.txt, each line after the milliseconds
// since pcpeer started: "> " what it sent, "< " what it received, a record as text with the
// bytes outside 32-126 as \xNN; "= " the last line of a request's reply when the request ends
// (which record ended it) and a request refused as busy.
//
// Control interface: the Unix stream socket $JPOS_ROOT/sim/pcpeer-<device name>.sock takes one
// request line per connection (sim/lib/pc_client.h; "pcpeer --control '<request>'" does the
// same from a shell). A request to the register is answered when the register's answer came
// (or "error: no answer" after EXCHANGE_MS without a record from it); one at a time.
//   ping                               ok
//   state                              key=value lines: received (bytes), records, acks, naks,
//                                      eots, syns, refused (DLE NAK), bad_crc, nak_left,
//                                      eot_next, busy
//   login I|S|O [<code>]               sends "LI<code>" (log in), "LS<code>" (set the code), "LO"
//   clock <hhmmss> <ddmmyyyy>          sends "T<hhmmss><ddmmyyyy>"
//   command <letters>                  sends "C<letters>" ("command V", "command PR", ...)
//   keys <code>...                     sends "U5;<code>;...;" (the remote keyboard)
//   download <file> [<first> <last>]   sends "D<file>;[<first>;<last>;]"; the reply has a line
//                                      "text <record>" for each record, then the answer
//   upload <fields>                    sends "U<fields>" ("upload 700;1;...")
//   report <kind><mode><digits>[;<first>[;<last>]]
//                                      sends the report request "R..." ("report SX0000003",
//                                      "report UZ002000000;2;3"); the reply has a line
//                                      "text <record>" for each report record, then the
//                                      answer ("answer 06 00", or "answer 04")
//   read <file> <record> <part>        sends the binary record read "P", "R", the file and
//                                      record numbers (u16, high byte first) and the part
//   write <file> <record> <part> [<hex>] sends the binary record write "P", "W", ... and
//                                      the data bytes (none: an action such as record 0)
//   dump <file> <path>                 downloads the whole file ("D<file>;") into the text file
//                                      <path>, one record a line as the transcript shows it;
//                                      the reply is "dumped <records>", then the answer
//   load <file> <path>                 uploads every line of <path> (a dump of that file) as
//                                      "U<line>", one after the other; the reply has a line
//                                      "refused <line> <hex answer>" for every record not
//                                      answered 06 00, then "loaded <lines>" and the last
//                                      answer
//   block R <offset> <length>          a data-memory block read; the answer is the record
//   block W <offset> <hex bytes>       a data-memory block write
//   record <hex bytes>                 the bytes as one record (framed); the reply is the
//                                      answer record ("record 4D445858": a service program's
//                                      remote command)
//   send <hex bytes>                   the bytes as they are, unframed; the reply begins with
//                                      "raw <hex>": every byte that came back until the answer
//   to <n> | to off                    every record sent from now on (requests and answers)
//                                      begins with "#" and n as two digits (0-99): it is meant
//                                      for register n of the register network; "off" ends it
//   answer nak <n> | answer 04 | answer ack
//                                      the next n records are answered NAK / the next one
//                                      0x04 / back to ACK
//   records                            a line "text <record>" for each record that came
//                                      outside a request since the last "records" (the
//                                      register's report records), then "end"
//   quit                               pcpeer ends
// The reply of a request to the register ends with "answer <hex bytes>" (the register's
// answer record), "refused" (the register answered DLE NAK) or "error: ...".
// SIGTERM and SIGINT end it too; it removes its link and its socket.
//
// "pcpeer --udp <address>[:<port>]" is the PC of the register's UDP record service instead
// (port 2030 by default): each record goes to the register as one datagram without framing
// and each datagram from there is one record; the requests and replies are the same, its
// control socket and transcript are named for the device "udp" ($JPOS_ROOT/sim/pcpeer-udp.*).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/dle_frame.h"
#include "common/platform_root.h"
#include "sim/lib/control.h"
#include "sim/lib/hex_text.h"
#include "sim/lib/pc_client.h"
#include "sim/lib/pty.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// How long a request waits for the register after its last record (the register's own
// report tries take at most 5 x 2000 ms).
constexpr int EXCHANGE_MS = 30000;
constexpr int POLL_MS = 20;
constexpr std::size_t RECORD_MAX = 600;  // more than a record of the register (544)
constexpr std::size_t UNCLAIMED_MAX = 10000;

volatile sig_atomic_t stop_flag = 0;
void on_signal(int) {
  stop_flag = 1;
}

std::string hex(const Bytes& b) {
  return HexText(b.data(), b.size(), " ");
}

// A record as text: printable characters as they are, the others as \xNN.
std::string text(const Bytes& b) {
  return EscapedText(b.data(), b.size());
}

bool parse_number(const std::string& s, unsigned long max, unsigned long& value) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 10)
    return false;
  value = std::stoul(s);
  return value <= max;
}

Bytes bytes_of(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// The bytes of a record in the text form of text(); false when an escape is malformed.
bool untext(const std::string& t, Bytes& out) {
  out.clear();
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '\\') {
      out.push_back(static_cast<std::uint8_t>(t[i]));
      continue;
    }
    Bytes b;
    if (i + 3 >= t.size() || t[i + 1] != 'x' || !ParseHex(t.substr(i + 2, 2), b)) return false;
    out.push_back(b[0]);
    i += 3;
  }
  return true;
}

// The first field of a record line as a number (the file number of a file record).
unsigned long first_field(const std::string& line) {
  unsigned long v = 0;
  parse_number(line.substr(0, line.find(';')), 0xFFFFFFFFul, v);
  return v;
}

class Peer {
 public:
  // On the line `fd` (the pseudo-terminal's master) or, with `udp`, a UDP socket connected
  // to the register's record service.
  Peer(int fd, bool udp, std::string transcript)
      : fd_(fd),
        udp_(udp),
        buffer_(RECORD_MAX),
        rx_(buffer_.data(), buffer_.size(), true, 0, true),
        transcript_(std::move(transcript)) {}

  // Takes what the line brought.
  void Receive() {
    std::uint8_t buf[1024];
    if (udp_) {
      ReceiveDatagrams();
      return;
    }
    for (;;) {
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return;
      received_ += static_cast<unsigned long>(n);
      for (ssize_t i = 0; i < n; ++i) {
        if (kind_ == Kind::Raw) raw_.push_back(buf[i]);
        switch (rx_.Feed(buf[i])) {
          case DleReceiver::Event::Record:
            OnRecord(Bytes(buffer_.begin(), buffer_.begin() + static_cast<long>(rx_.length())));
            break;
          case DleReceiver::Event::Refused:
            ++refused_;
            Log("< DLE NAK");
            Finish("refused");
            break;
          case DleReceiver::Event::BadCrc:
            ++bad_crc_;
            Log("< a frame with a bad CRC");
            break;
          default:
            break;
        }
      }
    }
  }

  // A request line from the control socket; its reply, or "" when the reply comes later
  // (the client is then kept).
  std::string Request(const std::string& line, int client, bool& quit) {
    ControlRequest request = SplitControlLine(line);
    const std::string& cmd = request.command;
    const std::string& rest = request.rest;
    std::vector<std::string>& args = request.args;
    if (cmd == "ping") return "ok";
    if (cmd == "quit") {
      quit = true;
      return "ok";
    }
    if (cmd == "state") return State();
    if (cmd == "answer") return AnswerPlan(args);
    if (cmd == "to") return Address(args);
    if (cmd == "records") {
      std::string lines;
      for (const std::string& t : unclaimed_) lines += "text " + t + "\n";
      unclaimed_.clear();
      return lines + "end";
    }
    if (kind_ != Kind::None) {
      Log("= error: busy with another request (" + line + ")");
      return "error: busy with another request";
    }

    Bytes record;
    Kind kind = Kind::Single;
    unsigned long a = 0, b = 0;
    if (cmd == "login" && !args.empty() && args.size() <= 2 &&
        (args[0] == "I" || args[0] == "S" || args[0] == "O")) {
      record = bytes_of("L" + args[0] + (args.size() == 2 ? args[1] : ""));
    } else if (cmd == "clock" && args.size() == 2) {
      record = bytes_of("T" + args[0] + args[1]);
    } else if (cmd == "command" && !rest.empty()) {
      record = bytes_of("C" + rest);
    } else if (cmd == "keys" && !args.empty()) {
      std::string r = "U5;";
      for (const std::string& k : args) {
        if (!parse_number(k, 65535, a)) return "error: keys <code>...";
        r += k + ";";
      }
      record = bytes_of(r);
    } else if (cmd == "download" && (args.size() == 1 || args.size() == 3)) {
      std::string r = "D";
      for (const std::string& k : args) {
        if (!parse_number(k, 0xFFFFFFFFul, a)) return "error: download <file> [<first> <last>]";
        r += k + ";";
      }
      record = bytes_of(r);
      kind = Kind::Download;
    } else if (cmd == "report" && args.size() == 1) {
      record = bytes_of("R" + args[0]);
      kind = Kind::Download;
    } else if (cmd == "upload" && !rest.empty()) {
      record = bytes_of("U" + rest);
    } else if ((cmd == "read" && args.size() == 3) ||
               (cmd == "write" && (args.size() == 3 || args.size() == 4))) {
      unsigned long part = 0;
      Bytes data;
      if (!parse_number(args[0], 65535, a) || !parse_number(args[1], 65535, b) ||
          !parse_number(args[2], 255, part) || (args.size() == 4 && !ParseHex(args[3], data)))
        return "error: read <file> <record> <part> | write <file> <record> <part> <hex>";
      record = {'P',
                static_cast<std::uint8_t>(cmd == "read" ? 'R' : 'W'),
                static_cast<std::uint8_t>(a >> 8),
                static_cast<std::uint8_t>(a),
                static_cast<std::uint8_t>(b >> 8),
                static_cast<std::uint8_t>(b),
                static_cast<std::uint8_t>(part)};
      record.insert(record.end(), data.begin(), data.end());
    } else if (cmd == "dump" && args.size() == 2) {
      if (!parse_number(args[0], 0xFFFFFFFFul, a)) return "error: dump <file> <path>";
      dump_path_ = args[1];
      dump_lines_.clear();
      record = bytes_of("D" + args[0] + ";");
      kind = Kind::Dump;
    } else if (cmd == "load" && args.size() == 2) {
      if (!parse_number(args[0], 0xFFFFFFFFul, a)) return "error: load <file> <path>";
      std::ifstream dump(args[1]);
      if (!dump) return "error: cannot read " + args[1];
      load_.clear();
      for (std::string text_line; std::getline(dump, text_line);) {
        Bytes r;
        const unsigned long file = first_field(text_line);
        // The records of the file; in code mode the PLUs name their slot as 10000 + n.
        if (!untext(text_line, r) || (file != a && !(a == 10000 && file > a)))
          return "error: line " + std::to_string(load_.size() + 1) + " is no record of file " +
                 args[0];
        r.insert(r.begin(), 'U');
        load_.push_back(r);
      }
      if (load_.empty()) return "loaded 0";
      load_next_ = 0;
      Begin(Kind::Load, client);
      SendRecord(load_[0]);
      return "";
    } else if (cmd == "block" && args.size() == 3 && (args[0] == "R" || args[0] == "W") &&
               parse_number(args[1], 0xFFFFFFFFul, a)) {
      Bytes data;
      if (args[0] == "R" ? !parse_number(args[2], 65535, b) : !ParseHex(args[2], data))
        return "error: block R <offset> <length> | block W <offset> <hex>";
      if (args[0] == "W") b = data.size();
      record = {'B', static_cast<std::uint8_t>(args[0][0])};
      for (int s = 24; s >= 0; s -= 8) record.push_back(static_cast<std::uint8_t>(a >> s));
      record.push_back(static_cast<std::uint8_t>(b >> 8));
      record.push_back(static_cast<std::uint8_t>(b));
      record.insert(record.end(), data.begin(), data.end());
    } else if (cmd == "record" && !rest.empty()) {
      if (!ParseHex(rest, record) || record.empty()) return "error: record <hex bytes>";
    } else if (cmd == "send" && !rest.empty()) {
      Bytes raw;
      if (!ParseHex(rest, raw)) return "error: send <hex bytes>";
      Begin(Kind::Raw, client);
      Write(raw);
      Log("> raw " + hex(raw));
      return "";
    } else {
      return "error: unknown request";
    }
    Begin(kind, client);
    SendRecord(record);
    return "";
  }

  // Ends a request whose register did not answer in time.
  void CheckTime() {
    if (kind_ != Kind::None && Clock::now() >= deadline_) Finish("error: no answer");
  }

  // The client of a request still open (to be answered at the end).
  void Abandon() { Finish("error: pcpeer ends"); }

 private:
  enum class Kind { None, Single, Download, Raw, Dump, Load };

  // Each datagram is one record (on "send", the raw bytes that came back too).
  void ReceiveDatagrams() {
    std::uint8_t buf[2048];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0) return;
      received_ += static_cast<unsigned long>(n);
      if (kind_ == Kind::Raw) raw_.insert(raw_.end(), buf, buf + n);
      OnRecord(Bytes(buf, buf + n));
    }
  }

  void Begin(Kind kind, int client) {
    kind_ = kind;
    client_ = client;
    reply_.clear();
    raw_.clear();
    deadline_ = Clock::now() + std::chrono::milliseconds(EXCHANGE_MS);
  }

  // Sends the reply of the open request: what it gathered, then `last`.
  void Finish(const std::string& last) {
    if (kind_ == Kind::None) return;
    std::string reply = reply_;
    if (kind_ == Kind::Raw) reply = "raw " + hex(raw_) + "\n" + reply;
    ReplyControlClient(client_, reply + last);
    Log("= " + last.substr(last.rfind('\n') + 1));
    kind_ = Kind::None;
    client_ = -1;
  }

  void OnRecord(const Bytes& r) {
    ++records_;
    Log("< " + text(r));
    deadline_ = Clock::now() + std::chrono::milliseconds(EXCHANGE_MS);
    if (r.size() == 1 && r[0] == SYN) {
      ++syns_;
      return;
    }
    const bool answer = !r.empty() && (r[0] == ACK || r[0] == NAK || r[0] == EOT);
    if (kind_ == Kind::Load) {
      if (r != Bytes{ACK, 0})
        reply_ += "refused " + std::to_string(load_next_ + 1) + " " + hex(r) + "\n";
      if (++load_next_ < load_.size()) {
        SendRecord(load_[load_next_]);
        return;
      }
      Finish("loaded " + std::to_string(load_.size()) + "\nanswer " + hex(r));
      return;
    }
    if (kind_ == Kind::Dump && answer) {
      std::ofstream out(dump_path_, std::ios::trunc);
      for (const std::string& line : dump_lines_) out << line << "\n";
      out.close();
      Finish((out ? "dumped " + std::to_string(dump_lines_.size())
                  : "error: cannot write " + dump_path_) +
             "\nanswer " + hex(r));
      return;
    }
    if (kind_ == Kind::Single || kind_ == Kind::Raw || (kind_ == Kind::Download && answer)) {
      Finish("answer " + hex(r));
      return;
    }
    if (answer) return;  // an answer is never answered
    if (kind_ == Kind::Dump)
      dump_lines_.push_back(text(r));
    else if (kind_ == Kind::Download)
      reply_ += "text " + text(r) + "\n";
    else if (unclaimed_.size() < UNCLAIMED_MAX)
      unclaimed_.push_back(text(r));
    Acknowledge();
  }

  // The answer to a record the register waits on: ACK unless told otherwise.
  void Acknowledge() {
    std::uint8_t a = ACK;
    if (eot_next_) {
      a = EOT;
      eot_next_ = false;
      ++eots_;
    } else if (nak_left_ > 0) {
      a = NAK;
      --nak_left_;
      ++naks_;
    } else {
      ++acks_;
    }
    SendRecord({a});
  }

  std::string Address(const std::vector<std::string>& args) {
    unsigned long n = 0;
    if (args.size() == 1 && args[0] == "off") {
      address_.clear();
    } else if (args.size() == 1 && parse_number(args[0], 99, n)) {
      address_ = {'#', static_cast<std::uint8_t>('0' + n / 10),
                  static_cast<std::uint8_t>('0' + n % 10)};
    } else {
      return "error: to <0-99> | to off";
    }
    return "ok";
  }

  std::string AnswerPlan(const std::vector<std::string>& args) {
    unsigned long n = 0;
    if (args.size() == 2 && args[0] == "nak" && parse_number(args[1], 1000, n)) {
      nak_left_ = static_cast<int>(n);
    } else if (args.size() == 1 && args[0] == "04") {
      eot_next_ = true;
    } else if (args.size() == 1 && args[0] == "ack") {
      nak_left_ = 0;
      eot_next_ = false;
    } else {
      return "error: answer nak <n> | answer 04 | answer ack";
    }
    return "ok";
  }

  std::string State() const {
    std::ostringstream s;
    s << "received=" << received_ << "\nrecords=" << records_ << "\nacks=" << acks_
      << "\nnaks=" << naks_ << "\neots=" << eots_ << "\nsyns=" << syns_ << "\nrefused=" << refused_
      << "\nbad_crc=" << bad_crc_ << "\nnak_left=" << nak_left_
      << "\neot_next=" << (eot_next_ ? 1 : 0) << "\nbusy=" << (kind_ != Kind::None ? 1 : 0);
    return s.str();
  }

  void SendRecord(const Bytes& record) {
    Bytes r = address_;
    r.insert(r.end(), record.begin(), record.end());
    Write(udp_ ? r : DleFrame(r.data(), r.size(), true));
    Log("> " + (r.size() == 1 && r[0] < 32 ? hex(r) : text(r)));
  }

  void Write(const Bytes& b) {
    if (!udp_)
      WritePty(fd_, b.data(), b.size());
    else if (::send(fd_, b.data(), b.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(b.size()))
      Log("= error: datagram not sent");
  }

  void Log(const std::string& line) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
    if (FILE* f = std::fopen(transcript_.c_str(), "a")) {
      std::fprintf(f, "%7lld %s\n", static_cast<long long>(ms), line.c_str());
      std::fclose(f);
    }
  }

  int fd_;
  bool udp_;
  Bytes buffer_;
  DleReceiver rx_;
  std::string transcript_;
  unsigned long received_ = 0, records_ = 0, acks_ = 0, naks_ = 0, eots_ = 0, syns_ = 0,
                refused_ = 0, bad_crc_ = 0;
  int nak_left_ = 0;
  bool eot_next_ = false;
  Bytes address_;  // "#nn" in front of every record sent (to <n>), empty: none
  Kind kind_ = Kind::None;
  int client_ = -1;
  std::string reply_;
  Bytes raw_;
  std::vector<std::string> unclaimed_;  // records outside a request, for "records"
  std::string dump_path_;               // the file a dump goes to, and its records
  std::vector<std::string> dump_lines_;
  std::vector<Bytes> load_;  // the records a load sends, and the next one
  std::size_t load_next_ = 0;
  Clock::time_point deadline_;
  const Clock::time_point start_ = Clock::now();
};

// Serves the requests on the line (`fd`, or the UDP socket with `udp`) until told to end.
void serve(int fd, bool udp, int listen_fd, const std::string& device) {
  Peer peer(fd, udp, PcPeerTranscript(device));
  bool quit = false;
  while (!quit && stop_flag == 0) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {listen_fd, POLLIN, 0}};
    ::poll(fds, 2, POLL_MS);
    if ((fds[0].revents & POLLIN) != 0) peer.Receive();
    if ((fds[1].revents & POLLIN) != 0) {
      std::string line;
      int client = AcceptControlClient(listen_fd, line);
      if (client >= 0) {
        std::string reply = peer.Request(line, client, quit);
        if (!reply.empty()) ReplyControlClient(client, reply);
      }
    }
    peer.CheckTime();
  }
  peer.Abandon();
}

int run(const std::string& device) {
  SimDevice sim;
  if (!OpenSimDevice("pcpeer", device, PcPeerSocket(device), sim)) return 1;
  serve(sim.pty.master, false, sim.listen_fd, device);
  CloseSimDevice(sim);
  return 0;
}

constexpr const char* UDP_DEVICE = "udp";
constexpr unsigned long UDP_RECORD_PORT = 2030;

// The register's record service at "<dotted address>[:<port>]"; false when it is no address.
bool udp_address(const std::string& text, sockaddr_in& to) {
  const std::string::size_type colon = text.find(':');
  unsigned long port = UDP_RECORD_PORT;
  if (colon != std::string::npos && !parse_number(text.substr(colon + 1), 65535, port))
    return false;
  to = sockaddr_in{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  return port != 0 && ::inet_pton(AF_INET, text.substr(0, colon).c_str(), &to.sin_addr) == 1;
}

int run_udp(const std::string& address) {
  sockaddr_in to{};
  if (!udp_address(address, to)) {
    std::fprintf(stderr, "pcpeer: %s is no address[:port]\n", address.c_str());
    return 2;
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    std::fprintf(stderr, "pcpeer: no UDP socket to %s\n", address.c_str());
    if (fd >= 0) ::close(fd);
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(RootedPath("/sim"), ec);
  const std::string socket = PcPeerSocket(UDP_DEVICE);
  const int listen_fd = OpenControlSocket(socket, "pcpeer");
  if (listen_fd < 0) {
    ::close(fd);
    return 1;
  }
  std::printf("pcpeer: udp -> %s\n", address.c_str());
  std::fflush(stdout);
  serve(fd, true, listen_fd, UDP_DEVICE);
  ::close(listen_fd);
  ::unlink(socket.c_str());
  ::close(fd);
  return 0;
}

void usage() {
  std::fprintf(stderr,
               "usage: pcpeer [--device /dev/ttyS0]\n"
               "       pcpeer --udp <address>[:<port>]\n"
               "       pcpeer [--device /dev/ttyS0] --control '<request>'\n"
               "JPOS_ROOT must name the simulated terminal's root folder.\n");
}

}  // namespace

int main(int argc, char** argv) {
  SimArgs args;
  args.device = PC_PEER_DEVICE;
  std::string udp;
  if (argc == 3 && std::string(argv[1]) == "--udp") {
    udp = argv[2];
    if (!UnderRoot()) {
      usage();
      return 2;
    }
  } else if (!ParseSimArgs(argc, argv, args)) {
    usage();
    return 2;
  }
  const std::string& device = args.device;
  if (args.control)
    return ControlReplyStatus(
        PcPeerControl(args.command, PC_PEER_TIMEOUT_MS, device),
        "pcpeer: no PC peer answers for " + device + " under " + PlatformRoot());
  CatchStopSignals(on_signal);
  return udp.empty() ? run(device) : run_udp(udp);
}
