// The numeric keypad, the pop-up menus over the main key grid and the redraw of the key side
// (see keypad.h).
//
// The keypad is a blue box of 216 x 346 pixels from y 200 on the half of the screen away from
// where it was asked for: a title line, an entry line, twelve keys 66 x 45 in three columns
// 70 pixels apart and rows 49 apart from y 299, and the "=" key 206 wide at y 495.
#include "app/output/keypad.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/jh_pos.h"
#include "app/core/lx_vga.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/keyboard.h"
#include "app/output/crt.h"
#include "app/output/message.h"
#include "app/output/screen.h"
#include "app/output/touch.h"

u16 MenuDown = 0;
u16 M_col = 0;
u16 MenuKeys[MENU_KEYS] = {};
u16 MenuFCol = 0, MenuBCol = 0;
u16 ABC_KeyNo = 0, Condi_KeyNo = 0;
u16 MenuCap_2 = 0;

const char KEY_PAD_STR[KEYPAD_KEYS][4] = {"  7", "  8", "  9", "  4", "  5", "  6", "  1",
                                          "  2", "  3", "  C", "  0", "  .", "="};
const u8 KEY_PAD_CODE[KEYPAD_KEYS] = {'7', '8', '9', '4', '5', '6', '1', '2', '3', 1, '0', 29, 13};

