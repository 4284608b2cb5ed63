// Programming mode in the test process: the field editors, the look of a programming line
// on the screen and on the listing, the system programs with their stored places in AM and
// TM, the dispatch from the program number, the keys inside a program, the listing and the
// exit with its closing print and save.
#include "app/comm/program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/comm/comm.h"
#include "app/core/am.h"
#include "app/core/am_eft.h"
#include "app/core/datamem.h"
#include "app/core/jh_pos.h"
#include "app/core/lx_jctl.h"
#include "app/core/main.h"
#include "app/core/memory.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/counters.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/transaction.h"
#include "app/files/ttype.h"
#include "app/files/wlu.h"
#include "app/output/screen.h"
#include "tests/support/fixtures.h"
#include "tests/support/levels.h"
#include "tests/support/sale.h"
#include "tests/support/spooler.h"

namespace {

using Lines = std::vector<std::string>;

constexpr u16 KEY_CLEAR = 1, KEY_RECORD = 2, KEY_DECIMAL_POINT = 29, KEY_ENTER = 13, KEY_TYPE = 19,
              KEY_DUMP = 20, DEPT_1 = 5001;

// A register in lock P with the receipt on the internal printer (42 columns) and nothing open.
class Programming : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    LockPosition.set(LOCK_P);
  }
  // The entry as typed on the keys (characters, "." the decimal-point key).
  static void Type(const std::string& typed) {
    ClearEntry();
    for (char c : typed) CheckEntry(c == '.' ? KEY_DECIMAL_POINT : static_cast<u8>(c));
    GetEntry();
  }
  // A key as the key handler runs it.
  static void Key(u16 code) {
    KeyCode.set(code);
    ProcessKey();
  }
  static void Keys(const std::string& typed, u16 code) {
    for (char c : typed) Key(static_cast<u8>(c));
    Key(code);
  }
  // The error pending (its shown bit dropped); cleared.
  static u16 Error() {
    const u16 e = PendingError(ErrorNumber.get());
    ErrorNumber.set(0);
    return e;
  }
  // Line `field` of the open program as the screen shows it (mode 0).
  static std::string Shown(int field) {
    char line[64] = {};
    GetProgLine(0, line, field);
    return line;
  }
  // The field number that row `row` of the screen window's program list shows.
  static int ListRow(int row) {
    return LoadLe<u16>(WM_CrtLines.ptr() + static_cast<u32>(row) * WM_CRT_LINE_SIZE);
  }
  // Opens program n as the "Type" key does.
  static void Open(int n) {
    ClearEntry();
    Keys(std::to_string(n), KEY_TYPE);
  }
  // Takes the entry into line `field` of the open program.
  static int Take(const std::string& typed, int field) {
    Type(typed);
    char line[64] = {};
    const int r = GetProgLine(1, line, field);
    ClearEntry();
    return r;
  }
};

// A line of the screen: `left` at the start, `right` ending in column `end` (1-based), blanks
// between, `width` characters.
std::string ScreenLine(const std::string& left, const std::string& right, int end = 35,
                       int width = 35) {
  std::string s(static_cast<std::size_t>(width), ' ');
  s.replace(0, left.size(), left);
  s.replace(static_cast<std::size_t>(end) - right.size(), right.size(), right);
  return s;
}

// --- The field editors ------------------------------------------------------------------------

