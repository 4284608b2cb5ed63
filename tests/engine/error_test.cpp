// Errors and prompts: the texts with and without the number prefix, the printer errors the
// error step raises, showing an error from TM on the operator display and clearing it by
// CLEAR, by the next key or by time.
#include "app/engine/error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/clock.h"
#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/main.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/devices/ja_link.h"
#include "app/engine/dispatch.h"
#include "app/engine/keyboard.h"
#include "app/guest/guest.h"
#include "app/output/screen.h"
#include "tests/support/fixtures.h"

namespace {

std::vector<std::string> shown;

class Errors : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    LockPosition.set(LOCK_R);
    ClearEntry();
    shown.clear();
    OperatorDisplayTrace = [](const char* l1, const char*) { shown.emplace_back(l1); };
  }
  void TearDown() override {
    OperatorDisplayTrace = nullptr;
    ClockReal();
    FactoryMemories::TearDown();
  }
  static void press(u16 code) {
    KeyCode.set(code);
    ProcessKey();
  }
};

TEST_F(Errors, MessageTexts) {
  struct Case {
    bool prefix;
    u16 n, m;
    std::string text;
  } cases[] = {
      {false, 7, 0, "TransBuf  Full"},
      {false, 1, 40, "Invalid   Entry"},
      {false, 0, 40, "One Moment Please"},
      {false, 130, 40, "One Moment Please"},  // no text above 128: the prompt
      {false, 0, 0, ""},
      {true, 7, 0, "E07-TransBuf  Full"},
      {true, 49, 0, "E49-Select    Condiment"},
      {true, 120, 0, "120-"},  // error 120 has an empty text
      {true, 130, 0, "130-"},
      {true, 0, 40, "One Moment Please"},
  };
  for (const Case& c : cases) {
    SetOption(477, c.prefix);
    char text[ERROR_TEXT_SIZE];
    MessageText(c.n, c.m, text);
    EXPECT_EQ(text, c.text) << c.n << " " << c.m;
  }
}

// Without an error the step raises the first printer error of the status word; in lock L
// it is raised but not shown.
TEST_F(Errors, PrinterStatusRaisesItsError) {
  struct Case {
    u16 status;
    u16 error;
  } cases[] = {{0x0030, 31}, {0x0010, 32}, {0x0050, 32}, {0x0040, 33},
               {0x8040, 33}, {0x8000, 34}, {0x0008, 0}};
  for (const Case& c : cases) {
    ErrorNumber.set(0);
    WM_PaperProblem.set(c.status);
    CheckError();
    EXPECT_EQ(PendingError(ErrorNumber.get()), c.error) << c.status;
  }
  LockPosition.set(LOCK_L);
  ErrorNumber.set(0);
  WM_PaperProblem.set(0x0020);
  shown.clear();
  CheckError();
  EXPECT_EQ(ErrorNumber.get(), 31);  // raised, not shown
  EXPECT_TRUE(shown.empty());
}

// An error is shown once with its text from TM; a key other than CLEAR shows it again;
// CLEAR takes it away.
TEST_F(Errors, AnErrorIsShownAndClearedByClear) {
  ErrorNumber.set(ERR_TBUF_FULL);
  CheckError();
  ASSERT_EQ(shown, std::vector<std::string>{"TransBuf  Full"});
  EXPECT_EQ(ErrorNumber.get(), ERR_TBUF_FULL | ERROR_SHOWN);
  CheckError();
  EXPECT_EQ(shown.size(), 1u);  // shown once

  press(5001);
  CheckError();
  EXPECT_EQ(shown.size(), 2u);  // the key only showed it again
  EXPECT_EQ(shown.back(), "TransBuf  Full");

  press(1);
  EXPECT_EQ(ErrorNumber.get(), 0);
  CheckError();
  EXPECT_EQ(shown.size(), 3u);  // CLEAR shows the cleared entry; no error any more
  EXPECT_EQ(ErrorNumber.get(), 0);

  // A programmed text is shown as programmed.
  std::memcpy(TmRecord(TextKind::Error, 7), "Buffer    Voll", 15);
  ErrorNumber.set(ERR_TBUF_FULL);
  CheckError();
  EXPECT_EQ(shown.back(), "Buffer    Voll");
}

