// Input pipes, touch and key groups, and the panel's device values for a pixel (see
// touch_input.h).
#include "sim/lib/touch_input.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "common/platform_root.h"

namespace {

// The uncalibrated panel: raw steps `low` .. `low` + `span` cover the screen's `size`
// pixels; the register takes pixel = size * (raw - low) / span. The smallest raw step that
// reaches `pixel`.
int fixed_raw(int pixel, int size, int low, int span) {
  long q = (static_cast<long>(pixel) * span + size - 1) / size;
  return static_cast<int>(q + low);
}

// The pixel the register makes of raw steps (rx, ry) under the calibration `m`, clamped
// into the screen as the register clamps it.
CalPoint calibrated_pixel(long rx, long ry, int width, int height, const CalMatrix& m) {
  CalPoint raw{static_cast<std::int32_t>(rx), static_cast<std::int32_t>(ry)};
  CalPoint screen;
  getDisplayPoint(&screen, &raw, &m);
  screen.x = std::clamp(screen.x, 0, width - 1);
  screen.y = std::clamp(screen.y, 0, height - 1);
  return screen;
}

// Raw steps stay within what a device value (4 x raw, 32 bits) can carry.
constexpr double RAW_LIMIT = INT_MAX / 4;
// How far around the matrix's exact inverse the nearest raw step is looked for: enough for
// a panel with up to three pixels per raw step.
constexpr long SEARCH = 3;

}  // namespace

input_event InputEvent(unsigned type, unsigned code, int value) {
  input_event ev{};
  ::gettimeofday(&ev.time, nullptr);
  ev.type = static_cast<__u16>(type);
  ev.code = static_cast<__u16>(code);
  ev.value = value;
  return ev;
}

std::vector<input_event> TouchGroup(int x, int y, int down) {
  return {InputEvent(EV_ABS, ABS_X, x), InputEvent(EV_ABS, ABS_Y, y),
          InputEvent(EV_KEY, BTN_TOUCH, down), InputEvent(EV_SYN, SYN_REPORT, 0)};
}

std::vector<input_event> KeyGroup(unsigned code, int value) {
  return {InputEvent(EV_KEY, code, value), InputEvent(EV_SYN, SYN_REPORT, 0)};
}

EventPipe::EventPipe(const std::string& device, bool wait_for_room)
    : path_(RootedPath(device)), wait_for_room_(wait_for_room) {}

EventPipe::~EventPipe() {
  Close();
}