// Every editor takes a good entry, refuses a bad one with error 1 and keeps the old value,
// and leaves the value for the line in WM_EntryNumber.
TEST_F(Programming, FieldEditorsTakeOrRefuseTheEntry) {
  enum Editor { BITS_LOW, BITS_HIGH, MAX_DWORD, HEX, DWORD };
  struct Case {
    const char* typed;
    Editor editor;
    u32 old;
    u32 arg;  // the width, the maximum
    u32 stored;
    u16 error;
    u32 shown;  // WM_EntryNumber afterwards
  } cases[] = {
      {"315", BITS_LOW, 0xFF00, 0, 0xFF15, 0, 135},
      {"81", BITS_HIGH, 0x00FF, 0, 0x81FF, 0, 18},
      {"0", BITS_LOW, 0x1207, 0, 0x1200, 0, 0},
      {"33", BITS_LOW, 0x0005, 0, 0x0005, 1, 13},
      {"9", BITS_LOW, 0x0005, 0, 0x0005, 1, 13},
      {"a", BITS_LOW, 0x0005, 0, 0x0005, 1, 13},
      {"123456780", BITS_LOW, 0x0005, 0, 0x0005, 1, 13},
      {"16777215", MAX_DWORD, 5, 3, 16777215, 0, 16777215},
      {"16777216", MAX_DWORD, 5, 3, 5, 1, 5},
      {"256", MAX_DWORD, 7, 1, 7, 1, 7},
      {"1", MAX_DWORD, 7, 5, 7, 1, 7},
      {"1a2B", HEX, 0, 0, 0x1A2B, 0, 0x1A2B},
      {"FFFFFFFF", HEX, 0, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF},
      {"1G", HEX, 9, 0, 9, 1, 9},
      {"123456789", HEX, 9, 0, 9, 1, 9},
      {"4294967295", DWORD, 3, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFF},
      {"4294967296", DWORD, 3, 0xFFFFFFFF, 3, 1, 3},
      {"99999999999999999", DWORD, 3, 0xFFFFFFFF, 3, 1, 3},
      {"1000", DWORD, 3, 999, 3, 1, 3},
      {"999", DWORD, 3, 999, 999, 0, 999},
      {"12a", DWORD, 3, 999, 3, 1, 3},
      {"1.5", DWORD, 3, 999, 3, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Type(c.typed);
    ErrorNumber.set(0);
    u32 v = 0;
    switch (c.editor) {
      case BITS_LOW:
      case BITS_HIGH:
        v = ProgBits(c.editor == BITS_HIGH, 1, static_cast<u16>(c.old));
        break;
      case MAX_DWORD:
        v = ProgMaxDWord(1, c.old, static_cast<int>(c.arg));
        break;
      case HEX:
        v = ProgHexDWord(1, c.old);
        break;
      case DWORD:
        v = ProgDWord(1, c.old, c.arg);
        break;
    }
    EXPECT_EQ(v, c.stored);
    EXPECT_EQ(Error(), c.error);
    EXPECT_EQ(WM_EntryNumber.get(), c.shown);
  }
  // Without `take` the editors only show.
  Type("5");
  EXPECT_EQ(ProgDWord(0, 77, 99), 77u);
  EXPECT_EQ(WM_EntryNumber.get(), 77u);
}

// ProgBcd takes at most 2 x width digits (a decimal point outside R and M is a character).
TEST_F(Programming, BcdFieldTakesAtMostItsDigits) {
  struct Case {
    const char* typed;
    u16 error;
    u8 decimals;
    u32 stored;
  } cases[] = {{"1234", 0, 0, 1234}, {"12345", 1, 0, 77}, {"1x", 1, 0, 77}, {"12.34", 1, 0, 77}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Bcd value;
    DWordBcd(value, 77);
    Type(c.typed);
    ProgBcd(1, &value, 2);
    EXPECT_EQ(Error(), c.error);
    EXPECT_EQ(BcdDWord(value), c.stored);
    EXPECT_EQ(value.b[0] & BCD_DECIMALS, c.decimals);
  }
}

// --- The line
// -------------------------------------------------------------------------------------

// The look of a line on the screen by its kind, label and item number. Checked by eye against
// the line layout: label in places 1-8, its number behind it (a 4-digit number one place
// earlier), the value right-aligned.
TEST_F(Programming, LinesShowTheirKinds) {
  struct Case {
    const char* what;
    u8 kind, label;
    u16 item;
    u32 value;
    const char* text;  // kinds 1, 11, 15
    std::string line;
  } cases[] = {
      {"number", PROG_KIND_NUMBER, 0, 9, 1, nullptr, ScreenLine("Param   9", "1")},
      {"4 digits", PROG_KIND_NUMBER, 38, 1000, 0, nullptr, ScreenLine("Keyboar1000", "0")},
      {"yes", PROG_KIND_YES, 1, 7, 0, nullptr, ScreenLine("Option  7", "Yes")},
      {"no", PROG_KIND_NO, 1, 1024, 0, nullptr, ScreenLine("Option 1024", "No")},
      {"hex", PROG_KIND_HEX, 97, 1, 0x1A2B, nullptr, ScreenLine("Password1", "00001A2B")},
      {"number A", PROG_KIND_NUMBER_A, 0, 2, 12, nullptr, ScreenLine("Param   2", "12A")},
      {"2 decimals", PROG_KIND_DECIMAL2, 0, 3, 1234, nullptr, ScreenLine("Param   3", "12.34")},
      {"5 decimals", PROG_KIND_RATE, 0, 3, 1234, nullptr, ScreenLine("Param   3", "0.01234")},
      {"narrow", PROG_KIND_NARROW, 0, 4, 5, nullptr, ScreenLine("Param   4", "5", 33, 33)},
      {"X counter", PROG_KIND_X_COUNTER, 0, 0, 42, nullptr, ScreenLine("X-Counter", "42")},
      {"FTP", PROG_KIND_NUMBER, PROG_LABEL_FTP, 0, 8, nullptr, ScreenLine("FTP", "8")},
      {"numbered", PROG_KIND_NUMBERED, 6, 3, 0, "2Hello", ScreenLine("3-2Hello", "")},
      {"labelled", PROG_KIND_LABELLED, 0, 1, 0, "Main St", ScreenLine("Addr1: Main St", "")},
      {"text", PROG_KIND_TEXT, 0, 0, 0, "SHOP", ScreenLine("SHOP", "")},
  };
  WM_ProgNumber.set(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char line[64] = {};
    Bcd value = ZERO;
    if (c.kind == PROG_KIND_HEX)
      StoreLe<u32>(value.b + 1, c.value);
    else
      DWordBcd(value, c.value);
    std::string text = c.text != nullptr ? c.text : "";
    ProgField f{c.kind, c.label, c.item,
                line,   0,       c.text != nullptr ? static_cast<void*>(text.data()) : &value};
    ASSERT_EQ(GetProgInfo(&f), 1);
    EXPECT_EQ(std::string(line), c.line);
  }
  // The record number ends in column 15; the caption the editor wrote stays.
  WM_ProgRecNo.set(12);
  char line[64] = "Dept";
  ProgField f{PROG_KIND_RECORD, PROG_LABEL_IN_LINE, 0, line, 0, nullptr};
  GetProgInfo(&f);
  EXPECT_EQ(std::string(line), ScreenLine("Dept", "12", 15));
}

// A changed line prints on the listing as wide as the receipt printer (at most the screen's
// 35 characters), after the listing's header and the program's title.
TEST_F(Programming, AChangedLinePrintsOnTheListing) {
  // The header in double width: half the columns.
  for (const auto& [width, header] :
       {std::pair{42, "Program Mode        2"}, std::pair{32, "Program Mode   2"}}) {
    SCOPED_TRACE(width);
    JCT_PrintLen.store(width);
    WM_ProgNumber.set(2);
    WM_ProgRecNo.set(1);
    WM_ProgDump.set(0);
    EmptySpooler();
    char line[64];
    Type("1");
    ASSERT_EQ(GetProgLine(1, line, 7), 1);
    const Lines printed = SpooledText();
    ASSERT_GE(printed.size(), 3u);
    const std::size_t n = printed.size();
    EXPECT_EQ(printed[n - 4], header);
    EXPECT_EQ(printed[n - 3].find_first_not_of('='), std::string::npos);
    EXPECT_EQ(printed[n - 2], "Option");
    const int line_width = std::min(width, 35);
    EXPECT_EQ(printed[n - 1], ScreenLine("Option  7", "Yes", line_width, line_width));
    EXPECT_EQ(WM_ProgDump.get(), 1) << "the record's title is printed";
    // The next change of the same record prints only its line.
    Type("0");
    ASSERT_EQ(GetProgLine(1, line, 7), 1);
    EXPECT_EQ(SpooledText(), (Lines{ScreenLine("Option  7", "No", line_width, line_width)}));
    ExitProgramming();
  }
}

// A change stored while its line cannot be printed (the printer not ready) is kept and
// marked for the save; nothing of the listing has begun, so the exit prints nothing.
TEST_F(Programming, AChangeThatCannotPrintIsStillSaved) {
  JCT_PrintStatus.store(1 | 4);  // present, not ready
  WM_ProgNumber.set(1);
  WM_ProgRecNo.set(1);
  WM_ProgDump.set(0);
  POS_Update = 0;
  POS_Update_2 = 0;
  EXPECT_EQ(Take("5", 129), 0);
  EXPECT_EQ(AM[ParamAmByte(129)], 5);
  EXPECT_NE(POS_Update, 0);
  EXPECT_EQ(POS_Update_2, 1);
  EXPECT_EQ(WM_ProgDump.get(), 0);
  ErrorNumber.set(0);
  // A record editor the same way: the record is written, which asks for the save.
  WM_ProgNumber.set(19);
  POS_Update = 0;
  EXPECT_EQ(Take("2", 6), 0);  // the department's HALO
  EXPECT_EQ(WM_DeptHalo.get(), 2);
  EXPECT_NE(POS_Update, 0);
  ErrorNumber.set(0);
  JCT_PrintStatus.store(1);
  WM_ProgNumber.set(19);
  EXPECT_EQ(Shown(6), ScreenLine("HALO", "2")) << "read back from the record";
  EmptySpooler();
  ExitProgramming();
  EXPECT_EQ(SpooledText(), Lines{});
}

// --- The system programs ------------------------------------------------------------------------

// Program 1 stores parameter n at its AM byte; program 2 sets, clears and toggles an option.
TEST_F(Programming, ParametersAndOptions) {
  WM_ProgNumber.set(1);
  EXPECT_EQ(Take("3", 129), 1);
  EXPECT_EQ(AM[ParamAmByte(129)], 3);
  EXPECT_EQ(Take("256", 129), 0);
  EXPECT_EQ(Error(), ERR_INVALID_ENTRY);
  EXPECT_EQ(AM[ParamAmByte(129)], 3);
  EXPECT_EQ(Shown(129), ScreenLine("Param   129", "3"));
  for (int line : {0, 257}) {
    EXPECT_EQ(GetProgLine(3, nullptr, line), 0) << line;
    char text[64];
    WM_EntryNumber.set(static_cast<u32>(line));
    EXPECT_EQ(GetProgLine(2, text, line), 0) << line;
    EXPECT_EQ(Error(), ERR_INVALID_ENTRY);
  }

  WM_ProgNumber.set(2);
  const int before = Option(7);
  char line[64];
  ClearEntry();
  ASSERT_EQ(GetProgLine(1, line, 7), 1);  // "Enter" without an entry toggles
  EXPECT_NE(Option(7), before);
  ASSERT_EQ(GetProgLine(1, line, 7), 1);
  EXPECT_EQ(Option(7), before) << "toggled twice it is as before";
  EXPECT_EQ(Take("1", 1024), 1);
  EXPECT_EQ(AM[4747] & 0x80, 0x80) << "option 1024: AM byte 4747 bit 7";
  EXPECT_EQ(Shown(1024), ScreenLine("Option 1024", "Yes"));
  EXPECT_EQ(Take("2", 1024), 0);
  EXPECT_EQ(Error(), ERR_INVALID_ENTRY);
  EXPECT_EQ(Take("0", 1024), 1);
  EXPECT_EQ(Option(1024), 0);
  EXPECT_EQ(POS_Update_2, 1) << "a stored change is saved whether or not it printed";
}

// The settings of programs 1 and 2 take effect (the ports and devices set up again: the key
// tone among them) when the program is left, by "Type" without a number or by opening
// another program; leaving another program does not set them up.
TEST_F(Programming, LeavingTheSettingsAppliesThem) {
  for (int next : {0, 7}) {
    SCOPED_TRACE(next);
    SetOption(OPT_KEY_TONE, false);
    SetKeyTone(0);
    Open(2);
    Keys(std::to_string(OPT_KEY_TONE), KEY_RECORD);
    Keys("1", KEY_ENTER);
    EXPECT_EQ(Option(OPT_KEY_TONE), 1);
    EXPECT_EQ(KeyTone, 0) << "not before the program is left";
    Open(next);
    EXPECT_EQ(KeyTone, 1);
    Open(0);
  }
  SetOption(OPT_KEY_TONE, false);
  Open(16);
  Open(0);
  EXPECT_EQ(KeyTone, 1);
}

// Programs 3-6 and 48: a bound per zone, and with price levels a level line after it; the
// counts that AM brings are bounded by the tables' room.
TEST_F(Programming, ZonesAndLevels) {
  AM_TimeZoneCount.set(2);
  AM_LevelCount.set(0);
  WM_ProgNumber.set(3);
  EXPECT_EQ(GetProgLine(3, nullptr, 2), 1);
  EXPECT_EQ(GetProgLine(3, nullptr, 3), 0);
  EXPECT_EQ(Take("1430", 2), 1);
  EXPECT_EQ(AM_TimeZoneBound.get(1), 1430);
  EXPECT_EQ(Take("2400", 2), 0);
  EXPECT_EQ(Error(), ERR_INVALID_ENTRY);

  AM_LevelCount.set(3);
  EXPECT_EQ(GetProgLine(3, nullptr, 4), 1);
  EXPECT_EQ(GetProgLine(3, nullptr, 5), 0);
  EXPECT_EQ(Shown(3), ScreenLine("TimeZone2", "1430"));
  EXPECT_EQ(Take("3", 4), 1);
  EXPECT_EQ(AM[2451 + 1], 3);
  EXPECT_EQ(Shown(4), ScreenLine("Level   2", "3"));
  EXPECT_EQ(Take("4", 4), 0) << "a level above the level count";
  EXPECT_EQ(Error(), ERR_INVALID_ENTRY);

  // Counts above the tables: 48 time zones (96 lines with levels), 7, 31 and 12 zones.
  struct Bound {
    int program;
    u32 count_at;
    int zones;
    u32 last_level_at;
  } bounds[] = {{3, 2354, 48, 2451 + 47},
                {4, 2499, 7, 2507 + 6},
                {5, 2514, 31, 2546 + 30},
                {6, 2577, 12, 2602 + 11}};
  for (const Bound& b : bounds) {
    SCOPED_TRACE(b.program);
    WM_ProgNumber.set(static_cast<u8>(b.program));
    AM[b.count_at] = 255;
    AmChanged();
    EXPECT_EQ(GetProgLine(3, nullptr, 2 * b.zones), 1);
    EXPECT_EQ(GetProgLine(3, nullptr, 2 * b.zones + 1), 0);
    const u8 next = AM[b.last_level_at + 1];
    EXPECT_EQ(Take("2", 2 * b.zones), 1);
    EXPECT_EQ(AM[b.last_level_at], 2);
    EXPECT_EQ(AM[b.last_level_at + 1], next) << "nothing written past the table";
  }

  // Program 48: ten tares, never level lines.
  WM_ProgNumber.set(48);
  EXPECT_EQ(GetProgLine(3, nullptr, 10), 1);
  EXPECT_EQ(GetProgLine(3, nullptr, 11), 0);
  EXPECT_EQ(Take("65535", 10), 1);
  EXPECT_EQ(LoadLe<u16>(AM + 4326 + 18), 65535);
  EXPECT_EQ(Shown(10), ScreenLine("Tare    10", "65535"));
}

// Programs 7-10: the style digit and the text of a receipt line; 11-15: the texts of TM.
TEST_F(Programming, ReceiptLinesAndTexts) {
  WM_ProgNumber.set(7);
  EXPECT_EQ(GetProgLine(3, nullptr, 9), 1);
  EXPECT_EQ(GetProgLine(3, nullptr, 10), 0);
  WM_AsciiMode.set(1);  // text entry
  EXPECT_EQ(Take("3Hello Shop", 1), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(AM + 10)), "Hello Shop");
  EXPECT_EQ(AM[10 + 41], 2) << "style 3 - 1";
  EXPECT_EQ(Shown(1), ScreenLine("1-3Hello Shop", ""));
  EXPECT_EQ(Take("0", 1), 1);
  EXPECT_EQ(AM[10], 0);
  EXPECT_EQ(Shown(1), ScreenLine("1-0", ""));
  WM_ProgNumber.set(10);
  EXPECT_EQ(Take("1" + std::string(45, 'x'), 9), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(AM + 1144 + 8 * 42)), std::string(40, 'x'));

  struct Text {
    int program, line;
    TextKind kind;
    int index;
    std::size_t room;
  } texts[] = {{11, 128, TextKind::Caption, 127, 17},
               {12, 128, TextKind::Error, 128, 25},
               {13, 128, TextKind::Message, 127, 25},
               {14, 7, TextKind::Weekday, 6, 13},
               {15, 12, TextKind::Month, 11, 13}};
  for (const Text& t : texts) {
    SCOPED_TRACE(t.program);
    WM_ProgNumber.set(static_cast<u8>(t.program));
    EXPECT_EQ(GetProgLine(3, nullptr, t.line), 1);  // the last line
    EXPECT_EQ(GetProgLine(3, nullptr, t.line + 1), 0);
    EXPECT_EQ(Take(std::string(30, 'A'), t.line), 1);
    EXPECT_EQ(TmText(t.kind, t.index), std::string(t.room, 'A'));
    EXPECT_EQ(Take("0", t.line), 1);
    EXPECT_EQ(TmText(t.kind, t.index), "");
  }
  WM_ProgNumber.set(11);
  SetOption(OPT_FISCAL_FORM, true);
  EXPECT_EQ(Take(std::string(17, 'B'), 86), 1);
  EXPECT_EQ(TmCaption(85), std::string(11, 'B'));
}

