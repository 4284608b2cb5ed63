// The programs that belong to no record file: the system parameters (program 1) and options
// (2), the zones of the price levels and the tare table (3-6, 48), the receipt lines and the
// programmable texts (7-15), the counters (16), the cash count by denomination (94), the
// start of the fiscal receipt-number range (95), the network addresses (97), the passwords
// (98) and the register list of the network (99); and the fiscal receipt-number line.
//
// They edit AM and TM in place (their offsets are the formats of jpos.jap and jpos.j00) and
// mark the memories changed at every stored value, so that a change is saved even when its
// line could not be printed. Each editor keeps the convention of program.h.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "app/comm/comm.h"
#include "app/comm/netprint.h"
#include "app/comm/program.h"
#include "app/core/am.h"
#include "app/core/am_eft.h"
#include "app/core/am_net.h"
#include "app/core/jh_pos.h"
#include "app/core/jlib.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/usb.h"
#include "app/core/wm.h"
#include "app/engine/counters.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/output/crt.h"
#include "app/output/print.h"

namespace {

// Labels and texts of TM.
constexpr int LABEL_PARAM = 0, LABEL_OPTION = 1, LABEL_COUNTER = 15, LABEL_LEVEL = 41,
              LABEL_EURO = 62, LABEL_CENT = 63, LABEL_PASSWORD = 97, LABEL_REGISTER = 98,
              LABEL_RECEIPT_NO = 99, LABEL_TRAINING_NO = 100, LABEL_INVOICE_NO = 101,
              LABEL_IP_ADDRESS = 102;  // then "SubMask" and "GateWay"
constexpr int CAPTION_SUBTOTAL = 0, CAPTION_EXIT = 67, CAPTION_FISCAL_PREFIX = 84;
constexpr int PROGRAM_OPTIONS = 2, PROGRAM_TARES = 48, PROGRAM_CASH_COUNT = 94,
              PROGRAM_FISCAL_RANGE = 95;
constexpr int PARAMS = 256, OPTIONS = 1024, TARES = 10, RECEIPT_TEXT = 40, COUNTER_MAX = 999999,
              REGISTERS = MC_REGISTERS, NETWORK_BYTES = 12, PASSWORDS = 4, PIN_CHARS = 6,
              FISCAL_PREFIX_CHARS = 11, FISCAL_CAPTION_LINE = 86, RECEIPT_DIGITS = 8;
constexpr u32 SYS_PASSWORD_MAX = 999999999, CASH_COUNT_MAX = 99999999;
constexpr u32 ACCESS_CODE_FISCAL = 8305;
// The bit means "off", so the register list inverts it: a clear bit shows as yes.
constexpr u8 MC_SWITCHED_OFF = 0x01;  // McStatus bit 0
constexpr int LIST_PROGRAM = 4;
// The cash count: 15 denominations in cents, lines 1-15; line 0 the title, 16 "Exit".
constexpr int DENOMINATIONS = 15, CASH_COUNT_EXIT = 16;
// Line n of the count uses entry n - 1, and GetEuro mode 102 numbers the entries from 0. A
// reordering changes the lines, the stored counts and the total together, and WHOLE_UNITS has to
// follow it.
constexpr u32 DENOMINATION[DENOMINATIONS] = {50000, 20000, 10000, 5000, 2000, 1000, 500, 200,
                                             100,   50,    20,    10,   5,    2,    1};
constexpr int WHOLE_UNITS = 9;  // lines 1-9 are whole units, 10-15 cents

// A change of AM or TM is saved by the deferred save of the main loop (and by the exit of
// programming mode).
void mark_changed() {
  // Only 0 is raised to 1, so another value already in POS_Update survives a further change.
  // POS_Update_2 is set in either case.
  if (POS_Update == 0) POS_Update = 1;
  POS_Update_2 = 1;
}

// Mode 1 with an empty entry counts as a plain display: the stored value stays and the line gets
// no changed mark. ProgOption is the exception, because there the empty entry switches the value
// over.
bool taking(int mode) {
  return mode == 1 && WM_EntryLen.get() != 0;
}

// The shared field editors return the old value when they refuse an entry, so their result alone
// cannot tell a refusal from a success. Editors therefore ask here before they store.
bool refused() {
  return PendingError(ErrorNumber.get()) != 0;
}

// Modes 2 and 3 (and modes 0 and 1 of a line that does not exist).
int line_exists(int mode, bool present) {
  // Editors come here in modes 0 and 1 only for an absent line, so those modes get 0 without an
  // error, which simply ends a listing. Only mode 2 reports the missing line as an error; mode 3
  // stays silent.
  if (present) return mode >= 2 ? 1 : 0;
  if (mode == 2) ErrorNumber.set(ERR_INVALID_ENTRY);
  return 0;
}

// Shows the number the editor left in WM_EntryBcd.
int number_line(char* line, int label, int item, bool changed, u8 kind = PROG_KIND_NUMBER) {
  // The number comes from WM_EntryBcd, not from a parameter. The field editor must therefore run
  // first, also in mode 0, and nothing between it and this call may change WM_EntryBcd. The local
  // copy lives just long enough for GetProgInfo.
  Bcd shown = LoadBcd(WM_EntryBcd);
  ProgField f{kind, static_cast<u8>(label),           static_cast<u16>(item),
              line, static_cast<u8>(changed ? 1 : 0), &shown};
  return GetProgInfo(&f);
}

// The entry sits right-aligned in E_Buf: three characters start at WM_ENTRY_SIZE - 3. Bounding the
// length keeps the start inside the buffer. The result is a view of E_Buf, so text needed after
// the entry is cleared must be copied first.
std::string_view entry_text() {
  const u32 len = std::min<u32>(WM_EntryLen.get(), WM_ENTRY_SIZE);
  return {reinterpret_cast<const char*>(E_Buf.ptr()) + WM_ENTRY_SIZE - len, len};
}

bool in_p() {
  return LockPosition.get() == LOCK_P;
}

// --- Zones ---------------------------------------------------------------------------------

// The zone tables. Their counts arrive with AM (whole, over the PC link too): a count above
// the table's room is bounded to it.
struct ZoneTable {
  int zones;
  u32 bound_max;
};

// `table` is the program number less 1, so program 3 arrives as 2 and program 48 as 47. An unknown
// table gets no zones, so ProgZone finds no line and never reaches the default branches of the
// access functions below.
ZoneTable zone_table(int table) {
  switch (table) {
    case 2:
      return {std::min<int>(AM_TimeZoneCount.get(), AM_TimeZoneBound.count), 2359};
    case 3:
      return {std::min<int>(AM_WeekdayZoneCount.get(), AM_WeekdayZoneBound.size), 7};
    case 4:
      return {std::min<int>(AM_MonthDayZoneCount.get(), AM_MonthDayZoneBound.size), 31};
    case 5:
      return {std::min<int>(AM_DateZoneCount.get(), AM_DateZoneBound.count), 1231};
    case PROGRAM_TARES - 1:
      return {TARES, 0xFFFF};
    default:
      return {0, 0};
  }
}

// `k` counts from 0. The tares are shifted by one: tare 1 (k = 0) is entry 1 of AM_Weights, and
// entry 0 is not edited here. set_zone_bound must keep the same shift.
u32 zone_bound(int table, int k) {
  switch (table) {
    case 2:
      return AM_TimeZoneBound.get(static_cast<std::size_t>(k));
    case 3:
      return AM_WeekdayZoneBound[static_cast<std::size_t>(k)];
    case 4:
      return AM_MonthDayZoneBound[static_cast<std::size_t>(k)];
    case 5:
      return AM_DateZoneBound.get(static_cast<std::size_t>(k));
    default:
      return AM_Weights.get(static_cast<std::size_t>(k) + 1);
  }
}

// ProgZone has already held the value to bound_max, so the casts lose nothing: 7 and 31 fit a
// byte, 1231, 2359 and 0xFFFF fit 16 bits. The byte tables are assigned directly and so need their
// own AmChanged.
void set_zone_bound(int table, int k, u32 v) {
  const auto i = static_cast<std::size_t>(k);
  switch (table) {
    case 2:
      AM_TimeZoneBound.set(i, static_cast<u16>(v));
      break;
    case 3:
      AM_WeekdayZoneBound[i] = static_cast<u8>(v);
      AmChanged();
      break;
    case 4:
      AM_MonthDayZoneBound[i] = static_cast<u8>(v);
      AmChanged();
      break;
    case 5:
      AM_DateZoneBound.set(i, static_cast<u16>(v));
      break;
    default:
      AM_Weights.set(i + 1, static_cast<u16>(v));
      break;
  }
}

// The default branch is the date table, so a tare must not get here. ProgZone ensures that, since
// `levels` is false for program 48.
u8& zone_level(int table, int k) {
  const auto i = static_cast<std::size_t>(k);
  switch (table) {
    case 2:
      return AM_TimeZoneValue[i];
    case 3:
      return AM_WeekdayZoneValue[i];
    case 4:
      return AM_MonthDayZoneValue[i];
    default:
      return AM_DateZoneValue[i];
  }
}

// --- Texts ---------------------------------------------------------------------------------

struct TextProgram {
  TextKind kind;
  int lines;
  int first;  // the record of line 1
};

TextProgram text_program(int program) {
  switch (program) {
    case 11:
      return {TextKind::Caption, static_cast<int>(TM_CAPTION_COUNT), 0};
    case 12:
      return {TextKind::Error, static_cast<int>(TM_ERROR_COUNT), 1};
    case 13:
      return {TextKind::Message, static_cast<int>(TM_MESSAGE_COUNT), 0};
    case 14:
      return {TextKind::Weekday, static_cast<int>(TM_WEEKDAY_COUNT), 0};
    case 15:
      return {TextKind::Month, static_cast<int>(TM_MONTH_COUNT), 0};
    default:  // 7-10: the receipt and slip lines of AM
      return {TextKind::Label, static_cast<int>(AM_LINES_PER_BLOCK), 0};
  }
}

// --- The cash count --------------------------------------------------------------------------

// The text of a denomination line: the value in 3 places and the unit's name.
std::string denomination_text(int line) {
  const bool whole = line <= WHOLE_UNITS;
  const u32 value = DENOMINATION[line - 1] / (whole ? 100 : 1);
  std::string text = whole ? "    EURO" : "    Cent";
  const std::string digits = std::to_string(value);
  text.replace(3 - digits.size(), digits.size(), digits);
  std::string label(TmLabel(whole ? LABEL_EURO : LABEL_CENT));
  // A label of blanks only keeps the built-in unit name. Otherwise the label replaces everything
  // from column 4 on.
  if (label.find_first_not_of(' ') != std::string::npos) text.replace(4, std::string::npos, label);
  return text;
}

// The sum of the counts on the operator display.
void show_cash_total() {
  // Each count is multiplied by its value in cents and added up: 3 notes of 50 EURO and 4 coins of
  // 20 cents give 3 x 5000 + 4 x 20 = 15080. The sum is also left in WM_SaleTotal.
  Bcd total = ZERO;
  for (int k = 0; k < DENOMINATIONS; ++k) {
    Bcd part = WM_CashCounts.get(static_cast<std::size_t>(k));
    Bcd value;
    DWordBcd(value, DENOMINATION[k]);
    BcdAmtMultiply(part, value);
    BcdAdd(total, part);
  }
  StoreBcd(WM_SaleTotal, total);
  PrinterSelectionGuard keep;
  PrinterSelection.set(PRN_OPERATOR);
  OutPut(nullptr, std::string(TmCaption(CAPTION_SUBTOTAL)).c_str(), &total);
}

// The entry the count began with back into E_Buf (its digits right-aligned), so that the key
// runs again with it.
void restore_count_key() {
  // Reads the layout that GetEuro mode 100 writes: byte 0 the entry length, bytes 1-6 the digit
  // bytes of the entry, bytes 7-8 the key code, low byte first. Both places must change together.
  const u8* saved = WM_CashCountKey.ptr();
  Bcd entry = ZERO;
  std::memcpy(entry.b + 1, saved + 1, 6);
  // Six digit bytes hold 12 digits, so a greater length would start the copy below before the
  // beginning of `digits`.
  const u8 len = std::min<u8>(saved[0], 12);
  ClearEntry();
  char digits[13] = {};
  BcdAsciLen(digits, entry, 6);
  // An entry of 1250 with length 4 unpacks to "000000001250", and its last four characters go to
  // the end of E_Buf, where entry_text looks for them. ClearEntry has to run before this, or it
  // would wipe the restored entry.
  std::memcpy(E_Buf.ptr() + WM_ENTRY_SIZE - len, digits + 12 - len, len);
  WM_EntryLen.set(len);
  StoreBcd(WM_EntryBcd, entry);
  WM_EntryNumber.set(BcdDWord(entry));
  KeyCode.set(LoadLe<u16>(saved + 7));
}

// The fiscal receipt-number prefix (caption 84) when it has more than one non-blank
// character; empty otherwise.
std::string fiscal_prefix() {
  // This decides whether the fiscal numbering is in use at all: with an empty result
  // PrntVatRcptNum prints nothing and CheckMaxVatRcptNum sets no limit. A single character in the
  // caption still counts as no prefix.
  const std::string prefix(TmCaption(CAPTION_FISCAL_PREFIX).substr(0, FISCAL_PREFIX_CHARS));
  const auto marks = std::count_if(prefix.begin(), prefix.end(), [](char c) { return c != ' '; });
  return marks > 1 ? prefix : std::string();
}

}  // namespace

