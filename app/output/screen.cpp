// Layout, colours and key geometry of the register screen (see screen.h): the geometry
// globals and the rectangle of every key number, the named colours and the programmable
// colour slots, the screen state that the start resets, the clears and the text helpers that
// every drawing of the touch interface uses.
#include "app/output/screen.h"

#include <algorithm>
#include <cstring>

#include "app/core/am.h"
#include "app/core/font.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/lx_vga.h"
#include "app/core/options.h"
#include "app/core/picture.h"
#include "app/core/usb.h"
#include "app/core/wm.h"
#include "app/engine/keyboard.h"
#include "app/output/crt.h"
#include "app/output/keypad.h"
#include "app/output/print.h"
#include "app/output/touch.h"

// The origins stay 0 until POS_KeySize has run, so key_rect and the clears give useful positions
// only after it.
u32 X_POS_1 = 0, X_POS_2 = 0, X_POS_3 = 0, X_POS_4 = 0, X_POS_5 = 0, X_POS_6 = 0, X_POS_7 = 0;
u32 Y_POS_1 = 0, Y_POS_2 = 0, Y_POS_3 = 0, Y_POS_4 = 0, Y_POS_5 = 0, Y_POS_6 = 0, Y_POS_7 = 0;
// The key count is the fixed block plus the main grid: 16 + 5 * 8 = 56.
u16 P_key = 56, P_col = 5, P_row = 8, P_ekey = 0;
u16 W_key[3] = {76, 98, 98};
u16 H_key[3] = {60, 60, 60};
u32 WIN_XPOS = 290, WIN_YPOS = 240, QW_XPOS = 100, QW_YPOS = 130;
u16 ScreenType = 0;
u16 KeyScreen = 0;
u16 CurrentLock = 0;
u8 IButton[9] = {};

