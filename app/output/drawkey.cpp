// Drawing the register screen and its keys (see screen.h): the whole-screen build, each key
// of the key field and of an open pop-up menu with its face, text, picture or programming
// label, the key faces of every style and the key texts in up to three lines.
#include <algorithm>
#include <cstring>
#include <string>

#include "app/core/am.h"
#include "app/core/jh_pos.h"
#include "app/core/lx_vga.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/picture.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/keyboard.h"
#include "app/output/keypad.h"
#include "app/output/screen.h"

namespace {

constexpr u32 KEY_TEXT = 5;  // the text's place in a key record (30 characters and a NUL)
constexpr int KEY_TEXT_MAX = 30;
constexpr u8 ATTR_PICTURE = 0x80;
constexpr u8 ASCII_SHIFT = 0x80;  // WM_AsciiMode bit: the Caps key's small letters
constexpr int TITLE_CHARS = 23;
constexpr int LIST_W = 302;                             // the order list's width
constexpr int INFO_W = 115, INFO_H = 24;                // the info buttons of models up to 5
constexpr int INFO_PITCH = 122;                         // the info buttons lie this far apart
constexpr int ENTRY_W = 488, ENTRY_H = 90;              // the entry box
constexpr int MENU_ENTRY_CHARS = 29;                    // a menu entry in one line
constexpr int MENU_LINE_CHARS[5] = {18, 13, 10, 9, 8};  // its lines with 3-7 columns

enum KeyTextKind : int { KIND_KEY = 0, KIND_BUTTON = 1, KIND_MENU = 2 };

bool model_9_or_16(int model) {
  return model == 9 || model == 16;
}

// Models whose screen background is ScreenColors slot 0 (the others are CRT_COLOR).
bool own_background(int model) {
  return model == 6 || model == 7 || model == 9 || model == 10 || model >= 14;
}

// Models whose order list takes its frame and fill from the colour slots.
bool list_from_slots(int model) {
  return model == 7 || model == 9 || model == 10 || model >= 14;
}

// The record of key k of the key screen shown: keys 1-101 of KeyScreen, the menu's bar
// keys and entries from the records of key screen 0 behind its 101 keys. Null when none.
const u8* key_record(int k) {
  if (k <= static_cast<int>(KEYS_PER_SCREEN)) return KeyRecordPtr(KeyScreen, k);
  int index = k == 173 ? 102 : k == 174 ? 101 : k == 175 ? 103 : k - 72;  // from 0
  return KeyRecordPtr(0, index + 1);
}

// The key's text (at most 30 characters).
std::string key_text(const u8* record) {
  const char* t = reinterpret_cast<const char*>(record + KEY_TEXT);
  return std::string(t, strnlen(t, KEY_TEXT_MAX));
}

// What a key of the key field shows in programming: 0 itself, 1 its programming label, 2
// nothing (erased).
int programming_view(int k) {
  if (KeyScreen != 0 || k > static_cast<int>(KEYS_PER_SCREEN)) return 0;
  const u8 prog = WM_ProgNumber.get(), lock = LockPosition.get();
  const bool xzp = lock == LOCK_X || lock == LOCK_Z || lock == LOCK_P;
  if (prog == '^' && (lock == LOCK_R || lock == LOCK_M)) return 0;
  if (!((prog >= 1 && prog <= 99) || (Option(OPT_CLERK_KEYS_CLEARED) && xzp))) return 0;
  if (Option(OPT_CLERK_KEYS_CLEARED) && Option(OPT_ON_SCREEN_KEYBOARD) && xzp) {
    int cls = CheckProgKey(k - 1);
    return cls == 0 ? 2 : cls == 1 ? 1 : 0;
  }
  return 1;
}

// The programming label of key k: the fixed label of its keyboard-layout code below 33,
// else that code's character.
std::string programming_label(int k, const u8* record) {
  const u8 code = AM_KeyAttrs.get(static_cast<std::size_t>(k - 1));
  if (code >= 33) {
    char c = static_cast<char>(code);
    // The letters show small while the Caps key has them typed small (the key redraws the
    // keys), so that its state is seen.
    if ((WM_AsciiMode.get() & ASCII_SHIFT) != 0 && c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
    return std::string(1, c);
  }
  switch (code) {
    case 1:
      return "Clr";
    case 2:
      return " #";
    case 8:
      return "Time";
    case 9:
      return "Date";
    case 13:
      return " CR";
    case 14:
      return " Sys";
    case 18:
      return "Back";
    case 19:
      return "Type";
    case 20:
      return "Dump";
    case 23:
      return "Caps";
    case 24:
      return "Hex";
    case 32:
      return "Space";
    default:
      return key_text(record).substr(0, 5);
  }
}

// The programming label on a light face, centred, in font 3.
void draw_label(const KeyFace& face, const std::string& label) {
  const PopupColours pop = popup_colours();
  KeyFace f = face;
  f.colour = pop.light;
  if (DrawNewKey(f) == 0) return;
  const u16 fore = pop.set ? pop.dark : CRT_BLUE;
  const int width = static_cast<int>(label.size()) * 16;
  DisplayStr(f.x + std::max(2, (f.w - width) / 2), f.y + (f.h - 30) / 2, label.c_str(), fore, 0, 3);
}

// --- Faces -----------------------------------------------------------------------------------

void outline(const KeyFace& f, int d, u16 colour) {
  frame_rect(f.x - d, f.y - d, f.w + 2 * d, f.h + 2 * d, colour);
}

// Bands of width b along the four edges, each a trapezoid whose outer edge is the key's,
// around a flat centre: top and left kinds 11 + d and 111 + d, bottom and right `bottom`
// and `bottom` + 100.
void bevelled_face(const KeyFace& f, int b, int d, int bottom) {
  const int x = f.x, y = f.y, w = f.w, h = f.h;
  if (b <= 0) {
    fill_rect(x, y, w, h, f.colour);
    return;
  }
  VGA_Gradient(x + b - 1, y, w - 2 * (b - 1), b, 11 + d, f.colour);
  VGA_Gradient(x, y + b - 1, b, h - 2 * (b - 1), 111 + d, f.colour);
  fill_rect(x + b, y + b, w - 2 * b, h - 2 * b, f.colour);
  VGA_Gradient(x + b - 1, y + h - b, w - 2 * (b - 1), b, bottom, f.colour);
  VGA_Gradient(x + w - b, y + b - 1, b, h - 2 * (b - 1), bottom + 100, f.colour);
}

// A flat face: the face colour inset by 3 pixels inside a 3-pixel 3D edge, light along the
// top and left (KEY_PUSH when pressed), dark along the bottom and right.
void flat_face(const KeyFace& f, bool pressed) {
  fill_rect(f.x + 3, f.y + 3, f.w - 6, f.h - 6, f.colour);
  const u16 light = pressed ? KEY_PUSH : KEY_UP;
  for (int i = 0; i < 3; ++i) {
    const int left = f.x + i, right = f.x + f.w - 1 - i, top = f.y + i, bottom = f.y + f.h - 1 - i;
    if (left > right || top > bottom) break;
    VgaHorzLine(left, right, top, light);
    VGA_VertLine(top, bottom, left, light);
    VgaHorzLine(left, right, bottom, KEY_DOWN);
    VGA_VertLine(top, bottom, right, KEY_DOWN);
  }
}

// The styles that draw one gradient over the face: the gradient kinds released and pressed.
struct GradientPair {
  int released, pressed;
};
const GradientPair* one_gradient(int style) {
  static constexpr struct {
    int styles[4];
    GradientPair kinds;
  } table[] = {{{3, 4, 21, 22}, {1, 0}},       {{5, 6, 19, 20}, {3, 2}},
               {{7, 8, 7, 8}, {0, 1}},         {{9, 10, 9, 10}, {2, 3}},
               {{11, 12, 11, 12}, {102, 103}}, {{13, 14, 13, 14}, {100, 101}}};
  for (const auto& row : table)
    for (int st : row.styles)
      if (st == style) return &row.kinds;
  return nullptr;
}

// --- Key texts -----------------------------------------------------------------------------

struct TextLines {
  std::string line[3];
  int count = 0;
};

// A menu entry broken into lines of `width` characters at the last blank that fits.
TextLines wrap_words(std::string text, std::size_t width) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  TextLines out;
  std::size_t at = 0;
  while (at < text.size() && out.count < 3) {
    std::size_t n = std::min(width, text.size() - at);
    std::size_t next = at + n;
    if (at + n < text.size()) {
      std::size_t blank = text.rfind(' ', at + width);
      if (blank != std::string::npos && blank > at) {
        n = blank - at;
        next = blank + 1;
      }
    }
    out.line[out.count++] = text.substr(at, n);
    at = next;
  }
  return out;
}

TextLines key_lines(int kind, const std::string& text, int attribute) {
  const int model = AM_TermModel.get();
  TextLines out;
  if (kind == KIND_MENU) {
    const int columns = std::clamp<int>(M_col, 1, 7);
    if (columns >= 3 && !Option(OPT_MENU_ONE_COLUMN))
      out = wrap_words(text, static_cast<std::size_t>(MENU_LINE_CHARS[columns - 3]));
    else if (!text.empty())
      out.line[out.count++] = text.substr(0, MENU_ENTRY_CHARS);
  } else {
    std::size_t per_line = model_9_or_16(model) ? 10 : 8;
    if ((attribute & 1) != 0) per_line /= 2;
    for (std::size_t at = 0; at < text.size() && out.count < 3; at += per_line)
      out.line[out.count++] = text.substr(at, per_line);
  }
  if ((attribute & 2) != 0) out.count = std::min(out.count, 1);
  return out;
}

void write_key_text(int kind, int x, int y, const std::string& text, u16 fore, u16 back,
                    int attribute, bool from_right) {
  const int model = AM_TermModel.get();
  const TextLines lines = key_lines(kind, text, attribute);
  if (lines.count == 0) return;
  int left;
  if (kind == KIND_BUTTON) {
    left = x + 6;
  } else if (kind == KIND_MENU) {
    const int columns = std::clamp<int>(M_col, 1, 7);
    left = x + (columns == 6 ? 6 : columns == 7 ? 4 : 9);
  } else {
    left = x + (model_9_or_16(model) ? 4 : 9);
  }
  const int top = y + (own_background(model) ? 4 : 6);
  int rows[3];
  if (lines.count == 1) {
    rows[0] = top + ((attribute & 2) != 0 ? 8 : 16);
  } else if (lines.count == 2) {
    rows[0] = top + 4;
    rows[1] = top + 26;
  } else {
    rows[0] = top;
    rows[1] = top + 16;
    rows[2] = top + 32;
  }
  if (model < 4) {
    fore = CRT_BLUE;
    back = ALFA_COLOR;
  }
  const int char_w = (attribute & 1) != 0 ? 16 : 8;
  std::size_t room = 0;  // the widest line, for text laid out from the right
  for (int i = 0; i < lines.count; ++i) room = std::max(room, lines.line[i].size());
  for (int i = 0; i < lines.count; ++i) {
    int lx = left;
    if (from_right) lx += static_cast<int>(room - lines.line[i].size()) * char_w;
    DisplayStr(lx, rows[i], lines.line[i].c_str(), fore, back, attribute & 3);
  }
}

}  // namespace