// --- Program 1 ---------------------------------------------------------------------------------

int ProgParam(int mode, char* line, int field) {
  const bool present = field >= 1 && field <= PARAMS;
  if (mode >= 2 || !present) return line_exists(mode, present);
  const bool take = taking(mode);
  // Called in mode 0 as well: with `take` 0 it returns the stored value unchanged, but it also
  // loads WM_EntryBcd, which number_line shows.
  const u8 value = static_cast<u8>(ProgWord(take, Param(field), 0xFF));
  if (take) {
    if (refused()) return 0;
    SetParam(field, value);
    mark_changed();
    // The brightness is applied at once, so its effect can be seen while the program is still
    // open.
    if (field == P_BRIGHTNESS) SetContrast();
  }
  return number_line(line, LABEL_PARAM, field, take);
}

// --- Programs 2 and 99 -----------------------------------------------------------------------

int ProgOption(int mode, char* line, int field) {
  // The list is chosen by the open program number, not by an argument: anything but program 2
  // edits the register list.
  const bool options = WM_ProgNumber.get() == PROGRAM_OPTIONS;
  // A register count outside 1 to REGISTERS falls back to REGISTERS, so a field never indexes
  // McStatus beyond that number.
  const int count = options ? OPTIONS
                    : Param(P_REGISTER_COUNT) >= 1 && Param(P_REGISTER_COUNT) <= REGISTERS
                        ? Param(P_REGISTER_COUNT)
                        : REGISTERS;
  const bool present = field >= 1 && field <= count;
  if (mode >= 2 || !present) return line_exists(mode, present);
  // Program 2: the option set; the register list: register n switched on.
  bool yes = options ? Option(field) != 0 : (McStatus[field] & MC_SWITCHED_OFF) == 0;
  // Mode 1 is a change here even without an entry, so the changed mark follows the mode and not
  // taking(). A typed value must be 0 or 1; "Enter" alone turns yes into no and back.
  const bool change = mode == 1;
  if (change) {
    if (WM_EntryLen.get() != 0) {
      const u32 typed = ProgDWord(1, yes ? 1 : 0, 1);
      if (refused()) return 0;
      yes = typed != 0;
    } else {
      yes = !yes;
    }
    if (options) {
      SetOption(field, yes);
      mark_changed();
    } else {
      // Only the switch bit is altered; the other status bits of the register are kept. The new
      // state is then handed to the network.
      McStatus[field] = static_cast<u8>(yes ? McStatus[field] & ~MC_SWITCHED_OFF
                                            : McStatus[field] | MC_SWITCHED_OFF);
      NetworkTxMcStatus(field);
    }
  }
  ProgField f{yes ? PROG_KIND_YES : PROG_KIND_NO,
              static_cast<u8>(options ? LABEL_OPTION : LABEL_REGISTER),
              static_cast<u16>(field),
              line,
              static_cast<u8>(change ? 1 : 0),
              nullptr};
  return GetProgInfo(&f);
}

