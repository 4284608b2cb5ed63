// The pick lists of the record files (see crtlist.cpp): the files by their range base, their
// entries, and the lines of records, condiment and WLU items and PLUs that other screens
// show too. Main thread only.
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

using namespace crtl;

namespace crtl {

// Each row ties a code range to its record count in AM, its number field in WM, the reader and the
// name. The kept length runs from the file's own number field to the field where the next block in
// WM starts, so it spans the whole working record; moving fields in WM changes what is put back.
// The PLU row has no such neighbour and ends with WM_PluRec instead.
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

// Matches the base exactly, not the range: a code such as base + 5 gives null. The list kinds rely
// on this to tell a file's own list from a code inside its range.
const FileList* file_of(u16 base) {
  for (const FileList& f : kFiles)
    if (f.base == base) return &f;
  return nullptr;
}

// The records a file list can show: its count, bounded by its code range.
u32 file_count(const FileList& f) {
  // The PLU count is 32 bits wide and is read through its own accessor; the other files have a u16
  // at count_at.
  const u32 count = f.base == CODE_PLU_BASE ? AM_PluCount.get() : LoadLe<u16>(AM + f.count_at);
  // Record n has the code base + n, so a count above last - base would give codes that run into
  // the next range.
  return std::min<u32>(count, static_cast<u32>(f.last - f.base));
}

// The number is written in the width of the file's field and narrowed without a check: 256 in a
// one-byte field would become 0. Callers therefore compare n with file_count first.
void set_number(const FileList& f, u32 n) {
  u8* p = WM + f.number_at;
  if (f.number_size == 1) StoreLe<u8>(p, static_cast<u8>(n));
  if (f.number_size == 2) StoreLe<u16>(p, static_cast<u16>(n));
  if (f.number_size == 4) StoreLe<u32>(p, n);
}

// The length is bounded by the slot, so a name without a terminating zero does not run on into the
// field behind it.
std::string name_at(u32 offset) {
  const char* p = reinterpret_cast<const char*>(WM + offset);
  return std::string(p, strnlen(p, WM_NAME_SLOT - 1));
}

// The buffer must hold NAME_SIZE bytes: at most 26 characters are copied, then the zero.
void copy_name(char* buffer, const std::string& name) {
  const std::size_t n = std::min<std::size_t>(name.size(), NAME_SIZE - 1);
  std::memcpy(buffer, name.data(), n);
  buffer[n] = 0;
}
// PLU n's caption, `width` characters, as its line's text; the PLU's working copy is put
// back afterwards. False when the PLU cannot be read.
bool plu_caption(u32 n, int width, Line& out) {
  // The copy has to be taken before the number is set, since the destructor puts back both number
  // and record on every return below.
  KeptCopy keep(*file_of(CODE_PLU_BASE));
  WM_PluNo.set(n);
  if (ReadPlu() == 0) return false;
  std::vector<char> caption(static_cast<std::size_t>(width) + 1);
  GetPluCaption(caption.data(), width);
  out.text = caption.data();
  return true;
}
Got file_entry(u16 kind, u32 n, int width, Line& out) {
  const FileList* f = file_of(kind);
  // Past the last record the list ends, while an unreadable record further down is only skipped,
  // so the records behind a gap still show under their own numbers.
  if (f == nullptr || n == 0 || n > file_count(*f)) return Got::End;
  char name[NAME_SIZE] = {};
  if (kind == CODE_PLU_BASE) {
    if (!plu_caption(n, width, out)) return Got::Skip;
  } else {
    if (CrtFileLine(kind, n, name) == 0) return Got::Skip;
    out.text = name;
    if (kind == CODE_CLERK_BASE) {
      std::string tail;
      if (ClerkTime(3, static_cast<int>(n)) != 0) tail = "!";
      // with_tail brings the text to the full width, so its last character is the right-hand
      // place. The asterisk below is written there and replaces an exclamation mark when both
      // conditions hold.
      out.text = with_tail(out.text, tail, width);
      if (AM_ClerkIntSlots.get() != 0 && ClerkIntCmd(4, static_cast<int>(n)) == 0)
        out.text.back() = '*';
    }
  }
  // This is a complete function code, which choose_code can run as it stands; file_count has kept
  // it inside the file's range.
  out.code = kind + n;
  return Got::Shown;
}

// The first position without a code ends the list; there is no skipping here. An item whose name
// cannot be read still shows, with an empty text, because CrtCodeLine returns its code all the
// same.
Got item_entry(int condiment, u32 n, Line& out) {
  char name[NAME_SIZE] = {};
  const u16 code = CrtCodeLine(condiment, static_cast<int>(n), name);
  if (code == 0) return Got::End;
  out.text = name;
  out.code = code;
  return Got::Shown;
}

// Here n is the PLU number itself, not a position within the department. Neither the department
// nor the end of the file is tested, so the caller picks the numbers, as CrtFindPlu finds them,
// and decides when to stop.
Got dept_plu_entry(u32 n, int width, Line& out) {
  if (!plu_caption(n, width, out)) return Got::Skip;
  out.code = CODE_PLU_BASE + n;
  return Got::Shown;
}
}  // namespace crtl

