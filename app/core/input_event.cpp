// Touch and key events, the calibration file and the power checks (see input_event.h).
//
// File format: jpos.cal, the 36-byte calibration record of common/touch_cal.h, in the data
// folder.
#include "app/core/input_event.h"

#include <poll.h>

#include <algorithm>
#include <string>

#include "app/core/clock.h"
#include "app/core/hw_mlinux.h"
#include "app/core/loop_wait.h"
#include "app/core/lx_jctl.h"
#include "app/core/lx_vga.h"
#include "app/core/main.h"
#include "app/output/keypad.h"
#include "app/output/screen.h"
#include "common/device_look.h"
#include "common/gpio.h"
#include "common/input_events.h"
#include "common/platform_root.h"

namespace {

InputDevice devices[3];
InputState input;
EventRing ring;
CalPoint last_raw;  // the raw point of the event handed out last

}  // namespace

int &ev0_fd = devices[0].fd, &ev1_fd = devices[1].fd, &ev2_fd = devices[2].fd;
u32 &raw_x = input.raw_x, &raw_y = input.raw_y;
int &ev_x = input.x, &ev_y = input.y;
u16 &ev_button = input.button, &ev_rel = input.rel;
u16 (&mouse_info)[MOUSE_RING][4] = ring.entry;
CalMatrix J_Matrix;
u16 dv_pwr_button = 0;

namespace {

const char* const EV_id[3] = {"/dev/input/event0", "/dev/input/event1", "/dev/input/event2"};

constexpr u16 USB_KEY_FLAG = 0x8000;

constexpr u16 POWER_WAIT_MS = 2000;
constexpr u8 FIRST_BOARD_WITH_BUTTON = 32;
constexpr u8 IBUTTON_ON_READER = 0x01;  // JCT_Status byte 1 bit 0: a key is on the reader

// The devices' paths under the root, made when the devices are first opened. A device that
// could not be opened is tried again when something appears in its folder (at most once a
// second where the system cannot say so), so that a missing device costs nothing while the
// loop runs; one that hung up is opened again at once. An open device is one of the
// descriptors the main loop waits on.
constexpr int RETRY_MS = 1000;
std::string ev_path[3];
DeviceLook looks[3] = {DeviceLook(RETRY_MS), DeviceLook(RETRY_MS), DeviceLook(RETRY_MS)};

u16 power_fail_tick = 0;
bool button_noted = false;

// Both inputs are asked with every touch poll, which a report runs for every line it prints:
// their files stay open and are read every few milliseconds.
constexpr int GPIO_READ_MS = 5;
GpioInput power_fail_input(POWER_FAIL_GPIO, GPIO_READ_MS);
GpioInput power_button_input(POWER_BUTTON_GPIO, GPIO_READ_MS);

int device_of(int handle) {
  for (int n = 0; n < 3; ++n)
    if (handle >= 0 && devices[n].fd == handle) return n;
  return -1;
}

void close_device(int n) {
  LoopUnwatch(devices[n].fd);
  devices[n].Close();
}

void open_device(int n) {
  close_device(n);
  if (ev_path[n].empty()) ev_path[n] = RootedPath(EV_id[n]);
  if (devices[n].Open(ev_path[n])) {
    looks[n].Forget();
    LoopWatch(devices[n].fd);
  } else {
    looks[n].Missed(ev_path[n]);
  }
}

void process_event(const DeviceEvent& ev) {
  if (DecodeInputEvent(ev, input, ring, J_Matrix, VGA.width, VGA.height) == DeviceEventKind::Key &&
      ev.value != 0)
    Process_Qwerty(static_cast<u16>(ev.code ^ USB_KEY_FLAG));
}

}  // namespace

