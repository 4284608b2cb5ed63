// hotelsim: the hotel server of the register's room-charge link, simulated on a PC.
//
// It listens on TCP (--listen <address>:<port>, all addresses and port 2015 by default) and
// takes one request per connection: the bytes that came in the first read, appended as one
// line to $JPOS_ROOT/sim/hotelsim.txt (bytes outside 32-126 and "\" as \xNN). It answers an
// information or posting request ("J;I;" or "J;P;", the register id, the room, ...) with
// "J;T;<id>;<room>;<name>;<limit>" for a room it knows, "J;F;<id>;<room>" for any other,
// and closes the connection.
//
// Control interface: the Unix stream socket $JPOS_ROOT/sim/hotelsim.sock takes one command
// line per connection ("hotelsim --control '<command>'" from a shell):
//   room <n> <name> <limit>   the room is known (name without blanks, limit as sent)
//   reply <text>              the next request is answered with the text instead
//   replyhex <hex bytes>      the same with any bytes
//   silent                    the next request gets no answer (the connection stays open
//                             until the register closes it)
//   close                     the next connection is closed without an answer
//   state                     requests=<count>, connections=<open connections>, listening=1
//   ping                      ok
// SIGTERM and SIGINT end it; it removes its socket.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/platform_root.h"
#include "sim/lib/control.h"
#include "sim/lib/hex_text.h"

