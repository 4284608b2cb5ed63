// The screen text window (see crt.h): its line store in WM, the rows on the screen, browsing
// the transaction with the cursor keys, the status buttons and the brightness mode.
//
// Layout of a stored line (WM only, no file format): u16 link, 35 characters, a NUL.
#include "app/output/crt.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "app/core/am.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jbcd.h"
#include "app/core/jh_pos.h"
#include "app/core/jlib.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/lx_vga.h"
#include "app/core/options.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/condiment.h"
#include "app/engine/error.h"
#include "app/engine/fixed.h"
#include "app/engine/keyboard.h"
#include "app/engine/records.h"
#include "app/engine/tbuffer.h"
#include "app/files/files.h"
#include "app/output/keypad.h"
#include "app/output/message.h"
#include "app/output/print.h"
#include "app/output/screen.h"
#include "app/reports/reports.h"

int V_Crt_Lines = 0, V_Crt_Tlines = 0;

namespace {

constexpr u32 LINES = WM_CRT_LINES;  // lines of the store
constexpr u32 LINE_SIZE = WM_CRT_LINE_SIZE;
constexpr int TEXT_AT = 2;  // the characters behind the link
constexpr u16 KEY_CLEAR = 1, KEY_MULTIPLY = 2, KEY_00 = 6, KEY_000 = 7, CURSOR_UP = 21,
              CURSOR_DOWN = 22, KEY_PAGE_UP = 26, KEY_PAGE_DOWN = 27, KEY_POINT = 29;
constexpr int KIND_PLAIN = 20, KIND_CURSOR = 21, KIND_BROWSE_CURSOR = 31;
constexpr int KIND_LIST = 40;          // a line of a pick list (crtlist.cpp)
constexpr u8 TEXT_SEARCH = 0x20;       // WM_AsciiMode bit: menu key / text search
constexpr u8 CONDI_MENU_STAYS = 0x04;  // WM_CondiStatus bit
constexpr int CAP_RECEIPT_ON = 12, CAP_RECEIPT_OFF = 13;
constexpr u8 CORR_TYPE_VOID_LINE = 0;
constexpr u8 JOURNAL_BINARY = 0x01;  // AM_EJournalOptions bit
constexpr int VOID_MARK_CHARS = 7;

u32 appended = 0;  // lines CrtPuts appended (counted by the redraw)

// --- The store ---------------------------------------------------------------------------------

u8* line_at(u32 i) {
  return WM_CrtLines.ptr() + std::min(i, LINES - 1) * LINE_SIZE;
}
u16 link_of(u32 i) {
  return LoadLe<u16>(line_at(i));
}
void set_link(u32 i, u16 link) {
  StoreLe<u16>(line_at(i), link);
}
const char* text_of(u32 i) {
  return reinterpret_cast<const char*>(line_at(i) + TEXT_AT);
}
// The first 35 characters of `text` (blank-padded, NUL behind) into a line's text.
void put_text(u8* line, const char* text) {
  char* t = reinterpret_cast<char*>(line + TEXT_AT);
  std::memset(t, ' ', CRT_LINE_CHARS);
  if (text != nullptr) std::memcpy(t, text, strnlen(text, CRT_LINE_CHARS));
  t[CRT_LINE_CHARS] = 0;
}

u32 count() {
  return std::min<u32>(WM_CrtCount.get(), LINES);
}
int rows() {
  return std::clamp(V_Crt_Tlines, 1, static_cast<int>(LINES));
}
u32 top() {
  return std::min<u32>(WM_CrtTop.get(), LINES - 1);
}
int cursor() {
  return std::clamp<int>(WM_CrtCursor.get(), 0, rows() - 1);
}

// The oldest line drops out of a full store: lines 1..999 move to 0..998, 999 remain.
void drop_oldest() {
  std::memmove(line_at(0), line_at(1), (LINES - 1) * LINE_SIZE);
  WM_CrtCount.set(LINES - 1);
}

// The row counts of the window for the terminal model, the screen and the line options.
void set_rows() {
  const int model = AM_TermModel.get();
  const bool tall = Option(OPT_DOUBLE_BYTE) != 0;
  const bool large = Option(OPT_LARGE_LINES) != 0;
  const bool h600 = VGA.height == 600;
  int n;
  if (model == 6 || model == 14) {
    n = tall ? 26 : 31;
  } else if (tall) {
    n = (h600 ? 19 : 21) + (large ? 1 : 0);
  } else {
    n = h600 ? 23 : 27;
  }
  if (Option(OPT_SUBTOTAL_BOX) && model != 9 && model != 10 && model != 16) {
    --n;
    if (large && !tall) --n;
  }
  if (large) n /= 2;
  V_Crt_Lines = V_Crt_Tlines = n;
}

void draw_row(int kind, int row, u32 line) {
  DisplayLine(kind, row, line < count() ? text_of(line) : "");
}

// Rows 0 to rows - 1 from the store (plain), the cursor row highlighted with `cursor_kind`,
// whose link becomes WM_CrtLink.
void redraw_rows(int cursor_kind) {
  const u32 t = top();
  const int c = cursor();
  for (int r = 0; r < rows(); ++r)
    if (r != c) draw_row(KIND_PLAIN, r, t + static_cast<u32>(r));
  draw_row(cursor_kind, c, t + static_cast<u32>(c));
  WM_CrtLink.set(t + c < count() ? link_of(t + static_cast<u32>(c)) : 0);
}

// --- Browsing -------------------------------------------------------------------------------

// The spare line as CrtPuts leaves it while browsing: its link (0 when nothing was printed).
u16 scratch_link() {
  return LoadLe<u16>(WM_CrtScratch.ptr());
}
// Prints the record at buffer index `index` into the spare line; true when it printed a line.
// (A line's link is the buffer count when it was printed: an item prints before it is
// stored, so its line's link is its own index.)
bool print_into_scratch(int index) {
  WM_CrtScratch.fill(0);
  TBufPrint(0, index + 1, PRN_SCREEN);
  return scratch_link() != 0;
}

// The first record a browse fetches: the guest check's record, or the first item.
int first_record() {
  return WM_TicketBalKind.get() != 0 ? 2 : 3;
}

// An earlier record in front of the store (the last line drops out of a full store): true
// when one printed.
bool fetch_earlier() {
  const u32 n = count();
  const int from = n != 0 ? link_of(0) : WM_TBufCount.get();
  for (int r = from - 1; r >= first_record(); --r) {
    if (!print_into_scratch(r)) continue;
    const u32 keep = std::min<u32>(n, LINES - 1);
    std::memmove(line_at(1), line_at(0), keep * LINE_SIZE);
    std::memcpy(line_at(0), WM_CrtScratch.ptr(), LINE_SIZE);
    set_link(0, static_cast<u16>(r));
    WM_CrtCount.set(static_cast<u16>(keep + 1));
    return true;
  }
  return false;
}

// A later record behind the store (the first line drops out of a full store, the top
// following it): true when one printed.
bool fetch_later() {
  const u32 n = count();
  const int from = n != 0 ? link_of(n - 1) + 1 : first_record();
  for (int r = from; r < WM_TBufCount.get(); ++r) {
    if (!print_into_scratch(r)) continue;
    if (count() >= LINES) {
      drop_oldest();
      if (top() > 0) WM_CrtTop.set(static_cast<u16>(top() - 1));
    }
    const u32 at = count();
    std::memcpy(line_at(at), WM_CrtScratch.ptr(), LINE_SIZE);
    set_link(at, static_cast<u16>(r));
    WM_CrtCount.set(static_cast<u16>(at + 1));
    return true;
  }
  return false;
}

// Cursor and top after a move, with the cursor's line inside the store.
void place(u32 t, int c) {
  const u32 n = count();
  if (n == 0) {
    t = 0;
    c = 0;
  } else {
    t = std::min(t, n - 1);
    c = std::clamp(c, 0, rows() - 1);
    if (t + static_cast<u32>(c) >= n) c = static_cast<int>(n - 1 - t);
  }
  WM_CrtTop.set(static_cast<u16>(t));
  WM_CrtCursor.set(static_cast<u16>(c));
}

void browse_up() {
  const int c = cursor();
  const u32 t = top();
  if (c > 0) {
    place(t, c - 1);
  } else if (t > 0) {
    place(t - 1, 0);
  } else {
    fetch_earlier();
    place(0, 0);
  }
}

void browse_down() {
  const int c = cursor();
  const u32 t = top();
  if (t + c + 1 >= count() && !fetch_later()) return;
  const u32 nt = top();                         // a fetch into a full store moved the top
  const int at = static_cast<int>(t - nt) + c;  // the cursor's line, seen from the new top
  if (at + 1 < rows())
    place(nt, at + 1);
  else
    place(nt + static_cast<u32>(at + 2 - rows()), rows() - 1);
}

void browse_page_up() {
  const u32 t = top();
  const u32 page = static_cast<u32>(std::max(V_Crt_Lines, 1));
  if (t > 0) {
    place(t > page ? t - page : 0, cursor());
    return;
  }
  u32 fetched = 0;
  while (fetched < page && fetch_earlier()) ++fetched;
  if (fetched == 0)
    place(0, 0);
  else
    place(0, cursor());
}

void browse_page_down() {
  const u32 page = static_cast<u32>(std::max(V_Crt_Lines, 1));
  u32 t = top() + page;
  if (t + page > count()) {
    for (u32 i = 0; i < page && fetch_later(); ++i) {
    }
    const u32 n = count();
    t = n > page ? n - page : 0;
  }
  int c = cursor();
  const u32 n = count();
  if (n != 0 && link_of(n - 1) + 1 >= WM_TBufCount.get()) c = static_cast<int>(n - 1 - t);
  place(t, c);
}

// Steps 6 to 11 of the cursor keys: the window browses the store and the buffer.
int browse(u16 key) {
  draw_row(KIND_PLAIN, cursor(), top() + static_cast<u32>(cursor()));
  if (WM_CrtMode.get() != CRT_BROWSE) {
    const u32 first = WM_TransState.get() != 0 ? top() : 0;
    const u16 select = count() != 0 ? link_of(first) : 0;
    WM_CrtSelect.set(select);
    if (select == 0) return 1;
    WM_CrtMode.set(CRT_BROWSE);
    WM_CrtScratch.fill(0);
  }
  if (key == CURSOR_UP)
    browse_up();
  else if (key == CURSOR_DOWN)
    browse_down();
  else if (key == KEY_PAGE_UP)
    browse_page_up();
  else
    browse_page_down();
  redraw_rows(KIND_BROWSE_CURSOR);
  return 1;
}

// --- Redraw -------------------------------------------------------------------------------

// Mode 0: the keys that leave an open pop-up menu open; others close it.
bool menu_stays_open(u16 key) {
  if (key == KEY_CLEAR) return false;
  if (key == KEY_POINT || key == KEY_00 || key == KEY_000 || key == KEY_MULTIPLY) return true;
  if (key >= '0' && key <= '9') return true;
  if (Option(OPT_TEXT_ENTRY_KEYS) && (WM_AsciiMode.get() & TEXT_SEARCH) != 0) return true;
  const u16 menu = MenuKeyCode;
  if (Option(OPT_MENU_KEYS) && ((menu >= 1600 && menu <= 1699) || menu >= 4000)) return true;
  return menu >= 1400 && menu <= 1499 && (WM_CondiStatus.get() & CONDI_MENU_STAYS) != 0 &&
         WM_CondiState.get() == 0;
}

void clear_text_search() {
  WM_AsciiMode.set(static_cast<u8>(WM_AsciiMode.get() & ~TEXT_SEARCH));
}

// Steps 3 to 5 of the redraw: the transaction again from the records after the selection.
int redraw(u16 key) {
  const u16 mode = WM_CrtMode.get();
  if (CrtCorrection(key) != 0) return 0;
  if (mode == CRT_REDRAW || mode == CRT_TABLE_MAP)
    CrtClear(4);
  else
    MenuTitle(2, nullptr);
  // A list in the window leaves; the transaction is shown again from where it was.
  if (CrtListShown()) WM_CrtSelect.set(CrtListLeft());
  if ((AM_EJournalOptions.get() & JOURNAL_BINARY) != 0 && AM_EJournalSlots.get() != 0 &&
      WM_TransState.get() == 0 && mode == CRT_BROWSE) {
    WM_CrtSelect.set(0);
    WM_TBufCount.set(0);
  }
  POS_WinMessage(0, nullptr, nullptr);
  WM_CrtMode.set(CRT_SALE);
  WM_CrtCursor.set(0);
  WM_CrtTop.set(0);
  WM_CrtCount.set(0);
  WM_CrtList.set(0);
  const u16 select = WM_CrtSelect.get();
  const u16 records = WM_TBufCount.get();
  if (select != 0 && select < records) {
    // Every record from the selection on, each new line linked to its record.
    for (u16 r = select; r < records; ++r) {
      appended = 0;
      TBufPrint(0, r + 1, PRN_SCREEN);
      const u32 n = count();
      for (u32 i = 0; i < appended && i < n; ++i) set_link(n - 1 - i, r);
    }
  }
  const int from = std::min(static_cast<int>(count()), V_Crt_Tlines);
  const int to = key == 0 ? V_Crt_Tlines : V_Crt_Lines - 1;
  for (int r = from; r <= to && r < V_Crt_Lines; ++r) DisplayLine(KIND_PLAIN, r, "");
  CrtStatus();
  clear_text_search();
  return 0;
}

// The brightness line on the operator display.
void show_brightness(int level) {
  PrinterSelectionGuard keep;
  PrinterSelection.set(PRN_OPERATOR);
  Bcd value;
  DWordBcd(value, static_cast<u32>(std::max(level, 0)));
  OutPut(&value, "Brightness", nullptr);
}

// Right-to-left text of a status button, converted in place.
std::string rtl(std::string s) {
  if ((Option(OPT_RIGHT_TO_LEFT) || Option(OPT_RIGHT_TO_LEFT_TEXT)) && !s.empty())
    ConvertEntry2Arab(s.data(), static_cast<int>(s.size()), 0);
  return s;
}

}  // namespace

