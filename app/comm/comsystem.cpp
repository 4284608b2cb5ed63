// The system tables as PC-link text records (see comfile.h): receipt lines, key records,
// keyboard and touch layouts, configuration, parameters, options, texts and endorsements.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/comm/comfile.h"
#include "app/comm/comfile_internal.h"
#include "app/comm/comm.h"
#include "app/comm/computer.h"
#include "app/comm/comrecord.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/datetime.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/main.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/condiment.h"
#include "app/engine/correction.h"
#include "app/engine/depart.h"
#include "app/engine/discount.h"
#include "app/engine/error.h"
#include "app/engine/group.h"
#include "app/engine/keyboard.h"
#include "app/engine/macro.h"
#include "app/engine/records.h"
#include "app/engine/tbuffer.h"
#include "app/files/files.h"
#include "app/files/menu.h"
#include "app/files/modifier.h"
#include "app/files/pora.h"
#include "app/guest/guest.h"
#include "app/reports/reports.h"
#include "app/reports/totals.h"

using namespace comf;

namespace comf {

// Moves the register's set-up tables over the PC link, one record per call. Each function turns a
// record number into a place in memory and then runs one list of field calls, whose direction
// argument decides whether the fields are read or written. When writing, the number runs through
// the whole table and is split into keys such as screen and key, which go out first. When reading,
// the number is the record's first key and a second key is taken from ComBuf. The cursor of ComBuf
// is shared, so the order of the calls is the wire format.
constexpr u32 LINES_PER_BLOCK = AM_LINES_PER_BLOCK;
// A key record holds one byte at 0, two colour words at 1 and 3, and 30 characters of text from 5.
constexpr u32 KEY_TEXT = 5, KEY_TEXT_CHARS = 30;
constexpr int KEY_ROWS_156 = 12, KEYS_PER_ROW_156 = 13;
constexpr int KEY_ROWS = 16, KEYS_PER_ROW = 8;
constexpr u32 LEVEL_CODES = 26;  // the key codes of a level or layout record behind its name
constexpr u32 TOUCH_ROWS = 12;
// Record n covers parameters 32 * (n - 1) + 1 to 32 * n: record 2 holds 33-64, record 8 ends with
// 256.
constexpr int PARAMETER_RECORDS = 8, PARAMS_PER_RECORD = 32;
constexpr int OPTION_RECORDS = 32, OPTION_BYTES_PER_RECORD = 4;
constexpr u32 TEXT_RECORDS = 128;
// An endorsement is two flag bytes followed by lines of 41 bytes: 40 characters of text, then the
// style byte at index 40.
constexpr u32 ENDORSE_FLAGS = 2, ENDORSE_LINE = 41, ENDORSE_TEXT = 40;
constexpr u32 ENDORSE_LINE_LENGTH = AM_DESC_ENDORSEMENT + 4,
              ENDORSE_LINES = AM_DESC_ENDORSEMENT + 5;

// Files 8-11: line n of the receipt header, receipt trailer, slip header and slip trailer:
// its style byte, then its text (at most 40 characters: the byte behind them ends the text).
int receipt_line(int dir, int file, int record) {
  // As an unsigned number a negative record becomes very large, so the range test below refuses it
  // too.
  const u32 n = static_cast<u32>(record);
  if (n < 1 || n > LINES_PER_BLOCK) return FILE_RECORD_END;
  u8* line = AmReceiptLine(file - 8, static_cast<int>(n - 1));
  if (line == nullptr) return FILE_RECORD_END;
  RW_ByteComBuf(dir, line[AM_LINE_STYLE], 1);
  rw_text(dir, line, AM_LINE_TEXT, AM_LINE_TEXT + 1);
  // Only reading alters the line, so only then is the change announced.
  if (dir == DIR_READ) {
    AmChanged();
    POS_Update_2 = 1;
  }
  return FILE_RECORD_DONE;
}

// A stored count of 0 or above KEY_SCREENS counts as one screen, so the first screen can still be
// reached.
u32 key_screens() {
  const u32 n = AM_KeyboardCount.get();
  return n >= 1 && n <= KEY_SCREENS ? n : 1;
}

void rw_key_record(int dir, u8* rec) {
  RW_ByteComBuf(dir, rec[0], 1);
  // The colours lie at odd offsets, so they are copied through a local word. An empty or invalid
  // field returns 0 and the stored colour stays.
  for (u32 at : {1u, 3u}) {
    u16 colour = LoadLe<u16>(rec + at);
    if (RW_WordComBuf(dir, colour, 1) != 0 && dir == DIR_READ) StoreLe<u16>(rec + at, colour);
  }
  rw_text(dir, rec + KEY_TEXT, KEY_TEXT_CHARS, KEY_TEXT_CHARS);
}

// File 12: the key records, 101 per key screen; on the wire the screens are numbered 0 for
// the first and 2, 3, ... for the others (1 also names the first).
int key_texts(int dir, int, int record) {
  const u32 n = static_cast<u32>(record);
  if (dir == DIR_WRITE) {
    const u32 screens = key_screens();
    // The number just behind the last key gives the end mark: with two screens of 101 keys that is
    // record 203.
    if (n == KEYS_PER_SCREEN * screens + 1) {
      CopyWordComBuf(0);  // the end mark "12;0": the PC writes the key texts with it
      return FILE_RECORD_DONE;
    }
    if (n < 1 || n > KEYS_PER_SCREEN * screens) return FILE_RECORD_END;
    // With 101 keys per screen, record 102 is screen 1, key 1, and goes out with the keys "1;2;".
    const u32 screen = (n - 1) / KEYS_PER_SCREEN, key = (n - 1) % KEYS_PER_SCREEN + 1;
    u8* rec = KeyRecordPtr(static_cast<int>(screen), static_cast<int>(key));
    if (rec == nullptr) return FILE_RECORD_END;
    CopyWordComBuf(static_cast<u16>(key));
    CopyWordComBuf(static_cast<u16>(screen == 0 ? 0 : screen + 1));
    rw_key_record(DIR_WRITE, rec);
    return FILE_RECORD_DONE;
  }
  if (n == 0) return FILE_RECORD_DONE;  // the end mark
  // An empty screen field leaves this 0, which names the first screen.
  u16 wire = 0;
  RW_WordComBuf(DIR_READ, wire, 1);
  if (wire > key_screens()) return FILE_RECORD_END;
  // Wire numbers 0 and 1 give screen 0, and 2 gives screen 1. The limit above therefore compares
  // the wire number itself with the count of screens.
  const int screen = wire <= 1 ? 0 : wire - 1;
  // When reading, n is the key within its screen and not a running number, so the limit is one
  // screen.
  if (n > KEYS_PER_SCREEN) return FILE_RECORD_END;
  u8* rec = KeyRecordPtr(screen, static_cast<int>(n));
  if (rec == nullptr) return FILE_RECORD_END;
  rw_key_record(DIR_READ, rec);
  return FILE_RECORD_DONE;
}

int parameters(int dir, int, int record) {
  const u32 n = static_cast<u32>(record);
  if (n < 1 || n > PARAMETER_RECORDS) return FILE_RECORD_END;
  for (int i = 1; i <= PARAMS_PER_RECORD; ++i) {
    const int p = PARAMS_PER_RECORD * static_cast<int>(n - 1) + i;
    // Writing sends this copy. Reading stores it only when the field held a valid value, so an
    // empty field keeps the parameter.
    u8 v = Param(p);
    if (RW_ByteComBuf(dir, v, 1) != 0 && dir == DIR_READ) SetParam(p, v);
  }
  // A new PC-link port takes effect once this record has been answered.
  if (dir == DIR_READ && n == 1) COMP_port = Param(P_COM_PORT);
  return FILE_RECORD_DONE;
}

int options(int dir, int, int record) {
  const u32 n = static_cast<u32>(record);
  if (n < 1 || n > OPTION_RECORDS) return FILE_RECORD_END;
  // Records 1-16 cover the 64 bytes from AM_SysOption and records 17-32 the 64 bytes from
  // AM_SysOption2: record 17 starts at byte 0 of the second block.
  u8* bytes = n <= OPTION_RECORDS / 2
                  ? AM_SysOption.ptr() + OPTION_BYTES_PER_RECORD * (n - 1)
                  : AM_SysOption2.ptr() + OPTION_BYTES_PER_RECORD * (n - 1 - OPTION_RECORDS / 2);
  for (int i = 0; i < OPTION_BYTES_PER_RECORD; ++i) RW_OptionComBuf(dir, bytes[i]);
  if (dir == DIR_READ) AmChanged();
  return FILE_RECORD_DONE;
}

// Files 18-20: the captions, error texts and messages of TM.
int texts(int dir, int file, int record) {
  const u32 n = static_cast<u32>(record);
  if (n < 1 || n > TEXT_RECORDS) return FILE_RECORD_END;
  const TextKind kind = file == PCFILE_CAPTIONS      ? TextKind::Caption
                        : file == PCFILE_ERROR_TEXTS ? TextKind::Error
                                                     : TextKind::Message;
  // Error texts are numbered from 1 and the other kinds from 0, so record 1 is error text 1 but
  // caption 0.
  u8* rec = TmRecord(kind, static_cast<int>(kind == TextKind::Error ? n : n - 1));
  if (rec == nullptr) return FILE_RECORD_END;
  const u32 size = TmRecordSize(kind);
  rw_text(dir, rec, size - 1, size);
  return FILE_RECORD_DONE;
}

// Moves `length` bytes between `bytes` and the data memory at `at` (store false: from the
// data memory); false outside the data memory, nothing moved then.
bool data_bytes(bool store, u64 at, u8* bytes, u16 length) {
  // The sum is formed in 64 bits and tested before the place is narrowed to 32 bits, so a large
  // place cannot wrap round into the memory.
  if (MemPtr == nullptr || at + length > DATA_MEM_SIZE) return false;
  DataOffsetGuard keep;
  // ReadData and WriteData get no place as an argument: they work from DataOffset, which must be
  // set before the call.
  DataOffset = static_cast<u32>(at);
  return (store ? WriteData(bytes, length) : ReadData(bytes, length)) == length;
}
constexpr bool LOAD = false, STORE = true;

// The key index of keyboard position p of a row.
int key_index(int p) {
  return AM_TermModel.get() == 3 && p < static_cast<int>(KMap156.size()) ? KMap156[p] : p;
}

// The place of key k's code in keyboard layout `layout` (levels of the keyboard file), 0
// where it has none.
u64 level_code_place(int layout, int k) {
  // The first 128 codes stand in the level record behind its 26 leading bytes, the others in a
  // second table without such a lead. Key 5 is at rec + 36, key 130 at second + 4.
  if (k < 128) {
    const u64 rec = KeyboardLevelPlace(layout);
    return rec != 0 ? rec + LEVEL_CODES + 2 * static_cast<u64>(k) : 0;
  }
  const u64 second = KeyboardSecondPlace(layout);
  return second != 0 ? second + 2 * static_cast<u64>(k - 128) : 0;
}
}  // namespace comf

