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

namespace {

constexpr int WINDOW_ROWS = 10;  // rows of a list in the window, the title included
constexpr int WINDOW_CHARS = 33, POPUP_ONE_COLUMN_CHARS = 29, POPUP_CHARS = 28;
constexpr int NAME_SIZE = 27;
constexpr std::size_t ENTRY_BOX_CHARS = 30;  // a line of the entry box (PutsO)
constexpr int KIND_LIST = 40, KIND_LIST_CURSOR = 41;
constexpr u8 TEXT_SEARCH = 0x20;  // WM_AsciiMode bit
constexpr u8 UP_ARROW = 30, DOWN_ARROW = 31;
constexpr int CAP_LOCK_R = 17, CAP_SERVICE = 125, CAP_TABLE = 37, CAP_PICKUP = 111;
constexpr int LABEL_REPORT = 29, LABEL_KEYBOARD = 38, LABEL_LEVEL = 41, LABEL_TARE = 47;
constexpr u8 CONDI_LEAVE_BY_CHOICE = 0x01, CONDI_PAUSE_FIRST = 0x10;  // WM_CondiStatus bits
constexpr u8 CHECK_OPEN = 0x10, CHECK_BILLED = 0x80;                  // WM_BalStatus bits
constexpr u16 MODI_PLU_LINKED = 0x0001;  // WM_ModiStatus bit: the modifier names a PLU
constexpr u16 REPORT_HIDDEN_OUTSIDE_Z = 0x4000, REPORT_HIDDEN_IN_Z = 0x8000;  // WM_ReportOption
constexpr u8 BALF_REOPEN = 9;       // balance function type
constexpr int CHECK_MAP_SHIFT = 2;  // clerk status bits 2-3: the clerk's table map
constexpr int ORDER_DAYS = 365, ORDER_TIMES = 48, USB_SLOTS = 5, LOCK_ENTRIES = 7;
constexpr int SECTIONS = 25, TAX_SHIFTS = 4, TARES = 10, JA_DEVICES = 8, JA_NAME_SIZE = 25;
constexpr int REPORT_EXTRA_LINES = 11, REPORT_EXTRA_BASE = 99;

// --- Record files by range base ------------------------------------------------------------

// A file whose records a list shows: its range, its record count in AM, its current number
// in WM (and the bytes a read changes there, put back afterwards), reader, name, title.
struct FileList {
  u16 base, last;
  u32 count_at;  // AM offset of the count (u16; the PLU file's is u32)
  u32 number_at;
  u8 number_size;
  u32 keep;  // bytes from number_at that a read may change
  int (*read)();
  u32 name_at;
  int label;
};

const FileList kFiles[] = {
    {CODE_LEVEL_BASE, CODE_LEVEL_LAST, AM_DESC_PRICE_LEVELS, WM_LevelNo.offset, 1,
     WM_TTypeNo.offset - WM_LevelNo.offset, ReadLevel, WM_LevelName.offset, LABEL_LEVEL},
    {CODE_TTYPE_BASE, CODE_TTYPE_LAST, AM_DESC_TRANS_TYPES, WM_TTypeNo.offset, 1,
     WM_STlzrNo.offset - WM_TTypeNo.offset, ReadTType, WM_TTypeName.offset, 42},
    {CODE_MENU_BASE, CODE_MENU_LAST, AM_DESC_MENUS, WM_MenuNo.offset, 1,
     WM_LevelNo.offset - WM_MenuNo.offset, ReadMenu, WM_MenuName.offset, 40},
    {CODE_TENDER_BASE, CODE_TENDER_LAST, AM_DESC_TENDERS, WM_TenderNo.offset, 1,
     WM_DrawerNo.offset - WM_TenderNo.offset, ReadTender, WM_TenderName.offset, 23},
    {CODE_DRAWER_BASE, CODE_DRAWER_LAST, AM_DESC_DRAWERS, WM_DrawerNo.offset, 1,
     WM_PoRaNo.offset - WM_DrawerNo.offset, ReadDrawer, WM_DrawerName.offset, 24},
    {CODE_PORA_BASE, CODE_PORA_LAST, AM_DESC_PAIDOUT, WM_PoRaNo.offset, 1,
     WM_DiscNo.offset - WM_PoRaNo.offset, ReadPoRa, WM_PoRaName.offset, 25},
    {CODE_DISC_BASE, CODE_DISC_LAST, AM_DESC_DISCOUNTS, WM_DiscNo.offset, 1,
     WM_CorrNo.offset - WM_DiscNo.offset, ReadDisc, WM_DiscName.offset, 26},
    {CODE_CORR_BASE, CODE_CORR_LAST, AM_DESC_CORRECTIONS, WM_CorrNo.offset, 1,
     WM_CurrNo.offset - WM_CorrNo.offset, ReadCorr, WM_CorrName.offset, 27},
    {CODE_CURR_BASE, CODE_CURR_LAST, AM_DESC_CURRENCIES, WM_CurrNo.offset, 1,
     WM_ReportNo.offset - WM_CurrNo.offset, ReadCurr, WM_CurrName.offset, 28},
    {CODE_BALF_BASE, CODE_BALF_LAST, AM_DESC_BALANCE_FUNCTIONS, WM_BalFNo.offset, 1,
     WM_BalKind.offset - WM_BalFNo.offset, ReadBalF, WM_BalFName.offset, 30},
    {CODE_CONDI_BASE, CODE_CONDI_LAST, AM_DESC_CONDIMENTS, WM_CondiNo.offset, 1,
     WM_ActionNo.offset - WM_CondiNo.offset, ReadCondi, WM_CondiName.offset, 45},
    {CODE_MACRO_BASE, CODE_MACRO_LAST, AM_DESC_MACROS, WM_MacroNo.offset, 1,
     WM_MenuNo.offset - WM_MacroNo.offset, ReadMacro, WM_MacroName.offset, 39},
    {CODE_WLU_BASE, CODE_WLU_LAST, AM_DESC_WLU, WM_WluNo.offset, 1,
     WM_CondiNo.offset - WM_WluNo.offset, ReadWlu, WM_WluName.offset, 44},
    {CODE_GROUP_BASE, CODE_GROUP_LAST, AM_DESC_GROUPS, WM_GroupNo.offset, 1,
     WM_DeptNo.offset - WM_GroupNo.offset, ReadGroup, WM_GroupName.offset, 17},
    {CODE_CLERK_BASE, CODE_CLERK_LAST, AM_DESC_CLERKS, WM_ClerkNo.offset, 2,
     WM_SalPerNo.offset - WM_ClerkNo.offset, ReadClerk, WM_ClerkName.offset, 21},
    {CODE_SALPER_BASE, CODE_SALPER_LAST, AM_DESC_SALESPERSONS, WM_SalPerNo.offset, 2,
     WM_TenderNo.offset - WM_SalPerNo.offset, ReadSalPer, WM_SalPerName.offset, 22},
    {CODE_MODI_BASE, CODE_MODI_LAST, AM_DESC_MODIFIERS, WM_ModiNo.offset, 2,
     WM_MacroNo.offset - WM_ModiNo.offset, ReadModi, WM_ModiName.offset, 35},
    {CODE_DEPT_BASE, CODE_DEPT_LAST, AM_DESC_DEPARTMENTS, WM_DeptNo.offset, 2,
     WM_PluNo.offset - WM_DeptNo.offset, ReadDept, WM_DeptName.offset, 18},
    {CODE_PLU_BASE, 65535, AM_DESC_PLUS, WM_PluNo.offset, 4,
     WM_PluRec.offset + WM_PluRec.size - WM_PluNo.offset, ReadPlu, WM_PluName.offset, 19},
};

const FileList* file_of(u16 base) {
  for (const FileList& f : kFiles)
    if (f.base == base) return &f;
  return nullptr;
}

// The records a file list can show: its count, bounded by its code range.
u32 file_count(const FileList& f) {
  const u32 count = f.base == CODE_PLU_BASE ? AM_PluCount.get() : LoadLe<u16>(AM + f.count_at);
  return std::min<u32>(count, static_cast<u32>(f.last - f.base));
}

// The working copy of a file, kept while a list reads other records of it.
class KeptCopy {
 public:
  explicit KeptCopy(const FileList& f)
      : at_(f.number_at), bytes_(WM + f.number_at, WM + f.number_at + f.keep) {}
  ~KeptCopy() { std::memcpy(WM + at_, bytes_.data(), bytes_.size()); }
  KeptCopy(const KeptCopy&) = delete;
  KeptCopy& operator=(const KeptCopy&) = delete;