namespace {

struct Origin {
  u16 x, y;
};

// Origins of areas 1-7 by screen type (0 right-handed, 1 left-handed).
constexpr Origin ORIGINS_768[2][7] = {
    {{60, 40}, {60, 130}, {448, 75}, {449, 90}, {448, 105}, {820, 40}, {830, 10}},
    {{650, 40}, {650, 130}, {74, 75}, {75, 90}, {74, 105}, {0, 40}, {10, 10}}};
// Model 10 keeps two key columns in area 6. Right-handed they span 820 + 4 to 1020 (2 * 98), just
// inside a 1024-pixel line.
constexpr Origin ORIGINS_768_MODEL_10[2][7] = {
    {{5, 10}, {5, 100}, {323, 10}, {324, 25}, {323, 40}, {820, 40}, {830, 10}},
    {{712, 10}, {712, 100}, {212, 10}, {213, 25}, {212, 40}, {4, 40}, {14, 10}}};
// Areas 6 and 7 have no place of their own in the 800-pixel layout; POS_KeySize gives some models
// one when the screen is 1024 wide.
constexpr Origin ORIGINS_600[2][7] = {
    {{0, 0}, {0, 0}, {308, 0}, {309, 0}, {308, 0}, {0, 0}, {0, 0}},
    {{494, 0}, {494, 0}, {4, 0}, {5, 0}, {4, 0}, {0, 0}, {0, 0}}};

// Index 0 is area 1, so POS_KeySize can copy a row of an origin table in a loop.
u32* const X_POS[7] = {&X_POS_1, &X_POS_2, &X_POS_3, &X_POS_4, &X_POS_5, &X_POS_6, &X_POS_7};
u32* const Y_POS[7] = {&Y_POS_1, &Y_POS_2, &Y_POS_3, &Y_POS_4, &Y_POS_5, &Y_POS_6, &Y_POS_7};

// The extra keys of area 6: two columns of this width.
constexpr int EXTRA_KEY_W = 98;
constexpr int EXTRA_KEY_H = 60;
// Widths of the menu's entry columns for 1 to 7 columns.
constexpr int MENU_COLUMN_W[7] = {490, 245, 163, 122, 98, 81, 70};
// The width of the main grid in both layouts: 5 keys of 98 or 7 keys of 70. The menu column widths
// are this divided by the column count and rounded down, so 3 columns leave one pixel over.
constexpr int MENU_BAR_W = 490;  // the bar's right end from X_POS_5

// Number of CursorHidden objects alive. Drawings nest, and only the change from 0 to 1 and back to
// 0 may touch the cursor.
int cursor_depth = 0;

bool model_9_or_16(int model) {
  return model == 9 || model == 16;
}

// Rows of the main grid that lie in area 5 (model 10's two top rows are in area 6 only).
int grid_rows() {
  return AM_TermModel.get() == 10 ? P_row - 2 : P_row;
}

// The top edge of the main grid.
int grid_top() {
  return static_cast<int>(Y_POS_5) + 120 + (model_9_or_16(AM_TermModel.get()) ? 1 : 0);
}

// The key row of the menu bar: the menu begins lower by options.
int menu_first_row() {
  // The two options add up, so the bar can start 0 to 3 grid rows down.
  return (Option(OPT_MENU_2ROWS_DOWN) ? 2 : 0) + (Option(OPT_MENU_ROW_DOWN) ? 1 : 0);
}

// Entry rows of a menu column (column-by-column order).
int menu_rows_per_column(int model) {
  // One row less than grid_rows, because the bar takes a row itself. With both options set, a
  // 7-row column shrinks to 7 - 1 - 2 = 4 entries.
  int rows = model == 10 ? 9 : model_9_or_16(model) ? 8 : 7;
  return rows - (Option(OPT_MENU_ROW_DOWN) ? 1 : 0) - (Option(OPT_MENU_2ROWS_DOWN) ? 2 : 0);
}

// A menu kind with the search button in its bar (with the search option).
bool menu_has_search() {
  return Option(OPT_TEXT_ENTRY_KEYS) && MenuMode != 3 && MenuMode != 17 && MenuMode != 281;
}

// Places a menu key on the cells of the main grid. It does not look at MenuDown, which key_rect
// tests first, and it leaves r as it was when it returns false.
bool menu_key_rect(int k, int model, KeyRect& r) {
  const int r0 = menu_first_row();
  const int kh = H_key[1];
  if (k >= 173 && k <= 175) {
    // From the bar's right end: 173 (down), 174 (up); with the search button 175 first.
    const bool search = menu_has_search();
    // Slots count from 1 at the right end of the bar; 0 means the key is absent. Without search,
    // 173 and 174 take slots 1 and 2; with it, 175 takes slot 1 and pushes them to 2 and 3.
    int slot = k == 173 ? (search ? 2 : 1) : k == 174 ? (search ? 3 : 2) : (search ? 1 : 0);
    if (slot == 0) return false;
    r = {static_cast<int>(X_POS_5) + MENU_BAR_W - slot * W_key[0], grid_top() + r0 * kh, W_key[0],
         kh};
    return true;
  }
  if (k < 177 || k > 239) return false;
  // The clamp keeps the divisions below from a zero divisor and the index into MENU_COLUMN_W
  // within its 7 widths.
  const int columns = std::clamp<int>(M_col, 1, 7);
  const int e = k - 177;
  int column, row;
  if (Option(OPT_MENU_BY_ROWS)) {
    // Entries run left to right: with 3 columns, key 184 (e = 7) goes to column 1 of the third
    // entry row. Column by column with 7 rows, the same key heads the second column.
    column = e % columns;
    row = r0 + 1 + e / columns;
  } else {
    const int per_column = std::max(1, menu_rows_per_column(model));
    column = e / per_column;
    row = r0 + 1 + e % per_column;
  }
  // Entries past the last column or below the grid get no rectangle, so they can be neither drawn
  // nor hit.
  if (column >= columns || row >= grid_rows()) return false;
  const int cw = MENU_COLUMN_W[columns - 1];
  r = {static_cast<int>(X_POS_5) + column * cw, grid_top() + row * kh, cw, kh};
  return true;
}

}  // namespace

// --- Drawing helpers -----------------------------------------------------------------------

CursorHidden::CursorHidden() {
  if (cursor_depth++ == 0) HW_MouseHide();
}

CursorHidden::~CursorHidden() {
  if (--cursor_depth == 0) HW_MouseShow();
}

void fill_rect(int x, int y, int w, int h, u16 colour) {
  // The line end is inclusive, so a width of 0 would put it left of the start. A height of 0 or
  // less needs no test, as the loop then does not run.
  if (w <= 0) return;
  for (int row = 0; row < h; ++row) VgaHorzLine(x, x + w - 1, y + row, colour);
}

