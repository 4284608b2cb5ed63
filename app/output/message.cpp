// Message windows (see message.h): opening, drawing, closing and the hit areas of their
// buttons.
//
// A window is 440 x 200 pixels at (WIN_XPOS, WIN_YPOS), kinds 4 and 104 moved 2 x W_key[0]
// towards the key field (right on a right-handed screen, left on a left-handed one). A blue
// title bar of 31 rows and a blue frame of 3 pixels; the text in one line at y + 65 or two
// at y + 50 and y + 85; the buttons W_key[2] x H_key[2], their bottom at y + 190. The pixels
// under the window are kept by VGA_OpenWindow and put back when it closes.
#include "app/output/message.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "app/core/am.h"
#include "app/core/lx_vga.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/keyboard.h"
#include "app/output/keypad.h"
#include "app/output/screen.h"
#include "app/output/touch.h"

namespace {

constexpr int TITLE_BAR_H = 31, FRAME = 3;
constexpr int LINE_CHARS = 25;  // a text line in font 3 inside the window
constexpr int TEXT_X = 20, ONE_LINE_Y = 65, FIRST_LINE_Y = 50, SECOND_LINE_Y = 85;
constexpr int TITLE_X = 10, TITLE_Y = 3, SMALL_TITLE_Y = 11;
constexpr int BUTTONS_BOTTOM = 190;
constexpr int YES_X = 110, EXIT_X = 220, NO_X = 330;  // the buttons' places from the left
constexpr int LABEL_YES = 95, LABEL_NO = 96, CAPTION_EXIT = 67;
constexpr int OWN_FONTS_HALF = 42;  // kinds 5 and 6: a font byte and a line of 41
constexpr int FIRST_NUMBER_KIND = 100;
constexpr u8 NO_CONVERSION = 0x01;  // WM_PrintFlags: texts are not turned right-to-left

bool window_open = false;
int win_x = 0, win_y = 0;  // where the open window lies

u8 button_set(int kind) {
  switch (kind) {
    case 3:
    case 103:
    case 6:
    case 9:
      return WIN_BUTTONS_YES_NO;
    case 4:
    case 104:
      return WIN_BUTTONS_YES_EXIT_NO;
    case 7:
      return WIN_BUTTON_YES;
    default:
      return WIN_BUTTON_NO;
  }
}

// The ScreenColors slot of a kind's background, -1 for white.
int background_slot(int kind) {
  if (kind == 2 || kind == 102) return SLOT_ERROR_FILL;
  if (kind == 3 || kind == 103 || kind == 4 || kind == 104) return SLOT_ENTRY_FILL;
  if (kind >= 5 && kind <= 9) return SLOT_INFO_FACE;
  return -1;
}

// Background and text colour: a set slot of a model above 5 with its text slot next to it,
// else black on white.
void window_colours(int kind, u16& back, u16& fore) {
  const int slot = background_slot(kind);
  if (slot >= 0 && AM_TermModel.get() > 5 && AM_ScreenColors.get(slot) != 0) {
    back = AM_ScreenColors.get(slot);
    fore = AM_ScreenColors.get(slot + 1);
    return;
  }
  back = CRT_WHITE;
  fore = CRT_BLACK;
}

void close_window() {
  if (!window_open) return;
  VGA_CloseWindow();
  window_open = false;
  VGA.buttons = WIN_BUTTON_NO;
}

// A text of at most `max` characters, turned for right-to-left display when that is on.
std::string shown(std::string_view text, std::size_t max, bool convert) {
  std::string s(text.substr(0, std::min(text.size(), max)));
  if (convert && s.size() >= 2) ConvertEntry2Arab(s.data(), static_cast<int>(s.size()), 0);
  return s;
}

std::string_view bounded(const char* text, std::size_t max) {
  return text == nullptr ? std::string_view() : std::string_view(text, strnlen(text, max));
}

// The characters of a font size that fit in the window from x + 20.
std::size_t fitting(int font) {
  return static_cast<std::size_t>((WIN_W - 2 * TEXT_X) / ((font & 1) != 0 ? 16 : 8));
}

// The text of kinds below 100: one centred line when shorter than 25 characters, else two,
// split at a blank (the 25th or 26th character, else the last blank within the first 25) or,
// without one, after 25 characters; each line at most 25 characters.
void draw_text(std::string_view t, u16 fore, bool convert) {
  if (t.size() < LINE_CHARS) {
    const std::string line = shown(t, LINE_CHARS, convert);
    DisplayStr(win_x + TEXT_X + 16 * POS_GetOffset(line.c_str(), LINE_CHARS), win_y + ONE_LINE_Y,
               line.c_str(), fore, 0, 3);
    return;
  }
  std::size_t cut = LINE_CHARS, next = LINE_CHARS;
  if (t[LINE_CHARS - 1] == ' ') {
    cut = LINE_CHARS - 1;
    next = LINE_CHARS;
  } else if (t.size() > LINE_CHARS && t[LINE_CHARS] == ' ') {
    next = LINE_CHARS + 1;
  } else if (const std::size_t blank = t.substr(0, LINE_CHARS).rfind(' ');
             blank != std::string_view::npos) {
    cut = blank;
    next = blank + 1;
  }
  const std::string first = shown(t.substr(0, cut), LINE_CHARS, convert);
  const std::string second = shown(t.substr(std::min(next, t.size())), LINE_CHARS, convert);
  DisplayStr(win_x + TEXT_X, win_y + FIRST_LINE_Y, first.c_str(), fore, 0, 3);
  DisplayStr(win_x + TEXT_X, win_y + SECOND_LINE_Y, second.c_str(), fore, 0, 3);
}

// Kinds 5 and 6: the title's first byte is its font size; the text is two halves of 42
// bytes, each a font byte and a line.
void draw_own_fonts(const char* title, const char* text, u16 fore, bool convert) {
  if (title != nullptr && title[0] != 0) {
    const int font = static_cast<u8>(title[0]) & 3;
    const std::string t = shown(bounded(title + 1, LINE_CHARS), fitting(font), convert);
    DisplayStr(win_x + TITLE_X, win_y + (font <= 1 ? SMALL_TITLE_Y : TITLE_Y), t.c_str(), CRT_WHITE,
               0, font);
  }
  if (text == nullptr) return;
  auto line = [&](int half, int y) {
    const char* h = text + half * OWN_FONTS_HALF;
    const int font = static_cast<u8>(h[0]) & 3;
    const std::string s = shown(bounded(h + 1, OWN_FONTS_HALF - 1), fitting(font), convert);
    DisplayStr(win_x + TEXT_X, win_y + y, s.c_str(), fore, 0, font);
  };
  if (text[OWN_FONTS_HALF + 1] == 0) {
    line(0, ONE_LINE_Y);
    return;
  }
  line(0, FIRST_LINE_Y);
  line(1, SECOND_LINE_Y);
}

void draw_button(int x, const std::string& label) {
  const KeyFace f =
      key_face({x, win_y + BUTTONS_BOTTOM - H_key[2], W_key[2], H_key[2]}, 0, CRT_BLUE, true);
  if (DrawNewKey(f) == 0) return;
  const int indent = Option(OPT_RIGHT_TO_LEFT) ? 0 : (POS_GetOffset(label.c_str(), 8) + 1) * 8;
  DisplayStr(x + indent, f.y + (f.h - 32) / 2, label.c_str(), CRT_WHITE, 0, 2);
}

void draw_buttons(int kind, u8 set) {
  const int w = W_key[2];
  const std::string yes(TmLabel(LABEL_YES)), no(TmLabel(LABEL_NO)), exit(TmCaption(CAPTION_EXIT));
  if (kind == 9) return;  // a progress note: no buttons
  switch (set) {
    case WIN_BUTTONS_YES_NO:
      draw_button(win_x + YES_X - w / 2, yes);
      draw_button(win_x + NO_X - w / 2, no);
      break;
    case WIN_BUTTONS_YES_EXIT_NO:
      draw_button(win_x + YES_X - w, yes);
      draw_button(win_x + EXIT_X - w / 2, exit);
      draw_button(win_x + NO_X, no);
      break;
    default:
      draw_button(win_x + EXIT_X - w / 2, exit);
      break;
  }
}

// Opens a window of kind >= 2 with its title and its text (for kinds of 100 and above the
// number's text).
int open_window(int kind, const char* title, const char* text) {
  // A key held is drawn released: the window takes the finger.
  if (KeyDown == PRESS_HELD) {
    if ((KeyPadDown & KEYPAD_QWERTY) != 0)
      POS_qwerty(3, 0);
    else
      DrawKey1(C_KeyNo, 0);
  }
  close_window();
  int x = static_cast<int>(WIN_XPOS), y = static_cast<int>(WIN_YPOS);
  if (kind == 4 || kind == 104) x += (ScreenType == 0 ? 2 : -2) * W_key[0];
  // Where the window store puts a window that would not fit.
  if (x < 0 || x > VGA.width - WIN_W) x = 0;
  if (y < 0 || y > VGA.height - WIN_H) y = 0;
  u16 back = 0, fore = 0;
  window_colours(kind, back, fore);
  u8 record[14] = {};
  StoreLe<u16>(record + 4, static_cast<u16>(x));
  StoreLe<u16>(record + 6, static_cast<u16>(y));
  StoreLe<u16>(record + 8, WIN_W);
  StoreLe<u16>(record + 10, WIN_H);
  StoreLe<u16>(record + 12, back);
  if (VGA_OpenWindow(record) == 0) return 0;
  window_open = true;
  win_x = x;
  win_y = y;
  KeyDown = PRESS_USED;
  CursorHidden hide;
  fill_rect(x, y, WIN_W, TITLE_BAR_H, CRT_BLUE);
  for (int i = 0; i < FRAME; ++i) frame_rect(x + i, y + i, WIN_W - 2 * i, WIN_H - 2 * i, CRT_BLUE);
  const u8 set = button_set(kind);
  VGA.buttons = set;
  const bool convert = (Option(OPT_RIGHT_TO_LEFT) || Option(OPT_RIGHT_TO_LEFT_TEXT)) &&
                       (WM_PrintFlags.get() & NO_CONVERSION) == 0;
  if (kind == 5 || kind == 6) {
    draw_own_fonts(title, text, fore, convert);
  } else {
    const std::string t = shown(bounded(title, LINE_CHARS), LINE_CHARS, convert);
    DisplayStr(x + TITLE_X, y + TITLE_Y, t.empty() ? " " : t.c_str(), CRT_WHITE, 0, 3);
    if (kind < FIRST_NUMBER_KIND) {
      draw_text(bounded(text, 4 * LINE_CHARS), fore, convert);
    } else {
      std::string_view n = bounded(text, LINE_CHARS);
      while (!n.empty() && n.front() == ' ') n.remove_prefix(1);
      const std::string line(n);
      DisplayStr(x + TEXT_X + 16 * POS_GetOffset(line.c_str(), LINE_CHARS), y + ONE_LINE_Y,
                 line.c_str(), fore, 0, 3);
    }
  }
  draw_buttons(kind, set);
  return 1;
}

}  // namespace

