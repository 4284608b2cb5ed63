// GPIO pins through sysfs (see gpio.h). Every path goes through the platform root.
#include "common/gpio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/platform_root.h"

namespace {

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
