// Looking again for a missing device on the system's reports (see device_look.h).
#include "common/device_look.h"

#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "common/clock.h"

namespace {

// What appears in a watched folder (a device node, a link, a named pipe, a folder on the way
// to the device), what makes a node there openable, and the folder itself going away.
constexpr std::uint32_t WATCHED =
    IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

struct Watcher {
  bool in_loop = false;
  DeviceLookLoop loop{};
  int fd = -1;  // the inotify descriptor, made on the first miss in the loop
  // Per watch: how many reports of its folder came (a watch whose folder went away keeps
  // its count and gets one more, so that its devices are looked for once more).
  std::unordered_map<int, std::uint64_t> changes;
  std::uint64_t retries = 0;
};

Watcher& watcher() {
  static Watcher w;
  return w;
}

// Takes the reports that came, when the main loop's wait says that some came.
void collect() {
  Watcher& w = watcher();
  if (w.fd < 0 || !w.loop.readable(w.fd)) return;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(w.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      inotify_event e;
      std::memcpy(&e, buffer + at, sizeof e);
      ++w.changes[e.wd];
      at += static_cast<ssize_t>(sizeof e + e.len);
    }
  }
  w.loop.drained(w.fd);
}

// Whether the system reports changes of the folder `dir`: not for the kernel's own
// file systems, whose entries come and go without a report.
bool reports_on(const std::string& dir) {
  struct statfs fs;
  if (::statfs(dir.c_str(), &fs) != 0) return false;
  return fs.f_type != SYSFS_MAGIC && fs.f_type != PROC_SUPER_MAGIC;
}

// A watch on the nearest folder of `path` that exists; -1 when there is none to watch.
int watch_folder_of(const std::string& path) {
  Watcher& w = watcher();
  if (!w.in_loop) return -1;
  if (w.fd < 0) {
    w.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (w.fd < 0) return -1;
    w.loop.watch(w.fd);
  }
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  for (;;) {
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) break;
    if (!dir.has_relative_path()) return -1;
    dir = dir.parent_path();
  }
  if (!reports_on(dir.string())) return -1;
  const int wd = ::inotify_add_watch(w.fd, dir.c_str(), WATCHED);
  if (wd >= 0) w.changes.try_emplace(wd, 0);
  return wd;
}

}  // namespace

void DeviceLookInLoop(const DeviceLookLoop& loop) {
  Watcher& w = watcher();
  w.loop = loop;
  w.in_loop = loop.watch != nullptr && loop.readable != nullptr && loop.drained != nullptr;
  if (w.in_loop && w.fd >= 0) w.loop.watch(w.fd);
}

bool DeviceLook::Due() {
  if (!missed_) return true;
  bool due;
  if (watch_ < 0) {
    due = ClockTickMs() - missed_at_ >= static_cast<std::uint64_t>(retry_ms_);
  } else {
    collect();
    due = watcher().changes[watch_] != seen_;
  }
  if (due) {
    missed_ = false;
    ++watcher().retries;
  }
  return due;
}

void DeviceLook::Missed(const std::string& path) {
  missed_ = true;
  missed_at_ = ClockTickMs();
  watch_ = watch_folder_of(path);
  if (watch_ < 0) return;
  collect();  // what came before this miss is no news of the device
  seen_ = watcher().changes[watch_];
  // A device that is there although its open failed (not ready, no right to it), or that
  // appeared before its folder was watched, is tried again by time.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) watch_ = -1;
}

std::uint64_t DeviceLookRetries() {
  return watcher().retries;
}