// Program 16: the counters that exist, the coupon counter and the FTP sequence number.
TEST_F(Programming, Counters) {
  WM_ProgNumber.set(16);
  AM_CouponCount.set(0);
  AM_FtpStoreCount.set(0);
  for (int line = 1; line <= 5; ++line) EXPECT_EQ(GetProgLine(3, nullptr, line), 1) << line;
  EXPECT_EQ(GetProgLine(3, nullptr, 6), 0);
  EXPECT_EQ(Take("1234", 1), 1);
  EXPECT_EQ(RWCounter(0, COUNTER_RECEIPT, 0), 1234u);
  EXPECT_EQ(Take("1000000", 1), 0);
  EXPECT_EQ(Error(), ERR_INVALID_ENTRY);
  EXPECT_EQ(Shown(1), ScreenLine("Receipt#", "1234"));
  EXPECT_EQ(Shown(4), ScreenLine("Z-Counter", "0"));
  AM_FtpStoreCount.set(10);
  AM_FtpStoreLayout.set(1);
  EXPECT_EQ(Shown(6), ScreenLine("FTP", "0"));
  AM_CouponCount.set(5);
  EXPECT_EQ(Shown(6), ScreenLine("Counter 1", "0"));
  EXPECT_EQ(GetProgLine(3, nullptr, 7), 1);
  EXPECT_EQ(GetProgLine(3, nullptr, 8), 0);
}

