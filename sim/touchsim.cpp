// touchsim: presses the screen and the keys of a register running under a root.
//
// It writes the machine's native struct input_event records (24 bytes on x86-64) into the
// named pipe that stands in for an input device, $JPOS_ROOT/dev/input/eventN, creating the
// pipe when it is missing. The register opens the pipes on its event poll; touchsim waits
// (up to -w milliseconds) for it to do so.
#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/fb_standin.h"
#include "common/platform_root.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: touchsim [-d DEVICE] [-w MS] COMMAND [ARGS] [COMMAND [ARGS] ...]\n"
               "Writes input events into $JPOS_ROOT/dev/input/event<DEVICE> (default 0).\n"
               "  tap X Y     touch the panel at raw position X Y (device units) and lift\n"
               "  at X Y      touch screen pixel X Y of an uncalibrated register and lift\n"
               "              (screen size from $JPOS_ROOT/sim/fb0.conf)\n"
               "  down X Y    put a finger down at raw position X Y\n"
               "  up          lift the finger\n"
               "  move DX DY  move a mouse by DX, DY pixels\n"
               "  click       press and release the left mouse button\n"
               "  key CODE    press and release a keyboard key (Linux key code, 28 = Enter)\n"
               "  sleep MS    wait MS milliseconds\n"
               "-w MS: how long to wait for the register to open the pipe (default 5000).\n");
}

bool parse_int(const char* text, long& out) {
  if (text == nullptr || *text == 0) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtol(text, &end, 10);
  return errno == 0 && *end == 0;
}

struct Writer {
  std::string path;
  int fd = -1;

  // Opens the pipe for writing once the register reads it; false after `wait_ms`.
  bool open(long wait_ms) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      if (::mkfifo(path.c_str(), 0666) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "touchsim: cannot create %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return false;
      }
    } else if (!S_ISFIFO(st.st_mode)) {
      std::fprintf(stderr, "touchsim: %s is not a named pipe\n", path.c_str());
      return false;
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
      fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) break;
      if (errno != ENXIO || std::chrono::steady_clock::now() >= end) {
        std::fprintf(stderr, "touchsim: no register reads %s\n", path.c_str());
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return true;
  }

  // One record in one write, so that it reaches the reader whole.
  bool event(unsigned type, unsigned code, int value) {
    input_event ev{};
    ::gettimeofday(&ev.time, nullptr);
    ev.type = static_cast<__u16>(type);
    ev.code = static_cast<__u16>(code);
    ev.value = value;
    ssize_t n;
    do {
      n = ::write(fd, &ev, sizeof ev);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(sizeof ev)) {
      std::fprintf(stderr, "touchsim: writing %s failed\n", path.c_str());
      return false;
    }
    return true;
  }

  bool sync() { return event(EV_SYN, SYN_REPORT, 0); }
  bool touch(long x, long y, int down) {
    return event(EV_ABS, ABS_X, static_cast<int>(x)) && event(EV_ABS, ABS_Y, static_cast<int>(y)) &&
           event(EV_KEY, BTN_TOUCH, down) && sync();
  }
};

// The raw device value that an uncalibrated register maps to screen pixel `pixel` of
// `size` pixels: the panel spans raw/4 values `low` .. `low` + `span`.
long raw_for_pixel(long pixel, long size, long low, long span) {
  if (pixel < 0) pixel = 0;
  if (pixel >= size) pixel = size - 1;
  long q = (pixel * span + size - 1) / size;
  return (q + low) * 4;
}

}  // namespace

int main(int argc, char** argv) {
  int device = 0;
  long wait_ms = 5000;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; i += 2) {
    long v;
    if (i + 1 >= argc || !parse_int(argv[i + 1], v)) {
      usage();
      return 2;
    }
    if (std::strcmp(argv[i], "-d") == 0 && v >= 0 && v <= 2) {
      device = static_cast<int>(v);
    } else if (std::strcmp(argv[i], "-w") == 0 && v >= 0) {
      wait_ms = v;
    } else {
      usage();
      return 2;
    }
  }
  if (i >= argc) {
    usage();
    return 2;
  }
  if (!UnderRoot()) {
    std::fprintf(stderr, "touchsim: JPOS_ROOT is not set\n");
    return 2;
  }
  // Check the whole command line before writing anything.
  struct Step {
    std::string name;
    long a = 0, b = 0;
  };
  std::vector<Step> steps;
  for (; i < argc; ++i) {
    Step s{argv[i]};
    int args = s.name == "tap" || s.name == "at" || s.name == "down" || s.name == "move" ? 2
               : s.name == "key" || s.name == "sleep"                                    ? 1
               : s.name == "up" || s.name == "click"                                     ? 0
                                                                                         : -1;
    if (args < 0 || i + args > argc - 1) {
      std::fprintf(stderr, "touchsim: bad command \"%s\"\n", argv[i]);
      usage();
      return 2;
    }
    if ((args >= 1 && !parse_int(argv[i + 1], s.a)) ||
        (args == 2 && !parse_int(argv[i + 2], s.b))) {
      std::fprintf(stderr, "touchsim: \"%s\" takes %d number(s)\n", argv[i], args);
      return 2;
    }
    i += args;
    steps.push_back(s);
  }
  FbGeometry screen;
  std::string error;
  if (!ReadFbStandInGeometry(screen, error)) {
    std::fprintf(stderr, "touchsim: %s\n", error.c_str());
    return 2;
  }
  Writer w;
  w.path = RootedPath("/dev/input/event" + std::to_string(device));
  if (!w.open(wait_ms)) return 1;
  bool ok = true;
  for (const Step& s : steps) {
    if (!ok) break;
    if (s.name == "tap") {
      ok = w.touch(s.a, s.b, 1) && w.touch(s.a, s.b, 0);
    } else if (s.name == "at") {
      long rx = raw_for_pixel(s.a, screen.width, 15, 960);
      long ry = raw_for_pixel(s.b, screen.height, 40, 940);
      ok = w.touch(rx, ry, 1) && w.touch(rx, ry, 0);
    } else if (s.name == "down") {
      ok = w.touch(s.a, s.b, 1);
    } else if (s.name == "up") {
      ok = w.event(EV_KEY, BTN_TOUCH, 0) && w.sync();
    } else if (s.name == "move") {
      ok = w.event(EV_REL, REL_X, static_cast<int>(s.a)) &&
           w.event(EV_REL, REL_Y, static_cast<int>(s.b)) && w.sync();
    } else if (s.name == "click") {
      ok = w.event(EV_KEY, BTN_LEFT, 1) && w.sync() && w.event(EV_KEY, BTN_LEFT, 0) && w.sync();
    } else if (s.name == "key") {
      ok = w.event(EV_KEY, static_cast<unsigned>(s.a), 1) && w.sync() &&
           w.event(EV_KEY, static_cast<unsigned>(s.a), 0) && w.sync();
    } else if (s.name == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(s.a));
    }
  }
  ::close(w.fd);
  return ok ? 0 : 1;
}
