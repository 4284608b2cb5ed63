// The terminal's network on a PC: the namespace rule and the file of set-up commands.
#include "common/net_root.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/platform_root.h"

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool EthernetMayOpen() {
  if (!UnderRoot()) return true;
  struct stat own {
  }, other{};
  if (::stat("/proc/thread-self/ns/net", &own) != 0) return false;
  // Never process 1's (where that can be read: a container may hide it).
  if (::stat("/proc/1/ns/net", &other) == 0 && same_file(own, other)) return false;
  std::error_code ec;
  for (const auto& named : std::filesystem::directory_iterator(NAMED_NAMESPACES, ec))
    if (::stat(named.path().c_str(), &other) == 0 && same_file(own, other)) return true;
  return false;
}

bool NoteNetSetup(const std::string& line) {
  const std::filesystem::path path = RootedPath(NET_SETUP_FILE);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string text = line + "\n";
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && written;
}