// --- The window --------------------------------------------------------------------------------

void CrtClear(int mode) {
  if (WM_Warning.get() == 2) return;
  POS_WinMessage(0, nullptr, nullptr);
  set_rows();
  if (mode == 3 || mode == 4) {
    MenuDown = 0;
    MenuMode = 0;
  }
  if (mode == 0) WM_CrtWindow.fill(0);
  ClearScr(mode);
}

bool ProgrammingWindow() {
  return WM_ProgNumber.get() != '^' && WM_CrtMode.get() == CRT_PROGRAMMING &&
         Option(OPT_MESSAGE_WINDOW) && Option(OPT_ON_SCREEN_KEYBOARD);
}

void CrtShowRow(int row) {
  const u32 line = u32{WM_CrtTop.get()} + static_cast<u32>(row);
  if (row < 0 || line >= WM_CRT_LINES) return;
  const u16 mode = WM_CrtMode.get();
  const char* text = reinterpret_cast<const char*>(WM_CrtLines.ptr() + line * WM_CRT_LINE_SIZE + 2);
  DisplayLine(mode == CRT_PROGRAMMING ? KIND_LIST : KIND_PLAIN, row,
              std::string(text, strnlen(text, CRT_LINE_CHARS)).c_str());
}

void DisplayLine(int kind, int row, const char* text) {
  char t[40] = {};
  if (text != nullptr) std::memcpy(t, text, strnlen(text, 39));
  const bool window_line = kind == 20 || kind == 21 || kind == 30 || kind == 31;
  if (Option(OPT_RIGHT_TO_LEFT) && !window_line) {
    const int len = static_cast<int>(std::strlen(t));
    int keep = 0;
    while (keep < 4 && keep < len && static_cast<u8>(t[keep]) <= 128) ++keep;
    if (len > keep) ConvertEntry2Arab(t + keep, len - keep, 0);
  }
  const bool highlight = kind % 10 != 0;
  char shown[CRT_LINE_CHARS + 3];
  std::memset(shown, ' ', CRT_LINE_CHARS + 2);
  std::memcpy(shown + 1, t, strnlen(t, CRT_LINE_CHARS));
  shown[0] = highlight ? '>' : ' ';
  shown[CRT_LINE_CHARS + 1] = highlight ? '<' : ' ';
  shown[CRT_LINE_CHARS + 2] = 0;
  if (ProgrammingWindow())
    POS_ProgStr(row, shown);
  else
    PutsScr(0, row, shown, highlight ? 1 : 0);
}