// Programs 97, 98 and 99: network addresses and passwords in P only, the register list.
TEST_F(Programming, NetworkPasswordsAndRegisters) {
  WM_ProgNumber.set(97);
  EXPECT_EQ(Take("192", 1), 1);
  EXPECT_EQ(Take("1", 12), 1);
  EXPECT_EQ(AM[4306], 192);
  EXPECT_EQ(AM[4317], 1);
  EXPECT_EQ(Shown(5), ScreenLine("SubMask 1", "0"));
  EXPECT_EQ(GetProgLine(3, nullptr, 13), 0);
  LockPosition.set(LOCK_X);
  EXPECT_EQ(GetProgLine(3, nullptr, 1), 0) << "no lines outside P";

  WM_ProgNumber.set(98);
  char line[64];
  EXPECT_EQ(GetProgLine(0, line, 1), 0);
  EXPECT_EQ(Error(), ERR_INVALID_FUNCTION);
  LockPosition.set(LOCK_P);
  EXPECT_EQ(Take("123456", 1), 1);
  EXPECT_EQ(AM_ZvtPassword.get(), 0x123456u);
  EXPECT_EQ(Shown(1), ScreenLine("Password1", "00123456"));
  struct Refused {
    const char* typed;
    int line;
  } refused[] = {{"1234567", 1}, {"12a", 1}, {"1", 3}, {"1000000000", 2}};
  for (const Refused& r : refused) {
    EXPECT_EQ(Take(r.typed, r.line), 0) << r.typed;
    EXPECT_EQ(Error(), ERR_INVALID_ENTRY) << r.typed;
  }
  EXPECT_EQ(AM_ZvtPassword.get(), 0x123456u);
  SetOption(OPT_FISCAL_FORM, true);
  EXPECT_EQ(Take("42", 4), 1);
  EXPECT_EQ(AM_ZvtPassword.get(), 0x42u);
  EXPECT_EQ(Take("999999999", 2), 1);
  EXPECT_EQ(AM_SysPassword.get(), 999999999u);

  // The register list needs a network port and an own register number; 24 lines at most.
  WM_ProgNumber.set(99);
  EXPECT_EQ(GetProgLine(3, nullptr, 1), 0);
  EXPECT_EQ(Error(), ERR_INVALID_ENTRY);
  SetParam(P_NET_PORT, 255);
  SetParam(P_REGISTER, 1);
  SetParam(P_REGISTER_COUNT, 30);
  EXPECT_EQ(GetProgLine(3, nullptr, 24), 1);
  EXPECT_EQ(GetProgLine(3, nullptr, 25), 0);
  McStatus[3] = 0;
  EXPECT_EQ(Shown(3), ScreenLine("Register3", "Yes"));
  EXPECT_EQ(Take("0", 3), 1);
  EXPECT_EQ(McStatus[3] & 1, 1);
  ClearEntry();
  ASSERT_EQ(GetProgLine(1, line, 3), 1);
  EXPECT_EQ(McStatus[3] & 1, 0);
}

