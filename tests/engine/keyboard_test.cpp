// Key input and the entry buffer: raw keys through the key tables, levels and layouts to
// function codes, the keyboard levels in the data memory, building and clearing the entry
// with its errors, the key-information texts, the right-to-left form and the entry display.
#include "app/engine/keyboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/jh_pos.h"
#include "app/core/wm.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/output/crt.h"
#include "tests/support/bcd_text.h"
#include "tests/support/fixtures.h"

namespace {

constexpr u32 LEVEL_BASE = 0x100000;   // file 39 in the tests' data memory
constexpr u32 SECOND_BASE = 0x110000;  // file 74
constexpr u32 TOUCH_BASE = 0x120000;   // file 51
constexpr u16 LEVEL_SIZE = 26 + 256;
constexpr u16 TOUCH_SIZE = 26 + 512;

void set_file_base(int file, u32 base) {
  AM_FileBase.set(static_cast<std::size_t>(file - 17), base);
}

class Keys : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    LockPosition.set(LOCK_R);
    ClearEntry();
  }
  // Keyboard level n (1-based) in file 39 with key k's code and, with a second table, key
  // 128 + k's code.
  static void put_level(int n, const char* name, int k, u16 code, u16 code2 = 0) {
    u32 at = LEVEL_BASE + LEVEL_SIZE * (n - 1);
    std::memcpy(MemPtr + at, name, std::strlen(name));
    StoreLe<u16>(MemPtr + at + 26 + 2 * k, code);
    StoreLe<u16>(MemPtr + SECOND_BASE + (LEVEL_SIZE - 26) * (n - 1) + 2 * k, code2);
  }
  static void levels(int count, bool second) {
    set_file_base(39, LEVEL_BASE);
    set_file_base(74, SECOND_BASE);
    AM_KeyboardCount.set(static_cast<u16>(count));
    AM_KeyboardSize.set(LEVEL_SIZE);
    AM_KeyboardNameLen.set(12);
    AM_KeyboardOption.set(second ? 1 : 0);
  }
  // Types a text of entry keys (each character as its code; "." is the decimal point key,
  // "<" backspace, "#" the hexadecimal key, "^" shift).
  static void type(const std::string& keys) {
    for (char c : keys) {
      u16 code = static_cast<u8>(c);
      if (c == '.') code = 29;
      if (c == '<') code = 18;
      if (c == '#') code = 24;
      if (c == '^') code = 23;
      CheckEntry(code);
    }
  }
  static std::string entry() {
    const char* e = reinterpret_cast<const char*>(E_Buf.ptr());
    return std::string(e + 64 - WM_EntryLen.get(), WM_EntryLen.get());
  }
};