void CrtPuts(const char* text) {
  if (WM_Warning.get() == 2) return;
  const u8 corr = WM_CorrMode.get();
  if (corr == 7 || corr == 8) {
    if (Option(OPT_MENU_CAPTION_A)) CrtInsert(text);
    return;
  }
  const u16 mode = WM_CrtMode.get();
  if (mode == CRT_BROWSE) {
    WM_CrtScratch.fill(0);
    if (text != nullptr) {
      StoreLe<u16>(WM_CrtScratch.ptr(), 1);
      put_text(WM_CrtScratch.ptr(), text);
    }
    return;
  }
  if (text == nullptr) {
    redraw_rows(KIND_CURSOR);
    return;
  }
  if (count() >= LINES) drop_oldest();
  const u32 n = count();
  put_text(line_at(n), text);
  if (mode == CRT_SPLIT) return;
  const u16 records = WM_TBufCount.get();
  set_link(n, records != 0 ? records : 1);
  const int tr = rows();
  if (static_cast<int>(n) < tr) {
    draw_row(KIND_PLAIN, cursor(), top() + static_cast<u32>(cursor()));
    WM_CrtTop.set(0);
    WM_CrtCursor.set(static_cast<u16>(n));
  } else {
    const u32 t = n + 1 - static_cast<u32>(tr);
    WM_CrtTop.set(static_cast<u16>(t));
    for (int r = 0; r < tr - 1; ++r) draw_row(KIND_PLAIN, r, t + static_cast<u32>(r));
    WM_CrtCursor.set(static_cast<u16>(tr - 1));
  }
  DisplayLine(KIND_CURSOR, cursor(), text_of(n));
  WM_CrtLink.set(link_of(n));
  WM_CrtCount.set(static_cast<u16>(n + 1));
  ++appended;
}

