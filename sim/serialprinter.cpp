// serialprinter: a serial printer of the register (receipt, journal, slip or label printer),
// simulated on a PC.
//
// Started with JPOS_ROOT set, it makes a pseudo-terminal, links it at the serial device path
// under the root ($JPOS_ROOT/dev/ttyS0, or the --device given) and turns what the register
// sends into a transcript, $JPOS_ROOT/sim/serialprinter-<device name>.txt (appended; its
// lines are described in sim/lib/printer_decoder.h). It answers status requests with the
// paper state that its control interface sets. A run of empty lines is written out once the
// line has been quiet for FEED_QUIET_MS.
//
// Control interface: the Unix stream socket $JPOS_ROOT/sim/serialprinter-<device name>.sock
// takes one command line per connection (sim/lib/serial_printer.h; "serialprinter --control
// '<command>'" does the same from a shell):
//   ping                            ok while running
//   state                           key=value lines: paper, slip, online, received, answers
//   paper ready|nearend|out|silent  the roll's state in status answers (silent: no answer)
//   slip in|out                     whether a slip form is inserted
//   online on|off                   the line's clear-to-send (the link's ".online" file)
//   qr                              renders the stored QR symbol (the register's encoder,
//                                   level L) to $JPOS_ROOT/sim/serialprinter-<name>-qr.png;
//                                   answers the path, or an error when none is stored
//   quit                            serialprinter ends
// A logo stored with GS * or FS q is also written as a PBM picture,
// $JPOS_ROOT/sim/serialprinter-<device name>.pbm (replaced by each new logo).
// SIGTERM and SIGINT end it too; it removes its link and its socket.
//
// With --tcp <address:port> it is a printer on the network instead (a TCP printer of the
// register): it listens on that address and port and takes one connection at a time, with the
// same decoder, transcript and control interface under the device name "tcp-<port>"
// ($JPOS_ROOT/sim/serialprinter-tcp-9100.txt and .sock). Status answers go back on the
// connection. "online off" closes the listening socket, so that connections are refused,
// until "online on"; "state" also gives connections (taken so far) and connected (0 or 1).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fb_standin.h"
#include "common/platform_root.h"
#include "common/qrcode.h"
#include "sim/lib/control.h"
#include "sim/lib/printer_decoder.h"
#include "sim/lib/pty.h"
#include "sim/lib/serial_printer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int FEED_QUIET_MS = 100;
constexpr int POLL_MS = 20;

volatile sig_atomic_t stop_flag = 0;
void on_signal(int) {
  stop_flag = 1;
}

struct Printer {
  PrinterDecoder decoder;
  bool online = true;
  unsigned long received = 0, answers = 0;
  unsigned long connections = 0;  // TCP connections taken (--tcp)
  std::string transcript;
  std::string logo_path, qr_path;
  int logos_written = 0;
};

// The stored logo as a plain PBM picture (1 = black), replacing the last one.
void write_logo(Printer& p) {
  const PrinterDecoder::Picture& l = p.decoder.logo;
  if (p.decoder.logo_count == p.logos_written) return;
  p.logos_written = p.decoder.logo_count;
  FILE* f = std::fopen(p.logo_path.c_str(), "w");
  if (f == nullptr) return;
  std::fprintf(f, "P1\n%d %d\n", l.width, l.height);
  for (int y = 0; y < l.height; ++y) {
    for (int x = 0; x < l.width; ++x)
      std::fputc(l.dots[static_cast<std::size_t>(y * l.width + x)] != 0 ? '1' : '0', f);
    std::fputc('\n', f);
  }
  std::fclose(f);
}

// The stored QR symbol, 4 pixels a module in a quiet zone of 4 modules, as a PNG picture.
std::string render_qr(Printer& p) {
  const std::string& data = p.decoder.qr_data;
  if (data.empty()) return "error: no QR code stored";
  std::vector<std::uint8_t> bits(QR_RESULT_BYTES);
  const int size =
      EncodeData(QR_LEVEL_L, 0, data.data(), static_cast<int>(data.size()), bits.data());
  if (size <= 0) return "error: the QR data fits no symbol";
  constexpr int SCALE = 4, QUIET = 4;
  FbGeometry g;
  g.width = g.height = (size + 2 * QUIET) * SCALE;
  g.bpp = 32;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(g.width * g.height) * 4, 0xFF);
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) {
      const int c = x / SCALE - QUIET, r = y / SCALE - QUIET;
      if (c < 0 || r < 0 || c >= size || r >= size) continue;
      const int bit = size * r + c;
      if ((bits[static_cast<std::size_t>(bit / 8)] & (0x80 >> (bit % 8))) == 0) continue;
      std::uint8_t* px = &pixels[static_cast<std::size_t>(y * g.width + x) * 4];
      px[0] = px[1] = px[2] = 0;
    }
  std::string error;
  if (!WriteFramebufferPng(p.qr_path, pixels.data(), g, error)) return "error: " + error;
  return p.qr_path;
}