namespace {

// --- Keypad ----------------------------------------------------------------------------------

constexpr int PAD_W = 216, PAD_H = 346, PAD_TOP = 200, PAD_MARGIN = 40;
constexpr int PAD_TITLE_Y = 206, PAD_TITLE_H = 33, PAD_ENTRY_Y = 244, PAD_ENTRY_H = 46;
constexpr int PAD_LINE_W = 205;  // title and entry lines from x + 6
constexpr int PAD_KEYS_Y = 299, PAD_KEY_W = 66, PAD_KEY_H = 45, PAD_PITCH_X = 70, PAD_PITCH_Y = 49,
              PAD_EQUALS_W = 206;
constexpr int PAD_TOUCH_TOP = 300, PAD_TOUCH_BOTTOM = 543, PAD_TOUCH_RIGHT = 216;
constexpr int PAD_TITLE_CHARS = 23;
constexpr int PAD_ENTRY_MAX = 8;  // characters of the keypad's entry
constexpr int PAD_EQUALS = 13;    // the "=" key
constexpr u8 PAD_CLEAR = 1, PAD_POINT = 29;
constexpr int ENTRY_SIZE = 64;

int pad_x = 0;  // the keypad's left edge

bool pad_open() {
  return (KeyPadDown & (KEYPAD_LEFT | KEYPAD_RIGHT)) != 0;
}

// Key k (1-13) of the keypad.
KeyRect pad_key_rect(int k) {
  if (k == PAD_EQUALS) return {pad_x + 6, PAD_KEYS_Y + 4 * PAD_PITCH_Y, PAD_EQUALS_W, PAD_KEY_H};
  const int c = (k - 1) % 3, r = (k - 1) / 3;
  return {pad_x + 6 + PAD_PITCH_X * c, PAD_KEYS_Y + PAD_PITCH_Y * r, PAD_KEY_W, PAD_KEY_H};
}

void draw_pad_key(int k, int state) {
  const KeyRect r = pad_key_rect(k);
  const PopupColours pop = popup_colours();
  CursorHidden hide;
  if (DrawNewKey(key_face(r, state, pop.light, true)) == 0) return;
  const int x = k == PAD_EQUALS ? r.x + (r.w - 16) / 2 : r.x;
  DisplayStr(x, r.y + 7, KEY_PAD_STR[k - 1], pop.dark, 0, 3);
}

// The keypad's entry (its last characters) right-aligned on the entry line.
void show_pad_entry() {
  CursorHidden hide;
  fill_rect(pad_x + 6, PAD_ENTRY_Y, PAD_LINE_W, PAD_ENTRY_H, CRT_WHITE);
  const int len = std::min<int>(WM_EntryLen.get(), PAD_ENTRY_MAX);
  if (len == 0) return;
  const std::string text(reinterpret_cast<const char*>(E_Buf.ptr()) + ENTRY_SIZE - len,
                         static_cast<std::size_t>(len));
  DisplayStr(pad_x + 6 + PAD_LINE_W - 4 - 16 * len, PAD_ENTRY_Y + 7, text.c_str(), CRT_BLACK, 0, 3);
}

// A digit or the point onto the entry: at most 8 characters and one point; digits after the
// point count as decimals.
void pad_append(u8 code) {
  const u8 len = WM_EntryLen.get(), decimals = WM_EntryDecimals.get();
  if (len >= PAD_ENTRY_MAX) return;
  const bool point = code == PAD_POINT;
  if (point && decimals != 0) return;
  char* e = reinterpret_cast<char*>(E_Buf.ptr());
  if (len != 0) std::memmove(e, e + 1, ENTRY_SIZE - 1);
  e[ENTRY_SIZE - 1] = point ? '.' : static_cast<char>(code);
  WM_EntryLen.set(static_cast<u8>(len + 1));
  if (point)
    WM_EntryDecimals.set(1);
  else if (decimals != 0)
    WM_EntryDecimals.set(static_cast<u8>(decimals + 1));
}

void open_pad(int x, const char* title) {
  const int half = VGA.width / 2;
  KeyPadDown = static_cast<u16>(KeyPadDown & ~(KEYPAD_LEFT | KEYPAD_RIGHT));
  if (x < half) {
    pad_x = half + PAD_MARGIN;
    KeyPadDown |= KEYPAD_RIGHT;
  } else {
    pad_x = PAD_MARGIN;
    KeyPadDown |= KEYPAD_LEFT;
  }
  CursorHidden hide;
  fill_rect(pad_x, PAD_TOP, PAD_W, PAD_H, CRT_BLUE);
  fill_rect(pad_x + 6, PAD_TITLE_Y, PAD_LINE_W, PAD_TITLE_H, CRT_WHITE);
  if (title != nullptr) {
    std::string t(title, strnlen(title, PAD_TITLE_CHARS));
    t += '?';
    DisplayStr(pad_x + 8, PAD_TITLE_Y, t.c_str(), CRT_BLACK, 0, 2);
  }
  for (int k = 1; k <= PAD_EQUALS; ++k) draw_pad_key(k, 0);
  ClearEntry();
  show_pad_entry();
  KeyDown = PRESS_USED;
}

// The keypad key at a point, 0 outside it: three columns of 70 and rows of 49 from y 300,
// the fifth row the "=" key.
int pad_key_at(int x, int y) {
  if (x < pad_x + 6 || x > pad_x + PAD_TOUCH_RIGHT || y < PAD_TOUCH_TOP || y > PAD_TOUCH_BOTTOM)
    return 0;
  const int c = std::min((x - pad_x - 6) / PAD_PITCH_X, 2), r = (y - PAD_TOUCH_TOP) / PAD_PITCH_Y;
  return std::min(r * 3 + 1 + c, PAD_EQUALS);
}

int finish_pad() {
  KeyPadDown = static_cast<u16>(KeyPadDown & ~(KEYPAD_LEFT | KEYPAD_RIGHT));
  return 1;
}

// --- Menus -------------------------------------------------------------------------------------

constexpr u8 CAPTION_UP = 0x1E, CAPTION_DOWN = 0x1F;
constexpr int MENU_CAPTION_CHARS = 21;  // font 3 left of the bar's buttons
constexpr int ENTRY_TEXT_CHARS = 29;
constexpr u32 KEY_TEXT = 5, KEY_TEXT_MAX = 30;
constexpr int FIRST_ENTRY = 177, LAST_ENTRY = 239;
constexpr u8 MENU_KEY = 0x20;  // WM_AsciiMode: text entry from a menu's search
constexpr u8 TEXT_ENTRY = 0x01;
constexpr u8 PROG_CARET = '^';

// The record of menu key k (173-175, 177-239) in key screen 0.
u8* menu_record(int k) {
  const int index = k == 173 ? 102 : k == 174 ? 101 : k == 175 ? 103 : k - 72;  // from 0
  return KeyRecordPtr(0, index + 1);
}

void set_record(int k, u8 attribute, const char* text, std::size_t length) {
  u8* r = menu_record(k);
  if (r == nullptr) return;
  std::memset(r, 0, KEY_RECORD_SIZE);
  r[0] = attribute;
  StoreLe<u16>(r + 1, MenuFCol);
  StoreLe<u16>(r + 3, MenuBCol);
  std::memcpy(r + KEY_TEXT, text, std::min<std::size_t>(length, KEY_TEXT_MAX));
}

// The menu's colours: those of the key that opened it (the condiment key's while condiments
// are asked for), else the menu slots or white on blue; the smallest models blue on light.
void menu_colours() {
  const int model = AM_TermModel.get();
  constexpr int keys = static_cast<int>(KEYS_PER_SCREEN);
  const int k =
      WM_CondiState.get() != 0 && Condi_KeyNo >= 1 && Condi_KeyNo <= keys ? Condi_KeyNo : C_KeyNo;
  const u8* r = k >= 1 && k <= keys ? KeyRecordPtr(KeyScreen, k) : nullptr;
  if (r != nullptr) {
    MenuFCol = LoadLe<u16>(r + 1);
    MenuBCol = LoadLe<u16>(r + 3);
  } else if (model > 5) {
    MenuFCol = AM_ScreenColors.get(SLOT_MENU_TEXT);
    MenuBCol = AM_ScreenColors.get(SLOT_MENU_BACK);
  } else {
    MenuFCol = CRT_WHITE;
    MenuBCol = CRT_BLUE;
  }
  if (model < 4) {
    MenuFCol = CRT_BLUE;
    MenuBCol = ALFA_COLOR;
  }
}

void clear_menu_slots() {
  std::fill(std::begin(MenuKeys), std::end(MenuKeys), u16{0});
}

void open_menu(const char* caption) {
  if (Option(OPT_TEXT_ENTRY_KEYS) && (KeyPadDown & KEYPAD_QWERTY) != 0 &&
      (WM_AsciiMode.get() & MENU_KEY) != 0)
    POS_qwerty(2, 0);
  menu_colours();
  const std::size_t length = caption != nullptr ? strnlen(caption, KEY_TEXT_MAX + 2) : 0;
  MenuDown = 1;
  if (length >= 2 && static_cast<u8>(caption[1]) == CAPTION_DOWN) MenuDown = 3;
  if (length >= 1 && static_cast<u8>(caption[0]) == CAPTION_UP) ++MenuDown;
  CursorHidden hide;
  const KeyRect m = menu_rect();
  fill_rect(m.x, m.y, m.w, m.h, MenuBCol);
  clear_menu_slots();
  for (int k = FIRST_ENTRY; k <= LAST_ENTRY; ++k)
    if (u8* r = menu_record(k)) std::memset(r, 0, KEY_RECORD_SIZE);
  if (length > 2) {
    std::string text(caption + 2, std::min<std::size_t>(length - 2, MENU_CAPTION_CHARS));
    if (MenuCap_2 != 0 && text.size() >= 2) text[1] = '*';
    DisplayStr(m.x + 10, m.y + 10, text.c_str(), MenuFCol, 0, 3);
  }
  if (MenuDown >= 3) {
    set_record(173, 3, FKEY_TXT[10], 1);
    DrawKey1(173, 0);
  }
  if (MenuDown == 2 || MenuDown == 4) {
    set_record(174, 3, FKEY_TXT[9], 1);
    DrawKey1(174, 0);
  }
  if (Option(OPT_TEXT_ENTRY_KEYS) && MenuMode != 3 && MenuMode != 17 && MenuMode != 281) {
    static constexpr char SEARCH[] = "  ABC ?";
    set_record(175, 3, SEARCH, sizeof SEARCH - 1);
    DrawKey1(175, 0);
  }
}

void set_entry(int n, const char* text) {
  if (MenuDown == 0) return;
  const int columns = std::clamp<int>(M_col, 1, 7);
  const u8 attribute = columns == 1 ? 3 : Option(OPT_MENU_SMALL_TEXT) ? 0 : 2;
  const std::size_t length = text != nullptr ? strnlen(text, ENTRY_TEXT_CHARS + 2) : 0;
  const std::size_t from = std::min<std::size_t>(length, 2);
  set_record(175 + n, attribute, text != nullptr ? text + from : "", length - from);
  DrawKey1(175 + n, 0);
}

void close_menu() {
  POS_WinMessage(WIN_CLOSE, nullptr, nullptr);
  if (MenuDown != 0) {
    std::vector<int> hidden;
    for (int k = P_key; k >= 1; --k)  // in the order of the whole screen's build
      if (KeyUnderMenu(k) != 0) hidden.push_back(k);
    if (KeyDown == PRESS_HELD && (C_KeyNo >= 173 || KeyUnderMenu(C_KeyNo) != 0))
      KeyDown = PRESS_USED;
    CursorHidden hide;
    const KeyRect m = menu_rect();
    fill_rect(m.x, m.y, m.w, m.h, screen_background());
    MenuDown = 0;
    for (int k : hidden) DrawKey1(k, 0);
  }
  clear_menu_slots();
  MenuMode = 0;
}

}  // namespace