// Puts the name of one record into `buffer`, which must hold NAME_SIZE bytes, and returns 1; on 0
// the buffer is an empty string. The file's working record is restored on return, so the current
// clerk, level or PLU stays.
int CrtFileLine(int kind, u32 number, char* buffer) {
  buffer[0] = 0;
  // Keyboard layouts have no row in kFiles, so they must be served before file_of, which would
  // give null for them.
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
    // The tests run in this order, and GetPluCaption needs the PLU that the last one reads. If one
    // of them fails, the modifier's own name is used.
    if ((WM_ModiStatus.get() & MODI_PLU_LINKED) != 0 && CheckPluModifier(3) != 0 && ReadPlu() != 0)
      GetPluCaption(buffer, NAME_SIZE - 1);
    else
      copy_name(buffer, name_at(f->name_at));
    return 1;
  }
  set_number(*f, number);
  if (f->read() == 0) return 0;
  // Such a level has been read but counts as having no line, so the lists pass over it like an
  // unreadable record.
  if (kind == CODE_LEVEL_BASE && (WM_LevelStatus.get() & LEVEL_NOT_COUNTED) != 0) return 0;
  copy_name(buffer, name_at(f->name_at));
  return 1;
}

// Returns the item's code, or 0 when position n has none. The code comes back even if its name
// could not be read, so callers test the return value and not the text.
u16 CrtCodeLine(int condiment, int n, char* buffer) {
  buffer[0] = 0;
  const u16 code = condiment != 0 ? GetCondiItem_1(n) : GetWluItem(0, n, 0);
  if (code == 0) return 0;
  if (code > CODE_PLU_BASE) {
    CrtFileLine(CODE_PLU_BASE, code - CODE_PLU_BASE, buffer);
  } else if (code > CODE_MODI_BASE && code < CODE_DEPT_BASE) {
    // The number is the plain distance from the base. A remainder by 100 or 1000, as used below,
    // would cut a larger modifier number.
    CrtFileLine(CODE_MODI_BASE, code - CODE_MODI_BASE, buffer);
  } else if (code == CODE_PAUSE) {
    copy_name(buffer, std::string(TmMessage(MSG_ENTRY_PAUSED)));
  } else if (code > CODE_KB_LEVEL_BY_ENTRY && code <= CODE_KB_LEVEL_LAST) {
    CrtFileLine(CODE_KB_LEVEL_BY_ENTRY, code - CODE_KB_LEVEL_BY_ENTRY, buffer);
  } else if (code <= CODE_CLERK_BASE) {
    // Up to the clerk base the ranges start at multiples of 100, above it at multiples of 1000. A
    // code with remainder 7 is thus record 7 of the range that starts 7 below it.
    CrtFileLine(code - code % 100, code % 100, buffer);
  } else {
    CrtFileLine(code - code % 1000, code % 1000, buffer);
  }
  return code;
}

// With the pause put first, the table's own items move down by one: entry 1 is the pause, entry 2
// is item 1, entry 3 is item 2.
u16 GetCondiItem_1(int n) {
  if ((WM_CondiStatus.get() & CONDI_PAUSE_FIRST) != 0 && WM_CorrMode.get() != 7) {
    if (n == 1) return CODE_PAUSE;
    return GetCondiItem(0, n - 1);
  }
  return GetCondiItem(0, n);
}

// Works on the PLU already in WM, so ReadPlu must have succeeded before. The buffer needs room for
// the width and a terminating zero.
void GetPluCaption(char* buffer, int width) {
  width = std::clamp(width, 1, 40);
  std::string name(WM_PluName.text());
  const std::string second(WM_PluName2.text());
  // The second name replaces the first only when both options and MenuCap_2 are set and it is not
  // empty.
  if (Option(OPT_MENU_CAPTION_A) && Option(OPT_MENU_CAPTION_B) && MenuCap_2 != 0 && !second.empty())
    name = second;
  name = name.substr(0, static_cast<std::size_t>(width));
  if (Option(OPT_PLU_CAPTION_PRICE)) {
    Bcd price;
    GetPluPriceL(WM_PriceLevel.get(), price);
    if (BcdCheckZero(price) != 0) {
      const std::string amount = amount_text(price);
      // The price is added whole or not at all. With width 26, a name of 20 and an amount of 4
      // need 25 places and fit; a name of 22 needs 27 and stays without its price.
      if (name.size() + 1 + amount.size() <= static_cast<std::size_t>(width))
        name = with_tail(name, amount, width);
    }
  }
  std::memcpy(buffer, name.data(), name.size());
  buffer[name.size()] = 0;
}

// Finds PLUs of a department: direction 1 searches upward and 2 downward, both including `start`;
// other values go back one page from below it. The result is a PLU number, or 0 if none matches.
u32 CrtFindPlu(int department, u32 start, int direction) {
  const u32 count = std::min<u32>(AM_PluCount.get(), 0xFFFF - CODE_PLU_BASE);
  const FileList* f = file_of(CODE_PLU_BASE);
  // The scan reads record after record into the PLU's working copy; this restores the current one
  // at the end.
  KeptCopy keep(*f);
  const bool second = (AM_PluLayout.get() & 0x100) != 0 && Option(OPT_PLU_NO_DEPT);
  u32 scanned = 0;
  auto matches = [&](u32 n) {
    // A scan can run through tens of thousands of records, so background work gets a turn after
    // every hundred.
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
    // A start above the count begins at the last PLU. The numbers are unsigned, so the loop has to
    // stop at 1; a start of 0 finds nothing.
    for (u32 n = std::min(start, count); n >= 1; --n)
      if (matches(n)) return n;
    return 0;
  }
  // Back over one page of matches before `start`: where that page begins.
  const int page = std::max(1, (MenuMode != 0 ? GetMenuLines() : WINDOW_ROWS) - 1);
  u32 found = 0;
  int seen = 0;
  // A start of 0 is caught before the subtraction, which would wrap. In the window a page is 9
  // matches, 10 rows less the title; with fewer matches left, the lowest one found begins the
  // page.
  for (u32 n = std::min(start > 0 ? start - 1 : 0, count); n >= 1 && seen < page; --n) {
    if (matches(n)) {
      found = n;
      ++seen;
    }
  }
  return found;
}

