// Key macros and time macros on factory records with a macro file: the factory names, the
// steps in both forms, the replay of a sale through the dispatcher with repeat factors and
// factors handed on, the nesting bound, the locks a macro turns, setting macros, the total
// display, the report chain marks and the time macros on the manual clock.
#include "app/engine/macro.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/clock.h"
#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/lineout.h"
#include "app/core/main.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/locks.h"
#include "app/engine/tbuffer.h"
#include "app/files/files.h"
#include "app/output/screen.h"
#include "tests/support/bcd_text.h"
#include "tests/support/fixtures.h"
#include "tests/support/macros.h"
#include "tests/support/sale.h"

namespace {

using Lines = std::vector<std::string>;
using Steps = std::vector<u16>;

constexpr u16 TWO_BYTE = 0x0002, NO_REPEAT = 0x0001, HAND_ON_1 = 0x0008, LOCKS_STAY = 0x0010,
              TOTAL_DISPLAY = 0x0400, SETTINGS = 0x0800;
constexpr u16 CLEAR = 1, MULTIPLY = 2, DEPT_1 = 5001, CASH = 701;
const Steps kSellOne = {'1', '0', '0', DEPT_1};          // 1,00 on department 1
const Steps kSaleOfOne = {'1', '0', '0', DEPT_1, CASH};  // the same, paid in cash

int count_with(const Lines& lines, const std::string& text) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(text) != std::string::npos;
  }));
}

class Macros : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    InitTax();
    InitTender();
    WithMacroFile(120);
    PrinterSelection.set(0x807F);
    ErrorNumber.set(0);
  }
  void TearDown() override {
    OutPutTrace = nullptr;
    ClockReal();
    SaleMemories::TearDown();
  }
  static void Type(const std::string& entry) {
    for (char c : entry) Press(static_cast<u16>(c));
  }
  static void Press(u16 code) {
    KeyCode.set(code);
    ProcessKey();
  }
  // The item records of the sale: their quantities.
  static Lines Items() {
    Lines found;
    for (int i = TBUF_FIRST_ITEM; i < TBufCount(); ++i) {
      u8* rec = TBufRecord(i);
      if (TRecCode(rec) != DEPT_1) continue;
      Bcd qty;
      TRec_RW(0, qty, rec);
      found.push_back(str(qty));
    }
    return found;
  }
};

// The factory names: the label "Macro" with the number in characters 4-8; the digits of
// 1-99 stand behind a zero byte, so those names read "Macro".
TEST_F(Macros, FactoryNamesReadMacroWithThreeDigitNumbers) {
  const struct {
    int n;
    const char* name;
  } cases[] = {{1, "Macro"}, {99, "Macro"}, {100, "Macro100"}, {120, "Macro120"}};
  for (const auto& c : cases) {
    WM_MacroNo.set(static_cast<u8>(c.n));
    ASSERT_EQ(ReadMacro(), 1) << c.n;
    EXPECT_EQ(std::string(WM_MacroName.text()), c.name) << c.n;
    EXPECT_EQ(WM_MacroStatus.get(), 0);
    EXPECT_EQ(WM_MacroSteps.get(), 0);
  }
  const u8* record = MemPtr + MACRO_TEST_BASE + MACRO_TEST_SIZE * 4;  // macro 5
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record), 8), std::string("Macro\0\0"
                                                                               "5",
                                                                               8));
  WM_MacroNo.set(121);
  EXPECT_EQ(ReadMacro(), 0);
  WM_MacroNo.set(0);
  EXPECT_EQ(ReadMacro(), 0);
}