// --- Programs 3-6 and 48 ---------------------------------------------------------------------

int ProgZone(int mode, char* line, int field, int table) {
  const ZoneTable t = zone_table(table);
  const bool levels = table != PROGRAM_TARES - 1 && AM_LevelCount.get() != 0;
  const int lines = levels ? 2 * t.zones : t.zones;
  const bool present = field >= 1 && field <= lines;
  if (mode >= 2 || !present) return line_exists(mode, present);
  const int zone = levels ? (field + 1) / 2 : field;
  const bool level_line = levels && field % 2 == 0;
  const bool take = taking(mode);
  if (level_line) {
    u8& level = zone_level(table, zone - 1);
    // A level is stored in one byte, so the limit is cut to 0xFF even if AM_LevelCount is larger.
    const u16 value = ProgWord(take, level, std::min<u32>(AM_LevelCount.get(), 0xFF));
    if (take) {
      if (refused()) return 0;
      level = static_cast<u8>(value);
      mark_changed();
    }
    return number_line(line, LABEL_LEVEL, zone, take);
  }
  const u16 value = ProgWord(take, zone_bound(table, zone - 1), t.bound_max);
  if (take) {
    if (refused()) return 0;
    set_zone_bound(table, zone - 1, value);
    mark_changed();
  }
  // The table number doubles as the TM label of the caption, so `table` cannot be renumbered
  // without moving the labels.
  return number_line(line, table, zone, take);
}