// One key code as a field. A code above CODE_PLU_BASE stands for a PLU by its index; in code mode
// it travels as "B" and the PLU's own code, which is looked up again on reading. Other codes
// travel as plain numbers. Returns 0 when reading brings no usable field, and the caller then
// keeps the code it has.
int RW_KeyCode(int direction, u16& code) {
  if (direction == DIR_WRITE) {
    // ReadPluIndex leaves the PLU's code in WM_PluCode, which other code shares, so the old
    // content is put back after either branch.
    const Bcd kept = LoadBcd(WM_PluCode);
    if (code > CODE_PLU_BASE && code_mode() && ReadPluIndex(code - CODE_PLU_BASE) != 0) {
      Bcd c = LoadBcd(WM_PluCode);
      c.b[0] = 0;
      char digits[40];
      char* last = digits + sizeof digits - 1;
      *last = 0;
      const char* first = BcdAsci(last - 1, c, 0, digits);
      char out[sizeof digits + 1] = "B";
      std::strcat(out, first);
      CopyComBuf(out);
    } else {
      CopyWordComBuf(code);
    }
    StoreBcd(WM_PluCode, kept);
    return 1;
  }
  char field[COMBUF_DATA_SIZE + 1];
  if (R_FieldComBuf(field, COMBUF_DATA_SIZE) == 0) return 0;
  const char* p = field;
  while (*p == ' ') ++p;
  // A field of blanks counts as empty and is not reported as invalid.
  if (*p == 0) return 0;
  auto refused = [] {
    ComRefuse();
    return 0;
  };
  if (*p == 'B' || *p == 'b') {
    Bcd c;
    if (AsciBcd(p + 1, c) == 0) return refused();
    // The error number is put back after the lookup, so an unknown PLU leaves no error behind.
    const u16 error = ErrorNumber.get();
    const u32 n = code_mode() ? FindPluIndex(PLU_CALLER_PC, 0, c) : 0;
    ErrorNumber.set(error);
    // A PLU that is not found, or whose index would pass 65535 with the base added, gives code 0.
    // The result is still 1, so the caller stores that 0 over the old code.
    code = n != 0 && n <= 0xFFFFu - CODE_PLU_BASE ? static_cast<u16>(CODE_PLU_BASE + n) : 0;
    return 1;
  }
  u32 v = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9'; ++p, ++digits) v = v * 10 + static_cast<u32>(*p - '0');
  // A long run of digits may wrap v, but the digit count refuses it. Five digits reach at most
  // 99999, where the range test takes over: 65535 passes and 65536 does not. Anything behind the
  // digits, even a blank, makes the field invalid.
  if (digits == 0 || digits > 5 || *p != 0 || v > 0xFFFF) return refused();
  code = static_cast<u16>(v);
  return 1;
}