// Program 94 belongs to the cash declaration: without option 352 it has no lines; its
// counts give the declaration the count and value of each denomination.
TEST_F(Programming, CashCount) {
  WM_ProgNumber.set(94);
  EXPECT_EQ(GetEuro(0, nullptr, 1), 0);
  SetOption(OPT_DENOMINATIONS, true);
  EXPECT_EQ(Shown(0), ScreenLine("Cash Declaration", ""));
  EXPECT_EQ(Shown(16), ScreenLine("Exit", ""));
  EXPECT_EQ(Take("3", 1), 1);
  EXPECT_EQ(Take("7", 15), 1);
  EXPECT_EQ(Shown(1), ScreenLine("500 EURO", "3"));
  EXPECT_EQ(Shown(15), ScreenLine("  1 Cent", "7"));
  EXPECT_EQ(BcdDWord(LoadBcd(WM_SaleTotal)), 150007u);
  ASSERT_EQ(GetEuro(102, nullptr, 0), 1);
  EXPECT_EQ(BcdDWord(WM_Factors.get(0)), 3u);
  EXPECT_EQ(BcdDWord(WM_Factors.get(1)), 50000u);
  EXPECT_EQ(GetEuro(102, nullptr, 15), 0);
  // The count begins with the key that asked for it and ends when that key comes again.
  WM_ProgNumber.set(0);
  Type("12");
  KeyCode.set(802);
  ASSERT_EQ(GetEuro(100, nullptr, 0), 1);
  EXPECT_EQ(WM_ProgNumber.get(), 94);
  EXPECT_EQ(BcdDWord(WM_CashCounts.get(0)), 0u);
  WM_CrtCursor.set(16);
  StoreLe<u16>(WM_CrtLines.ptr() + 16 * 38, 16);
  KeyCode.set(KEY_ENTER);
  ASSERT_EQ(GetEuro(101, nullptr, 0), 1);
  EXPECT_EQ(KeyCode.get(), 802);
  GetEntry();
  EXPECT_EQ(WM_EntryNumber.get(), 12u);
  EXPECT_EQ(GetEuro(100, nullptr, 0), 0);
  EXPECT_EQ(WM_ProgNumber.get(), 0);
}

