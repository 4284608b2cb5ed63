// The board layer of the service program (see hal_dalvex.h).
#include "service/hal_dalvex.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "common/backlight.h"
#include "common/board_time.h"
#include "common/clock.h"
#include "common/gpio.h"
#include "common/serial_line.h"

namespace dvs {

// Gives the service program its hardware access, picking device paths, GPIO pins and brightness
// tables by dv_mainboard, dv_screen and dv_hw_version, which are read afresh at each call. The
// serial functions work on a descriptor the caller owns and do not open or close it. Elapsed times
// are taken against app_start, so HAL_Set_App_StartTime has to run before times are compared. The
// power switch, the waits and the single stopwatch all build on that millisecond count.
int dv_mainboard = 10;
int dv_model = 10;
int dv_screen = 10;
// While this is 0, HAL_Get_PowerSwitch takes the switch as not fitted and gives 0.
u8 dv_hw_version = 0;

namespace {

constexpr const char* BACKLIGHT_DV8 = "/sys/devices/backlight.8/backlight/backlight.8/brightness";
constexpr const char* MAX_BACKLIGHT_DV8 =
    "/sys/devices/backlight.8/backlight/backlight.8/max_brightness";
constexpr const char* MAX_BACKLIGHT = "/sys/class/backlight/omap-dmtimer-bl/max_brightness";
constexpr u32 POWER_SWITCH_HOLD_MS = 2000;

std::uint64_t app_start = 0;
// One shared start value: a second HAL_Measure_Time(1) replaces the measurement under way.
u32 measure_start = 0;
u32 switch_high_at = 0;  // when the power switch last read 1
bool switch_seen = false;

// The backlight table of the screen class on mainboard 10 (nullptr: the level itself).
const int* screen_table(bool reading) {
  if (dv_screen == 12 || dv_screen == 15) return DV15_BACKLIGHT;
  if (dv_screen == 10 || reading) return DV10_BACKLIGHT;
  return nullptr;
}

}  // namespace

// --- Board figures -------------------------------------------------------------------------

int HAL_Get_Speed_CPU() {
  return 600;
}
u32 HAL_Get_SDRAM_Base_Addr() {
  return 0x80000000u;
}
u32 HAL_Get_SDRAM_Size() {
  return 0x10000000u;
}
u32 HAL_Get_NAND_Base_Addr() {
  return 0;
}
u32 HAL_Get_NAND_Size() {
  return 0x20000000u;
}

// --- Backlight -----------------------------------------------------------------------------

void HAL_Set_Path_Backlight(std::string& path) {
  path = dv_mainboard == 8 ? BACKLIGHT_DV8 : BACKLIGHT_PATH;
}

int HAL_BL_Get_Max_Brightness(int* out) {
  int value = 0;
  // On failure the function returns before `*out` is written, so the caller's value stays as it
  // was.
  if (!BacklightRead(dv_mainboard == 8 ? MAX_BACKLIGHT_DV8 : MAX_BACKLIGHT, value,
                     "read max_brightness"))
    return -1;
  std::printf("read %i for max_brightness\n", value);
  *out = value;
  return 0;
}

int HAL_BL_Get_Brightness(int* out) {
  std::string path;
  HAL_Set_Path_Backlight(path);
  int value = 0;
  if (!BacklightRead(path, value)) return -1;
  std::printf("read %i for brightness\n", value);
  *out = dv_mainboard == 8 ? value : BacklightLevel(screen_table(true), value);
  return 0;
}

int HAL_BL_Set_Brightness(int level) {
  // Besides refusing bad levels, this keeps the index into the table below within 1 to 8.
  if (level < 1 || level > 8) return 1;
  int value = level;
  if (dv_mainboard != 8) {
    const int* table = screen_table(false);
    // Without a table the level itself is written as the raw value.
    if (table != nullptr) value = table[level];
  }
  std::string path;
  HAL_Set_Path_Backlight(path);
  return BacklightWrite(path, value) ? 0 : -1;
}

// --- Serial lines --------------------------------------------------------------------------

int HAL_Uart_Init(int fd, int setting) {
  termios t{};
  if (fd < 0 || ::tcgetattr(fd, &t) != 0) {
    std::printf("Port %i init failed\n", fd);
    return 0;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  // The setting is worked into the attributes just read. Input received under the old setting is
  // then flushed, and TCSANOW applies the new one without waiting for pending output.
  SerialLineSettings(setting, 0, &t);
  ::tcflush(fd, TCIFLUSH);
  ::tcsetattr(fd, TCSANOW, &t);
  SerialLineModem(fd, true);
  return 1;
}

void HAL_Uart_Open(int fd, const std::string& path) {
  if (fd >= 0) SerialLineModem(fd, true, path);
}

void HAL_Uart_Close(int fd, const std::string& path) {
  if (fd >= 0) SerialLineModem(fd, false, path);
}

int HAL_Uart_Status(int fd, const std::string& path) {
  if (fd < 0) return 0;
  return SerialLineClearToSend(fd, path) ? 4 : 0;
}

u16 HAL_Uart_ReadByte(int fd) {
  // NO_BYTE (0xFF00) lies above every byte value, so a received 0xFF is still told apart from
  // "nothing there".
  if (fd < 0) return NO_BYTE;
  u8 b = 0;
  return ::read(fd, &b, 1) == 1 ? b : NO_BYTE;
}

int HAL_Uart_ReadBlock(int fd, u8* buf, int len) {
  if (fd < 0 || buf == nullptr || len <= 0) return 0;
  ssize_t n = ::read(fd, buf, static_cast<std::size_t>(len));
  // A read error, an empty non-blocking line and end of file all become 0.
  return n > 0 ? static_cast<int>(n) : 0;
}

int HAL_Uart_SendBlock(int fd, const u8* data, int len) {
  if (fd < 0) return fd;
  return SerialLineWriteAll(fd, data, len);
}

int HAL_Uart_SendByte(int fd, u8 byte) {
  return HAL_Uart_SendBlock(fd, &byte, 1);
}

// --- Power ---------------------------------------------------------------------------------

int HAL_Get_PowerFail() {
  return HAL_GPIO_ReadBit(dv_mainboard == 8 ? 20 : 61) == 0 ? 1 : 0;
}

int HAL_Get_PowerSwitch() {
  // Version 20 counts as fitted on mainboard 8 but not on mainboard 10; version 32 counts on both.
  bool fitted = (dv_mainboard == 8 && dv_hw_version >= 16) || dv_hw_version >= 32;
  if (!fitted) return 0;
  u32 now = HAL_Get_App_Time_msec();
  // The first call counts as a high reading, so a switch already low at the start must still be
  // held for the full time. With the last high at 5000 ms, 7000 gives 0 and 7001 gives 1.
  if (!switch_seen || HAL_GPIO_ReadBit(dv_mainboard == 8 ? 59 : 99) != 0) {
    switch_seen = true;
    switch_high_at = now;
    return 0;
  }
  return now - switch_high_at > POWER_SWITCH_HOLD_MS ? 1 : 0;
}

// --- Time ----------------------------------------------------------------------------------

void HAL_Set_App_StartTime() {
  app_start = ClockTickMs();
}

u32 HAL_Get_App_Time_msec() {
  return static_cast<u32>(ClockTickMs() - app_start);
}

u32 HAL_Get_App_Time() {
  // The division is done in 64 bits before narrowing, so the seconds do not jump back when the
  // 32-bit milliseconds wrap.
  return static_cast<u32>((ClockTickMs() - app_start) / 1000);
}

u32 HAL_TimerCheck(u32 start) {
  // Unsigned subtraction bridges the wrap: start 0xFFFFFFF0 and now 0x10 give 32.
  return HAL_Get_App_Time_msec() - start;
}

u32 HAL_Measure_Time(int start) {
  if (start != 0) {
    measure_start = HAL_Get_App_Time_msec();
    return 0;
  }
  return HAL_TimerCheck(measure_start);
}

int HAL_RTC_Get_Milliseconds() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return static_cast<int>(ms % 1000);
}

u32 HAL_Wait_mSec(u32 ms) {
  u32 start = HAL_Get_App_Time_msec();
  do {
    if (!ClockIsManual()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (HAL_TimerCheck(start) < ms);
  return HAL_TimerCheck(start);
}

void HAL_RTC_Get_TimeDate(u8* buf) {
  BoardTimeEncode(ClockCalendar(), buf);
  buf[7] = 0;
}

int HAL_RTC_Set_TimeDate(const u8* buf) {
  std::time_t when = 0;
  // The record is checked in full before the clock is touched.
  if (!BoardTimeExact(buf, when)) return 0;
  return ClockSetCalendar(when) ? 1 : 0;
}

}  // namespace dvs