int POS_KeyPad(int mode, int button, int x, int y, const char* title) {
  if (mode == 0) {
    open_pad(x, title);
    return 0;
  }
  if (mode != 1 || !pad_open()) return 0;
  if ((button & 1) != 0) {
    if (KeyDown != PRESS_NONE) return 0;  // a held finger acts once
    const int k = pad_key_at(x, y);
    if (k == 0 || k == PAD_EQUALS) {
      if (k == 0) WM_EntryLen.set(0);
      KeyDown = PRESS_USED;
      return finish_pad();
    }
    C_KeyNo = static_cast<u16>(k);
    KeyDown = PRESS_HELD;
    HW_KeyBeep();
    draw_pad_key(k, 1);
    return 0;
  }
  // The keys act when they are released.
  const bool held = KeyDown == PRESS_HELD && C_KeyNo >= 1 && C_KeyNo < PAD_EQUALS;
  KeyDown = PRESS_NONE;
  if (!held) return 0;
  draw_pad_key(C_KeyNo, 0);
  const u8 code = KEY_PAD_CODE[C_KeyNo - 1];
  if (code == PAD_CLEAR) {
    if (WM_EntryLen.get() == 0) return finish_pad();
    ClearEntry();
  } else {
    pad_append(code);
  }
  show_pad_entry();
  return 0;
}

