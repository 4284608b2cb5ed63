// Key input and the entry buffer (see keyboard.h): the keyboard poll, raw keys to function
// codes, keyboard levels and touch layouts, the entry keys and E_Buf, the entry display with
// its right-to-left form, and the programming editor of the keyboard levels.
#include "app/engine/keyboard.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "app/comm/comm.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/exdisp.h"
#include "app/core/jbcd.h"
#include "app/core/jh_pos.h"
#include "app/core/jlib.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/scanner.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/condiment.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/idreader.h"
#include "app/engine/locks.h"
#include "app/engine/salecheck.h"
#include "app/files/files.h"
#include "app/output/crt.h"
#include "app/output/keypad.h"
#include "app/output/message.h"
#include "app/output/touch.h"
#include "app/reports/reports.h"

namespace {

using u64 = std::uint64_t;

// --- Settings -----------------------------------------------------------------------------
constexpr u8 CLERK_OPT_IDENTITIES = 0x02;  // AM_ClerkOption: entry masked without a clerk
constexpr u8 KB_OPT_SECOND_TABLE = 0x01;   // AM_KeyboardOption

// --- Key numbers and codes ----------------------------------------------------------------
constexpr u16 RAW_KEYBOARD_LAST = 170;
// 175 serves twice: raw 175 itself is the caption key, and menu items start one above it, so raw
// 178 is item 3 and the last, raw 255, is item 80.
constexpr u16 RAW_CLEAR = 171, RAW_PAGE_DOWN = 172, RAW_PAGE_UP = 173, RAW_MENU = 174,
              RAW_MENU_CAPTION = 175, RAW_MENU_ITEM = 175;  // menu item n = raw - 175
// Each value is the first raw key of its range, and the key's number within the range is raw minus
// that value. GetKey tests the ranges in ascending order, so they must stay sorted.
constexpr u16 RAW_TOUCH = 256, RAW_QWERTY = 512, RAW_ASCII = 768, RAW_MACRO = 1024,
              RAW_SERIAL = 1279;

// --- WM_AsciiMode bits --------------------------------------------------------------------
constexpr u8 TEXT_ENTRY = 0x01;
constexpr u8 SECRET_ENTRY = 0x0E;  // bits 1-3
constexpr u8 MENU_KEY = 0x20;
constexpr u8 SHIFT = 0x80;

// --- Sizes --------------------------------------------------------------------------------
constexpr int ENTRY_SIZE = 64;
// A Bcd takes 16 digits, two in each of the bytes b[1] to b[8]; b[0] holds the number of decimals.
// A longer entry therefore has no numeric value.
constexpr int ENTRY_DIGITS = 16;     // GetEntry reads the last 16 characters
// KeyToE_Buf refuses the next key once WM_EntryDecimals reaches 8. The point itself counts as 1,
// so seven digits can follow it.
constexpr u8 MAX_DECIMAL_COUNT = 8;  // 1 + at most 7 digits after the point
constexpr int LINE_WIDTH = 30;       // operator display: two lines of 30
constexpr int EX_LINE_WIDTH = 20;    // external operator display: two lines of 20
constexpr int PROG_LINE_WIDTH = 35;  // programming line below the cursor line
constexpr u32 LEVEL_NAME_SIZE = 26;
constexpr u32 KEY_TABLE_BYTES = 256;  // 128 codes of 2 bytes
constexpr int KEYS = 256;
constexpr int LABEL_KEYBOARD = 38;     // TM 9578: "Keyboard", the default name of a level
constexpr int DEFAULT_NAME_DIGIT = 8;  // the level's digit stands behind the 8 letters

bool lock_r_or_m() {
  u8 lock = LockPosition.get();
  return lock == LOCK_R || lock == LOCK_M;
}

bool text_entry() {
  return (WM_AsciiMode.get() & TEXT_ENTRY) != 0;
}

void set_ascii_bits(u8 bits, bool on) {
  u8 v = WM_AsciiMode.get();
  WM_AsciiMode.set(static_cast<u8>(on ? v | bits : v & ~bits));
}

// The entry stands at the right end of E_Buf: its newest character is at index 63 and its first at
// 64 - WM_EntryLen. Code that reads the entry counts back from the end.
char* entry_text() {
  return reinterpret_cast<char*>(E_Buf.ptr());
}

// The key-table index of keyboard position p (the position map on terminal model 3).
int key_index(int p) {
  // Positions from 156 up lie outside the map and are used as they are, as are all positions on
  // the other terminal models.
  return AM_TermModel.get() == 3 && p < 156 ? KMap156[p] : p;
}

// The table is split over two AM fields of 128 codes, so k must be 0-255; key 130 is entry 2 of
// the second field.
u16 table_code(int k) {
  return k < 128 ? AM_KeyCodes.get(k) : AM_KeyCodes2.get(k - 128);
}
u8 table_attr(int k) {
  return k < 128 ? AM_KeyAttrs.get(k) : AM_KeyAttrs2.get(k - 128);
}

// Reads `length` bytes at data-memory offset `at` into `buffer`; false when they do not lie
// inside the data memory (nothing is read then).
bool read_at(u64 at, void* buffer, u16 length) {
  // The offset is 64 bits wide so that a base plus a large record number cannot wrap round and
  // pass this test.
  if (MemPtr == nullptr || at + length > DATA_MEM_SIZE) return false;
  // The guard puts DataOffset back on return, so a caller in the middle of its own data-memory
  // access keeps its place.
  DataOffsetGuard keep;
  DataOffset = static_cast<u32>(at);
  return ReadData(buffer, length) == length;
}
bool write_at(u64 at, const void* buffer, u16 length) {
  if (MemPtr == nullptr || at + length > DATA_MEM_SIZE) return false;
  DataOffsetGuard keep;
  DataOffset = static_cast<u32>(at);
  return WriteData(buffer, length) == length;
}

// The place of level n's record (file 39), or 0 when there is none.
u64 level_record(int n) {
  u32 base = FileBaseOf(FILE_KEY_LEVELS);
  u16 size = AM_KeyboardSize.get();
  // A record must hold the 26 name bytes and the first key table of 256 bytes, so a size below 282
  // counts as no record. Level numbers start at 1: with size 282, level 3 lies at base + 564.
  if (base == 0 || n < 1 || n > AM_KeyboardCount.get() || size < LEVEL_NAME_SIZE + KEY_TABLE_BYTES)
    return 0;
  return base + static_cast<u64>(size) * static_cast<u64>(n - 1);
}
// The place of level n's second table (file 74), or 0.
u64 second_table(int n) {
  u32 base = FileBaseOf(FILE_SECOND_KEY_TABLE);
  u16 size = AM_KeyboardSize.get();
  // The records of this file carry no name, so their size is the keyboard size less 26; the size
  // test keeps that subtraction from going negative. The level number is not checked here, so
  // callers must pass one from 1 to the count.
  if (base == 0 || (AM_KeyboardOption.get() & KB_OPT_SECOND_TABLE) == 0 || size < LEVEL_NAME_SIZE)
    return 0;
  return base + static_cast<u64>(size - LEVEL_NAME_SIZE) * static_cast<u64>(n - 1);
}
// The place of touch layout n's record (file 51: behind the 256 attribute bytes), or 0.
u64 touch_record(int n) {
  u32 base = FileBaseOf(FILE_TOUCH_LAYOUTS);
  u16 size = AM_TouchLayoutSize.get();
  if (base == 0 || n < 1 || n > AM_TouchLayout.get() || size < LEVEL_NAME_SIZE + 2 * KEYS) return 0;
  // The attribute bytes stand once at the front of the file and serve all layouts, so the first
  // record begins 256 bytes in.
  return base + KEYS + static_cast<u64>(size) * static_cast<u64>(n - 1);
}

// The name of a level or layout record at `at` into name (26 bytes): ended at the name
// length, or the default name when the file keeps no names.
void read_name(u64 at, u8 name_length, int n, char* name) {
  // The buffer is zeroed first, so a record that cannot be read gives an empty name. The end mark
  // goes no further than index 25, inside the 26 bytes.
  std::memset(name, 0, LEVEL_NAME_SIZE);
  if (name_length != 0) {
    read_at(at, name, LEVEL_NAME_SIZE);
    name[std::min<u32>(name_length, LEVEL_NAME_SIZE - 1)] = 0;
    return;
  }
  std::string_view label = TmLabel(LABEL_KEYBOARD);
  // The eight places are filled with blanks before the label is copied, so a shorter label still
  // leaves the digit at index 8. Level 1 gets the digit 1.
  std::memset(name, ' ', DEFAULT_NAME_DIGIT);
  std::memcpy(name, label.data(), std::min<std::size_t>(label.size(), DEFAULT_NAME_DIGIT));
  name[DEFAULT_NAME_DIGIT] = static_cast<char>('1' + (n - 1));
}

// The touch layout in use: WM_KbLayout when it is not 0 and below the count, else 0.
u16 touch_code(int position, int attr) {
  C_KeyNo = 0;
  // Touch positions go through the map on every terminal model, unlike keyboard positions in
  // key_index. Positions 156-255 are used as they are.
  int k = position < 156 ? KMap156[position] : position;
  u32 base = FileBaseOf(FILE_TOUCH_LAYOUTS);
  if (base == 0) return 0;
  if (attr != 0) {
    u8 a = 0;
    read_at(static_cast<u64>(base) + k, &a, 1);
    return a;
  }
  u16 count = AM_TouchLayout.get();
  u8 layout = WM_KbLayout.get();
  // WM_KbLayout counts from 0 and the records from 1. With three layouts, value 2 picks record 3,
  // while 3 is out of range and falls back to record 1.
  u64 record = touch_record(layout != 0 && layout < count ? layout + 1 : 1);
  u8 code[2] = {};
  if (record == 0 || !read_at(record + LEVEL_NAME_SIZE + 2 * k, code, 2)) return 0;
  return LoadLe<u16>(code);
}

// Characters 8-31 of a serial keyboard as function codes (all others 0).
struct ControlKey {
  u16 c, code;
};
// Pairs of received character and function code. A character missing here gives code 0, which
// means no function.
constexpr ControlKey kAsciiControl[] = {
    {8, CODE_BACKSPACE}, {9, CODE_MULTIPLY}, {15, CODE_SHIFT}, {17, 19}, {18, CODE_HEX}, {19, 13},
    {27, CODE_CLEAR},    {28, 21},           {29, 22},         {31, 20}};

u16 ascii_control(u16 c) {
  for (const ControlKey& k : kAsciiControl)
    if (k.c == c) return k.code;
  return 0;
}

}  // namespace

