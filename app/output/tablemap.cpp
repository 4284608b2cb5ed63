// Table maps: loading and writing the maps, drawing the map view and its touches, and the
// map editor of program 200 (see tablemap.h).
#include "app/output/tablemap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/datetime.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lx_vga.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/dispatch.h"
#include "app/engine/keyboard.h"
#include "app/files/clerk.h"
#include "app/guest/guest.h"
#include "app/output/crt.h"
#include "app/output/keypad.h"
#include "app/output/screen.h"
#include "app/output/touch.h"

u8 Table_Map[MAP_SLOTS * TABLE_RECORD_SIZE];
u16 ActiveMap = 0, ActiveTable = 0, MapChanged = 0, MapType = 0;

namespace {

// Fields of a table record.
constexpr int REC_FLAG = 0, REC_X = 2, REC_Y = 4, REC_NUMBER = 6;

// Programs of the map editor: 200 edits the maps, 201 writes every map with the default
// grid, 202 empties every map; 201 and 202 then go on as 200.
constexpr u8 PROG_EDIT = 200, PROG_DEFAULT = 201, PROG_EMPTY = 202;

constexpr u16 MAP_NOT_DRAWN = 0xFFFF;  // WM_CrtLink while no map is drawn
constexpr u16 CRT_MAP = 6;             // text-window mode of the map view

// The default grid: 10 boxes a row from (4, 4), 80 across and 59 down.
constexpr int GRID_COLUMNS = 10, GRID_X = 4, GRID_Y = 4, GRID_DX = 80, GRID_DY = 59;

// The bar below the map: tabs from x 4, the pool button at 644 (program 200), Exit at 722;
// all BAR_H high from the bar's top.
constexpr int TAB_X = 4, TAB_LAST_X = 640;
constexpr int POOL_X = 644, POOL_GRIP_X = 646, BAR_KEY_W = 76, BAR_H = 60;
constexpr int EXIT_X = 722, EXIT_HIT_FIRST = 723, EXIT_HIT_LAST = 797;
constexpr int CAPTION_TABLE = 37, CAPTION_EXIT = 67, CAPTION_POOL = 68, CAPTION_TAB_1 = 69;

// Pool drop test and the limits of a box's place (768-line screens; 600-line screens take
// the width and their own bottom).
constexpr int POOL_CENTRE_FIRST = 645, POOL_CENTRE_LAST = 709;
constexpr int MAX_X_768 = 957, MAX_Y_768 = 655, MAX_Y_600 = 487;

// The clerk's or guest's name on an open table's box.
constexpr int BOX_NAME_CHARS = 8;

// The map is on the screen: the text window's mode 6 also means a plain redraw to come, in
// which the touches belong to the register screen. The map drawn keeps the key that called
// it in WM_CrtList and its index in WM_CrtLink; a redraw of the text window resets them.
bool map_shown = false;
u16 shown_code = 0;

bool map_on_screen() {
  map_shown = map_shown && WM_CrtMode.get() == CRT_MAP && WM_CrtList.get() == shown_code &&
              WM_CrtLink.get() == ActiveMap;
  return map_shown;
}

u8* record(int slot) {
  return Table_Map + static_cast<std::size_t>(slot) * TABLE_RECORD_SIZE;
}

bool big_screen() {
  return VGA.height > 600;
}

u8 program() {
  return WM_ProgNumber.get();
}

void beep() {
  HW_KeyBeep();
}

// The text of a table number: its whole digits without leading zeros.
std::string number_text(const Bcd& n) {
  Bcd whole = n;
  whole.b[0] = 0;  // sign and decimals are not part of a table number
  char buffer[24];
  char* start = BcdAsci(buffer + sizeof buffer - 2, whole, 0, buffer);
  buffer[sizeof buffer - 1] = 0;
  std::string s(start, buffer + sizeof buffer - 1);
  s.erase(0, s.find_first_not_of(' '));
  return s;
}

void bar_key(int x, int w, u16 colour, int state, std::string_view caption) {
  const KeyFace f = key_face({x, MapBarTop(), w, BAR_H}, state, colour, true);
  const std::string text(caption);
  if (DrawNewKey(f) != 0) DisplayKey(1, f.x, f.y, text.c_str(), CRT_WHITE, 0, 0);
}

int tab_pitch() {
  return W_key[0] + 4;
}

// Tab t (0-7) of the map bar: the map shown in ScreenColors slot 4.
void draw_tab(int t, int state) {
  const u16 colour = t == ActiveMap ? screen_colour(SLOT_INFO_TEXT) : INFO_COLOR;
  bar_key(TAB_X + t * tab_pitch(), W_key[0], colour, state, TmCaption(CAPTION_TAB_1 + t));
}

void save_changed_map() {
  if (MapChanged != 0) HW_TableMap(1, ActiveMap, Table_Map, MAP_SLOTS);
  MapChanged = 0;
}

// The open table's texts: its amount, or the time since it was opened, and the clerk's or
// guest's name.
void open_table_texts(int x, int y, long minutes) {
  char line[24];
  const bool time_shown = (AM_TableDescFlags.get() & BALDESC_TIME) != 0 && minutes >= 0 &&
                          !Option(OPT_CHECK_LIST_AMOUNT);
  if (time_shown) {
    std::snprintf(line, sizeof line, "%ld:%02ld", minutes / 60, minutes % 60);
    DisplayStr(x + 2, y + 30, line, CRT_BLACK, 0, 0);
  } else {
    char amount[24];
    const int flags = Option(OPT_DECIMAL_POINT) ? BCD_FMT_GROUPED | BCD_FMT_POINT : BCD_FMT_GROUPED;
    char* start = BcdAsci(amount + sizeof amount - 2, LoadBcd(WM_BalTotal), flags, amount);
    amount[sizeof amount - 1] = 0;
    DisplayStr(x + 2, y + 30, start, CRT_BLACK, 0, 0);
  }
  char name[BOX_NAME_CHARS + 1] = {};
  const u8* guest = WM_BalName1.ptr();
  if (Option(OPT_MAP_GUEST_NAME) && guest[0] != 0) {
    std::memcpy(name, guest, BOX_NAME_CHARS);
  } else {
    // The clerk of the check is read for the moment; the current clerk's number and working
    // copy are put back.
    const u16 clerk = WM_ClerkNo.get();
    u8 saved[WM_ClerkRec.size];
    std::memcpy(saved, WM_ClerkRec.ptr(), sizeof saved);
    WM_ClerkNo.set(WM_BalClerk.get());
    if (ReadClerk() != 0) std::memcpy(name, WM_ClerkName.ptr(), BOX_NAME_CHARS);
    WM_ClerkNo.set(clerk);
    std::memcpy(WM_ClerkRec.ptr(), saved, sizeof saved);
  }
  DisplayStr(x + 2, y + 15, name, CRT_BLACK, 0, 0);
}

void draw_box(const MapTable& t) {
  const int x = t.x, y = t.y;
  if (GetTableBalance(t.number) != 0) {
    long minutes = -1;
    const u32 opened = WM_BalOpenTime.get();
    const u32 now = MakeSeconds(WM_NowTimeDate.ptr());
    if (opened != 0 && now >= opened) minutes = static_cast<long>((now - opened) / 60);
    fill_rect(x + 1, y + 1, MAP_BOX_W - 1, MAP_BOX_H - 1,
              MapTableColour(WM_BalStatus.get(), minutes));
    open_table_texts(x, y, minutes);
  } else {
    fill_rect(x + 1, y + 1, MAP_BOX_W - 1, MAP_BOX_H - 1, INFO_COLOR);
  }
  frame_rect(x, y, MAP_BOX_W + 1, MAP_BOX_H + 1, CRT_BLACK);
  const std::string n = number_text(t.number);
  DisplayStr(x, y, n.c_str(), CRT_BLACK, 0, n.size() < 5 ? 1 : 0);
}

// The first table whose box holds the point (x, y), or -1.
int table_at(int x, int y) {
  for (int s = 0; s < MAP_SLOTS; ++s) {
    const MapTable t = GetMapTable(s);
    if (t.flag != 0 && x > t.x && x <= t.x + MAP_BOX_W - 1 && y > t.y && y <= t.y + MAP_BOX_H - 1)
      return s;
  }
  return -1;
}

// Starts dragging the box of `slot` whose picture lies at (px, py), gripped at (gx, gy) by
// the finger at (x, y): the box leaves the map and follows the finger as the cursor.
void start_drag(int slot, int px, int py, int x, int y) {
  CursorHidden hide;
  HW_MouseCursor(x, y);
  HW_RW_Table(px, py);
  TableDown = static_cast<u16>(slot + 1);
  X_Table = static_cast<u16>(std::max(x - px, 0));
  Y_Table = static_cast<u16>(std::max(y - py, 0));
  POS_DisplayMap(3, 0);
}

// Opens the table of `slot` with the key that called the map, the table number as entry.
void open_table(int slot) {
  map_shown = false;
  // The clear key resets the text window, and with it the key kept there.
  const u16 code = WM_CrtList.get();
  const u8 level = WM_KbLayout.get(), no_count = WM_NoCount.get();
  KeyCode.set(1);
  ProcessKey();
  WM_MultiplyCount.set(1);
  WM_Factors.set(0, GetMapTable(slot).number);
  CrtCheckEntry();
  KeyCode.set(code);
  WM_KbLayout.set(level);
  WM_NoCount.set(no_count);
  ProcessKey();
  POS_RegiInfo(0xFFFF, 0);
  KeyDown = 2;
}

// Exit: the map editor keeps a changed map; the clear key brings the register screen back.
void exit_map() {
  map_shown = false;
  if (program() == PROG_EDIT) save_changed_map();
  WM_ProgNumber.set(0);
  KeyCode.set(1);
  ProcessKey();
  POS_RegiInfo(0xFFFF, 0);
  KeyDown = 2;
}

// A new box numbered 0 from the pool, dragged from the pool button.
void take_from_pool(int x, int y) {
  for (int s = 0; s < MAP_SLOTS; ++s) {
    if (GetMapTable(s).flag != 0) continue;
    MapTable t;
    t.flag = 1;
    t.x = POOL_X;
    t.y = static_cast<u16>(MapBarTop());
    PutMapTable(s, t);
    start_drag(s, POOL_GRIP_X, MapBarTop(), x, y);
    return;
  }
}

void bar_touch(u16 button, int x, int y) {
  WM_InputMode.set(0);
  const bool press = (button & 1) != 0;
  if (x >= EXIT_HIT_FIRST && x <= EXIT_HIT_LAST) {
    if (press) {
      beep();
      exit_map();
    }
    return;
  }
  if (x > TAB_LAST_X) {
    if (press && program() == PROG_EDIT) take_from_pool(x, y);
    return;
  }
  const int maps = MapCount();
  if (maps < 2) return;
  if (!press) {
    if (C_KeyNo != 0) POS_DisplayMap(2, C_KeyNo);
    return;
  }
  const int tab = (x - TAB_X) / tab_pitch();
  if (x < TAB_X || tab >= maps) {
    if (C_KeyNo != 0) POS_DisplayMap(2, C_KeyNo);
    return;
  }
  if (tab == ActiveMap) return;
  beep();
  C_KeyNo = static_cast<u16>(tab + 1);
  POS_DisplayMap(1, tab + 1);
}

}  // namespace