// --- The whole screen ----------------------------------------------------------------------

void BuildScreen() {
  POS_KeySize();
  CursorHidden hide;
  const int model = AM_TermModel.get();
  const bool tall = VGA.height != 600;
  VGA_Clear(screen_background());

  if (X_POS_7 != 0) {
    std::string title(TmMessage(MSG_SCREEN_TITLE).substr(0, TITLE_CHARS));
    title.resize(TITLE_CHARS, ' ');
    DisplayStr(static_cast<int>(X_POS_7), static_cast<int>(Y_POS_7), title.c_str(), CRT_WHITE,
               CRT_BLUE, 0);
  }

  // The order list with the top box of models 6 and 14 and the subtotal box below it.
  const int x = static_cast<int>(X_POS_1), y = static_cast<int>(Y_POS_1);
  const bool full_list = model == 9 || model == 10 || model == 16;
  const u16 sub_frame = screen_colour(SLOT_SUBTOTAL_FRAME),
            sub_fill = screen_colour(SLOT_SUBTOTAL_FILL);
  int list_top = y, list_h = 354 + (tall ? 60 : 0);
  if (model == 6 || model == 14) {
    fill_rect(x, y, LIST_W, 57, sub_fill);
    frame_rect(x, y, LIST_W, 57, sub_frame);
    list_top = y + 61;
    list_h = 474;
  }
  int box_h = 0;
  if (full_list) {
    box_h = 27;
  } else if (Option(OPT_SUBTOTAL_BOX)) {
    list_h -= Option(OPT_LARGE_LINES) ? 36 : 18;
    box_h = Option(OPT_LARGE_LINES) ? 38 : 20;
  }
  const bool slots = list_from_slots(model);
  fill_rect(x, list_top, LIST_W, list_h, slots ? screen_colour(SLOT_LIST_FILL) : CRT_WHITE);
  frame_rect(x, list_top, LIST_W, list_h, slots ? screen_colour(SLOT_LIST_FRAME) : CRT_BLACK);
  if (box_h != 0) {
    fill_rect(x, list_top + list_h, LIST_W, box_h, sub_fill);
    frame_rect(x, list_top + list_h, LIST_W, box_h, sub_frame);
  }

  // The entry box.
  fill_rect(static_cast<int>(X_POS_3), static_cast<int>(Y_POS_3), ENTRY_W, ENTRY_H,
            screen_colour(SLOT_ENTRY_FILL));
  frame_rect(static_cast<int>(X_POS_3), static_cast<int>(Y_POS_3), ENTRY_W, ENTRY_H,
             screen_colour(SLOT_ENTRY_TEXT));

  // The info buttons.
  for (int i = 0; i < 4; ++i) {
    if (model > 5) {
      DisplayInfo(i, nullptr);
      continue;
    }
    const int bx = static_cast<int>(X_POS_4) + 3 + INFO_PITCH * i,
              by = static_cast<int>(Y_POS_4) + 93;
    VgaHorzLine(bx, bx + INFO_W - 1, by, KEY_UP);
    VGA_VertLine(by, by + INFO_H - 1, bx, KEY_UP);
    VgaHorzLine(bx, bx + INFO_W - 1, by + INFO_H - 1, KEY_DOWN);
    VGA_VertLine(by, by + INFO_H - 1, bx + INFO_W - 1, KEY_DOWN);
  }

  // The key field, or in programming the on-screen keyboard instead.
  const u8 prog = WM_ProgNumber.get();
  if (Option(OPT_ON_SCREEN_KEYBOARD) && prog != 0 && prog != '^') {
    POS_qwerty(0, 0);
    return;
  }
  KeyPadDown = static_cast<u16>(KeyPadDown & ~KEYPAD_QWERTY);
  draw_key_field();
}