// The fiscal receipt-number line and the end of the range.
TEST_F(Programming, FiscalReceiptNumbers) {
  EXPECT_EQ(CheckMaxVatRcptNum(), 1);
  u8* prefix = TmRecord(TextKind::Caption, 84);
  std::memcpy(prefix, "A0100100001", 11);
  RWCounter(1, COUNTER_RECEIPT, 41);
  EmptySpooler();
  PrntVatRcptNum();
  const Lines printed = SpooledText();
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_NE(printed[0].find("NCF:  A010010000100000042"), std::string::npos) << printed[0];
  WM_VatRcptLimit.set(42);
  LockPosition.set(LOCK_R);
  KeyCode.set(DEPT_1);
  EXPECT_EQ(CheckMaxVatRcptNum(), 1);
  RWCounter(1, COUNTER_RECEIPT, 42);
  EXPECT_EQ(CheckMaxVatRcptNum(), 0);
  KeyCode.set(KEY_ENTER);
  EXPECT_EQ(CheckMaxVatRcptNum(), 1);
  LockPosition.set(LOCK_X);
  KeyCode.set(DEPT_1);
  EXPECT_EQ(CheckMaxVatRcptNum(), 1);
  std::memcpy(prefix, "A          ", 11);
  LockPosition.set(LOCK_R);
  EXPECT_EQ(CheckMaxVatRcptNum(), 1) << "a prefix of one character is no range";
}

