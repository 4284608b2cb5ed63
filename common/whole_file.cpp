// Files written whole (see whole_file.h).
#include "common/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/file_steps.h"

namespace {

// Closes a descriptor when it goes out of scope (also when a test stops the program in a
// step and the stop unwinds).
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool WriteWholeFile(const std::string& path, const void* data, std::size_t size) {
  std::string tmp = path + ".new";
  bool ok;
  {
    FdCloser f{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    if (f.fd < 0) return false;
    ok = StepWrite(f.fd, data, size) && StepSync(f.fd);
    ok = ::close(f.fd) == 0 && ok;
    f.fd = -1;
  }
  if (ok) ok = StepRename(tmp, path);
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  // The new name survives a power cut only once its folder is synced.
  return StepSyncFolder(path);
}

bool WriteWholeFileUnlessSame(const std::string& path, const void* data, std::size_t size) {
  // One byte more than the new content: a longer file differs.
  std::vector<char> held(size + 1);
  if (ReadFileStart(path, held.data(), held.size()) == static_cast<long>(size) &&
      (size == 0 || std::memcmp(held.data(), data, size) == 0))
    return true;
  return WriteWholeFile(path, data, size);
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
