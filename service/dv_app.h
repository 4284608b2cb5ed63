// The menus of the service program: the button tables every menu uses, drawing and hitting
// buttons, the power-fail flag, the start and restart menus the boot scripts show, and the
// service centre with its status lines and clock.
//
// Button table: records of nine 16-bit little-endian words (BUTTON_RECORD bytes); record 0
// is all zero and no button, buttons are records 1 to n. Words: the code a touch returns (0
// none); x, y of the top-left corner on the landscape design (1024 x 600); x, y on the
// portrait design (600 x 800); width and height in pixels (not scaled); the colour (0 the
// default blue, BUTTON_DISABLED a button drawn grey that is silent and gives no code); low
// byte 1 shown, 0 hidden, high byte the length at which the comment is split in two lines.
// Beside each table lie its labels (10-byte texts) and comments (40-byte texts), indexed as
// the records.
#pragma once

#include <array>
#include <cstddef>

#include "service/hal_dalvex.h"

namespace dvs {

inline constexpr int BUTTON_RECORD = 18;
inline constexpr int BUTTON_NAME = 10;
inline constexpr int BUTTON_TEXT = 40;
inline constexpr u16 BUTTON_DISABLED = 0x7777;
inline constexpr u8 BUTTON_SPLIT = 30;

// The words of a button record.
enum ButtonWord : int {
  BW_CODE = 0,
  BW_X = 1,
  BW_Y = 2,
  BW_PX = 3,
  BW_PY = 4,
  BW_WIDTH = 5,
  BW_HEIGHT = 6,
  BW_COLOUR = 7,
  BW_SHOW = 8,
};

// Button codes of the menus, and what DV_CheckMouse reports beside them.
inline constexpr u16 BUTTON_RESTART = 259;
inline constexpr u16 BUTTON_SHUTDOWN = 260;  // also the power button
inline constexpr u16 BUTTON_UPDATE = 261;
inline constexpr u16 BUTTON_SETTINGS = 262;
inline constexpr u16 BUTTON_TEST = 263;
inline constexpr u16 BUTTON_INFO = 264;
inline constexpr u16 BUTTON_DEVTEST = 265;  // only from the injected-code buffer
inline constexpr u16 BUTTON_YMT = 273;      // start the register program
inline constexpr u16 BUTTON_SERVICE = 274;  // the service centre
inline constexpr u16 INPUT_GO_ON = 65280;   // an injected code that only ends the idle wait
inline constexpr u16 INPUT_POWER_FAIL = 65535;
// appl_mode while a menu waits for a button.
inline constexpr u16 APPL_WAITING = 256;

// Exit codes for the boot scripts.
inline constexpr int EXIT_YMT = 10;
inline constexpr int EXIT_SERVICE = 20;
inline constexpr int EXIT_SHUTDOWN = 77;
inline constexpr int EXIT_RESTART = 88;

// One button as the tables are written.
struct ButtonDef {
  u16 code, x, y, px, py, width, height, colour;
  u8 shown, split;
};

// A button table of N buttons as bytes: record 0 zero, then one record per button.
template <std::size_t N>
constexpr std::array<u8, (N + 1) * BUTTON_RECORD> ButtonTable(const ButtonDef (&b)[N]) {
  std::array<u8, (N + 1) * BUTTON_RECORD> t{};
  for (std::size_t i = 0; i < N; ++i) {
    const u16 w[9] = {b[i].code,   b[i].x,      b[i].y,
                      b[i].px,     b[i].py,     b[i].width,
                      b[i].height, b[i].colour, static_cast<u16>(b[i].shown | b[i].split << 8)};
    for (int k = 0; k < 9; ++k) {
      t[(i + 1) * BUTTON_RECORD + 2 * k] = static_cast<u8>(w[k] & 0xFF);
      t[(i + 1) * BUTTON_RECORD + 2 * k + 1] = static_cast<u8>(w[k] >> 8);
    }
  }
  return t;
}

// A word of record `n`.
u16 DV_Button_Word(const u8* table, int n, ButtonWord word);
void DV_Set_Button_Word(u8* table, int n, ButtonWord word, u16 value);

// The service centre's buttons: register start, development tests (hidden, code 0), restart,
// shutdown, update, settings, hardware test, information.
inline constexpr int BUTT_MAIN_COUNT = 8;
extern const std::array<u8, (BUTT_MAIN_COUNT + 1) * BUTTON_RECORD> BUTT_MAIN;
extern const char BUTT_MAIN_NAME[BUTT_MAIN_COUNT + 1][BUTTON_NAME];
extern const char BUTT_MAIN_TEXT[BUTT_MAIN_COUNT + 1][BUTTON_TEXT];
// The start menu: register start, service centre, shutdown.
inline constexpr int BUTT_START_COUNT = 3;
extern const std::array<u8, (BUTT_START_COUNT + 1) * BUTTON_RECORD> BUTT_START;
extern const char BUTT_START_NAME[BUTT_START_COUNT + 1][BUTTON_NAME];
extern const char BUTT_START_TEXT[BUTT_START_COUNT + 1][BUTTON_TEXT];
// The restart menu: restart, shutdown.
inline constexpr int BUTT_RESTART_COUNT = 2;
extern const std::array<u8, (BUTT_RESTART_COUNT + 1) * BUTTON_RECORD> BUTT_RESTART;
extern const char BUTT_RESTART_NAME[BUTT_RESTART_COUNT + 1][BUTTON_NAME];
extern const char BUTT_RESTART_TEXT[BUTT_RESTART_COUNT + 1][BUTTON_TEXT];
// The service centre's work copy of BUTT_MAIN (the register-start button loses its code
// without an internal SD card).
extern u8 butt_main[(BUTT_MAIN_COUNT + 1) * BUTTON_RECORD];

// Design positions to drawing pixels (integer quotients; drawing width and height after
// rotation): landscape x * W / 1024, y * H / 600; portrait x * W / 600, y * H / 800.
int DV_X_Pos(int x);
int DV_Y_Pos(int y);
int DV_PX_Pos(int x);
int DV_PY_Pos(int y);
// x as it stands on screens at least 800 wide, scaled by W / 800 below.
int DV_XI_Pos(int x);

// The touch as the menus see it: raw point, physical pixel, pressed, pressure, whether this
// press gave its code already, and the code it found.
struct DvMouse {
  i32 raw_x = 0, raw_y = 0;
  i32 x = 0, y = 0;
  i32 pressed = 0;
  u16 pressure = 0;
  u8 handled = 0;
  u16 code = 0;
};
extern DvMouse dv_mouse;

// Draws the shown buttons of records 1 to count at their design position (portrait when the
// screen is drawn in portrait) with their colour and label, and, when `comments` is given,
// each comment in font size 0, black on white: landscape at (x + width + 20, y + 20),
// portrait at (x, y + height + 15); a comment at least as long as its split length is drawn
// in two lines, the rest 15 pixels lower.
void DV_Draw_Buttons(const u8* table, const char (*names)[BUTTON_NAME],
                     const char (*comments)[BUTTON_TEXT], int count);
// The code the operator chose, or 0: power fail (the flag set, "Powerfail detect !") gives
// INPUT_POWER_FAIL, the power button ("Powerbutton detect !") BUTTON_SHUTDOWN, an injected
// code itself. Else a new press (pressure 6 or more) that lies strictly inside one of the
// records 1 to count (the first that holds it) gives that button's code with a beep, once it
// is released; a hidden or disabled button gives 0 and no beep. While the finger stays down
// remote records are served every 1 ms; a power fail meanwhile gives INPUT_POWER_FAIL. One
// press gives at most one code: the next needs a release first.
u16 DV_CheckMouse(const u8* table, int count);

// One pass of a menu that waits for its buttons: INPUT_POWER_FAIL once power fails; else one
// round of remote records is served and DV_CheckMouse's code returned, after a 1-ms wait when
// there is none.
u16 DV_Menu_Pass(const u8* table, int count);
// The codes that end every menu: the power button and power fail.
inline bool DV_Menu_Ends(u16 code) {
  return code == BUTTON_SHUTDOWN || code == INPUT_POWER_FAIL;
}

// The power-fail flag: once set it stays set for the run; every screen drawing is skipped
// and every menu ends.
extern int dv_powerfail;
int DV_PowerFail_Status();
void DV_Set_PowerFail();
// The board's beep ("BS").
void DV_Do_Beep();
// Appends the text to "/home/root/service_log.txt".
void DV_Write_Service_Log(const char* text);

// The three screens: a frame, the title by screen class (and fiscal module), the buttons.
// Each does nothing while power fails. The service centre's screen also shows the
// communication line ("Communication locked" while the register's communication waits for
// the fiscal memory's recovery) and, without an internal SD card, the register-start button
// disabled.
void Draw_Start_Screen();
void Draw_Restart_Screen();
void Draw_Sreen_Layout();
// A black frame `margin` pixels inside the screen's edge.
void DV_Draw_Frame(int margin);
// The frame margin of the screen class: 20 on the small screens (7, 8, 12), else 30.
int DV_Frame_Margin();

// The internal SD card ("/sys/block/mmcblk0") is there.
bool DV_Internal_SD();
// Looks for a removable medium: "/sys/block/sda" to "/sys/block/sdh", then
// "/sys/block/mmcblk1" (the external SD slot); the first found makes the update source
// folder "/media/sda1/" ... "/media/sdh1/" or "/media/mmcblk1p1/" (true); none makes it the
// download folder (false).
bool SERV_Check_USB_Stick_Connect();
// The service centre's media and SD-card lines (the media line's answer as
// SERV_Check_USB_Stick_Connect's).
bool DV_Show_Status_Lines();
// The time and date lines of the service centre for the record `t` (board layer order), and
// the time on the customer display.
void DV_Show_Clock(const u8* t);

// The start menu and restart menu after the screen is drawn: polls until a button decides.
// Start: BUTTON_YMT 10, BUTTON_SERVICE 20, BUTTON_SHUTDOWN 77; restart: BUTTON_RESTART 88,
// BUTTON_SHUTDOWN 77; power fail 0 for both. appl_mode is APPL_WAITING meanwhile; idle
// passes wait 1 ms and serve remote records.
int DV_Start_Menu();
int DV_Restart_Menu();
// The service centre's loop after its screen is drawn: 10 start the register program, 88
// restart, 77 shut down (button, power button, or a power fail seen here), 0 when a menu saw
// the power fail first.
int DV_Service_Center();

}  // namespace dvs