void ShowMenu(int n, const char* text) {
  if (n == 0)
    close_menu();
  else if (n == 1 || n == 999)
    open_menu(n == 1 ? text : nullptr);
  else if (n >= 2 && 175 + n <= LAST_ENTRY)
    set_entry(n, text);
}

void ReDrawKey() {
  POS_WinMessage(WIN_CLOSE, nullptr, nullptr);
  if (ScreenType != static_cast<u16>(Option(OPT_SCREEN_TYPE))) {
    POS_DrawScreen();
    return;
  }
  const u8 prog = WM_ProgNumber.get();
  const bool open = (KeyPadDown & KEYPAD_QWERTY) != 0;
  if (Option(OPT_ON_SCREEN_KEYBOARD) && prog != PROG_CARET) {
    if (prog == 0 && (WM_AsciiMode.get() & TEXT_ENTRY) == 0) {
      if (open) {
        POS_qwerty(2, 0);
        crt_mode_at_current_line(6);
        POS_Subtotal();
      }
    } else if (!open) {
      ShowMenu(0, nullptr);
      POS_qwerty(0, 0);
      if (prog == 0) KeyPadKeyCode = KeyCode.get();
    }
    return;
  }
  if (open)
    POS_qwerty(2, 0);  // clears the pop-up's place and redraws the key field
  else
    draw_key_field();
}