// Program 95 asks for its access code, then for the start of the fiscal receipt-number
// range again and again: 11 characters print and become the prefix, others are refused (the
// clear key takes the error away) and asked again; the clear key with nothing to clear ends
// the prompt, also while the list of the program is drawn (it finds no second prompt).
TEST_F(Programming, FiscalRangeStartUnderItsCode) {
  // Raw keys 20-29 the digits, 30 the letter A, 31 the yes key; 171 is CLEAR.
  constexpr u16 FIRST_DIGIT = 20, LETTER_A = 30, YES = 31, CLEAR = 171;
  for (u16 d = 0; d < 10; ++d) {
    AM_KeyCodes.set(FIRST_DIGIT + d, static_cast<u16>('0' + d));
    AM_KeyAttrs.set(FIRST_DIGIT + d, static_cast<u8>('0' + d));
  }
  AM_KeyCodes.set(LETTER_A, 'A');
  AM_KeyAttrs.set(LETTER_A, 'A');
  AM_KeyCodes.set(YES, 0);
  AM_KeyAttrs.set(YES, 13);
  // The keys of a string: digits, "A", "Y" the yes key, "C" the clear key.
  const auto press = [&](const std::string& keys) {
    for (char c : keys)
      StoreKey(c == 'A'   ? LETTER_A
               : c == 'Y' ? YES
               : c == 'C' ? CLEAR
                          : static_cast<u16>(FIRST_DIGIT + c - '0'));
  };
  // A wait that the keys do not end is ended by a turn of the mode lock (and fails below).
  static int idle_rounds;
  PollTrace = [](const char* step) {
    if (std::string(step) == "CheckComputer" && ++idle_rounds == 5000) CurrentLock ^= 1;
  };
  SetOption(OPT_FISCAL_FORM, true);
  u8* prefix = TmRecord(TextKind::Caption, 84);
  std::memcpy(prefix, "B0000000000", 11);
  struct Case {
    const char* what;
    const char* keys;
    u16 error;
    const char* prefix;
  } cases[] = {
      {"cancelled", "C", ERR_USER_BREAK, "B0000000000"},
      {"a wrong code", "8304Y", ERR_INVALID_ENTRY, "B0000000000"},
      {"the code, a short start, the start", "8305YA01YCA0100100001YC", 0, "A0100100001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyRead = KeyWrite = 0;
    idle_rounds = 0;
    ClearEntry();
    ErrorNumber.set(0);
    WM_ProgNumber.set(95);
    press(c.keys);
    char line[64] = {};
    EXPECT_EQ(GetProgLine(0, line, 1), 0);
    EXPECT_EQ(Error(), c.error);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(prefix), 11), c.prefix);
    EXPECT_EQ(KbHit(), 0) << "every key was used";
    EXPECT_LT(idle_rounds, 5000) << "the keys ended the prompts";
  }
  PollTrace = nullptr;
  const Lines printed = SpooledText();
  EXPECT_NE(std::find(printed.begin(), printed.end(), "NCF:  A0100100001"), printed.end())
      << testing::PrintToString(printed);
}

// --- The mode
// --------------------------------------------------------------------------------------

// The program numbers: the dispatch table's gaps, 94, a sale open, the field cut to 8 bits.
// Program 43 offers the tax-bits line only while taxes exist and the level line only while
// levels exist (0 to the level count); program 45 takes items 1 to the item places and counts
// the items in use up to the first empty place.
TEST_F(Programming, TransactionTypesAndWluLists) {
  ApplyToMemories(TTypeFilePatches(AM, {"Eat In", "TakeAway"}, nullptr));
  ApplyToMemories(WluFilePatches(AM, {{"Drinks", {}}, {"Food", {}}}, 4, nullptr));
  const u16 taxes = AM_TaxCount.get();
  ASSERT_NE(taxes, 0);
  AM_LevelCount.set(0);
  WM_ProgNumber.set(43);
  WM_ProgRecNo.set(2);
  const struct {
    u16 taxes, levels;
    int line6, line7;
  } shapes[] = {{taxes, 0, 1, 2}, {0, 0, 2, 2}, {0, 3, 2, 1}, {taxes, 3, 1, 1}};
  for (const auto& c : shapes) {
    AM_TaxCount.set(c.taxes);
    AM_LevelCount.set(c.levels);
    EXPECT_EQ(GetProgLine(3, nullptr, 6), c.line6) << c.taxes << " " << c.levels;
    EXPECT_EQ(GetProgLine(3, nullptr, 7), c.line7) << c.taxes << " " << c.levels;
    EXPECT_EQ(GetProgLine(3, nullptr, 8), 0);
  }
  EXPECT_EQ(Take("13", 6), 1);
  EXPECT_EQ(Take("3", 7), 1);
  EXPECT_EQ(Take("4", 7), 0) << "a level above the level count";
  EXPECT_EQ(Error(), ERR_INVALID_ENTRY);
  WM_TTypeNo.set(2);
  ASSERT_EQ(ReadTType(), 1);
  EXPECT_EQ(std::string(WM_TTypeName.text()), "TakeAway");
  EXPECT_EQ(WM_TTypeTax.get(), 0x05);
  EXPECT_EQ(WM_TTypeLevel.get(), 3);

  WM_ProgNumber.set(45);
  WM_ProgRecNo.set(2);
  EXPECT_EQ(GetProgLine(3, nullptr, 9), 1);
  EXPECT_EQ(GetProgLine(3, nullptr, 10), 0) << "beyond the item places";
  for (const auto& [typed, line] :
       std::vector<std::pair<std::string, int>>{{"10001", 6}, {"10002", 7}, {"10004", 9}})
    EXPECT_EQ(Take(typed, line), 1) << line;
  EXPECT_EQ(Take("65536", 8), 0);
  EXPECT_EQ(Error(), ERR_INVALID_ENTRY);
  WM_WluNo.set(2);
  ASSERT_EQ(ReadWlu(), 1);
  EXPECT_EQ(WM_WluUsed.get(), 2);
  EXPECT_EQ(GetWluItem(0, 4), 10004);
  EXPECT_EQ(GetWluItem(0, 3), 0);
  WM_WluNo.set(1);
  ASSERT_EQ(ReadWlu(), 1);
  EXPECT_EQ(WM_WluUsed.get(), 0) << "list 1 untouched";
  EXPECT_EQ(GetWluItem(0, 1), 0);
}