// One row of a keyboard layout: 12 rows of 13 keys on terminal model 3, 16 rows of 8 on the
// others. Returns 0 when the layout or row does not exist.
int RW_KeyBoard(int direction, int n) {
  const bool model156 = AM_TermModel.get() == 3;
  const int rows = model156 ? KEY_ROWS_156 : KEY_ROWS;
  const int keys = model156 ? KEYS_PER_ROW_156 : KEYS_PER_ROW;
  const int layouts = AM_KeyboardCount.get() >= 2 ? AM_KeyboardCount.get() : 1;
  int layout, row;
  if (direction == DIR_WRITE) {
    if (n < 1 || n > rows * layouts) return 0;
    // The running number counts the rows of layout 1 first: with 12 rows, n = 14 is layout 2, row
    // 2.
    layout = (n - 1) / rows + 1;
    row = (n - 1) % rows + 1;
    CopyWordComBuf(static_cast<u16>(layout));
    CopyWordComBuf(static_cast<u16>(row));
  } else {
    layout = n;
    u16 r = 0;
    RW_WordComBuf(DIR_READ, r, 1);
    row = r;
    if (layout < 1 || layout > layouts || row < 1 || row > rows) return 0;
  }
  const bool single = layouts < 2;
  // With one layout the codes are those in use. With more, the layouts lie in the data memory and
  // only the one selected by WM_KbLayout, counted from 0, is also in use.
  const bool in_use = single || WM_KbLayout.get() == layout - 1;
  for (int c = 0; c < keys; ++c) {
    const int p = (row - 1) * keys + c;
    const int k = key_index(p);
    u16 code = 0;
    u8 bytes[2] = {};
    const u64 at = single ? 0 : level_code_place(layout, k);
    if (single)
      code = k < 128 ? AM_KeyCodes.get(k) : AM_KeyCodes2.get(k - 128);
    else if (at != 0 && data_bytes(LOAD, at, bytes, 2))
      code = LoadLe<u16>(bytes);
    // An empty or refused field leaves its key alone, and the loop goes on with the next key of
    // the row.
    if (RW_KeyCode(direction, code) == 0 || direction == DIR_WRITE) continue;
    if (!single && at != 0) {
      StoreLe<u16>(bytes, code);
      data_bytes(STORE, at, bytes, 2);
    }
    // With a single layout this is the only store. With several it keeps the working codes in step
    // with the stored layout. It takes the position p, not the mapped index k.
    if (in_use) WriteTKey(p, code);
  }
  return 1;
}

