// Touch input, keyboards and touch calibration of the service program (see lx_input.h).
//
// Files: the 36-byte calibration records of common/touch_cal.h (read and written).
#include "service/lx_input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/cursor.h"
#include "common/platform_root.h"
#include "service/drv_lib.h"
#include "service/dv_app.h"
#include "service/dv_service.h"
#include "service/lx_picture.h"
#include "service/lx_vga.h"

namespace dvs {

// Turns input-device events into touch positions and key codes, draws the mouse cursor and runs
// the three-point touch calibration. C_CheckEvent polls the open devices; the decoder updates
// dv_input and dv_events, and key events go on through Process_Qwerty into kb_ring. HW_MouseGetPos
// polls and then hands out a position, so callers have to call it repeatedly. Touches are
// converted through J_Matrix, which POS_Calibrate replaces only when the operator accepts a new
// calibration. HW_MouseInit must come first, as it opens the devices and loads the matrix.
InputState dv_input;
EventRing dv_events;
CalMatrix J_Matrix;
u8 dv_kb_ctrl = 0, dv_kb_alt = 0, dv_kb_altgr = 0, dv_kb_shift = 0, dv_kb_caps = 0, dv_kb_numl = 0;
CalPoint Cross_XY[3];
// Slot 0 holds the raw point of a test press, slots 1 to 3 those of the three crosses.
CalPoint Cross_Raw[4];

namespace {

// Marker codes for keys that act instead of typing. They lie above 126, so the printable test at
// the end of Process_Qwerty could not let them through as characters.
constexpr u8 K_CTRL = 148, K_ALT = 149, K_ALTGR = 150, K_SHIFT = 151, K_CAPS = 152, K_NUM = 153,
             K_DUMP = 154;
constexpr u8 AE = 0xE4, OE = 0xF6, UE = 0xFC, SZ = 0xDF, AE_ = 0xC4, OE_ = 0xD6, UE_ = 0xDC,
             PARA = 0xA7, DEG = 0xB0, ACUTE = 0xB4;

const char* const EV_id[3] = {"/dev/input/event0", "/dev/input/event1", "/dev/input/event2"};
InputDevice devices[3];

// The screen pixels under the cursor. There is room for one cursor only, so each drawing must be
// undone before the next.
u32 cursor_save[CURSOR_W * CURSOR_H];
int cursor_x = 0, cursor_y = 0;
bool cursor_visible = false;

// A ring of 16-bit keys with its own write and read index.
template <int N>
struct KeyRing {
  // Equal indices mean empty, so at most N - 1 keys can wait; a write that catches up with `read`
  // makes the ring count as empty. The indices are bytes, which limits N to 256.
  u16 keys[N] = {};
  u8 write = 0, read = 0;
  void Init() { write = read = 0; }
  void Write(u16 key) {
    keys[write] = key;
    write = static_cast<u8>((write + 1) % N);
  }
  // 0 stands for "no key", so a stored key of 0 could not be told from an empty ring.
  u16 Test() const { return read == write ? 0 : keys[read]; }
  u16 Read() {
    if (read == write) return 0;
    const u16 key = keys[read];
    read = static_cast<u8>((read + 1) % N);
    return key;
  }
};
KeyRing<KB_BUFFER_SIZE> kb_ring;
KeyRing<KEYB_BUFFER_SIZE> keyb_ring;

bool test_pressed = false;  // the test mode of Get_Cross saw the press already

// The insides of the buttons POS_Calibrate draws: ESC at (80, 160) sized 98 x 60 covers x 80-177
// and y 160-219, and the first column and row are left out. OK shares the x range. Moving a button
// means changing these too.
constexpr int ESC_X0 = 81, ESC_X1 = 177, ESC_Y0 = 161, ESC_Y1 = 219, OK_Y0 = 401, OK_Y1 = 459;
constexpr int CROSS_HIT = 40;           // a press nearer than this to a cross hits it
constexpr u32 RELEASE_WAIT_MS = 10000;  // the longest wait for a finger to leave the screen

void handle_event(const DeviceEvent& ev) {
  if (DecodeInputEvent(ev, dv_input, dv_events, J_Matrix, VGA.phys_width, VGA.phys_height) ==
      DeviceEventKind::Key)
    Process_Qwerty(ev.code, ev.value);
}

void screen_dump() {
  SERV_Check_USB_Stick_Connect();
  u8 t[RTC_SIZE];
  HAL_RTC_Get_TimeDate(t);
  char name[64];
  // Day, month, year, then the time, without leading zeros: century 20 and year 24 give 2024, as
  // in "dump_d-5-3-2024_t-14-7-9.jpg". Two dumps within one second share a name.
  std::snprintf(name, sizeof name, "dump_d-%i-%i-%i_t-%i-%i-%i.jpg", t[3], t[4], t[6] * 100 + t[5],
                t[2], t[1], t[0]);
  const std::string path = src_path + name;
  std::printf("make sreen-dump\n");
  LIB_Delete_File(path.c_str());
  FBJ_ScreenDump(path.c_str());
}

// A touch coordinate near enough to a cross's: more than max(cross - 40, 0), less than
// cross + 40.
bool near_cross(int touch, int cross) {
  // Both limits are exclusive. For a cross at 24 the lower limit is max(-16, 0) = 0, so touches 1
  // to 63 hit; for one at 240 it is 201 to 279.
  return touch > std::max(cross - CROSS_HIT, 0) && touch < cross + CROSS_HIT;
}

bool in_esc(int x, int y) {
  // Expects coordinates in the drawing rotation, where the button was drawn, unlike near_cross,
  // which compares physical ones.
  return x >= ESC_X0 && x <= ESC_X1 && y >= ESC_Y0 && y <= ESC_Y1;
}

void show_point(int x, int raw_x, int y, int raw_y) {
  char text[64];
  std::snprintf(text, sizeof text, "X: %4d (raw: %4d), Y: %4d, (raw: %4d)", x, raw_x, y, raw_y);
  VGA_DisplayStr(VGA_X_Pos(150), 130, text, CRT_BLACK, CRT_WHITE, 0);
}

// Waits until the screen is released (bounded).
void wait_release() {
  // Keeps a finger still resting on the screen from counting as a press on whatever is shown next.
  // The time limit lets the program go on if no release ever arrives.
  const u32 start = HAL_Get_App_Time_msec();
  MouseRecord m;
  for (;;) {
    HW_MouseGetPos(&m);
    if (m.pressed == 0 || HAL_TimerCheck(start) > RELEASE_WAIT_MS) return;
    HAL_Wait_mSec(1);
  }
}

// Where the place of calibration point n (0-2) is shown, by the drawing rotation.
constexpr const char* PLACES[3][4] = {
    {"Top Left     ", "Top Right    ", "Bottom Right ", "Bottom Left  "},
    {"Middle Right ", "Bottom Middle", "Middle Left  ", "Top Middle   "},
    {"Bottom Middle", "Middle Left  ", "Top Middle   ", "Middle Right "}};

}  // namespace

// clang-format off
const u8 Key_Set_DE_102[KEY_TABLE_SIZE] = {
    0, 27, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', SZ, ACUTE, 8, 9,          // 0-15
    'q', 'w', 'e', 'r', 't', 'z', 'u', 'i', 'o', 'p', UE, '+', 13, K_CTRL,            // 16-29
    'a', 's', 'd', 'f', 'g', 'h', 'j', 'k', 'l', OE, AE, '^', K_SHIFT, '#',           // 30-43
    'y', 'x', 'c', 'v', 'b', 'n', 'm', ',', '.', '-', K_SHIFT, '*', K_ALT, ' ',       // 44-57
    K_CAPS, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, K_NUM, 0,                                   // 58-70
    '7', '8', '9', '-', '4', '5', '6', '+', '1', '2', '3', '0', ',',                  // 71-83
    0, 0, '<', 0, 0, 0, 0, 0, 0, 0, 0, 0, 13, K_CTRL, '/', K_DUMP, K_ALTGR,           // 84-100
};
// Used for Shift and for Caps Lock alike. The modifier keys sit at the same indices as in the
// plain table, so releasing Shift, which is looked up here, still clears its flag. The keypad
// entries are the same in both tables.
const u8 Key_Set_DE_102_SHIFT[KEY_TABLE_SIZE] = {
    0, 27, '!', '"', PARA, '$', '%', '&', '/', '(', ')', '=', '?', '`', 8, 9,         // 0-15
    'Q', 'W', 'E', 'R', 'T', 'Z', 'U', 'I', 'O', 'P', UE_, '*', 13, K_CTRL,           // 16-29
    'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', OE_, AE_, DEG, K_SHIFT, '\'',        // 30-43
    'Y', 'X', 'C', 'V', 'B', 'N', 'M', ';', ':', '_', K_SHIFT, '*', K_ALT, ' ',       // 44-57
    K_CAPS, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, K_NUM, 0,                                   // 58-70
    '7', '8', '9', '-', '4', '5', '6', '+', '1', '2', '3', '0', ',',                  // 71-83
    0, 0, '>', 0, 0, 0, 0, 0, 0, 0, 0, 0, 13, K_CTRL, '/', K_DUMP, K_ALTGR,           // 84-100
};
// clang-format on
const u8 Key_No_Repeat[8] = {K_CTRL, K_ALT, K_ALTGR, K_SHIFT, K_CAPS, K_NUM, K_DUMP, 27};

// --- Devices and touches -----------------------------------------------------------------------

void HW_MouseInit() {
  // State and queued events are cleared before the devices are opened, so nothing from an earlier
  // session is taken for a new touch.
  dv_input = InputState{};
  dv_events.Clear();
  test_pressed = false;
  for (int n = 0; n < 3; ++n) devices[n].Open(RootedPath(EV_id[n]));
  HW_MouseHide();
  // Comes last but is needed before any touch is read; it also creates the calibration file when
  // none can be loaded.
  GetCalibration(0);
}

void HW_MouseDeInit() {
  for (InputDevice& d : devices) d.Close();
}

void C_CheckEvent() {
  for (int n = 0; n < 3; ++n)
    if (devices[n].fd >= 0) CheckEventInput(n);
}

void CheckEventInput(int n) {
  if (n < 0 || n > 2) return;
  devices[n].Read(handle_event);
}

void CheckCalibration() {
  // Converts the last raw touch again, so that dv_input follows a changed J_Matrix without a new
  // event.
  const CalPoint raw{static_cast<i32>(dv_input.raw_x), static_cast<i32>(dv_input.raw_y)};
  const CalPoint p = TouchToScreen(raw, J_Matrix, VGA.phys_width, VGA.phys_height);
  dv_input.x = p.x;
  dv_input.y = p.y;
}

void HW_MouseGetPos(MouseRecord* record) {
  C_CheckEvent();
  // The current state is loaded first and then offered to Pop, which takes one queued event per
  // call. A quick press and release are thus seen one after the other.
  int x = dv_input.x, y = dv_input.y;
  u16 button = dv_input.button;
  CalPoint raw{static_cast<i32>(dv_input.raw_x), static_cast<i32>(dv_input.raw_y)};
  dv_events.Pop(x, y, button, &raw);
  record->raw_x = raw.x;
  record->raw_y = raw.y;
  // The inner max keeps the upper bound from going below 0 while the screen size is still 0;
  // std::clamp is undefined for crossed bounds.
  record->x = std::clamp(x, 0, std::max(VGA.phys_width - 1, 0));
  record->y = std::clamp(y, 0, std::max(VGA.phys_height - 1, 0));
  record->pressed = button != 0 ? 1 : 0;
  record->pressure = 10;
}

// --- Cursor
// ---------------------------------------------------------------------------------------

void HW_MouseSetCursor(int x, int y, int draw) {
  for (int r = 0; r < CURSOR_H; ++r) {
    for (int c = 0; c < CURSOR_W; ++c) {
      const u8 kind = CursorByte(c, r);
      u32& saved = cursor_save[r * CURSOR_W + c];
      if (draw != 0) {
        // Every pixel is saved before any drawing on it, but those of kind 255 are transparent:
        // they are neither painted here nor put back later.
        saved = VGA_GetPixel(x + c, y + r);
        if (kind != 255)
          VGA_MousePixel(x + c, y + r, VGA_ScreenColor(kind == 0 ? CRT_BLACK : CRT_WHITE));
      } else if (kind != 255) {
        VGA_PutPixel(x + c, y + r, saved);
      }
    }
  }
}

void HW_MouseShow() {
  // Drawing twice would save the cursor's own pixels as background, and hiding it would then leave
  // its image on the screen.
  if (cursor_visible) return;
  HW_MouseSetCursor(cursor_x, cursor_y, 1);
  cursor_visible = true;
}

void HW_MouseHide() {
  if (!cursor_visible) return;
  HW_MouseSetCursor(cursor_x, cursor_y, 0);
  cursor_visible = false;
}

void HW_MouseCursor(int x, int y) {
  if (x == cursor_x && y == cursor_y) return;
  // The old image must be erased while cursor_x and cursor_y still name its place. A hidden cursor
  // only has its position noted.
  if (cursor_visible) HW_MouseSetCursor(cursor_x, cursor_y, 0);
  cursor_x = x;
  cursor_y = y;
  if (cursor_visible) HW_MouseSetCursor(cursor_x, cursor_y, 1);
}

// --- Keyboards
// ------------------------------------------------------------------------------------

void Init_Qwerty() {
  dv_kb_ctrl = dv_kb_alt = dv_kb_altgr = dv_kb_shift = dv_kb_caps = dv_kb_numl = 0;
}

void Process_Qwerty(u16 code, i32 value) {
  // Guards both tables against key codes beyond their end.
  if (code >= KEY_TABLE_SIZE) return;
  // Shift and Caps Lock together still select the shifted table; they do not cancel each other.
  const u8 c =
      dv_kb_shift != 0 || dv_kb_caps != 0 ? Key_Set_DE_102_SHIFT[code] : Key_Set_DE_102[code];
  // Value 2 is auto-repeat. Ignoring it for these keys makes a held screen-dump key give one dump.
  if (value == 2 &&
      std::find(std::begin(Key_No_Repeat), std::end(Key_No_Repeat), c) != std::end(Key_No_Repeat))
    return;
  const u8 held = value != 0 ? 1 : 0;
  switch (c) {
    case K_CTRL:
      dv_kb_ctrl = held;
      return;
    case K_ALT:
      dv_kb_alt = held;
      return;
    case K_ALTGR:
      dv_kb_altgr = held;
      return;
    case K_SHIFT:
      dv_kb_shift = held;
      return;
    case K_CAPS:
      // Locks flip on the press only; the release (value 0) must not flip them back.
      if (value == 1) dv_kb_caps ^= 1;
      return;
    case K_NUM:
      if (value == 1) dv_kb_numl ^= 1;
      return;
    case K_DUMP:
      if (value == 1) screen_dump();
      return;
    default:
      break;
  }
  // Only codes 32 to 126 are queued, on press and on repeat. Enter, Backspace, Tab, ESC and the
  // umlauts are looked up but go no further.
  if ((value == 1 || value == 2) && c >= 32 && c <= 126) KB_KeyBuffWrite(c);
}

void KB_InitKeyBoard() {
  kb_ring.Init();
}
void KB_KeyBuffWrite(u16 key) {
  kb_ring.Write(key);
}
u16 KB_KeyBuffRead() {
  return kb_ring.Read();
}
u16 KB_KeyBuffTest() {
  // Looks at the next key without taking it; KB_KeyBuffRead removes it.
  return kb_ring.Test();
}
int KB_KeyBuffCheck() {
  return kb_ring.read != kb_ring.write ? 1 : 0;
}
void KEYB_InitKeyBoard() {
  // A second ring with its own size and indices. Process_Qwerty puts nothing into it, so keys
  // typed on a keyboard device are found only through the KB_ functions.
  keyb_ring.Init();
}
void KEYB_KeyBuffWrite(u16 key) {
  keyb_ring.Write(key);
}
u16 KEYB_KeyBuffRead() {
  return keyb_ring.Read();
}
u16 KEYB_KeyBuffTest() {
  return keyb_ring.Test();
}
int KEYB_KeyBuffCheck() {
  return keyb_ring.read != keyb_ring.write ? 1 : 0;
}
void KB_CheckEvent() {}
void KB_Init_Event() {}
void KB_Close_Event() {}

// --- Calibration
// ----------------------------------------------------------------------------------

std::string CalibrationFile() {
  const int c = dv_screen;
  // An unlisted class falls back to 10: class 9 uses "jpos10.cal".
  const int cls = c == 7 || c == 8 || c == 10 || c == 12 || c == 15 ? c : 10;
  return "/home/root/jpos" + std::to_string(cls) + ".cal";
}

int GetCalibration(int write) {
  const std::string own = RootedPath(CalibrationFile());
  if (write == 0) {
    if (LoadCalFile(own, J_Matrix)) return 1;
    // With no loadable file, the matrix in memory becomes the file's first content.
    WriteCalFile(own, J_Matrix);  // the register's jpos.cal keeps its own calibration
    return 1;
  }
  WriteCalFile(own, J_Matrix);
  WriteCalFile(RootedPath(ymt_path + "jpos.cal"), J_Matrix);
  return 1;
}

void Fill_Cross() {
  const int w = VGA.phys_width, h = VGA.phys_height;
  // Physical coordinates, one twentieth in from the edges: 800 x 480 gives (40, 24), (760, 240)
  // and (400, 456). The points must not lie on one line, or no matrix could be worked out from
  // them.
  Cross_XY[0] = CalPoint{w / 20, h / 20};
  Cross_XY[1] = CalPoint{w - w / 20, h / 2};
  Cross_XY[2] = CalPoint{w / 2, h - h / 20};
}

void Put_Cross(int x, int y, u16 colour, int keep_rotation) {
  // The cursor goes first: its saved pixels would otherwise be put back over the new cross later.
  HW_MouseHide();
  const int rotation = VGA_GetRotation(1), touch = VGA_GetRotation(2);
  // The cross is given in physical coordinates, so the drawing rotation is switched for the three
  // lines and put back afterwards; the touch rotation stays the same.
  if (keep_rotation == 0) VGA_SetRotation(rotation != touch ? 2 : 0, touch);
  // Near the left or top edge the lines start at 0: x = 5 would otherwise start at -11.
  const int x0 = std::max(x - 16, 0), y0 = std::max(y - 16, 0);
  VGA_Line(x0, y0, x + 15, y + 15, colour, 1);
  VGA_Line(x, y0, x, y + 15, colour, 0);
  VGA_Line(x0, y, x + 15, y, colour, 0);
  if (keep_rotation == 0) VGA_SetRotation(rotation, touch);
}

int Get_Cross(int n) {
  // For n = 1 to 3 the call blocks until the cross was hit and released (1) or the operator or the
  // power ends it (0). For n = 0 it returns after one reading: 2 while pressed, 3 while released.
  const bool cross = n >= 1 && n <= 3;
  if (cross) Put_Cross(Cross_XY[n - 1].x, Cross_XY[n - 1].y, CRT_BLACK, 0);
  bool hit = false;
  MouseRecord at;
  for (;;) {
    // Checked in every round, since the wait for a finger has no time limit.
    if (HAL_Get_PowerFail() != 0) {
      DV_Set_PowerFail();
      return 0;
    }
    if (HAL_Get_PowerSwitch() != 0) return 0;
    MouseRecord m;
    HW_MouseGetPos(&m);
    const int rx = VGA_GetPosX(m.x, m.y), ry = VGA_GetPosY(m.x, m.y);
    HW_MouseCursor(rx, ry);
    if (m.pressed == 0) {
      if (n == 0) {
        test_pressed = false;
        return 3;
      }
      // The hit counts only on release, so the same touch cannot also hit the next cross.
      // Redrawing in white erases the cross.
      if (hit) {
        Put_Cross(Cross_XY[n - 1].x, Cross_XY[n - 1].y, CRT_WHITE, 0);
        show_point(at.x, at.raw_x, at.y, at.raw_y);
        return 1;
      }
    } else if (n == 0) {
      // Only the first reading of a press is stored and beeped; a finger held down or sliding does
      // not move the test point.
      if (!test_pressed) {
        test_pressed = true;
        Cross_Raw[0] = CalPoint{m.raw_x, m.raw_y};
        Do_Beep();
      }
      return 2;
    } else if (in_esc(rx, ry)) {
      // ESC is tested before the cross and also after a hit, so sliding onto it before release
      // still aborts.
      Do_Beep();
      return 0;
    } else if (cross && !hit && near_cross(m.x, Cross_XY[n - 1].x) &&
               near_cross(m.y, Cross_XY[n - 1].y)) {
      // The first reading within reach is kept and later movement ignored. The distance is judged
      // through the J_Matrix in force, but the raw point is what the new calibration uses.
      hit = true;
      at = m;
      Cross_Raw[n] = CalPoint{m.raw_x, m.raw_y};
      Do_Beep();
    }
    HAL_Wait_mSec(1);
  }
}

void POS_Calibrate() {
  Fill_Cross();
  VGA_Clear(CRT_WHITE);
  VGA_DisplayStrRel(100, 50, 50, 50, "Touch Screen Calibration", CRT_BLACK, CRT_WHITE, 3);
  VGA_DisplayStrRel(100, 90, 50, 90, "Press ESC to Abort", CRT_BLACK, CRT_WHITE, 0);
  VGA_Draw_Button(80, 160, 98, 60, CRT_BLUE, " ESC");
  VGA_DisplayStr(VGA_X_Pos(150), 260, "Press Center of Cross:", CRT_BLACK, CRT_WHITE, 3);
  const int rotation = VGA_GetRotation(1);
  for (int n = 1; n <= 3; ++n) {
    // The rotation picks the wording, as the same physical corner looks different to the operator
    // in each. The texts are padded to 13 characters, so each covers the one before.
    VGA_DisplayStr(VGA_X_Pos(150), 300, PLACES[n - 1][rotation], CRT_BLACK, CRT_WHITE, 3);
    if (Get_Cross(n) == 0) {
      // J_Matrix has not been touched yet, so an abort here needs no reload.
      wait_release();
      VGA_Clear(CRT_WHITE);
      return;
    }
  }
  CalMatrix fresh;
  // Passes slots 1 to 3, skipping the test slot. The result stays in `fresh`, so touches keep
  // using the old matrix until OK is pressed.
  setCalibrationMatrix(Cross_XY, Cross_Raw + 1, &fresh);
  VGA_DisplayStr(VGA_X_Pos(150), 260, "Press Screen for Testing   ", CRT_BLACK, CRT_WHITE, 3);
  VGA_DisplayStr(VGA_X_Pos(150), 300, "or Press OK to Accept            ", CRT_BLACK, CRT_WHITE, 3);
  VGA_Draw_Button(80, 400, 98, 60, CRT_BLUE, " OK");
  bool shown = false;
  CalPoint shown_at;
  for (;;) {
    const int result = Get_Cross(0);
    if (result == 3) {
      if (shown) Put_Cross(shown_at.x, shown_at.y, CRT_WHITE, 0);
      shown = false;
    } else if (result == 2) {
      // One cross per press: Get_Cross(0) keeps giving 2 while the finger is down, and `shown` is
      // cleared on release.
      if (!shown) {
        CalPoint p;
        // When the new matrix gives no point, the position found with the current matrix is used
        // instead.
        if (getDisplayPoint(&p, &Cross_Raw[0], &fresh) != 0) p = CalPoint{dv_input.x, dv_input.y};
        p.x = std::clamp(p.x, 0, std::max(VGA.phys_width - 1, 0));
        p.y = std::clamp(p.y, 0, std::max(VGA.phys_height - 1, 0));
        Put_Cross(p.x, p.y, CRT_BLACK, 0);
        shown = true;
        shown_at = p;
        show_point(p.x, Cross_Raw[0].x, p.y, Cross_Raw[0].y);
        const int rx = VGA_GetPosX(p.x, p.y), ry = VGA_GetPosY(p.x, p.y);
        // Both buttons are judged through the new matrix, so OK is accepted only if the new
        // calibration really puts the press on it.
        if (in_esc(rx, ry)) break;
        if (rx >= ESC_X0 && rx <= ESC_X1 && ry >= OK_Y0 && ry <= OK_Y1) {
          // Must come before GetCalibration(1), which writes J_Matrix to this program's file and
          // to the register's.
          J_Matrix = fresh;
          GetCalibration(1);
          SERV_Write_Log("New touchscreen-calibration - write to file\n");
          wait_release();
          VGA_Clear(CRT_WHITE);
          return;
        }
      }
    } else {
      break;  // power fail or the power button
    }
    HAL_Wait_mSec(1);
  }
  // Reached by ESC, power fail or the power switch: `fresh` is dropped and the stored calibration
  // loaded again.
  GetCalibration(0);
  wait_release();
  VGA_Clear(CRT_WHITE);
}

void Do_Beep() {
  DEB_Do_Cmd('B', 'S', nullptr, 0);
}

}  // namespace dvs
