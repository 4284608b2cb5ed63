// The main loop's wait for work (see loop_wait.h): one epoll set of the descriptors the loop
// serves, edge triggered, and an eventfd through which other threads end the wait.
#include "app/core/loop_wait.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/core/clock.h"

namespace {

struct Waiter {
  int set = -1;     // the epoll set
  int signal = -1;  // the eventfd of LoopSignal, itself in the set
};

// Made on first use and kept for the life of the program.
Waiter& waiter() {
  static Waiter w = [] {
    Waiter made;
    made.set = ::epoll_create1(EPOLL_CLOEXEC);
    made.signal = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (made.set >= 0 && made.signal >= 0) {
      epoll_event e{};
      e.events = EPOLLIN | EPOLLET;
      e.data.fd = made.signal;
      ::epoll_ctl(made.set, EPOLL_CTL_ADD, made.signal, &e);
    }
    return made;
  }();
  return w;
}

u32 due_ms = LOOP_WAIT_MAX_MS;  // main thread
std::atomic<std::uint64_t> waits{0}, wakeups{0}, collections{0};

// Descriptors below MARKED_FDS that were read empty since their last event (1); the others
// may have input. A larger descriptor always counts as readable.
constexpr int MARKED_FDS = 1024;
std::atomic<u8> drained[MARKED_FDS];
// The count of waits when each descriptor was last read empty (main thread), and whether it
// is in the wait's set (a descriptor the set refused is never quiet: no wait reports it).
std::uint64_t drained_at[MARKED_FDS];
std::atomic<u8> in_set[MARKED_FDS];
// Main thread: the steady millisecond of the last look at the events, and whether a look
// between waits saw input that the next wait must not sleep over.
std::int64_t looked_ms = -1;
bool pending = false;

std::int64_t steady_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void mark(int fd, bool readable) {
  if (fd >= 0 && fd < MARKED_FDS) drained[fd].store(readable ? 0 : 1, std::memory_order_relaxed);
}

// Marks the descriptors of `n` events readable, and empties the signal's counter.
void note(const epoll_event* ready, int n, int signal) {
  for (int i = 0; i < n; ++i) {
    if (ready[i].data.fd == signal) {
      std::uint64_t count = 0;
      [[maybe_unused]] ssize_t r = ::read(signal, &count, sizeof count);
    } else {
      mark(ready[i].data.fd, true);
    }
  }
}

// Milliseconds to the next second of the calendar (the register's calendar differs from the
// host's by whole seconds, so its seconds begin together).
u32 ms_to_next_second() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return static_cast<u32>(1000 - ms % 1000);
}

}  // namespace

void LoopWatch(int fd) {
  Waiter& w = waiter();
  if (fd < 0 || w.set < 0) return;
  epoll_event e{};
  e.events = EPOLLIN | EPOLLET;
  e.data.fd = fd;
  const bool added = ::epoll_ctl(w.set, EPOLL_CTL_ADD, fd, &e) == 0 ||
                     ::epoll_ctl(w.set, EPOLL_CTL_MOD, fd, &e) == 0;
  if (fd < MARKED_FDS) in_set[fd].store(added ? 1 : 0, std::memory_order_relaxed);
  mark(fd, true);  // input may have come before it joined
}

void LoopUnwatch(int fd) {
  Waiter& w = waiter();
  if (fd >= 0 && w.set >= 0) ::epoll_ctl(w.set, EPOLL_CTL_DEL, fd, nullptr);
  if (fd >= 0 && fd < MARKED_FDS) in_set[fd].store(0, std::memory_order_relaxed);
  mark(fd, true);
}

bool LoopReadable(int fd) {
  if (fd < 0 || fd >= MARKED_FDS) return true;
  if (drained[fd].load(std::memory_order_relaxed) == 0) return true;
  Waiter& w = waiter();
  const std::int64_t now = steady_ms();
  if (w.set < 0) return true;
  if (now == looked_ms) return false;
  // A wait inside an operation (or a busy loop) has not looked since: look now, without
  // waiting.
  looked_ms = now;
  collections.fetch_add(1, std::memory_order_relaxed);
  epoll_event ready[16];
  const int n = ::epoll_wait(w.set, ready, 16, 0);
  if (n > 0) {
    note(ready, n, w.signal);
    pending = true;
  }
  return drained[fd].load(std::memory_order_relaxed) == 0;
}

void LoopDrained(int fd) {
  mark(fd, false);
  if (fd >= 0 && fd < MARKED_FDS) drained_at[fd] = waits.load(std::memory_order_relaxed);
}

bool LoopQuiet(int fd) {
  if (fd < 0 || fd >= MARKED_FDS || drained[fd].load(std::memory_order_relaxed) == 0 ||
      in_set[fd].load(std::memory_order_relaxed) == 0)
    return false;
  if (drained_at[fd] >= waits.load(std::memory_order_relaxed)) return false;
  // Input that came after the wait (an answer to what an operation sent since) is looked
  // for at most once a millisecond, as for the sockets.
  return !LoopReadable(fd);
}

void LoopInputSeen(int fd) {
  mark(fd, true);
}

void LoopSignal() {
  Waiter& w = waiter();
  if (w.signal < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(w.signal, &one, sizeof one);
}

void LoopDueIn(u32 ms) {
  due_ms = std::min(due_ms, ms);
}

void LoopWait() {
  u32 timeout = std::min(due_ms, ms_to_next_second());
  due_ms = LOOP_WAIT_MAX_MS;
  if (pending) timeout = 0;  // input was seen since the last wait
  pending = false;
  if (ClockIsManual()) return;
  waits.fetch_add(1, std::memory_order_relaxed);
  Waiter& w = waiter();
  if (w.set < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
    return;
  }
  epoll_event ready[16];
  int n = ::epoll_wait(w.set, ready, 16, static_cast<int>(timeout));
  looked_ms = steady_ms();
  if (n <= 0) return;
  wakeups.fetch_add(1, std::memory_order_relaxed);
  note(ready, n, w.signal);
}

std::uint64_t LoopWaits() {
  return waits.load(std::memory_order_relaxed);
}
std::uint64_t LoopWakeups() {
  return wakeups.load(std::memory_order_relaxed);
}
std::uint64_t LoopCollections() {
  return collections.load(std::memory_order_relaxed);
}