// One row of a touch layout, 12 rows of 13 keys on every model. Reading tests only the row here; a
// layout without a place is turned away by TouchLayoutPlace giving 0.
int RW_KeyBoard_2(int direction, int n) {
  const int layouts = AM_TouchLayout.get();
  int layout, row;
  if (direction == DIR_WRITE) {
    if (n < 1 || n > static_cast<int>(TOUCH_ROWS) * layouts) return 0;
    layout = (n - 1) / static_cast<int>(TOUCH_ROWS) + 1;
    row = (n - 1) % static_cast<int>(TOUCH_ROWS) + 1;
    CopyWordComBuf(static_cast<u16>(layout));
    CopyWordComBuf(static_cast<u16>(row));
  } else {
    layout = n;
    u16 r = 0;
    RW_WordComBuf(DIR_READ, r, 1);
    row = r;
    if (row < 1 || row > static_cast<int>(TOUCH_ROWS)) return 0;
  }
  const u64 rec = TouchLayoutPlace(layout);
  if (rec == 0) return 0;
  for (int c = 0; c < KEYS_PER_ROW_156; ++c) {
    // The position always goes through KMap156: row 2, column 0 uses entry 13. The codes start
    // behind the 26 leading bytes, as in a keyboard level.
    const u64 at = rec + LEVEL_CODES + 2 * static_cast<u64>(KMap156[(row - 1) * 13 + c]);
    u8 bytes[2] = {};
    data_bytes(LOAD, at, bytes, 2);
    u16 code = LoadLe<u16>(bytes);
    if (RW_KeyCode(direction, code) != 0 && direction == DIR_READ) {
      StoreLe<u16>(bytes, code);
      data_bytes(STORE, at, bytes, 2);
    }
  }
  return 1;
}

