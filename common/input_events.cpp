// Input events of the Linux input devices (see input_events.h).
#include "common/input_events.h"

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Turns the byte stream of a Linux input device into pointer positions, button states and queued
// reports. InputDevice::Read cuts the stream into whole events and passes each to the caller's
// handler. DecodeInputEvent applies one event to an InputState, which gathers movement and button
// changes, and at each EV_SYN pushes a snapshot of that state into the EventRing. Pop then takes
// the snapshots out, oldest first.
constexpr std::size_t EVENT_SIZE = sizeof(input_event);  // 24 on x86-64, 16 on the terminal
constexpr std::size_t READ_EVENTS = 64;                  // events taken by one read
// A cut event leaves at most EVENT_SIZE - 1 bytes, so this keeps the copy into carry within
// bounds.
static_assert(EVENT_SIZE <= sizeof(InputDevice::carry));

}  // namespace

void EventRing::Push(const InputState& s) {
  std::uint16_t* e = entry[tail];
  e[0] = 0;
  e[1] = static_cast<std::uint16_t>(s.x);
  e[2] = static_cast<std::uint16_t>(s.y);
  e[3] = s.button;
  raw[tail] = CalPoint{static_cast<std::int32_t>(s.raw_x), static_cast<std::int32_t>(s.raw_y)};
  tail = (tail + 1) % EVENT_RING_SIZE;
  // In a full ring the slot just written was the oldest entry, so head moves on with tail and
  // queued stays at 40.
  if (queued == EVENT_RING_SIZE) {
    head = (head + 1) % EVENT_RING_SIZE;  // the oldest is dropped
  } else {
    ++queued;
  }
}

bool EventRing::Pop(int& x, int& y, std::uint16_t& button, CalPoint* raw_point) {
  if (queued == 0) return false;
  const std::uint16_t* e = entry[head];
  x = e[1];
  y = e[2];
  button = e[3];
  if (raw_point != nullptr) *raw_point = raw[head];
  head = (head + 1) % EVENT_RING_SIZE;
  --queued;
  return true;
}

DeviceEventKind DecodeInputEvent(const DeviceEvent& ev, InputState& s, EventRing& ring,
                                 const CalMatrix& matrix, int width, int height) {
  switch (ev.type) {
    case EV_SYN:
      // Converting only at the report's end lets both axes arrive first. After a mouse movement x
      // and y are already pixels, and converting the old raw point would overwrite them.
      if (s.rel == 0) {
        const CalPoint raw{static_cast<std::int32_t>(s.raw_x), static_cast<std::int32_t>(s.raw_y)};
        const CalPoint p = TouchToScreen(raw, matrix, width, height);
        s.x = p.x;
        s.y = p.y;
      }
      ring.Push(s);
      return DeviceEventKind::Report;
    case EV_KEY:
      if (ev.code == INPUT_KEY_TOUCH || ev.code == INPUT_KEY_LEFT_BUTTON) {
        s.button = static_cast<std::uint16_t>(ev.value);
        return DeviceEventKind::Other;
      }
      return DeviceEventKind::Key;
    case EV_REL:
      s.rel = 1;
      if (ev.code == REL_X) {
        const long x = static_cast<long>(s.x) + ev.value;
        // A step that would leave the range is dropped whole, not clamped: at x = 5 a movement of
        // -10 leaves x at 5.
        if (x >= 1 && x < width) s.x = static_cast<int>(x);
      } else if (ev.code == REL_Y) {
        const long y = static_cast<long>(s.y) + ev.value;
        if (y >= 1 && y < height) s.y = static_cast<int>(y);
      }
      return DeviceEventKind::Other;
    case EV_ABS:
      s.rel = 0;
      if (ev.code == ABS_X) s.raw_x = static_cast<std::uint32_t>(ev.value / 4);
      if (ev.code == ABS_Y) s.raw_y = static_cast<std::uint32_t>(ev.value / 4);
      return DeviceEventKind::Other;
    default:
      return DeviceEventKind::Other;
  }
}

bool InputDevice::Open(const std::string& path) {
  // Closing first releases an earlier descriptor and drops its carried bytes, which would
  // otherwise be joined to the new device's first event.
  Close();
  fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  return fd >= 0;
}

void InputDevice::Close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  carry_length = 0;
}

int InputDevice::Read(const std::function<void(const DeviceEvent&)>& handle) {
  if (fd < 0) return 0;
  unsigned char buffer[READ_EVENTS * EVENT_SIZE];
  // The carried bytes go in front of the new ones. With 24-byte events, a read of 30 bytes hands
  // out one event and carries 6; the next 18 bytes complete the second.
  std::memcpy(buffer, carry, carry_length);
  std::size_t have = carry_length;
  carry_length = 0;
  ssize_t got = ::read(fd, buffer + have, sizeof buffer - have);
  // Having no data yet (EAGAIN) or an interrupted call is no failure and gives 0 events.
  const bool failed = got < 0 && errno != EAGAIN && errno != EINTR;
  if (got < 0) got = 0;
  have += static_cast<std::size_t>(got);
  const std::size_t whole = have / EVENT_SIZE * EVENT_SIZE;
  int events = 0;
  for (std::size_t at = 0; at < whole; at += EVENT_SIZE, ++events) {
    input_event ev;
    std::memcpy(&ev, buffer + at, EVENT_SIZE);
    handle(DeviceEvent{ev.type, ev.code, ev.value});
  }
  carry_length = have - whole;
  std::memcpy(carry, buffer + whole, carry_length);
  return failed ? -1 : events;
}
