// Touch input and hit-testing of the register screen, and the touch interface's step of the
// main loop (see touch.h).
//
// The info buttons of area 4 lie in one row from Y_POS_4 + 80 to Y_POS_4 + 120, 122 pixels
// apart from X_POS_4 + 3: receipt on/off, power off, clerk and mode lock (the lock from
// Y_POS_4 + 90). On screens of 768 lines the power-off button is the title line of area 6.
#include "app/output/touch.h"

#include <algorithm>
#include <string>

#include "app/core/am.h"
#include "app/core/clock.h"
#include "app/core/hw_mlinux.h"
#include "app/core/input_event.h"
#include "app/core/jh_pos.h"
#include "app/core/lx_vga.h"
#include "app/core/memory.h"
#include "app/core/options.h"
#include "app/core/picture.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/locks.h"
#include "app/output/crt.h"
#include "app/output/keypad.h"
#include "app/output/message.h"
#include "app/output/screen.h"
#include "app/output/tablemap.h"

u16 KeyDown = 0, C_KeyNo = 0;
u16 ClerkDown = 0, RonDown = 0, LockDown = 0, CursorDown = 0;
u16 C_x = 0, C_y = 0;

namespace {

constexpr u16 SAVE_DELAY_MS = 2000;
constexpr int ENTRY_BOX = 172;
constexpr int MENU_CAPTION = 176, FIRST_ENTRY = 177, LAST_ENTRY = 239;
constexpr int SEARCH_BUTTON = 175, UP_BUTTON = 174, DOWN_BUTTON = 173;
constexpr u16 CODE_RECEIPT_ON_OFF = 17, CODE_YES = 13, CODE_CLERK = 2000, CODE_SALESPERSON = 3000,
              CODE_PAGE_UP = 26, CODE_PAGE_DOWN = 27;
constexpr int MSG_POWER_OFF = 112;  // "Power Off?"

// The info buttons: columns from X_POS_4, the row below Y_POS_4.
constexpr int INFO_LEFT = 3, INFO_PITCH = 122, INFO_TOP = 80, INFO_BOTTOM = 120, LOCK_TOP = 90;
constexpr int INFO_RECEIPT = 0, INFO_POWER = 1, INFO_CLERK = 2, INFO_LOCK = 3;
constexpr int LOCK_MOVED_X = 678;  // the lock button over the programming screen
// The power-off button of 768-line screens: from X_POS_6 + 10, above Y_POS_6 - 14.
constexpr int POWER_LEFT = 10, POWER_ABOVE = 14;

// The order list: 302 pixels wide, 354 high (474 from y 61 on models 6 and 14), 60 more on
// 768-line screens; lines of 15 pixels (30 with large lines) from 4 below its top.
constexpr int LIST_W = 302, LIST_H = 354, LIST_H_TOP_BOX = 474, LIST_TOP_BOX = 61, LIST_TALL = 60;

// A keyboard level without a key screen of its own is switched to once: the level it was.
int unscreened_level = -1;

bool pressed(u16 button) {
  return (button & 1) != 0;
}

bool within(int v, int from, int to) {
  return v >= from && v < to;
}

bool tall_screen() {
  return VGA.height != 600;
}

// Info button i's place.
bool on_info_button(int i, int x, int y) {
  const int left = static_cast<int>(X_POS_4) + INFO_LEFT + INFO_PITCH * i;
  const int top = static_cast<int>(Y_POS_4) + (i == INFO_LOCK ? LOCK_TOP : INFO_TOP);
  return within(x, left, left + INFO_PITCH) && y >= top &&
         y <= static_cast<int>(Y_POS_4) + INFO_BOTTOM;
}

bool on_power_button(int x, int y) {
  if (!tall_screen()) return on_info_button(INFO_POWER, x, y);
  const int left = static_cast<int>(X_POS_6);
  return within(x, left + POWER_LEFT, left + 2 * W_key[1]) &&
         y < static_cast<int>(Y_POS_6) - POWER_ABOVE;
}

bool on_lock_button(int x, int y) {
  const bool moved = WM_CrtMode.get() == 4 && WM_ProgNumber.get() == 0 &&
                     Option(OPT_MESSAGE_WINDOW) && Option(OPT_ON_SCREEN_KEYBOARD);
  if (!moved) return on_info_button(INFO_LOCK, x, y);
  return within(x, LOCK_MOVED_X, LOCK_MOVED_X + INFO_PITCH) &&
         y >= static_cast<int>(Y_POS_4) + LOCK_TOP && y <= static_cast<int>(Y_POS_4) + INFO_BOTTOM;
}

void run_key(u16 code) {
  KeyCode.set(code);
  ProcessKey();
}

// A latched button: `on` whether the touch is on it, `act` its action on a fresh press when
// `may` holds. The latch is set by the press that acts and cleared by a release or a touch
// elsewhere, which the button passes on.
template <class Act>
int latched(u16& latch, bool on, u16 button, bool may, Act act) {
  if (!on || !pressed(button)) {
    latch = 0;
    return 0;
  }
  if (latch != 0) return 1;
  if (!may) return 0;
  latch = 1;
  HW_KeyBeep();
  act();
  return 1;
}

// The text of line `index` of the text window's store.
std::string crt_line(u32 index) {
  const u8* p = WM_CrtLines.ptr() + index * WM_CRT_LINE_SIZE;
  return std::string(reinterpret_cast<const char*>(p + 2),
                     strnlen(reinterpret_cast<const char*>(p + 2), 35));
}
u16 crt_link(u32 index) {
  return LoadLe<u16>(WM_CrtLines.ptr() + index * WM_CRT_LINE_SIZE);
}

// The key-screen switch of POS_Check: the key screen of the keyboard level chosen, and the
// transaction shown again.
void switch_key_screen() {
  const u8 level = WM_KbLayout.get();
  if (level == KeyScreen || static_cast<int>(level) == unscreened_level) return;
  if (WM_ProgNumber.get() != 0 || WM_CrtMode.get() == 6 || ErrorNumber.get() != 0) return;
  if (level < KEY_SCREENS) {
    KeyScreen = level;
    unscreened_level = -1;
    POS_InitKeyBmp(0, level);
  } else {
    unscreened_level = level;
  }
  POS_ClearKeyBlocks();
  // The keys of the new level show their own texts.
  if ((KeyPadDown & KEYPAD_QWERTY) == 0) draw_key_field();
}

// POS_Update 1 (a change was made) becomes the tick of this pass; once more than 2000 ms
// have passed since it, the change is saved: AM, TM and the data memory together when AM or
// TM changed, else the data memory. A change meanwhile starts the wait again, so a burst of
// changes is saved once. While a sale is open the data memory waits for its end (POS_RamSave
// writes nothing then), so the request stays; a failed save tries again after another
// 2000 ms.
void deferred_save() {
  // A change of AM or TM alone asks for the save too.
  if (POS_Update == 0 && POS_Update_2 != 0) POS_Update = 1;
  if (POS_Update == 0) return;
  if (POS_Update == 1) {
    // 0 and 1 have their own meanings: a wait that begins at such a tick counts from 2 ms
    // earlier, so that the request is never lost.
    const u16 now = TimerRead();
    POS_Update = now < 2 ? static_cast<u16>(now - 2) : now;
    return;
  }
  if (TimerCheck(POS_Update) <= SAVE_DELAY_MS) return;
  const bool open = SaleOpen();
  if (open && POS_Update_2 == 0) return;
  const int saved = POS_Update_2 != 0 ? POS_Application(1) : POS_RamSave();
  if (saved == 0)
    POS_Update = 1;
  else if (!open)
    POS_Update = 0;
}

}  // namespace