void draw_key_field() {
  CursorHidden hide;
  for (int k = P_key; k >= 1; --k) DrawKey1(k, 0);
}

KeyFace key_face(const KeyRect& r, int state, u16 colour, bool button) {
  KeyFace f;
  f.style = static_cast<u8>(Param(P_KEY_STYLE) | (button ? KEY_STYLE_BUTTON : 0));
  f.bevel = Param(P_KEY_BEVEL);
  f.state = static_cast<u16>(state != 0 ? 1 : 0);
  f.x = r.x;
  f.y = r.y;
  f.w = r.w;
  f.h = r.h;
  f.colour = colour;
  return f;
}

u16 screen_background() {
  return own_background(AM_TermModel.get()) ? screen_colour(SLOT_BACKGROUND) : CRT_COLOR;
}

PopupColours popup_colours() {
  const bool set = AM_TermModel.get() > 5 && (AM_ScreenColors.get(SLOT_POPUP_TEXT) != 0 ||
                                              AM_ScreenColors.get(SLOT_POPUP_FACE) != 0);
  if (!set) return {false, CRT_WHITE, CRT_BLACK};
  return {true, AM_ScreenColors.get(SLOT_POPUP_TEXT), AM_ScreenColors.get(SLOT_POPUP_FACE)};
}

