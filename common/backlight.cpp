// The display backlight (see backlight.h).
#include "common/backlight.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "common/platform_root.h"
#include "common/whole_file.h"

// The file must already exist, as there is no O_CREAT. O_TRUNC matters for a plain file: without
// it, 5 written over 99 would leave 59.
bool BacklightWrite(const std::string& path, int value) {
  std::string text = std::to_string(value);
  int fd = ::open(RootedPath(path).c_str(), O_WRONLY | O_TRUNC);
  bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // Runs before close, which could change errno.
  if (!ok) std::perror("write brightness");
  if (fd >= 0) ::close(fd);
  return ok;
}

bool BacklightRead(const std::string& path, int& value, const char* what) {
  // Zeroed and one byte longer than the read, so sscanf finds a terminator.
  char text[33] = {};
  long n = ReadFileStart(RootedPath(path), text, sizeof text - 1);
  if (n < 0) {
    std::perror(what);
    return false;
  }
  // Stays 0 when the text holds no number, which still counts as success.
  value = 0;
  std::sscanf(text, "%i", &value);
  return true;
}

int BacklightLevel(const int table[9], int value) {
  for (int i = 1; i <= 8; ++i)
    if (table[i] == value) return i;
  return 8;
}
