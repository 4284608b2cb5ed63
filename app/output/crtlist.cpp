// The pick lists of the screen text window (see crt.h): one engine for every list kind, shown
// in the window itself or as a pop-up menu, with paging, the letter search and the text
// search; a chosen entry's function code is executed as if keyed.
//
// List kinds (CrtListKind): a KeyCode range base lists the records of its file (300 price
// levels, 400 transaction types, 600 menus, 700 tenders, 800 drawers, 900 paid-out, 1000
// discounts, 1100 corrections, 1200 currencies, 1300 balance functions, 1400 condiment tables,
// 1500 macros, 1600 WLU lists, 1900 groups, 2000 clerks, 3000 salespersons, 4000 modifiers,
// 5000 departments, 10000 PLUs); 1401-1499 the items of a condiment table, 1601-1699 of a WLU
// list, 5001-5999 the PLUs of a department; the small kinds 3 (split pick), 4 and 5
// (programming lines), 7 and 8 (USB functions), 10 (payment-terminal functions), 11, 12 and 15
// (date, time and pickup of an order), 13 (reports), 14 (report sections), 17 (mode locks),
// 18 (ordering-app devices), 19 (programs), 249-251 (open guest checks), 260 (keyboard
// layouts), 269 (price levels), 275 (tax shift), 280 (seats), 281 (functions of the balance
// function), 282 (tares). Main thread only.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/comm/comm.h"
#include "app/core/am.h"
#include "app/core/datetime.h"
#include "app/core/jbcd.h"
#include "app/core/jh_pos.h"
#include "app/core/jlib.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/main.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/usb.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/eft/eft.h"
#include "app/engine/condiment.h"
#include "app/engine/depart.h"
#include "app/engine/discount.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/group.h"
#include "app/engine/keyboard.h"
#include "app/engine/locks.h"
#include "app/engine/macro.h"
#include "app/engine/records.h"
#include "app/engine/tbuffer.h"
#include "app/files/files.h"
#include "app/files/level.h"
#include "app/guest/guest.h"
#include "app/output/crt.h"
#include "app/output/crtlist_internal.h"
#include "app/output/keypad.h"
#include "app/output/print.h"
#include "app/output/screen.h"
#include "app/output/tablemap.h"
#include "app/reports/reports.h"
#include "app/reports/sreport.h"

u16 MenuMode = 0;
u16 MenuKeyCode = 0;
u16 MenuSelection = 0;
u32 MenuIndex = 1;
u8 A_Sort = 0, A_SortNext = 0;

using namespace crtl;