MapTable GetMapTable(int slot) {
  MapTable t;
  if (slot < 0 || slot >= MAP_SLOTS) return t;
  const u8* r = record(slot);
  t.flag = LoadLe<u16>(r + REC_FLAG);
  t.x = LoadLe<u16>(r + REC_X);
  t.y = LoadLe<u16>(r + REC_Y);
  t.number = LoadBcd(r + REC_NUMBER);
  return t;
}

void PutMapTable(int slot, const MapTable& t) {
  if (slot < 0 || slot >= MAP_SLOTS) return;
  u8* r = record(slot);
  StoreLe<u16>(r + REC_FLAG, t.flag);
  StoreLe<u16>(r + REC_X, t.x);
  StoreLe<u16>(r + REC_Y, t.y);
  StoreBcd(r + REC_NUMBER, t.number);
}

int MapBarTop() {
  return big_screen() ? 704 : 536;
}

int MapCount() {
  return std::min<int>(Param(P_TABLE_MAPS), MAX_MAPS);
}

u16 MapTableColour(u8 status, long minutes) {
  if (MapType == 1) return (status & 0x40) != 0 ? CRT_GREEN : INFO_COLOR;
  u16 colour = (status & 0x80) != 0 ? CRT_RED : CRT_BLUE;
  const u8 white_after = Param(P_TABLE_WHITE_MINUTES);
  if ((AM_TableDescFlags.get() & BALDESC_TIME) != 0 && white_after != 0 && minutes > white_after)
    colour = CRT_WHITE;
  return colour;
}