void write_lines(Printer& p) {
  auto lines = p.decoder.TakeLines();
  if (lines.empty()) return;
  if (FILE* f = std::fopen(p.transcript.c_str(), "a")) {
    for (const std::string& l : lines) std::fprintf(f, "%s\n", l.c_str());
    std::fclose(f);
  }
}

const char* paper_name(PaperState s) {
  switch (s) {
    case PaperState::Ready:
      return "ready";
    case PaperState::NearEnd:
      return "nearend";
    case PaperState::Out:
      return "out";
    case PaperState::Silent:
      return "silent";
  }
  return "?";
}

// The printer's end of the line: a pseudo-terminal, or (--tcp) a listening TCP socket and the
// one connection taken from it.
struct Line {
  const SimPty* pty = nullptr;
  sockaddr_in address{};
  int listen_fd = -1, client = -1;

  bool tcp() const { return pty == nullptr; }
  // The descriptor the register's bytes come on, -1 while no connection is open.
  int data_fd() const { return tcp() ? client : pty->master; }
  bool listen_tcp() {
    if (listen_fd >= 0) return true;
    listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int on = 1;
    ::setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (listen_fd >= 0 &&
        ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listen_fd, 4) == 0)
      return true;
    if (listen_fd >= 0) ::close(listen_fd);
    listen_fd = -1;
    return false;
  }
  void stop_listening() {
    if (listen_fd >= 0) ::close(listen_fd);
    listen_fd = -1;
  }
  void hang_up() {
    if (client >= 0) ::close(client);
    client = -1;
  }
  // Online: the pseudo-terminal's clear-to-send, or whether connections are taken.
  bool set_online(bool on) {
    if (!tcp()) {
      SetSimPtyOnLine(*pty, on);
      return true;
    }
    if (!on) {
      stop_listening();
      return true;
    }
    return listen_tcp();
  }
};

std::string control(Printer& p, Line& out, const std::string& line, bool& quit) {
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
  if (cmd == "state") {
    std::string state = std::string("paper=") + paper_name(p.decoder.paper) +
                        "\nslip=" + (p.decoder.slip_in ? "in" : "out") +
                        "\nonline=" + (p.online ? "on" : "off") +
                        "\nreceived=" + std::to_string(p.received) +
                        "\nanswers=" + std::to_string(p.answers);
    if (out.tcp())
      state += "\nconnections=" + std::to_string(p.connections) +
               "\nconnected=" + (out.client >= 0 ? "1" : "0");
    return state;
  }
  if (cmd == "paper") {
    for (PaperState s :
         {PaperState::Ready, PaperState::NearEnd, PaperState::Out, PaperState::Silent})
      if (arg == paper_name(s)) {
        p.decoder.paper = s;
        return "ok";
      }
    return "error: paper ready|nearend|out|silent";
  }
  if (cmd == "slip" && (arg == "in" || arg == "out")) {
    p.decoder.slip_in = arg == "in";
    return "ok";
  }
  if (cmd == "qr") return render_qr(p);
  if (cmd == "online" && (arg == "on" || arg == "off")) {
    if (!out.set_online(arg == "on")) return "error: cannot listen again";
    p.online = arg == "on";
    return "ok";
  }
  return "error: unknown command";
}

// Takes what the register sent on the line; false when the connection ended.
bool take(Printer& p, Line& out, Clock::time_point& last_byte) {
  unsigned char buf[512];
  const ssize_t n = ::read(out.data_fd(), buf, sizeof buf);
  if (n <= 0) return !out.tcp() || (n < 0 && errno == EAGAIN);
  std::string reply;
  for (ssize_t k = 0; k < n; ++k) {
    std::size_t before = reply.size();
    p.decoder.Feed(buf[k], reply);
    if (reply.size() != before) ++p.answers;
  }
  p.received += static_cast<unsigned long>(n);
  last_byte = Clock::now();
  if (!reply.empty()) WritePty(out.data_fd(), reply.data(), reply.size());
  return true;
}

