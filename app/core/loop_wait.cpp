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
std::atomic<std::uint64_t> waits{0}, wakeups{0};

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
  if (::epoll_ctl(w.set, EPOLL_CTL_ADD, fd, &e) != 0) ::epoll_ctl(w.set, EPOLL_CTL_MOD, fd, &e);
}

void LoopUnwatch(int fd) {
  Waiter& w = waiter();
  if (fd >= 0 && w.set >= 0) ::epoll_ctl(w.set, EPOLL_CTL_DEL, fd, nullptr);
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
  if (ClockIsManual()) return;
  waits.fetch_add(1, std::memory_order_relaxed);
  Waiter& w = waiter();
  if (w.set < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
    return;
  }
  epoll_event ready[16];
  int n = ::epoll_wait(w.set, ready, 16, static_cast<int>(timeout));
  if (n <= 0) return;
  wakeups.fetch_add(1, std::memory_order_relaxed);
  std::uint64_t count = 0;
  [[maybe_unused]] ssize_t r = ::read(w.signal, &count, sizeof count);
}

std::uint64_t LoopWaits() {
  return waits.load(std::memory_order_relaxed);
}
std::uint64_t LoopWakeups() {
  return wakeups.load(std::memory_order_relaxed);
}