void frame_rect(int x, int y, int w, int h, u16 colour) {
  if (w <= 0 || h <= 0) return;
  VgaHorzLine(x, x + w - 1, y, colour);
  VgaHorzLine(x, x + w - 1, y + h - 1, colour);
  VGA_VertLine(y, y + h - 1, x, colour);
  VGA_VertLine(y, y + h - 1, x + w - 1, colour);
}

// --- Geometry ----------------------------------------------------------------------------

void POS_KeySize() {
  const int model = AM_TermModel.get();
  const bool short_screen = VGA.height == 600;
  const int type = Option(OPT_SCREEN_TYPE);
  // 16 fixed keys and a 7 by 9 grid make 79. The narrower keys keep the grid 490 pixels wide (7 *
  // 70).
  if (model_9_or_16(model)) {
    P_key = 79;
    P_col = 7;
    P_row = 9;
    W_key[0] = 75, W_key[1] = 70, W_key[2] = 98;
    H_key[0] = H_key[1] = H_key[2] = 53;
  } else {
    // Model 10 has 20 fixed keys, 10 rows of 7 and 4 more keys in the two top rows: 20 + 70 + 4 =
    // 94.
    P_key = model == 10 ? 94 : 56;
    P_col = model == 10 ? 7 : 5;
    P_row = model == 10 ? 12 : 8;
    W_key[0] = 76, W_key[1] = 98, W_key[2] = 98;
    H_key[0] = H_key[1] = H_key[2] = 60;
  }
  P_ekey = 0;
  if (short_screen) {
    if (model == 14 || model == 15) P_ekey = 20;
    if (model == 16) P_ekey = 22;
    // P_key was set afresh above, so repeated calls do not add up. Model 14 gets 56 + 20 = 76, and
    // P_key - P_ekey is again the last key of the main grid.
    P_key = static_cast<u16>(P_key + P_ekey);
    WIN_XPOS = 180;
    WIN_YPOS = 3u * H_key[2];
    QW_XPOS = QW_YPOS = 0;
  } else {
    WIN_XPOS = 290;
    WIN_YPOS = 4u * H_key[2];
    QW_XPOS = 100;
    QW_YPOS = 130;
  }
  // The screen type picks the table row and must be 0 or 1. The height is tested first, so model
  // 10 on a 600-line screen takes the common 600-line table.
  const Origin* o = short_screen  ? ORIGINS_600[type]
                    : model == 10 ? ORIGINS_768_MODEL_10[type]
                                  : ORIGINS_768[type];
  for (int a = 0; a < 7; ++a) {
    *X_POS[a] = o[a].x;
    *Y_POS[a] = o[a].y;
  }
  // The shifts below add to the origins just copied from the table, so this must stay after the
  // loop.
  if (short_screen && VGA.width == 1024) {
    // The 800-pixel layout moved right and down.
    for (int a = 0; a < 5; ++a) *Y_POS[a] = 2;
    u32 list_shift, keys_shift;
    // Extra keys need room on the right, so the rest moves less. Right-handed, the grid then
    // starts at 308 + 14 = 322 and ends at 812, before area 6 at 824.
    if (P_ekey != 0) {
      list_shift = type == 0 ? 5 : 14;
      keys_shift = type == 0 ? 14 : 5;
      X_POS_6 = 824;
    } else {
      list_shift = type == 0 ? 75 : 154;
      keys_shift = type == 0 ? 154 : 75;
    }
    X_POS_1 += list_shift;
    X_POS_2 += list_shift;
    X_POS_3 += keys_shift;
    X_POS_4 += keys_shift;
    X_POS_5 += keys_shift;
    if (model == 16) {
      Y_POS_6 = 17;
      X_POS_7 = 830;
      Y_POS_7 = 1;
    } else if (model <= 8 || model == 14 || model == 15) {
      Y_POS_6 = 2;
    }
  }
}