void Load_Map(int n) {
  std::memset(Table_Map, 0, sizeof Table_Map);
  if (n < 0 || n >= MAX_MAPS) return;
  const u8 prog = program();
  if (prog == PROG_EMPTY) {
    HW_TableMap(1, n, Table_Map, MAP_SLOTS);
    return;
  }
  if (prog != PROG_DEFAULT && HW_TableMap(0, n, Table_Map, MAP_SLOTS) != 0) return;
  const int maps = MapCount(), tables = AM_TableCount.get();
  if (maps > 0) {
    const int per = (tables + maps - 1) / maps;
    const int first = n * per + 1, last = std::min((n + 1) * per, tables);
    for (int number = first, s = 0; number <= last && s < MAP_SLOTS; ++number, ++s) {
      MapTable t;
      t.flag = 1;
      t.x = static_cast<u16>(GRID_X + GRID_DX * (s % GRID_COLUMNS));
      t.y = static_cast<u16>(GRID_Y + GRID_DY * (s / GRID_COLUMNS));
      DWordBcd(t.number, static_cast<u32>(number));
      PutMapTable(s, t);
    }
  }
  HW_TableMap(1, n, Table_Map, MAP_SLOTS);
}

void Check_Map_XY(int slot) {
  MapTable t = GetMapTable(slot);
  if (t.flag == 0) return;
  const int bottom = MapBarTop();
  const int centre = t.x + 33;
  if (t.y > bottom && centre >= POOL_CENTRE_FIRST && centre <= POOL_CENTRE_LAST) {
    PutMapTable(slot, MapTable{});
    MapChanged = 1;
    return;
  }
  const MapTable before = t;
  if (big_screen()) {
    if (t.x > MAX_X_768) t.x = MAX_X_768;
    if (t.y > MAX_Y_768) t.y = MAX_Y_768;
  } else {
    const int w = VGA.width;
    if (t.x + MAP_BOX_W - 1 >= w - 1) t.x = static_cast<u16>(std::max(w - MAP_BOX_W - 1, 0));
    if (t.y > MAX_Y_600) t.y = MAX_Y_600;
  }
  if (t.x != before.x || t.y != before.y) {
    PutMapTable(slot, t);
    MapChanged = 1;
  }
}