// --- The position map ---------------------------------------------------------------------

namespace {
// The map turns a grid of 12 rows by 13 columns into two blocks: columns 0-7 fill 0-95, eight to a
// row, and columns 8-12 fill 96-155, five to a row. Position 20 (row 1, column 7) becomes 15 and
// position 21 (row 1, column 8) becomes 101. No two positions share an index.
constexpr std::array<u8, 156> make_kmap() {
  std::array<u8, 156> map{};
  for (int p = 0; p < 156; ++p) {
    int r = p / 13, c = p % 13;
    map[static_cast<std::size_t>(p)] = static_cast<u8>(c < 8 ? 8 * r + c : 96 + 5 * r + (c - 8));
  }
  return map;
}
}  // namespace

const std::array<u8, 156> KMap156 = make_kmap();

// --- Raw keys to codes --------------------------------------------------------------------

u16 Get_AsciKey(u16 c) {
  WM_InputMode.set(0);
  u16 mode = WM_CrtMode.get();
  // In these two screen modes CrtCheck runs first and may change the mode. If mode 2 is in force
  // afterwards, the key is dropped.
  if (mode == 2 || mode == 6) {
    CrtCheck(0);
    if (WM_CrtMode.get() == 2) return 0;
  }
  if (c > 31) {
    // Letters become upper case here; CheckEntry turns them back to lower case when SHIFT is on.
    // Other characters above 63 pass unchanged.
    if (c >= 'a' && c <= 'z') return static_cast<u16>(c - 32);
    if (c > 63) return c;
    // With SHIFT on, characters 32-63 move down to codes 0-31, so a serial keyboard can reach
    // those function codes: character 45 gives 13.
    return (WM_AsciiMode.get() & SHIFT) != 0 ? static_cast<u16>(c - 32) : c;
  }
  u16 code = ascii_control(c);
  if (lock_r_or_m() && (code == CODE_MULTIPLY || code == 19)) return 0;
  if (code == 13) {
    // Code 13 depends on the mode: in easy modes 3, 4 and 20 it acts as the subtotal key,
    // otherwise it passes only while a program number is set.
    u8 easy = WM_EasyProg.get();
    if (easy == 3 || easy == 4 || easy == 20) return CODE_SUBTOTAL;
    return WM_ProgNumber.get() != 0 ? 13 : 0;
  }
  return code;
}