TEST_F(Programming, ProgramNumbers) {
  for (int n : {35, 37, 51, 93, 94, 96, 99}) {
    SCOPED_TRACE(n);
    Open(n);
    EXPECT_EQ(Error(), ERR_INVALID_ENTRY);
    EXPECT_EQ(WM_ProgNumber.get(), 0);
  }
  Open(19);
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(WM_ProgNumber.get(), 19);
  EXPECT_EQ(GetProgLine(3, nullptr, 256 + 1), 1) << "department line 1";
  Open(1);
  EXPECT_EQ(WM_ProgNumber.get(), 1);
  EXPECT_EQ(GetProgLine(3, nullptr, 256 + 1), 0) << "program 1 takes the whole field";
  Open(0);
  EXPECT_EQ(WM_ProgNumber.get(), 0);

  WM_TransState.set(1);
  Open(1);
  EXPECT_EQ(Error(), ERR_STILL_IN_TRANS);
  EXPECT_EQ(WM_ProgNumber.get(), 0);
  WM_TransState.set(0);
  LockPosition.set(LOCK_R);
  Open(1);
  EXPECT_EQ(WM_ProgNumber.get(), 0) << "not in R";
}

// The keys of a program: "##" with a number jumps the line list in pages of 9 or chooses a
// record; "Enter" takes the entry into the cursor line; other keys are refused.
TEST_F(Programming, KeysInsideAProgram) {
  Open(2);
  Keys("1000", KEY_RECORD);
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(ListRow(1), 1000) << "line 1000 on top";
  EXPECT_EQ(ListRow(9), 1008);
  EXPECT_EQ(ProgCursorField(), 1000);
  Keys("14", KEY_RECORD);
  EXPECT_EQ(ListRow(1), 10);
  EXPECT_EQ(ProgCursorField(), 14);
  Keys("1025", KEY_RECORD);
  EXPECT_EQ(Error(), ERR_INVALID_ENTRY);
  Keys("70000", KEY_RECORD);
  EXPECT_EQ(Error(), 0) << "numbers from 65536 on are dropped without a message";
  Key(DEPT_1);
  EXPECT_EQ(Error(), ERR_INVALID_ENTRY);

  // The cursor line's field takes the entry.
  StoreLe<u16>(WM_CrtLines.ptr() + 2 * 38, 7);
  WM_CrtCursor.set(2);
  const int before = Option(7);
  Keys("", KEY_ENTER);
  EXPECT_NE(Option(7), before);

  Open(19);
  EXPECT_EQ(WM_ProgRecNo.get(), 1);
  Keys("", KEY_RECORD);
  EXPECT_EQ(WM_ProgRecNo.get(), 2);
  Keys("5", KEY_RECORD);
  EXPECT_EQ(WM_ProgRecNo.get(), 5);
  Keys("60000", KEY_RECORD);
  EXPECT_EQ(Error(), ERR_INVALID_FUNCTION) << "no such department";
  EXPECT_EQ(WM_ProgRecNo.get(), 5);
  Open(0);
}

// "Dump" prints the number of lines asked from the cursor line, or records from the current
// one; "Type" with no change leaves without printing or saving.
TEST_F(Programming, DumpAndExit) {
  Open(1);
  EXPECT_EQ(SpooledText(), Lines{});
  StoreLe<u16>(WM_CrtLines.ptr() + 1 * 38, 9);
  WM_CrtCursor.set(1);
  Keys("3", KEY_DUMP);
  Lines printed = SpooledText();
  ASSERT_GE(printed.size(), 4u);
  const Lines last(printed.end() - 4, printed.end());
  EXPECT_EQ(last, (Lines{"Param", "    Param   9                            1",
                         "    Param   10                           0",
                         "    Param   11                           0"}));
  Open(0);
  printed = SpooledText();
  ASSERT_GE(printed.size(), 2u);
  EXPECT_EQ(printed[1], "Programming End");
  EXPECT_EQ(WM_ProgNumber.get(), 0);

  // Two departments listed with a blank line between them.
  Open(19);
  Keys("2", KEY_DUMP);
  printed = SpooledText();
  int titles = 0;
  for (const std::string& l : printed) titles += l.rfind("Dept", 0) == 0 ? 1 : 0;
  EXPECT_EQ(titles, 2);
  Open(0);
  SpooledText();

  // Nothing changed: nothing printed, nothing saved.
  Open(1);
  POS_Update = 0;
  POS_Update_2 = 0;
  Open(0);
  EXPECT_EQ(SpooledText(), Lines{});
  EXPECT_EQ(POS_Update_2, 0);

  WM_ProgNumber.set(0);
  Key(KEY_DUMP);
  EXPECT_EQ(Error(), ERR_INVALID_FUNCTION);
}

}  // namespace