// Raw keys of every kind through the tables to their function codes (or attributes).
TEST_F(Keys, RawKeysBecomeFunctionCodes) {
  AM_KeyCodes.set(5, 5003);
  AM_KeyAttrs.set(5, 'A');
  AM_KeyCodes.set(96, 701);  // position 8 on model 3 (row 0, column 8)
  AM_KeyCodes.set(8, 702);   // position 13 on model 3 (row 1, column 0)
  AM_KeyCodes.set(13, 703);
  AM_KeyCodes2.set(10, 1901);  // key 138
  AM_KeyAttrs2.set(10, 28);
  set_file_base(51, TOUCH_BASE);
  AM_TouchLayout.set(2);
  AM_TouchLayoutSize.set(TOUCH_SIZE);
  MemPtr[TOUCH_BASE + 96] = 'T';                                              // attribute of key 96
  StoreLe<u16>(MemPtr + TOUCH_BASE + 256 + 26 + 2 * 96, 10007);               // layout 0
  StoreLe<u16>(MemPtr + TOUCH_BASE + 256 + TOUCH_SIZE + 26 + 2 * 96, 10008);  // layout 1
  SetParam(149, 10);
  AM_MacroCount.set(3);
  MenuKeyCode = 10001;

  struct Case {
    const char* what;
    u8 model;
    u8 lock;
    u8 layout;
    u8 easy;
    u8 ascii;
    u16 raw;
    int attr;
    u16 code;
  } cases[] = {
      {"key table", 4, LOCK_R, 0, 0, 0, 5, 0, 5003},
      {"its attribute", 4, LOCK_R, 0, 0, 0, 5, 1, 'A'},
      {"second table", 4, LOCK_R, 0, 0, 0, 138, 0, 1901},
      {"second attribute", 4, LOCK_R, 0, 0, 0, 138, 1, 28},
      {"no map off model 3", 4, LOCK_R, 0, 0, 0, 13, 0, 703},
      {"model 3, column 8", 3, LOCK_R, 0, 0, 0, 8, 0, 701},
      {"model 3, row 1", 3, LOCK_R, 0, 0, 0, 13, 0, 702},
      {"CLEAR", 4, LOCK_R, 0, 0, 0, 171, 0, 1},
      {"page down", 4, LOCK_R, 0, 0, 0, 172, 0, 27},
      {"page up", 4, LOCK_R, 0, 0, 0, 173, 0, 26},
      {"menu item", 4, LOCK_R, 0, 0, 0, 180, 0, 10001},
      {"touch layout 0", 4, LOCK_R, 0, 0, 0, 256 + 8, 0, 10007},
      {"touch layout 1", 4, LOCK_R, 1, 0, 0, 256 + 8, 0, 10008},
      {"layout beyond the count", 4, LOCK_R, 2, 0, 0, 256 + 8, 0, 10007},
      {"touch attribute", 4, LOCK_R, 1, 0, 0, 256 + 8, 1, 'T'},
      {"macro key", 4, LOCK_R, 0, 0, 0, 1030, 0, 1516},
      {"macro key past the macros", 4, LOCK_R, 0, 0, 0, 1024 + 100, 0, 0},
      {"ASCII lower case", 4, LOCK_R, 0, 0, 0, 768 + 'a', 0, 'A'},
      {"ASCII digit", 4, LOCK_R, 0, 0, 0, 768 + '1', 0, '1'},
      {"ASCII digit with shift", 4, LOCK_R, 0, 0, 0x80, 768 + '1', 0, '1' - 32},
      {"ASCII escape", 4, LOCK_R, 0, 0, 0, 768 + 27, 0, 1},
      {"ASCII tab in X", 4, LOCK_X, 0, 0, 0, 768 + 9, 0, 2},
      {"ASCII tab in R", 4, LOCK_R, 0, 0, 0, 768 + 9, 0, 0},
      {"ASCII return", 4, LOCK_R, 0, 0, 0, 768 + 13, 0, 0},
      {"ASCII DC3 (enter)", 4, LOCK_R, 0, 0, 0, 768 + 19, 0, 0},
      {"ASCII DC3, easy programming", 4, LOCK_R, 0, 3, 0, 768 + 19, 0, 28},
      {"ASCII DC1 in R", 4, LOCK_R, 0, 0, 0, 768 + 17, 0, 0},
      {"ASCII DC1 in X", 4, LOCK_X, 0, 0, 0, 768 + 17, 0, 19},
      {"ASCII character 5", 4, LOCK_R, 0, 0, 0, 768 + 5, 0, 0},
      {"beyond the raw keys", 4, LOCK_R, 0, 0, 0, 1280, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AM_TermModel.set(c.model);
    LockPosition.set(c.lock);
    WM_KbLayout.set(c.layout);
    WM_EasyProg.set(c.easy);
    WM_AsciiMode.set(c.ascii);
    EXPECT_EQ(GetKey(c.attr, c.raw), c.code);
  }
  GetKey(0, 180);
  EXPECT_EQ(MenuSelection, 5);
  GetKey(0, 5);
  EXPECT_EQ(MenuSelection, 0);
}

// The position map is a permutation of the 156 keys.
TEST_F(Keys, PositionMapCoversEveryKeyOnce) {
  std::vector<int> seen(156, 0);
  for (u8 k : KMap156) ++seen.at(k);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 156);
  EXPECT_EQ(KMap156[155], 96 + 5 * 11 + 4);
}

