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
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

std::string control(Printer& p, const SimPty& pty, const std::string& line, bool& quit) {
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
    return std::string("paper=") + paper_name(p.decoder.paper) +
           "\nslip=" + (p.decoder.slip_in ? "in" : "out") +
           "\nonline=" + (p.online ? "on" : "off") + "\nreceived=" + std::to_string(p.received) +
           "\nanswers=" + std::to_string(p.answers);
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
    p.online = arg == "on";
    SetSimPtyOnLine(pty, p.online);
    return "ok";
  }
  return "error: unknown command";
}

int run(const std::string& device) {
  Printer p;
  p.transcript = SerialPrinterTranscript(device);
  p.logo_path = SerialPrinterLogo(device);
  p.qr_path = SerialPrinterQrPicture(device);
  SimDevice sim;
  if (!OpenSimDevice("serialprinter", device, SerialPrinterSocket(device), sim)) return 1;
  const SimPty& pty = sim.pty;
  const int listen_fd = sim.listen_fd;

  auto last_byte = Clock::now();
  bool quit = false;
  while (!quit && stop_flag == 0) {
    pollfd fds[2] = {{pty.master, POLLIN, 0}, {listen_fd, POLLIN, 0}};
    ::poll(fds, 2, POLL_MS);
    if ((fds[0].revents & POLLIN) != 0) {
      unsigned char buf[512];
      ssize_t n = ::read(pty.master, buf, sizeof buf);
      std::string reply;
      for (ssize_t k = 0; k < n; ++k) {
        std::size_t before = reply.size();
        p.decoder.Feed(buf[k], reply);
        if (reply.size() != before) ++p.answers;
      }
      if (n > 0) {
        p.received += static_cast<unsigned long>(n);
        last_byte = Clock::now();
      }
      if (!reply.empty()) WritePty(pty.master, reply.data(), reply.size());
    }
    if ((fds[1].revents & POLLIN) != 0)
      ServeControlClient(listen_fd,
                         [&](const std::string& line) { return control(p, pty, line, quit); });
    if (Clock::now() - last_byte >= std::chrono::milliseconds(FEED_QUIET_MS)) p.decoder.FlushFeed();
    write_logo(p);
    write_lines(p);
  }
  p.decoder.FlushFeed();
  write_lines(p);
  CloseSimDevice(sim);
  return 0;
}

void usage() {
  std::fprintf(stderr,
               "usage: serialprinter [--device /dev/ttyS0]\n"
               "       serialprinter [--device /dev/ttyS0] --control '<command>'\n"
               "JPOS_ROOT must name the simulated terminal's root folder.\n");
}

}  // namespace

int main(int argc, char** argv) {
  SimArgs args;
  args.device = "/dev/ttyS0";
  if (!ParseSimArgs(argc, argv, args)) {
    usage();
    return 2;
  }
  const std::string& device = args.device;
  if (args.control)
    return ControlReplyStatus(
        SerialPrinterControl(device, args.command),
        "serialprinter: no printer answers for " + device + " under " + PlatformRoot());
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  return run(device);
}
