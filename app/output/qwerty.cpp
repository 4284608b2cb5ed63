// The on-screen QWERTY keyboard and the keys of a USB keyboard (see keypad.h): the national
// layouts, the function keys of the control bytes, the map of the USB key codes, the pop-up's
// geometry and its drawing.
//
// The pop-up lies below the entry lines: row r (0-4) at y = QW_YPOS + 365 + 47 r, starting
// at x = QW_XPOS + 8 (r + 1) for rows 0-3 and QW_XPOS + 8 for row 4; keys 57 x 45, 59 pixels
// apart. Enter (38-39), Clr (51-52) and Type (53-54) are one key of two places, the space bar
// (58-61) one of four.
#include <array>
#include <cstring>
#include <string_view>

#include "app/core/am.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lx_vga.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/keyboard.h"
#include "app/output/crt.h"
#include "app/output/keypad.h"
#include "app/output/screen.h"
#include "app/output/touch.h"

u16 KeyPadDown = 0;
u16 KeyPadKeyCode = 0;

namespace {

// --- Layouts -------------------------------------------------------------------------------

// The control bytes of the layouts (FKEY_TXT and FKEY_CODE by control - 1).
constexpr u8 C_CLR = 1, C_HASH = 2, C_TYPE = 3, C_ENTER = 4, C_BS = 5, C_SHIFT = 6, C_DUMP = 7,
             C_SPACE = 8, C_HEX = 9, C_UP = 10, C_DOWN = 11, C_PAGE_UP = 12, C_PAGE_DOWN = 13;

// The characters of one national keyboard, upper-case letters. `shifted`: the shifted digit
// row (12), the shifted keys of positions 24-26 (3), 36-37 (2) and 47-49 (3).
struct NationalKeys {
  std::string_view shifted;  // 20
  std::string_view digits;   // positions 1-12
  std::string_view upper;    // positions 14-26
  std::string_view middle;   // positions 27-37
  std::string_view lower;    // positions 40-49
};

constexpr std::array<u8, QWERTY_LAYOUT_SIZE> layout_of(const NationalKeys& k) {
  std::array<u8, QWERTY_LAYOUT_SIZE> t{};
  std::size_t i = 0;
  auto put = [&](std::string_view s, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j) t[i++] = j < s.size() ? static_cast<u8>(s[j]) : 0;
  };
  auto control = [&](u8 c, int n) {
    for (int j = 0; j < n; ++j) t[i++] = c;
  };
  put(k.shifted, 20);
  put(k.digits, 12);
  control(C_BS, 1);
  put(k.upper, 13);
  put(k.middle, 11);
  control(C_ENTER, 2);
  put(k.lower, 10);
  control(C_SHIFT, 1);
  control(C_CLR, 2);
  control(C_TYPE, 2);
  control(C_HASH, 1);
  control(C_DUMP, 1);
  control(C_HEX, 1);
  control(C_SPACE, 4);
  control(C_UP, 1);
  control(C_DOWN, 1);
  control(C_PAGE_UP, 1);
  control(C_PAGE_DOWN, 1);
  return t;
}

// Code page 1252 (layouts 0-4, 6 and 7) and 1250 (layouts 5 and 8). Letters with accents
// keep the upper case of the key; their shifted forms stand among the shifted symbols.
constexpr NationalKeys US{"!@#$%^&*()_+{}|:\"<>?", "1234567890-=", "QWERTYUIOP[]\\", "ASDFGHJKL;'",
                          "ZXCVBNM,./"};