int MouseInit() {
  for (int n = 0; n < 3; ++n) {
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
  InputDevice& d = devices[n];
  // An open device is not looked at while it is quiet: read empty before the main loop's
  // last wait, which reported nothing on it (input or a hang-up).
  if (d.fd >= 0 && !LoopQuiet(d.fd)) {
    // A device that hung up is opened again once nothing is left to read from it.
    pollfd p{d.fd, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
        (p.revents & POLLIN) == 0)
      close_device(n);
  }
  if (d.fd < 0 && looks[n].Due()) open_device(n);
  return d.fd;
}

void C_CheckEvent() {
  for (int n = 0; n < 3; ++n) {
    int fd = HW_Check_Event(n);
    if (fd >= 0 && !LoopQuiet(fd)) CheckEventInput(fd);
  }
}

void CheckEventInput(int handle) {
  const int n = device_of(handle);
  InputDevice other;
  InputDevice& d = n >= 0 ? devices[n] : other;
  if (n < 0) other.fd = handle;
  const int events = d.Read(process_event);
  // A read that brought no whole event found the device empty (the rest of a cut event
  // arrives as new input): it is not read again before the loop's wait reports input.
  if (events == 0 && n >= 0) LoopDrained(handle);
  // A device that is gone reports an error rather than a hang-up: open it again later.
  if (events < 0 && n >= 0) close_device(n);
  if (n < 0) other.fd = -1;  // not ours to close
  if (events > 0) NoteActivity();
}

void HW_MouseGetPos(u16* button, int* x, int* y) {
  int px = ev_x, py = ev_y;
  u16 b = ev_button;
  last_raw = CalPoint{static_cast<std::int32_t>(raw_x), static_cast<std::int32_t>(raw_y)};
  ring.Pop(px, py, b, &last_raw);
  if (button != nullptr) *button = b;
  if (x != nullptr) *x = std::clamp(px, 0, std::max(VGA.width - 1, 0));
  if (y != nullptr) *y = std::clamp(py, 0, std::max(VGA.height - 1, 0));
}

CalPoint HW_MouseGetRaw() {
  return last_raw;
}

int HW_CheckInput() {
  // Power fail: the input reads low; an input that cannot be read means no power fail.
  if (PowerFailState == 0 && power_fail_input.Level() == 0) {
    PowerFailState = 1;
    power_fail_tick = TimerRead();
  }
  if (PowerFailState != 0 && TimerCheck(power_fail_tick) > POWER_WAIT_MS) HW_Exit();
  // Power button: reads low while pressed; it counts from the first poll, not from the
  // arbitrary tick 0. An input that cannot be read means not pressed.
  if (dv_hw_version >= FIRST_BOARD_WITH_BUTTON) {
    if (power_button_input.Level() != 0 || !button_noted) {
      dv_pwr_button = TimerRead();
      button_noted = true;
    } else if (TimerCheck(dv_pwr_button) > POWER_WAIT_MS) {
      HW_Exit();
    }
  }
  C_CheckEvent();
  // The board hands a key over once, when it is put on the reader; the record keeps it
  // until the board reports the reader empty, so that the key's clerk stays signed on
  // while it is there.
  u8 key[sizeof IButton] = {};
  J_Controller(2, key);
  if (key[0] != 0)
    std::memcpy(IButton, key, sizeof IButton);
  else if ((JCT_Status[0].load() & IBUTTON_ON_READER) == 0)
    std::memset(IButton, 0, sizeof IButton);
  return 0;
}

int GetCalibration(int save) {
  std::string path = DataFile("jpos.cal");
  if (save == 0 && LoadCalFile(path, J_Matrix)) return 1;
  WriteCalFile(path, J_Matrix);  // a file that cannot be written is left alone
  return 1;
}

void CheckCalibration() {
  const CalPoint raw{static_cast<std::int32_t>(raw_x), static_cast<std::int32_t>(raw_y)};
  const CalPoint p = TouchToScreen(raw, J_Matrix, VGA.width, VGA.height);
  ev_x = p.x;
  ev_y = p.y;
}

int CheckTouch() {
  return 0;
}

void InputEventReset() {
  ring.Clear();
  PowerFailState = 0;
  button_noted = false;
  power_fail_input.Reset();
  power_button_input.Reset();
  for (int n = 0; n < 3; ++n) {
    ev_path[n].clear();  // made again under the root in force
    looks[n].Forget();
  }
}