namespace crtl {

ListState L;

bool text_search_on() {
  return Option(OPT_TEXT_ENTRY_KEYS) && (WM_AsciiMode.get() & TEXT_SEARCH) != 0;
}

bool is_check_kind(u16 kind) {
  return kind >= TREC_TABLE && kind <= TREC_ACCOUNT;
}
bool is_dept_plus(u16 kind) {
  return kind > CODE_DEPT_BASE && kind <= CODE_DEPT_999;
}
bool is_condiment(u16 kind) {
  return kind > CODE_CONDI_BASE && kind <= CODE_CONDI_LAST;
}
bool is_wlu(u16 kind) {
  return kind > CODE_WLU_BASE && kind <= CODE_WLU_LAST;
}

// The window shows a list (its mode word is a list kind).
bool window_list(u16 mode) {
  return !(mode == CRT_SALE || mode == CRT_BROWSE || mode == CRT_REDRAW || mode == CRT_BRIGHTNESS ||
           mode == CRT_TABLE_MAP || mode == CRT_NO_LISTS);
}

// Rows of the window's list, the title included: one more on the programming screen.
int window_rows() {
  const bool prog_screen = Option(OPT_MENU_CAPTION_A) && !Option(OPT_DOUBLE_BYTE) &&
                           WM_ProgNumber.get() != '^' && Option(OPT_MESSAGE_WINDOW) &&
                           Option(OPT_ON_SCREEN_KEYBOARD);
  return WINDOW_ROWS + (prog_screen ? 1 : 0);
}
int entries_per_page() {
  const int rows = L.popup ? GetMenuLines() : window_rows();
  return std::clamp(rows - 1, 1, MENU_KEYS);
}
// A program's lines (kinds 4 and 5) keep the 35 characters of a programming line, whose
// value stands right-aligned at its end; other lists have 33 in the window.
int line_width() {
  if (!L.popup) return L.kind == 4 || L.kind == 5 ? CRT_LINE_CHARS : WINDOW_CHARS;
  return M_col <= 1 ? POPUP_ONE_COLUMN_CHARS : POPUP_CHARS;
}

// `text` in `width` places with `tail` at its right end (the text cut to make room).
std::string with_tail(std::string text, const std::string& tail, int width) {
  text.resize(static_cast<std::size_t>(width), ' ');
  if (tail.size() <= text.size()) text.replace(text.size() - tail.size(), tail.size(), tail);
  return text;
}

std::string number_text(u32 n) {
  return std::to_string(n);
}

// An amount with the money decimals as the screen shows it.
std::string amount_text(Bcd amount) {
  amount.b[0] = static_cast<u8>(amount.b[0] | WM_Decimals.get());
  char buffer[40];
  std::memset(buffer, ' ', sizeof buffer);
  char* end = buffer + sizeof buffer - 2;
  buffer[sizeof buffer - 1] = 0;
  const int flags = Option(OPT_DECIMAL_POINT) ? (BCD_FMT_GROUPED | BCD_FMT_POINT) : BCD_FMT_GROUPED;
  const char* first = BcdAsci(end, amount, flags, buffer);
  std::string s(first, static_cast<std::size_t>(end + 1 - first));
  const auto from = s.find_first_not_of(' ');
  return from == std::string::npos ? std::string() : s.substr(from);
}

// --- Search and paging -------------------------------------------------------------------------

// Whether the letter search applies to the list shown.
bool letter_search() {
  const u16 kind = L.kind;
  if (!Option(OPT_LETTER_SEARCH) || WM_ProgNumber.get() != 0) return false;
  if (is_check_kind(kind) && CRT_BalCheck(2, kind) != 0) return false;
  if (kind == LIST_EFT_FUNCTIONS) return false;
  if (Option(OPT_LETTERS_ITEMS_ONLY) &&
      !(kind == CODE_PLU_BASE || kind == CODE_MODI_BASE || is_dept_plus(kind) || is_wlu(kind)))
    return false;
  return true;
}

u8 upper(u8 c) {
  return (c >= 'a' && c <= 'z') || c >= 224 ? static_cast<u8>(c - 32) : c;
}

bool letter(u8 c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 192;
}

bool same(u8 a, u8 b) {
  if (a == b) return true;
  if (!Option(OPT_SEARCH_ANY_CASE) || !letter(a) || !letter(b)) return false;
  return static_cast<u8>(a - b) == 32 || static_cast<u8>(b - a) == 32;
}

bool matches_at(const std::string& line, std::size_t at, const std::string& typed) {
  if (at + typed.size() > line.size()) return false;
  for (std::size_t i = 0; i < typed.size(); ++i)
    if (!same(static_cast<u8>(line[at + i]), static_cast<u8>(typed[i]))) return false;
  return true;
}

// The next entry from n on (n included) that the list shows; false past the last.
bool next_shown(u32 n, Line& out) {
  const int width = line_width();
  for (u32 scanned = 0;; ++n, ++scanned) {
    if (scanned != 0 && scanned % 100 == 0) CheckBackGround();
    if (is_dept_plus(L.kind)) {
      n = CrtFindPlu(L.kind - CODE_DEPT_BASE, n, 1);
      if (n == 0) return false;
    }
    const Got g = entry_of(L.kind, n, width, out);
    if (g == Got::End) return false;
    if (g == Got::Shown && CrtAlfaSearch(out.text.c_str()) != 0) return true;
  }
}

// The nearest shown entry before n (n excluded); 0 when none.
u32 previous_shown(u32 n) {
  const int width = line_width();
  Line line;
  for (u32 scanned = 0; n > 1; ++scanned) {
    --n;
    if (scanned != 0 && scanned % 100 == 0) CheckBackGround();
    if (is_dept_plus(L.kind)) {
      n = CrtFindPlu(L.kind - CODE_DEPT_BASE, n, 2);
      if (n == 0) return 0;
    }
    if (entry_of(L.kind, n, width, line) == Got::Shown && CrtAlfaSearch(line.text.c_str()) != 0)
      return n;
  }
  return 0;
}

// The list is reading its entries (see CrtListScanning).
bool scanning = false;
class Scanning {
 public:
  Scanning() : outer_(scanning) { scanning = true; }
  ~Scanning() { scanning = outer_; }
  Scanning(const Scanning&) = delete;
  Scanning& operator=(const Scanning&) = delete;