void CrtInsert(const char* text) {
  u32 n = count();
  u32 p = std::min(top() + static_cast<u32>(cursor()), n != 0 ? n - 1 : 0);
  const u16 item = WM_CondiRecIdx.get();
  const u16 link = static_cast<u16>(item + 1);  // the condiment's record, behind its item
  const u8* rec = TBufRecord(item);
  if (WM_CorrMode.get() == 8 && n != 0 && rec != nullptr && TRecCode(rec) == CODE_PAUSE) {
    put_text(line_at(p), text);
    set_link(p, item);
    DisplayLine(KIND_CURSOR, cursor(), text_of(p));
    WM_CrtLink.set(item);
    return;
  }
  if (n >= LINES) {
    // The store is full: its oldest line makes room, and the window follows its lines.
    drop_oldest();
    n = LINES - 1;
    if (p > 0) --p;
    if (top() > 0)
      WM_CrtTop.set(static_cast<u16>(top() - 1));
    else if (cursor() > 0)
      WM_CrtCursor.set(static_cast<u16>(cursor() - 1));
  }
  const u32 at = n == 0 ? 0 : p + 1;
  if (at < n) {
    std::memmove(line_at(at + 1), line_at(at), (n - at) * LINE_SIZE);
    for (u32 i = at + 1; i <= n; ++i) set_link(i, static_cast<u16>(link_of(i) + 1));
  }
  put_text(line_at(at), text);
  set_link(at, link);
  WM_CrtCount.set(static_cast<u16>(n + 1));
  const int c = cursor();
  const u32 t = top();
  if (n == 0) {
    WM_CrtTop.set(0);
    WM_CrtCursor.set(0);
  } else {
    draw_row(KIND_PLAIN, c, t + static_cast<u32>(c));
    if (c >= rows() - 1) {
      WM_CrtTop.set(static_cast<u16>(t + 1));
      for (int r = 0; r < rows() - 1; ++r) draw_row(KIND_PLAIN, r, t + 1 + static_cast<u32>(r));
    } else {
      WM_CrtCursor.set(static_cast<u16>(c + 1));
      for (int r = c + 2; r < rows(); ++r) {
        const u32 i = t + static_cast<u32>(r);
        if (i >= count() || link_of(i) == 0) break;
        draw_row(KIND_PLAIN, r, i);
      }
    }
  }
  DisplayLine(KIND_CURSOR, cursor(), text_of(at));
  WM_CrtLink.set(link);
}