// A level loads its tables and becomes current; a single level, level 0 and a level above
// the count are refused and leave the key tables as programmed.
TEST_F(Keys, KeyboardLevelsLoadFromTheDataMemory) {
  levels(3, true);
  put_level(1, "Breakfast", 4, 5001, 10001);
  put_level(2, "Lunch", 4, 5002, 10002);
  char name[26];
  ASSERT_EQ(ReadKeyBoard(1, 2, name), 1);
  EXPECT_STREQ(name, "Lunch");
  EXPECT_EQ(AM_KeyCodes.get(4), 5002);
  EXPECT_EQ(AM_KeyCodes2.get(4), 10002);
  EXPECT_EQ(WM_KbLayout.get(), 1);

  ASSERT_EQ(ReadKeyBoard(0, 1, name), 1);  // the name only
  EXPECT_STREQ(name, "Breakfast");
  EXPECT_EQ(AM_KeyCodes.get(4), 5002);
  AM_KeyboardNameLen.set(0);
  ASSERT_EQ(ReadKeyBoard(0, 3, name), 1);
  EXPECT_STREQ(name, "Keyboard3");

  for (int n : {0, 4}) EXPECT_EQ(ReadKeyBoard(1, n, nullptr), 0) << n;
  AM_KeyboardCount.set(1);
  EXPECT_EQ(ReadKeyBoard(1, 1, nullptr), 0);
  EXPECT_EQ(AM_KeyCodes.get(4), 5002);
  EXPECT_EQ(WM_KbLayout.get(), 1);

  // A level that would lie past the end of the data memory is refused.
  levels(3, false);
  set_file_base(39, DATA_MEM_SIZE - LEVEL_SIZE);
  EXPECT_EQ(ReadKeyBoard(1, 2, nullptr), 0);
}

TEST_F(Keys, ResetKeyboardStartsAtTheConfiguredLevel) {
  struct Case {
    int count;
    u8 p161;
    u8 layout;
  } cases[] = {{3, 0, 0}, {3, 2, 1}, {3, 3, 2}, {3, 4, 0}, {1, 1, 0}};
  for (const Case& c : cases) {
    levels(c.count, false);
    SetParam(161, c.p161);
    WM_KbLayout.set(7);
    EXPECT_EQ(ResetKeyboard(), c.count);
    EXPECT_EQ(WM_KbLayout.get(), c.layout) << c.count << " levels, P161 " << int(c.p161);
  }
}

// Entries typed key by key: what the buffer holds, the error, and the number GetEntry
// makes of it.
TEST_F(Keys, EntriesAreBuiltAndRead) {
  struct Case {
    const char* what;
    u8 lock;
    std::string keys;
    std::string shown;
    u16 error;
    int got;  // GetEntry's result
    const char* bcd;
    u32 number;
  } cases[] = {
      {"amount with a point", LOCK_R, "1.25", "1.25", 0, 1, "1.25", 0xFFFFFFFF},
      {"whole number", LOCK_R, "125", "125", 0, 1, "125", 125},
      {"00 and 000", LOCK_R, std::string("5") + char(6) + char(7), "500000", 0, 1, "500000",
       500000},
      {"second point", LOCK_R, "1.2.", "1.2", 1, 1, "1.2", 0xFFFFFFFF},
      {"seven decimals", LOCK_R, "0.1234567", "0.1234567", 0, 1, "0.1234567", 0xFFFFFFFF},
      {"eighth decimal refused", LOCK_R, "0.12345678", "0.1234567", 1, 1, "0.1234567", 0xFFFFFFFF},
      {"point outside R and M", LOCK_X, "1.2", "1.2", 0, 1, "0", 0xFFFFFFFF},
      {"letters", LOCK_R, "A1", "A1", 0, 1, "0", 0xFFFFFFFF},
      {"shift lowers letters", LOCK_R, "^A", "a", 0, 1, "0", 0xFFFFFFFF},
      {"hexadecimal key", LOCK_R, "4F#", "O", 0, 1, "0", 0xFFFFFFFF},
      {"hexadecimal key needs hex digits", LOCK_R, "4G#", "4G", 0, 1, "0", 0xFFFFFFFF},
      {"backspace", LOCK_R, "123<", "12", 0, 1, "12", 12},
      {"backspace after the point", LOCK_R, "1.25<", "1.2", 0, 1, "1.2", 0xFFFFFFFF},
      {"backspace over the point", LOCK_R, "12.5<<", "12", 0, 1, "12", 12},
      {"a point again after its backspace", LOCK_R, "1.<.5", "1.5", 0, 1, "1.5", 0xFFFFFFFF},
      {"sixteen digits", LOCK_R, "1234567890123456", "1234567890123456", 0, 1, "1234567890123456",
       0xFFFFFFFF},
      {"largest number", LOCK_R, "4294967294", "4294967294", 0, 1, "4294967294", 4294967294u},
      {"seventeen digits in R", LOCK_R, "12345678901234567", "12345678901234567", 0, 0, "0", 0},
      {"seventeen digits in X", LOCK_X, "12345678901234567", "12345678901234567", 0, 1, "0",
       0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LockPosition.set(c.lock);
    ClearEntry();
    ErrorNumber.set(0);
    WM_AsciiMode.set(0);
    StoreBcd(WM_EntryBcd, ZERO);
    WM_EntryNumber.set(0);
    type(c.keys);
    EXPECT_EQ(entry(), c.shown);
    EXPECT_EQ(ErrorNumber.get(), c.error);
    EXPECT_EQ(GetEntry(), c.got);
    EXPECT_EQ(str(LoadBcd(WM_EntryBcd)), c.bcd);
    EXPECT_EQ(WM_EntryNumber.get(), c.number);
  }
  // The hexadecimal key leaves one character of the value of the two digits.
  ClearEntry();
  type("4F#");
  EXPECT_EQ(WM_EntryLen.get(), 1);
  EXPECT_EQ(E_Buf[63], 79);
}

TEST_F(Keys, TheBufferHoldsSixtyFourCharacters) {
  type(std::string(64, '7'));
  EXPECT_EQ(WM_EntryLen.get(), 64);
  EXPECT_EQ(ErrorNumber.get(), 0);
  CheckEntry('8');
  EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_ENTRY);
  EXPECT_EQ(entry(), std::string(64, '7'));
}