// Tests the number ranges in order: fixed block, menu keys, main grid, extra keys. It reads the
// geometry globals, so a POS_KeySize must come first, and the result for menu keys changes with
// MenuDown.
bool key_rect(int k, KeyRect& r) {
  const int model = AM_TermModel.get();
  const bool m916 = model_9_or_16(model);
  const int fixed_keys = model == 10 ? 20 : 16;
  if (k >= 1 && k <= fixed_keys) {
    // Four keys a row, keys 1-4 in the bottom row.
    const int rows = model == 10 ? 5 : 4;
    int x = static_cast<int>(X_POS_2);
    if (model == 6 || model == 7 || model == 14 || model == 15) x += 3;
    if (m916) x += 1;
    const int top =
        m916 ? static_cast<int>(Y_POS_2) + 5 * H_key[1] + 121 : static_cast<int>(Y_POS_2) + 360;
    // Rows count from the top but keys from the bottom: with 4 rows, key 1 is in row 3 and key 6
    // in column 1 of row 2.
    const int column = (k - 1) % 4, row = rows - 1 - (k - 1) / 4;
    r = {x + column * W_key[0], top + row * H_key[0], W_key[0], H_key[0]};
    return true;
  }
  // Menu numbers lie above the largest P_key, so they must be handled before the P_key test, which
  // would refuse them.
  if (k >= 171) return MenuDown != 0 && menu_key_rect(k, model, r);
  if (k > P_key) return false;
  const int grid_last = P_key - P_ekey;
  if (model == 10) {
    // Keys 21-90: 7 columns, bottom row first; columns 6 and 7 and keys 91-94 (the two top
    // rows) lie in area 6.
    const int x6 = static_cast<int>(X_POS_6) + 4, y6 = static_cast<int>(Y_POS_6);
    if (k >= 91) {
      const int column = (k - 91) % 2, row = 1 - (k - 91) / 2;
      r = {x6 + column * W_key[1], y6 + row * H_key[1], W_key[1], H_key[1]};
      return true;
    }
    // Key 21 is the left key of row 9 and key 90 the right one of row 0. In area 6 the rows move
    // down by 2 to leave room for keys 91-94.
    const int column = (k - 21) % P_col, row = (P_row - 3) - (k - 21) / P_col;
    if (column < 5)
      r = {static_cast<int>(X_POS_5) + column * W_key[1], grid_top() + row * H_key[1], W_key[1],
           H_key[1]};
    else
      r = {x6 + (column - 5) * W_key[1], y6 + (row + 2) * H_key[1], W_key[1], H_key[1]};
    return true;
  }
  if (k <= grid_last) {
    // Key 17 is at the bottom left. With 5 columns and 8 rows, key 56 comes out at column 4, row
    // 0, the top right.
    const int column = (k - 17) % P_col, row = P_row - 1 - (k - 17) / P_col;
    r = {static_cast<int>(X_POS_5) + column * W_key[1], grid_top() + row * H_key[1], W_key[1],
         H_key[1]};
    return true;
  }
  // The extra keys of area 6: two columns, bottom row first.
  const int rows = model == 16 ? 11 : 10;
  const int kh = model == 16 ? H_key[0] : EXTRA_KEY_H;
  // Counts the extra keys from 0. On model 14, key 57 is at the bottom left (row 9) and key 76 at
  // the top right (row 0).
  const int e = k - grid_last - 1;
  r = {static_cast<int>(X_POS_6) + (e % 2) * EXTRA_KEY_W,
       static_cast<int>(Y_POS_6) + (rows - 1 - e / 2) * kh, EXTRA_KEY_W, kh};
  return true;
}

// Runs from the bar to the bottom of the grid: 8 rows of 60 with the menu one row down give a
// height of 420.
KeyRect menu_rect() {
  const int top = grid_top() + menu_first_row() * H_key[1];
  return {static_cast<int>(X_POS_5), top, MENU_BAR_W, grid_top() + grid_rows() * H_key[1] - top};
}

int KeyUnderMenu(int k) {
  if (MenuDown == 0) return 0;
  const int grid_last = P_key - P_ekey;
  if (k > grid_last) return 0;
  // The highest numbers are in the top row, so each row the menu is lowered frees P_col keys at
  // the end of the range. With keys 17-56 and one row down, keys 52-56 stay visible.
  int limit = grid_last;
  if (Option(OPT_MENU_ROW_DOWN)) limit -= P_col;
  if (Option(OPT_MENU_2ROWS_DOWN)) limit -= 2 * P_col;
  // Taking off 4 leaves out keys 91-94, and the column test leaves out columns 6 and 7; both lie
  // in area 6, beside the menu.
  if (AM_TermModel.get() == 10) return k >= 21 && k <= limit - 4 && (k - 21) % 7 < 5 ? 1 : 0;
  return k >= 17 && k <= limit ? 1 : 0;
}

