// The hardware test of the service centre: its menu (printer test, the two drawers, the
// sensors, the operator display, the customer display, the serial-port loop-back and the
// production test), and the printer test and production test behind it.
//
// Every test screen waits the way the menus do (dv_app.h): remote records are served, and
// the power button (BUTTON_SHUTDOWN) or a power fail (INPUT_POWER_FAIL) ends any of them.
#pragma once

#include <string>

#include "service/hal_dalvex.h"

namespace dvs {

// Button codes of the test screens.
inline constexpr u16 BUTTON_NEXT = 497;
inline constexpr u16 BUTTON_SKIP = 498;
inline constexpr u16 BUTTON_CLEAR = 504;
inline constexpr u16 BUTTON_START = 1025;
inline constexpr u16 HWT_PRINTER = 769, HWT_DRAWER1 = 771, HWT_SENSORS = 772, HWT_TFT = 773,
                     HWT_LCD = 774, HWT_COM = 775, HWT_PROTOCOL = 776, HWT_DRAWER2 = 777;
// The colour fields of the test picture as buttons: white, yellow, cyan, green, magenta,
// red, blue, black.
inline constexpr u16 HWT_FIELD = 3073;
// appl_mode while the production test runs.
inline constexpr u16 APPL_PRODUCTION = 776;

// A number put into a printf format (at most HWT_TEXT_MAX - 1 characters), and a text in
// black on white at a place of the screen (coordinates as VGA_DisplayStrRel takes them).
inline constexpr int HWT_TEXT_MAX = 160;
std::string HWT_Format(const char* f, int a);
void HWT_TextAt(int x, int y, int px, int py, const std::string& text, int size = 0);

// Sensors the board reports.
enum Sensor : int {
  SENSOR_PAPER = 1,
  SENSOR_HEAD = 2,
  SENSOR_IBUTTON = 3,
  SENSOR_DRAWER = 4,
  SENSOR_FM_JUMPER = 5,
  SENSOR_TEMPERATURE = 6,
  SENSOR_PRINTER_BYTES = 7,
};
// The sensor's state (1 active, else 0; the temperature for SENSOR_TEMPERATURE) and its text
// (at most size - 1 characters). The printer sensors ask "LS" (the answer as received, ACK
// first: byte 2 bits 0-1 paper end, bit 2 head up, byte 3 the temperature), the iButton "IT",
// the drawer "LC", the fiscal-memory jumper "YI" (bit 2 of the first byte after the ACK). A
// board that does not answer reads 0 with an empty text.
int DV_SubconSensor(int item, char* text, int size);

// The customer-display test's rows: row r at (r, 0) with the codes first + r x columns on,
// one a column; codes above 255 as blanks.
void DV_LCD_Fill_Display(int columns, int rows, int first);
// The next pattern of the customer-display test (step 0 to 5 by display type); the step
// that follows.
int DV_LCD_Test_Step(int step);

// The loop-back of one serial port (port number as drv_uart.h): with `handshake` the
// control line is switched on, off and on again and the far end's clear-to-send must follow
// it (else bit 1); then the bytes 0 to 15 are sent and must come back in order within
// 100 ms (else bit 0). 0 good.
int Serv_COM_Test(int port, int handshake);

// The screens (the menu itself is DV_HardwareTest, service.h). Each returns the code that
// ended it.
u16 DV_SensorTest();
void DV_InterfaceTest();
u16 DV_Draw_TestPicture_And_Wait_For_Next();
u16 DV_Draw_Color_And_Wait(u16 colour, int with_next);
u16 DV_DrawFont_And_Wait_For_Next();
u16 DV_DrawPicture_And_Wait_For_Next();
u16 DV_PrinterTest();
u16 Serv_ProductionTest();
// The production test's wait for NEXT (with `skip` also SKIP) or ESC: the code.
u16 Serv_Wait_For_Next(int skip);

// The printer test's print-outs.
void Serv_Print_Font();
void Serv_Print_Barcode();
void PRN_Demo_Receipt();
// With `load`, the test logo (a triangle) written into logo 1 line by line on the types
// that take one; then logo 1 printed normal and inverted (with `load` only after loading).
void Serv_Print_Triangle(int load);

}  // namespace dvs
