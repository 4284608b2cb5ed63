// The simulators' control sockets (see control.h).
#include "sim/lib/control.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "common/platform_root.h"

namespace {

// The path must fit with its closing NUL: 107 characters fit a 108-byte sun_path, 108 are refused
// rather than cut, since a cut path would name another socket.
bool socket_address(const std::string& path, sockaddr_un& addr) {
  addr = {};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Writes all of `text`; false when the peer went away.
bool send_all(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a vanished peer into
    // an error return; otherwise SIGPIPE would end the process by default.
    ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL);
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// The reply carries no length: it ends when the simulator closes the connection, as
// ReplyControlClient does.
std::string SimControl(const std::string& socket_path, const std::string& command, int timeout_ms) {
  sockaddr_un addr;
  if (!socket_address(socket_path, addr)) return {};
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      !send_all(fd, command + "\n")) {
    ::close(fd);
    return {};
  }
  std::string reply;
  // The deadline is fixed once, so a reply that trickles in cannot stretch the wait.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
                    end - std::chrono::steady_clock::now())
                    .count();
    // A reply cut off by the deadline is dropped whole, so the caller never takes half a state for
    // a full one.
    if (rest <= 0) {
      reply.clear();
      break;
    }
    pollfd pf{fd, POLLIN, 0};
    // A timeout and an interrupted poll both go back to the deadline check above.
    if (::poll(&pf, 1, static_cast<int>(rest)) <= 0) continue;
    char buf[1024];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  while (!reply.empty() && reply.back() == '\n') reply.pop_back();
  return reply;
}

int ControlReplyStatus(const std::string& reply, const std::string& missing) {
  if (reply.empty()) {
    std::fprintf(stderr, "%s\n", missing.c_str());
    return 1;
  }
  std::printf("%s\n", reply.c_str());
  return reply.rfind("error", 0) == 0 ? 1 : 0;
}

bool SimReady(const std::string& socket_path, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now())
                          .count();
    // At least 1 ms is passed on, so that even with timeout_ms 0 the simulator is asked once.
    if (SimControl(socket_path, "ping", static_cast<int>(std::max<long long>(rest, 1))) == "ok")
      return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    // A refused connection returns at once; the pause keeps this loop from spinning until the
    // socket exists.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::map<std::string, std::string> SimStateLines(const std::string& reply) {
  std::map<std::string, std::string> state;
  std::istringstream in(reply);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    // Split at the first '=', so "request=a=b" gives the value "a=b". Lines without '=' are
    // skipped, and a repeated key keeps its last value.
    if (eq != std::string::npos) state[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return state;
}

int OpenControlSocket(const std::string& path, const char* program) {
  sockaddr_un addr;
  if (!socket_address(path, addr)) {
    std::fprintf(stderr, "%s: socket path too long: %s\n", program, path.c_str());
    return -1;
  }
  ::unlink(path.c_str());
  // The old file is unlinked first because bind fails on an existing path. Non-blocking lets
  // AcceptControlClient return -1 when nobody waits.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void ServeControlClient(int listen_fd,
                        const std::function<std::string(const std::string&)>& handle) {
  std::string line;
  int c = AcceptControlClient(listen_fd, line);
  if (c >= 0) ReplyControlClient(c, handle(line));
}

int AcceptControlClient(int listen_fd, std::string& line) {
  line.clear();
  // On Linux the accepted socket does not inherit the listener's non-blocking mode, so the reads
  // below wait for the client.
  int c = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return -1;
  // The second applies to each one-byte read. On timeout or end of file, what has come so far is
  // taken as the command line.
  timeval tv{1, 0};
  ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char ch;
  while (line.size() < 4096 && ::read(c, &ch, 1) == 1 && ch != '\n') line += ch;
  return c;
}

void ReplyControlClient(int client, const std::string& reply) {
  if (client < 0) return;
  send_all(client, reply + "\n");
  ::close(client);
}

// "long 300" gives command "long", rest "300" and args {"300"}; a lone "ping" leaves rest and args
// empty.
ControlRequest SplitControlLine(const std::string& line) {
  ControlRequest r;
  std::istringstream in(line);
  in >> r.command;
  std::getline(in >> std::ws, r.rest);
  std::istringstream words(r.rest);
  for (std::string w; words >> w;) r.args.push_back(w);
  return r;
}

bool ParseSimArgs(int argc, char** argv, SimArgs& args) {
  if (!UnderRoot()) return false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Options come in pairs, so a last word without a value is refused before its name is looked
    // at.
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (arg == "--device") {
      args.device = value;
    } else if (arg == "--control") {
      args.command = value;
      args.control = true;
    } else {
      return false;
    }
  }
  return true;
}

bool OpenSimDevice(const char* program, const std::string& device, const std::string& socket,
                   SimDevice& sim) {
  std::error_code ec;
  std::filesystem::create_directories(RootedPath("/sim"), ec);
  sim.pty = OpenSimPty(device);
  if (sim.pty.master < 0) {
    std::fprintf(stderr, "%s: no pseudo-terminal for %s\n", program, device.c_str());
    return false;
  }
  SetSimPtyOnLine(sim.pty, true);
  sim.socket = socket;
  sim.listen_fd = OpenControlSocket(socket, program);
  if (sim.listen_fd < 0) {
    CloseSimPty(sim.pty);
    return false;
  }
  std::printf("%s: %s -> %s\n", program, sim.pty.link.c_str(), sim.pty.slave.c_str());
  // Standard output is buffered in blocks when it goes to a pipe or file; the flush lets a waiting
  // script see the line now.
  std::fflush(stdout);
  return true;
}

void CloseSimDevice(SimDevice& sim) {
  if (sim.listen_fd >= 0) ::close(sim.listen_fd);
  // Cleared so that a second call cannot close a descriptor number that has since been reused.
  sim.listen_fd = -1;
  ::unlink(sim.socket.c_str());
  CloseSimPty(sim.pty);
}

std::string SimDeviceFile(const std::string& program, const std::string& device,
                          const std::string& suffix) {
  std::string::size_type slash = device.find_last_of('/');
  // Only the last path component counts, so devices of the same name in different directories
  // share one file.
  std::string name = slash == std::string::npos ? device : device.substr(slash + 1);
  return RootedPath("/sim/" + program + "-" + name + suffix);
}

void CatchStopSignals(void (*handler)(int)) {
  // The flags stay zero: without SA_RESTART, a blocking read that the handler interrupts fails
  // with EINTR instead of resuming.
  struct sigaction sa {};
  sa.sa_handler = handler;
  ::sigaction(SIGTERM, &sa, nullptr);
  struct sigaction before {};
  ::sigaction(SIGINT, nullptr, &before);
  if (before.sa_handler != SIG_IGN) ::sigaction(SIGINT, &sa, nullptr);
}