// With attr 0 the result is the key's function code, otherwise its attribute. CheckKeyboard may
// ask for both for one key press, so a branch with a side effect must run on the attr 0 call
// alone. MenuSelection is cleared first, so it is non-zero afterwards only for a menu item.
u16 GetKey(int attr, u16 raw) {
  MenuSelection = 0;
  if (raw <= RAW_KEYBOARD_LAST) {
    int k = key_index(raw);
    if (attr == 0) return table_code(k);
    // With the on-screen keyboard in use, CheckProgKey can withhold the attribute of a key in the
    // first table; the key then has attribute 0.
    if (Option(OPT_ON_SCREEN_KEYBOARD) && k < 128 && CheckProgKey(k) == 0) return 0;
    return table_attr(k);
  }
  if (raw == RAW_CLEAR) return CODE_CLEAR;
  if (raw == RAW_PAGE_DOWN) return CODE_PAGE_DOWN;
  if (raw == RAW_PAGE_UP) return CODE_PAGE_UP;
  if (raw == RAW_MENU) {
    // The work was done on the first call for this key press; a second call for the attribute must
    // not repeat it.
    if (attr != 0) return 0;
    KeyCode.set(MenuKeyCode);
    set_ascii_bits(TEXT_ENTRY | MENU_KEY, true);
    ReDrawKey();
    return 0;
  }
  if (raw == RAW_MENU_CAPTION) {
    // The caption state is a toggle, so acting on the attribute call as well would switch it
    // straight back.
    if (attr != 0) return 0;
    if (Option(OPT_MENU_CAPTION_A) && Option(OPT_MENU_CAPTION_B)) {
      MenuCap_2 = MenuCap_2 != 0 ? 0 : 1;
      CrtMenu(0, 0);
    }
    return 0;
  }
  if (raw < RAW_TOUCH) {
    MenuSelection = static_cast<u16>(raw - RAW_MENU_ITEM);
    return MenuKeyCode;
  }
  if (raw < RAW_QWERTY) return touch_code(raw - RAW_TOUCH, attr);
  if (raw < RAW_ASCII) return Get_Qwerty(raw & 255);
  if (raw < RAW_MACRO) return Get_AsciKey(static_cast<u16>(raw - RAW_ASCII));
  if (raw < RAW_SERIAL) {
    u8 base = Param(P_MACRO_KEY_BASE);
    if (base == 0 || AM_MacroCount.get() == 0) return 0;
    // The sum is kept in 32 bits and compared with the last macro code before it is narrowed.
    u32 code = CODE_MACRO_BASE + base + (raw - RAW_MACRO);
    // A macro key never reaches past the macro codes (into the clerk keys).
    return code <= CODE_MACRO_LAST ? static_cast<u16>(code) : 0;
  }
  // Serial input is read on the code call only, so one key press does not read it twice. The key
  // itself yields code 0.
  if (raw == RAW_SERIAL && attr == 0) Read232Input(255, 255);
  return 0;
}

// --- Keyboard levels and touch layouts ----------------------------------------------------

int ReadKeyBoard(int load, int n, char* name) {
  int levels = AM_KeyboardCount.get();
  // With load 0, a number above the level count is taken as a touch layout and only its name is
  // read. Otherwise n is a keyboard level, and a load copies its codes into AM.
  if (load == 0 && n > levels) {
    u64 record = touch_record(n);
    if (record == 0) return 0;
    if (name != nullptr) read_name(record, AM_TouchLayoutNameLen.get(), n, name);
    return 1;
  }
  // With fewer than two levels there is nothing to switch: the single key table lives in AM, and 0
  // is returned.
  if (n < 1 || n > levels || levels < 2) return 0;
  u64 record = level_record(n);
  // The record must lie wholly inside the data memory before the load starts, so that AM_KeyCodes
  // is not left unchanged while WM_KbLayout already names the new level.
  if (record == 0 || record + LEVEL_NAME_SIZE + KEY_TABLE_BYTES > DATA_MEM_SIZE) return 0;
  if (name != nullptr) read_name(record, AM_KeyboardNameLen.get(), n, name);
  if (load != 0) {
    read_at(record + LEVEL_NAME_SIZE, AM_KeyCodes.ptr(), KEY_TABLE_BYTES);
    // Without a second table, keys 128-255 keep the codes they had before. Attributes are not part
    // of a level and stay as they are.
    if (u64 second = second_table(n); second != 0)
      read_at(second, AM_KeyCodes2.ptr(), KEY_TABLE_BYTES);
    AmChanged();
    WM_KbLayout.set(static_cast<u8>(n - 1));
  }
  return 1;
}

u64 KeyboardLevelPlace(int n) {
  return level_record(n);
}
u64 KeyboardSecondPlace(int n) {
  // second_table does not check the level number, so the range is tested here.
  return n >= 1 && n <= AM_KeyboardCount.get() ? second_table(n) : 0;
}
u64 TouchLayoutPlace(int n) {
  return touch_record(n);
}

// Selects the start level without loading it; CheckKeyboard loads the selected level at the next
// key when there are two or more. The parameter counts from 1, and a value of 0 or above the count
// leaves the first level selected.
int ResetKeyboard() {
  int levels = AM_KeyboardCount.get();
  WM_KbLayout.set(0);
  u8 start = Param(P_START_LEVEL);
  if (levels >= 2 && start >= 1 && start <= levels) WM_KbLayout.set(static_cast<u8>(start - 1));
  return levels;
}

// Changes the table in AM only. With two or more levels CheckKeyboard loads the level's record
// over it at the next key, so a lasting change there must go to the record, as store_key_code
// does.
void WriteTKey(int key, u16 code) {
  if (key < 0 || key >= KEYS) return;
  int k = key_index(key);
  if (k < 128)
    AM_KeyCodes.set(k, code);
  else
    AM_KeyCodes2.set(k - 128, code);
  POS_Update_2 = 1;
}

// Reads one to three numbers parted by single blanks. Nothing is written to info until the whole
// text has passed, so a refused entry leaves the record as it was. Text "12 300" sets byte 0 to 12
// and bytes 1-2 to 300 and leaves bytes 3-4 alone. Two blanks in a row, a blank at either end or
// an empty text are refused.
int POS_KeyInfo(u8* info, const char* text) {
  u32 numbers[3] = {};
  int count = 0;
  bool digits = false;
  for (const char* p = text;; ++p) {
    char c = *p;
    if (c >= '0' && c <= '9') {
      numbers[count] = numbers[count] * 10 + static_cast<u32>(c - '0');
      digits = true;
      // Stopping at the first value above 65535 keeps the next multiplication by ten far from
      // overflowing 32 bits.
      if (numbers[count] > 65535) break;
      continue;
    }
    if ((c == ' ' || c == 0) && digits) {
      ++count;
      digits = false;
      if (c == 0) {
        // Terminal models below 6 take at most 255 in the second and third numbers; the first is a
        // single byte on all models.
        u32 limit = AM_TermModel.get() < 6 ? 255 : 65535;
        bool fits = numbers[0] <= 255 && numbers[1] <= limit && numbers[2] <= limit;
        if (!fits) break;
        info[0] = static_cast<u8>(numbers[0]);
        if (count > 1) StoreLe<u16>(info + 1, static_cast<u16>(numbers[1]));
        if (count > 2) StoreLe<u16>(info + 3, static_cast<u16>(numbers[2]));
        return 1;
      }
      // Three numbers are complete, so a further blank ends the loop before a fourth could be
      // written past the array.
      if (count == 3) break;  // a third blank
      continue;
    }
    break;
  }
  ErrorNumber.set(ERR_INVALID_ENTRY);
  return 0;
}