 private:
  bool outer_;
};

// The entries of the page from L.start, with the marks of entries before and after it.
void fill_page() {
  Scanning scan;
  L.page.clear();
  L.more = false;
  const int per_page = entries_per_page();
  u32 n = std::max<u32>(L.start, 1);
  Line line;
  while (next_shown(n, line)) {
    if (static_cast<int>(L.page.size()) == per_page) {
      L.more = true;
      break;
    }
    L.page.push_back(line);
    n = line.entry + 1;
  }
  L.earlier = previous_shown(std::max<u32>(L.start, 1)) != 0;
  L.title = title_of(L.kind);
}

void page_forward() {
  if (L.more && !L.page.empty()) {
    L.start = L.page.back().entry + 1;
  } else if (letter_search() && A_SortNext != 0) {
    // Past the last line: the next letter that the list holds.
    A_Sort = A_SortNext;
    A_SortNext = 0;
    L.start = 1;
  } else {
    return;
  }
  fill_page();
}

void page_back() {
  Scanning scan;
  if ((letter_search() && A_Sort != 0) || text_search_on()) {
    L.start = 1;
    A_Sort = 0;
    A_SortNext = 0;
  } else if (is_dept_plus(L.kind)) {
    const u32 start = CrtFindPlu(L.kind - CODE_DEPT_BASE, L.start, 0);
    if (start == 0) return;
    L.start = start;
  } else {
    u32 start = L.start;
    for (int i = 0; i < entries_per_page(); ++i) {
      const u32 p = previous_shown(start);
      if (p == 0) break;
      start = p;
    }
    if (start == L.start) return;
    L.start = start;
  }
  fill_page();
}

// --- Drawing ------------------------------------------------------------------------------------

// The window's cursor row (1 to the entries of the page).
int window_cursor() {
  return std::clamp<int>(WM_CrtCursor.get(), 1, std::max<int>(1, static_cast<int>(L.page.size())));
}

void draw() {
  const bool program = WM_CrtMode.get() == CRT_PROGRAMMING;
  const bool prompt = !program && (text_search_on() || !letter_search() ||
                                   (is_check_kind(L.kind) && CRT_BalCheck(2, L.kind) != 0));
  if (program) {
    // A program's list shows what is typed under its cursor line as it is typed, so the
    // entry box keeps neither a prompt nor the number the program was opened with: it is
    // blank while the program is open. The key that draws the list has used its entry (the
    // number of the program or of a record, a value taken), so the line under the cursor
    // shows itself. On the programming window the lines stand in a frame of their own over
    // the register screen, the entry box partly under it.
    const std::string blank(ENTRY_BOX_CHARS, ' ');
    PutsO(blank.c_str(), blank.c_str());
    if (ProgrammingWindow()) POS_ProgClear();
  }
  if (prompt) DisplayMessage(0, PROMPT_ONE_MOMENT);
  if (L.popup) {
    int row = 0;
    while (CrtDrawLine(row, 1, L.quantity) != 0) ++row;
  } else {
    WM_CrtTop.set(0);
    WM_CrtCount.set(0);
    int row = 0;
    while (row < window_rows() && CrtDrawLine(row, 0, L.quantity) != 0) ++row;
    WM_CrtCount.set(static_cast<u16>(row));
    // The rows left: link 0 and blanks.
    const std::string blanks(CRT_LINE_CHARS, ' ');
    for (int r = row; r < window_rows(); ++r) {
      u8* line = WM_CrtLines.ptr() + static_cast<u32>(r) * WM_CRT_LINE_SIZE;
      std::memset(line, 0, WM_CRT_LINE_SIZE);
      std::memcpy(line + 2, blanks.data(), CRT_LINE_CHARS);
      DisplayLine(KIND_LIST, r, blanks.c_str());
    }
    WM_CrtLink.set(static_cast<u16>(L.page.empty() ? 0 : L.page.front().entry));
  }
  if (prompt) DisplayEntry();
}

void move_window_cursor(int to) {
  const int from = window_cursor();
  if (L.page.empty()) return;
  to = std::clamp<int>(to, 1, static_cast<int>(L.page.size()));
  const u8* line = WM_CrtLines.ptr();
  DisplayLine(KIND_LIST, from,
              reinterpret_cast<const char*>(line + static_cast<u32>(from) * WM_CRT_LINE_SIZE + 2));
  WM_CrtCursor.set(static_cast<u16>(to));
  DisplayLine(KIND_LIST_CURSOR, to,
              reinterpret_cast<const char*>(line + static_cast<u32>(to) * WM_CRT_LINE_SIZE + 2));
  WM_CrtSelect.set(static_cast<u16>(L.page[static_cast<std::size_t>(to - 1)].code));
}

// --- Opening, selecting, closing ---------------------------------------------------------------

void leave_list() {
  if (L.popup) {
    ShowMenu(0, nullptr);
    MenuMode = 0;
  } else if (CrtListShown()) {
    CrtTransaction(0);
  }
  L.kind = 0;
  L.page.clear();
}

void number_as_factor(u32 n) {
  Bcd value;
  DWordBcd(value, n);
  WM_EntryNumber.set(n);
  WM_Factors.set(0, value);
  StoreBcd(WM_ItemQtyBcd, value);
  WM_MultiplyCount.set(1);
}

// Executes the chosen entry `line` of the list shown.
void select(const Line& line) {
  const u32 n = line.code;
  if (n == 0) return;
  u32 code = n;
  if (!choose(L.kind, n, code)) return;
  // The window shows the transaction again before the key prints to it.
  leave_list();
  const bool plu = code > CODE_PLU_BASE;
  const bool menu = code >= CODE_MENU_FIRST && code <= CODE_MENU_LAST;
  if (!plu && !menu) CrtCheckEntry();
  KeyCode.set(static_cast<u16>(std::min<u32>(code, 0xFFFF)));
  ProcessKey();
}

// The first open of list `kind`: its state, its search and its first page.
int open_list(u16 kind, int quantity) {
  if (!known_kind(kind)) return 0;
  // The programming lines open with the program's number still in the entry.
  if (WM_EntryLen.get() != 0 && kind != 4 && kind != 5) {
    // A list key after a typed entry: letters start the text search, anything else opens
    // no list.
    const std::string typed(reinterpret_cast<const char*>(E_Buf.ptr()) + E_Buf.size -
                                std::min<u32>(WM_EntryLen.get(), E_Buf.size),
                            std::min<u32>(WM_EntryLen.get(), E_Buf.size));
    const bool letters =
        std::any_of(typed.begin(), typed.end(), [](char c) { return letter(static_cast<u8>(c)); });
    if (!Option(OPT_TEXT_ENTRY_KEYS) || !letters) return 0;
    WM_AsciiMode.set(static_cast<u8>(WM_AsciiMode.get() | TEXT_SEARCH));
    L.search = typed;
  } else if (!text_search_on()) {
    L.search.clear();
  }
  const u16 prev = WM_PrevKeyCode.get();
  if (kind == CODE_PLU_BASE && prev == CODE_PLU_BASE && Option(OPT_KEEP_REPEAT_LEVEL_2)) return 0;
  if ((kind == CODE_DEPT_BASE || is_dept_plus(kind)) && prev == CODE_DEPT_BASE &&
      Option(OPT_DEPT_REPEAT))
    return 0;
  if (kind == TREC_TABLE) {
    // The clerk's map, in the occupancy view; the key that opened the list opens the table
    // touched.
    ActiveMap = static_cast<u16>((WM_ClerkStatus.get() >> CHECK_MAP_SHIFT) & 3);
    if (POS_DisplayMap(0, 0) != 0) return 1;
  }
  if (is_check_kind(kind) && ReadBalF() != 0 && WM_BalFFuncType.get() == BALF_REOPEN)
    quantity = std::max(quantity, 1);
  if (is_condiment(kind)) {
    WM_CondiNo.set(static_cast<u8>(kind - CODE_CONDI_BASE));
    ReadCondi();
  }
  if (is_wlu(kind)) {
    WM_WluNo.set(static_cast<u8>(kind - CODE_WLU_BASE));
    ReadWlu();
  }
  const u16 mode = WM_CrtMode.get();
  const bool popup = Option(OPT_MENU_CAPTION_A) && (mode == CRT_SALE || mode == CRT_BROWSE) &&
                     kind != 4 && kind != 5 &&
                     (kind != 19 || !Option(OPT_MESSAGE_WINDOW) || MenuMode == 18);
  if (popup) {
    CrtMenu(kind, quantity);
    return 1;
  }
  // The window: the transaction shown so far is remembered for its return.
  if (!window_list(mode)) {
    const u32 count = std::min<u32>(WM_CrtCount.get(), WM_CRT_LINES);
    const u32 top = std::min<u32>(WM_CrtTop.get(), WM_CRT_LINES - 1);
    L.kept_select =
        mode == CRT_BROWSE
            ? WM_CrtSelect.get()
            : (count != 0 ? LoadLe<u16>(WM_CrtLines.ptr() + top * WM_CRT_LINE_SIZE) : 0);
  }
  L.kind = kind;
  L.popup = false;
  L.quantity = quantity;
  L.opener = KeyCode.get();
  L.start = 1;
  A_Sort = 0;
  A_SortNext = 0;
  WM_CrtMode.set(kind);
  WM_CrtList.set(L.opener);
  WM_CrtCursor.set(1);
  ClearScr(0);
  fill_page();
  draw();
  if (!L.page.empty()) WM_CrtSelect.set(static_cast<u16>(L.page.front().code));
  return 1;
}

// Condiment tables while the prompting runs: the keys a table refuses.
int condiment_key(u16 key) {
  const u8 state = WM_CondiState.get();
  if (!is_condiment(L.kind) || state == 0 || state == 254) return -1;
  if (key == CODE_UP || key == CODE_DOWN || key == CODE_PAGE_UP || key == CODE_PAGE_DOWN) return -1;
  if (key == CODE_CLEAR) {
    const bool leave = ErrorNumber.get() != 0 || ReadCondi() == 0 ||
                       (WM_CondiStatus.get() & CONDI_LEAVE_BY_CHOICE) == 0 ||
                       WM_CorrMode.get() == 7;
    if (leave) return -1;
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 1;
  }
  return -1;
}

}  // namespace crtl

