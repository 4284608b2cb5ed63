// A service of the main loop that a wait inside it could enter again (a key run by the
// service waits for a printer, and the wait polls the same service) keeps a flag of its own:
// the service returns at once while the flag is set, and holds a ReentryGuard for as long as
// it is in work. The guard sets the flag and clears it on every way out, an early return or
// the unwinding of an exit included. The flag belongs to the main loop's thread alone; it is
// no lock between threads.
#pragma once

class ReentryGuard {
 public:
  explicit ReentryGuard(bool& in_work) : in_work_(in_work) { in_work_ = true; }
  ~ReentryGuard() { in_work_ = false; }
  ReentryGuard(const ReentryGuard&) = delete;
  ReentryGuard& operator=(const ReentryGuard&) = delete;

 private:
  bool& in_work_;
};