// --- Touch input -----------------------------------------------------------------------------

int POS_Input() {
  HW_MouseCursor(C_x, C_y);
  if (const int r = HW_CheckInput(); r != 0) return r;
  u16 button = 0;
  int x = 0, y = 0;
  HW_MouseGetPos(&button, &x, &y);
  C_x = static_cast<u16>(x);
  C_y = static_cast<u16>(y);
  // The last column and row of the screen count as a lifted finger.
  if (x >= VGA.width - 1 || y >= VGA.height - 1) button = 0;
  button &= 1;

  // An open message window takes every touch: its buttons answer once a press.
  if (POS_WinMessage(WIN_QUERY, nullptr, nullptr) != 0) {
    if (button == 0) {
      KeyDown = PRESS_NONE;
      return 0;
    }
    if (KeyDown == PRESS_USED) return 0;
    KeyDown = PRESS_USED;
    if (const int answer = WinMessageAnswer(x, y); answer != 0)
      Process_Qwerty(static_cast<u16>(answer));
    return 0;
  }
  // While the register's warning shows, every input is swallowed: a touch acts on nothing
  // (no button runs its key behind the note).
  if (WM_Warning.get() != 0) {
    if (button == 0) KeyDown = PRESS_NONE;
    return 0;
  }
  const u16 crt = WM_CrtMode.get();
  // The screen saver: a press wakes the screen (as a touch of the entry box). A finger still
  // on the key it pressed (whose work left the window waiting for its redraw) is no new
  // press: a touch acts once.
  if (button != 0 && crt == 2) {
    if (KeyDown != PRESS_NONE) return 0;
    KeyDown = PRESS_USED;
    return ENTRY_BOX;
  }
  if (CheckMap(button, x, y) != 0 || CheckLockPos(button, x, y) != 0 ||
      CheckOffButton(button, x, y) != 0)
    return 0;
  if (!(crt == 4 && Option(OPT_MESSAGE_WINDOW) && Option(OPT_ON_SCREEN_KEYBOARD)) &&
      (CheckRonButton(button, x, y) != 0 || CheckClerkButton(button, x, y) != 0))
    return 0;
  if ((KeyPadDown & KEYPAD_QWERTY) != 0 && POS_qwerty(1, button) == 0) return 0;
  if (CheckCursorPos(button, x, y) != 0) return 0;

  if (button == 0) {
    const u16 was = KeyDown;
    KeyDown = PRESS_NONE;
    if (was == PRESS_HELD) DrawKey(C_KeyNo, 0);
    return 0;
  }
  const int k = GetKeyPos(x, y);
  if (k == 0) {
    WM_InputMode.set(0);
    if (crt == 2) CrtCheck(0);
    return 0;
  }
  const int model = AM_TermModel.get();
  if ((model == 6 || model == 14) && k >= 5 && k <= 16) return 0;
  if (model <= 3 && k <= 170) return 0;
  if (KeyDown == PRESS_NONE) {
    C_KeyNo = static_cast<u16>(k);
    KeyDown = PRESS_HELD;
  } else if (Option(OPT_SLIDE_RELEASES) && k != C_KeyNo && KeyDown != PRESS_USED) {
    KeyDown = PRESS_NONE;  // the finger slid off: the key it held is released
  } else {
    return 0;
  }
  if (KeyDown == PRESS_HELD) {
    DrawKey(C_KeyNo, 1);
    HW_KeyBeep();
    return C_KeyNo;
  }
  DrawKey(C_KeyNo, 0);
  return 0;
}