// --- Colours -----------------------------------------------------------------------------

void POS_VgaPalette() {
  const int model = AM_TermModel.get();
  // These models draw with palette numbers, so the RGB565 values below must not reach them.
  if (model <= 5) {
    VGA_Palette(model == 5 ? 1 : 0);
    return;
  }
  CRT_BLUE = 0x001F;
  CRT_GREEN = 0x07E0;
  CRT_BLACK = 0;
  CRT_WHITE = 0xFFFF;
  INFO_COLOR = 0x0410;
  ALFA_COLOR = 0xA7FF;
  KEY_PUSH = 0;
  CRT_RED = 0xF800;
  CRT_COLOR = 0x8410;
  KEY_UP = 0xC51F;
  KEY_DOWN = 0x4408;
}

namespace {

// The default of a slot: the screen background and the fills are white, frames and texts
// black.
u16 default_slot(int slot) {
  return slot == SLOT_BACKGROUND || slot % 2 == 1 ? CRT_WHITE : CRT_BLACK;
}

}  // namespace

// Copies the values CRT_WHITE and CRT_BLACK have at this moment; a later change of the named
// colours does not reach the slots.
void POS_InitColors() {
  for (int slot = 0; slot < static_cast<int>(AM_ScreenColors.count); ++slot)
    AM_ScreenColors.set(static_cast<std::size_t>(slot), default_slot(slot));
}

u16 screen_colour(int slot) {
  if (AM_TermModel.get() > 5) return AM_ScreenColors.get(static_cast<std::size_t>(slot));
  return default_slot(slot);
}

// --- Screen state --------------------------------------------------------------------------

int POS_Init() {
  CurrentLock = LOCK_R;
  // Byte 0 alone marks a new key, so the identifier bytes may keep their old content.
  IButton[0] = 0;
  USB_Status = 0;
  KeyScreen = 0;
  KeyBMPChanged = 0;
  KeyScreenLoad = 0;
  KeyPadKeyCode = 0;
  POS_Update = 0;
  KeyDown = 0;
  MenuDown = 0;
  LockDown = 0;
  RonDown = 0;
  ClerkDown = 0;
  C_KeyNo = 0;
  return VGA_Init();
}

void POS_DrawScreen() {
  // Must come before BuildScreen: while MenuDown is set, KeyUnderMenu reports the covered grid
  // keys, and they would not be drawn.
  MenuDown = 0;
  LockDown = 0;
  RonDown = 0;
  ClerkDown = 0;
  ScreenType = static_cast<u16>(Option(OPT_SCREEN_TYPE));
  BuildScreen();
}

// --- Clearing ------------------------------------------------------------------------------

void POS_Clear(u16 colour) {
  CursorHidden hide;
  VGA_Clear(colour);
}

void POS_OrderClear() {
  CursorHidden hide;
  const int model = AM_TermModel.get();
  const int x = static_cast<int>(X_POS_1), y = static_cast<int>(Y_POS_1);
  int top, bottom;  // rows top to bottom - 1
  if (model == 6 || model == 14) {
    // The box above the list is wiped only while no sale is open; the list itself starts below it
    // at y + 62.
    if (WM_TransState.get() == 0)
      fill_rect(x + 5, y + 1, 296, 55, screen_colour(SLOT_SUBTOTAL_FILL));
    top = y + 62;
    bottom = y + 534;
  } else {
    top = y + 1;
    bottom = y + (VGA.height == 600 ? 353 : 413);
  }
  // The subtotal box takes 18 lines from the bottom of the list, or 36 with large lines. On a
  // 768-line screen the cleared height falls from 412 to 394 or 376.
  if (model != 9 && model != 10 && model != 16 && Option(OPT_SUBTOTAL_BOX)) {
    bottom -= 18;
    if (Option(OPT_LARGE_LINES)) bottom -= 18;
  }
  const bool slot_fill =
      model == 6 || model == 7 || model == 9 || model == 10 || (model >= 14 && model <= 16);
  // One pixel is left free at each side of the 302-pixel list, so its frame survives the clear.
  fill_rect(x + 1, top, 300, bottom - top, slot_fill ? screen_colour(SLOT_LIST_FILL) : CRT_WHITE);
}