// --- Interfaces ----------------------------------------------------------------------------------

bool CrtListScanning() {
  return scanning;
}

bool CrtListShown() {
  return L.kind != 0 && !L.popup && window_list(WM_CrtMode.get());
}

void CrtListJump(u32 first, int row) {
  if (!CrtListShown()) return;
  L.start = std::max<u32>(first, 1);
  WM_CrtCursor.set(static_cast<u16>(std::max(row, 1)));
  fill_page();
  draw();
}

u16 CrtListLeft() {
  const u16 kept = L.kept_select;
  L.kind = 0;
  L.page.clear();
  return kept;
}

int CrtListKey(u16 key) {
  if (MenuMode != 0 && L.popup && L.kind == MenuMode) {
    if (key == MenuKeyCode && MenuSelection >= 1) {
      // Entry n of the page is key 176 + n, which the key input delivers as the list's key
      // with MenuSelection n.
      const std::size_t i = MenuSelection - 1u;
      if (i >= L.page.size()) return 1;
      select(L.page[i]);
      return 1;
    }
    if (key == CODE_UP || key == CODE_PAGE_UP) {
      page_back();
      CrtMenu(0, L.quantity);
      return 1;
    }
    if (key == CODE_DOWN || key == CODE_PAGE_DOWN) {
      page_forward();
      CrtMenu(0, L.quantity);
      return 1;
    }
    return 0;
  }
  const u16 mode = WM_CrtMode.get();
  if (!window_list(mode) || L.kind != mode || L.popup) return 0;
  const int refused = condiment_key(key);
  if (refused >= 0) return refused;
  const int cursor = window_cursor();
  switch (key) {
    case CODE_UP:
      if (cursor > 1) {
        move_window_cursor(cursor - 1);
      } else if (L.earlier || (letter_search() && A_Sort != 0)) {
        page_back();
        WM_CrtCursor.set(static_cast<u16>(std::max<std::size_t>(L.page.size(), 1)));
        draw();
      }
      return 1;
    case CODE_DOWN:
      if (cursor < static_cast<int>(L.page.size())) {
        move_window_cursor(cursor + 1);
      } else {
        page_forward();
        WM_CrtCursor.set(1);
        draw();
      }
      return 1;
    case CODE_PAGE_UP:
      page_back();
      WM_CrtCursor.set(1);
      draw();
      return 1;
    case CODE_PAGE_DOWN:
      page_forward();
      WM_CrtCursor.set(1);
      draw();
      return 1;
    default:
      break;
  }
  if (mode == 3 || mode == 4 || mode == 5) return 0;
  if (key >= '1' && key <= '9') {
    const std::size_t i = static_cast<std::size_t>(key - '1');
    if (i < L.page.size()) select(L.page[i]);
    return 1;
  }
  if (key == WM_CrtList.get()) {
    if (!L.page.empty()) select(L.page[static_cast<std::size_t>(cursor - 1)]);
    return 1;
  }
  if (is_condiment(L.kind) && WM_CondiState.get() != 0 && WM_CondiState.get() != 254) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 1;
  }
  return 0;
}