int RW_Config(int direction, int n) {
  if (direction != DIR_WRITE) return 0;  // the configuration is the register's own
  if (n == 1) {
    CopyStrComBuf(Release);
    // The ninth byte stays 0 and ends the text behind the eight bytes asked for.
    u8 serial[9] = {};
    GetDiskSerial(serial, 8);
    CopyStrComBuf(reinterpret_cast<const char*>(serial));
    return 1;
  }
  if (n != 2) return 0;
  CopyWordComBuf(static_cast<u16>(AM_TermModel.get() + 1));
  CopyWordComBuf(AM_TouchLayout.get() != 0 ? 4 : 0);
  CopyWordComBuf(static_cast<u16>(2 * AM_PluCodeLen.get()));
  CopyDWordComBuf(CheckPluIndex(2));
  CopyDWordComBuf(AM_PluCount.get());
  // The order of this list is the order of the fields on the wire: a moved or dropped entry shifts
  // all those behind it.
  static constexpr u32 kCounts[] = {AM_DESC_DEPARTMENTS,
                                    AM_DESC_MODIFIERS,
                                    AM_DESC_SALESPERSONS,
                                    AM_DESC_CLERKS,
                                    AM_DESC_GROUPS,
                                    AM_DESC_WLU,
                                    AM_DESC_MACROS,
                                    AM_DESC_CONDIMENTS,
                                    AM_DESC_CURRENCIES,
                                    AM_DESC_PAIDOUT,
                                    AM_DESC_DRAWERS,
                                    AM_DESC_TENDERS,
                                    AM_DESC_ACTIONS,
                                    AM_DESC_SPECIAL_ITEMIZERS,
                                    AM_DESC_TAXES,
                                    AM_DESC_ENDORSEMENT,
                                    AM_DESC_KEYBOARD,
                                    AM_DESC_ACCOUNTS,
                                    AM_DESC_ROOMS,
                                    AM_DESC_TABLES,
                                    4346,
                                    AM_DESC_PRICE_LEVELS,
                                    AM_DESC_MENUS,
                                    AM_DESC_DISCOUNTS,
                                    AM_DESC_USER_REPORTS};
  for (u32 at : kCounts) CopyWordComBuf(static_cast<u16>(LoadLe(Region::Am, at, 2)));
  return 1;
}

