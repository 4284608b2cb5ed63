// Touch and key events, the calibration file and the power checks (see input_event.h).
//
// File format: jpos.cal, the 36-byte calibration record of common/touch_cal.h, in the data
// folder.
#include "app/core/input_event.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/core/clock.h"
#include "app/core/hw_mlinux.h"
#include "app/core/loop_wait.h"
#include "app/core/lx_jctl.h"
#include "app/core/lx_vga.h"
#include "app/core/main.h"
#include "app/output/keypad.h"
#include "app/output/screen.h"
#include "common/gpio.h"
#include "common/platform_root.h"

// Last: its key-code macros (KEY_UP, KEY_DOWN) would hide the screen's colour names.
#include <linux/input.h>

int ev0_fd = -1, ev1_fd = -1, ev2_fd = -1;
u32 raw_x = 0, raw_y = 0;
int ev_x = 0, ev_y = 0;
u16 ev_button = 0, ev_rel = 0;
u16 mouse_info[MOUSE_RING][4];
CalMatrix J_Matrix;
u16 dv_pwr_button = 0;

namespace {

const char* const EV_id[3] = {"/dev/input/event0", "/dev/input/event1", "/dev/input/event2"};

constexpr std::size_t EVENT_SIZE = sizeof(input_event);  // 24 on x86-64, 16 on the terminal
constexpr std::size_t READ_EVENTS = 64;                  // events taken by one read

constexpr u16 KEY_CODE_TOUCH = 330;        // BTN_TOUCH
constexpr u16 KEY_CODE_LEFT_BUTTON = 272;  // BTN_LEFT
constexpr u16 USB_KEY_FLAG = 0x8000;

constexpr u16 POWER_WAIT_MS = 2000;
constexpr u8 FIRST_BOARD_WITH_BUTTON = 32;

// The bytes of an event that a read cut (a pipe may deliver part of a record), per device.
struct Carry {
  u8 bytes[EVENT_SIZE];
  std::size_t length = 0;
};
Carry carry[3];

int head = 0, tail = 0, queued = 0;

// The devices' paths under the root, made when the devices are first opened. A device that
// could not be opened is tried again at most once a second (a missing device costs nothing
// while the loop runs); one that hung up is opened again at once.
constexpr u16 RETRY_MS = 1000;
std::string ev_path[3];
bool open_failed[3] = {false, false, false};
u16 failed_at[3] = {0, 0, 0};

u16 power_fail_tick = 0;
bool button_noted = false;

int& handle_of(int n) {
  return n == 0 ? ev0_fd : n == 1 ? ev1_fd : ev2_fd;
}

int device_of(int handle) {
  for (int n = 0; n < 3; ++n)
    if (handle >= 0 && handle_of(n) == handle) return n;
  return -1;
}

void open_device(int n) {
  carry[n].length = 0;
  if (ev_path[n].empty()) ev_path[n] = RootedPath(EV_id[n]);
  int fd = ::open(ev_path[n].c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  handle_of(n) = fd;
  open_failed[n] = fd < 0;
  if (fd < 0)
    failed_at[n] = TimerRead();
  else
    LoopWatch(fd);
}

void close_device(int n) {
  int& fd = handle_of(n);
  if (fd >= 0) {
    LoopUnwatch(fd);
    ::close(fd);
  }
  fd = -1;
  carry[n].length = 0;
}

void queue_event() {
  u16* e = mouse_info[tail];
  e[0] = 0;
  e[1] = static_cast<u16>(ev_x);
  e[2] = static_cast<u16>(ev_y);
  e[3] = ev_button;
  tail = (tail + 1) % MOUSE_RING;
  if (queued == MOUSE_RING) {
    head = (head + 1) % MOUSE_RING;  // the oldest is dropped
  } else {
    ++queued;
  }
}

void process_event(const input_event& ev) {
  switch (ev.type) {
    case EV_SYN:
      if (ev_rel == 0) CheckCalibration();
      queue_event();
      break;
    case EV_KEY:
      if (ev.code == KEY_CODE_TOUCH || ev.code == KEY_CODE_LEFT_BUTTON) {
        ev_button = static_cast<u16>(ev.value);
      } else if (ev.value != 0) {
        Process_Qwerty(static_cast<u16>(ev.code ^ USB_KEY_FLAG));
      }
      break;
    case EV_REL:
      ev_rel = 1;
      if (ev.code == REL_X) {
        long x = static_cast<long>(ev_x) + ev.value;
        if (x >= 1 && x < VGA.width) ev_x = static_cast<int>(x);
      } else if (ev.code == REL_Y) {
        long y = static_cast<long>(ev_y) + ev.value;
        if (y >= 1 && y < VGA.height) ev_y = static_cast<int>(y);
      }
      break;
    case EV_ABS:
      ev_rel = 0;
      if (ev.code == ABS_X) raw_x = static_cast<u32>(ev.value / 4);
      if (ev.code == ABS_Y) raw_y = static_cast<u32>(ev.value / 4);
      break;
    default:
      break;
  }
}

int clamp_to(int v, int size) {
  return std::clamp(v, 0, std::max(size - 1, 0));
}

}  // namespace

int MouseInit() {
  for (int n = 0; n < 3; ++n) {
    close_device(n);
    ev_path[n] = RootedPath(EV_id[n]);
    open_device(n);
  }
  GetCalibration(0);
  return 1;
}

void MouseDeInit() {
  for (int n = 0; n < 3; ++n) close_device(n);
}

int HW_Check_Event(int n) {
  if (n < 0 || n > 2) return 0;
  int& fd = handle_of(n);
  if (fd >= 0) {
    // A device that hung up is opened again once nothing is left to read from it.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
        (p.revents & POLLIN) == 0)
      close_device(n);
  }
  if (fd < 0 && (!open_failed[n] || TimerCheck(failed_at[n]) >= RETRY_MS)) open_device(n);
  return fd;
}