void InitKeyboards() {}

// --- The keyboard poll --------------------------------------------------------------------

void CheckKeyboard() {
  if (KbHit() == 0) return;
  WM_InputMode.set(0);
  u16 crt = WM_CrtMode.get();
  if (crt == 2 || crt == 6) {
    CrtCheck(0);
    if (WM_CrtMode.get() == 2) {
      // The key is taken from the input and dropped, so it does not come up again at the next
      // poll.
      Getch();
      return;
    }
  }
  // The previous raw key and code must be saved before the new ones overwrite them. Only the low
  // byte of the raw key is kept, so keys from different ranges can look alike here.
  WM_PrevRawKey.set(WM_LastRawKey.get());
  u16 raw = Getch();
  WM_PrevKeyCode.set(KeyCode.get());
  WM_LastRawKey.set(static_cast<u8>(raw & 0xFF));
  // The level in use is loaded before the lookup, so a change of WM_KbLayout takes effect with the
  // next key press.
  if (AM_KeyboardCount.get() >= 2) ReadKeyBoard(1, WM_KbLayout.get() + 1, nullptr);
  KeyCode.set(GetKey(0, raw));
  if (CheckSoftLock() != 0) return;
  u16 code = KeyCode.get();
  // With this option, outside a sale or on a key without a code, the attribute replaces the code
  // when it is above 31, backspace or shift. Staff and drawer keys keep their code.
  if (Option(OPT_ATTRIBUTE_AS_CODE) && (WM_TransState.get() == 0 || code == 0)) {
    u16 attr = GetKey(1, raw);
    bool staff_or_drawer = (code >= CODE_CLERK_BASE && code <= CODE_SALPER_LAST) ||
                           (code >= CODE_DRAWER_BASE && code <= CODE_DRAWER_LAST);
    if ((attr > 31 || attr == CODE_BACKSPACE || attr == CODE_SHIFT) && !staff_or_drawer) {
      code = attr;
      KeyCode.set(code);
    }
  }
  u8 prog = WM_ProgNumber.get();
  // In lock positions R and M the function code normally goes straight on. The exceptions are text
  // entry without a multiply count and program 94, where the tests below decide between code and
  // attribute.
  bool pass = lock_r_or_m() && !((text_entry() && WM_MultiplyCount.get() == 0) || prog == 94);
  if (!pass) {
    u16 attr = GetKey(1, raw);
    u8 easy = WM_EasyProg.get();
    if (easy != 0) {
      // In easy programming, apart from mode 20, subtotal and the PLU base code are kept, and item
      // or modifier codes only when the key has no attribute. A key with an attribute types its
      // character instead.
      bool keep = easy != 20 &&
                  (code == CODE_SUBTOTAL || code == CODE_PLU_BASE ||
                   ((code > CODE_PLU_BASE || (code >= CODE_MODI_BASE && code <= CODE_MODI_LAST)) &&
                    attr == 0));
      if (!keep) code = 0;
    } else {
      u8 lock = LockPosition.get();
      // Outside easy programming, staff codes are kept unless the option clears them in positions
      // P, X and Z, and drawer and modifier codes are kept during text entry. Other codes become 0
      // and give way to the attribute.
      bool staff = code >= CODE_CLERK_BASE && code <= CODE_SALPER_LAST;
      bool staff_cleared =
          Option(OPT_CLERK_KEYS_CLEARED) && (lock == LOCK_P || lock == LOCK_X || lock == LOCK_Z);
      bool text_keys = ((code >= CODE_DRAWER_BASE && code <= CODE_DRAWER_LAST) ||
                        (code >= CODE_MODI_BASE && code <= CODE_MODI_LAST)) &&
                       text_entry();
      if (!((staff && !staff_cleared) || text_keys)) code = 0;
    }
    if (code == 0) {
      if (prog == 94) {
        code = attr == 19 ? 0 : attr;
      } else {
        // In R and M, and during a masked entry, attributes that act as control functions are
        // refused with an error. Attributes 13 and 19 are let through in programs 20 and 32-34
        // while the message window option is off.
        bool strict = lock_r_or_m() || (WM_AsciiMode.get() & SECRET_ENTRY) != 0;
        bool control =
            attr == CODE_MULTIPLY || (attr >= 8 && attr <= 14) || attr == 19 || attr == 20;
        bool excepted = (attr == 13 || attr == 19) && (prog == 20 || (prog >= 32 && prog <= 34)) &&
                        !Option(OPT_MESSAGE_WINDOW);
        if (strict && control && !excepted) {
          ErrorNumber.set(ERR_INVALID_ENTRY);
          return;
        }
        code = attr;
      }
    }
    KeyCode.set(code);
  }
  ProcessKey();
}

// --- The entry buffer ---------------------------------------------------------------------

void ClearEntry() {
  // An empty entry is blanks with a 0 in the last place, so the display shows 0 although the
  // length is 0.
  E_Buf.fill(' ');
  E_Buf[ENTRY_SIZE - 1] = '0';
  WM_EntryEnd.set(0);
  WM_EntryLen.set(0);
  WM_EntryDecimals.set(0);
  WM_EntryAlpha.set(0);
}

int KeyToE_Buf(u8 c) {
  u8 len = WM_EntryLen.get();
  u8 decimals = WM_EntryDecimals.get();
  if (len >= ENTRY_SIZE || decimals >= MAX_DECIMAL_COUNT) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  char* e = entry_text();
  // The first character replaces the standing 0 without a shift; later ones push the text one
  // place left. Keys 5 and 2 give "5" and then "52".
  if (len != 0) std::memmove(e, e + 1, ENTRY_SIZE - 1);
  e[ENTRY_SIZE - 1] = static_cast<char>(c);
  WM_EntryLen.set(static_cast<u8>(len + 1));
  // Counting starts only after CheckEntry has set the count to 1 for the point, so digits before
  // the point leave it at 0.
  if (decimals != 0) WM_EntryDecimals.set(static_cast<u8>(decimals + 1));
  DisplayEntry();
  return 1;
}