constexpr NationalKeys kNational[QWERTY_LAYOUTS] = {
    US,
    // German: Q W E R T Z, Ü + #, Ö Ä, Y X C V B N M , . -
    {"!\"\xA7$%&/()=?`"
     "\xFC*'"
     "\xF6\xE4"
     ";:_",
     "1234567890\xDF\xB4", "QWERTZUIOP\xDC+#", "ASDFGHJKL\xD6\xC4", "YXCVBNM,.-"},
    // Spanish: ` + Ç, Ñ ´
    {"!\"\xB7$%&/()=?\xBF"
     "^*\xE7"
     "\xF1\xA8"
     ";:_",
     "1234567890'\xA1", "QWERTYUIOP`+\xC7", "ASDFGHJKL\xD1\xB4", "ZXCVBNM,.-"},
    // Swedish: Å ¨ ', Ö Ä
    {"!\"#\xA4%&/()=?`"
     "\xE5^*"
     "\xF6\xE4"
     ";:_",
     "1234567890+\xB4", "QWERTYUIOP\xC5\xA8'", "ASDFGHJKL\xD6\xC4", "ZXCVBNM,.-"},
    // Danish-Norwegian: Å ¨ ', Æ Ø
    {"!\"#\xA4%&/()=?`"
     "\xE5^*"
     "\xE6\xF8"
     ";:_",
     "1234567890+\xB4", "QWERTYUIOP\xC5\xA8'", "ASDFGHJKL\xC6\xD8", "ZXCVBNM,.-"},
    // Czech: the digit row gives + Ě Š Č Ř Ž Ý Á Í É = ´ and the digits with shift
    {"1234567890%\xA1"
     "/('"
     "\"!"
     "?:_",
     "+\xCC\x8A\xC8\xD8\x8E\xDD\xC1\xCD\xC9=\xB4", "QWERTZUIOP\xDA)\xA8", "ASDFGHJKL\xD9\xA7",
     "YXCVBNM,.-"},
    // French (AZERTY): the shifted key of position 46 stands in place 15, position 36 is a
    // letter
    {"1234567890\xB0+"
     "\xA8\xA3\xB5"
     "?%"
     "./\xA7",
     "&\xC9\"'(-\xC8_\xC7\xC0)=", "AZERTYUIOP^$*", "QSDFGHJKLM\xD9", "WXCVBN,;:!"},
    // The Latin layer of the Cyrillic keyboard
    US,
    // Slovenian-Croatian: Š Đ Ž, Č Ć
    {"!\"#$%&/()=?*"
     "\x9A\xF0\x9E"
     "\xE8\xE6"
     ";:_",
     "1234567890'+", "QWERTZUIOP\x8A\xD0\x8E", "ASDFGHJKL\xC8\xC6", "YXCVBNM,.-"},
};

constexpr std::array<u8, QWERTY_LAYOUTS * QWERTY_LAYOUT_SIZE> all_layouts() {
  std::array<u8, QWERTY_LAYOUTS * QWERTY_LAYOUT_SIZE> t{};
  for (int l = 0; l < QWERTY_LAYOUTS; ++l) {
    const auto one = layout_of(kNational[l]);
    for (int i = 0; i < QWERTY_LAYOUT_SIZE; ++i)
      t[static_cast<std::size_t>(l * QWERTY_LAYOUT_SIZE + i)] = one[static_cast<std::size_t>(i)];
  }
  return t;
}

constexpr int LAYOUT_CZECH = 5, LAYOUT_FRENCH = 6, LAYOUT_CYRILLIC = 7;

// The USB key codes and the positions they stand for.
struct UsbKey {
  u8 code, position;
};
constexpr UsbKey kUsbKeys[] = {
    {1, 52},                       // Esc: Clr
    {14, 13},                      // Backspace
    {28, 39},                      // Enter
    {42, 50},                      // left Shift
    {43, 26},                      // backslash
    {54, 50},                      // right Shift
    {57, 58},                      // Space
    {58, 50},                      // Caps Lock: Shift
    {59, 53},                      // F1: Type
    {60, 55},                      // F2: ##
    {61, 56},                      // F3: Dump
    {62, 57},                      // F4: Hex
    {71, 7},                       // keypad 7, 8, 9
    {72, 8},   {73, 9}, {75, 4},   // keypad 4, 5, 6
    {76, 5},   {77, 6}, {79, 1},   // keypad 1, 2, 3
    {80, 2},   {81, 3}, {82, 10},  // keypad 0
    {83, 48},                      // keypad point
    {103, 62},                     // Up
    {104, 64},                     // Page Up
    {108, 63},                     // Down
    {109, 65},                     // Page Down
};

constexpr std::array<u8, USB_KEY_CODES> usb_map() {
  std::array<u8, USB_KEY_CODES> t{};
  // The four rows of letters and digits, key after key.
  auto row = [&](int first_code, int first_position, int keys) {
    for (int i = 0; i < keys; ++i)
      t[static_cast<std::size_t>(first_code + i)] = static_cast<u8>(first_position + i);
  };
  row(2, 1, 12);    // 1 ... =
  row(16, 14, 12);  // Q ... ]
  row(30, 27, 11);  // A ... '
  row(44, 40, 10);  // Z ... /
  for (const UsbKey& k : kUsbKeys) t[k.code] = k.position;
  return t;
}