// --- Programs 7-15 -------------------------------------------------------------------------------

int ProgTexts(int mode, char* line, int field) {
  const int program = WM_ProgNumber.get();
  const TextProgram t = text_program(program);
  const bool present = field >= 1 && field <= t.lines;
  if (mode >= 2 || !present) return line_exists(mode, present);
  const bool take = taking(mode);
  // May be empty. front() is reached only when `take` is set, which guarantees at least one
  // character.
  const std::string_view typed = entry_text();
  char shown[RECEIPT_TEXT + 2] = {};
  if (program <= 10) {
    u8* stored = AmReceiptLine(program - 7, field - 1);
    if (take) {
      // The whole record is cleared first, so a shorter text leaves no tail of the old one. The
      // first character typed is the style and the rest the text: "3HELLO" stores style ('3' -
      // '1') & 7 = 2 and "HELLO". A leading "0" leaves the line empty.
      std::memset(stored, 0, AM_LINE_SIZE);
      if (typed.front() != '0') {
        stored[AM_LINE_STYLE] = static_cast<u8>((typed.front() - '1') & 7);
        const std::string_view text = typed.substr(1, RECEIPT_TEXT);
        std::memcpy(stored, text.data(), text.size());
      }
      AmChanged();
      mark_changed();
    }
    const std::size_t len = strnlen(reinterpret_cast<const char*>(stored), AM_LINE_TEXT);
    // The reverse of the entry format: style 2 with "HELLO" shows as "3HELLO", an empty line as
    // "0". What is shown can thus be typed back unchanged.
    shown[0] = len != 0 ? static_cast<char>('1' + (stored[AM_LINE_STYLE] & 7)) : '0';
    std::memcpy(shown + 1, stored, len);
  } else {
    const int index = t.first + field - 1;
    u8* stored = TmRecord(t.kind, index);
    // One byte less than the record, so the cleared last byte remains as the terminator of a text
    // of full length.
    int room = static_cast<int>(TmRecordSize(t.kind)) - 1;
    if (program == 11 && field == FISCAL_CAPTION_LINE && Option(OPT_FISCAL_FORM))
      room = FISCAL_PREFIX_CHARS;
    if (take) {
      std::memset(stored, 0, TmRecordSize(t.kind));
      // A lone "0" erases the text, so "0" itself cannot be stored as a text.
      if (typed != "0")
        std::memcpy(stored, typed.data(), std::min<std::size_t>(typed.size(), room));
      mark_changed();
    }
    const std::string_view text = TmText(t.kind, index);
    std::memcpy(shown, text.data(), std::min<std::size_t>(text.size(), sizeof shown - 1));
  }
  ProgField f{PROG_KIND_NUMBERED,
              static_cast<u8>(program - 1),
              static_cast<u16>(field),
              line,
              static_cast<u8>(take ? 1 : 0),
              shown};
  return GetProgInfo(&f);
}

