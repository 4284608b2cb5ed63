// Test support: a private X display and the X tools (see xdisplay.h).
#include "tests/support/xdisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "tests/support/program.h"

namespace {

constexpr const char* XVFB = "/usr/bin/Xvfb";
constexpr const char* XDOTOOL = "/usr/bin/xdotool";
constexpr const char* XWD = "/usr/bin/xwd";

std::uint32_t be32(const std::string& s, std::size_t at) {
  // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended into the higher
  // bits. The bytes 00 00 01 00 give 256 here and 65536 in le32.
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

std::uint32_t le32(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

// The 8-bit value of a colour channel under `mask`.
std::uint32_t channel(std::uint32_t pixel, std::uint32_t mask) {
  // __builtin_ctz is undefined for 0, so an empty mask is answered first.
  if (mask == 0) return 0;
  int shift = __builtin_ctz(mask);
  // With mask 0xFF00 the shift is 8, and pixel 0x123456 gives 0x34.
  return ((pixel & mask) >> shift) & 0xFF;
}

}  // namespace

XDisplay::XDisplay() {
  // The old value is saved before it is replaced, for the destructor; had_ tells an unset DISPLAY
  // from an empty one.
  if (const char* d = std::getenv("DISPLAY")) saved_ = d, had_ = true;
  int fds[2];
  if (::pipe(fds) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    // The server writes the display number it found free into the pipe.
    ::close(fds[0]);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    // The pipe's write end stays open across execl, and the server learns its number from
    // -displayfd.
    std::string fd = std::to_string(fds[1]);
    // -noreset: the server would start afresh whenever its last client left, and a window
    // opened just then could be lost.
    ::execl(XVFB, XVFB, "-displayfd", fd.c_str(), "-screen", "0", "2200x1700x24", "-nolisten",
            "tcp", "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  // The parent has closed its own write end by now, so a server that dies makes read return 0
  // rather than leave the loop waiting for the deadline. The digits come one at a time up to the
  // newline: "99" becomes ":99".
  std::string number;
  // Bounded far beyond a start on a busy machine (20 s were not enough beside a test run
  // at load 70 on two cores).
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
    // Waiting at most 100 ms at a time lets the loop check the deadline while the server is
    // silent.
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c;
    ssize_t n = ::read(fds[0], &c, 1);
    if (n <= 0) break;  // the server ended without a display
    if (c == '\n') {
      name_ = ":" + number;
      break;
    }
    number += c;
  }
  ::close(fds[0]);
  if (ok()) ::setenv("DISPLAY", name_.c_str(), 1);
}

XDisplay::~XDisplay() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // waitpid returns 0 while the server still runs, and otherwise collects it so that no zombie
    // stays. A server that outlives SIGTERM by ten seconds is killed, and the wait after that may
    // block.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= end) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // The variable belongs to the whole process, so later tests would otherwise look for a display
  // that has gone.
  if (had_)
    ::setenv("DISPLAY", saved_.c_str(), 1);
  else
    ::unsetenv("DISPLAY");
}

bool XDoTool(const std::vector<std::string>& args, std::string* out) {
  std::vector<std::string> argv{XDOTOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  int status;
  std::string text = RunTool(argv, status);
  // The output is handed over even when the tool failed, so callers must judge by the return
  // value.
  if (out != nullptr) *out = text;
  return status == 0;
}

unsigned long FindWindow(const std::string& name, int timeout_ms) {
  unsigned long id = 0;
  WaitFor(
      [&] {
        std::string out;
        XDoTool({"search", "--onlyvisible", "--name", name}, &out);
        // The search prints one window number per line and strtoul stops at the first line's end,
        // so the first match is taken. Empty output gives 0, which keeps the wait going and is
        // also the result after a timeout.
        id = std::strtoul(out.c_str(), nullptr, 10);
        return id != 0;
      },
      timeout_ms);
  return id;
}

bool WindowGeometry(unsigned long window, WindowBox& box) {
  std::string out;
  if (!XDoTool({"getwindowgeometry", "--shell", std::to_string(window)}, &out)) return false;
  std::istringstream in(out);
  std::string line;
  // Lines have the form WIDTH=800, and other keys are passed over. The count makes sure that all
  // four values came; on false, box may be partly filled.
  int found = 0;
  while (std::getline(in, line)) {
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    int v = std::atoi(line.c_str() + eq + 1);
    if (key == "X") box.x = v, ++found;
    if (key == "Y") box.y = v, ++found;
    if (key == "WIDTH") box.w = v, ++found;
    if (key == "HEIGHT") box.h = v, ++found;
  }
  return found == 4;
}

bool GrabWindow(unsigned long window, int& w, int& h, std::vector<std::uint32_t>& rgb) {
  int status;
  std::string d = RunTool({XWD, "-silent", "-id", std::to_string(window)}, status);
  // The dump's header: 25 big-endian 32-bit fields, the window's name, the colour table of
  // 12-byte entries, then the image.
  if (status != 0 || d.size() < 100) return false;
  const std::uint32_t header = be32(d, 0), width = be32(d, 16), height = be32(d, 20);
  const std::uint32_t byte_order = be32(d, 28), bits = be32(d, 44), line = be32(d, 48);
  const std::uint32_t red = be32(d, 56), green = be32(d, 60), blue = be32(d, 64);
  const std::uint32_t colours = be32(d, 76);
  // The first field is the header's length including the window's name: with 107 and 256 colours
  // the image starts at 107 + 3072 = 3179.
  const std::size_t at = header + static_cast<std::size_t>(colours) * 12;
  // Only 32-bit pixels are handled. The size check covers each row at its full stored length, so
  // the pixel reads below stay inside the dump.
  if (bits != 32 || width == 0 || height == 0 || line < width * 4 ||
      d.size() < at + static_cast<std::size_t>(line) * height)
    return false;
  w = static_cast<int>(width);
  h = static_cast<int>(height);
  rgb.assign(static_cast<std::size_t>(width) * height, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Rows are line bytes apart, which can be more than width * 4 when they are padded.
      const std::size_t p = at + static_cast<std::size_t>(y) * line + x * 4;
      // Byte order 0 means the lowest byte comes first; the header fields are big-endian either
      // way.
      std::uint32_t v = byte_order == 0 ? le32(d, p) : be32(d, p);
      // The masks from the header pick the channels, so the result is 0x00RRGGBB however the
      // server lays out its pixels.
      rgb[static_cast<std::size_t>(y) * width + x] =
          channel(v, red) << 16 | channel(v, green) << 8 | channel(v, blue);
    }
  }
  return true;
}