int POS_WinMessage(int kind, const char* title, const char* text) {
  if (WM_Warning.get() == 2) return 0;
  if (!Option(OPT_MESSAGE_WINDOW) || kind == WIN_CLOSE) {
    close_window();
    return 0;
  }
  if (kind == WIN_QUERY) return window_open && VGA.window != nullptr ? 1 : 0;
  if (kind < 2) return 0;
  return open_window(kind, title, text);
}

namespace {

constexpr u8 FONT_BYTE = 0x30;  // a font byte: this and the size in bits 0-1

std::string own_fonts_line(u8 font, std::string_view line) {
  std::string s(1, static_cast<char>(FONT_BYTE | (font & 3)));
  s += line.substr(0, OWN_FONTS_HALF - 1);
  return s;
}

}  // namespace

std::string OwnFontsTitle(u8 font, std::string_view line) {
  return own_fonts_line(font, line);
}

std::string OwnFontsText(u8 font1, std::string_view line1, u8 font2, std::string_view line2) {
  std::string text = own_fonts_line(font1, line1);
  text.resize(OWN_FONTS_HALF, '\0');
  text += own_fonts_line(font2, line2);
  text.resize(2 * OWN_FONTS_HALF, '\0');
  return text;
}

int POS_WinMessage(int kind, const char* title, const Bcd& number) {
  char buffer[40] = {};
  const char* text = BcdAsci(buffer + sizeof buffer - 2, number, 0, buffer);
  return POS_WinMessage(kind, title, text);
}

