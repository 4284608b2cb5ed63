// The framebuffer stand-in watched from outside (see fb_view.h).
#include "sim/lib/fb_view.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "common/platform_root.h"

namespace {

// Set while a copy from a mapping runs: a bus error (the file was cut short under the
// mapping) jumps back instead of ending the program. Volatile: the copies are library calls
// the optimiser knows not to read it, so it would otherwise drop the store before them.
thread_local sigjmp_buf* volatile bus_jump = nullptr;

void on_bus_error(int sig, siginfo_t*, void*) {
  // The pointer is thread-local and a fault is delivered to the thread that caused it, so the jump
  // lands in that thread's own copy. With no copy running, the default action is put back and the
  // signal raised again, which ends the program as usual.
  if (bus_jump != nullptr) siglongjmp(*bus_jump, 1);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void catch_bus_errors() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_sigaction = on_bus_error;
    // SA_NODEFER keeps SIGBUS unblocked inside the handler, so the raise there takes effect at
    // once.
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGBUS, &sa, nullptr);
  });
}

// The same file with the same size (its time changes as the register draws).
bool same_file(const FileStamp& a, const FileStamp& b) {
  return a.exists == b.exists && a.dev == b.dev && a.ino == b.ino && a.size == b.size;
}

}  // namespace

FileStamp StampOf(const std::string& path) {
  FileStamp s;
  struct stat st;
  // Any failure of stat gives the default stamp, so two checks of an absent file compare equal.
  if (::stat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

bool CopyMappedFrame(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, bool& changed) {
  catch_bus_errors();
  sigjmp_buf jump;
  // Returns 0 when set and 1 after a fault; the second argument makes the jump restore the signal
  // mask too. `changed` is left untouched on this path.
  if (sigsetjmp(jump, 1) != 0) {
    bus_jump = nullptr;
    return false;
  }
  bus_jump = &jump;
  bool differs = std::memcmp(src, dst, n) != 0;
  if (differs) std::memcpy(dst, src, n);
  // Must be cleared before returning: `jump` lives in this stack frame, and a later fault would
  // jump into a dead one.
  bus_jump = nullptr;
  changed = differs;
  return true;
}

FbView::FbView() : fb_path_(RootedPath("/dev/fb0")), conf_path_(RootedPath(FB_STANDIN_SETTINGS)) {}

FbView::~FbView() {
  unmap();
}

void FbView::unmap() {
  if (map_ != nullptr) ::munmap(const_cast<std::uint8_t*>(map_), length_);
  map_ = nullptr;
  length_ = 0;
}

// Expects no mapping to be held, since map_ is overwritten. Each early return leaves map_ null and
// the reason in note_.
void FbView::try_map(const FileStamp& fb) {
  const FbGeometry& g = geometry_;
  // 800x600 at 16 bits needs 800 * 600 * 16 / 8 = 960000 bytes.
  const std::size_t need = static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height) *
                           static_cast<std::size_t>(g.bpp) / 8;
  if (!fb.exists) {
    note_ = "no " + fb_path_ + " yet";
    return;
  }
  if (g.bpp != 16 && g.bpp != 32) {
    note_ = "a screen of " + std::to_string(g.bpp) + " bits per pixel is not shown";
    return;
  }
  if (static_cast<std::size_t>(fb.size) < need) {
    note_ = fb_path_ + " holds " + std::to_string(fb.size) + " bytes, a " +
            std::to_string(g.width) + "x" + std::to_string(g.height) + "x" + std::to_string(g.bpp) +
            " screen needs " + std::to_string(need);
    return;
  }
  int fd = ::open(fb_path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    note_ = fb_path_ + " cannot be read";
    return;
  }
  void* map = ::mmap(nullptr, need, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);  // the mapping stays
  if (map == MAP_FAILED) {
    note_ = fb_path_ + " cannot be mapped";
    return;
  }
  map_ = static_cast<const std::uint8_t*>(map);
  length_ = need;
  // The stamp dates from before the open, so a file replaced in between differs at the next Poll
  // and is mapped again.
  fb_stamp_ = fb;
  frame_.assign(need, 0);
  note_.clear();
}

bool FbView::Poll() {
  const bool was_showing = showing();
  const FbGeometry before = geometry_;
  bool new_map = false;

  FileStamp conf = StampOf(conf_path_);
  // The whole stamp counts here, time included, so settings rewritten at the same size are read
  // again. polled_ forces the first read even when the file is absent, as both stamps are then
  // equal.
  if (!polled_ || !(conf == conf_stamp_)) {
    conf_stamp_ = conf;
    FbGeometry g;
    std::string error;
    conf_ok_ = ReadFbStandInGeometry(g, error);
    if (!conf_ok_) note_ = error;
    if (!conf_ok_ || g.width != geometry_.width || g.height != geometry_.height ||
        g.bpp != geometry_.bpp)
      unmap();
    if (conf_ok_) geometry_ = g;
  }
  polled_ = true;

  FileStamp fb = StampOf(fb_path_);
  if (showing() && !same_file(fb, fb_stamp_)) unmap();
  // Skipped while the settings are bad, so their error stays in note_.
  if (!showing() && conf_ok_) {
    try_map(fb);
    new_map = showing();
  }

  bool changed = false;
  if (showing() && !CopyMappedFrame(map_, frame_.data(), length_, changed)) {
    unmap();
    note_ = fb_path_ + " was cut short";
  }
  // A new mapping counts even when nothing differs: frame_ starts as zeros, so an all-zero first
  // picture compares equal.
  if (showing() && (changed || new_map)) ++frames_;
  const bool geometry_changed = before.width != geometry_.width ||
                                before.height != geometry_.height || before.bpp != geometry_.bpp;
  return (showing() && (changed || new_map)) || showing() != was_showing || geometry_changed;
}