void CrtVoid(int where, const char* entry) {
  char mark[VOID_MARK_CHARS + 1] = {};
  if (entry != nullptr) std::memcpy(mark, entry, strnlen(entry, VOID_MARK_CHARS));
  const int n = static_cast<int>(std::strlen(mark));
  if ((Option(OPT_RIGHT_TO_LEFT) || Option(OPT_RIGHT_TO_LEFT_TEXT)) && n > 0)
    ConvertEntry2Arab(mark, n, 0);
  const bool scratch = where == 0 && WM_CrtMode.get() == CRT_BROWSE;
  if (!scratch && count() == 0) return;
  const u32 line = scratch ? 0 : top() + static_cast<u32>(cursor());
  u8* l = scratch ? WM_CrtScratch.ptr() : line_at(line);
  char* t = reinterpret_cast<char*>(l + TEXT_AT);
  std::memcpy(t + CRT_LINE_CHARS - n, mark, static_cast<std::size_t>(n));
  t[CRT_LINE_CHARS - n - 1] = '<';
  if (!scratch) DisplayLine(KIND_CURSOR, cursor(), t);
}

int CrtTransaction(u16 key) {
  const u16 mode = WM_CrtMode.get();
  if (key == CURSOR_UP || key == KEY_PAGE_UP) {
    if (MenuDown != 0) return 1;
    return browse(key);
  }
  if (key == CURSOR_DOWN || key == KEY_PAGE_DOWN) {
    if (mode == CRT_SALE) return 1;
    return browse(key);
  }
  if (mode == CRT_SPLIT) {
    if (key == KEY_POINT || key == KEY_00 || key == KEY_000 || (key >= '0' && key <= '9')) return 0;
  } else if (mode == CRT_PROGRAMMING) {
    if (key != 0) return 0;
  } else if (mode == CRT_SALE) {
    if (menu_stays_open(key)) return 0;
    if (MenuDown != 0 || MenuMode != 0) {
      ShowMenu(0, nullptr);
      MenuMode = 0;
    }
    clear_text_search();
    return 0;
  }
  return redraw(key);
}