// --- Program 16 ---------------------------------------------------------------------------------

int ProgCounter(int mode, char* line, int field, int table) {
  (void)table;
  const bool coupons = AM_CouponCount.get() != 0;
  const bool ftp = AM_FtpStoreCount.get() != 0 && (AM_FtpStoreLayout.get() & 1) != 0;
  const int counters = std::min<int>(AM_CounterCount.get(), 5);
  const int coupon_line = coupons ? 6 : 0;
  const int ftp_line = ftp ? (coupons ? 7 : 6) : 0;
  const bool present =
      field >= 1 && (field <= counters || field == coupon_line || field == ftp_line);
  if (mode >= 2 || !present) return line_exists(mode, present);
  const bool take = taking(mode);
  if (field == ftp_line) {
    WM_EntryNumber.set(UpdateFTP(13));  // the file sequence number
    const u32 value = ProgDWord(take, WM_EntryNumber.get(), COUNTER_MAX);
    if (take) {
      if (refused()) return 0;
      WM_EntryNumber.set(value);
      UpdateFTP(14);
      mark_changed();
    }
    ProgField f{PROG_KIND_NUMBER, PROG_LABEL_FTP, 0, line, static_cast<u8>(take ? 1 : 0), nullptr};
    Bcd shown;
    DWordBcd(shown, value);
    f.value = &shown;
    return GetProgInfo(&f);
  }
  const int counter = field == coupon_line ? 7 : field - 1;
  const u32 value = ProgDWord(take, RWCounter(0, counter, 0), COUNTER_MAX);
  if (take) {
    if (refused()) return 0;
    RWCounter(1, counter, value);
  }
  // The caption depends on the counter number, not on the line. The coupon counter has no case of
  // its own and gets the default label with item 1.
  switch (counter) {
    case COUNTER_RECEIPT:
      return number_line(line, LABEL_RECEIPT_NO, 0, take);
    case COUNTER_TRAINING:
      return number_line(line, LABEL_TRAINING_NO, 0, take);
    case COUNTER_X:
      return number_line(line, 0, 0, take, PROG_KIND_X_COUNTER);
    case COUNTER_Z:
      return number_line(line, 0, 0, take, PROG_KIND_Z_COUNTER);
    case COUNTER_INVOICE:
      return number_line(line, LABEL_INVOICE_NO, 0, take);
    default:
      return number_line(line, LABEL_COUNTER, 1, take);
  }
}