 private:
  u32 at_;
  std::vector<u8> bytes_;
};

void set_number(const FileList& f, u32 n) {
  u8* p = WM + f.number_at;
  if (f.number_size == 1) StoreLe<u8>(p, static_cast<u8>(n));
  if (f.number_size == 2) StoreLe<u16>(p, static_cast<u16>(n));
  if (f.number_size == 4) StoreLe<u32>(p, n);
}

std::string name_at(u32 offset) {
  const char* p = reinterpret_cast<const char*>(WM + offset);
  return std::string(p, strnlen(p, WM_NAME_SLOT - 1));
}

void copy_name(char* buffer, const std::string& name) {
  const std::size_t n = std::min<std::size_t>(name.size(), NAME_SIZE - 1);
  std::memcpy(buffer, name.data(), n);
  buffer[n] = 0;
}

// --- The list shown ------------------------------------------------------------------------------

struct Line {
  u32 entry = 0;  // the entry's number in its list
  u32 code = 0;   // its function code or number (0: no entry)
  std::string text;
};

struct ListState {
  u16 kind = 0;  // 0 none
  bool popup = false;
  int quantity = 0;
  u32 start = 1;           // first entry of the page
  u16 opener = 0;          // the key that opened it
  u16 kept_select = 0;     // the transaction's selection when the window list opened
  std::string search;      // the typed text of the text search
  std::vector<Line> page;  // the entries shown
  bool earlier = false, more = false;
  std::string title;
};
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

// The list kinds there are.
bool known_kind(u16 kind) {
  switch (kind) {
    case 3:
    case 4:
    case 5:
    case 7:
    case 8:
    case LIST_EFT_FUNCTIONS:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case LIST_LOCK_MODES:
    case 18:
    case 19:
    case CODE_KB_LEVEL_BY_ENTRY:
    case CODE_PRICE_LEVEL_BY_ENTRY:
    case CODE_TAX_SHIFT_BY_ENTRY:
    case CODE_SEAT:
    case 281:
    case CODE_TARE_BY_ENTRY:
      return true;
    default:
      return file_of(kind) != nullptr || is_condiment(kind) || is_wlu(kind) || is_dept_plus(kind) ||
             is_check_kind(kind);
  }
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

// --- Entries of each kind -----------------------------------------------------------------------

enum class Got { Shown, Skip, End };

// Section s of the reports: its heading.
std::string section_name(int s) {
  return std::string(
      TmMessage(s <= 20 ? MSG_SECTION_FIRST + s : MSG_GUEST_SECTION_FIRST + (s - 21)));
}

// The name of the clerk of the table read last (CRT_BalCheck op 1).
std::string check_clerk;

// The name of the guest check of `kind` read last, for its list line.
std::string check_name(u16 kind) {
  if (CRT_BalCheck(1, kind) != 0) return check_clerk;
  std::string name(TmCaption(CAP_TABLE + (kind - TREC_TABLE)));
  const bool own =
      Option(OPT_CHECK_OWN_NAME) && (kind != TREC_ACCOUNT || Option(OPT_ACCOUNT_NAMES));
  std::string line(kind == TREC_ACCOUNT && Option(OPT_ACCOUNT_NAME) ? WM_BalName2.text()
                                                                    : WM_BalName1.text());
  if (own && !line.empty()) {
    if (line.size() > 1 && line[1] == '&') line.erase(0, 1);
    name = line;
  }
  return name;
}

Got check_entry(u16 kind, u32 n, int width, Line& out) {
  const u32 desc = kind == TREC_TABLE        ? AM_DESC_TABLES
                   : kind == TREC_ROOM_CHECK ? AM_DESC_ROOMS
                                             : AM_DESC_ACCOUNTS;
  if (n > LoadLe<u16>(AM + desc) || n > 0xFFFF) return Got::End;
  WM_BalKind.set(kind);
  WM_BalTotNo.set(static_cast<u16>(n));
  if (ReadBalTot(0) == 0) return Got::Skip;
  const u8 status = WM_BalStatus.get();
  const bool paid = L.quantity != 0;
  if (paid ? (status & CHECK_BILLED) == 0 : (status & CHECK_OPEN) == 0) return Got::Skip;
  std::string line = check_name(kind);
  line.resize(static_cast<std::size_t>(width), ' ');
  // The number ends two places before the end; "x" when it does not fit.
  std::string number = number_text(n);
  if (static_cast<int>(number.size()) > width - 3) number = "x";
  line.replace(static_cast<std::size_t>(width) - 2 - number.size(), number.size(), number);
  if ((status & CHECK_OPEN) != 0) line.back() = (status & CHECK_BILLED) != 0 ? '!' : '*';
  if (Option(OPT_CHECK_LIST_AMOUNT)) {
    std::string amount = amount_text(LoadBcd(WM_BalTotal));
    const std::size_t room = 9;
    if (amount.size() > room) amount = "XX.XX";
    line = with_tail(line.substr(0, static_cast<std::size_t>(width) - room - 1), amount, width);
  }
  out.text = line;
  out.code = n;
  return Got::Shown;
}

Got file_entry(u16 kind, u32 n, int width, Line& out) {
  const FileList* f = file_of(kind);
  if (f == nullptr || n == 0 || n > file_count(*f)) return Got::End;
  char name[NAME_SIZE] = {};
  if (kind == CODE_PLU_BASE) {
    KeptCopy keep(*f);
    WM_PluNo.set(n);
    if (ReadPlu() == 0) return Got::Skip;
    std::vector<char> caption(static_cast<std::size_t>(width) + 1);
    GetPluCaption(caption.data(), width);
    out.text = caption.data();
  } else {
    if (CrtFileLine(kind, n, name) == 0) return Got::Skip;
    out.text = name;
    if (kind == CODE_CLERK_BASE) {
      std::string tail;
      if (ClerkTime(3, static_cast<int>(n)) != 0) tail = "!";
      out.text = with_tail(out.text, tail, width);
      if (AM_ClerkIntSlots.get() != 0 && ClerkIntCmd(4, static_cast<int>(n)) == 0)
        out.text.back() = '*';
    }
  }
  out.code = kind + n;
  return Got::Shown;
}

Got item_entry(int condiment, u32 n, Line& out) {
  char name[NAME_SIZE] = {};
  const u16 code = CrtCodeLine(condiment, static_cast<int>(n), name);
  if (code == 0) return Got::End;
  out.text = name;
  out.code = code;
  return Got::Shown;
}

Got dept_plu_entry(u32 n, int width, Line& out) {
  const FileList* f = file_of(CODE_PLU_BASE);
  KeptCopy keep(*f);
  WM_PluNo.set(n);
  if (ReadPlu() == 0) return Got::Skip;
  std::vector<char> caption(static_cast<std::size_t>(width) + 1);
  GetPluCaption(caption.data(), width);
  out.text = caption.data();
  out.code = CODE_PLU_BASE + n;
  return Got::Shown;
}

// Entry n (from 1) of list `kind` as a line of `width` places.
Got entry_of(u16 kind, u32 n, int width, Line& out) {
  out = Line{};
  out.entry = n;
  if (n == 0) return Got::Skip;
  if (is_condiment(kind)) return item_entry(1, n, out);
  if (is_wlu(kind)) return item_entry(0, n, out);
  if (is_dept_plus(kind)) return dept_plu_entry(n, width, out);
  if (file_of(kind) != nullptr) return file_entry(kind, n, width, out);
  if (is_check_kind(kind)) return check_entry(kind, n, width, out);
  out.code = n;
  switch (kind) {
    case 3: {
      if (BBufGetItem(0, static_cast<u16>(std::min<u32>(n, 0xFFFF))) == 0) return Got::End;
      char name[NAME_SIZE] = {};
      const u16 code = WM_ScratchCode.get();
      if (code > CODE_PLU_BASE) {
        const FileList* f = file_of(CODE_PLU_BASE);
        KeptCopy keep(*f);
        WM_PluNo.set(code - CODE_PLU_BASE);
        if (ReadPlu() != 0) GetPluCaption(name, NAME_SIZE - 1);
      } else if (code >= CODE_LEVEL_BASE) {
        CrtFileLine(code <= CODE_CLERK_BASE ? code - code % 100 : code - code % 1000,
                    code <= CODE_CLERK_BASE ? code % 100 : code % 1000, name);
      }
      out.text = name;
      return Got::Shown;
    }
    case 4:
    case 5: {
      char text[41] = {};
      const int r = GetProgLine(0, text, static_cast<int>(n));
      if (r == 0) return Got::End;
      out.text = text;
      return r == 1 ? Got::Shown : Got::Skip;
    }
    case 7:
    case 8:
      if (n > USB_SLOTS) return Got::End;
      out.text = n == 1 ? "BMP & MAP Files" : "Program Backup " + number_text(n - 1);
      return Got::Shown;
    case LIST_EFT_FUNCTIONS:
      if (n > CEPA_FUNCTIONS) return Got::End;
      out.text = CEPA_FUNC[n];
      return Got::Shown;
    case 11: {
      if (n > ORDER_DAYS) return Got::End;
      const u8* order = TBufRecord(TBufCount());
      const u32 day = order != nullptr ? TRec_Seconds.get(order) : 0;
      u8 record[TIMEDATE_SIZE] = {};
      MakeDate(day + (n - 1) * 86400u, record);
      char text[ASCI_DATE_SIZE] = {};
      GetAsciDate(text, record, 0);
      out.text = text;
      return Got::Shown;
    }
    case 12: {
      if (n > ORDER_TIMES) return Got::End;
      const u32 hour = ((n - 1) / 2 + 8) % 24;
      char text[8];
      std::snprintf(text, sizeof text, "%02u:%02u", hour, (n - 1) % 2 != 0 ? 30u : 0u);
      out.text = text;
      return Got::Shown;
    }
    case 13: {
      const int r = CrtRepoLine(static_cast<int>(n));
      if (r == 0) return Got::End;
      if (r == 1) return Got::Skip;
      const u32 count = AM_UserReportCount.get();
      out.text = r == 2 ? std::string(WM_ReportName.text()) : std::string(TmMessage(r));
      out.code = n <= count ? n : REPORT_EXTRA_BASE + (n - count);
      return Got::Shown;
    }
    case 14:
      if (n > SECTIONS) return Got::End;
      if (SetupSectionReport(static_cast<int>(n)) == 0) return Got::Skip;
      out.text = with_tail(section_name(static_cast<int>(n)), "(" + number_text(n) + ")", width);
      return Got::Shown;
    case 15:
      if (n > 2) return Got::End;
      out.text = std::string(TmCaption(CAP_PICKUP + static_cast<int>(n) - 1));
      return Got::Shown;
    case LIST_LOCK_MODES:
      if (n > LOCK_ENTRIES) return Got::End;
      out.text = n <= 5   ? std::string(TmCaption(CAP_LOCK_R + static_cast<int>(n) - 1))
                 : n == 6 ? std::string(TmCaption(CAP_SERVICE))
                          : std::string(TmMessage(MSG_POWER_OFF));
      return Got::Shown;
    case 18: {
      if (n > JA_DEVICES) return Got::End;
      const char* name = reinterpret_cast<const char*>(JA_Name + (n - 1) * JA_NAME_SIZE);
      // A free slot shows as an empty line: it is chosen to pair a new device.
      out.text = std::string(name, strnlen(name, JA_NAME_SIZE));
      return Got::Shown;
    }
    case 19: {
      if (n > 99) return Got::End;
      if (n < 18 || n == 48 || (n == 99 && (Param(P_NET_PORT) == 0 || Param(P_REGISTER) == 0)))
        return Got::Skip;
      const u8 prog = WM_ProgNumber.get();
      WM_ProgNumber.set(static_cast<u8>(n));
      const int exists = GetProgLine(2, nullptr, 0);
      WM_ProgNumber.set(prog);
      if (exists != 1) return Got::Skip;
      out.text = with_tail(std::string(TmLabel(static_cast<int>(n) - 1)),
                           "(" + number_text(n) + ")", width);
      return Got::Shown;
    }
    case CODE_KB_LEVEL_BY_ENTRY: {
      const u32 layouts = std::max<u32>(AM_TouchLayout.get(), AM_KeyboardCount.get());
      if (n > layouts) return Got::End;
      char name[NAME_SIZE] = {};
      if (CrtFileLine(CODE_KB_LEVEL_BY_ENTRY, n, name) == 0) return Got::Skip;
      out.text = name;
      return Got::Shown;
    }
    case CODE_PRICE_LEVEL_BY_ENTRY: {
      const u32 level = n + 1 + WM_PriceLevel.get();
      if (level > AM_LevelCount.get()) return Got::End;
      char name[NAME_SIZE] = {};
      if (CrtFileLine(CODE_LEVEL_BASE, level, name) == 0) return Got::Skip;
      out.text = name;
      return Got::Shown;
    }
    case CODE_TAX_SHIFT_BY_ENTRY:
      if (n > std::min<u32>(AM_TaxCount.get(), TAX_SHIFTS)) return Got::End;
      out.text = "TAX Shift " + number_text(n);
      return Got::Shown;
    case CODE_SEAT:
      if (n > std::min<u32>(Param(P_SEATS), 99) || WM_TicketBalKind.get() != TREC_TABLE)
        return Got::End;
      out.text = std::string(TmMessage(MSG_SEAT)) + number_text(n);
      return Got::Shown;
    case CODE_TARE_BY_ENTRY: {
      if (n > TARES) return Got::End;
      const u16 weight = AM_Weights.get(n);
      if (weight == 0) return Got::Skip;
      Bcd w;
      DWordBcd(w, weight);
      w.b[0] = 3;
      out.text =
          with_tail(std::string(TmLabel(LABEL_TARE)) + " " + number_text(n), amount_text(w), width);
      return Got::Shown;
    }
    default:
      return Got::End;
  }
}

// The list's title (without its arrows).
std::string title_of(u16 kind) {
  if (is_condiment(kind)) return std::string(WM_CondiName.text());
  if (is_wlu(kind)) return std::string(WM_WluName.text());
  if (is_dept_plus(kind)) {
    char name[NAME_SIZE] = {};
    CrtFileLine(CODE_DEPT_BASE, kind - CODE_DEPT_BASE, name);
    return name;
  }
  if (const FileList* f = file_of(kind)) return std::string(TmLabel(f->label));
  if (is_check_kind(kind)) return std::string(TmCaption(CAP_TABLE + (kind - TREC_TABLE)));
  switch (kind) {
    case 3:
      return std::string(TmCaption(CAP_TABLE));
    case 4:
    case 5:
      return std::string(TmLabel(WM_ProgNumber.get() - 1));
    case 7:
      return std::string(TmMessage(MSG_USB_READ));
    case 8:
      return std::string(TmMessage(MSG_USB_WRITE));
    case LIST_EFT_FUNCTIONS:
      return CEPA_FUNC[0];
    case 11:
    case 12:
    case 15:
    case 281:
      return std::string(WM_BalFName.text());
    case 13:
    case 14:
      return std::string(TmLabel(LABEL_REPORT));
    case LIST_LOCK_MODES:
      return TmCaption(CAP_SERVICE).empty() ? std::string(TmMessage(MSG_SCREEN_TITLE))
                                            : std::string("Function Mode");
    case CODE_KB_LEVEL_BY_ENTRY:
      return std::string(TmLabel(LABEL_KEYBOARD));
    case CODE_PRICE_LEVEL_BY_ENTRY:
      return std::string(TmLabel(LABEL_LEVEL));
    case CODE_TAX_SHIFT_BY_ENTRY:
      return "TAX Shift";
    case CODE_SEAT:
      return std::string(TmMessage(MSG_SEAT));
    case CODE_TARE_BY_ENTRY:
      return std::string(TmLabel(LABEL_TARE));
    default:
      return std::string();
  }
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

// The list leaves the screen: the pop-up closes, or the window shows the transaction again.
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

// The entry's number into the entry and the first multiply factor (count 1).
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
  const u16 kind = L.kind;
  const u16 opener = L.opener;
  const u32 n = line.code;
  if (n == 0) return;
  if (kind == 3) {
    BBufSplit(static_cast<int>(n));
    fill_page();
    draw();
    return;
  }
  u32 code = n;
  if (is_condiment(kind) || is_wlu(kind) || (kind >= CODE_DEPT_BASE && kind <= CODE_DEPT_999) ||
      file_of(kind) != nullptr) {
    code = n;  // the item's or the record's function code
  } else if (is_check_kind(kind)) {
    WM_BalKind.set(kind);
    WM_BalTotNo.set(static_cast<u16>(n));
    if (ReadBalTot(1) != 0) {
      const Bcd number = LoadBcd(WM_BalNumber);
      WM_Factors.set(0, number);
      StoreBcd(WM_ItemQtyBcd, number);
      WM_MultiplyCount.set(1);
    }
    code = opener;
  } else {
    switch (kind) {
      case 7:
      case 8:
        leave_list();
        POS_RW_USB(kind, static_cast<int>(n));
        return;
      case LIST_EFT_FUNCTIONS:
      case LIST_LOCK_MODES:
      case 18: {
        leave_list();
        if (kind == LIST_EFT_FUNCTIONS) EFT_Command(10, static_cast<int>(n));
        if (kind == LIST_LOCK_MODES) ChangeLockMode(static_cast<int>(n));
        if (kind == 18) JA_Check(0, static_cast<int>(n));
        return;
      }
      case 13: {
        const u8 count = WM_MultiplyCount.get();
        if (count >= WM_Factors.count) {
          ErrorNumber.set(ERR_INVALID_ENTRY);
          return;
        }
        Bcd value;
        DWordBcd(value, n);
        WM_EntryNumber.set(n);
        WM_Factors.set(count, value);
        WM_MultiplyCount.set(static_cast<u8>(count + 1));
        code = kind;
        break;
      }
      case 14: {
        const u8 count = WM_MultiplyCount.get();
        if (count >= 2 || (count == 1 && (WM_Factors.get(0).b[0] & BCD_DECIMALS) != 0)) {
          ErrorNumber.set(ERR_INVALID_ENTRY);
          return;
        }
        if (count == 1) {
          // The section joins the first factor as its hundreds.
          Bcd value = WM_Factors.get(0);
          Bcd hundred;
          DWordBcd(hundred, 100);
          BcdMultiply(value, hundred, value.b[0] & BCD_DECIMALS);
          Bcd section;
          DWordBcd(section, n);
          BcdAdd(value, section);
          WM_EntryNumber.set(BcdDWord(value));
          WM_Factors.set(0, value);
          StoreBcd(WM_ItemQtyBcd, value);
        } else {
          number_as_factor(n);
        }
        code = kind;
        break;
      }
      case 11:
      case 12:
      case 15:
        number_as_factor(n);
        code = opener;
        break;
      case 281:
        number_as_factor(1);
        code = n;
        break;
      default:  // 19, 260, 269, 275, 280, 282 and the programming lines
        if (kind == 4 || kind == 5) return;
        number_as_factor(n);
        code = kind;
        break;
    }
  }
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
  if (is_check_kind(kind) && ReadBalF() != 0 && (WM_BalFType.get() & 0x0F) == BALF_REOPEN)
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

}  // namespace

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

int CrtFileLine(int kind, u32 number, char* buffer) {
  buffer[0] = 0;
  if (kind == CODE_KB_LEVEL_BY_ENTRY) {
    char name[NAME_SIZE] = {};
    if (ReadKeyBoard(0, static_cast<int>(number), name) == 0) return 0;
    copy_name(buffer, name);
    return 1;
  }
  const FileList* f = file_of(static_cast<u16>(kind));
  if (f == nullptr || number == 0 || number > file_count(*f)) return 0;
  KeptCopy keep(*f);
  if (kind == CODE_PLU_BASE) {
    WM_PluNo.set(number);
    if (ReadPlu() == 0) return 0;
    GetPluCaption(buffer, NAME_SIZE - 1);
    return 1;
  }
  if (kind == CODE_MODI_BASE) {
    // A modifier linked to a PLU reads that PLU: its caption is the line.
    KeptCopy keep_plu(*file_of(CODE_PLU_BASE));
    set_number(*f, number);
    if (f->read() == 0) return 0;
    if ((WM_ModiStatus.get() & MODI_PLU_LINKED) != 0 && CheckPluModifier(3) != 0 && ReadPlu() != 0)
      GetPluCaption(buffer, NAME_SIZE - 1);
    else
      copy_name(buffer, name_at(f->name_at));
    return 1;
  }
  set_number(*f, number);
  if (f->read() == 0) return 0;
  if (kind == CODE_LEVEL_BASE && (WM_LevelStatus.get() & LEVEL_NOT_COUNTED) != 0) return 0;
  copy_name(buffer, name_at(f->name_at));
  return 1;
}

u16 CrtCodeLine(int condiment, int n, char* buffer) {
  buffer[0] = 0;
  const u16 code = condiment != 0 ? GetCondiItem_1(n) : GetWluItem(0, n, 0);
  if (code == 0) return 0;
  if (code > CODE_PLU_BASE) {
    CrtFileLine(CODE_PLU_BASE, code - CODE_PLU_BASE, buffer);
  } else if (code > CODE_MODI_BASE && code < CODE_DEPT_BASE) {
    CrtFileLine(CODE_MODI_BASE, code - CODE_MODI_BASE, buffer);
  } else if (code == CODE_PAUSE) {
    copy_name(buffer, std::string(TmMessage(MSG_ENTRY_PAUSED)));
  } else if (code > CODE_KB_LEVEL_BY_ENTRY && code <= CODE_KB_LEVEL_LAST) {
    CrtFileLine(CODE_KB_LEVEL_BY_ENTRY, code - CODE_KB_LEVEL_BY_ENTRY, buffer);
  } else if (code <= CODE_CLERK_BASE) {
    CrtFileLine(code - code % 100, code % 100, buffer);
  } else {
    CrtFileLine(code - code % 1000, code % 1000, buffer);
  }
  return code;
}

u16 GetCondiItem_1(int n) {
  if ((WM_CondiStatus.get() & CONDI_PAUSE_FIRST) != 0 && WM_CorrMode.get() != 7) {
    if (n == 1) return CODE_PAUSE;
    return GetCondiItem(0, n - 1);
  }
  return GetCondiItem(0, n);
}

void GetPluCaption(char* buffer, int width) {
  width = std::clamp(width, 1, 40);
  std::string name(WM_PluName.text());
  const std::string second(WM_PluName2.text());
  if (Option(OPT_MENU_CAPTION_A) && Option(OPT_MENU_CAPTION_B) && MenuCap_2 != 0 && !second.empty())
    name = second;
  name = name.substr(0, static_cast<std::size_t>(width));
  if (Option(OPT_PLU_CAPTION_PRICE)) {
    Bcd price;
    GetPluPriceL(WM_PriceLevel.get(), price);
    if (BcdCheckZero(price) != 0) {
      const std::string amount = amount_text(price);
      if (name.size() + 1 + amount.size() <= static_cast<std::size_t>(width))
        name = with_tail(name, amount, width);
    }
  }
  std::memcpy(buffer, name.data(), name.size());
  buffer[name.size()] = 0;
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

u32 CrtFindPlu(int department, u32 start, int direction) {
  const u32 count = std::min<u32>(AM_PluCount.get(), 0xFFFF - CODE_PLU_BASE);
  const FileList* f = file_of(CODE_PLU_BASE);
  KeptCopy keep(*f);
  const bool second = (AM_PluLayout.get() & 0x100) != 0 && Option(OPT_PLU_NO_DEPT);
  u32 scanned = 0;
  auto matches = [&](u32 n) {
    if (++scanned % 100 == 0) CheckBackGround();
    WM_PluNo.set(n);
    if (ReadPlu() == 0) return false;
    return WM_PluDept.get() == department || (second && WM_PluDept2.get() == department);
  };
  if (direction == 1) {
    for (u32 n = std::max<u32>(start, 1); n <= count; ++n)
      if (matches(n)) return n;
    return 0;
  }
  if (direction == 2) {
    for (u32 n = std::min(start, count); n >= 1; --n)
      if (matches(n)) return n;
    return 0;
  }
  // Back over one page of matches before `start`: where that page begins.
  const int page = std::max(1, (MenuMode != 0 ? GetMenuLines() : WINDOW_ROWS) - 1);
  u32 found = 0;
  int seen = 0;
  for (u32 n = std::min(start > 0 ? start - 1 : 0, count); n >= 1 && seen < page; --n) {
    if (matches(n)) {
      found = n;
      ++seen;
    }
  }
  return found;
}

int CrtRepoLine(int n) {
  if (n <= 0) return 1;
  if (Option(OPT_NO_REPORT_IN_P) && LockPosition.get() == LOCK_P) return 0;
  const u32 count = AM_UserReportCount.get();
  if (static_cast<u32>(n) <= count) {
    if (n > 255) return 1;
    WM_ReportNo.set(static_cast<u8>(n));
    if (ReadReport() == 0) return 1;
    const u16 hidden = LockPosition.get() == LOCK_Z ? REPORT_HIDDEN_IN_Z : REPORT_HIDDEN_OUTSIDE_Z;
    return (WM_ReportOption.get() & hidden) != 0 ? 1 : 2;
  }
  const u32 journal = AM_EJournalSlots.get();
  switch (static_cast<u32>(n) - count) {
    case 1:
      return AM_InvoiceCount.get() != 0 ? 51 : 1;
    case 2:
      return journal != 0 ? 45 : 1;
    case 6:
      return journal != 0 || Param(P_USB_MODE) != 0 ? 95 : 1;
    case 9:
      return Option(OPT_TAX_AUDIT_EXPORT) && journal != 0 && (AM_EJournalOptions.get() & 1) != 0
                 ? 108
                 : 1;
    case REPORT_EXTRA_LINES:
      return AM_RoundingReport.get() != 0 ? 83 : 1;
    default:
      return static_cast<u32>(n) - count < REPORT_EXTRA_LINES ? 1 : 0;
  }
}

int CRT_BalCheck(int op, int kind) {
  if (!is_check_kind(static_cast<u16>(kind)) || (kind == TREC_ACCOUNT && Option(OPT_ACCOUNT_NAMES)))
    return 0;
  const u8 flags = kind == TREC_TABLE        ? AM_TableDescFlags.get()
                   : kind == TREC_ROOM_CHECK ? AM_RoomDescFlags.get()
                                             : AM_AccountDescFlags.get();
  if (op == 0) {
    WM_BalKind.set(static_cast<u16>(kind));
    return Option(OPT_CHECKS_BY_NUMBER) || (flags & 0x08) != 0 ? 1 : 0;
  }
  if (op == 1) {
    if (kind != TREC_TABLE || !Option(OPT_TABLE_CLERK_NAME) ||
        (WM_BalStatus.get() & CHECK_OPEN) == 0)
      return 0;
    char name[NAME_SIZE] = {};
    if (CrtFileLine(CODE_CLERK_BASE, WM_BalClerk.get(), name) == 0) return 0;
    check_clerk = name;  // the current clerk stays
    return 1;
  }
  if (op == 2 && Option(OPT_CHECK_LIST_ENTRY) && Option(OPT_FLOATING_CHECKS))
    return kind == TREC_TABLE        ? Param(P_TABLE_KEEPER)
           : kind == TREC_ROOM_CHECK ? Param(P_ROOM_KEEPER)
                                     : Param(P_ACCOUNT_KEEPER);
  return 0;
}