int CheckHexEntry() {
  if (WM_EntryLen.get() < 2) return 0;
  char* e = entry_text();
  auto hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
  };
  if (!hex(e[ENTRY_SIZE - 2]) || !hex(e[ENTRY_SIZE - 1])) return 0;
  u8 value = 0;
  AsciToHex(&value, e + ENTRY_SIZE - 1, 1);
  // The value of the last two characters goes into the place of the first of them. The second is
  // still there, and CheckEntry removes it with backspace, so "41" ends as the single character
  // 0x41.
  e[ENTRY_SIZE - 2] = static_cast<char>(value);
  WM_EntryAlpha.set(1);
  return 1;
}

namespace {

// Removes the last character of the entry. The decimal count follows the characters, so
// that the number GetEntry reads is always the one shown (a removed point clears it).
void backspace() {
  u8 len = WM_EntryLen.get();
  if (len == 0) return;
  char* e = entry_text();
  char removed = e[ENTRY_SIZE - 1];
  // The text moves back to the right and a blank enters at the left. When the last character goes,
  // the final place is blank rather than 0; GetEntry reads a blank as 0.
  std::memmove(e + 1, e, ENTRY_SIZE - 1);
  e[0] = ' ';
  WM_EntryLen.set(static_cast<u8>(len - 1));
  u8 decimals = WM_EntryDecimals.get();
  // For "1.25" the count is 3. Removing 5 and 2 brings it to 1, and removing the point sets it to
  // 0, so a new point is accepted.
  if (decimals != 0) WM_EntryDecimals.set(removed == '.' ? 0 : static_cast<u8>(decimals - 1));
}

}  // namespace

int GetEntry() {
  u8 len = WM_EntryLen.get();
  if (len > ENTRY_DIGITS) {
    // A too long entry fails with 0 only in R and M, outside text entry and screen mode 4.
    // Otherwise it succeeds as an entry without a number. WM_EntryBcd keeps its old value on these
    // early returns, so it must not be used after them.
    if (lock_r_or_m() && !text_entry() && WM_CrtMode.get() != 4) return 0;
    WM_EntryNumber.set(ENTRY_NO_NUMBER);
    return 1;
  }
  if (WM_EntryAlpha.get() != 0) {
    WM_EntryNumber.set(ENTRY_NO_NUMBER);
    return 1;
  }
  // The last 16 characters as digits, the point taken out (a 0 enters at the left).
  const char* e = entry_text() + (ENTRY_SIZE - ENTRY_DIGITS);
  char digits[ENTRY_DIGITS];
  int n = ENTRY_DIGITS;
  int after_point = -1;
  // Runs from the right, so the digits found when the point turns up are the decimals: "12.34"
  // gives after_point 2 and the digits 1234. Blanks count as 0.
  for (int i = ENTRY_DIGITS - 1; i >= 0; --i) {
    if (e[i] == '.' && after_point < 0) {
      after_point = ENTRY_DIGITS - 1 - i;
      continue;
    }
    digits[--n] = e[i] >= '0' && e[i] <= '9' ? e[i] : '0';
  }
  while (n > 0) digits[--n] = '0';
  Bcd value = ZERO;
  for (int i = 0; i < ENTRY_DIGITS; ++i) {
    int d = digits[ENTRY_DIGITS - 1 - i] - '0';
    // The lowest two digits go into b[1], the even places in the low half of a byte: 1234 gives
    // b[1] = 0x34 and b[2] = 0x12.
    value.b[1 + i / 2] = static_cast<u8>(value.b[1 + i / 2] | (i % 2 == 0 ? d : d << 4));
  }
  bool with_point = WM_EntryDecimals.get() != 0 && after_point >= 0;
  if (with_point) value.b[0] = static_cast<u8>(after_point);
  StoreBcd(WM_EntryBcd, value);
  // An entry with a point has its value in WM_EntryBcd alone. A whole number is also stored in
  // WM_EntryNumber when it is below MAXLONG.
  if (with_point)
    WM_EntryNumber.set(ENTRY_NO_NUMBER);
  else
    WM_EntryNumber.set(BcdCompare(value, MAXLONG) < 0 ? BcdDWord(value) : ENTRY_NO_NUMBER);
  return 1;
}

int EntryIsNumber() {
  return WM_EntryAlpha.get() == 0 && WM_EntryLen.get() <= ENTRY_DIGITS ? 1 : 0;
}

// Shows the entry as an amount, right-aligned; out needs width + 1 bytes. With two decimals "5" is
// shown as 0.05 and "1234" as 12.34, with a comma when the option is off. A text wider than the
// field loses its left end.
void DisplayDeciEntry(char* out, int width) {
  int decimals = Param(P_AMT_DECIMALS) & 7;
  const char* e = entry_text();
  int len = WM_EntryLen.get();
  char text[ENTRY_SIZE + 10];
  int n = 0;
  // Digits of the entry with leading zeros up to decimals + 1 digits, the mark before the
  // last `decimals` of them.
  int digits = std::max(len, decimals + 1);
  for (int i = 0; i < digits; ++i) {
    int from = ENTRY_SIZE - digits + i;
    char c = from >= ENTRY_SIZE - len ? e[from] : '0';
    if (i == digits - decimals && decimals != 0) text[n++] = Option(OPT_DECIMAL_POINT) ? '.' : ',';
    text[n++] = c;
  }
  std::memset(out, ' ', static_cast<std::size_t>(width));
  int shown = std::min(n, width);
  std::memcpy(out + width - shown, text + n - shown, static_cast<std::size_t>(shown));
  out[width] = 0;
}

