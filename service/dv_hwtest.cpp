// The hardware test menu, the sensor test, the display tests and the serial-port loop-back
// (see dv_hwtest.h).
#include "service/dv_hwtest.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "service/drv_lib.h"
#include "service/drv_screen.h"
#include "service/drv_uart.h"
#include "service/dv_app.h"
#include "service/dv_info.h"
#include "service/dv_printer.h"
#include "service/dv_service.h"
#include "service/dv_settings.h"
#include "service/dv_update.h"
#include "service/lx_input.h"
#include "service/lx_vga.h"
#include "service/service.h"

namespace dvs {

namespace {

// Drives the hardware-test menu and the sensor, operator-display, customer-display and serial-port
// tests behind it. The menu loop opens the board's link, draws a button table fitted to the
// hardware found, and then polls it pass by pass, starting a test for the code that comes back.
// The full-screen tests run their own polling loop and return the code that ended them; the menu
// then redraws itself, or leaves if that code is one DV_Menu_Ends accepts. Sensor readings are
// command and answer exchanges with the board, while the port tests use the UART calls directly.
constexpr u8 ACK = 0x06;
constexpr int TEXT = 128;
constexpr u32 SENSOR_PERIOD_MS = 100;
constexpr int SCAN_LINE_MAX = 256;
constexpr u32 NO_SUBCON_MS = 2000;

// --- Button tables ----------------------------------------------------------------------------

constexpr int HWT_COUNT = 9;
// These numbers index butt_hwt and butt_hwt_name, so they must follow the row order of BUTT_HWT.
// They start at 1 because record 0 is no button; its name and text are empty.
enum HwtRecord : int {
  REC_PRINTER = 1,
  REC_DRAWER1,
  REC_DRAWER2,
  REC_SENSORS,
  REC_TFT,
  REC_LCD,
  REC_COM,
  REC_PROTOCOL,
};
// Each row starts with the button code, the landscape position and the portrait position. A row
// added or moved here needs the same change in HwtRecord, BUTT_HWT_NAME and BUTT_HWT_TEXT, which
// are matched by position alone.
const std::array<u8, (HWT_COUNT + 1)* BUTTON_RECORD> BUTT_HWT = ButtonTable<HWT_COUNT>({
    {HWT_PRINTER, 100, 150, 100, 200, 98, 60, 0, 1, BUTTON_SPLIT},
    {HWT_DRAWER1, 100, 250, 100, 325, 98, 60, 0, 1, BUTTON_SPLIT},
    {HWT_DRAWER2, 100, 350, 100, 450, 98, 60, 0, 1, BUTTON_SPLIT},
    {HWT_SENSORS, 100, 450, 100, 575, 98, 60, 0, 1, BUTTON_SPLIT},
    {HWT_TFT, 500, 150, 350, 200, 98, 60, 0, 1, BUTTON_SPLIT},
    {HWT_LCD, 500, 250, 350, 325, 98, 60, 0, 1, BUTTON_SPLIT},
    {HWT_COM, 500, 350, 350, 450, 98, 60, 0, 1, BUTTON_SPLIT},
    {HWT_PROTOCOL, 500, 450, 350, 575, 98, 60, 0, 1, BUTTON_SPLIT},
    {BUTTON_ESC, 900, 10, 500, 10, 98, 60, 0, 1, BUTTON_SPLIT},
});
const char BUTT_HWT_NAME[HWT_COUNT + 1][BUTTON_NAME] = {
    "", " Printer", " Drawer 1", " Drawer 2", " Sensors", " TFT", " LCD", " COM-Port", " Protocol",
    " ESC"};
const char BUTT_HWT_TEXT[HWT_COUNT + 1][BUTTON_TEXT] = {"",
                                                        " Test Printer",
                                                        " Open drawer 1",
                                                        " Open drawer 2",
                                                        " Get input from sensors",
                                                        " Test for operator-display",
                                                        " Test for customer-display",
                                                        " Test COM-ports with loopback",
                                                        " Production-test with protocol",
                                                        ""};
// Working copies: the layout hides buttons and renames one in them, so the constant tables keep
// their full content for the next redraw.
u8 butt_hwt[(HWT_COUNT + 1) * BUTTON_RECORD];
char butt_hwt_name[HWT_COUNT + 1][BUTTON_NAME];

const std::array<u8, 2 * BUTTON_RECORD> BUTT_ESC =
    ButtonTable<1>({{BUTTON_ESC, 900, 10, 500, 10, 98, 60, 0, 1, 0}});
const char BUTT_ESC_NAME[2][BUTTON_NAME] = {"", " ESC"};
const std::array<u8, 2 * BUTTON_RECORD> BUTT_NEXT =
    ButtonTable<1>({{BUTTON_NEXT, 900, 450, 500, 575, 98, 60, 0, 1, 0}});
const char BUTT_NEXT_NAME[2][BUTTON_NAME] = {"", " NEXT"};
const std::array<u8, 3 * BUTTON_RECORD> BUTT_ESC_NEXT =
    ButtonTable<2>({{BUTTON_ESC, 900, 10, 500, 10, 98, 60, 0, 1, 0},
                    {BUTTON_NEXT, 750, 10, 350, 10, 98, 60, 0, 1, 0}});
const char BUTT_ESC_NEXT_NAME[3][BUTTON_NAME] = {"", " ESC", " NEXT"};
const std::array<u8, 3 * BUTTON_RECORD> BUTT_SENS =
    ButtonTable<2>({{BUTTON_CLEAR, 900, 410, 500, 610, 98, 60, 0, 1, 0},
                    {BUTTON_ESC, 900, 10, 500, 10, 98, 60, 0, 1, 0}});
const char BUTT_SENS_NAME[3][BUTTON_NAME] = {"", " CLEAR", " ESC"};

// Clears only the low byte of the show word and keeps the high byte, so 0x0001 becomes 0 and a
// flag held above bit 7 survives.
void hide(u8* table, int record) {
  const u16 show = DV_Button_Word(table, record, BW_SHOW);
  DV_Set_Button_Word(table, record, BW_SHOW, static_cast<u16>(show & 0xFF00));
}

// The board's link must be open; else the error is shown for a while.
bool subcon_open() {
  // Mode 2 only asks whether the port is open. The sensor test uses the same call with 1 to close
  // and 0 to open.
  if (COM_Init232(&subcon, 2) != 0) return true;
  std::printf("Error subcontroller\n");
  std::fflush(stdout);
  VGA_DisplayStrRel(100, 190, 50, 190, "Error Subcontroller", CRT_BLACK, CRT_WHITE, 3);
  HAL_Wait_mSec(NO_SUBCON_MS);
  return false;
}

// --- The menu ---------------------------------------------------------------------------------

void DV_HWT_Draw_Sreen_Layout() {
  // Starting from the full tables on each redraw lets a button hidden earlier come back when the
  // printer or display type has changed since.
  std::memcpy(butt_hwt, BUTT_HWT.data(), sizeof butt_hwt);
  std::memcpy(butt_hwt_name, BUTT_HWT_NAME, sizeof butt_hwt_name);
  if (LCD_Get_Type_Display() == LCD_TYPE_TEXT) LIB_Str_Copy(butt_hwt_name[REC_LCD], " VFD");
  if (dv_sc_function == 1) {
    hide(butt_hwt, REC_COM);
    hide(butt_hwt, REC_PROTOCOL);
  }
  const u8 printer = PRN_Get_Type_Printer();
  if (printer == 0) hide(butt_hwt, REC_PRINTER);
  // Printer types 100 and 101 lose the button for drawer 1 only; drawer 2 stays in the menu.
  if (printer == 100 || printer == 101) hide(butt_hwt, REC_DRAWER1);
  if (LCD_Get_Type_Display() == 0) hide(butt_hwt, REC_LCD);
  // Placed after the table work, so that on a power fail the drawing is skipped but butt_hwt is
  // still filled for the next DV_Menu_Pass.
  if (DV_PowerFail_Status() != 0) return;
  HW_MouseHide();
  VGA_Clear(CRT_WHITE);
  VGA_DisplayStrRel(100, 50, 50, 50, "Dalvex Test Hardware", CRT_BLACK, CRT_WHITE, 3);
  VGA_DisplayStrRel(100, 90, 50, 90, "Press ESC to Abort", CRT_BLACK, CRT_WHITE, 0);
  DV_Draw_Buttons(butt_hwt, butt_hwt_name, BUTT_HWT_TEXT, HWT_COUNT);
}

// Waits on a button table until one of `codes` (or the power button or a power fail) comes.
template <std::size_t N>
u16 wait_for(const u8* table, int count, const u16 (&codes)[N]) {
  // Ending codes are tested before the caller's list, so a power button or power fail gets through
  // even when it is not listed. Other codes are dropped and the wait goes on.
  for (;;) {
    const u16 code = DV_Menu_Pass(table, count);
    if (DV_Menu_Ends(code)) return code;
    for (u16 c : codes)
      if (code == c) return code;
  }
}

// --- Customer display ---------------------------------------------------------------------

void lcd_text(u8 mode, u8 line, u8 column, const char* text, bool graphic) {
  // The mode is set before the cursor and the text that depend on it. Text displays pass graphic
  // as false, and their mode argument is then ignored.
  if (graphic) LCD_SetMode(mode);
  LCD_SetCursor(line, column);
  LCD_WriteString(text);
}

}  // namespace

// The format may hold at most one conversion, and it must take an int. Longer results are cut to
// fit the buffer, never written past it.
std::string HWT_Format(const char* f, int a) {
  char t[HWT_TEXT_MAX];
  std::snprintf(t, sizeof t, f, a);
  return t;
}

void HWT_TextAt(int x, int y, int px, int py, const std::string& text, int size) {
  VGA_DisplayStrRel(x, y, px, py, text.c_str(), CRT_BLACK, CRT_WHITE, size);
}

// Sends the query that belongs to the item, decodes the answer into a state and a text, and copies
// the text out at the end. Failed queries leave their case early, so state 0 and the empty text
// set up here are what the caller gets, as for an unknown item.
int DV_SubconSensor(int item, char* text, int size) {
  u8 answer[16] = {};
  std::string t;
  int state = 0;
  // The buffer is cleared before each query so that bytes a short answer does not fill read as 0.
  // Success needs both a nonzero return and ACK in the first byte.
  auto ask = [&answer](u8 l1, u8 l2) {
    std::memset(answer, 0, sizeof answer);
    return LIB_Do_Command(l1, l2, nullptr, 0, answer, sizeof answer) != 0 && answer[0] == ACK;
  };
  switch (item) {
    case SENSOR_PAPER:
    case SENSOR_HEAD:
    case SENSOR_TEMPERATURE:
    case SENSOR_PRINTER_BYTES:
      if (!ask('L', 'S')) break;
      if (item == SENSOR_PAPER) {
        // Either of the two low bits means paper end. With answer[2] = 0x02 the paper state is 1
        // and the head state 0; with 0x04 it is the other way round.
        state = (answer[2] & 0x03) != 0 ? 1 : 0;
        t = state != 0 ? "Paperend" : "Paper present";
      } else if (item == SENSOR_HEAD) {
        state = (answer[2] & 0x04) != 0 ? 1 : 0;
        t = state != 0 ? "Head up" : "Head on";
      } else if (item == SENSOR_TEMPERATURE) {
        state = answer[3];
        t = HWT_Format("Temperatue: %i", state);
      } else {
        char b[TEXT];
        std::snprintf(b, sizeof b, "%02x %02x %02x %02x %02x %02x", answer[0], answer[1],
                      answer[2], answer[3], answer[4], answer[5]);
        t = b;
        // For the raw bytes, state 1 only says that the board answered.
        state = 1;
      }
      break;
    case SENSOR_IBUTTON:
      if (!ask('I', 'T')) break;
      state = answer[1] != 0 ? 1 : 0;
      // A button that is present gives state 1 with an empty text; ibutton_text then reads the
      // number with a second command.
      t = state != 0 ? "" : "no iButton";
      break;
    case SENSOR_DRAWER:
      if (!ask('L', 'C')) break;
      state = answer[1] != 0 ? 1 : 0;
      t = state != 0 ? "Drawer open" : "Drawer close";
      break;
    case SENSOR_FM_JUMPER:
      if (!ask('Y', 'I')) break;
      state = (answer[1] & 0x04) != 0 ? 1 : 0;
      t = state != 0 ? "FM-jumper close" : "FM-jumper open";
      break;
    default:
      break;
  }
  // A size of 0 leaves the buffer untouched. Otherwise one byte is kept for the terminator: with
  // size 8, "Paperend" is stored as "Paperen".
  if (size > 0) {
    const std::size_t n = std::min(t.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(text, t.data(), n);
    text[n] = 0;
  }
  return state;
}

void DV_LCD_Fill_Display(int columns, int rows, int first) {
  for (int r = 0; r < rows; ++r) {
    std::string line;
    for (int c = 0; c < columns; ++c) {
      const int code = first + r * columns + c;
      // Blanks replace codes past 255 so that the value does not wrap round to low codes. The line
      // is passed on as a C string, so a code 0 would end it early; the callers here start at 32
      // or above.
      line += code > 255 ? ' ' : static_cast<char>(code);
    }
    LCD_SetCursor(static_cast<u8>(r), 0);
    LCD_WriteString(line.c_str());
  }
}

// Clears the display and draws one pattern for its type. The function keeps no state: the caller
// stores the returned step and hands it back on the next press. An unknown type is only cleared,
// but the step still advances.
int DV_LCD_Test_Step(int step) {
  const u8 type = LCD_Get_Type_Display();
  LCD_Clear();
  if (type == LCD_TYPE_GRAPHIC) {
    switch (step) {
      case 0:
        lcd_text(16, 0, 0, "ABCDEFGH", true);
        lcd_text(32, 3, 0, "ABCDEFGH", true);
        break;
      case 1:
        lcd_text(16, 0, 0, "12345678", true);
        lcd_text(32, 3, 0, "12345678", true);
        break;
      case 2:
      case 3:
        LCD_SetMode(32);
        // 32 x 4 places hold 128 codes: step 2 shows 32 to 159. Step 3 starts at 160 and reaches
        // 255 at the end of its third row, so the fourth row is blank.
        DV_LCD_Fill_Display(32, 4, step == 2 ? 32 : 160);
        break;
      default:
        LCD_SetMode(64);
        // 24 x 2 places show 48 codes: 32 to 79 in step 4, 160 to 207 in step 5.
        DV_LCD_Fill_Display(24, 2, step == 4 ? 32 : 160);
        break;
    }
  } else if (type == LCD_TYPE_GRAPHIC2) {
    switch (step) {
      case 0:
        lcd_text(48, 0, 0, "ABCD", true);
        lcd_text(16, 2, 0, "ABCDEFGH", true);
        lcd_text(32, 7, 0, "ABCDEFGH", true);
        lcd_text(80, 0, 6, "ABCDEF", true);
        lcd_text(64, 2, 16, "ABCDEFGH", true);
        break;
      case 1:
        lcd_text(32, 0, 0, "12345678", true);
        lcd_text(16, 1, 0, "12345678", true);
        lcd_text(48, 1, 0, "1234", true);
        lcd_text(64, 1, 16, "12345678", true);
        lcd_text(80, 1, 6, "123456", true);
        break;
      case 2:
        LCD_SetMode(32);
        // Eight rows of 32 starting at 32 reach code 255 in the seventh row; the last row is
        // blank.
        DV_LCD_Fill_Display(32, 8, 32);
        break;
      case 3:
        LCD_SetMode(16);
        // 16 x 4 places starting at 192 end exactly at 255.
        DV_LCD_Fill_Display(16, 4, 192);
        break;
      default:
        LCD_SetMode(64);
        DV_LCD_Fill_Display(24, 4, step == 4 ? 32 : 160);
        break;
    }
  } else if (type == LCD_TYPE_TEXT) {
    switch (step) {
      case 0:
        lcd_text(0, 0, 0, "ABCDEFGHIJ1234567890", false);
        lcd_text(0, 1, 0, "1234567890ABCDEFGHIJ", false);
        break;
      case 1:
        lcd_text(0, 0, 0, "1234567890ABCDEFGHIJ", false);
        lcd_text(0, 1, 0, "ABCDEFGHIJ1234567890", false);
        break;
      case 2:
        DV_LCD_Fill_Display(20, 2, 64);
        break;
      case 3:
        DV_LCD_Fill_Display(20, 2, 96);
        // Text displays have four patterns, so the cycle restarts here instead of running on to
        // step 5.
        return 0;
      default:
        break;
    }
  }
  // Step 5 is the last one and leads back to 0.
  return step >= 5 ? 0 : step + 1;
}

// --- Serial ports -------------------------------------------------------------------------------

int Serv_COM_Test(int port, int handshake) {
  constexpr int STATUS_CTS = 0x400;
  constexpr int BYTES = 16;
  int result = 0;
  // Three checks are needed to catch a stuck line: one stuck on fails the middle check, one stuck
  // off fails the first and the last. The 1-ms waits give the line time to follow. The port is
  // left open for the data test below.
  if (handshake != 0) {
    COM_Uart_Open(port);
    HAL_Wait_mSec(1);
    if ((COM_Uart_Status(port) & STATUS_CTS) == 0) result |= 2;
    COM_Uart_Close(port);
    HAL_Wait_mSec(1);
    if ((COM_Uart_Status(port) & STATUS_CTS) != 0) result |= 2;
    COM_Uart_Open(port);
    HAL_Wait_mSec(1);
    if ((COM_Uart_Status(port) & STATUS_CTS) == 0) result |= 2;
  }
  // Ports 4 and 5 mark a received byte with bit 8, the others report an empty buffer as NO_BYTE.
  // The lambda turns both into a byte value or -1: on port 4, 0x141 gives 0x41 and 0x041 gives -1.
  const bool board_port = port == 4 || port == 5;
  auto receive = [&]() -> int {
    const u16 v = COM_Uart_Receive(port);
    if (board_port) return (v & 0x100) != 0 ? v & 0xFF : -1;
    return v == NO_BYTE ? -1 : v & 0xFF;
  };
  while (receive() >= 0) {
  }  // what waited before the test is not its answer
  u8 bytes[BYTES];
  for (int i = 0; i < BYTES; ++i) bytes[i] = static_cast<u8>(i);
  COM_Uart_TransmitBlock(port, bytes, BYTES);
  // The bytes are collected only after this fixed wait; one that has not arrived by the time it is
  // read counts as lost.
  HAL_Wait_mSec(100);
  // A missing byte reads as -1 and can never equal i, so loss, corruption and wrong order all fail
  // the same comparison. One mismatch settles the result.
  for (int i = 0; i < BYTES; ++i)
    if (receive() != i) {
      result |= 1;
      break;
    }
  return result;
}

// Tests the ports one after another and redraws the growing result line after each, so progress is
// visible. Mainboard 8 has four ports, with the handshake check on ports 2 and 3; other boards
// show six columns and skip those two as unused.
void DV_InterfaceTest() {
  COM_Uart_Init(4, 6);
  COM_Uart_Init(5, 6);
  const bool mb8 = dv_mainboard == 8;
  const int ports = mb8 ? 4 : 6;
  HWT_TextAt(620, 380, 300, 480,
          mb8 ? "COM1    COM2    COM3    COM4    "
              : "COM1    COM2    COM3    COM4    COM5    COM6   ");
  std::string line;
  // Wipes the result of an earlier run: 48 blanks are six columns of eight characters, the width
  // of each result text added below.
  HWT_TextAt(620, 400, 300, 500, std::string(48, ' '));
  for (int port = 0; port < ports; ++port) {
    if (!mb8 && (port == 2 || port == 3)) {
      line += "unused  ";
    } else {
      const int r = Serv_COM_Test(port, mb8 && (port == 2 || port == 3) ? 1 : 0);
      if (r == 0) {
        line += "o.k.    ";
      } else {
        DV_Do_Beep();
        // The letter tells which part failed: D for the data bytes (result 1), C for the control
        // line (result 2), O for both (result 3).
        line += std::string("loop-") + (r == 1 ? "D? " : r == 2 ? "C? " : "O? ");
      }
    }
    HWT_TextAt(620, 400, 300, 500, line);
    std::printf("Port test: %s\n", line.c_str());
    std::fflush(stdout);
  }
}

// --- Sensor test --------------------------------------------------------------------------------

namespace {

// The sensor screen's rows: landscape y (140 to 500, 60 apart) to portrait y (70 apart).
int portrait_y(int y) {
  // Stretches the distance from the top row by 70/60: 200 becomes 210 and 500 becomes 560.
  // Multiplying before dividing keeps the in-between rows accurate: 220 gives 233.
  return 140 + (y - 140) * 70 / 60;
}

void sensor_text(int x, int y, const std::string& text, int size = 0) {
  // Only the label column at x = 100 moves in portrait, to 50; other columns keep their x.
  HWT_TextAt(x, y, x == 100 ? 50 : x, portrait_y(y), text, size);
}

// One sensor line: redrawn only when its text changed, with a beep after the first showing.
struct SensorLine {
  int x, y;
  std::string shown;
  bool first = true;
  void show(const std::string& text) {
    if (!first && text == shown) return;
    if (!first) DV_Do_Beep();
    // Blanks as many characters as were shown before, since a shorter new text would otherwise
    // leave the tail of the old one standing.
    sensor_text(x, y, std::string(shown.size(), ' '));
    sensor_text(x, y, text);
    shown = text;
    first = false;
  }
};

// A line of received characters (at most SCAN_LINE_MAX): its first character blanks the old
// line and beeps.
struct InputLine {
  int x, y;
  std::string text;
  std::string on_screen;
  void add(u8 c) {
    // Control characters such as a closing carriage return are dropped, as are characters beyond
    // the limit, so the text holds printable ASCII only.
    if (c < 32 || c > 126 || text.size() >= SCAN_LINE_MAX) return;
    if (text.empty()) DV_Do_Beep();
    text += static_cast<char>(c);
  }
  void draw() {
    if (text == on_screen) return;
    // No more than 80 characters are ever drawn, so no more need blanking, even though text can
    // hold up to SCAN_LINE_MAX.
    sensor_text(x, y, std::string(std::min<std::size_t>(on_screen.size(), 80), ' '));
    sensor_text(x, y, text.substr(0, 80));
    on_screen = text;
  }
};

std::string sensor(int item) {
  char t[TEXT];
  DV_SubconSensor(item, t, sizeof t);
  return t;
}

// Asks for presence first and fetches the number only when a button is there. Without one, the
// sensor's own text is returned, which is empty if the board did not answer. Fewer than six bytes
// count as no number; otherwise the first six become 12 hex digits.
std::string ibutton_text() {
  char t[TEXT];
  if (DV_SubconSensor(SENSOR_IBUTTON, t, sizeof t) == 0) return t;
  u8 id[16] = {};
  if (DEB_Do_Cmd_With_Answer('I', 'R', nullptr, 0, id, sizeof id) < 6) return "";
  char b[TEXT];
  std::snprintf(b, sizeof b, "%02X%02X%02X%02X%02X%02X", id[0], id[1], id[2], id[3], id[4], id[5]);
  return b;
}

}  // namespace

// Draws the fixed labels and battery readings once, then polls the board's sensors periodically
// while reading card and scanner input on each pass. It borrows the card reader's port for this
// and gives it back on leaving. Returns 0 without drawing the screen when the board's link is not
// open.
u16 DV_SensorTest() {
  if (!subcon_open()) return 0;
  HW_MouseHide();
  VGA_Clear(CRT_WHITE);
  VGA_DisplayStrRel(100, 50, 50, 50, "Dalvex Test Sensors", CRT_BLACK, CRT_WHITE, 3);
  VGA_DisplayStrRel(100, 90, 50, 90, "Press ESC to Abort", CRT_BLACK, CRT_WHITE, 0);
  DV_Draw_Buttons(BUTT_SENS.data(), BUTT_SENS_NAME, nullptr, 2);
  const char* labels[] = {"Mainboard:", "Printer:",     "iButton:",    "Drawer:",
                          "FM-Jumper:", "Magnet-Card:", "USB-Scanner:"};
  for (int i = 0; i < 7; ++i) sensor_text(100, 140 + 60 * i, labels[i], 2);
  // The printer as the board reports it now: one taken away or fitted since the menu opened
  // shows as it is.
  SERV_Read_Info_Block();
  const bool printer = PRN_Get_Type_Printer() != 0;
  // The type name stands beside the label; the printer's sensor lines below it.
  sensor_text(250, 200, printer ? PRN_Get_Type_String() : "not found      ");
  const u16 battery = Get_VAnalog_From_SUB(0x80);
  // Both bounds are exclusive: readings from 2501 to 3499 show o.k., while 2500 and 3500 already
  // give the other text.
  sensor_text(250, 140,
              battery > 2500 && battery < 3500 ? "Battery for data-retention is o.k."
                                               : "Battery for data-retention is low !");
  sensor_text(250, 155,
              HWT_Format("Battery for safety shutdown has %i mV", Get_VAnalog_From_SUB(0x90)));
  // The card reader's port at 9600 Bd.
  PortRecord& card = dv_mainboard == 8 ? comport4 : comport3;
  // Must name the same port as the record chosen above: comport4 goes with number 3, comport3 with
  // number 2. The record is used to open and close, the number to receive.
  const int card_port = dv_mainboard == 8 ? 3 : 2;
  // The open state and line setting are saved before the port is closed, changed and reopened; the
  // end of the function restores both.
  const bool was_open = COM_Init232(&card, 2) != 0;
  const u8 setting = card.setting;
  COM_Init232(&card, 1);
  card.setting = 3;
  COM_Init232(&card, 0);

  SensorLine paper{250, 220}, head{250, 240}, temperature{400, 200}, ibutton{250, 260},
      drawer{250, 320}, jumper{250, 380};
  InputLine card_line{250, 440}, scanner{250, 500};
  u32 last = 0;
  bool polled = false;
  u16 code = 0;
  for (;;) {
    // The polled flag makes the first pass read the sensors at once, whatever the clock says.
    // After that, board queries run at most once per period, so they do not slow down the buttons
    // and the character input below.
    if (!polled || HAL_TimerCheck(last) >= SENSOR_PERIOD_MS) {
      polled = true;
      last = HAL_Get_App_Time_msec();
      if (printer) {
        paper.show(sensor(SENSOR_PAPER));
        head.show(sensor(SENSOR_HEAD));
        temperature.show(sensor(SENSOR_TEMPERATURE));
      }
      ibutton.show(ibutton_text());
      drawer.show(sensor(SENSOR_DRAWER));
      jumper.show(sensor(SENSOR_FM_JUMPER));
    }
    // Both loops empty their buffers on each pass, outside the sensor period, so characters do not
    // have to wait for the next sensor poll.
    for (u16 v = COM_Uart_Receive(card_port); v != NO_BYTE; v = COM_Uart_Receive(card_port))
      card_line.add(static_cast<u8>(v));
    for (u16 k = KB_KeyBuffRead(); k != 0; k = KB_KeyBuffRead()) scanner.add(static_cast<u8>(k));
    card_line.draw();
    scanner.draw();
    code = DV_Menu_Pass(BUTT_SENS.data(), 2);
    if (code == BUTTON_CLEAR) {
      // Only the texts are emptied; draw still knows what is on the screen and blanks it. The next
      // character then finds an empty text and beeps again.
      card_line.text.clear();
      scanner.text.clear();
      card_line.draw();
      scanner.draw();
    }
    // Leaves by break, not return, so that the port is restored on a power button or power fail as
    // well.
    if (code == BUTTON_ESC || DV_Menu_Ends(code)) break;
  }
  // The port is closed before its old setting goes back, and reopened only if it was open on
  // entry.
  COM_Init232(&card, 1);
  card.setting = setting;
  if (was_open) COM_Init232(&card, 0);
  return code;
}

// --- Operator display ---------------------------------------------------------------------------

u16 DV_Draw_Color_And_Wait(u16 colour, int with_next) {
  if (DV_PowerFail_Status() != 0) return INPUT_POWER_FAIL;
  HW_MouseHide();
  VGA_Clear(colour);
  const u8* table = with_next != 0 ? BUTT_NEXT.data() : BUTT_ESC.data();
  DV_Draw_Buttons(table, with_next != 0 ? BUTT_NEXT_NAME : BUTT_ESC_NAME, nullptr, 1);
  // Black on black would be invisible, so the cross and text turn white there; other colours get
  // black.
  const u16 ink = colour == CRT_BLACK ? CRT_WHITE : CRT_BLACK;
  constexpr int ARM = 20;
  // -1 means that no cross has been drawn yet, so there is none to erase on the first press.
  int cx = -1, cy = -1;
  for (;;) {
    const u16 code = DV_Menu_Pass(table, 1);
    if (code != 0) return code;
    if (dv_mouse.pressed == 0) continue;
    const int x = VGA_GetPosX(dv_mouse.x, dv_mouse.y), y = VGA_GetPosY(dv_mouse.x, dv_mouse.y);
    // Holding still skips the redraw, which avoids flicker.
    if (x == cx && y == cy) continue;
    if (cx >= 0) {
      // The old cross is removed by drawing it again in the background colour, which works because
      // the screen is one plain colour.
      VGA_HorzLine(cx - ARM, cx + ARM, cy, colour);
      VGA_VertLine(cy - ARM, cy + ARM, cx, colour);
    }
    VGA_HorzLine(x - ARM, x + ARM, y, ink);
    VGA_VertLine(y - ARM, y + ARM, x, ink);
    cx = x;
    cy = y;
    char t[TEXT];
    std::snprintf(t, sizeof t, "X: %4d, Y: %4d", x, y);
    VGA_DisplayStrRel(150, 130, 150, 130, t, ink, colour, 0);
  }
}

// Shows the colour fields as touch areas. Touching one opens it full-screen, and ESC there comes
// back round the loop to a fresh picture; ESC or NEXT here returns to the caller, which decides on
// the next screen.
u16 DV_Draw_TestPicture_And_Wait_For_Next() {
  // Indexed by code - HWT_FIELD, so the order must match the fields VGA_Test_Picture fills in.
  // Mixed colours are sums of the primaries, for example green plus red for yellow.
  static constexpr u16 FIELD_COLOUR[TEST_FIELDS] = {
      CRT_WHITE, CRT_GREEN + CRT_RED, CRT_BLUE + CRT_GREEN, CRT_GREEN, CRT_BLUE + CRT_RED,
      CRT_RED,   CRT_BLUE,            CRT_BLACK};
  for (;;) {
    if (DV_PowerFail_Status() != 0) return INPUT_POWER_FAIL;
    HW_MouseHide();
    VGA_Clear(CRT_BLACK);
    VgaArea fields[TEST_FIELDS];
    VGA_Test_Picture(fields);
    DV_Draw_Buttons(BUTT_ESC_NEXT.data(), BUTT_ESC_NEXT_NAME, nullptr, 2);
    // The hit table: the eight fields (in design positions), then ESC and NEXT.
    u8 table[(TEST_FIELDS + 3) * BUTTON_RECORD] = {};
    const int w = VGA_GetSizeX(), h = VGA_GetSizeY();
    for (int i = 0; i < TEST_FIELDS; ++i) {
      const VgaArea& f = fields[i];
      const int n = i + 1;
      DV_Set_Button_Word(table, n, BW_CODE, static_cast<u16>(HWT_FIELD + i));
      // Field corners come in screen pixels, but the table wants design positions: 1024 x 600 in
      // landscape, 600 x 800 in portrait. On a screen 800 wide, x0 = 400 becomes 512 and 300.
      // Width and height stay in pixels.
      DV_Set_Button_Word(table, n, BW_X, static_cast<u16>(f.x0 * 1024 / w));
      DV_Set_Button_Word(table, n, BW_Y, static_cast<u16>(f.y0 * 600 / h));
      DV_Set_Button_Word(table, n, BW_PX, static_cast<u16>(f.x0 * 600 / w));
      DV_Set_Button_Word(table, n, BW_PY, static_cast<u16>(f.y0 * 800 / h));
      DV_Set_Button_Word(table, n, BW_WIDTH, static_cast<u16>(f.x1 - f.x0));
      DV_Set_Button_Word(table, n, BW_HEIGHT, static_cast<u16>(f.y1 - f.y0));
      DV_Set_Button_Word(table, n, BW_SHOW, 1);
    }
    // Copies records 1 and 2 (ESC and NEXT) behind the fields as records 9 and 10; the source's
    // record 0 is skipped. Together with this table's own record 0, that explains the TEST_FIELDS
    // + 3 records.
    std::memcpy(table + (TEST_FIELDS + 1) * BUTTON_RECORD, BUTT_ESC_NEXT.data() + BUTTON_RECORD,
                2 * BUTTON_RECORD);
    u16 code = 0;
    // Waits until the code is ESC, NEXT, an ending code or one of the fields; the range check also
    // keeps the colour index below within its array.
    do code = DV_Menu_Pass(table, TEST_FIELDS + 2);
    while (code != BUTTON_ESC && code != BUTTON_NEXT && !DV_Menu_Ends(code) &&
           (code < HWT_FIELD || code >= HWT_FIELD + TEST_FIELDS));
    if (code == BUTTON_ESC || code == BUTTON_NEXT || DV_Menu_Ends(code)) return code;
    const u16 left = DV_Draw_Color_And_Wait(FIELD_COLOUR[code - HWT_FIELD], 0);
    // Only ending codes are passed on. A plain ESC from the colour screen falls through and
    // redraws the picture.
    if (DV_Menu_Ends(left)) return left;
  }
}

u16 DV_DrawFont_And_Wait_For_Next() {
  if (DV_PowerFail_Status() != 0) return INPUT_POWER_FAIL;
  HW_MouseHide();
  VGA_Clear(CRT_WHITE);
  VGA_DisplayStrRel(100, 50, 50, 50, "Character Font ", CRT_BLACK, CRT_WHITE, 3);
  DV_Draw_Font_Table(80, 90, 50, 120, VGA_Font);
  DV_Draw_Buttons(BUTT_ESC_NEXT.data(), BUTT_ESC_NEXT_NAME, nullptr, 2);
  const u16 codes[] = {BUTTON_NEXT};
  return wait_for(BUTT_ESC_NEXT.data(), 2, codes);
}

u16 DV_DrawPicture_And_Wait_For_Next() {
  int index = 0;
  for (;;) {
    if (DV_PowerFail_Status() != 0) return INPUT_POWER_FAIL;
    HW_MouseHide();
    // The returned index replaces the requested one, so NEXT counts on from the picture
    // DV_DrawPicture reports.
    index = DV_DrawPicture(index, 0);
    DV_Draw_Buttons(BUTT_ESC_NEXT.data(), BUTT_ESC_NEXT_NAME, nullptr, 2);
    const u16 codes[] = {BUTTON_NEXT, BUTTON_ESC};
    const u16 code = wait_for(BUTT_ESC_NEXT.data(), 2, codes);
    if (code != BUTTON_NEXT) return code;
    // The index runs from 0 to 15 and then starts again.
    index = index >= 15 ? 0 : index + 1;
  }
}

// --- The menu -----------------------------------------------------------------------------------

int DV_HardwareTest(int) {
  if (!subcon_open()) return 0;
  // Read before the first layout, because the printer type decides which buttons are shown.
  SERV_Read_Info_Block();
  // Kept outside the loop, so each press of the LCD button shows the next pattern.
  int lcd_step = 0;
  DV_HWT_Draw_Sreen_Layout();
  for (;;) {
    // Set again on each pass, since a test started from here may have put its own mode into
    // appl_mode.
    appl_mode = BUTTON_TEST;
    const u16 code = DV_Menu_Pass(butt_hwt, HWT_COUNT);
    if (DV_Menu_Ends(code)) return code;
    u16 left = 0;
    switch (code) {
      case HWT_PRINTER:
        if (PRN_Get_Type_Printer() == 0) break;
        left = DV_PrinterTest();
        DV_HWT_Draw_Sreen_Layout();
        break;
      case HWT_DRAWER1:
      case HWT_DRAWER2:
        DEB_Do_Cmd('L', code == HWT_DRAWER1 ? '1' : '2', nullptr, 0);
        break;
      case HWT_SENSORS:
        left = DV_SensorTest();
        DV_HWT_Draw_Sreen_Layout();
        break;
      case HWT_TFT:
        left = DV_Draw_TestPicture_And_Wait_For_Next();
        // Picture, font and photo screens form a chain: each opens only if the one before ended
        // with NEXT. Another code skips the rest and stays in left for the check after the switch.
        if (left == BUTTON_NEXT) left = DV_DrawFont_And_Wait_For_Next();
        if (left == BUTTON_NEXT) left = DV_DrawPicture_And_Wait_For_Next();
        DV_HWT_Draw_Sreen_Layout();
        break;
      case HWT_LCD:
        lcd_step = DV_LCD_Test_Step(lcd_step);
        break;
      case HWT_COM:
        // Writes its results onto the menu screen itself, so no redraw follows; the same holds for
        // the drawer and LCD buttons, which leave this screen alone.
        DV_InterfaceTest();
        break;
      case HWT_PROTOCOL:
        left = Serv_ProductionTest();
        DV_HWT_Draw_Sreen_Layout();
        break;
      case BUTTON_ESC:
        // Leaving by ESC sets the hardware up again after the tests; the exits on an ending code
        // return without this step.
        SERV_Init_Dalvex_Hardware(0, 0);
        return code;
      default:
        break;
    }
    // A power button or power fail inside a test ends the menu too. left is 0 for tests that
    // return no code, and an ESC from a test just leads back to the menu.
    if (DV_Menu_Ends(left)) return left;
  }
}

}  // namespace dvs
