// The one clock of both programs (see clock.h).
#include "common/clock.h"

#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "common/platform_root.h"
#include "common/whole_file.h"

namespace {

// The manual clock: its tick and calendar both move with `manual_ms`.
std::atomic<bool> manual{false};
std::atomic<std::uint64_t> manual_ms{0};
std::atomic<unsigned> manual_step{1};
std::atomic<std::int64_t> manual_calendar_base{0};  // calendar seconds at manual_ms 0

// Offset of the calendar to the host's, in seconds (under a root).
// The calendar is read and set from the main thread and the controller thread: the offset
// file is read once and written by one thread at a time.
std::atomic<std::int64_t> calendar_offset{0};
std::once_flag offset_loaded;
std::mutex offset_file_lock;

// Settings of the calendar: counted, and made one at a time, so that taking the board's time
// can be refused atomically when a setting came in between.
std::mutex setting_lock;
std::atomic<std::uint32_t> generation{0};

std::string offset_file() {
  return RootedPath("/sim/clock_offset");
}

void load_offset() {
  std::call_once(offset_loaded, [] {
    if (!UnderRoot()) return;
    std::ifstream in(offset_file());
    long long v = 0;
    if (in >> v) calendar_offset.store(v);
  });
}

std::uint64_t manual_read() {
  return manual_ms.fetch_add(manual_step.load());
}

}  // namespace

std::uint64_t ClockTickMs() {
  if (manual.load()) return manual_read();
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::time_t ClockCalendar() {
  if (manual.load())
    return static_cast<std::time_t>(manual_calendar_base.load() +
                                    static_cast<std::int64_t>(manual_ms.load() / 1000));
  load_offset();
  return std::time(nullptr) + static_cast<std::time_t>(calendar_offset.load());
}

namespace {

// Sets the calendar; the caller holds setting_lock.
bool set_calendar(std::time_t when) {
  if (manual.load()) {
    manual_calendar_base.store(static_cast<std::int64_t>(when) -
                               static_cast<std::int64_t>(manual_ms.load() / 1000));
    return true;
  }
  if (UnderRoot()) {
    load_offset();
    std::int64_t offset = static_cast<std::int64_t>(when) - std::time(nullptr);
    calendar_offset.store(offset);
    std::lock_guard<std::mutex> lock(offset_file_lock);
    std::string path = offset_file();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // A file that cannot be written leaves the clock set; it only will not survive a restart.
    std::string text = std::to_string(offset) + "\n";
    WriteWholeFileUnlessSame(path, text.data(), text.size());
    return true;
  }
  struct timeval tv {};
  tv.tv_sec = when;
  return settimeofday(&tv, nullptr) == 0;
}

}  // namespace

bool ClockSetCalendar(std::time_t when) {
  std::lock_guard<std::mutex> lock(setting_lock);
  bool set = set_calendar(when);
  // Counted after the new time stands: who reads the new count reads the new time.
  generation.fetch_add(1, std::memory_order_release);
  return set;
}

std::uint32_t ClockGeneration() {
  return generation.load(std::memory_order_acquire);
}

bool ClockAdoptCalendar(std::time_t when, std::uint32_t expected) {
  std::lock_guard<std::mutex> lock(setting_lock);
  if (generation.load(std::memory_order_acquire) != expected) return false;
  return set_calendar(when);
}

void ClockManual(std::time_t calendar, unsigned step_ms) {
  manual_ms.store(0);
  manual_step.store(step_ms);
  manual_calendar_base.store(static_cast<std::int64_t>(calendar));
  manual.store(true);
}

void ClockAdvance(std::uint64_t ms) {
  manual_ms.fetch_add(ms);
}

void ClockReal() {
  manual.store(false);
}

bool ClockIsManual() {
  return manual.load();
}