void DisplayEntry() {
  const char* e = entry_text();
  u16 crt = WM_CrtMode.get();
  if (crt == 3 || crt == 4) {
    // The entry shows under the cursor line while it is typed; an empty entry gives that
    // line back.
    if (WM_EntryLen.get() == 0) {
      CrtShowRow(WM_CrtCursor.get() + 1);
      return;
    }
    char line[PROG_LINE_WIDTH + 1];
    std::memcpy(line, e + ENTRY_SIZE - PROG_LINE_WIDTH, PROG_LINE_WIDTH);
    line[PROG_LINE_WIDTH] = 0;
    DisplayLine(20, WM_CrtCursor.get() + 1, line);
    return;
  }
  char shown[ENTRY_SIZE + 1];
  std::memcpy(shown, e, ENTRY_SIZE);
  shown[ENTRY_SIZE] = 0;
  int len = WM_EntryLen.get();
  // Masking is decided first, so neither the amount form nor the right-to-left form can bring back
  // the typed text. Only the typed places become stars, so the length of the entry stays visible.
  bool masked = (WM_AsciiMode.get() & SECRET_ENTRY) != 0 ||
                ((AM_ClerkOption.get() & CLERK_OPT_IDENTITIES) != 0 &&
                 Option(OPT_MASK_WITHOUT_CLERK) && WM_ClerkNo.get() == 0);
  char line1[LINE_WIDTH + 1], line2[LINE_WIDTH + 1];
  if (masked) {
    std::memset(shown + ENTRY_SIZE - len, '*', static_cast<std::size_t>(len));
  } else if (Option(OPT_AMOUNT_ENTRY) && WM_EntryAlpha.get() == 0 && WM_EntryDecimals.get() == 0 &&
             len <= ENTRY_DIGITS) {
    // The end mark lands on shown[64], the extra byte of the copy. The part to the left is then
    // blanked, because the raw digits in it would repeat the amount.
    DisplayDeciEntry(shown + ENTRY_SIZE - LINE_WIDTH, LINE_WIDTH);
    std::memset(shown, ' ', ENTRY_SIZE - LINE_WIDTH);
  } else if (WM_EntryAlpha.get() != 0 &&
             (Option(OPT_RIGHT_TO_LEFT) || Option(OPT_RIGHT_TO_LEFT_TEXT))) {
    // The conversion works on the copy, so E_Buf keeps the characters in the order they were
    // typed.
    ConvertEntry2Arab(shown + ENTRY_SIZE - len, len, 0);
  }
  // The two lines together show the last 60 characters, the newest at the right end of the second
  // line. The external display gets the last 40 in the same way.
  const char* last60 = shown + ENTRY_SIZE - 2 * LINE_WIDTH;
  std::memcpy(line1, last60, LINE_WIDTH);
  std::memcpy(line2, last60 + LINE_WIDTH, LINE_WIDTH);
  line1[LINE_WIDTH] = line2[LINE_WIDTH] = 0;
  PutsO(line1, line2);
  if (OperatorDisplayTrace != nullptr) OperatorDisplayTrace(line1, line2);
  char ex1[EX_LINE_WIDTH + 1], ex2[EX_LINE_WIDTH + 1];
  std::memcpy(ex1, shown + ENTRY_SIZE - 2 * EX_LINE_WIDTH, EX_LINE_WIDTH);
  std::memcpy(ex2, shown + ENTRY_SIZE - EX_LINE_WIDTH, EX_LINE_WIDTH);
  ex1[EX_LINE_WIDTH] = ex2[EX_LINE_WIDTH] = 0;
  ExOperDisplay(ex1, ex2);
}

namespace {

// The CLEAR key: clears the error, the entry and every pending key state.
void clear_key() {
  // The error is saved before it is cleared, because the PIN pad cancel below and the condiment
  // prompts at the end both depend on it.
  u16 error = ErrorNumber.get();
  bool had_error = error != 0;
  WM_PaperProblem.set(0);
  // With the hold option on, the scale error survives CLEAR unless CheckManager allows it;
  // CheckEntry then keeps refusing function keys.
  if (!Option(OPT_HOLD_SCALE_ERROR) || CheckManager(256) != 0) WM_ScaleError.set(0);
  u16 pending = PendingError(error);
  if (pending == ERR_EFT_NOT_ACCEPTED || pending == ERR_USER_BREAK) Verifone_Pin(2, nullptr);
  WM_LevelShift.set(0);
  ErrorNumber.set(0);
  WM_MultiplyCount.set(0);
  WM_ItemRepeat.set(0);
  WM_KeyShift.set(0);
  u8 corr = WM_CorrMode.get();
  // Correction modes 7 and 8 stay in force while condiments are pending; otherwise CLEAR ends the
  // correction.
  if (!((corr == 7 || corr == 8) && WM_CondiState.get() != 0)) WM_CorrMode.set(0);
  WM_ForeignCurr.set(0);
  WM_TenderKeep.set(0);
  WM_Byte57921.set(0);
  FipProcessing(KeyCode.get(), 0, 0, 0);
  WM_TareSet.set(0);
  u8 bal = WM_BalState.get();
  // In an open sale balance state 7 goes back to 2. Without a sale, states 1 and 7 end, and the
  // active correction and no-count flags are dropped too.
  if (WM_TransState.get() != 0) {
    if (bal == 7) WM_BalState.set(2);
  } else {
    if (bal == 1 || bal == 7) WM_BalState.set(0);
    WM_ActiveCorr.set(0);
    WM_NoCount.set(0);
  }
  if (WM_SeatDone.get() != 4 && WM_SaleMode.get() == 0) WM_SplitState.set(0);
  ClearEntry();
  u8 prog = WM_ProgNumber.get();
  u8 easy = WM_EasyProg.get();
  bool text_ended = false;
  if (prog == 0) {
    if (easy != 0) {
      DisplayEasyMode();
      if (easy == 3 || easy == 4 || easy == 20) {
        set_ascii_bits(TEXT_ENTRY, true);
        ReDrawKey();
      }
    } else {
      if (WM_TransState.get() == 0 && Option(OPT_CLEAR_CUSTOMER)) {
        {
          // The block ends the guard's life, so the printer selection is restored before ExCustCmd
          // runs.
          PrinterSelectionGuard keep;
          PrinterSelection.set(2);
          OutPutStr("");
        }
        ExCustCmd(0);
      }
      // Text mode is noted before its bit is cleared, since CheckCondiments below is told whether
      // CLEAR ended an error or a text entry (3) or neither (2).
      text_ended = text_entry();
      set_ascii_bits(TEXT_ENTRY | SECRET_ENTRY, false);
      if (Option(OPT_ON_SCREEN_KEYBOARD) && (KeyPadDown & 1) != 0) POS_qwerty(3, 0);
      DisplayEntry();
    }
  } else if (prog < 255) {
    CrtSelection(0, 5);
  } else {
    FiscalCmd(2);
  }
  CrtStatus();
  // Programming and easy mode do not reach the DisplayEntry call above, so the external display is
  // given the cleared entry here.
  if (prog != 0 || easy != 0) {
    const char* e = entry_text();
    char ex1[EX_LINE_WIDTH + 1], ex2[EX_LINE_WIDTH + 1];
    std::memcpy(ex1, e + ENTRY_SIZE - 2 * EX_LINE_WIDTH, EX_LINE_WIDTH);
    std::memcpy(ex2, e + ENTRY_SIZE - EX_LINE_WIDTH, EX_LINE_WIDTH);
    ex1[EX_LINE_WIDTH] = ex2[EX_LINE_WIDTH] = 0;
    ExOperDisplay(ex1, ex2);
  }
  if (lock_r_or_m()) {
    POS_WinMessage(0, nullptr, nullptr);
    CheckCondiments(had_error || text_ended ? 3 : 2);
  } else {
    ReDrawKey();
    JLiteScreen();
  }
}

}  // namespace