void CrtStatus() {
  const u16 mode = WM_CrtMode.get();
  const bool prog_screen =
      mode == CRT_PROGRAMMING && Option(OPT_MESSAGE_WINDOW) && Option(OPT_ON_SCREEN_KEYBOARD);
  if (!(mode == CRT_SALE || prog_screen || WM_ProgNumber.get() == '^')) return;
  std::string receipt(TmCaption(WM_ReceiptOnDefault.get() != 0 ? CAP_RECEIPT_ON : CAP_RECEIPT_OFF));
  DisplayInfo(0, rtl(receipt.substr(0, 11)).c_str());

  std::string name;
  if (Option(OPT_SALPER2_RECEIPT) && AM_SalPerCount.get() != 0) {
    if (WM_SalPerNo.get() != 0 && ReadSalPer() != 0) name = std::string(WM_SalPerName.text());
  } else if (WM_ClerkNo.get() != 0 && ReadClerk() != 0) {
    name = std::string(WM_ClerkName.text());
  }
  DisplayInfo(2, rtl(name.substr(0, 12)).c_str());

  char mark[6] = "     ";
  mark[0] = ClerkIntCmd(5, 0) != 0 && WM_HoldFlags.get() == 0 ? ' ' : 'H';
  const int level = WM_PriceLevel.get();
  if (level > 0) {
    // The level takes two places; a number that does not fit shows "xx".
    const int shown = level + 1;
    if (shown > 99) {
      mark[1] = mark[2] = 'x';
    } else {
      if (shown >= 10) mark[1] = static_cast<char>('0' + shown / 10);
      mark[2] = static_cast<char>('0' + shown % 10);
    }
  }
  mark[4] = GetLockCode(LockPosition.get());
  DisplayInfo(3, mark);
}

