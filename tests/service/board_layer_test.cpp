// The board layer of the service program: line settings and device names of the ports, the
// backlight by mainboard and screen class, the power inputs and the clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/clock.h"
#include "common/serial_line.h"
#include "service/drv_uart.h"
#include "tests/service/port_line.h"
#include "tests/support/fixtures.h"

namespace {

using namespace dvs;
namespace fs = std::filesystem;

// Fixture for tests that reach the board's device and sysfs files through a temporary root, so a
// case prepares files there, calls the board layer and reads back what it left.
class BoardLayer : public ::testing::Test {
 protected:
  // The mainboard, screen, version and clock are globals that outlive the fixture. GoogleTest runs
  // this even after a failed ASSERT, so the next test does not inherit them.
  void TearDown() override {
    dv_mainboard = 10;
    dv_screen = 10;
    dv_hw_version = 0;
    ClockReal();
  }
  // Creates the directories first, since ofstream makes none. An existing file is truncated, and
  // the temporary stream is closed at the end of the statement, before the code under test looks.
  void Write(const std::string& path, const std::string& text) {
    fs::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path) << text;
  }
  // A file that cannot be opened reads as an empty string.
  std::string Read(const std::string& path) {
    std::ifstream in(root_ / path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  TempRoot root_;
};

TEST_F(BoardLayer, LineSettingsOnTheLine) {
  struct Case {
    // The last decimal digit picks the speed and the rest the format: 33 is index 3, 9600, with
    // format 3; 255 is index 5, 38400, with format 25, which falls back to 8N1. Indexes 8 and 9
    // give 9600 as well.
    int setting;
    speed_t speed;
    tcflag_t format;  // size, parity, stop bits as set
  } cases[] = {
      {46, B57600, CS8 | PARENB | PARODD},  // baud index 6, format 4: 8O1
      {8, B9600, CS8},
      {9, B9600, CS8},
      {33, B9600, CS8 | PARENB | CSTOPB},              // 8E2
      {117, B115200, CS7 | PARENB | PARODD | CSTOPB},  // 7O2
      {120, B1200, CS8},                               // beyond the formats: 8N1
      {255, B38400, CS8},
  };
  for (const auto& c : cases) {
    termios t;
    SerialLineSettings(c.setting, 0, &t);
    EXPECT_EQ(cfgetospeed(&t), c.speed) << c.setting;
    // CSIZE keeps the whole size field in the comparison, because CS7 and CS8 differ within it.
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), c.format) << c.setting;
    // A pseudo-terminal keeps the speed and the stop bits of what the port set.
    PortRecord rec;
    PortLine line(rec, PORT_PACKING | PORT_CRC16);
    ASSERT_TRUE(line.opened());
    rec.setting = static_cast<u8>(c.setting);
    ASSERT_EQ(HAL_Uart_Init(rec.handle, rec.setting), 1);
    termios got;
    ASSERT_EQ(tcgetattr(rec.handle, &got), 0);
    EXPECT_EQ(cfgetospeed(&got), c.speed) << c.setting;
    EXPECT_EQ((got.c_cflag & CSTOPB) != 0, (c.format & CSTOPB) != 0) << c.setting;
    // Records are binary: ICANON would hold bytes back until a line end, ECHO would return them to
    // the sender and ISIG would turn some into signals.
    EXPECT_EQ(got.c_lflag & (ICANON | ECHO | ISIG), 0u) << c.setting;
  }
  testing::internal::CaptureStdout();
  // The number in the message is the handle, not the setting 7.
  EXPECT_EQ(HAL_Uart_Init(-1, 7), 0);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Port -1 init failed\n");
}