// --- Positions -----------------------------------------------------------------------------

constexpr int SHIFT_POSITION = 50;
constexpr int CLR_POSITION = 52;
constexpr int FIRST_PROG_POSITION = 53, LAST_PROG_POSITION = 56;
constexpr u16 USB_KEY = 0x8000;
constexpr u16 USB_SCREEN_DUMP = 99;
constexpr u16 USB_F1 = 59, USB_F10 = 68, USB_F11 = 87, USB_F12 = 88, USB_ENTER = 28, USB_TAB = 15;
constexpr u16 RAW_QWERTY = 512, RAW_FUNCTION_KEY = 1024, RAW_FUNCTION_KEY_11 = 1034,
              RAW_SERIAL_READY = 1279;
constexpr u8 ENTER_IN_LOCK_R = 0x01;  // WM_SplitState: Enter reports the serial input in R/M
constexpr u8 WHOLE_WIDTH = 0x20;      // WM_SplitState: the pop-up takes the whole width
constexpr u8 PROG_CARET = '^';

// Geometry.
constexpr int ROWS = 5;
constexpr int PITCH_X = 59, PITCH_Y = 47;
constexpr int KEY_W = 57, KEY_H = 45;
constexpr int FIRST_ROW = 365;                         // below QW_YPOS
constexpr int TOUCH_TOP = 366;                         // the first row's touches, below QW_YPOS
constexpr int TOUCH_BOTTOM = 599;                      // the last row's touches, below QW_YPOS
constexpr int BAND_TOP = 360;                          // the area the pop-up clears, below QW_YPOS
constexpr int CLR_BELOW_Y = 90, CLR_RIGHT_OF_X = 309;  // other touches there act as Clr

int layout_number() {
  const int n = Param(P_QWERTY_LAYOUT);
  return n < QWERTY_LAYOUTS ? n : 0;
}

bool cyrillic() {
  return Param(P_QWERTY_LAYOUT) == LAYOUT_CYRILLIC;
}

bool lock_r_or_m() {
  const u8 lock = LockPosition.get();
  return lock == LOCK_R || lock == LOCK_M;
}

// The layout index of a shifted position (20 and up: the key has no shifted symbol of its
// own, its character is shifted by case).
int shifted_index(int p, int layout) {
  if (layout == LAYOUT_FRENCH) {
    if (p == 46) return 15;
    if (p == 36) return p + 19;
  }
  if (p >= 1 && p <= 12) return p - 1;
  if (p >= 24 && p <= 26) return p - 12;
  if (p == 36 || p == 37) return p - 21;
  if (p >= 47 && p <= 49) return p - 30;
  return p + 19;
}

// The letter positions that the national letters replace without shift, and their index.
int national_index(int p) {
  if (p >= 14 && p <= 25) return p - 14;
  if (p >= 27 && p <= 37) return p - 15;
  if (p >= 40 && p <= 49) return p - 17;
  return -1;
}

// The first position of the key that position p belongs to, and how many places it takes.
int key_first(int p) {
  if (p == 39 || p == 52 || p == 54) return p - 1;
  if (p >= 59 && p <= 61) return 58;
  return p;
}
int key_places(int first) {
  if (first == 38 || first == 51 || first == 53) return 2;
  return first == 58 ? 4 : 1;
}

int row_left(int r) {
  return static_cast<int>(QW_XPOS) + 8 * (r < ROWS - 1 ? r + 1 : 1);
}

KeyRect position_rect(int p) {
  const int first = key_first(p);
  const int r = (first - 1) / QWERTY_COLUMNS, c = (first - 1) % QWERTY_COLUMNS;
  return {row_left(r) + PITCH_X * c, static_cast<int>(QW_YPOS) + FIRST_ROW + PITCH_Y * r,
          PITCH_X * key_places(first) - (PITCH_X - KEY_W), KEY_H};
}