// --- Program 94 ----------------------------------------------------------------------------------

int GetEuro(int mode, char* line, int field) {
  if (!Option(OPT_DENOMINATIONS)) return 0;
  switch (mode) {
    case 0:
    case 1: {
      // The title and "Exit" lines hold no value: an entry is ignored and no changed mark is set.
      // `caption` stands in when the caller passes no buffer.
      if (field == 0 || field == CASH_COUNT_EXIT) {
        std::string text(field == 0 ? TmMessage(MSG_CASH_DECLARATION) : TmCaption(CAPTION_EXIT));
        char caption[PROG_LINE_CHARS + 1] = {};
        ProgField f{PROG_KIND_TEXT, PROG_LABEL_IN_LINE, 0, line != nullptr ? line : caption, 0,
                    text.data()};
        if (line != nullptr) line[0] = 0;
        return GetProgInfo(&f);
      }
      if (field < 1 || field > DENOMINATIONS) return 0;
      show_cash_total();
      const auto k = static_cast<std::size_t>(field - 1);
      const bool take = taking(mode);
      const u32 value = ProgDWord(take, BcdDWord(WM_CashCounts.get(k)), CASH_COUNT_MAX);
      if (take) {
        if (refused()) return 0;
        Bcd count;
        DWordBcd(count, value);
        WM_CashCounts.set(k, count);
      }
      char own[PROG_LINE_CHARS + 1] = {};
      // The caption is written into the line before number_line adds the count, so a buffer is
      // needed even when the caller gave none.
      char* text = line != nullptr ? line : own;
      std::strncpy(text, denomination_text(field).c_str(), PROG_LINE_CHARS);
      return number_line(text, PROG_LABEL_IN_LINE, 0, take);
    }
    case 2:
    case 3:
      return line_exists(mode, field >= 0 && field <= CASH_COUNT_EXIT);
    case 100: {
      // The same call opens and closes the count: when it is already open, only the program number
      // is reset. The counts stay readable through mode 102 until the next start clears them.
      if (WM_ProgNumber.get() == PROGRAM_CASH_COUNT) {
        WM_ProgNumber.set(0);
        return 0;
      }
      WM_CashCounts.fill(0);
      u8* saved = WM_CashCountKey.ptr();
      // The entry and key must be saved before ClearEntry. restore_count_key reads them back when
      // the count is ended on its closing line.
      saved[0] = WM_EntryLen.get();
      std::memcpy(saved + 1, WM_EntryBcd.ptr() + 1, 6);
      StoreLe<u16>(saved + 7, KeyCode.get());
      ClearEntry();
      WM_ProgNumber.set(PROGRAM_CASH_COUNT);
      WM_TBufCount.set(0);
      CrtSelection(0, LIST_PROGRAM);
      return 1;
    }
    case 101:
      if (ProgCursorField() != CASH_COUNT_EXIT) return 0;
      restore_count_key();
      return 1;
    case 102: {
      if (field < 0 || field >= DENOMINATIONS) return 0;
      const auto k = static_cast<std::size_t>(field);
      WM_Factors.set(0, WM_CashCounts.get(k));
      Bcd value;
      DWordBcd(value, DENOMINATION[k]);
      WM_Factors.set(1, value);
      return 1;
    }
    default:
      return 0;
  }
}