int GetKeyPos(int x, int y) {
  auto on = [&](const KeyRect& r) {
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
  };
  KeyRect r;
  if (MenuDown != 0 && on(menu_rect())) {
    // The bar: its buttons where the menu has them, else the caption; then the entries.
    const bool down = MenuDown >= 3, up = MenuDown == 2 || MenuDown == 4;
    if (down && key_rect(DOWN_BUTTON, r) && on(r)) return DOWN_BUTTON;
    if (up && key_rect(UP_BUTTON, r) && on(r)) return UP_BUTTON;
    if (key_rect(SEARCH_BUTTON, r) && on(r)) {
      ABC_KeyNo = C_KeyNo;
      return SEARCH_BUTTON;
    }
    const KeyRect m = menu_rect();
    if (y < m.y + H_key[1]) return MENU_CAPTION;
    for (int k = FIRST_ENTRY; k <= LAST_ENTRY; ++k) {
      if (!key_rect(k, r) || !on(r)) continue;
      // An entry stands only when the list put a function behind it (the first always).
      return k == FIRST_ENTRY || MenuKeys[k - FIRST_ENTRY] != 0 ? k : 0;
    }
    return 0;
  }
  for (int k = 1; k <= P_key; ++k) {
    if (MenuDown != 0 && KeyUnderMenu(k) != 0) continue;
    if (key_rect(k, r) && on(r)) return k;
  }
  const int x3 = static_cast<int>(X_POS_3), y3 = static_cast<int>(Y_POS_3);
  if (x > x3 && x <= x3 + 489 && y > y3 && y <= y3 + 89) return ENTRY_BOX;
  return 0;
}

// --- Info buttons and the order list ------------------------------------------------------------

int CheckRonButton(u16 button, int x, int y) {
  if (!Option(OPT_RECEIPT_BUTTON)) return 0;
  return latched(RonDown, on_info_button(INFO_RECEIPT, x, y), button, true,
                 [] { run_key(CODE_RECEIPT_ON_OFF); });
}

