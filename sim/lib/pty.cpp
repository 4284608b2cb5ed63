// Pseudo-terminals standing in for serial lines (see pty.h).
#include "sim/lib/pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "common/platform_root.h"

SimPty OpenSimPty(const std::string& device) {
  SimPty p;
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
  int hold = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (hold >= 0 && ::tcgetattr(hold, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(hold, TCSANOW, &t);
  }
  p.master = m;
  p.hold = hold;
  p.slave = name;
  p.link = RootedPath(device);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(p.link).parent_path(), ec);
  std::filesystem::remove(p.link, ec);
  std::filesystem::create_symlink(p.slave, p.link, ec);
  return p;
}

void CloseSimPty(SimPty& pty) {
  if (pty.hold >= 0) ::close(pty.hold);
  if (pty.master >= 0) ::close(pty.master);
  pty.hold = -1;
  pty.master = -1;
  std::error_code ec;
  if (!pty.link.empty()) {
    std::filesystem::remove(pty.link, ec);
    std::filesystem::remove(SimPtyOnLineFile(pty.link), ec);
  }
}

std::string SimPtyOnLineFile(const std::string& rooted_device) {
  return rooted_device + ".online";
}

void SetSimPtyOnLine(const SimPty& pty, bool on_line) {
  std::string f = SimPtyOnLineFile(pty.link);
  std::string tmp = f + ".new";
  if (FILE* out = std::fopen(tmp.c_str(), "w")) {
    std::fputs(on_line ? "1\n" : "0\n", out);
    std::fclose(out);
    std::rename(tmp.c_str(), f.c_str());
  }
}