TEST_F(BoardLayer, DeviceNamesByKernelAndPortNumber) {
  COM_Reset_Porttab();
  EXPECT_STREQ(COM_Port_Name(0), "/dev/ttyO0");
  EXPECT_STREQ(COM_Port_Name(4), "/dev/ttyO4");
  Write("/proc/sys/kernel/osrelease", "2.6.32\n");
  COM_Reset_Porttab();
  EXPECT_STREQ(COM_Port_Name(0), "/dev/ttyS0");
  // A port without a device file is named by one space, not by an empty string or null.
  EXPECT_STREQ(COM_Port_Name(4), " ");
  // USB-type ports count from the start of their block: 13 - 6 gives ACM7, 16 - 16 gives GS0 and
  // 23 - 20 gives USB3.
  EXPECT_STREQ(COM_Port_Name(13), "/dev/ttyACM7");
  EXPECT_STREQ(COM_Port_Name(16), "/dev/ttyGS0");
  EXPECT_STREQ(COM_Port_Name(23), "/dev/ttyUSB3");
  EXPECT_STREQ(COM_Port_Name(24), " ");
  EXPECT_STREQ(COM_Port_Name(32), " ");

  // Messages count COM ports from one, so port 0 is COM1, while ACM, GS and USB keep the number of
  // the device name.
  struct Case {
    int port;
    const char* out;
  } cases[] = {
      {0, "Serial COM1 - /dev/ttyS0 open failed\n"},
      {4, "Serial COM5 -   open failed\n"},  // the board's port has no device file
      {7, "Serial ACM1 open failed\n"},
      {17, "Serial GS1 open failed\n"},
      {23, "Serial USB3 open failed\n"},
      {30, "unkown serial 30 open failed\n"},
  };
  for (const auto& c : cases) {
    PortRecord rec;
    rec.port = static_cast<u8>(c.port);
    testing::internal::CaptureStdout();
    EXPECT_EQ(COM_Init232(&rec, 0), 0) << c.port;
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    EXPECT_EQ(rec.handle, -1);
  }
  PortRecord far;
  far.port = 40;
  EXPECT_EQ(COM_Init232(&far, 0), 0);
}

