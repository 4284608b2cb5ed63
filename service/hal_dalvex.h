// The board layer of the service program: fixed board figures, the display backlight, the
// primitive serial-line operations on a descriptor, the power-fail input and the power
// switch, the clock, the program's millisecond time base and its waits.
//
// The terminal comes in two mainboard generations (dv_mainboard 8 or 10); several figures
// depend on it. GPIO pins are the shared sysfs helpers of common/gpio.h; every path of the
// terminal is mapped under the platform root (common/platform_root.h).
#pragma once

#include <cstdint>
#include <string>

namespace dvs {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using i32 = std::int32_t;

// What a read of a serial line gives when no byte is waiting or the line is closed.
inline constexpr u16 NO_BYTE = 0xFF00;

// The mainboard generation (8 or 10), set by the program's entry before anything else.
extern int dv_mainboard;
// The screen class in inches (7, 8, 10, 12 or 15) from the framebuffer resolution; 10 until
// the screen is opened.
extern int dv_model;
extern int dv_screen;
// The board's hardware version (byte 16 of the subcontroller's information block).
extern u8 dv_hw_version;

// --- Board figures -------------------------------------------------------------------------
int HAL_Get_Speed_CPU();  // MHz
u32 HAL_Get_SDRAM_Base_Addr();
u32 HAL_Get_SDRAM_Size();
u32 HAL_Get_NAND_Base_Addr();
u32 HAL_Get_NAND_Size();

// --- Backlight -----------------------------------------------------------------------------
// The brightness file of the mainboard's backlight into `path`.
void HAL_Set_Path_Backlight(std::string& path);
// The largest raw value, from the "max_brightness" file beside it, into `out` (it prints
// "read %i for max_brightness"). 0, or -1 after perror("read max_brightness").
int HAL_BL_Get_Max_Brightness(int* out);
// The brightness into `out`: on mainboard 10 the level 1-8 whose raw value in the screen
// class's table equals the value read (DV15_BACKLIGHT for classes 12 and 15, DV10_BACKLIGHT
// otherwise; 8 when none does), on mainboard 8 the value itself. Prints "read %i for
// brightness" with the value read. 0, or -1 after perror("read brightness").
int HAL_BL_Get_Brightness(int* out);
// Sets level 1-8: on mainboard 10 the table value (DV10_BACKLIGHT for screen class 10,
// DV15_BACKLIGHT for 12 and 15, the level itself for other classes), on mainboard 8 the level
// itself. A level outside 1-8 writes nothing and gives 1; else 0, or -1 after
// perror("write brightness").
int HAL_BL_Set_Brightness(int level);

// --- Serial lines (on a descriptor) ----------------------------------------------------------
// Sets the open line `fd` up raw from a line setting (common/serial_line.h): non-blocking,
// pending input flushed, applied at once, DTR and RTS on. 1, or 0 with "Port %i init failed"
// when the line's attributes cannot be read.
int HAL_Uart_Init(int fd, int setting);
// DTR and RTS on (open) or off (close); `path`, the line's device path under the root, is
// where a pseudo-terminal's state is noted (common/serial_line.h).
void HAL_Uart_Open(int fd, const std::string& path = "");
void HAL_Uart_Close(int fd, const std::string& path = "");
// 4 when the far end is clear to send, else 0 (0 for a closed line). `path` is the line's
// device path under the root, which a pseudo-terminal needs (common/serial_line.h).
int HAL_Uart_Status(int fd, const std::string& path);
// The next byte, or NO_BYTE when none is waiting or the line is closed.
u16 HAL_Uart_ReadByte(int fd);
// Up to `len` bytes into `buf`: the count (0 when none or closed).
int HAL_Uart_ReadBlock(int fd, u8* buf, int len);
// Write until the line has taken the whole byte or block: the bytes written (fewer only when
// the line took nothing for 2000 ms or failed), or the negative descriptor of a closed line.
int HAL_Uart_SendByte(int fd, u8 byte);
int HAL_Uart_SendBlock(int fd, const u8* data, int len);

// --- Power -----------------------------------------------------------------------------------
// The power-fail input (GPIO 20 on mainboard 8, 61 otherwise) reads 0: 1; else 0 (an input
// that cannot be read counts as no power fail).
int HAL_Get_PowerFail();
// The power switch: only on mainboard 8 with hardware version 16 or more, or on any board
// with version 32 or more; else 0. While its input (GPIO 59 on mainboard 8, else 99) reads 1
// the moment is noted; 1 once it has read 0 for more than 2000 ms since.
int HAL_Get_PowerSwitch();

// --- Time ------------------------------------------------------------------------------------
// Notes the program's start. Seconds and milliseconds (32-bit) since then.
void HAL_Set_App_StartTime();
u32 HAL_Get_App_Time();
u32 HAL_Get_App_Time_msec();
// Milliseconds since `start`, a value of HAL_Get_App_Time_msec (across the 32-bit wrap).
u32 HAL_TimerCheck(u32 start);
// 1 starts a measurement and gives 0; 0 gives its milliseconds.
u32 HAL_Measure_Time(int start);
// The millisecond part (0-999) of the wall clock.
int HAL_RTC_Get_Milliseconds();
// Waits at least `ms` milliseconds (at least one 1-ms step); the time that passed. With the
// tests' manual clock nothing sleeps: the clock moves with every reading.
u32 HAL_Wait_mSec(u32 ms);

// The date and time record of the board layer (8 bytes): second, minute, hour, day (1-31),
// month (1-12), year mod 100, century (year / 100), 0.
inline constexpr int RTC_SIZE = 8;
// The current local time as such a record.
void HAL_RTC_Get_TimeDate(u8* buf);
// Sets the clock (whole seconds) from the first seven bytes of such a record. Under a root
// only the shared calendar offset moves (common/clock.h), so the register's next start has
// the time set here. 1, or 0 (nothing set) when the record names no moment that exists.
int HAL_RTC_Set_TimeDate(const u8* buf);

}  // namespace dvs