int WinMessageAnswer(int x, int y) {
  if (!window_open) return 0;
  const int w = W_key[2], h = H_key[2];
  const bool button_row = y >= win_y + BUTTONS_BOTTOM - h && y <= win_y + BUTTONS_BOTTOM;
  switch (VGA.buttons) {
    case WIN_BUTTONS_YES_NO:
      if (!button_row) return 0;
      if (x > win_x + YES_X - w / 2 && x < win_x + YES_X + w / 2) return WIN_ANSWER_YES;
      if (x > win_x + YES_X - w / 2 + 220 && x <= win_x + NO_X - 1 + w / 2) return WIN_ANSWER_NO;
      return 0;
    case WIN_BUTTONS_YES_EXIT_NO:
      if (!button_row) return 0;
      if (x > win_x + YES_X - w && x <= win_x + YES_X - 1) return WIN_ANSWER_YES;
      if (x > win_x + NO_X && x < win_x + NO_X + w) return WIN_ANSWER_NO;
      if (x > win_x + EXIT_X - w / 2 && x < win_x + EXIT_X + w / 2) return WIN_ANSWER_EXIT;
      return 0;
    default:
      if (x < win_x || x > win_x + WIN_W || y < win_y || y > win_y + WIN_H) return 0;
      return VGA.buttons == WIN_BUTTON_YES ? WIN_ANSWER_YES : WIN_ANSWER_NO;
  }
}
