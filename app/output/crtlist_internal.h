// What the parts of the pick lists share: the list engine with its paging, drawing and
// selection (crtlist.cpp), the lists of record files (crtlist_files.cpp) and the table of
// list kinds with the entries of the other kinds (crtlist_kinds.cpp). Only these three files
// include it; see crt.h for the lists' interfaces.
#pragma once

#include <string>
#include <vector>

#include "app/core/jbcd.h"
#include "app/core/memory.h"

namespace crtl {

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

// --- Record files by range base (crtlist_files.cpp) ------------------------------------------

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

const FileList* file_of(u16 base);
// The records a file list can show: its count, bounded by its code range.
u32 file_count(const FileList& f);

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

void set_number(const FileList& f, u32 n);
std::string name_at(u32 offset);
void copy_name(char* buffer, const std::string& name);

// --- The list shown (crtlist.cpp) ------------------------------------------------------------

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
extern ListState L;

bool text_search_on();
bool is_check_kind(u16 kind);
bool is_dept_plus(u16 kind);
bool is_condiment(u16 kind);
bool is_wlu(u16 kind);
// The window shows a list (its mode word is a list kind).
bool window_list(u16 mode);
// Rows of the window's list, the title included: one more on the programming screen.
int window_rows();
int entries_per_page();
// The places of a line of the list shown.
int line_width();
// `text` in `width` places with `tail` at its right end (the text cut to make room).
std::string with_tail(std::string text, const std::string& tail, int width);
std::string number_text(u32 n);
// An amount with the money decimals as the screen shows it.
std::string amount_text(Bcd amount);
// The entries of the page from L.start, and the list drawn.
void fill_page();
void draw();
// The list leaves the screen: the pop-up closes, or the window shows the transaction again.
void leave_list();
// The entry's number into the entry and the first multiply factor (count 1).
void number_as_factor(u32 n);

// --- Entries of each kind --------------------------------------------------------------------

enum class Got { Shown, Skip, End };

// Entries of the record files, of a condiment table or WLU list (crtlist_files.cpp).
Got file_entry(u16 kind, u32 n, int width, Line& out);
Got item_entry(int condiment, u32 n, Line& out);
Got dept_plu_entry(u32 n, int width, Line& out);

// --- The list kinds (crtlist_kinds.cpp) -------------------------------------------------------

// One row for each list kind: a new kind is one more row.
struct ListKind {
  u16 first, last;           // the kinds the row serves
  bool (*within)(u16 kind);  // null, or which kinds of first..last it serves
  // Entry n (from 1) as a line of `width` places; its code is n unless the entry sets one.
  Got (*entry)(u16 kind, u32 n, int width, Line& out);
  // The list's title (without its arrows).
  std::string (*title)(u16 kind);
  // Entry n (its code) chosen: true with `code` (n when it is left) the function code to run
  // as if keyed, false when choosing did all there is to do.
  bool (*choose)(u16 kind, u32 n, u32& code);
};
// The row of list kind `kind`; null for a kind there is not.
const ListKind* kind_row(u16 kind);
bool known_kind(u16 kind);
// The row's entry, title and choice for `kind` (no entry, an empty title and nothing to do
// for a kind there is not).
Got entry_of(u16 kind, u32 n, int width, Line& out);
std::string title_of(u16 kind);
bool choose(u16 kind, u32 n, u32& code);

}  // namespace crtl
