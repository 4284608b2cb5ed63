// Touch, mouse and keyboard events of the Linux input devices "/dev/input/event0" to
// "event2", shared by the register and the service program: the devices and their reads,
// the decoding of each event into the touch state, and the ring of completed events.
//
// The devices deliver the machine's native struct input_event (24 bytes on x86-64, 16 on the
// terminal): time, u16 type, u16 code, i32 value. Under a root they are named pipes into
// which tools and tests write such records (sim/touchsim). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "common/touch_cal.h"

// The touch state the events build up.
struct InputState {
  std::uint32_t raw_x = 0, raw_y = 0;  // last absolute position: the device value / 4
  int x = 0, y = 0;                    // the pointer in screen pixels
  std::uint16_t button = 0;            // touch or left button: 1 down, 0 up
  std::uint16_t rel = 0;               // 1 while the last movement came from a mouse
};

// The ring of completed events: EVENT_RING_SIZE entries of (0, x, y, button), oldest first,
// each with the raw point it was made from; a write that finds the ring full drops the
// oldest entry.
inline constexpr int EVENT_RING_SIZE = 40;
struct EventRing {
  std::uint16_t entry[EVENT_RING_SIZE][4] = {};
  CalPoint raw[EVENT_RING_SIZE] = {};
  int head = 0, tail = 0, queued = 0;

  void Push(const InputState& s);
  // Takes the oldest entry out: false when the ring is empty.
  bool Pop(int& x, int& y, std::uint16_t& button, CalPoint* raw = nullptr);
  void Clear() { head = tail = queued = 0; }
};

// Key codes of the touch and of the left mouse button.
inline constexpr std::uint16_t INPUT_KEY_TOUCH = 330;
inline constexpr std::uint16_t INPUT_KEY_LEFT_BUTTON = 272;

struct DeviceEvent {
  std::uint16_t type = 0;
  std::uint16_t code = 0;
  std::int32_t value = 0;
};

// What an event was to the caller: a keyboard key (its code and value are the caller's to
// handle), the end of a report (queued in the ring) or anything else (already applied).
enum class DeviceEventKind { Other, Key, Report };

// Applies one event to `s`:
// - absolute (type 3): code 0 and 1 set raw_x and raw_y to value / 4; the movement counts
//   as absolute;
// - relative (type 2): code 0 and 1 move x and y by the value, taken only when the result is
//   at least 1 and below the screen's width (height); the movement counts as relative;
// - key (type 1): the touch (330) and the left mouse button (272) set the button state;
//   other codes are keyboard keys (Key);
// - report end (type 0): after an absolute movement the raw point becomes the screen point
//   (TouchToScreen with `matrix` on a width x height screen); then the position and button
//   go into the ring (Report).
DeviceEventKind DecodeInputEvent(const DeviceEvent& ev, InputState& s, EventRing& ring,
                                 const CalMatrix& matrix, int width, int height);

// One input device: its handle (negative: not open) and the bytes of an event that a read
// cut (a pipe may deliver part of a record).
struct InputDevice {
  int fd = -1;
  unsigned char carry[32] = {};
  std::size_t carry_length = 0;

  // Opens the device at `path` (a path of this machine) read-only and non-blocking; false
  // when it cannot be opened.
  bool Open(const std::string& path);
  void Close();
  // One non-blocking read of up to 64 events; `handle` gets every complete event in order,
  // a cut one is kept for the next read. The number of events handed out, or -1 when the
  // device failed (it stays open; the caller decides).
  int Read(const std::function<void(const DeviceEvent&)>& handle);
};