// --- One key -------------------------------------------------------------------------------

void DrawKey1(int k, int state) {
  const int model = AM_TermModel.get();
  if ((model == 6 || model == 14) && k >= 5 && k <= 16) return;
  if (WM_Warning.get() == 2) return;
  if (k < 1 || k > 239 || k == 172) return;
  if (k >= 171 && MenuDown == 0) return;
  if (MenuDown != 0 && (k == 176 || KeyUnderMenu(k) != 0)) return;
  KeyRect cell;
  if (!key_rect(k, cell)) return;
  CursorHidden hide;

  static const u8 no_record[KEY_RECORD_SIZE] = {};
  const u8* record = key_record(k);
  if (record == nullptr) record = no_record;
  KeyFace face = key_face(cell, state, LoadLe<u16>(record + 3), false);
  if (face.style != 0) {
    face.w -= 2;
    face.h -= 2;
    if (model <= 5) face.x += 2;
  }

  switch (programming_view(k)) {
    case 1:
      draw_label(face, programming_label(k, record));
      return;
    case 2:
      face.style = KEY_STYLE_ERASE;
      DrawNewKey(face);
      return;
    default:
      break;
  }

  const bool picture_model = (model >= 5 && model <= 10) || (model >= 14 && model <= 16);
  if ((record[0] & ATTR_PICTURE) != 0 && picture_model && k <= P_key) {
    if (KeyGroup_Pos(record) == 0) outline(face, 1, screen_colour(SLOT_BACKGROUND));
    VGA_KeyBitMap(KeyScreen, k - 1, face.x + 3, face.y + 3);
    return;
  }
  if (KeyGroup_Type(record) != 0) return;  // the group draws its keys itself
  if (DrawNewKey(face) == 0) return;
  const int kind = k >= 177 ? KIND_MENU : k >= 173 ? KIND_BUTTON : KIND_KEY;
  const std::string text = key_text(record);
  DisplayKey(kind, face.x, face.y, text.c_str(), LoadLe<u16>(record + 1), 0, record[0]);
}