int POS_DisplayMap(int mode, int arg) {
  const int maps = MapCount();
  if (maps == 0 || AM_TableCount.get() == 0) return 0;
  const u8 prog = program();
  if (prog != 0 && prog != PROG_EDIT && prog != PROG_DEFAULT && prog != PROG_EMPTY) return 0;
  if ((prog == PROG_DEFAULT || prog == PROG_EMPTY) && LockPosition.get() != LOCK_P) return 0;
  CursorHidden hide;
  if (mode == 0) {
    MapType = static_cast<u16>(arg);
    // The window's top line and the key that called the map, to go back and open a table.
    const u32 top = std::min<u32>(WM_CrtTop.get(), WM_CRT_LINES - 1);
    WM_CrtSelect.set(LoadLe<u16>(WM_CrtLines.ptr() + top * WM_CRT_LINE_SIZE));
    const u16 code = KeyCode.get();
    shown_code = code == CODE_BALF_BASE ? CODE_BALF_FIRST : code;
    WM_CrtList.set(shown_code);
    // The window showed something else: the map is drawn whole.
    WM_CrtLink.set(MAP_NOT_DRAWN);
  }
  int map = mode == 1 || mode == 2 ? arg - 1 : ActiveMap;
  if (map < 0 || map >= maps) map = 0;
  if (mode == 2) {
    draw_tab(map, 0);
    return 1;
  }
  // Mode 3 draws the map whole: an edit moved boxes, or a pop-up lay over the map.
  const bool other_map = map != WM_CrtLink.get() || mode == 3;
  if (other_map && mode != 4) {
    POS_Clear(AM_TermModel.get() > 5 ? screen_colour(SLOT_BACKGROUND) : CRT_COLOR);
    if (Option(OPT_PICTURE_LOGOS)) {
      char picture[24];
      std::snprintf(picture, sizeof picture, "jmap%d.jpg", map + 1);
      FBJ_Jpeg(0, 0, 1024, 768, picture);
    }
  }
  if (prog == PROG_DEFAULT || prog == PROG_EMPTY) {
    for (int n = 0; n < maps; ++n) Load_Map(n);
    WM_ProgNumber.set(PROG_EDIT);
  }
  if (map != WM_CrtLink.get() && (mode == 0 || mode == 1)) {
    if (program() == PROG_EDIT) save_changed_map();
    ActiveMap = static_cast<u16>(map);
    Load_Map(map);
    MapChanged = 0;
  }
  ActiveMap = static_cast<u16>(map);
  if (mode != 4) {
    if (maps >= 2)
      for (int t = 0; t < maps; ++t) draw_tab(t, mode == 1 && t == map ? 1 : 0);
    bar_key(EXIT_X, BAR_KEY_W, INFO_COLOR, 0, TmCaption(CAPTION_EXIT));
    if (program() == PROG_EDIT) bar_key(POOL_X, BAR_KEY_W, INFO_COLOR, 0, TmCaption(CAPTION_POOL));
  }
  for (int s = 0; s < MAP_SLOTS; ++s) {
    Check_Map_XY(s);
    const MapTable t = GetMapTable(s);
    if (t.flag == 0 || (mode == 3 && TableDown == s + 1)) continue;
    draw_box(t);
  }
  if (mode == 0) KeyDown = 2;
  WM_CrtLink.set(static_cast<u16>(map));
  WM_CrtMode.set(CRT_MAP);
  map_shown = true;
  return 1;
}