// CLEAR takes back the error, the entry and every pending key state of a sale.
TEST_F(Keys, ClearResetsTheKeyStates) {
  type("123");
  ErrorNumber.set(7 | ERROR_SHOWN);
  WM_PaperProblem.set(0x20);
  WM_MultiplyCount.set(2);
  WM_ItemRepeat.set(1);
  WM_KeyShift.set(1);
  WM_LevelShift.set(2);
  WM_CorrMode.set(3);
  WM_ForeignCurr.set(2);
  WM_TenderKeep.set(1);
  WM_TareSet.set(4);
  WM_TransState.set(1);
  WM_BalState.set(7);
  WM_AsciiMode.set(0x0F);
  EXPECT_EQ(CheckEntry(1), 1);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(WM_PaperProblem.get(), 0);
  EXPECT_EQ(entry(), "");
  EXPECT_EQ(E_Buf[63], '0');
  for (u8 v : {WM_MultiplyCount.get(), WM_ItemRepeat.get(), WM_KeyShift.get(), WM_LevelShift.get(),
               WM_CorrMode.get(), WM_ForeignCurr.get(), WM_TenderKeep.get(), WM_TareSet.get()})
    EXPECT_EQ(v, 0);
  EXPECT_EQ(WM_BalState.get(), 2);  // in a sale
  EXPECT_EQ(WM_AsciiMode.get() & 0x0F, 0);

  // A condiment entry survives while its prompting runs; outside a sale the balance state
  // and the correction in force go.
  WM_CorrMode.set(7);
  WM_CondiState.set(1);
  WM_TransState.set(0);
  WM_BalState.set(1);
  WM_ActiveCorr.set(3);
  CheckEntry(1);
  EXPECT_EQ(WM_CorrMode.get(), 7);
  EXPECT_EQ(WM_BalState.get(), 0);
  EXPECT_EQ(WM_ActiveCorr.get(), 0);
}

