// The development tests of the service centre (see dv_devtest.h).
#include "service/dv_devtest.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/platform_root.h"
#include "common/qrcode.h"
#include "service/drv_lib.h"
#include "service/drv_screen.h"
#include "service/drv_uart.h"
#include "service/dv_app.h"
#include "service/dv_hwtest.h"
#include "service/dv_printer.h"
#include "service/dv_prog_sbc.h"
#include "service/dv_service.h"
#include "service/dv_update.h"
#include "service/lx_input.h"
#include "service/lx_vga.h"
#include "service/service.h"

namespace dvs {

// Runs a button menu of development tests: power cycling of a second device, screen rotation, boot
// switching, fractals, QR codes, USB gadgets and a debug install. DV_DevTest polls the menu and
// calls one test at a time; tests with their own screen poll in the same way and return the code
// that ended them. ESC closes one level, while the power button and power fail are handed up
// through every level. The on/off test needs no thread: each pass of its loop calls cycle_step,
// which compares the clock with these three times. They are in seconds and keep the operator's
// changes between visits.
u32 devtest_ontime = 60, devtest_offtime = 240, devtest_offimpuls = 3;

namespace {

constexpr u8 ESC_BYTE = 0x1B;
// The time the relay port stays open to switch the device on; switching off uses devtest_offimpuls
// instead.
constexpr u32 PULSE_MS = 100;
constexpr int QR_SIZE_MAX = 8;
constexpr int QR_LEVEL_MAX = 3;
constexpr int FRACTAL_MAX = 3;
constexpr const char* DEBUG_INSTALL = "/home/root/debug_dv8/debug_install.sh";
constexpr const char* STARS = "****************************************\n";

// --- Button tables ------------------------------------------------------------------------------

constexpr int DEV_COUNT = 11;
// Columns are code, landscape x and y, portrait x and y, width, height, colour, shown, split. The
// rows count from record 1, so the names and texts below need an empty entry 0 and the same order;
// moving a row here means moving both texts with it.
const std::array<u8, (DEV_COUNT + 1)* BUTTON_RECORD> BUTT_DEV = ButtonTable<DEV_COUNT>({
    {DEV_ONOFF, 100, 130, 50, 150, 98, 60, 0, 1, 0},
    {DEV_ROTATE, 100, 220, 50, 270, 98, 60, 0, 1, 0},
    {DEV_BOOT_APP, 100, 310, 50, 390, 98, 60, 0, 1, 0},
    {DEV_FRACTAL, 100, 400, 50, 510, 98, 60, 0, 1, 0},
    {DEV_QR, 100, 490, 50, 630, 98, 60, 0, 1, 0},
    {DEV_GADGET_SERIAL, 550, 130, 320, 150, 98, 60, 0, 1, 0},
    {DEV_GADGET_ETHER, 550, 220, 320, 270, 98, 60, 0, 1, 0},
    {DEV_GADGET_SD, 550, 310, 320, 390, 98, 60, 0, 1, 0},
    {DEV_GADGET_USB, 550, 400, 320, 510, 98, 60, 0, 1, 0},
    {DEV_DEBUG_INSTALL, 550, 490, 320, 630, 98, 60, 0, 1, 0},
    {BUTTON_ESC, 900, 10, 500, 10, 98, 60, 0, 1, 0},
});
// A label has room for nine characters and the closing zero; " Boot/App" and " USB-Disk" use all
// nine, so a longer label does not compile.
const char BUTT_DEV_NAME[DEV_COUNT + 1][BUTTON_NAME] = {
    "",        " On/Off",  " Rotate", " Boot/App", " Fractal", " QR-Code",
    " Serial", " Network", " SD-Card", " USB-Disk", " Debug",   " ESC"};
const char BUTT_DEV_TEXT[DEV_COUNT + 1][BUTTON_TEXT] = {"",
                                                        " Power on/off test",
                                                        " Rotate screen",
                                                        " Boot block / application",
                                                        " Fractal picture",
                                                        " QR-Code display and print",
                                                        " Gadget: USB serial",
                                                        " Gadget: USB network",
                                                        " Gadget: SD card as disk",
                                                        " Gadget: USB disk",
                                                        " Install debug tools",
                                                        ""};

constexpr int FRACTAL_COUNT = 3;
const std::array<u8, (FRACTAL_COUNT + 1)* BUTTON_RECORD> BUTT_FRACTAL =
    ButtonTable<FRACTAL_COUNT>({{BUTTON_ESC, 900, 10, 500, 10, 98, 60, 0, 1, 0},
                                {DEV_NEXT, 900, 100, 500, 100, 98, 60, 0, 1, 0},
                                {DEV_PREVIOUS, 900, 190, 500, 190, 98, 60, 0, 1, 0}});
const char BUTT_FRACTAL_NAME[FRACTAL_COUNT + 1][BUTTON_NAME] = {"", " ESC", " Next",
                                                                " Previous"};

constexpr int QR_COUNT = 8;
const std::array<u8, (QR_COUNT + 1)* BUTTON_RECORD> BUTT_QR = ButtonTable<QR_COUNT>({
    {BUTTON_ESC, 900, 10, 500, 10, 98, 60, 0, 1, 0},
    {QR_LEVEL_UP, 900, 100, 500, 100, 98, 60, 0, 1, 0},
    {QR_LEVEL_DOWN, 900, 180, 500, 180, 98, 60, 0, 1, 0},
    {QR_PRINT, 900, 260, 500, 260, 98, 60, 0, 1, 0},
    {DEV_NEXT, 10, 180, 10, 560, 98, 60, 0, 1, 0},
    {DEV_PREVIOUS, 10, 260, 10, 640, 98, 60, 0, 1, 0},
    {QR_FEED, 10, 340, 120, 720, 98, 60, 0, 1, 0},
    {QR_CUT, 10, 420, 230, 720, 98, 60, 0, 1, 0},
});
const char BUTT_QR_NAME[QR_COUNT + 1][BUTTON_NAME] = {
    "", " ESC", " Level +", " Level -", " Print", " Size +", " Size -", " Feed", " Cut"};

constexpr int ONOFF_COUNT = 10;
const std::array<u8, (ONOFF_COUNT + 1)* BUTTON_RECORD> BUTT_ONOFF = ButtonTable<ONOFF_COUNT>({
    {ONOFF_ON, 500, 100, 20, 80, 98, 60, 0, 1, 0},
    {ONOFF_OFF, 500, 170, 200, 80, 98, 60, 0, 1, 0},
    {ONOFF_START, 500, 240, 380, 80, 98, 60, 0, 1, 0},
    {ONOFF_ONTIME_UP, 750, 310, 300, 560, 98, 60, 0, 1, 0},
    {ONOFF_ONTIME_DOWN, 860, 310, 410, 560, 98, 60, 0, 1, 0},
    {ONOFF_OFFTIME_UP, 750, 380, 300, 630, 98, 60, 0, 1, 0},
    {ONOFF_OFFTIME_DOWN, 860, 380, 410, 630, 98, 60, 0, 1, 0},
    {ONOFF_IMPULS_3, 750, 450, 300, 700, 98, 60, 0, 1, 0},
    {ONOFF_IMPULS_15, 860, 450, 410, 700, 98, 60, 0, 1, 0},
    {BUTTON_ESC, 900, 10, 500, 10, 98, 60, 0, 1, 0},
});
const char BUTT_ONOFF_NAME[ONOFF_COUNT + 1][BUTTON_NAME] = {
    "", " On", " Off", " Start", " +", " -", " +", " -", " 3", " 15", " ESC"};
// The time buttons have no comment here because show_times writes the current value to their left.
const char BUTT_ONOFF_COMMENT[ONOFF_COUNT + 1][BUTTON_TEXT] = {
    "", "Set target maschine power on", "Set target maschine power off", "Start testloop",
    "", "", "", "", "", "", ""};
// A record number, not a button code: the row of ONOFF_START in BUTT_ONOFF. DV_OnOffTest uses it
// to swap the label between Start and Stop, so it must follow if the rows are reordered.
constexpr int REC_START = 3;

// A format with three numbers, and one with six.
std::string format3(const char* f, int a, int b, int c) {
  // A format may use fewer than three numbers: snprintf ignores the surplus arguments, which is
  // why show_cycle passes zeros. Text beyond the buffer is cut.
  char t[HWT_TEXT_MAX];
  std::snprintf(t, sizeof t, f, a, b, c);
  return t;
}

// The board layer's time record as the log lines write it: hour, minute, second; day, month,
// year (century x 100 + year).
struct Stamp {
  int hour, minute, second, day, month, year;
};
Stamp now_stamp() {
  u8 t[RTC_SIZE];
  HAL_RTC_Get_TimeDate(t);
  // The record runs from seconds upwards, with the century in byte 6 and the year in byte 5: 20
  // and 24 give 20 * 100 + 24 = 2024.
  return {t[2], t[1], t[0], t[3], t[4], t[6] * 100 + t[5]};
}

std::string stamped(const char* what, const Stamp& s) {
  char t[HWT_TEXT_MAX];
  std::snprintf(t, sizeof t, "%s at Time: %i:%i:%i on Date: %i-%i-%i\n", what, s.hour, s.minute,
                s.second, s.day, s.month, s.year);
  return t;
}

// A shell command of the development tests: printed, and run only on the terminal.
void shell(const std::string& command) {
  std::printf("cmd: %s \n", command.c_str());
  // Flushed before the command runs, so that its line comes out ahead of whatever the command
  // itself prints.
  std::fflush(stdout);
  if (!UnderRoot()) DV_Run_Shell(command);
}

// The wait of `ms` with remote records served.
void wait_serving(u32 ms) {
  const u32 start = HAL_Get_App_Time_msec();
  // The time is checked only between servings, so a long remote record stretches the wait beyond
  // ms. Power fail does not cut it short.
  while (HAL_TimerCheck(start) < ms) {
    SERV_Check_Communication();
    HAL_Wait_mSec(1);
  }
}

void text_at(int x, int y, int px, int py, const std::string& text, int size = 0) {
  HWT_TextAt(x, y, px, py, text, size);
}

// --- The menu -------------------------------------------------------------------------------

void DV_Test_Draw_Screen_Layout() {
  if (DV_PowerFail_Status() != 0) return;
  HW_MouseHide();
  VGA_Clear(CRT_WHITE);
  text_at(100, 30, 50, 30, "Development Test", 3);
  text_at(100, 70, 50, 70, "Press ESC to Abort");
  text_at(100, 95, 50, 95, "For changing Gadget: Disconnect USB-Cable !!!!");
  DV_Draw_Buttons(BUTT_DEV.data(), BUTT_DEV_NAME, BUTT_DEV_TEXT, DEV_COUNT);
}

// The USB serial gadget back on `comusb`: port 16, line setting 7, packing and CRC-16, the
// receive buffer it had.
void serial_gadget() {
  // Taken before the unload closes comusb and put back afterwards, so the reopened port has its
  // old receive buffer whatever the closing did to the record.
  u8* const buffer = comusb.rx_buff;
  const u16 size = comusb.rx_size;
  DV_Unload_All_Kernel_Modules();
  // The module has to be loaded before COM_Init232 opens the port, since the gadget's serial
  // device exists only while g_serial is loaded.
  shell("modprobe g_serial");
  comusb.port = 16;
  comusb.setting = 7;
  comusb.flags = PORT_PACKING | PORT_CRC16;
  comusb.rx_buff = buffer;
  comusb.rx_size = size;
  COM_Init232(&comusb, 0);
}

void debug_install() {
  // Under a root this line is only printed, so the chmod call below sets the mode on the rooted
  // path. On the terminal both act on the script with the same mode.
  shell(std::string("chmod 755 ") + DEBUG_INSTALL);
  ::chmod(RootedPath(DEBUG_INSTALL).c_str(), 0755);
  std::printf("cmd: %s \n", DEBUG_INSTALL);
  std::fflush(stdout);
  DV_Run_Program({DEBUG_INSTALL});
}

// --- QR code ----------------------------------------------------------------------------------

bool module_set(const u8* bitmap, int width, int column, int row) {
  // Modules are packed row after row with no padding at the end of a row, highest bit first. With
  // width 25, column 2 of row 1 is bit 27: byte 3, mask 0x80 >> 3 = 0x10.
  const int bit = row * width + column;
  return (bitmap[bit / 8] & (0x80 >> (bit % 8))) != 0;
}

// One QR screen's state. Level runs from 0 to QR_LEVEL_MAX; size, 1 to QR_SIZE_MAX, is the edge of
// a module in pixels on the screen and in dots on paper. Width counts modules per side, and 0
// means there is no code to show or print.
struct QrState {
  int level = QR_LEVEL_M;
  int size = 4;
  int width = 0;
  std::array<u8, QR_RESULT_BYTES> bitmap{};
};

// Encodes the demonstration text at the state's level and writes the bitmap file.
void qr_encode(QrState& qr) {
  static QrWork work;  // about 100 KiB: not on the stack
  qr.width = EncodeData(qr.level, 0, QR_DEMO_TEXT, 0, qr.bitmap.data(), false, &work);
  // A failed encoding leaves width 0, which makes the display and print functions output their
  // text without a code. The bitmap file of an earlier encoding is not touched.
  if (qr.width <= 0) {
    qr.width = 0;
    return;
  }
  // Rounded up to whole bytes: width 25 has 625 modules and takes 79 bytes.
  const int bytes = (qr.width * qr.width + 7) / 8;
  std::printf("\nwriting qr_file %i bytes size - %i QR_width \n", bytes, qr.width);
  std::fflush(stdout);
  LIB_OverWrite_File(qr.bitmap.data(), static_cast<u32>(bytes), QR_FILE);
}

void qr_show(const QrState& qr) {
  if (DV_PowerFail_Status() != 0) return;
  HW_MouseHide();
  // This call clears the screen, so the level line and the buttons have to be drawn after it.
  DV_Display_QR_Code(QR_DEMO_TEXT, qr.bitmap.data(), qr.width, qr.size);
  char t[HWT_TEXT_MAX];
  std::snprintf(t, sizeof t, "Level: %i", qr.level);
  VGA_DisplayStr(50, 130, t, CRT_BLACK, CRT_WHITE, 0);
  DV_Draw_Buttons(BUTT_QR.data(), BUTT_QR_NAME, nullptr, QR_COUNT);
}

// --- On/off test --------------------------------------------------------------------------------

// The running test: the phase, when it began, whether its memory read was done, the counts.
struct Cycle {
  bool running = false;
  bool on_phase = true;
  u32 phase_start = 0;
  bool read_done = false;
  int on_count = 0, off_count = 0;
  int shown_second = -1;
};

void show_times() {
  DV_Display_Time(500, 330, "On-Time", devtest_ontime);
  DV_Display_Time(500, 400, "Off-Time", devtest_offtime);
  DV_Display_Time(500, 470, "Impuls-Time", devtest_offimpuls);
}

// Takes the caller's work copies rather than the constant tables, because the Start button's texts
// change. It also sets up the text area, so it runs before the first log line is written.
void onoff_draw(u8* table, char (*names)[BUTTON_NAME], char (*comments)[BUTTON_TEXT]) {
  if (DV_PowerFail_Status() != 0) return;
  HW_MouseHide();
  VGA_Clear(CRT_WHITE);
  text_at(100, 20, 50, 20, "On/Off-Test with device on COM2", 2);
  text_at(100, 60, 20, 55, "Press ESC to Abort");
  const bool portrait = VGA_GetPortraitMode();
  if (portrait)
    DSC_Init(DV_PX_Pos(10), DV_PY_Pos(150), DV_PX_Pos(460), DV_PY_Pos(400), CRT_BLACK,
             CRT_WHITE, 0);
  else
    DSC_Init(DV_X_Pos(10), DV_Y_Pos(150), DV_X_Pos(460), DV_Y_Pos(400), CRT_BLACK, CRT_WHITE,
             0);
  DV_Draw_Buttons(table, names, comments, ONOFF_COUNT);
  show_times();
}

void log_stamped(const char* what) {
  DV_Write_Test_Log(0, STARS);
  DV_Write_Test_Log(0, stamped(what, now_stamp()).c_str());
}

// The cycle's lines on the screen.
void show_cycle(const Cycle& c) {
  const Stamp s = now_stamp();
  char t[HWT_TEXT_MAX];
  std::snprintf(t, sizeof t, "Time: %02i:%02i:%02i", s.hour, s.minute, s.second);
  text_at(500, 530, 20, 770, t);
  std::snprintf(t, sizeof t, "Date: %02i-%02i-%i", s.day, s.month, s.year);
  text_at(500, 550, 200, 770, t);
  // The blanks behind the number wipe the digits of a longer count, as when a new test goes from
  // 12 back to 0.
  text_at(700, 530, 380, 770, format3("On: %i   ", c.on_count, 0, 0));
  text_at(700, 550, 480, 770, format3("Off: %i   ", c.off_count, 0, 0));
}

// The target's memory through ACM1, with `ext_cr` as the command target for the read.
void read_target() {
  // Zeroed first, because the check below takes any non-zero byte as a change.
  u8 ram[TARGET_BYTES] = {};
  DV_Init_Port_To_Target(TARGET_PORT);
  // The debug commands use one shared target, so it is pointed at ext_cr for this read only and
  // then given back.
  PortRecord* const previous = DEB_Get_Target();
  DEB_Set_Target(&ext_cr);
  const int read = DEB_Read_Memory(TARGET_AREA, TARGET_ADDRESS, ram, TARGET_BYTES);
  DEB_Set_Target(previous);
  COM_Init232(&ext_cr, 1);
  // Tested only after the target is restored and the port closed, so a failed read leaves both as
  // a good one does. It writes nothing to the log.
  if (read == 0) return;
  DV_Write_Test_Log(0, "Read RAM from CR on ACM1\n");
  if (std::any_of(ram, ram + TARGET_BYTES, [](u8 b) { return b != 0; }))
    DV_Write_Test_Log(0, "RAM has changed !!!\n");
}

// One pass of the running test.
void cycle_step(Cycle& c) {
  const u32 elapsed = HAL_TimerCheck(c.phase_start);
  if (c.on_phase) {
    // read_done limits the read to one per on phase. If the on time is shorter than
    // TARGET_READ_SECOND, the phase normally ends before any read.
    if (!c.read_done && elapsed >= TARGET_READ_SECOND * 1000) {
      c.read_done = true;
      read_target();
    }
    if (elapsed >= devtest_ontime * 1000) {
      ++c.off_count;
      const Stamp s = now_stamp();
      char t[HWT_TEXT_MAX];
      std::snprintf(t, sizeof t, "Switch Off %i at Time: %i:%i:%i\n", c.off_count, s.hour,
                    s.minute, s.second);
      DV_Write_Test_Log(0, t);
      DV_SwitchOff(RELAY_PORT);
      c.on_phase = false;
      // Taken again after the pulse, so the off time counts from the pulse's end and not from its
      // start.
      c.phase_start = HAL_Get_App_Time_msec();
    }
  } else if (elapsed >= devtest_offtime * 1000) {
    ++c.on_count;
    const Stamp s = now_stamp();
    char t[HWT_TEXT_MAX];
    std::snprintf(t, sizeof t, "Switch On %i at Time: %i:%i:%i\n", c.on_count, s.hour, s.minute,
                  s.second);
    DV_Write_Test_Log(0, t);
    DV_SwitchOn(RELAY_PORT);
    c.on_phase = true;
    c.read_done = false;
    c.phase_start = HAL_Get_App_Time_msec();
  }
  // Read afresh, since a pulse or a memory read above may have taken seconds. The lines are
  // redrawn only when the second changes, not on every pass.
  const Stamp s = now_stamp();
  if (s.second != c.shown_second) {
    c.shown_second = s.second;
    show_cycle(c);
  }
}

}  // namespace

// --- Times ----------------------------------------------------------------------------------------

u32 DV_Time_Plus(u32 seconds) {
  return seconds < 60 ? seconds + 10 : seconds + 60;
}

// Mirrors DV_Time_Plus: 120 gives 60, 60 gives 50, and 10 or less stays, so the buttons never
// bring a time down to 0.
u32 DV_Time_Minus(u32 seconds) {
  if (seconds > 60) return seconds - 60;
  if (seconds > 10) return seconds - 10;
  return seconds;
}

// Minutes are cut to whole numbers, so 90 would read "1 min". The buttons' steps from the default
// times keep to full minutes from 60 s upwards.
std::string DV_Time_Text(const char* text, u32 seconds) {
  char t[HWT_TEXT_MAX];
  if (seconds < 60)
    std::snprintf(t, sizeof t, "%s: %i sec", text, static_cast<int>(seconds));
  else
    std::snprintf(t, sizeof t, "%s: %i min", text, static_cast<int>(seconds / 60));
  return t;
}

// The one y serves both layouts: in portrait the line stands at x 20 and 250 lower, so 330 becomes
// 580, beside the on-time buttons at 560.
void DV_Display_Time(int x, int y, const char* text, u32 seconds) {
  // Blanks behind the text cover a longer one shown before.
  text_at(x, y, 20, y + 250, DV_Time_Text(text, seconds) + "      ");
}

// Format 0 writes the text as it is, so the caller supplies the line end; any other value writes
// it as a command line with "cmd: " and a line end added.
void DV_Write_Test_Log(int format, const char* text) {
  const std::string line = format != 0 ? "cmd: " + std::string(text) + "\n" : text;
  LIB_Write_File(reinterpret_cast<const u8*>(line.data()), static_cast<u32>(line.size()),
                 TEST_LOG);
  // The screen gets the same line without its closing line ends, which only the log file needs.
  std::string shown = line;
  while (!shown.empty() && shown.back() == '\n') shown.pop_back();
  DSC_Write_Line(shown.c_str());
}

// --- Switching and the target ---------------------------------------------------------------

void DV_SwitchOn(int port) {
  COM_Uart_Open(port);
  wait_serving(PULSE_MS);
  COM_Uart_Close(port);
}

void DV_SwitchOff(int port) {
  SERV_Check_Communication();
  COM_Uart_Open(port);
  // Each second of the off pulse is 100 waits of 10 ms, so 3 gives 300 waits. The menu is not
  // polled meanwhile: ESC or a power fail takes effect only after the port is closed.
  for (u32 step = 0; step < devtest_offimpuls * 100; ++step) wait_serving(10);
  COM_Uart_Close(port);
}

int DV_Init_Port_To_Target(int port) {
  // Static because ext_cr keeps pointing at it after the function has returned.
  static u8 buffer[PORT_RX_SIZE];
  // The port is closed with its old settings before the record is filled for the new one; the last
  // call, with 0, opens it.
  COM_Init232(&ext_cr, 1);
  LIB_Protocol_Reset(&ext_cr);
  ext_cr.port = static_cast<u8>(port);
  ext_cr.setting = port < 6 ? 6 : 7;
  ext_cr.flags = PORT_PACKING | PORT_CRC16;
  ext_cr.rx_buff = buffer;
  ext_cr.rx_size = sizeof buffer;
  return COM_Init232(&ext_cr, 0);
}

// --- Gadgets ------------------------------------------------------------------------------------

void DV_Unload_All_Kernel_Modules() {
  COM_Init232(&comusb, 1);
  shell("modprobe -r g_serial");
  shell("modprobe -r g_ether");
  shell("modprobe -r g_mass_storage");
}

// --- Fractal ----------------------------------------------------------------------------------

u16 DV_FractalTest_And_Wait_For_ESC() {
  int level = 0;
  for (;;) {
    if (DV_PowerFail_Status() != 0) return INPUT_POWER_FAIL;
    HW_MouseHide();
    // The picture comes first and the buttons are drawn over it. Level stays within 0 to
    // FRACTAL_MAX, and a press at either end draws the same picture again.
    VGA_Draw_Fractal(level);
    DV_Draw_Buttons(BUTT_FRACTAL.data(), BUTT_FRACTAL_NAME, nullptr, FRACTAL_COUNT);
    u16 code = 0;
    do code = DV_Menu_Pass(BUTT_FRACTAL.data(), FRACTAL_COUNT);
    while (code != BUTTON_ESC && code != DEV_NEXT && code != DEV_PREVIOUS && !DV_Menu_Ends(code));
    if (code == BUTTON_ESC || DV_Menu_Ends(code)) return code;
    level = code == DEV_NEXT ? std::min(level + 1, FRACTAL_MAX) : std::max(level - 1, 0);
  }
}

// --- QR code ----------------------------------------------------------------------------------

void DV_Display_QR_Code(const char* text, const u8* bitmap, int width, int size) {
  VGA_Clear(CRT_WHITE);
  char t[HWT_TEXT_MAX];
  std::snprintf(t, sizeof t, "QR-Code (width %i) size %i: %s", width, size, text);
  VGA_DisplayStr(50, 100, t, CRT_BLACK, CRT_WHITE, 0);
  // With no usable width or size only the title line appears. The upper limit keeps module_set
  // inside the bitmap.
  if (width <= 0 || width > MAX_MODULESIZE || size <= 0) return;
  // Centres the code: width 25 at size 4 is 100 pixels, which on a 1024 x 600 screen starts at
  // 462, 250.
  const int x0 = (VGA_GetSizeX() - width * size) / 2, y0 = (VGA_GetSizeY() - width * size) / 2;
  for (int row = 0; row < width; ++row)
    for (int column = 0; column < width; ++column)
      if (module_set(bitmap, width, column, row))
        VGA_Fill(x0 + column * size, y0 + row * size, x0 + (column + 1) * size,
                 y0 + (row + 1) * size, CRT_BLACK);
}

void DV_Print_QR_Code(const char* text, const u8* bitmap, int width, int size) {
  const int line_bytes = 2 * PRN_Get_Param_Printer();
  const int code_bytes = (width * size + 7) / 8;
  // A code wider than the paper line is left out whole rather than cut; the text and the dashed
  // line are printed all the same.
  if (width > 0 && width <= MAX_MODULESIZE && size > 0 && code_bytes <= line_bytes) {
    // Centring goes by whole bytes: 100 dots take 13 bytes, and on a line of 72 bytes they start
    // at byte 29.
    const int offset = (line_bytes - code_bytes) / 2;
    std::vector<u8> record(4 + static_cast<std::size_t>(line_bytes));
    for (int row = 0; row < width; ++row) {
      // The record is reused for each row and the dots are only ever added, so the previous row
      // has to be wiped first.
      std::fill(record.begin(), record.end(), 0);
      record[0] = ESC_BYTE;
      record[1] = '+';
      // Modules are widened here only across the line; each module row is sent once, with the size
      // in its header. The line length has a single byte, so it must not exceed 255.
      record[2] = static_cast<u8>(size);
      record[3] = static_cast<u8>(line_bytes);
      for (int column = 0; column < width; ++column) {
        if (!module_set(bitmap, width, column, row)) continue;
        // At size 4, column 2 covers dots 8 to 11, the upper half of the second byte (0xF0).
        for (int dot = column * size; dot < (column + 1) * size; ++dot)
          record[4 + offset + dot / 8] |= static_cast<u8>(0x80 >> (dot % 8));
      }
      Serv_Print_Data(record.data(), static_cast<u16>(record.size()));
    }
  }
  Serv_Print_Line(text);
  Serv_Print_Line("----------------------------------------");
}

u16 DV_QR_Code_And_Wait_For_ESC() {
  static QrState qr;
  // The static state would otherwise keep the last visit's choice; each visit starts at level M
  // and size 4.
  qr = QrState{};
  qr_encode(qr);
  qr_show(qr);
  for (;;) {
    const u16 code = DV_Menu_Pass(BUTT_QR.data(), QR_COUNT);
    if (code == BUTTON_ESC || DV_Menu_Ends(code)) return code;
    switch (code) {
      case QR_LEVEL_UP:
      case QR_LEVEL_DOWN:
        qr.level = code == QR_LEVEL_UP ? std::min(qr.level + 1, QR_LEVEL_MAX)
                                       : std::max(qr.level - 1, 0);
        // Only a new level changes the modules and needs encoding; a new size just redraws the
        // same bitmap.
        qr_encode(qr);
        qr_show(qr);
        break;
      case DEV_NEXT:
      case DEV_PREVIOUS:
        qr.size = code == DEV_NEXT ? std::min(qr.size + 1, QR_SIZE_MAX) : std::max(qr.size - 1, 1);
        qr_show(qr);
        break;
      case QR_FEED:
        PRN_Receipt_FF();
        break;
      case QR_CUT:
        Serv_Test_Cutter();
        break;
      case QR_PRINT:
        DV_Print_QR_Code(QR_DEMO_TEXT, qr.bitmap.data(), qr.width, qr.size);
        break;
      default:
        break;
    }
  }
}

// --- On/off test --------------------------------------------------------------------------------

u16 DV_OnOffTest() {
  u8 table[(ONOFF_COUNT + 1) * BUTTON_RECORD];
  char names[ONOFF_COUNT + 1][BUTTON_NAME];
  char comments[ONOFF_COUNT + 1][BUTTON_TEXT];
  // Makes the work copies and also undoes the Stop texts when a test is stopped.
  auto restore_buttons = [&] {
    std::memcpy(table, BUTT_ONOFF.data(), sizeof table);
    std::memcpy(names, BUTT_ONOFF_NAME, sizeof names);
    std::memcpy(comments, BUTT_ONOFF_COMMENT, sizeof comments);
  };
  restore_buttons();
  // Starts with the relay port closed, the state both switching functions leave behind.
  COM_Uart_Close(RELAY_PORT);
  onoff_draw(table, names, comments);
  Cycle cycle;
  for (;;) {
    const u16 code = DV_Menu_Pass(table, ONOFF_COUNT);
    if (code == BUTTON_ESC || DV_Menu_Ends(code)) return code;
    switch (code) {
      case ONOFF_ON:
        log_stamped("Switch On manual");
        DV_SwitchOn(RELAY_PORT);
        break;
      case ONOFF_OFF:
        log_stamped("Switch Off manual");
        DV_SwitchOff(RELAY_PORT);
        break;
      case ONOFF_START:
        if (!cycle.running) {
          log_stamped("Start test");
          // A new start clears the counts. Stopping only clears running, so the last counts stay
          // on the screen.
          cycle = Cycle{};
          cycle.running = true;
          cycle.phase_start = HAL_Get_App_Time_msec();
          LIB_Str_Copy(names[REC_START], " Stop");
          LIB_Str_Copy(comments[REC_START], "Stop testloop");
        } else {
          log_stamped("Stop test");
          cycle.running = false;
          restore_buttons();
        }
        DV_Draw_Buttons(table, names, comments, ONOFF_COUNT);
        break;
      case ONOFF_ONTIME_UP:
        devtest_ontime = DV_Time_Plus(devtest_ontime);
        break;
      case ONOFF_ONTIME_DOWN:
        devtest_ontime = DV_Time_Minus(devtest_ontime);
        break;
      case ONOFF_OFFTIME_UP:
        devtest_offtime = DV_Time_Plus(devtest_offtime);
        break;
      case ONOFF_OFFTIME_DOWN:
        devtest_offtime = DV_Time_Minus(devtest_offtime);
        break;
      case ONOFF_IMPULS_3:
        devtest_offimpuls = 3;
        break;
      case ONOFF_IMPULS_15:
        devtest_offimpuls = 15;
        break;
      default:
        break;
    }
    // The time buttons are recognised by their range of codes, so their codes must stay together,
    // from ONOFF_ONTIME_UP to ONOFF_IMPULS_15.
    if (code >= ONOFF_ONTIME_UP && code <= ONOFF_IMPULS_15) show_times();
    // Runs after the button is handled, so a Stop takes effect before another switching can fall
    // due in the same pass.
    if (cycle.running) cycle_step(cycle);
  }
}

// --- The menu -------------------------------------------------------------------------------

u16 DV_DevTest() {
  DV_Test_Draw_Screen_Layout();
  for (;;) {
    // Set on every pass, so the mode is right again after any test that changed it.
    appl_mode = APPL_DEVTEST;
    const u16 code = DV_Menu_Pass(BUTT_DEV.data(), DEV_COUNT);
    if (code == BUTTON_ESC || DV_Menu_Ends(code)) return code;
    u16 left = 0;
    bool redraw = true;
    switch (code) {
      case DEV_ONOFF:
        left = DV_OnOffTest();
        break;
      case DEV_ROTATE:
        // Both rotation values step through 0 to 3 and wrap back to 0. The redraw below then
        // places the buttons for the new orientation.
        VGA_SetRotation((VGA_GetRotation(1) + 1) % 4, (VGA_GetRotation(2) + 1) % 4);
        break;
      case DEV_BOOT_APP:
        PSBC_Switch_Boot_App();
        break;
      case DEV_FRACTAL:
        left = DV_FractalTest_And_Wait_For_ESC();
        break;
      case DEV_GADGET_SERIAL:
        serial_gadget();
        break;
      case DEV_GADGET_ETHER:
        DV_Unload_All_Kernel_Modules();
        shell("modprobe g_ether");
        // The interface usb0 exists only once g_ether is loaded, so the order matters.
        shell("ifconfig usb0 192.168.2.100 netmask 255.255.255.0 broadcast 192.168.2.255");
        break;
      case DEV_GADGET_SD:
        DV_Unload_All_Kernel_Modules();
        shell("modprobe g_mass_storage  file=/dev/mmcblk0");
        break;
      case DEV_DEBUG_INSTALL:
        debug_install();
        break;
      case DEV_GADGET_USB:
        DV_Unload_All_Kernel_Modules();
        // Exports one partition, where the SD-card gadget exports the whole device.
        shell("modprobe g_mass_storage  file=/dev/sda1");
        break;
      case DEV_QR:
        left = DV_QR_Code_And_Wait_For_ESC();
        break;
      default:
        // Covers code 0 of the idle passes, which would otherwise redraw the screen about every
        // millisecond.
        redraw = false;
        break;
    }
    // A test left with ESC does not end this menu; the power button and power fail do, without a
    // redraw.
    if (DV_Menu_Ends(left)) return left;
    if (redraw) DV_Test_Draw_Screen_Layout();
  }
}

}  // namespace dvs