// --- Key faces -----------------------------------------------------------------------------

int DrawNewKey(const KeyFace& f) {
  CursorHidden hide;
  if (f.style == KEY_STYLE_ERASE) {
    fill_rect(f.x, f.y, f.w, f.h, screen_colour(SLOT_BACKGROUND));
    return 1;
  }
  if (f.style == KEY_STYLE_FRAME) {
    frame_rect(f.x, f.y, f.w, f.h, f.colour);
    frame_rect(f.x + 1, f.y + 1, f.w - 2, f.h - 2, f.colour);
    return 1;
  }
  const int model = AM_TermModel.get();
  const int s = f.style & 0x7F;
  const int st = f.state >= 1000 ? f.state - 1000 : f.state;
  const bool pressed = (st & 1) != 0;
  // The bands' shading: 0 for an odd style released or an even style pressed, else 2.
  const int d = ((s & 1) != 0) != pressed ? 0 : 2;
  int b = f.bevel == 0 ? 15 : f.bevel == 1 ? 2 : f.bevel;
  b = std::max(0, std::min(b, std::min(f.w, f.h) / 2 - 4));
  const u16 background = screen_colour(SLOT_BACKGROUND);
  bool flat = false;
  const GradientPair* one = one_gradient(s);
  if (one != nullptr)
    VGA_Gradient(f.x, f.y, f.w, f.h, pressed ? one->pressed : one->released, f.colour);
  else
    switch (s) {
      case 1:
      case 2:
        bevelled_face(f, b, d, 12 - d);
        break;
      case 15:
      case 16:
        bevelled_face(f, b, d, 10 + d);
        break;
      case 17:
      case 18:
        VGA_Gradient(f.x, f.y, f.w, b, 1 + d, f.colour);
        VGA_Gradient(f.x, f.y + b, f.w, f.h - b, 2 - d, f.colour);
        break;
      case 23:
      case 24:
        VGA_Gradient(f.x, f.y, f.w, f.h / 2, 1 + d, f.colour);
        VGA_Gradient(f.x, f.y + f.h / 2, f.w, f.h - f.h / 2, 2 - d, f.colour);
        break;
      case 50: {
        if (VGA.window == nullptr)
          for (int i = 0; i < 3; ++i) outline(f, -i, background);
        const int in = pressed ? 3 : 0;
        outline(f, -in, f.colour);
        outline(f, -in - 1, f.colour);
        break;
      }
      default:
        if (s >= 30 && s <= 49) {
          if ((f.state & 0x80) != 0) outline(f, 1, background);
          VGA_Gradient(f.x, f.y, f.w, f.h, s * 100 + (pressed ? 0 : 1), f.colour);
          break;
        }
        // Flat faces, with a black outline one pixel outside.
        flat = true;
        if (!(model_9_or_16(model) && Param(P_KEY_STYLE) == 0)) outline(f, 1, CRT_BLACK);
        flat_face(f, pressed);
        break;
    }
  if ((f.style & KEY_STYLE_BUTTON) == 0) {
    // The keys of the key field stand in a gap of the background colour; a flat face keeps
    // its black outline, and a key of style 0 has no gap to its neighbours.
    if (!flat) outline(f, 1, background);
    if (!model_9_or_16(model) && f.style != 0) outline(f, 2, background);
  }
  return 1;
}

// --- Key texts ------------------------------------------------------------------------------

void DisplayKey(int kind, int x, int y, const char* text, u16 fore, u16 back, int attribute) {
  if (text == nullptr) return;
  CursorHidden hide;
  std::string t(text, strnlen(text, KEY_TEXT_MAX));
  if (Option(OPT_RIGHT_TO_LEFT) && t.size() >= 2) {
    std::string converted = t;
    ConvertEntry2Arab(converted.data(), static_cast<int>(converted.size()), 0);
    if (converted != t) {
      A_DisplayKey(kind, x, y, converted.c_str(), fore, back, attribute);
      return;
    }
  }
  write_key_text(kind, x, y, t, fore, back, attribute, false);
}

void A_DisplayKey(int kind, int x, int y, const char* text, u16 fore, u16 back, int attribute) {
  if (text == nullptr) return;
  CursorHidden hide;
  write_key_text(kind, x, y, std::string(text, strnlen(text, KEY_TEXT_MAX)), fore, back, attribute,
                 true);
}