int CrtSelection(u16 key, int quantity) {
  if (key == 0) {
    if (quantity == 0) return CrtListKey(KeyCode.get());
    const u16 kind = static_cast<u16>(quantity);
    if (kind == 5 && L.kind != 0 && !L.popup) {
      fill_page();
      draw();
      return 1;
    }
    return open_list(kind, 0);
  }
  if (key == CODE_UP || key == CODE_DOWN || key == CODE_PAGE_UP || key == CODE_PAGE_DOWN)
    return CrtListKey(key);
  return open_list(key, quantity);
}

void CrtMenu(int kind, int quantity) {
  if (kind == 0) {
    if (MenuMode == 0 || !L.popup) return;
  } else {
    L.kind = static_cast<u16>(kind);
    L.popup = true;
    L.quantity = quantity;
    L.opener = KeyCode.get();
    L.start = 1;
    A_Sort = 0;
    A_SortNext = 0;
    MenuMode = static_cast<u16>(kind);
    MenuKeyCode = L.opener;
  }
  MenuIndex = L.start;
  fill_page();
  draw();
}

int CrtDrawLine(int row, int popup, int quantity) {
  (void)quantity;
  if (row == 0) {
    const bool both = letter_search() && WM_ProgNumber.get() == 0;
    std::string caption;
    caption += static_cast<char>(L.earlier || both ? UP_ARROW : ' ');
    caption += static_cast<char>(L.more || both ? DOWN_ARROW : ' ');
    caption += L.title;
    if (popup != 0) {
      std::fill(MenuKeys, MenuKeys + MENU_KEYS, u16{0});
      ShowMenu(1, caption.c_str());
    } else {
      MenuTitle(0, caption.c_str());
    }
    return 1;
  }
  const std::size_t i = static_cast<std::size_t>(row - 1);
  if (i >= L.page.size()) return 0;
  const Line& line = L.page[i];
  std::string text = line.text;
  text.resize(static_cast<std::size_t>(line_width()), ' ');
  if (popup != 0) {
    if (i >= static_cast<std::size_t>(MENU_KEYS)) return 0;
    MenuKeys[i] = static_cast<u16>(std::min<u32>(line.code, 0xFFFF));
    ShowMenu(row + 1, ("  " + text).c_str());
    return 1;
  }
  u8* stored = WM_CrtLines.ptr() + static_cast<u32>(row) * WM_CRT_LINE_SIZE;
  std::memset(stored, 0, WM_CRT_LINE_SIZE);
  StoreLe<u16>(stored, static_cast<u16>(std::min<u32>(line.code, 0xFFFF)));
  std::memset(stored + 2, ' ', CRT_LINE_CHARS);
  std::memcpy(stored + 2, text.data(), std::min<std::size_t>(text.size(), CRT_LINE_CHARS));
  DisplayLine(row == window_cursor() ? KIND_LIST_CURSOR : KIND_LIST, row,
              reinterpret_cast<const char*>(stored + 2));
  return 1;
}