int RW_Endorse(int direction, int n) {
  const u32 records = AM_EndorseCount.get();
  const u32 size = LoadLe(Region::Am, AM_DESC_ENDORSEMENT + 2, 2);
  const u32 base = FileBaseOf(FILE_ENDORSEMENTS);
  // The size test also protects the unsigned subtraction below, which would wrap for a size under
  // 2.
  if (records == 0 || base == 0 || size < ENDORSE_FLAGS) return 0;
  // The line count is cut to what the record size can hold: with 166 bytes, (166 - 2) / 41 allows
  // 4 lines.
  const u32 lines =
      std::min<u32>(LoadLe(Region::Am, ENDORSE_LINES, 1), (size - ENDORSE_FLAGS) / ENDORSE_LINE);
  const u32 length = std::min<u32>(LoadLe(Region::Am, ENDORSE_LINE_LENGTH, 1), ENDORSE_TEXT);
  u32 record, line;
  if (direction == DIR_WRITE) {
    if (n < 1 || static_cast<u32>(n) > (lines + 1) * records) return 0;
    record = (n - 1) / (lines + 1) + 1;
    line = (n - 1) % (lines + 1);
    CopyWordComBuf(static_cast<u16>(record));
    CopyWordComBuf(static_cast<u16>(line));
  } else {
    record = static_cast<u32>(n);
    u16 l = 0;
    // An empty line number must be refused, because the 0 it leaves would name the flag word.
    if (RW_WordComBuf(DIR_READ, l, 1) == 0) return 0;
    line = l;
    if (record < 1 || record > records || line > lines) return 0;
  }
  const u64 rec = base + static_cast<u64>(size) * (record - 1);
  if (line == 0) {
    u8 bytes[ENDORSE_FLAGS] = {};
    if (!data_bytes(LOAD, rec, bytes, ENDORSE_FLAGS)) return 0;
    u16 flags = LoadLe<u16>(bytes);
    if (RW_WFlagComBuf(direction, flags, 1) != 0 && direction == DIR_READ) {
      StoreLe<u16>(bytes, flags);
      data_bytes(STORE, rec, bytes, ENDORSE_FLAGS);
    }
    return 1;
  }
  const u64 at = rec + ENDORSE_FLAGS + ENDORSE_LINE * (line - 1);
  u8 bytes[ENDORSE_LINE] = {};
  if (!data_bytes(LOAD, at, bytes, ENDORSE_LINE)) return 0;
  // The style travels as 1-8 and is kept as 0-7.
  u8 style = static_cast<u8>(bytes[ENDORSE_TEXT] % 8 + 1);
  // Adding 7 modulo 8 takes 1 off without going below zero: 1 is kept as 0, 8 as 7. A number above
  // 8 wraps, so 9 is kept as 0 too.
  if (RW_ByteComBuf(direction, style, 1) != 0 && direction == DIR_READ)
    bytes[ENDORSE_TEXT] = static_cast<u8>((style + 7) % 8);
  rw_text(direction, bytes, length, ENDORSE_TEXT);
  // The whole line was loaded first, so what the record did not supply goes back unchanged.
  if (direction == DIR_READ) data_bytes(STORE, at, bytes, ENDORSE_LINE);
  return 1;
}
