// Pseudo-terminals standing in for serial lines (see pty.h).
#include "sim/lib/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "common/platform_root.h"
#include "common/whole_file.h"

namespace {

// The "<path>.online" file of a device path under the root, as the register reads it.
std::string online_file(const std::string& rooted_device) {
  return rooted_device + ".online";
}

}  // namespace

SimPty OpenSimPty(const std::string& device) {
  return OpenSimPtyAt(RootedPath(device));
}

SimPty OpenSimPtyAt(const std::string& link) {
  SimPty p;
  // O_NOCTTY keeps the new terminal from becoming the simulator's controlling terminal. Until
  // p.master is set further down, an early return hands back master -1.
  int m = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (m < 0) return p;
  if (::grantpt(m) != 0 || ::unlockpt(m) != 0) {
    ::close(m);
    return p;
  }
  char name[128];
  if (::ptsname_r(m, name, sizeof name) != 0) {
    ::close(m);
    return p;
  }
  struct termios t;
  if (::tcgetattr(m, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(m, TCSANOW, &t);
  }
  ::fcntl(m, F_SETFL, ::fcntl(m, F_GETFL) | O_NONBLOCK);
  // The slave can be opened only once grantpt and unlockpt have succeeded. If this open fails,
  // hold stays -1 and the pair is still returned.
  int hold = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (hold >= 0 && ::tcgetattr(hold, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(hold, TCSANOW, &t);
  }
  p.master = m;
  p.hold = hold;
  p.slave = name;
  p.link = link;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(p.link).parent_path(), ec);
  // create_symlink fails on a name that already exists, so the old link has to go first. Passing
  // ec keeps these calls from throwing on a file system error.
  std::filesystem::remove(p.link, ec);
  std::filesystem::create_symlink(p.slave, p.link, ec);
  return p;
}

void CloseSimPty(SimPty& pty) {
  if (pty.hold >= 0) ::close(pty.hold);
  if (pty.master >= 0) ::close(pty.master);
  // With both ends at -1 a second call skips the closes; by then the same numbers may belong to
  // other open files.
  pty.hold = -1;
  pty.master = -1;
  std::error_code ec;
  // A pair that failed to open has an empty link, so nothing is removed for it.
  if (!pty.link.empty()) {
    std::filesystem::remove(pty.link, ec);
    std::filesystem::remove(online_file(pty.link), ec);
  }
}

void SetSimPtyOnLine(const SimPty& pty, bool on_line) {
  WriteWholeFile(online_file(pty.link), on_line ? "1\n" : "0\n", 2);
}

void WritePty(int master, const void* data, std::size_t length) {
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (done < length && std::chrono::steady_clock::now() < end) {
    ssize_t n = ::write(master, p + done, length - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else {
      // A full line and a failed write both come here. The 10 ms limit brings the loop back to its
      // deadline check.
      pollfd w{master, POLLOUT, 0};
      ::poll(&w, 1, 10);
    }
  }
}

void DrainPty(int master, std::string& out) {
  char buf[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    // A timeout of 0 returns at once when nothing is waiting, which ends the loop.
    if (::poll(&p, 1, 0) <= 0) break;
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
}