// Returns 1 when the key has been dealt with here, even if it was refused with an error, and 0
// when the caller still has to carry out its function.
int CheckEntry(u16 code) {
  if (code >= CODE_CHAR_FIRST && code <= CODE_CHAR_LAST) {
    u8 c = static_cast<u8>(code);
    bool digit = c >= '0' && c <= '9';
    // SHIFT adds 32 to a character that is not a digit, so A (65) becomes a (97). The limit of 223
    // keeps the sum within a byte.
    if (!digit && (WM_AsciiMode.get() & SHIFT) != 0 && c <= 255 - 32) c = static_cast<u8>(c + 32);
    if (KeyToE_Buf(c) != 0) {
      // The entry is marked as text only after the character was accepted, so a refused key does
      // not turn a number into text.
      if (!digit) WM_EntryAlpha.set(1);
      IDR_checkAccount(c);
    }
    return 1;
  }
  switch (code) {
    case CODE_SHIFT: {
      WM_AsciiMode.set(static_cast<u8>(WM_AsciiMode.get() ^ SHIFT));
      u8 prog = WM_ProgNumber.get();
      if (prog >= 1 && prog <= 99) ReDrawKey();
      return 1;
    }
    case CODE_BACKSPACE:
    case CODE_HEX:
      // A hex key without two valid hex characters before it changes nothing. After a conversion
      // the shared backspace step removes the second character of the pair.
      if (code == CODE_HEX && CheckHexEntry() == 0) return 1;
      backspace();
      DisplayEntry();
      return 1;
    case CODE_POINT: {
      if (WM_EntryDecimals.get() != 0) {
        ErrorNumber.set(ERR_INVALID_ENTRY);
        return 1;
      }
      if (KeyToE_Buf('.') == 0) return 1;
      // In R and M outside text entry the point starts the decimal count and the entry stays a
      // number; elsewhere it makes the entry a text. This follows KeyToE_Buf, which would
      // otherwise count the point twice.
      if (lock_r_or_m() && !text_entry())
        WM_EntryDecimals.set(1);
      else
        WM_EntryAlpha.set(1);
      return 1;
    }
    case CODE_00:
    case CODE_000:
      // Stops at the first refused zero, so a nearly full entry keeps the zeros that still fitted.
      for (int i = 0; i < (code == CODE_00 ? 2 : 3); ++i)
        if (KeyToE_Buf('0') == 0) break;
      return 1;
    case CODE_CLEAR:
      clear_key();
      return 1;
    default:
      break;
  }
  // Entry keys and CLEAR have returned before this point, so a held scale error blocks the
  // remaining function keys, except the clerk keys.
  if (Option(OPT_HOLD_SCALE_ERROR) && ErrorNumber.get() == 0 && WM_ScaleError.get() != 0 &&
      !(code >= CODE_CLERK_BASE && code <= CODE_CLERK_LAST)) {
    ErrorNumber.set(ERR_WEIGHT_DIFFERENCE);
    return 1;
  }
  return 0;
}

// --- Screens ------------------------------------------------------------------------------

void JLiteScreen() {
  if (!Option(OPT_SIMPLE_SCREEN) || lock_r_or_m()) return;
  // C_KeyNo is 0 only while the screen is rebuilt and is put back afterwards; KeyCode stays at 13.
  u16 saved = C_KeyNo;
  C_KeyNo = 0;
  u8 lock = LockPosition.get();
  if (lock == LOCK_X || lock == LOCK_Z) {
    POS_WinMessage(0, nullptr, nullptr);
    KeyCode.set(13);
    CrtSelection(13, 0);
  }
  C_KeyNo = saved;
}

void DisplayEasyMode() {
  char text[4] = {' ', ' ', ' ', 0};
  DWordToAsci(text, WM_EasyProg.get(), 3);
  PrinterSelectionGuard keep;
  PrinterSelection.set(1);
  OutPutStr(text);
}

// --- Programming the keyboard levels ------------------------------------------------------

namespace {

constexpr int PROG_TOUCH_LAYOUTS = 49;  // program number of the touch-layout editor
constexpr int KEY_TEXT_SIZE = 30;       // characters of a key text
constexpr int KEY_RECORD_TEXT = 5;      // the text's place in the key record
constexpr int LINES_PER_KEY = 3;
constexpr int PLU_CODE_MIN_LENGTH = 6;  // a longer entry is a PLU code

// One editor serves keyboard levels and touch layouts; the helpers below use this pair to choose
// the file and the limits.
struct Editor {
  bool touch;
  int count;  // levels or layouts
};

Editor editor() {
  bool touch = WM_ProgNumber.get() == PROG_TOUCH_LAYOUTS;
  return {touch, touch ? AM_TouchLayout.get() : AM_KeyboardCount.get()};
}

// Level or layout n can be programmed: 1 to the count (a single key table counts as level 1).
bool valid_level(const Editor& ed, u32 n) {
  // The comparison is made on the unsigned number, so a huge entry is refused before ProgKeyBoard
  // narrows it to int and u16.
  return n >= 1 && (n <= static_cast<u32>(ed.count) || (!ed.touch && n == 1));
}

// The record of level or layout n, 0 when there is none (a single key table has none).
u64 record_of(const Editor& ed, int n) {
  return ed.touch ? touch_record(n) : level_record(n);
}

// The place of key k's code of level or layout n in the data memory: in the layout's or
// level's record, or for keys 128-255 of a level in its second table; 0 when that record or
// table does not exist.
u64 key_code_place(const Editor& ed, int n, int k) {
  // The code follows the 26 name bytes: key 5 lies at record + 36. Key 130 of a level is at offset
  // 4 of its second table.
  if (ed.touch || k < 128) {
    const u64 record = ed.touch ? touch_record(n) : level_record(n);
    return record != 0 ? record + LEVEL_NAME_SIZE + 2 * k : 0;
  }
  const u64 table = second_table(n);
  return table != 0 ? table + 2 * (k - 128) : 0;
}

// A single key table (one level, no layouts) keeps its codes in AM.
bool single_table(const Editor& ed) {
  return !ed.touch && ed.count <= 1;
}

// A key without a place in the data memory reads as code 0.
u16 key_code(const Editor& ed, int n, int k) {
  if (single_table(ed)) return table_code(key_index(k));
  u8 code[2] = {};
  if (const u64 at = key_code_place(ed, n, k); at != 0) read_at(at, code, 2);
  return LoadLe<u16>(code);
}

bool store_key_code(const Editor& ed, int n, int k, u16 value) {
  if (single_table(ed)) {
    // WriteTKey applies the position map itself, so k is passed on unmapped.
    WriteTKey(k, value);
    return true;
  }
  u8 code[2];
  StoreLe<u16>(code, value);
  const u64 at = key_code_place(ed, n, k);
  return at != 0 && write_at(at, code, 2);
}

// The entry as a text (its last WM_EntryLen characters), NUL-ended in `out` (65 bytes).
void entry_as_text(char* out) {
  int len = WM_EntryLen.get();
  std::memcpy(out, entry_text() + ENTRY_SIZE - len, static_cast<std::size_t>(len));
  out[len] = 0;
}

// Takes the entry as a key's function code: a number 0-65535, or with PLU codes (PLUs
// exist and the PLU file holds codes) an entry of 6 or more characters as the code of a
// PLU. 0 with error 1 or 4.
bool entry_code(u16& value) {
  // Relies on GetEntry having filled WM_EntryBcd and WM_EntryNumber for this entry. A shorter
  // entry is taken as a plain function code even when PLU codes are in use.
  if (WM_EntryLen.get() >= PLU_CODE_MIN_LENGTH && AM_PluCount.get() != 0 &&
      AM_PluCodeLen.get() != 0 && WM_EntryAlpha.get() == 0) {
    u32 index = FindPluIndex(0, 0, LoadBcd(WM_EntryBcd));
    // The code 10000 + index must fit in 16 bits, so an index above 55535 is refused like an
    // unknown PLU. Index 123 gives code 10123.
    if (index == 0 || index > 65535 - 10000) {
      ErrorNumber.set(ERR_INVALID_ARTICLE);
      return false;
    }
    value = static_cast<u16>(10000 + index);
    return true;
  }
  u32 n = WM_EntryNumber.get();
  if (n > 65535) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return false;
  }
  value = static_cast<u16>(n);
  return true;
}

}  // namespace