// The keys of programming (Type, ##, Dump) show only there; with message windows, in locks R
// and M (drawing) or in a sale (touches), only Type.
bool programming_key_shown(int p, bool limited) {
  if (p < FIRST_PROG_POSITION || p > LAST_PROG_POSITION) return true;
  if (WM_ProgNumber.get() == 0) return false;
  return !(Option(OPT_MESSAGE_WINDOW) && limited) || p <= 54;
}

// The position at a point of the pop-up, 0 for none. Columns 0-12 only: a touch beyond a
// row's last key is outside the keys (it must not reach the next row).
int position_at(int x, int y) {
  const int top = static_cast<int>(QW_YPOS) + TOUCH_TOP;
  if (y < top || y > static_cast<int>(QW_YPOS) + TOUCH_BOTTOM) return 0;
  const int r = (y - top) / PITCH_Y;
  const int dx = x - row_left(r);
  if (dx < 0 || dx / PITCH_X >= QWERTY_COLUMNS) return 0;
  const int p = r * QWERTY_COLUMNS + 1 + dx / PITCH_X;
  return p <= QWERTY_POSITIONS ? p : 0;
}

void draw_text(int x, int y, u8 c, u16 colour, int size) {
  const char s[2] = {static_cast<char>(c), 0};
  DisplayStr(x, y, s, colour, 0, size);
}

// One key of the pop-up, released (0) or pressed (1).
void draw_position(int p, int state) {
  const int first = key_first(p);
  if (first < 1 || first > QWERTY_POSITIONS || !programming_key_shown(first, lock_r_or_m())) return;
  const bool shift = (KeyPadDown & KEYPAD_SHIFT) != 0;
  const PopupColours pop = popup_colours();
  const bool dark = (first >= 51 && first <= 57) || (first == SHIFT_POSITION && shift);
  const KeyRect r = position_rect(first);
  CursorHidden hide;
  if (DrawNewKey(key_face(r, state, dark ? pop.dark : pop.light, true)) == 0) return;
  const u16 text = dark ? pop.light : pop.dark;
  const u8 b = Qwerty_Code(first, shift ? 1 : 0);
  if (b >= C_CLR && b <= C_PAGE_DOWN) {
    DisplayStr(r.x + 10, r.y + 13, FKEY_TXT[b - 1], text, 0, 0);
    return;
  }
  if (b != 0) draw_text(r.x + 20, r.y + 8, b, text, 3);
  // The shifted symbol small in the corner.
  if (shifted_index(first, layout_number()) < 20) {
    const u8 s = Qwerty_Code(first, 1);
    if (s > C_PAGE_DOWN && s != b) draw_text(r.x + 3, r.y + 2, s, text, 0);
  }
}

void draw_all() {
  CursorHidden hide;
  for (int p = 1; p <= QWERTY_POSITIONS; ++p)
    if (key_first(p) == p) draw_position(p, 0);
}

// Fills the part of the screen that the pop-up takes: the lower screen from the band's top
// and, on model 10, the fixed block and area 6 that reach above it.
void fill_band(u16 colour) {
  CursorHidden hide;
  const int top = static_cast<int>(QW_YPOS) + BAND_TOP;
  fill_rect(0, top, VGA.width, VGA.height - top, colour);
  if (AM_TermModel.get() != 10) return;
  for (int k = 1; k <= P_key; ++k) {
    KeyRect r;
    const bool area_6 = k >= 91 || (k >= 21 && (k - 21) % P_col >= 5);
    if ((k <= 20 || area_6) && key_rect(k, r)) fill_rect(r.x, r.y, r.w, r.h, colour);
  }
}

void open_pop_up() {
  KeyPadDown = static_cast<u16>(KeyPadDown | KEYPAD_QWERTY);
  CursorHidden hide;
  fill_band(screen_colour(SLOT_BACKGROUND));
  if ((WM_SplitState.get() & WHOLE_WIDTH) != 0) DisplayEntry();
  ClearEntry();
  KeyDown = PRESS_USED;
  draw_all();
}

void close_pop_up() {
  if ((KeyPadDown & KEYPAD_QWERTY) == 0) return;
  KeyPadDown = static_cast<u16>(KeyPadDown & ~KEYPAD_QWERTY);
  CursorHidden hide;
  fill_band(screen_background());
  draw_key_field();
}

// Whether the pop-up holds the key pressed (its release is the pop-up's).
bool pop_up_held = false;

