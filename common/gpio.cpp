// GPIO pins through sysfs (see gpio.h). Every path goes through the platform root.
#include "common/gpio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/clock.h"
#include "common/platform_root.h"

namespace {

constexpr std::uint64_t LOOK_AGAIN_MS = 1000;

std::string pin_file(int pin, const char* leaf) {
  return RootedPath("/sys/class/gpio/gpio" + std::to_string(pin) + "/" + leaf);
}

// Writes `text` to the sysfs file `path`; prints `what` with the system's reason on failure.
int write_text(const std::string& path, const std::string& text, const char* what) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::perror(what);
    return -1;
  }
  ssize_t n = ::write(fd, text.data(), text.size());
  ::close(fd);
  if (n != static_cast<ssize_t>(text.size())) {
    std::perror(what);
    return -1;
  }
  return 0;
}

}  // namespace

int HAL_GPIO_Init(int pin, int out) {
  if (write_text(RootedPath("/sys/class/gpio/export"), std::to_string(pin), "gpio/export") != 0)
    return -1;
  // The kernel makes the pin's folder on export; under a root the stand-in does.
  if (UnderRoot()) {
    std::error_code ec;
    std::filesystem::create_directories(pin_file(pin, ""), ec);
  }
  write_text(pin_file(pin, "direction"), out != 0 ? "out" : "in", "gpio/direction");
  return 0;
}

void HAL_GPIO_DeInit(int pin) {
  write_text(RootedPath("/sys/class/gpio/unexport"), std::to_string(pin), "gpio/unexport");
}

int HAL_GPIO_ReadBit(int pin) {
  int fd = ::open(pin_file(pin, "value").c_str(), O_RDONLY);
  if (fd < 0) return 1;
  char c = 0;
  ssize_t n = ::read(fd, &c, 1);
  ::close(fd);
  if (n < 0) std::perror("gpio/get-value");
  if (n != 1) return 1;
  return c == '0' ? 0 : 1;
}

int HAL_GPIO_WriteBit(int pin, int v) {
  return write_text(pin_file(pin, "value"), v != 0 ? "1" : "0", "gpio/set-value");
}

int gpio_set_edge(int pin, const char* edge) {
  return write_text(pin_file(pin, "edge"), edge, "gpio/set-edge");
}

int gpio_fd_open(int pin) {
  int fd = ::open(pin_file(pin, "value").c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) std::perror("gpio/fd_open");
  return fd;
}

GpioInput::GpioInput(int pin, int interval_ms)
    : pin_(pin), interval_ms_(interval_ms), look_(static_cast<int>(LOOK_AGAIN_MS)) {}

GpioInput::~GpioInput() {
  Reset();
}

void GpioInput::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  level_ = 1;
  read_ = false;
  missing_ = false;
  look_.Forget();
}

int GpioInput::Level() {
  const std::uint64_t now = ClockTickMs();
  if (read_) {
    if (missing_ ? !look_.Due() : now - read_at_ < static_cast<std::uint64_t>(interval_ms_))
      return level_;
  }
  read_ = true;
  read_at_ = now;
  // The file under the root in force (a test process changes roots).
  const std::string path = pin_file(pin_, "value");
  if (fd_ >= 0 && path != path_) {
    ::close(fd_);
    fd_ = -1;
  }
  path_ = path;
  if (fd_ < 0) fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  char c = 0;
  if (fd_ < 0 || ::pread(fd_, &c, 1, 0) != 1) {
    // Gone or empty: high, and opened afresh when it is looked for again.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    missing_ = true;
    look_.Missed(path);
    level_ = 1;
    return level_;
  }
  missing_ = false;
  level_ = c == '0' ? 0 : 1;
  return level_;
}