int CrtContrast(int filter, u16 key) {
  const u16 mode = WM_CrtMode.get();
  if (mode != CRT_BRIGHTNESS) {
    if (filter != 0) {
      const u8 lock = LockPosition.get();
      if (mode != CRT_SALE || MenuMode != 0 || lock == LOCK_R || lock == LOCK_M ||
          (key != CURSOR_UP && key != CURSOR_DOWN))
        return 0;
    }
    if (mode == CRT_SALE) WM_CrtSelect.set(count() != 0 ? link_of(top()) : 0);
    WM_CrtMode.set(CRT_BRIGHTNESS);
    show_brightness(HW_Brightness(0));
    return 1;
  }
  if (key == 0 || key == KEY_CLEAR) {
    WM_CrtMode.set(CRT_REDRAW);
    return 0;
  }
  int step = 0;
  if (key == CURSOR_DOWN || key == KEY_PAGE_DOWN) step = -1;
  if (key == CURSOR_UP || key == KEY_PAGE_UP) step = 1;
  if (step != 0) {
    const int level = std::clamp(HW_Brightness(0) + step, 1, 8);
    show_brightness(HW_Brightness(level));
  }
  return 1;
}

void CrtCheckEntry() {
  const u8 factors = std::min<u8>(WM_MultiplyCount.get(), static_cast<u8>(WM_Factors.count));
  if (factors == 0) return;
  const Bcd last = WM_Factors.get(factors - 1);
  WM_MultiplyCount.set(0);
  // The factors before the last are multiplied into the quantity once more.
  for (u8 i = 0; i + 1 < factors; ++i) {
    StoreBcd(WM_EntryBcd, WM_Factors.get(i));
    WM_EntryAlpha.set(0);
    CheckMultiply();
  }
  // The last factor as it would have been typed: its digits, a point before its decimals.
  const int decimals = last.b[0] & BCD_DECIMALS;
  char digits[16];
  for (int i = 0; i < 16; ++i) {
    const u8 b = last.b[1 + (15 - i) / 2];
    digits[i] = static_cast<char>('0' + (((15 - i) % 2 == 0) ? (b & 0x0F) : (b >> 4)));
  }
  int lead = 0;  // leading zeros dropped; the unit digit always stays
  while (lead < 15 - decimals && digits[lead] == '0') ++lead;
  // The digits from the first kept one, with the point before the last `decimals` digits
  // (a factor has at most 15 decimals: the unit digit stays in front of the point).
  char typed[17];
  std::size_t length = 0;
  for (int i = lead; i < 16; ++i) {
    if (decimals != 0 && i == 16 - decimals) typed[length++] = '.';
    typed[length++] = digits[i];
  }
  const std::string_view text(typed, length);
  E_Buf.fill(' ');
  std::memcpy(E_Buf.ptr() + E_Buf.size - text.size(), text.data(), text.size());
  WM_EntryEnd.set(0);
  WM_EntryLen.set(static_cast<u8>(text.size()));
  WM_EntryDecimals.set(static_cast<u8>(decimals != 0 ? decimals + 1 : 0));
  WM_EntryAlpha.set(0);
}

int CrtCorrection(u16 key) {
  const u8 corr = WM_CorrMode.get();
  if (corr == 1 || corr == 7 || corr == 8) return 1;
  if (key < 1101 || key > 1199) return 0;
  WM_CorrNo.set(static_cast<u8>(key - 1100));
  if (ReadCorr() == 0) return 0;
  const u8 type = WM_CorrType.get() & 0x0F;
  return type == 6 || type == 7 || (type == CORR_TYPE_VOID_LINE && WM_CrtMode.get() == CRT_BROWSE)
             ? 1
             : 0;
}

int CrtCheck(u16 key) {
  if (CrtListScanning()) {
    ErrorNumber.set(ERR_SYSTEM_BUSY);
    return 1;
  }
  if (CrtContrast(1, key) != 0) return 1;
  if (WM_CrtMode.get() != CRT_NO_LISTS && key != 0 && CrtListKey(key) != 0) return 1;
  if (DisplayEJournal(key) != 0) return 1;
  return CrtTransaction(key) != 0 ? 1 : 0;
}