void MenuTitle(int where, const char* text) {
  if (where == 0) {
    u8* stored = WM_CrtLines.ptr();
    std::memset(stored, 0, WM_CRT_LINE_SIZE);
    std::memset(stored + 2, ' ', CRT_LINE_CHARS);
    if (text != nullptr) std::memcpy(stored + 2, text, strnlen(text, CRT_LINE_CHARS));
    DisplayLine(KIND_LIST, 0, reinterpret_cast<const char*>(stored + 2));
  } else if (where == 1) {
    PrinterSelectionGuard keep;
    PrinterSelection.set(PRN_OPERATOR);
    OutPutStr(text != nullptr ? text : "");
  } else {
    DisplayEntry();
  }
}

int GetMenuLines() {
  const int model = AM_TermModel.get();
  const int cells = model == 10                                                              ? 63
                    : model == 9 || model == 11 || model == 12 || model == 13 || model >= 16 ? 56
                                                                                             : 49;
  int columns;
  const u8 check_columns = Param(P_CHECK_MENU_COLUMNS);
  if (is_check_kind(L.kind) && check_columns != 0)
    columns = std::min<int>(check_columns, 7);
  else if (Option(OPT_MENU_ONE_COLUMN))
    columns = 1;
  else if (Option(OPT_MENU_7_COLUMNS))
    columns = 7;
  else if (Option(OPT_MENU_6_COLUMNS))
    columns = 6;
  else if (Option(OPT_MENU_5_COLUMNS))
    columns = 5;
  else if (Option(OPT_MENU_4_COLUMNS))
    columns = 4;
  else if (Option(OPT_MENU_3_COLUMNS))
    columns = 3;
  else
    columns = 2;
  M_col = static_cast<u16>(columns);
  int entries = columns * (cells / 7);
  if (Option(OPT_MENU_ROW_DOWN)) entries -= columns;
  if (Option(OPT_MENU_2ROWS_DOWN)) entries -= 2 * columns;
  return entries + 1;
}

int CrtAlfaSearch(const char* text) {
  const std::string line(text != nullptr ? text : "");
  if (text_search_on()) {
    const std::string& typed = L.search;
    if (typed.empty()) return 1;
    const auto from = line.find_first_not_of(' ');
    if (from == std::string::npos) return 0;
    if (typed.size() <= 3) return matches_at(line, from, typed) ? 1 : 0;
    for (std::size_t at = 0; at + typed.size() <= line.size(); ++at)
      if (matches_at(line, at, typed)) return 1;
    return 0;
  }
  if (!Option(OPT_LETTER_SEARCH)) {
    if (Option(OPT_LIST_NON_EMPTY)) return line.find_first_not_of(' ') != std::string::npos;
    return 1;
  }
  if (!letter_search()) return 1;
  if (A_Sort == 0) A_Sort = 'A';
  const auto from = line.find_first_not_of(' ');
  if (from == std::string::npos) return 0;
  const u8 c = upper(static_cast<u8>(line[from]));
  if (c == A_Sort) return 1;
  if (c > A_Sort && (A_SortNext == 0 || c < A_SortNext)) A_SortNext = c;
  return 0;
}