int touch(int button) {
  if ((button & 1) == 0) {
    if (!pop_up_held) return 1;
    pop_up_held = false;
    if (KeyDown == PRESS_HELD) draw_position(C_KeyNo, 0);
    KeyDown = PRESS_NONE;
    return 0;
  }
  if (KeyDown != PRESS_NONE)
    return pop_up_held || C_y >= QW_YPOS + BAND_TOP ? 0 : 1;  // a held finger acts once
  int p = position_at(C_x, C_y);
  if (p != 0 && !programming_key_shown(p, WM_TransState.get() != 0)) p = 0;
  if (p == 0) {
    if (Option(OPT_MESSAGE_WINDOW) || C_y <= CLR_BELOW_Y || C_x <= CLR_RIGHT_OF_X) {
      // The pop-up's place hides the keys of the key field: a touch there presses none.
      return C_y >= QW_YPOS + BAND_TOP ? 0 : 1;
    }
    p = CLR_POSITION;
  }
  HW_KeyBeep();
  C_KeyNo = static_cast<u16>(p);
  KeyDown = PRESS_HELD;
  pop_up_held = true;
  draw_position(p, 1);
  Process_Qwerty(static_cast<u16>(p));
  return 0;
}

// A position of the pop-up, a window button or a USB key into the key queue; Shift toggles
// the pop-up's shift instead.
void queue_position(int p) {
  if (Qwerty_Code(p, 0) == C_SHIFT) {
    KeyPadDown ^= KEYPAD_SHIFT;
    if (Option(OPT_ON_SCREEN_KEYBOARD) && (KeyPadDown & KEYPAD_QWERTY) != 0) draw_all();
    return;
  }
  StoreKey(static_cast<u16>(RAW_QWERTY + p));
}

}  // namespace

const std::array<u8, QWERTY_LAYOUTS* QWERTY_LAYOUT_SIZE> POS_QWERTY_CODE = all_layouts();

// Code page 1251, the standard Russian keyboard: Й Ц У К Е Н Г Ш Щ З Х Ъ, Ф Ы В А П Р О Л Д
// Ж Э, Я Ч С М И Т Ь Б Ю and the full stop of the key beside Ю.
const u8 CYR_KEYCODE[NATIONAL_LETTERS] = {0xC9, 0xD6, 0xD3, 0xCA, 0xC5, 0xCD, 0xC3, 0xD8, 0xD9,
                                          0xC7, 0xD5, 0xDA, 0xD4, 0xDB, 0xC2, 0xC0, 0xCF, 0xD0,
                                          0xCE, 0xCB, 0xC4, 0xC6, 0xDD, 0xDF, 0xD7, 0xD1, 0xCC,
                                          0xC8, 0xD2, 0xDC, 0xC1, 0xDE, 0x2E};
// Code page 1256, the standard Arabic keyboard: ض ص ث ق ف غ ع ه خ ح ج د, ش س ي ب ل ا ت ن م ك
// ط, ئ ء ؤ ر لا ى ة و ز ظ. Lam-alef is the register's one character 255 (the form that the
// right-to-left conversion joins lam and alef into).
const u8 ARAB_KEYCODE[NATIONAL_LETTERS] = {0xD6, 0xD5, 0xCB, 0xDE, 0xDD, 0xDB, 0xDA, 0xE5, 0xCE,
                                           0xCD, 0xCC, 0xCF, 0xD4, 0xD3, 0xED, 0xC8, 0xE1, 0xC7,
                                           0xCA, 0xE4, 0xE3, 0xDF, 0xD8, 0xC6, 0xC1, 0xC4, 0xD1,
                                           0xFF, 0xEC, 0xC9, 0xE6, 0xD2, 0xD9};

const char FKEY_TXT[FKEYS][6] = {"Clr",   "##",  "Type", "Enter", "BS",       "Shift",   "Dump",
                                 "Space", "Hex", "\x1E", "\x1F",  "\x1E\x1E", "\x1F\x1F"};
const u8 FKEY_CODE[FKEYS] = {1, 2, 19, 13, 18, 23, 20, 32, 24, 21, 22, 26, 27};

const std::array<u8, USB_KEY_CODES> Key_Set1_102 = usb_map();

// --- Codes ---------------------------------------------------------------------------------