int CheckClerkButton(u16 button, int x, int y) {
  if (!Option(OPT_CLERK_BUTTON)) return 0;
  return latched(ClerkDown, on_info_button(INFO_CLERK, x, y), button, KeyDown == PRESS_NONE, [] {
    const bool slots = AM_TermModel.get() > 5;
    MenuFCol = slots ? AM_ScreenColors.get(SLOT_MENU_TEXT) : CRT_WHITE;
    MenuBCol = slots ? AM_ScreenColors.get(SLOT_MENU_BACK) : INFO_COLOR;
    const bool salesperson = Option(OPT_SALPER2_RECEIPT) && AM_SalPerCount.get() != 0;
    run_key(salesperson ? CODE_SALESPERSON : CODE_CLERK);
  });
}

int CheckLockPos(u16 button, int x, int y) {
  return latched(LockDown, on_lock_button(x, y), button, KeyDown == PRESS_NONE, [] {
    if (EntryIsServiceCode() != 0) {
      // The service access code: straight to P, and from P the program ends.
      if (LockPosition.get() == LOCK_P) HW_Exit();
      ClearEntry();
      ChooseMode(LOCK_P);
      return;
    }
    ChooseMode(ChangeSoftLock(1, LockPosition.get()));
  });
}

int CheckOffButton(u16 button, int x, int y) {
  if (!on_power_button(x, y) || !pressed(button) || KeyDown != PRESS_NONE ||
      WM_TransState.get() != 0)
    return 0;
  // The press is used up: the finger still on the button does not ask again.
  KeyDown = PRESS_USED;
  HW_KeyBeep();
  const std::string question(TmMessage(MSG_POWER_OFF));
  if (GetConfirmation(CODE_YES, nullptr, question.c_str()) != 0) HW_Exit();
  return 1;
}

int CheckCursorPos(u16 button, int x, int y) {
  const u16 crt = WM_CrtMode.get();
  if (!(crt == 0 || crt == 1 || crt == 9) || KeyDown != PRESS_NONE) return 0;
  const int model = AM_TermModel.get();
  const bool top_box = model == 6 || model == 14;
  const int top = (tall_screen() ? static_cast<int>(Y_POS_1) : 0) + (top_box ? LIST_TOP_BOX : 0);
  const int height = (top_box ? LIST_H_TOP_BOX : LIST_H) + (tall_screen() ? LIST_TALL : 0);
  const int left = static_cast<int>(X_POS_1);
  if (!within(x, left, left + LIST_W) || !within(y, top, top + height)) {
    CursorDown = 0;
    return 0;
  }
  if (!pressed(button)) {
    CursorDown = 0;
    return 1;
  }
  if (CursorDown != 0) return 1;
  CursorDown = 1;
  WM_InputMode.set(0);
  const u32 count = std::min<u32>(WM_CrtCount.get(), WM_CRT_LINES);
  if (count == 0) return 1;
  HW_KeyBeep();
  const int pitch = Option(OPT_LARGE_LINES) ? 30 : 15;
  const int row = std::max(0, (y - top - (top_box ? 6 : 4)) / pitch);
  const u32 first = std::min<u32>(WM_CrtTop.get(), count - 1);
  const int cursor = WM_CrtCursor.get();
  if (row == cursor) {
    // The cursor's own line: the first pages up, the last visible one pages down.
    if (row == 0)
      run_key(CODE_PAGE_UP);
    else if (row == V_Crt_Lines - 1)
      run_key(CODE_PAGE_DOWN);
    return 1;
  }
  const int last = static_cast<int>(count - 1 - first);
  const int to = std::min(row, last);
  if (to == cursor) return 1;
  if (cursor <= last) DisplayLine(20, cursor, crt_line(first + static_cast<u32>(cursor)).c_str());
  DisplayLine(21, to, crt_line(first + static_cast<u32>(to)).c_str());
  WM_CrtCursor.set(static_cast<u16>(to));
  WM_CrtLink.set(crt_link(first + static_cast<u32>(to)));
  if (crt == 0) {
    WM_CrtSelect.set(crt_link(first));
    WM_CrtMode.set(1);
  }
  return 1;
}

// --- Main-loop step ----------------------------------------------------------------------------

void POS_Check() {
  switch_key_screen();
  deferred_save();
}

int DeferredSaveDueMs() {
  if (POS_Update == 0) return POS_Update_2 != 0 ? 0 : -1;
  if (POS_Update == 1) return 0;
  if (SaleOpen() && POS_Update_2 == 0) return -1;
  const u16 passed = TimerCheck(POS_Update);
  return passed > SAVE_DELAY_MS ? 0 : SAVE_DELAY_MS + 1 - passed;
}