// Steps in both forms: one byte or two (low byte first) each, read only below the step count
// and the step area, written anywhere inside the area.
TEST_F(Macros, StepsInBothForms) {
  SetMacro(1, "One", 0, {2, 1, 31});
  SetMacro(2, "Two", TWO_BYTE, {49, 5001, 0xFFFF});
  const u8* one = MemPtr + MACRO_TEST_BASE + MACRO_TEST_NAME + 5;
  const u8* two = one + MACRO_TEST_SIZE;
  EXPECT_EQ(std::vector<u8>(one, one + 4), (std::vector<u8>{2, 1, 31, 0}));
  EXPECT_EQ(std::vector<u8>(two, two + 6), (std::vector<u8>{49, 0, 0x89, 0x13, 0xFF, 0xFF}));
  WM_MacroNo.set(2);
  const struct {
    int n;
    u16 step;
  } reads[] = {{0, 49}, {1, 5001}, {2, 0xFFFF}, {3, 0}, {15, 0}, {16, 0}, {-1, 0}};
  for (const auto& r : reads) EXPECT_EQ(GetMacroKey(0, r.n, 0), r.step) << r.n;
  // Inside the area (16 two-byte steps) a write lands; at its end nothing is written.
  EXPECT_EQ(GetMacroKey(1, 15, 777), 777);
  EXPECT_EQ(LoadLe<u16>(two + 30), 777);
  EXPECT_EQ(GetMacroKey(1, 16, 778), 0);
  WM_MacroNo.set(3);
  ASSERT_EQ(ReadMacro(), 1);  // the record behind is untouched
  EXPECT_EQ(std::string(WM_MacroName.text()), "Macro");
  WM_MacroNo.set(2);
  // GetMacroKey reads the record's status and count into the working copy first.
  WM_MacroStatus.set(0);
  WM_MacroSteps.set(0);
  EXPECT_EQ(GetMacroKey(0, 1, 0), 5001);
  EXPECT_EQ(WM_MacroStatus.get(), TWO_BYTE);
  EXPECT_EQ(WM_MacroSteps.get(), 3);
}

// Two-byte steps sell and pay 1,00; one-byte steps are keys of the factory keyboard
// (2 = key 1 "1", 1 = "0", 31 = department 1, 27 = cash) and stop at the first zero step.
TEST_F(Macros, StepsReplayASale) {
  SetMacro(1, "Sale", TWO_BYTE, kSaleOfOne);
  SetMacro(2, "Keys", 0, {2, 1, 1, 31, 0, 27});
  Press(1501);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(WM_TransState.get(), 0);  // paid
  const Lines receipt = SpooledText();
  EXPECT_EQ(count_with(receipt, "#000001"), 1);
  EXPECT_EQ(count_with(receipt, "1,00"), 3);  // the item, the total, the cash

  Press(1502);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(WM_TransState.get(), 1);  // the cash step behind the zero did not run
  EXPECT_EQ(Items(), Lines{"1"});
  EXPECT_EQ(WM_MacroNo.get(), 2);
}