void POS_ProgClear() {
  CursorHidden hide;
  const u16 fill = screen_colour(SLOT_LIST_FILL), frame = screen_colour(SLOT_LIST_FRAME);
  // The fill ends at (617, 348); each frame lies one pixel further out, so neither overlaps it.
  fill_rect(22, 12, 596, 337, fill);
  frame_rect(21, 11, 598, 339, frame);
  frame_rect(20, 10, 600, 341, frame);
  // The title rule is two lines thick: 43 and 44, or 44 and 45 with double-byte text.
  const bool tall_text = Option(OPT_DOUBLE_BYTE) != 0;
  if (!tall_text) VgaHorzLine(22, 617, 43, frame);
  VgaHorzLine(22, 617, 44, frame);
  if (tall_text) VgaHorzLine(22, 617, 45, frame);
}

void crt_mode_at_current_line(u16 mode) {
  const u32 count = std::min<u32>(WM_CrtCount.get(), WM_CRT_LINES);
  u16 first;
  // An empty window has no record to read, and count - 1 below would wrap around.
  if (count == 0) {
    first = WM_TicketBalKind.get() != 0 ? 2 : 3;
  } else {
    const u32 line = std::min<u32>(u32{WM_CrtTop.get()} + WM_CrtCursor.get(), count - 1);
    first = LoadLe<u16>(WM_CrtLines.ptr() + line * WM_CRT_LINE_SIZE);
  }
  WM_CrtMode.set(mode);
  WM_CrtSelect.set(first);
}

void POS_ClearKeyBlocks() {
  // The window is shown again from the record of its current line.
  crt_mode_at_current_line(2);
  CrtTransaction(0);
  char name[27] = {};
  // Layouts count from 0 and the names are read from 1, hence the + 1. When no name is read,
  // nothing is sent to the operator display.
  if (ReadKeyBoard(0, WM_KbLayout.get() + 1, name) != 0) {
    PrinterSelectionGuard keep;
    PrinterSelection.set(PRN_OPERATOR);
    OutPutStr(name);
  }
}

// --- Text ----------------------------------------------------------------------------------

void VgaFontSize(int size) {
  // Just the two low bits count: a size of 5 acts as 1.
  VGA.attr = static_cast<u8>(size & 3);
}

void VgaSetPos(int x, int y) {
  // Each coordinate is judged alone, so x = 0 with a valid y moves the cursor only vertically.
  if (x > 0 && x < VGA.width) VGA.cur_x = static_cast<u16>(x);
  if (y > 0 && y < VGA.height) VGA.cur_y = static_cast<u16>(y);
}

void VgaSetColor(u16 back, u16 fore) {
  const bool palette = AM_TermModel.get() <= 5;
  // A refused colour leaves the one set before, and each of the two is tested separately.
  if (!palette || back <= 255) VGA.back = back;
  if (!palette || fore <= 255) VGA.fore = fore;
}

// Font size, colours and cursor are set in VGA and not put back, so later text output starts from
// them.
void DisplayStr(int x, int y, const char* text, u16 fore, u16 back, int size) {
  CursorHidden hide;
  VgaFontSize(size);
  VgaSetColor(back, fore);
  VgaSetPos(x, y);
  VGA_Puts(text);
}

int POS_GetOffset(const char* text, int width) {
  const int length = text == nullptr ? 0 : static_cast<int>(std::strlen(text));
  // A null text counts as empty. A text of 10 in 37 characters gets an indent of 13; the odd space
  // left over falls to the right.
  return length < width ? (width - length) / 2 : 0;
}

void POS_Logo(int x, int y, int colour, u32 offset) {
  CursorHidden hide;
  VGA_Logo(x, y, colour, offset);
}

void Put_Cross(int x, int y, u16 colour) {
  CursorHidden hide;
  // VGA_PutPixel gets the converted screen value, while the line routines take the colour itself.
  const u32 pixel = VGA_ScreenColor(colour);
  for (int i = 0; i < 31; ++i) VGA_PutPixel(x - 16 + i, y - 16 + i, pixel);
  VGA_VertLine(y - 15, y + 15, x, colour);
  VgaHorzLine(x - 15, x + 15, y, colour);
}
