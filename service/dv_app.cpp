// The menus of the service program (see dv_app.h).
#include "service/dv_app.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/platform_root.h"
#include "service/drv_lib.h"
#include "service/drv_screen.h"
#include "service/dv_prog_sbc.h"
#include "service/dv_service.h"
#include "service/lx_input.h"
#include "service/lx_vga.h"
#include "service/service.h"

namespace dvs {

namespace {

// Draws the touch menus of the service program, waits for a choice and gives the caller an exit
// code. Button tables hold code, position, size and look of each button; drawing and hit test take
// the place from the same records, so the two agree. One poll turns power state, keys and touch
// into a single code, which the menu loops map to exits or to sub-pages, serving the remote ports
// between polls. The loops do not draw their first screen: the caller draws it beforehand, and for
// the service centre this also fills the working table that its polls use. A power fail is latched
// in dv_powerfail, after which screens are no longer drawn and loops end.
constexpr u16 PRESSURE_MIN = 6;  // a lighter touch is no press
constexpr const char* INTERNAL_SD = "/sys/block/mmcblk0";
constexpr const char* EXTERNAL_SD = "/sys/block/mmcblk1";
constexpr const char* EXTERNAL_SD_FOLDER = "/media/mmcblk1p1/";
constexpr int USB_DEVICES = 8;  // sda to sdh
constexpr const char* COMMUNICATION = "COM1 (57600 baud) - USB-Device (480MBit) - LAN (100MBit)";

// Texts of the service centre's lines, with blanks that cover a longer text drawn before.
std::string padded(const char* text, std::size_t length) {
  // Pads only: a text already as long as `length` comes back whole, never cut.
  std::string s = text;
  if (s.size() < length) s.resize(length, ' ');
  return s;
}

// A text label or comment of a table: at most `size` characters, ended by 0 or the size.
std::string table_text(const char* text, std::size_t size) {
  // A table field filled to its last character has no terminating 0, so the length is bounded by
  // the field size.
  return std::string(text, strnlen(text, size));
}

// The drawing position of record n: its landscape or portrait design position, scaled.
void button_position(const u8* table, int n, int& x, int& y) {
  if (VGA_GetPortraitMode()) {
    x = DV_PX_Pos(DV_Button_Word(table, n, BW_PX));
    y = DV_PY_Pos(DV_Button_Word(table, n, BW_PY));
  } else {
    x = DV_X_Pos(DV_Button_Word(table, n, BW_X));
    y = DV_Y_Pos(DV_Button_Word(table, n, BW_Y));
  }
}

// The first of records 1 to count that holds the point strictly inside; 0 none.
int button_at(const u8* table, int count, int x, int y) {
  // Record 0 is a placeholder, so the search begins at 1 and 0 is free to mean no hit. The edges
  // do not count: a button at x 100 with width 98 is hit from 101 to 197. Where buttons overlap,
  // the lower number wins.
  for (int n = 1; n <= count; ++n) {
    int bx = 0, by = 0;
    button_position(table, n, bx, by);
    const int w = DV_Button_Word(table, n, BW_WIDTH), h = DV_Button_Word(table, n, BW_HEIGHT);
    if (bx < x && x < bx + w && by < y && y < by + h) return n;
  }
  return 0;
}

// Copies field by field because dv_mouse also carries `handled` and `code`, the state of the
// current press, which has to survive every new reading.
void read_touch() {
  MouseRecord m;
  HW_MouseGetPos(&m);
  dv_mouse.raw_x = m.raw_x;
  dv_mouse.raw_y = m.raw_y;
  dv_mouse.x = m.x;
  dv_mouse.y = m.y;
  dv_mouse.pressed = m.pressed;
  dv_mouse.pressure = m.pressure;
}

bool exists(const std::string& path) {
  std::error_code ec;
  // The overload with an error code gives false on a file system error instead of throwing, so a
  // failed lookup counts as a missing device.
  return std::filesystem::exists(RootedPath(path), ec);
}

bool small_screen() {
  return dv_screen == 7 || dv_screen == 8 || dv_screen == 12;
}

// "Dalvex <class>", with " FM" on the 10-inch model with a fiscal memory module.
std::string model_name() {
  const bool fiscal = dv_screen == 10 && (dv_fm_version & FM_TYPE_FISCAL) != 0;
  return "Dalvex " + std::to_string(dv_screen) + (fiscal ? " FM" : "");
}

// What the screens have in common: white, two frames, the title.
void draw_common(const std::string& title) {
  HW_MouseHide();
  VGA_Clear(CRT_WHITE);
  const int margin = DV_Frame_Margin();
  DV_Draw_Frame(margin);
  // The second frame lies 10 pixels further out: margins 30 and 20, or 20 and 10 on the small
  // screens.
  DV_Draw_Frame(margin - 10);
  VGA_DisplayStrRel(100, 50, 50, 50, title.c_str(), CRT_BLACK, CRT_WHITE, 3);
}

void line(int x, int y, int px, int py, const std::string& text) {
  VGA_DisplayStrRel(x, y, px, py, text.c_str(), CRT_BLACK, CRT_WHITE, 0);
}

// Polls a menu until one of `decide` is chosen (its exit code), or power fails (0).
struct Decision {
  u16 code;
  int exit;
};
template <std::size_t N>
int menu_loop(const u8* table, int count, const Decision (&decide)[N]) {
  for (;;) {
    // Also the way out after DV_CheckMouse itself detects the power fail: it sets the latch, and
    // the next pass returns 0 here.
    if (DV_PowerFail_Status() != 0) return 0;
    appl_mode = APPL_WAITING;
    const u16 code = DV_CheckMouse(table, count);
    // Codes that are not in the list, such as those of other keys, are dropped and the polling
    // goes on.
    for (const Decision& d : decide)
      if (d.code == code) return d.exit;
    HAL_Wait_mSec(1);
    SERV_Check_Communication();
  }
}

}  // namespace

// --- Button tables -----------------------------------------------------------------------------

// Portrait positions lie inside the 600 x 800 design: the start and restart menus put their
// second button in the right-hand column of the service centre's portrait layout.
const std::array<u8, (BUTT_MAIN_COUNT + 1)* BUTTON_RECORD> BUTT_MAIN =
    ButtonTable<BUTT_MAIN_COUNT>({
        {BUTTON_YMT, 100, 150, 100, 200, 98, 60, 0, 1, BUTTON_SPLIT},
        {0, 100, 250, 100, 325, 98, 60, 0, 0, BUTTON_SPLIT},
        {BUTTON_RESTART, 100, 350, 100, 450, 98, 60, 0, 1, BUTTON_SPLIT},
        {BUTTON_SHUTDOWN, 100, 450, 100, 575, 98, 60, 0, 1, BUTTON_SPLIT},
        {BUTTON_UPDATE, 500, 150, 350, 200, 98, 60, 0, 1, BUTTON_SPLIT},
        {BUTTON_SETTINGS, 500, 250, 350, 325, 98, 60, 0, 1, BUTTON_SPLIT},
        {BUTTON_TEST, 500, 350, 350, 450, 98, 60, 0, 1, BUTTON_SPLIT},
        {BUTTON_INFO, 500, 450, 350, 575, 98, 60, 0, 1, BUTTON_SPLIT},
    });
// Names and comments are matched to the records by index, so the empty first entry stands for
// record 0. Inserting or moving a button means changing all three tables alike. " Dev-Test"
// belongs to record 2, whose show flag is 0: it is not drawn, and a touch there gives no code.
const char BUTT_MAIN_NAME[BUTT_MAIN_COUNT + 1][BUTTON_NAME] = {
    "", " YMT", " Dev-Test", " Restart", " Shutdown", " Update", " Settings", " Test", " Info"};
const char BUTT_MAIN_TEXT[BUTT_MAIN_COUNT + 1][BUTTON_TEXT] = {"",
                                                               "Start YMT-Application",
                                                               "Start Development-Test",
                                                               "Restart Dalvex",
                                                               "Shutdown and Power-Off",
                                                               "Update software",
                                                               "System-Settings",
                                                               "Test Hardware",
                                                               "Information about Dalvex"};

const std::array<u8, (BUTT_START_COUNT + 1)* BUTTON_RECORD> BUTT_START =
    ButtonTable<BUTT_START_COUNT>({
        {BUTTON_YMT, 200, 250, 100, 250, 98, 60, 0, 1, BUTTON_SPLIT},
        {BUTTON_SERVICE, 700, 250, 350, 250, 98, 60, 0, 1, BUTTON_SPLIT},
        {BUTTON_SHUTDOWN, 100, 450, 100, 450, 98, 60, 0, 1, BUTTON_SPLIT},
    });
const char BUTT_START_NAME[BUTT_START_COUNT + 1][BUTTON_NAME] = {"", "   YMT", " Service",
                                                                 " Shutdown"};
const char BUTT_START_TEXT[BUTT_START_COUNT + 1][BUTTON_TEXT] = {
    "", "Start YMT-Application", "Start Service-Center", "Shutdown and Power-Off"};

const std::array<u8, (BUTT_RESTART_COUNT + 1)* BUTTON_RECORD> BUTT_RESTART =
    ButtonTable<BUTT_RESTART_COUNT>({
        {BUTTON_RESTART, 200, 250, 100, 250, 98, 60, 0, 1, BUTTON_SPLIT},
        {BUTTON_SHUTDOWN, 700, 250, 350, 250, 98, 60, 0, 1, BUTTON_SPLIT},
    });
const char BUTT_RESTART_NAME[BUTT_RESTART_COUNT + 1][BUTTON_NAME] = {"", " Restart", " Shutdown"};
const char BUTT_RESTART_TEXT[BUTT_RESTART_COUNT + 1][BUTTON_TEXT] = {
    "", "Restart to YMT-Application", "Shutdown and Power-Off"};

// Working copy of BUTT_MAIN, in which buttons can be disabled at run time. It holds only zeros
// until Draw_Sreen_Layout fills it, so a poll on it before that finds no button.
u8 butt_main[(BUTT_MAIN_COUNT + 1) * BUTTON_RECORD];

// Record n starts at n * BUTTON_RECORD and its words are two bytes each, so `word` is an index and
// not a byte offset. The number n must lie within the table; it is not checked.
u16 DV_Button_Word(const u8* table, int n, ButtonWord word) {
  return LIB_Get_Word_From_Buffer(table + n * BUTTON_RECORD + 2 * word);
}

void DV_Set_Button_Word(u8* table, int n, ButtonWord word, u16 value) {
  LIB_Put_Word_To_Buffer(table + n * BUTTON_RECORD + 2 * word, value);
}

// --- Positions ---------------------------------------------------------------------------------

int DV_X_Pos(int x) {
  return VGA_X_Pos(x);
}
int DV_Y_Pos(int y) {
  return VGA_Y_Pos(y);
}
int DV_PX_Pos(int x) {
  return VGA_PX_Pos(x);
}
int DV_PY_Pos(int y) {
  return VGA_PY_Pos(y);
}
// Scales down only: on a screen 480 wide, 100 becomes 100 * 480 / 800 = 60, while from 800 on x
// stays as it is. The product has to come first, since 480 / 800 is 0 in integers.
int DV_XI_Pos(int x) {
  const int w = VGA_GetSizeX();
  return w >= 800 ? x : x * w / 800;
}

// --- Buttons -----------------------------------------------------------------------------------

DvMouse dv_mouse;

void DV_Draw_Buttons(const u8* table, const char (*names)[BUTTON_NAME],
                     const char (*comments)[BUTTON_TEXT], int count) {
  const bool portrait = VGA_GetPortraitMode();
  for (int n = 1; n <= count; ++n) {
    // Two values share this word: the low byte says whether the button is shown, the high byte
    // after how many characters its comment is broken (0 for no break).
    const u16 show = DV_Button_Word(table, n, BW_SHOW);
    if ((show & 0xFF) == 0) continue;
    int x = 0, y = 0;
    button_position(table, n, x, y);
    const int w = DV_Button_Word(table, n, BW_WIDTH), h = DV_Button_Word(table, n, BW_HEIGHT);
    const u16 colour = DV_Button_Word(table, n, BW_COLOUR);
    VGA_Draw_Button(x, y, w, h, colour == 0 ? CRT_BLUE : colour,
                    table_text(names[n], BUTTON_NAME).c_str());
    if (comments == nullptr) continue;
    const std::string text = table_text(comments[n], BUTTON_TEXT);
    const std::size_t split = show >> 8;
    // Landscape puts the comment right of the button, portrait below it. These distances are plain
    // pixels: a button drawn at 100,150 with size 98 x 60 has its comment at 218,170 in landscape,
    // and one at 100,200 has it at 100,275 in portrait.
    const int cx = portrait ? x : x + w + 20, cy = portrait ? y + h + 15 : y + 20;
    // With a break after 6, "Start Service-Center" becomes "Start " and, 15 pixels lower,
    // "Service-Center". The size test also keeps substr within the text.
    if (split == 0 || text.size() < split) {
      VGA_DisplayStr(cx, cy, text.c_str(), CRT_BLACK, CRT_WHITE, 0);
    } else {
      VGA_DisplayStr(cx, cy, text.substr(0, split).c_str(), CRT_BLACK, CRT_WHITE, 0);
      VGA_DisplayStr(cx, cy + 15, text.substr(split).c_str(), CRT_BLACK, CRT_WHITE, 0);
    }
  }
}

// Gives one code per press, or 0 when there is nothing to report. Power fail comes first, then the
// power switch, then waiting keys, and the touch last. A touch on a button blocks here until it is
// released, with the remote ports still served; the other paths return at once.
u16 DV_CheckMouse(const u8* table, int count) {
  if (HAL_Get_PowerFail() != 0) {
    DV_Set_PowerFail();
    return INPUT_POWER_FAIL;
  }
  if (HAL_Get_PowerSwitch() != 0) {
    std::printf("Powerbutton detect !\n");
    return BUTTON_SHUTDOWN;
  }
  // A key code is passed on as it is, without a look at the table, so it can also be one that no
  // visible button carries.
  if (KEYB_KeyBuffCheck() != 0) return KEYB_KeyBuffRead();
  read_touch();
  if (dv_mouse.pressed == 0 || dv_mouse.pressure < PRESSURE_MIN) {
    // Releasing, or easing below the minimum pressure, arms the next press.
    dv_mouse.handled = 0;
    return 0;
  }
  // Stays set while a touch that missed all buttons is held, so sliding from there onto a button
  // does not trigger it; the finger has to lift first.
  if (dv_mouse.handled != 0) return 0;
  dv_mouse.handled = 1;
  const int x = VGA_GetPosX(dv_mouse.x, dv_mouse.y), y = VGA_GetPosY(dv_mouse.x, dv_mouse.y);
  HW_MouseCursor(x, y);
  const int n = button_at(table, count, x, y);
  if (n == 0) return 0;
  dv_mouse.code = 0;
  // A hidden button, or one in the disabled colour, keeps code 0 and gives no beep, but its
  // release is still waited for.
  if ((DV_Button_Word(table, n, BW_SHOW) & 0xFF) != 0 &&
      DV_Button_Word(table, n, BW_COLOUR) != BUTTON_DISABLED) {
    dv_mouse.code = DV_Button_Word(table, n, BW_CODE);
    DV_Do_Beep();
  }
  // The code is given on the release; a power fail meanwhile ends the wait at once.
  for (;;) {
    SERV_Check_Communication();
    read_touch();
    // Only the release counts, not where it happens: sliding off the button before lifting still
    // gives its code.
    if (dv_mouse.pressed == 0) break;
    if (HAL_Get_PowerFail() != 0) {
      DV_Set_PowerFail();
      dv_mouse.code = 0;
      return INPUT_POWER_FAIL;
    }
    HAL_Wait_mSec(1);
  }
  const u16 code = dv_mouse.code;
  dv_mouse.handled = 0;
  dv_mouse.code = 0;
  return code;
}

// --- Power fail, beep, log ---------------------------------------------------------------------

int dv_powerfail = 0;

int DV_PowerFail_Status() {
  return dv_powerfail;
}

// Sets the latch that the loops and screens test; nothing in these functions clears it again. The
// flush pushes the message out at once, as buffered output could be lost with the power.
void DV_Set_PowerFail() {
  dv_powerfail = 1;
  std::printf("Powerfail detect !\n");
  std::fflush(stdout);
}

void DV_Do_Beep() {
  Do_Beep();
}

void DV_Write_Service_Log(const char* text) {
  SERV_Write_Log(text);
}

// --- Screens -----------------------------------------------------------------------------------

int DV_Frame_Margin() {
  return small_screen() ? 20 : 30;
}

// One step for a page that runs its own loop: remote ports first, then input. The pause comes only
// when there is no code, so a choice is returned without delay.
u16 DV_Menu_Pass(const u8* table, int count) {
  if (DV_PowerFail_Status() != 0) return INPUT_POWER_FAIL;
  SERV_Check_Communication();
  const u16 code = DV_CheckMouse(table, count);
  if (code == 0) HAL_Wait_mSec(1);
  return code;
}

void DV_Draw_Frame(int margin) {
  // The margin is the same on all sides: on 800 x 600 with margin 30 the corners are 30,30 and
  // 769,569.
  VGA_Line(margin, margin, VGA_GetSizeX() - 1 - margin, VGA_GetSizeY() - 1 - margin, CRT_BLACK, 1);
}

void Draw_Start_Screen() {
  if (DV_PowerFail_Status() != 0) return;
  draw_common("Varnolt - " + model_name());
  DV_Draw_Buttons(BUTT_START.data(), BUTT_START_NAME, BUTT_START_TEXT, BUTT_START_COUNT);
}

void Draw_Restart_Screen() {
  if (DV_PowerFail_Status() != 0) return;
  draw_common("Varnolt - " + model_name());
  DV_Draw_Buttons(BUTT_RESTART.data(), BUTT_RESTART_NAME, BUTT_RESTART_TEXT, BUTT_RESTART_COUNT);
}

void Draw_Sreen_Layout() {
  if (DV_PowerFail_Status() != 0) return;
  draw_common(model_name() + " - Service-Center 1.28");
  const u8 both = FM_TYPE_FISCAL | FM_TYPE_RECOVERY;
  // Both type bits have to be set, hence the comparison with `both`; a plain test for non-zero
  // would also accept one of them.
  const bool locked = (dv_fm_version & both) == both && dv_fm_recover == 0;
  line(100, 90, 50, 90,
       locked ? padded("Communication locked", std::strlen(COMMUNICATION)) : COMMUNICATION);
  // Starting from the constant table each time makes a button disabled earlier usable again once
  // its condition is gone.
  std::memcpy(butt_main, BUTT_MAIN.data(), sizeof butt_main);
  if (!DV_Internal_SD()) {
    DV_Set_Button_Word(butt_main, 1, BW_CODE, 0);
    // The colour does double duty: it shows the button as disabled and makes DV_CheckMouse refuse
    // it.
    DV_Set_Button_Word(butt_main, 1, BW_COLOUR, BUTTON_DISABLED);
  }
  DV_Draw_Buttons(butt_main, BUTT_MAIN_NAME, BUTT_MAIN_TEXT, BUTT_MAIN_COUNT);
}

// --- Status lines and clock --------------------------------------------------------------------

bool DV_Internal_SD() {
  return exists(INTERNAL_SD);
}

// Besides the answer, this sets src_path each time. The lowest letter wins and a USB device goes
// before the external SD card: with sdb and mmcblk1 present the path is "/media/sdb1/". Without
// either it falls back to dwl_path.
bool SERV_Check_USB_Stick_Connect() {
  for (int i = 0; i < USB_DEVICES; ++i) {
    const char letter = static_cast<char>('a' + i);
    if (exists(std::string("/sys/block/sd") + letter)) {
      src_path = std::string("/media/sd") + letter + "1/";
      return true;
    }
  }
  if (exists(EXTERNAL_SD)) {
    src_path = EXTERNAL_SD_FOLDER;
    return true;
  }
  src_path = dwl_path;
  return false;
}

bool DV_Show_Status_Lines() {
  if (!DV_Internal_SD()) line(100, 130, 50, 130, "no internal SD-Card found");
  const bool found = SERV_Check_USB_Stick_Connect();
  // src_path was set by the call just above, so comparing it tells the card from a stick.
  const char* media = !found                           ? ""
                      : src_path == EXTERNAL_SD_FOLDER ? "SD-Card mounted"
                                                       : "USB-stick mounted";
  // Padding to 17 characters wipes the previous text: "SD-Card mounted" gets two blanks, and with
  // no medium the line is all blanks.
  line(100, 110, 50, 110, padded(media, std::strlen("USB-stick mounted")));
  return found;
}

void DV_Show_Clock(const u8* t) {
  char time[24], date[24];
  std::snprintf(time, sizeof time, "Time: %02i:%02i:%02i", t[2], t[1], t[0]);
  // The year comes in two bytes: 20 in t[6] and 26 in t[5] give 2026.
  std::snprintf(date, sizeof date, "Date: %02i-%02i-%i", t[3], t[4], t[6] * 100 + t[5]);
  // The 10-, 15-inch screens show both beside the title; the others, where the title leaves
  // no room, on the media line's row.
  int time_x = 850, date_x = 700, y = 50;
  if (small_screen()) {
    time_x = 450;
    date_x = 300;
    y = dv_screen == 8 ? 110 : DV_Y_Pos(110);
  }
  VGA_DisplayStr(time_x, y, time, CRT_BLACK, CRT_WHITE, 0);
  VGA_DisplayStr(date_x, y, date, CRT_BLACK, CRT_WHITE, 0);
  LCD_SetCursor(0, 2);
  // Skips the six characters of "Time: ", so the LCD gets only the digits, such as "12:34:56".
  LCD_WriteString(time + 6);
}

// --- Menu loops --------------------------------------------------------------------------------

int DV_Start_Menu() {
  const Decision decide[] = {
      {BUTTON_YMT, EXIT_YMT}, {BUTTON_SERVICE, EXIT_SERVICE}, {BUTTON_SHUTDOWN, EXIT_SHUTDOWN}};
  return menu_loop(BUTT_START.data(), BUTT_START_COUNT, decide);
}

int DV_Restart_Menu() {
  const Decision decide[] = {{BUTTON_RESTART, EXIT_RESTART}, {BUTTON_SHUTDOWN, EXIT_SHUTDOWN}};
  return menu_loop(BUTT_RESTART.data(), BUTT_RESTART_COUNT, decide);
}

// Runs until an exit is chosen or power fails. Draw_Sreen_Layout must have been called before, as
// the first pass already polls butt_main. A power fail seen by the poll itself gives
// EXIT_SHUTDOWN; one already latched gives 0.
int DV_Service_Center() {
  bool refresh = true;
  // No clock reading equals -1, so this value forces the clock to be drawn on the next pass.
  int shown_second = -1;
  for (;;) {
    if (DV_PowerFail_Status() != 0) return 0;
    appl_mode = APPL_WAITING;
    const u16 code = DV_CheckMouse(butt_main, BUTT_MAIN_COUNT);
    if (code != 0) LCD_Clear();
    // Assumes that a page was opened, whose picture then has to be replaced by the menu; the cases
    // that leave the screen alone clear it.
    bool menu = true;
    if (code >= BUTTON_UPDATE && code <= BUTTON_DEVTEST) appl_mode = code;
    switch (code) {
      case BUTTON_YMT:
        return EXIT_YMT;
      case BUTTON_RESTART:
        return EXIT_RESTART;
      case BUTTON_SHUTDOWN:
      case INPUT_POWER_FAIL:
        appl_mode = BUTTON_SHUTDOWN;
        return EXIT_SHUTDOWN;
      case BUTTON_UPDATE:
        if (DV_Update(0) != 0) {
          appl_mode = BUTTON_RESTART;
          return EXIT_RESTART;
        }
        break;
      case BUTTON_SETTINGS:
        DV_Settings(0);
        break;
      case BUTTON_TEST:
        DV_HardwareTest(0);
        SERV_Init_Dalvex_Hardware(0, 0);
        break;
      case BUTTON_INFO:
        DV_Information(0);
        break;
      case BUTTON_DEVTEST:
        DV_DevTest();
        break;
      // Unlike the default case, this goes on without the pause of 1 ms.
      case INPUT_GO_ON:
        menu = false;
        break;
      default:
        menu = false;
        HAL_Wait_mSec(1);
    }
    if (menu) {
      Draw_Sreen_Layout();
      refresh = true;
      shown_second = -1;
    }
    if (DV_PowerFail_Status() != 0) return 0;
    SERV_Check_Communication();
    // Set after a redraw and after each clock update, so the media are looked up about once a
    // second and not on every pass.
    if (refresh) {
      DV_Show_Status_Lines();
      refresh = false;
    }
    u8 t[RTC_SIZE];
    HAL_RTC_Get_TimeDate(t);
    // Everything below runs once per new second, including the recovery query.
    if (t[0] == shown_second) continue;
    shown_second = t[0];
    if ((dv_fm_version & FM_TYPE_RECOVERY) != 0) {
      const int recover = PSBC_GetFM_Recover();
      if (recover != dv_fm_recover) {
        // Stored before the redraw, because the layout reads it to decide on the "Communication
        // locked" line.
        dv_fm_recover = recover;
        Draw_Sreen_Layout();
      }
    }
    // Comes after the possible redraw, which would otherwise wipe the clock until the next second.
    DV_Show_Clock(t);
    refresh = true;
  }
}

}  // namespace dvs
