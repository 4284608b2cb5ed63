// Looking again for a device that is missing (an input device, the USB device serial line, a
// GPIO value file): it is tried again when the system reports that something appeared in its
// folder, not every so often, so that a register whose devices are not fitted makes no
// attempts while it idles.
//
// One inotify descriptor watches the folders of the missing devices. It is used only by a
// program whose main loop waits on it (DeviceLookInLoop); elsewhere, and for a device whose
// folder the system cannot report on (sysfs, procfs, a folder that cannot be watched) or that
// is there but could not be opened, the device is tried again by time. Main thread only.
#pragma once

#include <cstdint>
#include <string>

// What the main loop lends: adding a descriptor to its wait, asking whether the wait has
// reported input on it since it was last read empty, and telling it that a read found
// nothing (app/core/loop_wait.h).
struct DeviceLookLoop {
  void (*watch)(int fd);
  bool (*readable)(int fd);
  void (*drained)(int fd);
};
// From now on missing devices are looked for on the system's reports through `loop`.
void DeviceLookInLoop(const DeviceLookLoop& loop);

// One device's look-out.
class DeviceLook {
 public:
  // `retry_ms`: the time between tries where the system cannot report.
  explicit DeviceLook(int retry_ms) : retry_ms_(retry_ms) {}

  // Whether the device is worth trying to open now: true until an open is reported missed,
  // then once something has appeared in the watched folder (or retry_ms have passed).
  bool Due();
  // The open of `path` failed: its folder, or the nearest folder above it that exists, is
  // watched from now on.
  void Missed(const std::string& path);
  // The device was opened, or the root changed: the next Due is true.
  void Forget() { missed_ = false; }

 private:
  int retry_ms_;
  bool missed_ = false;
  int watch_ = -1;          // the watch of the folder; -1: by time
  std::uint64_t seen_ = 0;  // the folder's count of changes when the open failed
  std::uint64_t missed_at_ = 0;
};

// Test support: how many times a device that was missed was due again.
std::uint64_t DeviceLookRetries();