// --- Program 95 ----------------------------------------------------------------------------------

int InPutAlphaNFC_Start_End() {
  // The prompts run inside the drawing of the program's list; a redraw meanwhile (the clear
  // key redraws the list of the open program) finds no lines rather than a second prompt.
  static bool prompting = false;
  if (prompting) return 0;
  // The destructor resets the flag on every return below, so a prompt broken off early does not
  // block the next one.
  struct Prompting {
    Prompting() { prompting = true; }
    ~Prompting() { prompting = false; }
  } running;
  WM_ReceiptOn.set(static_cast<u8>(WM_ReceiptOn.get() | 1));
  NetBufMarker(NET_JOB_OPEN, 0);
  const std::string prompt(TmMessage(MSG_ENTER_CODE));
  if (WaitConfirmation(1, CODE_ENTER, prompt.c_str(), nullptr) == 0) {
    ErrorNumber.set(ERR_USER_BREAK);
    return 0;
  }
  if (WM_EntryNumber.get() != ACCESS_CODE_FISCAL) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  CrtClear(0);
  if (PrintProgMode(0, 0, PROGRAM_FISCAL_RANGE) == 0) return 0;
  WM_ProgDump.set(WM_ProgRecNo.get());  // printed: the exit prints its end and saves
  // The start of the range, asked again and again: the clear key with nothing to clear, or a
  // turn of the mode lock, ends the prompt.
  for (;;) {
    if (WaitConfirmation(10, CODE_ENTER, "NCF:  ", nullptr) == 0) break;
    // A copy, because ClearEntry runs before the next round and entry_text only points into E_Buf.
    const std::string typed(entry_text());
    if (typed.size() != FISCAL_PREFIX_CHARS) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      continue;
    }
    {
      PrinterSelectionGuard keep;
      PrinterSelection.set(PRN_RECEIPT | PRN_JOURNAL | PRN_EJOURNAL);
      OutPutStr(("NCF:  " + typed).c_str());
    }
    // This is the caption that fiscal_prefix reads, so the new start applies from the next receipt
    // line printed. The record is cleared first to leave nothing of a longer caption behind.
    u8* prefix = TmRecord(TextKind::Caption, CAPTION_FISCAL_PREFIX);
    std::memset(prefix, 0, TmRecordSize(TextKind::Caption));
    std::memcpy(prefix, typed.data(), FISCAL_PREFIX_CHARS);
    mark_changed();
    ClearEntry();
  }
  // Every way out returns 0, so the list that called finds no line to draw.
  return 0;
}

// --- Program 97 ----------------------------------------------------------------------------------

int ProgJNet(int mode, char* line, int field) {
  // Outside lock position P the program has no lines: modes 0, 1 and 3 give 0 without an error,
  // and only mode 2 reports one.
  const bool present = in_p() && field >= 1 && field <= NETWORK_BYTES;
  if (mode >= 2 || !present) return line_exists(mode, present);
  const auto i = static_cast<std::size_t>(field - 1);
  const bool take = taking(mode);
  const u8 value = static_cast<u8>(ProgWord(take, AM_NetAddresses[i], 0xFF));
  if (take) {
    if (refused()) return 0;
    AM_NetAddresses[i] = value;
    AmChanged();
    mark_changed();
  }
  // Twelve bytes make three addresses of four. Field 7 gets label 102 + 6 / 4 = 103 ("SubMask")
  // and item 6 % 4 + 1 = 3, its third byte.
  return number_line(line, LABEL_IP_ADDRESS + (field - 1) / 4, (field - 1) % 4 + 1, take);
}