bool EventPipe::Create(std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
  struct stat st;
  if (::stat(path_.c_str(), &st) == 0) {
    if (S_ISFIFO(st.st_mode)) return true;
    error = path_ + " is not a named pipe";
    return false;
  }
  if (::mkfifo(path_.c_str(), 0666) != 0 && errno != EEXIST) {
    error = "cannot create " + path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool EventPipe::still_the_pipe() const {
  struct stat open_st, path_st;
  return ::fstat(fd_, &open_st) == 0 && ::stat(path_.c_str(), &path_st) == 0 &&
         open_st.st_dev == path_st.st_dev && open_st.st_ino == path_st.st_ino;
}

bool EventPipe::TryOpen() {
  if (fd_ >= 0 && still_the_pipe()) return true;
  Close();
  // Without a reader this fails at once (ENXIO); it never blocks.
  fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return false;
  if (wait_for_room_) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  return true;
}

bool EventPipe::Open(long wait_ms, std::string& error) {
  if (!Create(error)) return false;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (!TryOpen()) {
    if (errno != ENXIO || std::chrono::steady_clock::now() >= end) {
      error = "no register reads " + path_;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool EventPipe::Write(const std::vector<input_event>& group) {
  const std::size_t size = group.size() * sizeof(input_event);
  if (size == 0 || size > PIPE_BUF) return false;  // a longer write could be split
  // A reader that went away and came back finds a closed pipe opened again: one retry.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!TryOpen()) return false;
    ssize_t n;
    do {
      n = ::write(fd_, group.data(), size);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(size)) return true;
    if (n >= 0 || errno != EPIPE) return false;  // full (dropped) or failed
    Close();
  }
  return false;
}

bool EventPipe::Reading() {
  if (fd_ >= 0 && still_the_pipe()) {
    // The write end of a pipe whose readers are gone reports an error.
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, 0) >= 0 && (p.revents & POLLERR) == 0) return true;
    Close();
  }
  return TryOpen();
}

void EventPipe::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

PanelPoint PanelForPixel(int x, int y, int width, int height, const CalMatrix& m) {
  x = std::clamp(x, 0, width - 1);
  y = std::clamp(y, 0, height - 1);
  const double a = m.An, b = m.Bn, c = m.Cn, d = m.Dn, e = m.En, f = m.Fn, div = m.Divider;
  const double det = a * e - b * d;
  if (m.Divider == 0 || det == 0) {
    // No calibration (the register's fixed mapping), or one that folds the panel onto a
    // line, where no pixel can be aimed at and these values are as good as any.
    return {fixed_raw(x, width, 15, 960) * 4, fixed_raw(y, height, 40, 940) * 4};
  }
  // The raw point that the matrix takes to the middle of the pixel ...
  const double tx = div * (x + 0.5) - c, ty = div * (y + 0.5) - f;
  const double rx = std::clamp((tx * e - b * ty) / det, -RAW_LIMIT, RAW_LIMIT);
  const double ry = std::clamp((a * ty - d * tx) / det, -RAW_LIMIT, RAW_LIMIT);
  // ... rounded to whole raw steps, which mostly hits the pixel; where whole steps and the
  // register's truncation miss it, the step around it that the register maps nearest to it.
  const long cx = std::lround(rx), cy = std::lround(ry);
  auto miss = [&](long sx, long sy) {
    CalPoint p = calibrated_pixel(sx, sy, width, height, m);
    return std::abs(static_cast<long>(p.x) - x) + std::abs(static_cast<long>(p.y) - y);
  };
  auto offset = [&](long sx, long sy) { return (sx - rx) * (sx - rx) + (sy - ry) * (sy - ry); };
  long best_x = cx, best_y = cy, best_miss = miss(cx, cy);
  double best_off = offset(cx, cy);
  for (long sy = cy - SEARCH; sy <= cy + SEARCH && best_miss != 0; ++sy) {
    for (long sx = cx - SEARCH; sx <= cx + SEARCH; ++sx) {
      if (std::abs(sx) > RAW_LIMIT || std::abs(sy) > RAW_LIMIT) continue;
      long m_here = miss(sx, sy);
      double off = offset(sx, sy);
      if (m_here < best_miss || (m_here == best_miss && off < best_off)) {
        best_x = sx;
        best_y = sy;
        best_miss = m_here;
        best_off = off;
      }
    }
  }
  return {static_cast<int>(best_x * 4), static_cast<int>(best_y * 4)};
}

unsigned LinuxKeyForUsage(unsigned usage) {
  // USB keyboard usages of a PC keyboard and their Linux key codes.
  struct Key {
    unsigned short usage, code;
  };
  static constexpr Key keys[] = {
      {0x04, KEY_A},          {0x05, KEY_B},          {0x06, KEY_C},         {0x07, KEY_D},
      {0x08, KEY_E},          {0x09, KEY_F},          {0x0A, KEY_G},         {0x0B, KEY_H},
      {0x0C, KEY_I},          {0x0D, KEY_J},          {0x0E, KEY_K},         {0x0F, KEY_L},
      {0x10, KEY_M},          {0x11, KEY_N},          {0x12, KEY_O},         {0x13, KEY_P},
      {0x14, KEY_Q},          {0x15, KEY_R},          {0x16, KEY_S},         {0x17, KEY_T},
      {0x18, KEY_U},          {0x19, KEY_V},          {0x1A, KEY_W},         {0x1B, KEY_X},
      {0x1C, KEY_Y},          {0x1D, KEY_Z},          {0x1E, KEY_1},         {0x1F, KEY_2},
      {0x20, KEY_3},          {0x21, KEY_4},          {0x22, KEY_5},         {0x23, KEY_6},
      {0x24, KEY_7},          {0x25, KEY_8},          {0x26, KEY_9},         {0x27, KEY_0},
      {0x28, KEY_ENTER},      {0x29, KEY_ESC},        {0x2A, KEY_BACKSPACE}, {0x2B, KEY_TAB},
      {0x2C, KEY_SPACE},      {0x2D, KEY_MINUS},      {0x2E, KEY_EQUAL},     {0x2F, KEY_LEFTBRACE},
      {0x30, KEY_RIGHTBRACE}, {0x31, KEY_BACKSLASH},  {0x32, KEY_BACKSLASH}, {0x33, KEY_SEMICOLON},
      {0x34, KEY_APOSTROPHE}, {0x35, KEY_GRAVE},      {0x36, KEY_COMMA},     {0x37, KEY_DOT},
      {0x38, KEY_SLASH},      {0x39, KEY_CAPSLOCK},   {0x3A, KEY_F1},        {0x3B, KEY_F2},
      {0x3C, KEY_F3},         {0x3D, KEY_F4},         {0x3E, KEY_F5},        {0x3F, KEY_F6},
      {0x40, KEY_F7},         {0x41, KEY_F8},         {0x42, KEY_F9},        {0x43, KEY_F10},
      {0x44, KEY_F11},        {0x45, KEY_F12},        {0x46, KEY_SYSRQ},     {0x47, KEY_SCROLLLOCK},
      {0x48, KEY_PAUSE},      {0x49, KEY_INSERT},     {0x4A, KEY_HOME},      {0x4B, KEY_PAGEUP},
      {0x4C, KEY_DELETE},     {0x4D, KEY_END},        {0x4E, KEY_PAGEDOWN},  {0x4F, KEY_RIGHT},
      {0x50, KEY_LEFT},       {0x51, KEY_DOWN},       {0x52, KEY_UP},        {0x53, KEY_NUMLOCK},
      {0x54, KEY_KPSLASH},    {0x55, KEY_KPASTERISK}, {0x56, KEY_KPMINUS},   {0x57, KEY_KPPLUS},
      {0x58, KEY_KPENTER},    {0x59, KEY_KP1},        {0x5A, KEY_KP2},       {0x5B, KEY_KP3},
      {0x5C, KEY_KP4},        {0x5D, KEY_KP5},        {0x5E, KEY_KP6},       {0x5F, KEY_KP7},
      {0x60, KEY_KP8},        {0x61, KEY_KP9},        {0x62, KEY_KP0},       {0x63, KEY_KPDOT},
      {0x64, KEY_102ND},      {0x65, KEY_COMPOSE},    {0xE0, KEY_LEFTCTRL},  {0xE1, KEY_LEFTSHIFT},
      {0xE2, KEY_LEFTALT},    {0xE3, KEY_LEFTMETA},   {0xE4, KEY_RIGHTCTRL}, {0xE5, KEY_RIGHTSHIFT},
      {0xE6, KEY_RIGHTALT},   {0xE7, KEY_RIGHTMETA},
  };
  for (const Key& k : keys)
    if (k.usage == usage) return k.code;
  return 0;
}
