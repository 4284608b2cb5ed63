// The framework of the payment-terminal simulators (see terminal_sim.h): the line, the queue
// of the terminal's messages with its repeats, the transcript and the control verbs.
#include "sim/lib/terminal_sim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "common/platform_root.h"
#include "sim/lib/control.h"
#include "sim/lib/hex_text.h"
#include "sim/lib/pty.h"

namespace {

// Plays a payment terminal on a pseudo-terminal or a TCP port, in one loop (`run`) that polls the
// line, the control socket and the listening socket. Bytes read go through Receive to the
// protocol, whose Serve may queue messages; Tick frames the front one and send_frame sends it. One
// queued message is under way at a time: waiting_ack_ holds the rest back until its frame is
// acknowledged, waiting_answer_ until the protocol calls AnswerCame. The shared control verbs
// mostly set flags, counters or bytes that these steps use up later.
constexpr std::uint8_t ACK = 0x06, NAK = 0x15;
constexpr int POLL_MS = 10;

// The signal handler does no more than store this flag; `run` looks at it once a round and then
// closes down in the normal way.
volatile sig_atomic_t stop_flag = 0;
void on_signal(int) {
  stop_flag = 1;
}

// The steady clock keeps a change of the system time from hurrying or delaying a resend.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string hex(const SimBytes& b) {
  return HexText(b.data(), b.size(), " ");
}

// The name of the simulator's files: the device's, or "tcp<port>".
std::string line_name(const TerminalSimArgs& args) {
  // This is the port asked for, not the one the system picked: with --port 0 the files are named
  // "tcp0", and a control call must give --port 0 as well.
  return args.port >= 0 ? "tcp" + std::to_string(args.port) : args.device;
}

}  // namespace

TerminalSim::TerminalSim(std::unique_ptr<TerminalProtocol> protocol, std::string transcript)
    : protocol_(std::move(protocol)), transcript_(std::move(transcript)) {}

