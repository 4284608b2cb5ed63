// The development tests of the service centre (DV_DevTest, service.h; reached by the injected
// code BUTTON_DEVTEST only): switching the USB device port between gadget kinds, the power
// on/off endurance test of another terminal, screen rotation, the fractal picture, the QR-code
// display and print test, and the board's switch between boot block and application.
//
// Every screen waits the way the menus do (dv_app.h): one round of remote records a pass,
// with a 1-ms wait; the power button or a power fail ends it.
//
// Under a root (a PC) the gadget commands ("modprobe ...", "ifconfig usb0 ...") are printed
// as "cmd: %s \n" and not run, as the network set-up is not; on the terminal they run.
#pragma once

#include <string>

#include "service/hal_dalvex.h"

namespace dvs {

// appl_mode while the development tests run.
inline constexpr u16 APPL_DEVTEST = 1280;
// The menu's buttons.
inline constexpr u16 DEV_ONOFF = 1296, DEV_ROTATE = 1297, DEV_BOOT_APP = 1298,
                     DEV_FRACTAL = 1299, DEV_GADGET_SERIAL = 1300, DEV_GADGET_ETHER = 1301,
                     DEV_GADGET_SD = 1302, DEV_DEBUG_INSTALL = 1303, DEV_GADGET_USB = 1304,
                     DEV_QR = 1305;
// The buttons of the on/off test.
inline constexpr u16 ONOFF_ON = 1312, ONOFF_OFF = 1313, ONOFF_START = 1314,
                     ONOFF_ONTIME_UP = 1328, ONOFF_ONTIME_DOWN = 1329,
                     ONOFF_OFFTIME_UP = 1330, ONOFF_OFFTIME_DOWN = 1331,
                     ONOFF_IMPULS_3 = 1332, ONOFF_IMPULS_15 = 1333;
// The buttons of the fractal and QR screens.
inline constexpr u16 DEV_NEXT = 502, DEV_PREVIOUS = 503, QR_LEVEL_UP = 299,
                     QR_LEVEL_DOWN = 300, QR_FEED = 800, QR_CUT = 806, QR_PRINT = 809;

// The text the QR test encodes: an address of the register's maker for the demonstration.
inline constexpr const char* QR_DEMO_TEXT = "https://service.example.com/register/qr-test";
// Where the QR test writes the module bitmap, and where the on/off test logs.
inline constexpr const char* QR_FILE = "/home/root/qr_file.tmp";
inline constexpr const char* TEST_LOG = "/home/root/test_log.txt";
// The target terminal's memory the on/off test reads: 128 bytes of RAM area 32 at 0x17F00,
// at second 20 of each on phase, through ACM1 (port 7).
inline constexpr u8 TARGET_AREA = 32;
inline constexpr u32 TARGET_ADDRESS = 0x17F00;
inline constexpr int TARGET_BYTES = 128;
inline constexpr int TARGET_PORT = 7;
inline constexpr u32 TARGET_READ_SECOND = 20;
// The relay's port: COM2.
inline constexpr int RELAY_PORT = 1;

// The on/off test's times in seconds (on-time 60, off-time 240, impulse 3 at the start).
extern u32 devtest_ontime, devtest_offtime, devtest_offimpuls;
// The plus and minus buttons of the on- and off-time: plus adds 10 s below 60 s and 60 s from
// 60 s on; minus takes 60 s off above 60 s, 10 s from 11 s to 60 s, nothing at 10 s or less.
u32 DV_Time_Plus(u32 seconds);
u32 DV_Time_Minus(u32 seconds);
// The text DV_Display_Time shows: text ": %i sec" below 60 s, else text ": %i min".
std::string DV_Time_Text(const char* text, u32 seconds);

// Closes `comusb`, then "modprobe -r g_serial", "modprobe -r g_ether",
// "modprobe -r g_mass_storage".
void DV_Unload_All_Kernel_Modules();
// Fractal 0 with three buttons: DEV_NEXT the next (at most 3), DEV_PREVIOUS the one before
// (not below 0), BUTTON_ESC ends. The code that ended it.
u16 DV_FractalTest_And_Wait_For_ESC();
// The QR test (level 1, module size 4 at the start): the code that ended it.
u16 DV_QR_Code_And_Wait_For_ESC();
// Shows the code: the screen cleared, "QR-Code (width %i) size %i: %s" at (50, 100), each
// dark module a black square of `size` pixels, the code centred. `bitmap` holds width x
// width modules row by row, most significant bit first (common/qrcode.h).
void DV_Display_QR_Code(const char* text, const u8* bitmap, int width, int size);
// Prints the code on the internal printer as raster lines of 2 x PRN_Get_Param_Printer()
// bytes, the code centred (in whole bytes): each module row as ESC '+', `size` (dot lines),
// the byte count and the line's bytes, `size` dots a module; then the text and a closing
// line. A code wider than the line is not printed as raster (only its text).
void DV_Print_QR_Code(const char* text, const u8* bitmap, int width, int size);
// The power on/off endurance test of a terminal on COM2's relay: the code that ended it.
u16 DV_OnOffTest();
// A pulse on the port's modem lines: on for 100 ms, then off.
void DV_SwitchOn(int port);
// The port's modem lines on for the impulse time (100 steps of 10 ms a second), then off.
void DV_SwitchOff(int port);
// Sets `ext_cr` up for the port (line setting 6 below port 6, else 7; packing and CRC-16,
// its own receive buffer), resets and opens it: 1 when open.
int DV_Init_Port_To_Target(int port);
// Shows DV_Time_Text at design position (x, y) (portrait (20, y + 250)).
void DV_Display_Time(int x, int y, const char* text, u32 seconds);
// Appends the text (format 1: the line "cmd: %s\n") to TEST_LOG and writes it as a line of
// the screen's text console.
void DV_Write_Test_Log(int format, const char* text);

}  // namespace dvs