namespace {

constexpr int DEFAULT_PORT = 2015;
constexpr int POLL_MS = 20;
constexpr std::size_t REQUEST_MAX = 4096;

volatile sig_atomic_t stop_flag = 0;
void on_signal(int) {
  stop_flag = 1;
}

enum class Next { Answer, Reply, Silent, Close };

struct Room {
  std::string name, limit;
};

struct Hotel {
  std::map<std::string, Room> rooms;
  Next next = Next::Answer;
  std::string reply;
  unsigned long requests = 0;
  std::vector<int> open;  // connections waiting for their request (or left silent)
  std::vector<int> silent;
};

std::vector<std::string> fields(const std::string& text) {
  std::vector<std::string> f;
  std::string::size_type at = 0;
  for (;;) {
    const auto end = text.find(';', at);
    f.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return f;
    at = end + 1;
  }
}

std::string answer_of(const Hotel& h, const std::string& request) {
  const std::vector<std::string> f = fields(request);
  const std::string id = f.size() > 2 ? f[2] : "";
  const std::string room = f.size() > 3 ? f[3] : "";
  const auto known = h.rooms.find(room);
  if (f.size() >= 4 && f[0] == "J" && (f[1] == "I" || f[1] == "P") && known != h.rooms.end())
    return "J;T;" + id + ";" + room + ";" + known->second.name + ";" + known->second.limit;
  return "J;F;" + id + ";" + room;
}

void note(const std::string& line) {
  if (FILE* f = std::fopen(RootedPath("/sim/hotelsim.txt").c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// Serves a connection whose request came; false while nothing came yet.
bool serve(Hotel& h, int c) {
  std::uint8_t buf[REQUEST_MAX];
  const ssize_t n = ::recv(c, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0) return false;
  if (n == 0) {
    ::close(c);
    return true;
  }
  const std::string request(buf, buf + n);
  ++h.requests;
  note(EscapedText(buf, static_cast<std::size_t>(n)));
  const Next next = h.next;
  h.next = Next::Answer;
  if (next == Next::Silent) {
    h.silent.push_back(c);
    return true;
  }
  if (next != Next::Close) {
    const std::string a = next == Next::Reply ? h.reply : answer_of(h, request);
    ::send(c, a.data(), a.size(), MSG_NOSIGNAL);
  }
  ::close(c);
  return true;
}

std::string command(Hotel& h, const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  std::string rest;
  std::getline(in >> std::ws, rest);
  if (cmd == "ping") return "ok";
  if (cmd == "room") {
    std::string n, name, limit;
    if (!(std::istringstream(rest) >> n >> name >> limit)) return "error: room <n> <name> <limit>";
    h.rooms[n] = Room{name, limit};
    return "ok";
  }
  if (cmd == "reply" || cmd == "replyhex") {
    h.reply = rest;
    if (cmd == "replyhex") {
      std::vector<std::uint8_t> bytes;
      if (!ParseHex(rest, bytes)) return "error: replyhex <hex bytes>";
      h.reply.assign(bytes.begin(), bytes.end());
    }
    h.next = Next::Reply;
    return "ok";
  }
  if (cmd == "silent") {
    h.next = Next::Silent;
    return "ok";
  }
  if (cmd == "close") {
    h.next = Next::Close;
    return "ok";
  }
  if (cmd == "state")
    return "requests=" + std::to_string(h.requests) +
           "\nconnections=" + std::to_string(h.open.size() + h.silent.size()) + "\nlistening=1";
  return "error: unknown command";
}

bool listen_address(const std::string& text, sockaddr_in& a) {
  a = sockaddr_in{};
  a.sin_family = AF_INET;
  a.sin_port = htons(DEFAULT_PORT);
  if (text.empty()) return true;
  const auto colon = text.find(':');
  if (colon != std::string::npos) {
    const std::string port = text.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos)
      return false;
    const unsigned long p = std::stoul(port);
    if (p == 0 || p > 65535) return false;
    a.sin_port = htons(static_cast<std::uint16_t>(p));
  }
  const std::string host = text.substr(0, colon);
  return host.empty() || ::inet_pton(AF_INET, host.c_str(), &a.sin_addr) == 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string listen_text, control;
  bool control_mode = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--listen") {
      listen_text = argv[i + 1];
    } else if (arg == "--control") {
      control = argv[i + 1];
      control_mode = true;
    } else {
      argc = -1;
    }
  }
  sockaddr_in address{};
  if (argc < 0 || argc % 2 == 0 || !UnderRoot() || !listen_address(listen_text, address)) {
    std::fprintf(stderr,
                 "usage: hotelsim [--listen <address>:<port>]\n"
                 "       hotelsim --control '<command>'\n"
                 "JPOS_ROOT must name the simulated terminal's root folder.\n");
    return 2;
  }
  const std::string socket_path = RootedPath("/sim/hotelsim.sock");
  if (control_mode)
    return ControlReplyStatus(SimControl(socket_path, control),
                              "hotelsim: no hotel server answers under " + PlatformRoot());
  CatchStopSignals(on_signal);

  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(server, 8) != 0) {
    std::fprintf(stderr, "hotelsim: cannot listen on %s\n", listen_text.c_str());
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(RootedPath("/sim"), ec);
  const int listen_fd = OpenControlSocket(socket_path, "hotelsim");
  if (listen_fd < 0) return 1;
  std::printf("hotelsim: listening on port %d\n", ntohs(address.sin_port));
  std::fflush(stdout);

  Hotel h;
  while (stop_flag == 0) {
    std::vector<pollfd> fds = {{server, POLLIN, 0}, {listen_fd, POLLIN, 0}};
    for (int c : h.open) fds.push_back({c, POLLIN, 0});
    ::poll(fds.data(), fds.size(), POLL_MS);
    if ((fds[0].revents & POLLIN) != 0) {
      const int c = ::accept4(server, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (c >= 0) h.open.push_back(c);
    }
    if ((fds[1].revents & POLLIN) != 0)
      ServeControlClient(listen_fd, [&](const std::string& line) { return command(h, line); });
    std::vector<int> waiting;
    for (int c : h.open)
      if (!serve(h, c)) waiting.push_back(c);
    h.open = waiting;
    // A silent connection is closed once the register has closed its end.
    std::vector<int> still;
    for (int c : h.silent) {
      std::uint8_t b;
      const ssize_t n = ::recv(c, &b, 1, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
        ::close(c);
      else
        still.push_back(c);
    }
    h.silent = still;
  }
  ::close(listen_fd);
  ::unlink(socket_path.c_str());
  ::close(server);
  return 0;
}