// With P162 a shown error clears itself after P162 x 100 ms, and any key clears it and runs.
TEST_F(Errors, WithTheSettingTheErrorClearsByTimeAndByTheNextKey) {
  ClockManual(1700000000, 0);
  SetParam(162, 5);
  ErrorNumber.set(ERR_INVALID_ENTRY);
  CheckError();
  ASSERT_NE(ErrorNumber.get() & ERROR_SHOWN, 0);
  ClockAdvance(500);
  CheckError();
  EXPECT_NE(ErrorNumber.get(), 0);
  ClockAdvance(1);
  CheckError();
  EXPECT_EQ(ErrorNumber.get(), 0);

  static std::vector<u16> dispatched;
  dispatched.clear();
  DispatchTrace = [](const char*, u16 code) { dispatched.push_back(code); };
  ErrorNumber.set(ERR_INVALID_ENTRY);
  CheckError();
  press(801);
  DispatchTrace = nullptr;
  // The error was cleared and the key ran: its own error, drawer 1 is not programmed.
  EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_FUNCTION);
  EXPECT_EQ(dispatched, std::vector<u16>{801});
}

TEST_F(Errors, APendingPromptIsShownOnce) {
  WM_PromptNumber.set(40);
  CheckError();
  EXPECT_EQ(shown, std::vector<std::string>{"One Moment Please"});
  EXPECT_EQ(WM_PromptNumber.get(), 0);
  // While a warning window holds the display nothing is shown.
  WM_Warning.set(2);
  ErrorNumber.set(ERR_TBUF_FULL);
  CheckError();
  EXPECT_EQ(ErrorNumber.get(), ERR_TBUF_FULL);
  EXPECT_EQ(shown.size(), 1u);
}

// Keys of the confirmation tests: raw key numbers of the default table replaced by these.
constexpr u16 YES = 12;     // code 0, attribute 13: the yes key of the tests
constexpr u16 DEPT = 5;     // code 5003, attribute 'A'
constexpr u16 SUBT = 9;     // code 28
constexpr u16 FOUR = 10;    // the digit 4
constexpr u16 TWO = 11;     // the digit 2
constexpr u16 OTHER = 13;   // code 801
constexpr u16 LETTER = 14;  // the character B
constexpr u16 CLEAR = 171;

class Confirmation : public Errors {
 protected:
  void SetUp() override {
    Errors::SetUp();
    KeyRead = KeyWrite = 0;
    AM_KeyCodes.set(YES, 0);
    AM_KeyAttrs.set(YES, 13);
    AM_KeyCodes.set(DEPT, 5003);
    AM_KeyAttrs.set(DEPT, 'A');
    AM_KeyCodes.set(SUBT, 28);
    AM_KeyAttrs.set(SUBT, 0);
    AM_KeyCodes.set(FOUR, '4');
    AM_KeyAttrs.set(FOUR, '4');
    AM_KeyCodes.set(TWO, '2');
    AM_KeyAttrs.set(TWO, '2');
    AM_KeyCodes.set(OTHER, 801);
    AM_KeyAttrs.set(OTHER, 0);
    AM_KeyCodes.set(LETTER, 'B');
    AM_KeyAttrs.set(LETTER, 'B');
    // A wait that the keys do not end is ended by a turn of the mode lock.
    idle_rounds = 0;
    PollTrace = [](const char* step) {
      if (std::string(step) == "CheckComputer" && ++idle_rounds == 100000) CurrentLock ^= 1;
    };
  }
  static inline int idle_rounds = 0;
  void TearDown() override {
    PollTrace = nullptr;
    Errors::TearDown();
  }
  static void keys(std::initializer_list<u16> raw) {
    for (u16 k : raw) StoreKey(k);
  }
  static std::string entry() {
    const char* e = reinterpret_cast<const char*>(E_Buf.ptr());
    return std::string(e + 64 - WM_EntryLen.get(), WM_EntryLen.get());
  }
};

