// The counted file-system steps of the files that must survive a power cut (see
// file_steps.h).
#include "common/file_steps.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

// Passes each file-system step through one process-wide counter that can turn a chosen step into a
// failure, a full card or a stop. The public functions end in write_step or simple_step, which ask
// next_step once before the system call, so retries and partial writes do not count as further
// steps. A fault has to be set before the steps it is meant for, since setting it restarts the
// count.
std::atomic<long> step_count{0};
std::atomic<long> fault_step{0};
std::atomic<StepFault> fault_kind{StepFault::Fail};
std::atomic<void (*)()> stop_program{nullptr};

enum class Next { Go, Fail, Full, Stop };

// Counts one step (`write`: one that writes bytes) and tells what becomes of it.
Next next_step(bool write = false) {
  // fetch_add gives the old count, so the first step is 1 and a fault_step of 0 never matches.
  long n = step_count.fetch_add(1) + 1;
  long at = fault_step.load();
  StepFault kind = fault_kind.load();
  // With at = 3, a sync as step 3 goes on, while writes at steps 3, 4 and later fail. Without at >
  // 0, a cleared fault would still refuse every write.
  if (kind == StepFault::Full) return at > 0 && n >= at && write ? Next::Full : Next::Go;
  if (n != at) return Next::Go;
  return kind == StepFault::Stop ? Next::Stop : Next::Fail;
}

[[noreturn]] void stop_here() {
  if (void (*stop)() = stop_program.load(); stop != nullptr) stop();
  std::abort();  // a stop that returned: nothing may follow a power cut
}

bool failed(int error = EIO) {
  errno = error;
  return false;
}

// Writes `size` bytes at the position (at < 0) or at offset `at`, continuing after partial
// writes and interruptions.
bool write_all(int fd, const void* data, std::size_t size, off_t at) {
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = at < 0 ? ::write(fd, p + done, size - done)
                       : ::pwrite(fd, p + done, size - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A write that makes no progress becomes EIO; otherwise the loop would never end.
    if (n == 0) return failed();
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool write_step(int fd, const void* data, std::size_t size, off_t at) {
  switch (next_step(true)) {
    case Next::Fail:
      return failed();
    case Next::Full:
      return failed(ENOSPC);
    case Next::Stop:
      // Of 5 bytes, 2 are written. The result does not matter because stop_here never returns,
      // which also keeps this case from running into the next.
      write_all(fd, data, size / 2, at);
      stop_here();
    case Next::Go:
      break;
  }
  return write_all(fd, data, size, at);
}

// One step that is a single call: `call` returns 0 on success.
template <class Call>
bool simple_step(Call call) {
  switch (next_step()) {
    case Next::Fail:
      return failed();
    case Next::Stop:
      stop_here();
    // next_step gives Full only to writes, so it does not occur here.
    case Next::Full:
    case Next::Go:
      break;
  }
  int r;
  do r = call();
  while (r != 0 && errno == EINTR);
  return r == 0;
}

}  // namespace

void FileStepFaultAt(long n, StepFault fault, void (*stop)()) {
  fault_kind.store(fault);
  stop_program.store(stop);
  step_count.store(0);
  // Stored last, so a step that sees the new number also sees its kind and stop function.
  fault_step.store(n);
}

long FileStepCount() {
  return step_count.load();
}

bool StepWrite(int fd, const void* data, std::size_t size) {
  return write_step(fd, data, size, -1);
}

bool StepPwrite(int fd, const void* data, std::size_t size, off_t at) {
  return write_step(fd, data, size, at);
}

bool StepDataSync(int fd) {
  return simple_step([fd] { return ::fdatasync(fd); });
}

bool StepSync(int fd) {
  return simple_step([fd] { return ::fsync(fd); });
}

bool StepRename(const std::string& from, const std::string& to) {
  return simple_step([&] { return ::rename(from.c_str(), to.c_str()); });
}

bool StepSyncFolder(const std::string& file) {
  std::size_t slash = file.rfind('/');
  // "a.dat" gives ".", "/a.dat" gives "/" and "/x/a.dat" gives "/x".
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  return simple_step([&] {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    int r = ::fsync(fd);
    // close may change errno, which simple_step reads to decide on a retry; a retry opens the
    // folder again.
    int saved = errno;
    ::close(fd);
    errno = saved;
    return r;
  });
}

bool StepTruncate(int fd, off_t size) {
  return simple_step([fd, size] { return ::ftruncate(fd, size); });
}

bool StepRemove(const std::string& file) {
  return simple_step([&] { return ::unlink(file.c_str()) == 0 || errno == ENOENT ? 0 : -1; });
}