u8 Qwerty_Code(int position, int shift) {
  if (position < 1 || position > QWERTY_POSITIONS) return 0;
  const bool cyr = cyrillic(), arab = Option(OPT_RIGHT_TO_LEFT) != 0;
  if (shift == 0 && (cyr || arab)) {
    const int i = national_index(position);
    if (i >= 0) return (cyr ? CYR_KEYCODE : ARAB_KEYCODE)[i];
  }
  const int layout = layout_number();
  const int index = shift != 0 ? shifted_index(position, layout) : position + 19;
  if (index >= QWERTY_LAYOUT_SIZE) return 0;
  u8 b = POS_QWERTY_CODE[static_cast<std::size_t>(layout * QWERTY_LAYOUT_SIZE + index)];
  if (shift != 0 && !cyr && !arab && b >= 'A' && b <= 'Z') b = static_cast<u8>(b + 32);
  if (Option(OPT_KEYPAD_SHIFT_RESET) && layout == LAYOUT_CZECH) {
    if (b == ':')
      b = '.';
    else if (b == '.')
      b = ':';
  }
  return b;
}

u16 Get_Qwerty(int position) {
  const u8 b = Qwerty_Code(position, (KeyPadDown & KEYPAD_SHIFT) != 0 ? 1 : 0);
  u16 code = b;
  if (b >= C_CLR && b <= C_PAGE_DOWN) {
    const u8 prog = WM_ProgNumber.get();
    code = FKEY_CODE[b - 1];
    if (b >= C_UP && prog == 0) code = 0;
    if (code == CODE_ENTER) {
      const u8 easy = WM_EasyProg.get();
      if (easy == 3 || easy == 4 || easy == 20)
        code = CODE_SUBTOTAL;
      else if (prog == 0 || prog == PROG_CARET)
        code = KeyPadKeyCode;
    }
    if (code == CODE_SHIFT) code = 0;
  }
  KeyCode.set(code);
  return code;
}

u8 CheckQwertyCode(u8 c) {
  const std::size_t base = static_cast<std::size_t>(layout_number() * QWERTY_LAYOUT_SIZE);
  for (int i = 0; i < 10; ++i)
    if (POS_QWERTY_CODE[base + static_cast<std::size_t>(i)] == c)
      return static_cast<u8>(i == 9 ? '0' : '1' + i);
  if (c >= 'a' && c <= 'z') return static_cast<u8>(c - 32);
  return c;
}

void Process_Qwerty(u16 code) {
  if ((code & USB_KEY) == 0) {
    if (code >= 1 && code <= QWERTY_POSITIONS) queue_position(code);
    return;
  }
  const u16 key = static_cast<u16>(code & ~USB_KEY);
  if (key == USB_SCREEN_DUMP) {
    VGA_ScreenDump();
    return;
  }
  WM_InputMode.set(0);
  const u16 crt = WM_CrtMode.get();
  if (crt == 2 || crt == 6) CrtCheck(0);
  const bool rm = lock_r_or_m();
  if (rm) {
    // The function keys are the macro keys of the sales modes (F1 types in programming).
    if (key >= USB_F1 && key <= USB_F10 && !(key == USB_F1 && WM_ProgNumber.get() != 0)) {
      StoreKey(static_cast<u16>(RAW_FUNCTION_KEY + key - USB_F1));
      return;
    }
    if (key == USB_F11 || key == USB_F12) {
      StoreKey(static_cast<u16>(RAW_FUNCTION_KEY_11 + key - USB_F11));
      return;
    }
  }
  if (Option(OPT_USB_ENTER_INPUT)) {
    const bool enter = key == USB_ENTER && !(rm && (WM_SplitState.get() & ENTER_IN_LOCK_R) == 0);
    if (enter || key == USB_TAB) {
      StoreKey(RAW_SERIAL_READY);
      return;
    }
  }
  if (key >= USB_KEY_CODES) return;
  const int p = Key_Set1_102[key];
  if (p == 0 || (rm && p >= 54 && p <= LAST_PROG_POSITION)) return;
  queue_position(p);
}

int POS_qwerty(int mode, int button) {
  switch (mode) {
    case 0:
      open_pop_up();
      return 0;
    case 1:
      return touch(button);
    case 2:
      close_pop_up();
      return 0;
    case 3:
      if ((KeyPadDown & KEYPAD_QWERTY) != 0) draw_all();
      return 0;
    default:
      return 0;
  }
}
