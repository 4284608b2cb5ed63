// Errors and prompts: the texts with and without the number prefix, the printer errors the
// error step raises, showing an error from TM on the operator display and clearing it by
// CLEAR, by the next key or by time.
#include "app/engine/error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/clock.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/dispatch.h"
#include "app/engine/keyboard.h"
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
  press(5001);
  DispatchTrace = nullptr;
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(dispatched, std::vector<u16>{5001});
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

}  // namespace
