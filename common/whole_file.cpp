// Files written whole (see whole_file.h).
#include "common/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

bool WriteWholeFile(const std::string& path, const void* data, std::size_t size) {
  std::string tmp = path + ".new";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bool ok = done == size && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

long ReadFileStart(const std::string& path, void* data, std::size_t size) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  char* p = static_cast<char*>(data);
  std::size_t done = 0;
  bool failed = false;
  while (done < size) {
    ssize_t n = ::read(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  int saved = errno;
  ::close(fd);
  errno = saved;
  return failed ? -1 : static_cast<long>(done);
}