int CheckMap(u16 button, int x, int y) {
  if (!map_on_screen()) return 0;
  const bool press = (button & 1) != 0;
  if ((KeyPadDown & (KEYPAD_LEFT | KEYPAD_RIGHT)) != 0) {
    if (POS_KeyPad(1, button, x, y, nullptr) != 0) {
      if (WM_EntryLen.get() != 0 && GetEntry() != 0 && EntryIsNumber() != 0) {
        MapTable t = GetMapTable(ActiveTable);
        t.number = LoadBcd(WM_EntryBcd);
        PutMapTable(ActiveTable, t);
        MapChanged = 1;
      }
      ClearEntry();
      KeyDown = 2;
      POS_DisplayMap(3, 0);
    }
    return 1;
  }
  if (KeyDown == 2) {
    if (!press) KeyDown = 0;
    return 1;
  }
  if (TableDown != 0) {
    if (press) return 1;  // the box follows the finger (the cursor of the drawing layer)
    const int slot = TableDown - 1;
    MapTable t = GetMapTable(slot);
    {
      CursorHidden hide;  // the box leaves the finger
      t.x = static_cast<u16>(std::max(x - X_Table, 0));
      t.y = static_cast<u16>(std::max(y - Y_Table, 0));
      PutMapTable(slot, t);
      TableDown = 0;
      ActiveTable = static_cast<u16>(slot);
      MapChanged = 1;
      POS_DisplayMap(3, 0);
    }
    if (GetMapTable(slot).flag != 0 && BcdCheckZero(t.number) == 0) {
      const std::string title(TmCaption(CAPTION_TABLE));
      POS_KeyPad(0, 0, x, y, title.c_str());
      KeyDown = 0;  // the finger is up: the next press is a key of the keypad
    }
    return 1;
  }
  if (y < MapBarTop()) {
    if (!press) return 1;
    const int slot = table_at(x, y);
    if (slot < 0) return 1;
    beep();
    if (program() == PROG_EDIT) {
      const MapTable t = GetMapTable(slot);
      start_drag(slot, t.x, t.y, x, y);
    } else {
      open_table(slot);
    }
    return 1;
  }
  bar_touch(button, x, y);
  return 1;
}