// --- Program 98 ----------------------------------------------------------------------------------

int ProgPassword(int mode, char* line, int field) {
  // Unlike program 97, a wrong lock position is reported as an error, except in mode 3, which must
  // have no side effect.
  if (!in_p()) {
    if (mode != 3) ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  const bool present = field >= 1 && field <= PASSWORDS;
  if (mode >= 2 || !present) return line_exists(mode, present);
  const bool take = taking(mode);
  if (field == 2) {
    const u32 value = ProgDWord(take, AM_SysPassword.get(), SYS_PASSWORD_MAX);
    if (take) {
      if (refused()) return 0;
      AM_SysPassword.set(value);
      mark_changed();
    }
    return number_line(line, LABEL_PASSWORD, field, take);
  }
  if (take) {
    const std::string_view typed = entry_text();
    // ProgHexDWord would accept up to eight characters including A-F, so the entry is held to six
    // decimal digits beforehand. The digits are stored as hexadecimal places: 123456 becomes
    // 0x123456 and shows as it was typed.
    const bool digits =
        std::all_of(typed.begin(), typed.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (typed.size() > PIN_CHARS || !digits || (field != 1 && !Option(OPT_FISCAL_FORM))) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 0;
    }
  }
  const u32 value = ProgHexDWord(take, AM_ZvtPassword.get());
  if (take) {
    if (refused()) return 0;
    AM_ZvtPassword.set(value);
    mark_changed();
  }
  return number_line(line, LABEL_PASSWORD, field, take, PROG_KIND_HEX);
}

// --- USB and the fiscal receipt-number range -----------------------------------------------------

int RW_USB(int number) {
  // Without a quantity the number goes to POS_RW_USB as it is. With one, only 205 and 206 are
  // taken: 3 x 205 calls POS_RW_USB(7, 3). For other numbers the quantity is left for the caller.
  if (WM_MultiplyCount.get() == 0) return POS_RW_USB(0, number);
  if (number != 205 && number != 206) return 0;
  const u32 count = BcdDWord(LoadBcd(WM_ItemQtyBcd));
  // The quantity is used up even when it is refused below, so it cannot act on the next entry. It
  // must be a whole number from 1 to 5; a refused one still returns 1, because the number was
  // taken and the error is set.
  WM_MultiplyCount.set(0);
  if (count < 1 || count > 5 || (LoadBcd(WM_ItemQtyBcd).b[0] & BCD_DECIMALS) != 0) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 1;
  }
  POS_RW_USB(number == 205 ? 7 : 8, static_cast<int>(count));
  return 1;
}

void PrntVatRcptNum() {
  const std::string prefix = fiscal_prefix();
  if (prefix.empty()) return;
  u32 number = RWCounter(0, COUNTER_RECEIPT, 0);
  // With WM_BalState 0 the number printed is one above the counter: a counter of 41 gives the
  // 11-character prefix followed by "00000042". In other states the counter is printed as it
  // stands.
  if (WM_BalState.get() == 0) ++number;
  char digits[RECEIPT_DIGITS];
  DWordToAsciZero(digits, number, RECEIPT_DIGITS);
  // `digits` has no terminator, so its length is passed explicitly.
  const std::string text = "NCF:  " + prefix + std::string(digits, RECEIPT_DIGITS);
  PrinterSelectionGuard keep;
  PrinterSelection.set(PRN_RECEIPT);
  PrintCentered(Param(P_RECEIPT_TYPE), text.c_str());
}

int CheckMaxVatRcptNum() {
  const u8 lock = LockPosition.get();
  if ((lock != LOCK_R && lock != LOCK_M) || KeyCode.get() == CODE_ENTER) return 1;
  if (fiscal_prefix().empty()) return 1;
  // The limit itself is already too high: with a limit of 500, a counter of 499 allows one more
  // receipt and 500 gives 0.
  return RWCounter(0, COUNTER_RECEIPT, 0) < WM_VatRcptLimit.get() ? 1 : 0;
}