TEST_F(BoardLayer, ALineThatHungUpIsOpenedAgain) {
  PortRecord rec;
  PortLine line(rec, PORT_PACKING | PORT_CRC16);
  ASSERT_TRUE(line.opened());
  EXPECT_EQ(COM_Check232(&rec), 1);
  const int before = rec.handle;
  // The far end goes away and comes back (a USB host unplugged and plugged in again).
  SimPty again = OpenSimPty("/dev/ttyUSB0");
  ASSERT_GE(again.master, 0);
  line.HangUp();
  // The check itself reopens the line by its device name, so the replacement terminal has to exist
  // before this call. The record and the port table must then hold the same new handle.
  EXPECT_EQ(COM_Check232(&rec), 1);
  EXPECT_NE(rec.handle, before);
  EXPECT_EQ(porttab[20], rec.handle);
  const u8 ping[] = {1, 2};
  ASSERT_EQ(LIB_SendRecord(&rec, ping, 2), 1);
  unsigned char got[16];
  ssize_t n = -1;
  // Retries empty or failed reads with pauses of 1 ms, about two seconds in all, and stops at the
  // first bytes, so part of the record is enough.
  for (int i = 0; i < 2000 && n <= 0; ++i) {
    n = ::read(again.master, got, sizeof got);
    if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GT(n, 0);  // the new line carries the record
  COM_Init232(&rec, 1);
  CloseSimPty(again);
  EXPECT_EQ(COM_Check232(&rec), 0);
}

TEST_F(BoardLayer, BacklightByMainboardAndScreenClass) {
  const std::string dv10 = "/sys/class/backlight/omap-dmtimer-bl/brightness";
  const std::string dv8 = "/sys/devices/backlight.8/backlight/backlight.8/brightness";
  // On mainboard 10 the screen class decides what a level writes: level 3 gives 30 on class 15 but
  // 3 on class 7. Mainboard 8 writes the level itself. Levels 0 and 9 return 1 and leave the file
  // alone.
  struct Set {
    int mainboard, screen, level;
    std::string file, after;
    int result;
  } sets[] = {
      {10, 10, 1, dv10, "60", 0}, {10, 10, 8, dv10, "99", 0}, {10, 15, 3, dv10, "30", 0},
      {10, 12, 2, dv10, "15", 0}, {10, 7, 3, dv10, "3", 0},   {8, 8, 5, dv8, "5", 0},
      {10, 10, 9, dv10, "77", 1}, {10, 10, 0, dv10, "77", 1},
  };
  for (const auto& c : sets) {
    dv_mainboard = c.mainboard;
    dv_screen = c.screen;
    // No valid row expects 77, so a level that was not written shows up.
    Write(c.file, "77");
    EXPECT_EQ(HAL_BL_Set_Brightness(c.level), c.result) << c.mainboard << "/" << c.level;
    EXPECT_EQ(Read(c.file), c.after) << c.mainboard << "/" << c.screen << "/" << c.level;
  }
  // Reading back does not follow the order of the values: on screen class 10, 61 is level 8 while
  // 70 is level 3.
  struct Get {
    int mainboard, screen;
    std::string value;
    int level;
  } gets[] = {
      {10, 10, "61", 8}, {10, 10, "70", 3}, {10, 15, "45", 4}, {10, 7, "65", 2}, {8, 8, "5", 5}};
  for (const auto& c : gets) {
    dv_mainboard = c.mainboard;
    dv_screen = c.screen;
    Write(c.mainboard == 8 ? dv8 : dv10, c.value);
    int level = 0;
    EXPECT_EQ(HAL_BL_Get_Brightness(&level), 0);
    EXPECT_EQ(level, c.level) << c.value;
  }
  // The last row left dv_mainboard at 8, so this removes the file the next call reads. The failure
  // must leave the caller's level untouched.
  fs::remove(root_ / dv8);
  int level = -5;
  EXPECT_EQ(HAL_BL_Get_Brightness(&level), -1);
  EXPECT_EQ(level, -5);
  Write("/sys/devices/backlight.8/backlight/backlight.8/max_brightness", "255\n");
  int max = 0;
  EXPECT_EQ(HAL_BL_Get_Max_Brightness(&max), 0);
  EXPECT_EQ(max, 255);
}

TEST_F(BoardLayer, PowerFailAndPowerSwitch) {
  struct Case {
    int mainboard;
    const char* value;  // of the power-fail input; nullptr: cannot be read
    int fail;
  } cases[] = {{10, "0", 1}, {10, "1", 0}, {10, nullptr, 0}, {8, "0", 1}, {8, "1", 0}};
  for (const auto& c : cases) {
    dv_mainboard = c.mainboard;
    const std::string pin = c.mainboard == 8 ? "20" : "61";
    // Clears the pin of the previous row; otherwise the nullptr row would still find a value. An
    // unreadable input counts as no power failure.
    fs::remove_all(root_ / "/sys/class/gpio");
    if (c.value != nullptr) Write("/sys/class/gpio/gpio" + pin + "/value", c.value);
    EXPECT_EQ(HAL_Get_PowerFail(), c.fail) << c.mainboard << " " << (c.value ? c.value : "-");
  }
  // The switch counts once it has been low for more than 2000 ms, and only on boards that
  // have it.
  ClockManual(0, 0);
  dv_mainboard = 10;
  dv_hw_version = 32;
  Write("/sys/class/gpio/gpio99/value", "1");
  // This high reading at time 0 starts the count. The first low reading comes at 2000 and still
  // gives 0, yet 2001 gives 1, so the time does not run from that first low reading.
  EXPECT_EQ(HAL_Get_PowerSwitch(), 0);
  Write("/sys/class/gpio/gpio99/value", "0");
  ClockAdvance(2000);
  EXPECT_EQ(HAL_Get_PowerSwitch(), 0);
  ClockAdvance(1);
  EXPECT_EQ(HAL_Get_PowerSwitch(), 1);
  // The pin is still low here, so the 0 comes from the version alone.
  dv_hw_version = 16;  // on mainboard 10 only version 32 and up
  EXPECT_EQ(HAL_Get_PowerSwitch(), 0);
  dv_mainboard = 8;
  Write("/sys/class/gpio/gpio59/value", "1");
  EXPECT_EQ(HAL_Get_PowerSwitch(), 0);
}

TEST_F(BoardLayer, ClockSetUnderARootMovesTheSharedOffset) {
  UtcTimeZone utc;
  // Bytes run from seconds up to the month, then year and century: 14 and 20 make 2014.
  const u8 june[RTC_SIZE] = {0, 30, 12, 15, 6, 14, 20, 0};  // 2014-06-15 12:30:00
  const u8 no_such_day[RTC_SIZE] = {0, 30, 12, 31, 6, 14, 20, 0};
  // The impossible date goes first, because a successful set creates the offset file whose absence
  // is checked.
  EXPECT_EQ(HAL_RTC_Set_TimeDate(no_such_day), 0);
  EXPECT_FALSE(fs::exists(root_ / "/sim/clock_offset"));
  ASSERT_EQ(HAL_RTC_Set_TimeDate(june), 1);
  long long offset = 0;
  std::ifstream(root_ / "/sim/clock_offset") >> offset;
  // The file holds seconds to add to the system time. 1402835400 is the June date in UTC, and the
  // 5 seconds allow for time passing since the set.
  EXPECT_NEAR(static_cast<double>(std::time(nullptr) + offset), 1402835400.0, 5.0);
  u8 now[RTC_SIZE];
  HAL_RTC_Get_TimeDate(now);
  EXPECT_EQ(now[7], 0);
  // Compares hour to century only, as seconds and minutes may have moved on.
  EXPECT_EQ(std::vector<u8>(now + 2, now + 7), std::vector<u8>(june + 2, june + 7));
  ClockSetCalendar(std::time(nullptr));
  // Waits: at least one step; with the manual clock nothing sleeps.
  ClockManual(0, 1);
  EXPECT_GE(HAL_Wait_mSec(5000), 5000u);
  EXPECT_GE(HAL_Wait_mSec(0), 1u);
}

}  // namespace
