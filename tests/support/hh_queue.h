// Test support: the events waiting in the handheld order queue, as a test compares them.
#pragma once

#include <ostream>
#include <vector>

#include "app/core/memory.h"
#include "app/handheld/handheld.h"

// One queued event: its type and its 32-bit value.
struct QueuedEvent {
  u8 type;
  u32 value;
  friend bool operator==(const QueuedEvent&, const QueuedEvent&) = default;
};
inline std::ostream& operator<<(std::ostream& os, const QueuedEvent& e) {
  return os << "{" << int{e.type} << ", " << e.value << "}";
}
// The events from the queue's read index up to its write index, oldest first.
inline std::vector<QueuedEvent> QueuedEvents() {
  std::vector<QueuedEvent> out;
  for (u16 i = HH_Read; i != HH_Write; i = static_cast<u16>((i + 1) % HH_BUF_EVENTS)) {
    const u8* e = HH_Buf + i * HH_EVENT_SIZE;
    out.push_back(
        {e[0], static_cast<u32>(e[1] | e[2] << 8 | e[3] << 16) | static_cast<u32>(e[4]) << 24});
  }
  return out;
}