// A factor before the key repeats the macro (0 to 100 times); more, a fraction, or a macro
// that refuses factors is error 1 and runs nothing. With the hand-on bits the factor goes
// to a step instead: one item of quantity 2.
TEST_F(Macros, FactorsRepeatOrAreHandedOn) {
  SetMacro(1, "Item", TWO_BYTE, kSellOne);
  SetMacro(2, "Refuses", TWO_BYTE | NO_REPEAT, kSellOne);
  SetMacro(3, "Hand on", TWO_BYTE | HAND_ON_1, {CLEAR, MULTIPLY, '1', '0', '0', DEPT_1});
  const struct {
    const char* what;
    const char* factor;
    u16 key;
    u16 error;
    Lines items;
  } cases[] = {
      {"3 times", "3", 1501, 0, {"1", "1", "1"}},
      {"100 times", "100", 1501, 0, Lines(100, "1")},
      {"0 times", "0", 1501, 0, {}},
      {"101", "101", 1501, ERR_INVALID_ENTRY, {}},
      {"a fraction", "2.5", 1501, ERR_INVALID_ENTRY, {}},
      {"refused by the macro", "2", 1502, ERR_INVALID_ENTRY, {}},
      {"handed to step 1", "2", 1503, 0, {"2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ErrorNumber.set(0);
    Type(c.factor);
    Press(MULTIPLY);
    Press(c.key);
    EXPECT_EQ(PendingError(ErrorNumber.get()), c.error);
    EXPECT_EQ(Items(), c.items);
    ErrorNumber.set(0);
    Press(CLEAR);
    if (WM_TransState.get() != 0) Press(CASH);
    WM_TBufCount.set(0);
  }
  // An entry before a numbered macro key is a factor too.
  Type("2");
  Press(1501);
  EXPECT_EQ(Items(), (Lines{"1", "1"}));
}

// Key 1500 runs the macro numbered by the entry; without an entry, with letters, or with a
// number above 255 (which would wrap to a macro) it is error 6.
TEST_F(Macros, TheMacroKeyTakesItsNumberFromTheEntry) {
  SetMacro(1, "Item", TWO_BYTE, kSellOne);
  const struct {
    const char* entry;
    u16 error;
    std::size_t items;
  } cases[] = {{"1", 0, 1},
               {"", ERR_INVALID_FUNCTION, 0},
               {"257", ERR_INVALID_FUNCTION, 0},
               {"121", ERR_INVALID_FUNCTION, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    ErrorNumber.set(0);
    WM_TBufCount.set(0);
    WM_TransState.set(0);
    Type(c.entry);
    Press(MACRO_KEY_BY_NUMBER);
    EXPECT_EQ(PendingError(ErrorNumber.get()), c.error);
    EXPECT_EQ(Items().size(), c.items);
    ErrorNumber.set(0);
    Press(CLEAR);
  }
}

// A macro that runs itself, or two that run each other, stop at the nesting bound (eight
// macros inside one another) with error 6, and the register goes on: the next macro runs.
TEST_F(Macros, MacrosThatRunThemselvesStop) {
  SetMacro(1, "Self", TWO_BYTE, {'1', 1501});
  SetMacro(2, "Ping", TWO_BYTE, {1503});
  SetMacro(3, "Pong", TWO_BYTE, {1502});
  SetMacro(4, "Item", TWO_BYTE, kSellOne);
  for (u16 key : {1501, 1502}) {
    SCOPED_TRACE(key);
    ErrorNumber.set(0);
    Press(key);
    EXPECT_EQ(PendingError(ErrorNumber.get()), ERR_INVALID_FUNCTION);
    ErrorNumber.set(0);
    Press(CLEAR);
  }
  Press(1504);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(Items(), Lines{"1"});

  // Macros 10-17 each run the next, 18 sells: eight macros inside one another run, nine not.
  for (u16 n = 10; n <= 17; ++n) SetMacro(n, "Next", TWO_BYTE, {static_cast<u16>(1501 + n)});
  SetMacro(18, "Item", TWO_BYTE, kSellOne);
  Press(1511);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(Items(), (Lines{"1", "1"}));
  Press(1510);
  EXPECT_EQ(PendingError(ErrorNumber.get()), ERR_INVALID_FUNCTION);
  EXPECT_EQ(Items(), (Lines{"1", "1"}));
}

// The mode lock and the clerk lock that the steps turn are turned back at the end; with
// status bit 4 they stay, also through the next pass of the lock check.
TEST_F(Macros, LocksTurnBackUnlessTheMacroKeepsThem) {
  WithStaffFiles();
  CurrentLock = LOCK_R;
  ClerkLockPosition = 1;
  WM_ClerkSignOn.set(1);
  SetMacro(1, "Back", TWO_BYTE, {253, 232});
  SetMacro(2, "Stay", TWO_BYTE | LOCKS_STAY, {253, 232});
  Press(1501);
  EXPECT_EQ(LockPosition.get(), LOCK_R);
  EXPECT_EQ(WM_ClerkSignOn.get(), 1);
  CheckLocks();
  EXPECT_EQ(LockPosition.get(), LOCK_R);
  EXPECT_EQ(WM_ClerkSignOn.get(), 1);

  Press(1502);
  EXPECT_EQ(LockPosition.get(), LOCK_Z);
  EXPECT_EQ(WM_ClerkSignOn.get(), 2);
  CheckLocks();
  EXPECT_EQ(LockPosition.get(), LOCK_Z);
  EXPECT_EQ(WM_ClerkSignOn.get(), 2);
  EXPECT_EQ(WM_ClerkNo.get(), 2);
}

// The exit steps end the program with their codes; the simple screen that the macro switched
// off is on again when the program saves its settings on the way out.
TEST_F(Macros, ExitStepsKeepTheSimpleScreen) {
  const struct {
    u16 step;
    int code;
  } cases[] = {{247, 90}, {248, 88}, {250, 0}};
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    if (!first) {
      ASSERT_EQ(HW_HardInit(), 0);
    }
    first = false;
    SetOption(OPT_SIMPLE_SCREEN, true);
    WithMacroFile(4);
    SetMacro(1, "Exit", TWO_BYTE, {c.step});
    POS_Update_2 = 1;  // a change of the settings waits to be saved
    try {
      Press(1501);
      FAIL() << "the register went on";
    } catch (const ProgramExit& e) {
      EXPECT_EQ(e.code, c.code);
    }
    const auto jap = ReadFileBytes(root_.sd() / "jpos.jap");
    const int at = OptionOffset(OPT_SIMPLE_SCREEN);
    ASSERT_GT(jap.size(), static_cast<std::size_t>(at));
    EXPECT_NE(jap[static_cast<std::size_t>(at)] & (1 << ((OPT_SIMPLE_SCREEN - 1) % 8)), 0);
  }
}

// A setting macro writes parameters (kind 1) and options (kind 2) from pairs of steps, prints
// its name and saves the settings at once; a pair of two kinds is error 6 and ends it.
TEST_F(Macros, SettingMacrosWriteParametersAndOptions) {
  static Lines shown;
  shown.clear();
  OutPutTrace = [](int output, const char* l1, const char*) {
    if (output == 1 && l1 != nullptr) shown.emplace_back(l1);
  };
  SetMacro(1, "Settings", TWO_BYTE | SETTINGS, {1123, 1045, 2007, 2001, 2002, 2005}, 0x0001);
  SetOption(2, true);
  Press(1501);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(AM[2284], 45);
  EXPECT_NE(AM[2290] & 0x40, 0);
  EXPECT_NE(Option(2), 0);  // value 5 changes nothing
  const auto jap = ReadFileBytes(root_.sd() / "jpos.jap");
  ASSERT_GT(jap.size(), 2290u);
  EXPECT_EQ(jap[2284], 45);
  EXPECT_NE(jap[2290] & 0x40, 0);
  EXPECT_EQ(count_with(shown, "Settings"), 1);  // on the print selection's operator display

  SetMacro(2, "Bad", TWO_BYTE | SETTINGS, {1005, 2001, 1006, 1007});
  Press(1502);
  EXPECT_EQ(PendingError(ErrorNumber.get()), ERR_INVALID_FUNCTION);
  EXPECT_NE(Param(6), 7);
}

// The total display shows the total sales of period 1 with the macro's name on the operator
// display.
TEST_F(Macros, TheTotalDisplayShowsTheTotalSales) {
  static Lines shown;
  shown.clear();
  SetMacro(1, "Today", TOTAL_DISPLAY, {});
  SetMacro(2, "Sale", TWO_BYTE, {'2', '5', '0', DEPT_1, CASH});
  Press(1502);
  EXPECT_EQ(ErrorNumber.get(), 0);
  OutPutTrace = [](int output, const char* l1, const char* l2) {
    if (output == 1)
      shown.push_back(std::string(l1 != nullptr ? l1 : "") + "|" + (l2 != nullptr ? l2 : ""));
  };
  Press(1501);
  EXPECT_EQ(ErrorNumber.get(), 0);
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(shown.back().find("Today"), std::string::npos) << shown.back();
  EXPECT_NE(shown.back().find("2,50"), std::string::npos) << shown.back();
}

// The macro of P215 runs after user report 1 (its report key) in lock Z only, once at a
// time; error 52 of the report stays.
TEST_F(Macros, AfterUserReportOneInLockZ) {
  SetMacro(2, "After Z", TWO_BYTE | SETTINGS, {1123, 1077});
  const struct {
    const char* what;
    u8 macro;
    u8 lock;
    u8 report;
    u32 started;
    u16 error;
    int result;
    bool runs;
  } cases[] = {
      {"no macro", 0, LOCK_Z, 1, 0, 0, 0, false},
      {"report 1 in Z", 2, LOCK_Z, 1, 0, 0, 1, true},
      {"in X", 2, LOCK_X, 1, 0, 0, 1, false},
      {"report 2", 2, LOCK_Z, 2, 0, 0, 1, false},
      {"already running", 2, LOCK_Z, 1, 1, 0, 1, false},
      {"after error 52", 2, LOCK_Z, 1, 0, ERR_EFT_NOT_ACCEPTED, 1, true},
      {"after another error", 2, LOCK_Z, 1, 0, ERR_INVALID_ENTRY, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetParam(123, 0);
    SetParam(P_REPORT_MACRO, c.macro);
    LockPosition.set(c.lock);
    WM_ReportNo.set(c.report);
    KeyCode.set(static_cast<u16>(CODE_NET_BASE + c.report));
    UZ1_Macro_Started = c.started;
    ErrorNumber.set(c.error);
    EXPECT_EQ(UZ1_Macro(), c.result);
    EXPECT_EQ(Param(123), c.runs ? 77 : 0);
    EXPECT_EQ(PendingError(ErrorNumber.get()), c.error);
  }
  UZ1_Macro_Started = 0;
}

// Program 40: the record's lines, then one line for each step of its area; a written step
// recounts the steps before the first empty one.
TEST_F(Macros, ProgrammingEditsTheSteps) {
  SetMacro(3, "Prog", TWO_BYTE, {});
  const auto take = [](int line, const std::string& entry) {
    ClearEntry();
    for (char ch : entry) KeyToE_Buf(static_cast<u8>(ch));
    GetEntry();
    char text[40] = {};
    return ProgMacro(1, text, line);
  };
  WM_ProgRecNo.set(3);
  EXPECT_EQ(take(6, "5001"), 1);
  EXPECT_EQ(take(7, "701"), 1);
  WM_MacroNo.set(3);
  EXPECT_EQ(GetMacroKey(0, 0, 0), 5001);
  EXPECT_EQ(GetMacroKey(0, 1, 0), 701);
  EXPECT_EQ(WM_MacroSteps.get(), 2);
  EXPECT_EQ(take(9, "49"), 1);  // behind an empty step: not counted
  ReadMacro();
  EXPECT_EQ(WM_MacroSteps.get(), 2);
  EXPECT_EQ(ProgMacro(3, nullptr, 6 + 15), 1);  // 16 two-byte steps in 32 bytes
  EXPECT_EQ(ProgMacro(3, nullptr, 6 + 16), 0);
  // One-byte steps take at most 255.
  SetMacro(4, "Keys", 0, {});
  WM_ProgRecNo.set(4);
  ErrorNumber.set(0);
  EXPECT_EQ(take(6, "300"), 0);
  EXPECT_EQ(PendingError(ErrorNumber.get()), ERR_INVALID_ENTRY);
  ErrorNumber.set(0);
  EXPECT_EQ(take(6, "31"), 1);
  EXPECT_EQ(ProgMacro(3, nullptr, 6 + 31), 1);
  EXPECT_EQ(ProgMacro(3, nullptr, 6 + 32), 0);
  WM_MacroNo.set(4);
  EXPECT_EQ(GetMacroKey(0, 0, 0), 31);
}

// The marks of a chain of reports: reports up to 99 chain in the first pass, every non-zero
// report in the second.
TEST(MacroReports, ChainMarks) {
  const struct {
    Steps steps;
    int pass;
    std::vector<int> marks;
  } cases[] = {
      {{5}, 1, {0}},
      {{5, 6, 7}, 1, {1, 3, 2}},
      {{5, 150, 7}, 1, {0, 0, 0}},
      {{150, 5, 6}, 1, {0, 1, 2}},
      {{5, 150, 7}, 2, {1, 3, 2}},
  };
  for (const auto& c : cases) {
    int mark = 0;
    std::vector<int> marks;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const u16 next = i + 1 < c.steps.size() ? c.steps[i + 1] : 0;
      mark = ReportSequenceMark(mark, c.steps[i], next, c.pass);
      marks.push_back(mark);
    }
    EXPECT_EQ(marks, c.marks) << c.steps.size() << " steps, pass " << c.pass;
  }
}

// The time macros on the manual clock (UTC): 2024-03-04 is a Monday.
class TimeMacros : public Macros {
 protected:
  using u64 = unsigned long long;
  static constexpr std::time_t MONDAY_0729_59 = 1709510400 + 7 * 3600 + 29 * 60 + 59;
  static constexpr u64 MINUTE = 60000, DAY = 24 * 3600 * 1000ull, WEEK = 7 * DAY;
  void SetUp() override {
    Macros::SetUp();
    ClockManual(MONDAY_0729_59, 0);
    SetMacro(1, "07:30:1", TWO_BYTE, kSaleOfOne);
    SetParam(P_TIME_MACRO_1, 1);
  }
  // A background round's check, then a main-loop pass's run; the tickets printed so far.
  int Poll(u64 advance_ms) {
    ClockAdvance(advance_ms);
    CheckTimeMacro(0);
    CheckTimeMacro(1);
    for (const std::string& l : SpooledText()) printed_.push_back(l);
    return count_with(printed_, "#00000");
  }
  UtcTimeZone utc_;
  Lines printed_;
};

// Once at 07:30 on a Monday, not again in that minute, again the next Monday.
TEST_F(TimeMacros, RunOnceInTheirMinute) {
  EXPECT_EQ(Poll(0), 0);
  EXPECT_EQ(Poll(1000), 1);  // 07:30:00
  EXPECT_EQ(WM_TimeMacros.get() & 0x83, 0x02);
  EXPECT_EQ(Poll(600), 1);
  EXPECT_EQ(Poll(58000), 1);  // 07:30:58.6
  EXPECT_EQ(Poll(1400), 1);   // 07:31: the mark is cleared
  EXPECT_EQ(WM_TimeMacros.get() & 0x03, 0);
  EXPECT_EQ(Poll(DAY - MINUTE), 1);  // Tuesday 07:30
  EXPECT_EQ(Poll(WEEK - DAY), 2);    // the next Monday 07:30
  EXPECT_EQ(WM_ClerkNo.get(), 1);
}

// Due during a sale, the macro stays due and runs once the sale is paid, even a minute later.
TEST_F(TimeMacros, DueDuringASaleRunAfterIt) {
  KeyCode.set('3');
  ProcessKey();
  KeyCode.set(DEPT_1);
  ProcessKey();
  EXPECT_EQ(Poll(1000), 0);  // 07:30:00, in the sale
  EXPECT_EQ(WM_TimeMacros.get() & 0x03, 0x01);
  EXPECT_EQ(Poll(MINUTE), 0);  // 07:31: still due
  EXPECT_EQ(WM_TimeMacros.get() & 0x03, 0x01);
  KeyCode.set(CASH);
  ProcessKey();
  EXPECT_EQ(Poll(0), 2);  // the sale's ticket and the macro's
  EXPECT_EQ(Poll(600), 2);
}

// The other forms of the name: a day of the month, no day at all, and a name without the
// colon, which never runs.
TEST_F(TimeMacros, TheNameSaysWhen) {
  const struct {
    const char* name;
    int tickets;
  } cases[] = {{"07:30-04", 1}, {"07:30-05", 0}, {"07:30", 1}, {"07:30:2", 0}, {"07-30:1", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClockManual(MONDAY_0729_59, 0);
    WM_TimeMacros.set(0);
    printed_.clear();
    SetMacro(1, c.name, TWO_BYTE, kSaleOfOne);
    Poll(0);
    EXPECT_EQ(Poll(1000), c.tickets);
  }
}

}  // namespace