// Mode 2 selects the level or layout in the entry, mode 3 only tests whether the line exists, and
// mode 1 stores the entry before showing the line. The result is 0 for a refused entry or a line
// out of range, 2 for a line without a record behind it, and 1 otherwise.
int ProgKeyBoard(int mode, char* text, int line) {
  Editor ed = editor();
  bool entry = WM_EntryLen.get() != 0;
  u32 n =
      mode == 2 || (mode == 1 && line == 0 && entry) ? WM_EntryNumber.get() : WM_ProgRecNo.get();
  if (!valid_level(ed, n)) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  int level = static_cast<int>(n);
  if (mode == 2) {
    WM_ProgRecNo.set(static_cast<u16>(n));
    return 1;
  }
  int per_key = ed.touch ? 1 : LINES_PER_KEY;
  int last_line = 1 + per_key * KEYS;
  if (line < 0 || line > last_line) return 0;
  int k = line < 2 ? -1 : (line - 2) / per_key;
  int kind =
      line < 2 ? line : 2 + (line - 2) % per_key;  // 0 number, 1 name, 2 code, 3 text, 4 info
  u64 record = record_of(ed, level);
  u8* key_record = kind >= 3 ? KeyRecordPtr(level - 1, k + 1) : nullptr;
  if ((kind == 1 && record == 0) || (kind >= 3 && key_record == nullptr)) return 2;
  if (mode == 3) return 1;

  bool take = mode == 1 && entry;
  Bcd shown = ZERO;
  char value_text[ENTRY_SIZE + 1] = {};
  ProgField field{PROG_KIND_NUMBER, PROG_LABEL_IN_LINE, 0, text, static_cast<u8>(take), &shown};
  if (text != nullptr && kind != 0) {
    static constexpr const char* kCaptions[] = {"", "Name", "Code", "Text", "Info"};
    if (kind == 1)
      std::snprintf(text, PROG_LINE_WIDTH + 1, "%s", kCaptions[kind]);
    else
      std::snprintf(text, PROG_LINE_WIDTH + 1, "Key %d %s", k + 1, kCaptions[kind]);
  }
  // Each case stores the entry first and then reads the value back, so the line shows what is
  // really stored.
  switch (kind) {
    case 0:
      if (take) {
        WM_ProgRecNo.set(static_cast<u16>(n));
        return 1;
      }
      field.kind = PROG_KIND_RECORD;
      field.label = LABEL_KEYBOARD;
      DWordBcd(shown, n);
      break;
    case 1: {
      u8 name_length = ed.touch ? AM_TouchLayoutNameLen.get() : AM_KeyboardNameLen.get();
      if (take) {
        char typed[ENTRY_SIZE + 1];
        entry_as_text(typed);
        if (std::strlen(typed) > std::min<u32>(name_length, LEVEL_NAME_SIZE - 1)) {
          ErrorNumber.set(ERR_INVALID_ENTRY);
          return 0;
        }
        // The name is written as a full 26 bytes padded with zeros, so nothing of a longer old
        // name remains.
        char name[LEVEL_NAME_SIZE] = {};
        std::memcpy(name, typed, std::strlen(typed));
        write_at(record, name, LEVEL_NAME_SIZE);
      }
      read_name(record, name_length, level, value_text);
      field.kind = PROG_KIND_TEXT;
      field.value = value_text;
      break;
    }
    case 2: {
      u16 value = 0;
      if (take && (!entry_code(value) || !store_key_code(ed, level, k, value))) {
        // An error already set by entry_code is kept; this one covers a key without a place in the
        // data memory.
        if (ErrorNumber.get() == 0) ErrorNumber.set(ERR_INVALID_ENTRY);
        return 0;
      }
      DWordBcd(shown, key_code(ed, level, k));
      break;
    }
    case 3:
      if (take) {
        char typed[ENTRY_SIZE + 1];
        entry_as_text(typed);
        if (std::strlen(typed) > KEY_TEXT_SIZE) {
          ErrorNumber.set(ERR_INVALID_ENTRY);
          return 0;
        }
        // Clears 31 bytes, the text and its end mark, so a shorter text leaves no rest of the old
        // one.
        std::memset(key_record + KEY_RECORD_TEXT, 0, KEY_TEXT_SIZE + 1);
        std::memcpy(key_record + KEY_RECORD_TEXT, typed, std::strlen(typed));
        POS_Update_2 = 1;
      }
      std::memcpy(value_text, key_record + KEY_RECORD_TEXT, KEY_TEXT_SIZE);
      field.kind = PROG_KIND_TEXT;
      field.value = value_text;
      break;
    default: {
      if (take) {
        char typed[ENTRY_SIZE + 1];
        entry_as_text(typed);
        if (POS_KeyInfo(key_record, typed) == 0) return 0;
        POS_Update_2 = 1;
      }
      char* p = value_text;
      // Eight bytes are enough for each part: the longest is 65535 with a blank and the end mark.
      p += std::snprintf(p, 8, "%u ", key_record[0]);
      p += std::snprintf(p, 8, "%u ", LoadLe<u16>(key_record + 1));
      std::snprintf(p, 8, "%u", LoadLe<u16>(key_record + 3));
      field.kind = PROG_KIND_TEXT;
      field.value = value_text;
      break;
    }
  }
  GetProgInfo(&field);
  return 1;
}
