// Programming mode in the test process: the field editors, the look of a programming line
// on the screen and on the listing, the system programs with their stored places in AM and
// TM, the dispatch from the program number, the keys inside a program, the listing and the
// exit with its closing print and save.
#include "app/comm/program.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/comm/comm.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/lx_jctl.h"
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
#include "tests/support/fixtures.h"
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

}  // namespace