void C_CheckEvent() {
  for (int n = 0; n < 3; ++n) {
    int fd = HW_Check_Event(n);
    if (fd >= 0) CheckEventInput(fd);
  }
}

void CheckEventInput(int handle) {
  int n = device_of(handle);
  u8 buffer[READ_EVENTS * EVENT_SIZE];
  std::size_t have = 0;
  if (n >= 0) {
    std::memcpy(buffer, carry[n].bytes, carry[n].length);
    have = carry[n].length;
    carry[n].length = 0;
  }
  ssize_t got = ::read(handle, buffer + have, sizeof buffer - have);
  if (got < 0) {
    // A device that is gone reports an error rather than a hang-up: open it again later.
    if (errno != EAGAIN && errno != EINTR && n >= 0) close_device(n);
    got = 0;
  }
  have += static_cast<std::size_t>(got);
  std::size_t whole = have / EVENT_SIZE * EVENT_SIZE;
  for (std::size_t at = 0; at < whole; at += EVENT_SIZE) {
    input_event ev;
    std::memcpy(&ev, buffer + at, EVENT_SIZE);
    process_event(ev);
  }
  if (n >= 0 && handle_of(n) >= 0) {
    carry[n].length = have - whole;
    std::memcpy(carry[n].bytes, buffer + whole, carry[n].length);
  }
  if (whole != 0) NoteActivity();
}

void HW_MouseGetPos(u16* button, int* x, int* y) {
  int px = ev_x, py = ev_y;
  u16 b = ev_button;
  if (queued > 0) {
    const u16* e = mouse_info[head];
    px = e[1];
    py = e[2];
    b = e[3];
    head = (head + 1) % MOUSE_RING;
    --queued;
  }
  if (button != nullptr) *button = b;
  if (x != nullptr) *x = clamp_to(px, VGA.width);
  if (y != nullptr) *y = clamp_to(py, VGA.height);
}

int HW_CheckInput() {
  // Power fail: the input reads low; an input that cannot be read means no power fail.
  if (PowerFailState == 0 && HAL_GPIO_ReadBit(POWER_FAIL_GPIO) == 0) {
    PowerFailState = 1;
    power_fail_tick = TimerRead();
  }
  if (PowerFailState != 0 && TimerCheck(power_fail_tick) > POWER_WAIT_MS) HW_Exit();
  // Power button: reads low while pressed; it counts from the first poll, not from the
  // arbitrary tick 0. An input that cannot be read means not pressed.
  if (dv_hw_version >= FIRST_BOARD_WITH_BUTTON) {
    if (HAL_GPIO_ReadBit(POWER_BUTTON_GPIO) != 0 || !button_noted) {
      dv_pwr_button = TimerRead();
      button_noted = true;
    } else if (TimerCheck(dv_pwr_button) > POWER_WAIT_MS) {
      HW_Exit();
    }
  }
  C_CheckEvent();
  J_Controller(2, IButton);
  return 0;
}

int GetCalibration(int save) {
  std::string path = DataFile("jpos.cal");
  if (save == 0) {
    J_Matrix.Divider = 0;
    CalMatrix m;
    switch (ReadCalFile(path, m)) {
      case CalFile::Valid:
        J_Matrix = m;
        return 1;
      case CalFile::Unreadable:  // a read error says nothing of the calibration: it is kept
        return 1;
      case CalFile::Missing:
      case CalFile::Bad:
        break;
    }
  }
  WriteCalFile(path, J_Matrix);  // a file that cannot be written is left alone
  return 1;
}

void CheckCalibration() {
  int w = VGA.width, h = VGA.height;
  CalPoint raw{static_cast<std::int32_t>(raw_x), static_cast<std::int32_t>(raw_y)};
  CalPoint screen;
  if (getDisplayPoint(&screen, &raw, &J_Matrix) != 0) {
    // The fixed mapping of an uncalibrated panel: raw 15..975 across, 40..980 down.
    int xp = raw.x < 15 ? 0 : raw.x <= 975 ? raw.x - 15 : 960;
    int yp = raw.y < 40 ? 0 : raw.y <= 980 ? raw.y - 40 : 940;
    screen.x = w * xp / 960;
    screen.y = h * yp / 940;
  }
  ev_x = clamp_to(screen.x, w);
  ev_y = clamp_to(screen.y, h);
}

int CheckTouch() {
  return 0;
}

void InputEventReset() {
  head = tail = queued = 0;
  PowerFailState = 0;
  button_noted = false;
  for (int n = 0; n < 3; ++n) {
    ev_path[n].clear();  // made again under the root in force
    open_failed[n] = false;
  }
}