TEST_F(Keys, KeyInformationTexts) {
  struct Case {
    const char* text;
    u8 model;
    int ok;
    std::vector<u8> record;
  } cases[] = {
      {"7", 4, 1, {7, 0xAA, 0xAA, 0xAA, 0xAA}},
      {"7 300 2", 9, 1, {7, 0x2C, 0x01, 2, 0}},
      {"7 300 2", 4, 0, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},  // above 255 on small models
      {"256", 9, 0, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
      {"1 2 3 4", 9, 0, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
      {"1  2", 9, 0, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
      {"1 x", 9, 0, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
      {"1 2 ", 9, 0, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
      {"", 9, 0, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
      {"1 70000", 9, 0, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    AM_TermModel.set(c.model);
    ErrorNumber.set(0);
    std::vector<u8> info(KEY_INFO_SIZE, 0xAA);
    EXPECT_EQ(POS_KeyInfo(info.data(), c.text), c.ok);
    EXPECT_EQ(info, c.record);
    EXPECT_EQ(ErrorNumber.get(), c.ok ? 0 : ERR_INVALID_ENTRY);
  }
}

// The entry on the operator display: right-aligned on the second line, masked for hidden
// entries, as an amount with option 206.
TEST_F(Keys, TheEntryIsShown) {
  static std::vector<std::string> shown;
  shown.clear();
  OperatorDisplayTrace = [](const char* l1, const char* l2) {
    shown.push_back(std::string(l1) + "|" + (l2 != nullptr ? l2 : ""));
  };
  auto last_line = [] { return shown.back().substr(shown.back().find('|') + 1); };
  type("123");
  EXPECT_EQ(last_line(), std::string(27, ' ') + "123");
  WM_AsciiMode.set(0x02);
  DisplayEntry();
  EXPECT_EQ(last_line(), std::string(27, ' ') + "***");
  WM_AsciiMode.set(0);
  SetOption(206, true);
  SetParam(59, 2);
  DisplayEntry();
  EXPECT_EQ(last_line(), std::string(26, ' ') + "1,23");
  SetOption(2, true);
  ClearEntry();
  type("5");
  EXPECT_EQ(last_line(), std::string(26, ' ') + "0.05");
  OperatorDisplayTrace = nullptr;
}

// The keyboard poll: a key through its table and the lock rules to the code that runs.
TEST_F(Keys, TheKeyboardPollRunsTheKeysCode) {
  // The keys under test (set again for every case, with the window showing the sale:
  // leaving easy programming resets the key tables to the keyboard level and marks the
  // window for its redraw).
  const auto key_table = [] {
    AM_KeyCodes.set(5, 5003);
    AM_KeyAttrs.set(5, 'A');
    AM_KeyCodes.set(6, 2001);
    AM_KeyAttrs.set(6, 'B');
    AM_KeyCodes.set(7, 801);
    AM_KeyAttrs.set(7, '1');
    AM_KeyCodes.set(8, 0);
    AM_KeyAttrs.set(8, 2);
    AM_KeyCodes.set(9, 28);
    AM_KeyAttrs.set(9, 19);
    AM_KeyCodes.set(10, 10005);
    AM_KeyAttrs.set(10, 0);
  };
  struct Case {
    const char* what;
    u8 lock;
    u8 ascii;    // WM_AsciiMode
    u8 factors;  // WM_MultiplyCount
    u8 sale;     // WM_TransState
    u8 easy;     // WM_EasyProg
    u8 prog;     // WM_ProgNumber
    int option;  // an option switched on, 0 none
    u16 raw;
    u16 code;   // KeyCode afterwards
    u16 error;  // 16: the department key ran without a price
  } cases[] = {
      {"R: the function code", LOCK_R, 0, 0, 0, 0, 0, 0, 5, 5003, 16},
      {"X: the attribute", LOCK_X, 0, 0, 0, 0, 0, 0, 5, 'A', 0},
      {"R, text entry: the attribute", LOCK_R, 1, 0, 0, 0, 0, 0, 5, 'A', 0},
      {"R, text entry with a factor", LOCK_R, 1, 1, 0, 0, 0, 0, 5, 5003, 16},
      {"X: clerk key", LOCK_X, 0, 0, 0, 0, 0, 0, 6, 2001, 0},
      {"X: clerk key with option 341", LOCK_X, 0, 0, 0, 0, 0, 341, 6, 'B', 0},
      {"X: drawer key", LOCK_X, 0, 0, 0, 0, 0, 0, 7, '1', 0},
      {"X, text entry: drawer key (not programmed)", LOCK_X, 1, 0, 0, 0, 0, 0, 7, 801, 6},
      {"X: multiply attribute", LOCK_X, 0, 0, 0, 0, 0, 0, 8, 2, 0},
      {"X, hidden entry: multiply refused", LOCK_X, 2, 0, 0, 0, 0, 0, 8, 0, 1},
      {"R, text entry: multiply refused", LOCK_R, 1, 0, 0, 0, 0, 0, 8, 0, 1},
      {"X, program 94: attribute 19 dropped", LOCK_X, 0, 0, 0, 0, 94, 0, 9, 0, 0},
      {"X, easy programming: subtotal stays", LOCK_X, 0, 0, 0, 3, 0, 0, 9, 28, 0},
      {"X, easy programming: PLU without attribute", LOCK_X, 0, 0, 0, 3, 0, 0, 10, 10005, 0},
      {"X, easy programming 20: nothing stays", LOCK_X, 0, 0, 0, 20, 0, 0, 10, 0, 0},
      {"R, option 170: the attribute outside a sale", LOCK_R, 0, 0, 0, 0, 0, 170, 5, 'A', 0},
      {"R, option 170: clerk key stays", LOCK_R, 0, 0, 0, 0, 0, 170, 6, 2001, 0},
      {"R, option 170: in a sale the code", LOCK_R, 0, 0, 1, 0, 0, 170, 5, 5003, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    key_table();
    WM_CrtMode.set(0);
    KeyRead = KeyWrite = 0;
    ClearEntry();
    ErrorNumber.set(0);
    KeyCode.set(0);
    LockPosition.set(c.lock);
    WM_AsciiMode.set(c.ascii);
    WM_MultiplyCount.set(c.factors);
    WM_TransState.set(c.sale);
    WM_EasyProg.set(c.easy);
    WM_ProgNumber.set(c.prog);
    for (int o : {170, 341}) SetOption(o, o == c.option);
    StoreKey(c.raw);
    CheckKeyboard();
    EXPECT_EQ(KeyCode.get(), c.code);
    EXPECT_EQ(PendingError(ErrorNumber.get()), c.error);
    EXPECT_EQ(WM_LastRawKey.get(), c.raw);
  }
  // The key before is remembered, and a level in use is loaded for every key.
  levels(2, false);
  put_level(2, "Level 2", 5, 5042);
  WM_KbLayout.set(1);
  LockPosition.set(LOCK_R);
  WM_AsciiMode.set(0);
  KeyCode.set(5003);
  StoreKey(5);
  CheckKeyboard();
  EXPECT_EQ(KeyCode.get(), 5042);
  EXPECT_EQ(WM_PrevKeyCode.get(), 5003);
  // A key while the window waits for its redraw (the screen saver) redraws it and runs;
  // while a line correction holds the window, the window stays and the key only wakes it.
  WM_CrtMode.set(2);
  StoreKey(5);
  KeyCode.set(0);
  CheckKeyboard();
  EXPECT_EQ(WM_CrtMode.get(), 0);
  EXPECT_EQ(KeyCode.get(), 5042);
  WM_CrtMode.set(2);
  WM_CorrMode.set(1);
  StoreKey(5);
  KeyCode.set(0);
  CheckKeyboard();
  EXPECT_EQ(WM_CrtMode.get(), 2);
  EXPECT_EQ(KeyCode.get(), 0);
  EXPECT_EQ(KbHit(), 0);
  WM_CorrMode.set(0);
}

// The programming editor stores a key's code into its level (or, with one level, into the
// key table), a name, and refuses levels that do not exist.
TEST_F(Keys, ProgrammingTheKeyboardLevels) {
  levels(2, true);
  auto take = [](int line, const std::string& typed) {
    ClearEntry();
    ErrorNumber.set(0);
    for (char c : typed) CheckEntry(static_cast<u8>(c));
    GetEntry();
    char text[40] = {};
    return ProgKeyBoard(1, text, line);
  };
  WM_ProgRecNo.set(2);
  EXPECT_EQ(take(2 + 3 * 4, "5077"), 1);     // key 4's code
  EXPECT_EQ(take(2 + 3 * 130, "10001"), 1);  // key 130: the second table
  EXPECT_EQ(take(1, "Evening"), 1);
  char name[26];
  ASSERT_EQ(ReadKeyBoard(1, 2, name), 1);
  EXPECT_STREQ(name, "Evening");
  EXPECT_EQ(AM_KeyCodes.get(4), 5077);
  EXPECT_EQ(AM_KeyCodes2.get(2), 10001);

  EXPECT_EQ(take(2 + 3 * 4, "70000"), 0);  // no function code
  EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_ENTRY);
  EXPECT_EQ(take(1, "A name of twenty characters"), 0);  // longer than the name length
  EXPECT_EQ(take(0, "3"), 0);                            // no level 3
  EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_FUNCTION);
  char text[40];
  EXPECT_EQ(ProgKeyBoard(3, text, 2 + 3 * 255 + 2), 2);  // no key record: the line is skipped
  EXPECT_EQ(ProgKeyBoard(3, text, 2 + 3 * 256), 0);      // past the last line

  // One level: the code goes straight into the key table (through the map on model 3).
  levels(1, false);
  AM_TermModel.set(3);
  WM_ProgRecNo.set(1);
  EXPECT_EQ(take(2 + 3 * 8, "701"), 1);
  EXPECT_EQ(AM_KeyCodes.get(96), 701);
}

}  // namespace