// The loop of the printer on `out` with its control socket `control_fd`, until "quit" or a
// signal.
void serve(Printer& p, Line& out, int control_fd) {
  auto last_byte = Clock::now();
  bool quit = false;
  while (!quit && stop_flag == 0) {
    pollfd fds[3] = {{control_fd, POLLIN, 0}, {out.data_fd(), POLLIN, 0}, {-1, POLLIN, 0}};
    if (out.tcp() && out.client < 0) fds[2].fd = out.listen_fd;
    ::poll(fds, 3, POLL_MS);
    const short ready = out.tcp() ? POLLIN | POLLHUP | POLLERR : POLLIN;
    if ((fds[1].revents & ready) != 0 && !take(p, out, last_byte)) {
      p.decoder.FlushFeed();
      out.hang_up();
    }
    if ((fds[2].revents & POLLIN) != 0) {
      out.client = ::accept4(out.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (out.client >= 0) ++p.connections;
    }
    if ((fds[0].revents & POLLIN) != 0)
      ServeControlClient(control_fd,
                         [&](const std::string& line) { return control(p, out, line, quit); });
    if (Clock::now() - last_byte >= std::chrono::milliseconds(FEED_QUIET_MS)) p.decoder.FlushFeed();
    write_logo(p);
    write_lines(p);
  }
  p.decoder.FlushFeed();
  write_lines(p);
}

void open_files(Printer& p, const std::string& device) {
  p.transcript = SerialPrinterTranscript(device);
  p.logo_path = SerialPrinterLogo(device);
  p.qr_path = SerialPrinterQrPicture(device);
}

int run(const std::string& device) {
  Printer p;
  open_files(p, device);
  SimDevice sim;
  if (!OpenSimDevice("serialprinter", device, SerialPrinterSocket(device), sim)) return 1;
  Line out;
  out.pty = &sim.pty;
  serve(p, out, sim.listen_fd);
  CloseSimDevice(sim);
  return 0;
}

// "a.b.c.d:port" as a socket address; false when it is not one.
bool tcp_address(const std::string& text, sockaddr_in& a) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = text.substr(0, colon), port = text.substr(colon + 1);
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != port.npos)
    return false;
  const int number = std::stoi(port);
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(number));
  return number >= 1 && number <= 65535 && ::inet_pton(AF_INET, host.c_str(), &a.sin_addr) == 1;
}

int run_tcp(const std::string& device, const sockaddr_in& address) {
  Printer p;
  open_files(p, device);
  std::error_code ec;
  std::filesystem::create_directories(RootedPath("/sim"), ec);
  const std::string socket = SerialPrinterSocket(device);
  const int control_fd = OpenControlSocket(socket, "serialprinter");
  if (control_fd < 0) return 1;
  Line out;
  out.address = address;
  if (!out.listen_tcp()) {
    std::fprintf(stderr, "serialprinter: cannot listen on the TCP address given\n");
    ::close(control_fd);
    ::unlink(socket.c_str());
    return 1;
  }
  std::printf("serialprinter: listening, control %s\n", socket.c_str());
  std::fflush(stdout);
  serve(p, out, control_fd);
  out.hang_up();
  out.stop_listening();
  ::close(control_fd);
  ::unlink(socket.c_str());
  return 0;
}

void usage() {
  std::fprintf(stderr,
               "usage: serialprinter [--device /dev/ttyS0 | --tcp <address:port>]\n"
               "       serialprinter [--device /dev/ttyS0 | --tcp <address:port>] --control "
               "'<command>'\n"
               "JPOS_ROOT must name the simulated terminal's root folder.\n");
}

}  // namespace

int main(int argc, char** argv) {
  // --tcp is taken out here; the rest is the command line of every serial simulator.
  std::string tcp;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::string(argv[i]) == "--tcp" && i + 1 < argc) {
      tcp = argv[++i];
      continue;
    }
    rest.push_back(argv[i]);
  }
  SimArgs args;
  args.device = "/dev/ttyS0";
  sockaddr_in address{};
  if (!ParseSimArgs(static_cast<int>(rest.size()), rest.data(), args) ||
      (!tcp.empty() && !tcp_address(tcp, address))) {
    usage();
    return 2;
  }
  const std::string device =
      tcp.empty() ? args.device : "tcp-" + std::to_string(ntohs(address.sin_port));
  if (args.control)
    return ControlReplyStatus(
        SerialPrinterControl(device, args.command),
        "serialprinter: no printer answers for " + device + " under " + PlatformRoot());
  CatchStopSignals(on_signal);
  ::signal(SIGPIPE, SIG_IGN);  // a connection the register closed is noticed by its read
  return tcp.empty() ? run(device) : run_tcp(device, address);
}