// How each mode ends on a sequence of keys: the result, the entry, the last key's code.
TEST_F(Confirmation, TheWaitEndsByItsMode) {
  struct Case {
    const char* what;
    int mode;
    std::vector<u16> raw;
    u16 result;
    std::string entry;  // afterwards
    u16 last;
  } cases[] = {
      {"0: other keys are ignored", 0, {OTHER, DEPT, YES}, 1, "7", 0},
      {"0: CLEAR cancels and clears", 0, {CLEAR}, 0, "", 1},
      {"12: any other key cancels", 12, {OTHER}, 0, "", 801},
      {"14: cancels without CLEAR", 14, {OTHER}, 0, "7", 801},
      {"1: the entry", 1, {FOUR, TWO, YES}, 1, "42", 0},
      {"1: no entry, then CLEAR, then the entry", 1, {YES, DEPT, CLEAR, TWO, YES}, 1, "2", 0},
      {"1: CLEAR with nothing to clear", 1, {CLEAR}, 0, "", 1},
      {"1: a letter is no number", 1, {LETTER, YES, CLEAR, TWO, YES}, 1, "2", 0},
      {"5: a letter is no number", 5, {TWO, LETTER, DEPT, CLEAR, FOUR, DEPT}, 5003, "4", 5003},
      {"9: CLEAR with nothing to clear confirms", 9, {CLEAR}, 1, "", 1},
      {"2: characters are the attributes", 2, {DEPT, YES}, 1, "A", 0},
      {"3: the length of the entry before", 3, {FOUR, YES, CLEAR, FOUR, TWO, SUBT}, 1, "42", 28},
      {"5: a department key", 5, {FOUR, DEPT}, 5003, "4", 5003},
      {"6: an empty entry confirms", 6, {YES}, 1, "", 0},
      {"10: subtotal with an entry", 10, {DEPT, TWO, SUBT}, 28, "A2", 28},
      {"10: text is a valid entry", 10, {LETTER, SUBT}, 28, "B", 28},
      {"10: the yes key", 10, {YES}, 13, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyRead = KeyWrite = 0;
    ClearEntry();
    CheckEntry('7');  // an entry before the wait
    CheckEntry('7');
    if (c.mode == 0 || c.mode >= 12) {
      ClearEntry();
      CheckEntry('7');
    }
    ErrorNumber.set(0);
    for (u16 k : c.raw) StoreKey(k);
    u16 last = 0xFFFF;
    EXPECT_EQ(WaitConfirmation(c.mode, 13, "Amount", &last), c.result);
    EXPECT_EQ(entry(), c.entry);
    EXPECT_EQ(last, c.last);
    EXPECT_EQ(KbHit(), 0);  // every key was used
    EXPECT_EQ(WM_AsciiMode.get() & 1, 0);
  }
}

TEST_F(Confirmation, ThePromptAndTheTextEntry) {
  keys({YES});
  shown.clear();
  WaitConfirmation(6, 13, "Amount", nullptr);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), "Amount" + std::string(23, ' ') + "?");
  keys({CLEAR});
  shown.clear();
  WaitConfirmation(9, 13, "Amount", nullptr);
  EXPECT_EQ(shown.front(), "Amount" + std::string(24, ' '));
  // Mode 11 leaves text entry on; mode 15 ends at once while the ordering app is not set up.
  keys({YES});
  EXPECT_EQ(WaitConfirmation(11, 13, nullptr, nullptr), 1);
  EXPECT_EQ(WM_AsciiMode.get() & 1, 1);
  JA_InitFlag = 0;
  EXPECT_EQ(WaitConfirmation(15, 13, nullptr, nullptr), 1);
}

// A turn of the mode lock ends the wait with 0, the background running meanwhile.
TEST_F(Confirmation, AModeLockChangeCancels) {
  static int rounds = 0;
  rounds = 0;
  CurrentLock = LOCK_R;
  PollTrace = [](const char* step) {
    if (std::string(step) == "CheckComputer" && ++rounds == 3) CurrentLock = LOCK_X;
  };
  ClockManual(1700000000, 1);
  EXPECT_EQ(GetConfirmation(13, "Void all?", nullptr), 0);
  EXPECT_EQ(rounds, 3);
  EXPECT_EQ(shown.front(), "Void all?");
}

// A stop of the register (a signal) while a question or a read of a key waits for the
// operator ends the wait and the program (exit code 0), the background running meanwhile.
TEST_F(Confirmation, AStopEndsTheWaitAndTheProgram) {
  static int rounds = 0;
  PollTrace = [](const char* step) {
    if (std::string(step) != "CheckComputer") return;
    if (++rounds == 3) RequestStop();
    // A wait the stop did not end ends later by a key and a turn of the lock.
    if (rounds == 100000) {
      StoreKey(YES);
      CurrentLock ^= 1;
    }
  };
  ClockManual(1700000000, 1);
  const std::function<void()> waits[] = {
      [] { GetConfirmation(13, "Update Balances?", nullptr); },
      [] { WaitConfirmation(1, 13, "Amount", nullptr); },
      [] { Getch(); },
  };
  for (const auto& wait : waits) {
    rounds = 0;
    int code = -1;
    try {
      wait();
    } catch (const ProgramExit& e) {
      code = e.code;
    }
    EXPECT_EQ(code, 0) << "the wait went on or ended otherwise";
    EXPECT_EQ(rounds, 3);
    // The end closed the memories: the next wait gets them again.
    ASSERT_TRUE(DataMemoryAllocate());
  }
}

}  // namespace