void TerminalSim::Note(const std::string& line) const {
  // Opened and closed for each line, so a reader sees the line as soon as Note returns. If the
  // file cannot be opened, the line is dropped.
  if (FILE* f = std::fopen(transcript_.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

void TerminalSim::write(const SimBytes& bytes) const {
  if (!silent_ && !bytes.empty() && out >= 0) WritePty(out, bytes.data(), bytes.size());
}

void TerminalSim::Queue(SimBytes message, bool wants_answer) {
  queue_.push_back({std::move(message), wants_answer});
}

void TerminalSim::send_frame() {
  SimBytes f = frame_;
  // frame_ keeps its right check; the spoiled frame is built afresh from the message, which stays
  // at the front of the queue until its ACK. After "badcheck 1" the first send is wrong and the
  // resend is right.
  if (bad_left_ > 0) {
    --bad_left_;
    f = protocol_->Frame(queue_.front().message, true);
  }
  write(f);
  ++frames_out_;
  ++sends_;
  sent_at_ms_ = now_ms();
  if (protocol_->acks) {
    waiting_ack_ = true;
    return;
  }
  // Without ACKs the message is done once written. wants_answer must be read before the pop
  // destroys the entry.
  waiting_answer_ = queue_.front().wants_answer;
  queue_.pop_front();
}

// A whole frame of the register: NAK for a wrong check or when told to, else ACK and the
// protocol's answer.
void TerminalSim::message_done(TerminalInput input, const SimBytes& message) {
  ++frames_in_;
  // Comes before the NAK count, so a frame with a wrong check does not use up one of the "nak <n>"
  // refusals.
  if (input == TerminalInput::BadCheck) {
    ++bad_in_;
    Note("< bad check");
    if (protocol_->acks) {
      ++naks_out_;
      write({NAK});
    }
    return;
  }
  if (nak_left_ > 0) {
    --nak_left_;
    ++naks_out_;
    Note("> NAK");
    write({NAK});
    return;
  }
  // Leaves before_ and raw_ untouched, so they wait for the first good frame after "approve".
  if (silent_) return;
  if (!before_.empty()) {
    // This frame bypasses the queue: it is sent once, and no resend or wait is set up for it.
    const SimBytes f = protocol_->Frame(before_, false);
    Note("> before the ACK " + hex(f));
    ++frames_out_;
    write(f);
    before_.clear();
  }
  if (protocol_->acks) write(protocol_->AckBytes());
  Note("< " + hex(message));
  // The raw bytes replace the answer completely: Serve is not called, so the protocol does not
  // learn of this message.
  if (!raw_.empty()) {
    Note("> raw " + hex(raw_));
    write(raw_);
    raw_.clear();
    return;
  }
  protocol_->Serve(*this, message);
}

void TerminalSim::Receive(const std::uint8_t* bytes, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    const TerminalInput input = protocol_->Feed(bytes[k], message_);
    switch (input) {
      case TerminalInput::None:
        break;
      case TerminalInput::Ack:
        // An ACK that nothing waits for is ignored; without this test front() could be called on
        // an empty queue.
        if (waiting_ack_) {
          waiting_ack_ = false;
          waiting_answer_ = queue_.front().wants_answer;
          queue_.pop_front();
        }
        break;
      case TerminalInput::Nak:
        ++naks_in_;
        Note("< NAK");
        // After the last send the register has given up the exchange: nothing goes again.
        if (waiting_ack_ && sends_ < protocol_->sends) {
          send_frame();
        } else if (waiting_ack_) {
          waiting_ack_ = waiting_answer_ = false;
          queue_.clear();
        }
        break;
      case TerminalInput::Message:
      case TerminalInput::BadCheck:
        message_done(input, message_);
        break;
    }
  }
}

void TerminalSim::Tick() {
  // A frame not acknowledged in time goes again; after the last send the exchange is given
  // up.
  if (waiting_ack_ && now_ms() - sent_at_ms_ >= protocol_->ack_wait_ms) {
    // With the defaults (5000 ms, 3 sends) a frame goes out at about 0, 5 and 10 seconds and is
    // given up at 15.
    if (sends_ < protocol_->sends) {
      send_frame();
    } else {
      waiting_ack_ = waiting_answer_ = false;
      queue_.clear();
    }
  }
  // The next message goes out when nothing is on the way.
  if (!waiting_ack_ && !waiting_answer_ && queue_.empty() && !silent_) protocol_->Idle(*this);
  // Tested again because Idle may just have queued something. The wait for an answer has no time
  // limit here, unlike the wait for an ACK.
  if (waiting_ack_ || waiting_answer_ || queue_.empty() || silent_) return;
  frame_ = protocol_->Frame(queue_.front().message, false);
  Note("> " + hex(queue_.front().message));
  // Must be reset before send_frame, which counts this first send as 1.
  sends_ = 0;
  send_frame();
}

void TerminalSim::Connected() {
  // Cleared before the protocol is told, so that a greeting it queues in Connected survives.
  queue_.clear();
  waiting_ack_ = waiting_answer_ = false;
  protocol_->Connected(*this);
}

bool TerminalSim::TakeReplug() {
  const bool r = replug_;
  replug_ = false;
  return r;
}

bool TerminalSim::TakeHangup() {
  // With ACKs a message leaves the queue only when acknowledged or given up, so the connection is
  // not ended while the last one is still on its way.
  if (!hangup_ || !queue_.empty()) return false;
  hangup_ = false;
  return true;
}

std::string TerminalSim::Control(const std::string& line, bool& quit) {
  std::string cmd = line, arg;
  if (auto sp = line.find(' '); sp != std::string::npos) {
    cmd = line.substr(0, sp);
    arg = line.substr(sp + 1);
  }
  // Parses the whole argument or fails and leaves `result` as it was. stoi stops at the first
  // character that is no digit, so "5x" is caught by comparing `used` with the length; an empty
  // argument throws.
  auto number = [&arg](int low, int high, int& result) {
    try {
      std::size_t used = 0;
      const int n = std::stoi(arg, &used);
      if (used != arg.size() || n < low || n > high) return false;
      result = n;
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
    decline_ = 0;
    silent_ = false;
    return "ok";
  }
  if (cmd == "silent") {
    silent_ = true;
    return "ok";
  }
  if (cmd == "replug") {
    if (port >= 0) return "error: replug needs a device";
    replug_ = true;
    return "ok";
  }
  if (cmd == "decline") {
    // A protocol whose codes are wider than a byte takes the verb itself.
    if (std::string own = protocol_->Control(*this, cmd, arg); !own.empty()) return own;
    // The range starts at 1 because a decline_ of 0 means approved.
    return number(1, 255, decline_) ? "ok" : "error: decline <1-255>";
  }
  if (cmd == "badcheck" || cmd == "badcrc")
    return number(0, 1000, bad_left_) ? "ok" : "error: " + cmd + " <n>";
  if (cmd == "nak") return number(0, 1000, nak_left_) ? "ok" : "error: nak <n>";
  if (cmd == "send") {
    SimBytes message;
    if (!ParseHex(arg, message) || message.empty()) return "error: send <hex bytes>";
    Queue(std::move(message), false);
    return "ok";
  }
  if (cmd == "before" || cmd == "raw") {
    SimBytes& bytes = cmd == "raw" ? raw_ : before_;
    // Bytes set earlier and not yet used are replaced, and a wrong argument drops them too.
    bytes.clear();
    if (!ParseHex(arg, bytes) || bytes.empty()) {
      bytes.clear();
      return "error: " + cmd + " <hex bytes>";
    }
    return "ok";
  }
  // The protocol is asked after the shared verbs above but before "state", so a reply of its own
  // to "state" would take the place of the lines below.
  if (std::string own = protocol_->Control(*this, cmd, arg); !own.empty()) return own;
  if (cmd == "state") {
    std::string s =
        protocol_->State() + "frames_in=" + std::to_string(frames_in_) +
        "\nframes_out=" + std::to_string(frames_out_) + "\nbad_in=" + std::to_string(bad_in_) +
        "\nnaks_in=" + std::to_string(naks_in_) + "\nnaks_out=" + std::to_string(naks_out_) +
        "\nqueued=" + std::to_string(queue_.size()) + "\nmode=" +
        (silent_         ? "silent"
         : decline_ != 0 ? "decline"
                         : "approve");
    if (port >= 0) s += "\nport=" + std::to_string(port);
    return s;
  }
  return "error: unknown command";
}

bool ParseTerminalSimArgs(int argc, char** argv, TerminalSimArgs& args) {
  if (!UnderRoot()) return false;
  bool device = false;
  // Options are taken in pairs of name and value; a single argument left over is not looked at
  // here but fails the parity test at the end.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i], value = argv[i + 1];
    if (arg == "--protocol") {
      args.protocol = value;
    } else if (arg == "--device") {
      args.device = value;
      device = true;
    } else if (arg == "--port") {
      try {
        std::size_t used = 0;
        args.port = std::stoi(value, &used);
        if (used != value.size() || args.port < 0 || args.port > 65535) return false;
      } catch (...) {
        return false;
      }
    } else if (arg == "--control") {
      args.command = value;
      args.control = true;
    } else {
      return false;
    }
  }
  // argc counts the program name, so complete pairs make it odd: "--port 0" gives 3, "--port"
  // alone 2. Device and port exclude each other in whichever order they come.
  return argc % 2 == 1 && !(device && args.port >= 0);
}

namespace {

// The listening TCP socket on 127.0.0.1:`port` (non-blocking), its port in `port`; -1 when
// it cannot be made.
int listen_tcp(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Lets a restarted simulator bind its port again while old connections linger in TIME_WAIT.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  socklen_t size = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    ::close(fd);
    return -1;
  }
  // When port 0 was asked for, getsockname has filled in the one the system picked.
  port = ntohs(addr.sin_port);
  return fd;
}

// The terminal on a pseudo-terminal or a TCP port until the end.
int run(const char* program, const TerminalSimArgs& args,
        std::unique_ptr<TerminalProtocol> protocol) {
  const std::string name = line_name(args);
  TerminalSim t(std::move(protocol), SimDeviceFile(program, name, ".txt"));
  SimDevice sim;
  int listen_fd = -1, client = -1;
  if (args.port < 0) {
    if (!OpenSimDevice(program, args.device, SimDeviceFile(program, name, ".sock"), sim)) return 1;
    t.out = sim.pty.master;
  } else {
    int port = args.port;
    listen_fd = listen_tcp(port);
    if (listen_fd < 0) {
      std::fprintf(stderr, "%s: cannot listen on port %d\n", program, args.port);
      return 1;
    }
    std::error_code ec;
    // The socket file needs its directory. An error is not looked at here, as opening the socket
    // then fails.
    std::filesystem::create_directories(RootedPath("/sim"), ec);
    sim.socket = SimDeviceFile(program, name, ".sock");
    sim.listen_fd = OpenControlSocket(sim.socket, program);
    if (sim.listen_fd < 0) {
      ::close(listen_fd);
      return 1;
    }
    t.port = port;
    std::printf("%s: tcp 127.0.0.1:%d\n", program, port);
    // Flushed so that a program reading this output through a pipe learns the port at once.
    std::fflush(stdout);
  }
  bool quit = false;
  while (!quit && stop_flag == 0) {
    // The line: the pseudo-terminal, or the TCP client (a new one replaces the old).
    const int line = args.port < 0 ? sim.pty.master : client;
    // poll skips a negative descriptor, so the first slot may stay empty while no TCP client is
    // connected. The timeout keeps Tick running when no input comes.
    pollfd fds[3] = {{line, POLLIN, 0}, {sim.listen_fd, POLLIN, 0}, {listen_fd, POLLIN, 0}};
    ::poll(fds, listen_fd >= 0 ? 3 : 2, POLL_MS);
    if (line >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      std::uint8_t buf[512];
      const ssize_t n = ::read(line, buf, sizeof buf);
      if (n > 0) {
        t.Receive(buf, static_cast<std::size_t>(n));
      } else if (line == client && n == 0) {
        ::close(client);
        client = t.out = -1;
      }
    }
    if ((fds[1].revents & POLLIN) != 0)
      ServeControlClient(sim.listen_fd,
                         [&](const std::string& command) { return t.Control(command, quit); });
    if (t.TakeReplug()) {
      // The line goes away (the register's end hangs up) and a new one takes its place.
      t.Note("replug");
      CloseSimPty(sim.pty);
      sim.pty = OpenSimPty(args.device);
      SetSimPtyOnLine(sim.pty, true);
      // The new pseudo-terminal has another descriptor, so `out` must follow it before Connected
      // lets the protocol write.
      t.out = sim.pty.master;
      t.Connected();
    }
    if (listen_fd >= 0 && (fds[2].revents & POLLIN) != 0) {
      const int c = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (c >= 0) {
        if (client >= 0) ::close(client);
        client = t.out = c;
        t.Connected();
      }
    }
    // Runs after the input was handled, so an answer queued in this round can go out in the same
    // round, and before the hang-up test, which needs an empty queue.
    t.Tick();
    // TakeHangup is called first, so on a device the request is used up without effect.
    if (t.TakeHangup() && client >= 0) {
      t.Note("hang-up");
      ::close(client);
      client = t.out = -1;
    }
  }
  if (client >= 0) ::close(client);
  if (listen_fd >= 0) ::close(listen_fd);
  CloseSimDevice(sim);
  return 0;
}

}  // namespace

int RunTerminalSim(const char* program, const TerminalSimArgs& args) {
  const std::string name = line_name(args);
  // Returns before the protocol is looked up, so a control call needs no valid --protocol, only
  // the device or port the running simulator was started with.
  if (args.control)
    return ControlReplyStatus(
        SimControl(SimDeviceFile(program, name, ".sock"), args.command),
        std::string(program) + ": no terminal answers for " + name + " under " + PlatformRoot());
  std::unique_ptr<TerminalProtocol> protocol = MakeTerminalProtocol(args.protocol);
  if (protocol == nullptr) {
    std::fprintf(stderr, "%s: no protocol \"%s\" (%s)\n", program, args.protocol.c_str(),
                 TerminalProtocolNames().c_str());
    return 2;
  }
  CatchStopSignals(on_signal);
  ::signal(SIGPIPE, SIG_IGN);  // a TCP client gone: the write fails, the simulator goes on
  return run(program, args, std::move(protocol));
}
