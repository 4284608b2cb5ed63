// The dispatcher: every range reaches its owner, the checks before a handler refuse what
// the state does not allow (pending error, full buffer, over-long entry, balance, repeat
// and correction states), the bytes that survive a key, the after-steps, and the nesting
// guard.
#include "app/engine/dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/keycodes.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "tests/support/fixtures.h"

namespace {

struct Call {
  std::string owner;
  u16 code;
  u8 currency, mark;  // the bytes for the next tender as the handler finds them
};
std::vector<Call> calls;

class Dispatch : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    LockPosition.set(LOCK_R);
    ClearEntry();
    calls.clear();
    DispatchTrace = [](const char* owner, u16 code) {
      calls.push_back({owner, code, WM_ForeignCurr.get(), WM_TenderKeep.get()});
    };
  }
  void TearDown() override {
    DispatchTrace = nullptr;
    FactoryMemories::TearDown();
  }
  // Presses `code` and returns the owner it reached ("" for none).
  static std::string press(u16 code) {
    calls.clear();
    KeyCode.set(code);
    ProcessKey();
    return calls.empty() ? "" : calls.front().owner;
  }
  static void type(const std::string& digits) {
    for (char c : digits) CheckEntry(static_cast<u8>(c));
  }
  static std::string entry() {
    const char* e = reinterpret_cast<const char*>(E_Buf.ptr());
    return std::string(e + 64 - WM_EntryLen.get(), WM_EntryLen.get());
  }
};

// A sample of every range, the special codes below 300 and the fixed keys.
TEST_F(Dispatch, EveryRangeReachesItsOwner) {
  struct Case {
    u16 code;
    const char* owner;
  } cases[] = {
      {300, "LevelProcessing"},  {399, "LevelProcessing"},  {400, "TTypeProcessing"},
      {599, "TTypeProcessing"},  {600, "MenuProcessing"},   {699, "MenuProcessing"},
      {700, "TenderProcessing"}, {799, "TenderProcessing"}, {800, "DrawerProcessing"},
      {900, "PoRaProcessing"},   {999, "PoRaProcessing"},   {1000, "DiscProcessing"},
      {1100, "CorrProcessing"},  {1200, "CurrProcessing"},  {1300, "BalFProcessing"},
      {1399, "BalFProcessing"},  {1400, "CondiProcessing"}, {1500, "MacroProcessing"},
      {1599, "MacroProcessing"}, {1600, "WluProcessing"},   {1700, "FTP_Check"},
      {1899, "FTP_Check"},       {1900, "GroupProcessing"}, {1999, "GroupProcessing"},
      {2000, "ClerkProcessing"}, {2999, "ClerkProcessing"}, {3000, "SalPerProcessing"},
      {4000, "ModiProcessing"},  {4999, "ModiProcessing"},  {5000, "DeptProcessing"},
      {9999, "DeptProcessing"},  {10000, "PluProcessing"},  {65535, "PluProcessing"},
      {13, "SD_Command"},        {14, "GetSysReport"},      {8, "NewTimeDate"},
      {9, "NewTimeDate"},        {19, "StartProgramming"},  {20, "ProgramDump"},
      {2, "ProcessFixed"},       {28, "ProcessFixed"},      {257, "ProcessFixed"},
      {299, "ProcessFixed"},     {3, "ProcessFixed"},       {15, "ProcessFixed"},
  };
  for (const Case& c : cases) {
    ErrorNumber.set(0);
    EXPECT_EQ(press(c.code), c.owner) << c.code;
    if (c.code >= 300) {
      ASSERT_NE(FindRangeOwner(c.code), nullptr);
      EXPECT_STREQ(FindRangeOwner(c.code)->owner, c.owner);
    }
  }
  // Entry keys and CLEAR stay with the entry; code 0 does nothing.
  for (u16 code : {u16{0}, u16{1}, u16{'5'}, u16{29}, u16{6}, u16{18}})
    EXPECT_EQ(press(code), "") << code;
  EXPECT_EQ(FindRangeOwner(299), nullptr);
}

// A code that no range owns goes to the fixed keys, which refuse it: the entry stays and
// no after-step runs; an owned code clears the entry after its handler.
TEST_F(Dispatch, CodesNoRangeOwnsAreRefused) {
  type("12");
  EXPECT_EQ(press(3), "ProcessFixed");
  EXPECT_EQ(entry(), "12");
  EXPECT_EQ(press(800), "DrawerProcessing");
  EXPECT_EQ(entry(), "");
}

// While an error is pending only CLEAR goes on; other keys make it show again. With P162
// any key clears it first and then runs.
TEST_F(Dispatch, APendingErrorLetsOnlyClearThrough) {
  ErrorNumber.set(7 | ERROR_SHOWN);
  EXPECT_EQ(press(800), "");
  EXPECT_EQ(ErrorNumber.get(), 7);  // shown again by the next error step
  EXPECT_EQ(press(1), "");
  EXPECT_EQ(ErrorNumber.get(), 0);

  SetParam(162, 30);
  ErrorNumber.set(7 | ERROR_SHOWN);
  EXPECT_EQ(press(800), "DrawerProcessing");
  EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_FUNCTION);  // its own: no drawer 0

  // Paper feed runs before every check.
  ErrorNumber.set(7);
  WM_TransState.set(1);
  WM_TBufCount.set(800);
  EXPECT_EQ(press(16), "ProcessFixed");
  EXPECT_EQ(ErrorNumber.get(), 7);
}

// With 735 records in the sale's buffer only subtotal, tenders, balance functions (and
// type-3 corrections) run.
TEST_F(Dispatch, ANearlyFullBufferRefusesSaleKeys) {
  WM_TransState.set(1);
  WM_TBufCount.set(734);
  EXPECT_EQ(press(5001), "DeptProcessing");
  ErrorNumber.set(0);  // the department key had no price
  WM_TBufCount.set(735);
  EXPECT_EQ(press(5001), "");
  EXPECT_EQ(ErrorNumber.get(), ERR_TBUF_FULL);
  for (u16 code : {u16{28}, u16{701}, u16{1301}}) {
    ErrorNumber.set(0);
    WM_TransState.set(1);
    WM_TBufCount.set(735);
    EXPECT_NE(press(code), "") << code;
    EXPECT_NE(ErrorNumber.get(), ERR_TBUF_FULL) << code;  // the handler's own result aside
  }
  ErrorNumber.set(0);
  WM_TransState.set(1);
  WM_TBufCount.set(735);
  EXPECT_EQ(press(1101), "");  // a correction whose record cannot be read
  EXPECT_EQ(ErrorNumber.get(), ERR_TBUF_FULL);
}

TEST_F(Dispatch, CheckAllowedCodes) {
  for (u16 code : {u16{28}, u16{700}, u16{799}, u16{1300}, u16{1399}})
    EXPECT_EQ(CheckAllowed(code), 1) << code;
  for (u16 code : {u16{27}, u16{699}, u16{800}, u16{1100}, u16{1199}, u16{1400}, u16{5001}})
    EXPECT_EQ(CheckAllowed(code), 0) << code;
}

// An entry of 17 digits in lock R is refused by every key but the drawer and paid-out keys.
TEST_F(Dispatch, AnOverlongEntryLetsOnlyDrawerKeysThrough) {
  for (u16 code : {u16{10000}, u16{5001}, u16{900}}) {
    ClearEntry();
    ErrorNumber.set(0);
    type("12345678901234567");
    EXPECT_EQ(press(code), "") << code;
    EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_ENTRY);
  }
  for (u16 code : {u16{801}, u16{901}}) {
    ClearEntry();
    ErrorNumber.set(0);
    type("12345678901234567");
    EXPECT_NE(press(code), "") << code;
  }
}

// The states of the sale limit the keys (error 1 for the others).
TEST_F(Dispatch, TheSaleStateLimitsTheKeys) {
  struct Case {
    const char* state;
    u8 bal, repeat, corr;
    u16 code;
    bool runs;
  } cases[] = {
      {"clerk keys only", 7, 0, 0, 2001, true}, {"clerk keys only", 7, 0, 0, 5001, false},
      {"item repeat", 0, 1, 0, 10001, true},    {"item repeat", 0, 1, 0, 601, true},
      {"item repeat", 0, 1, 0, 1501, true},     {"item repeat", 0, 1, 0, 701, false},
      {"item repeat", 0, 1, 0, 28, false},      {"correction", 0, 0, 3, 700, true},
      {"correction", 0, 0, 3, 270, true},       {"correction", 0, 0, 3, 1201, true},
      {"correction", 0, 0, 3, 800, false},      {"correction", 0, 0, 3, 273, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.state) + " " + std::to_string(c.code));
    ErrorNumber.set(0);
    WM_BalState.set(c.bal);
    WM_ItemRepeat.set(c.repeat);
    WM_CorrMode.set(c.corr);
    EXPECT_EQ(press(c.code) != "", c.runs);
    // A key that runs may still be refused by its own handler, with an error of its own.
    if (c.runs)
      EXPECT_NE(ErrorNumber.get(), ERR_INVALID_ENTRY);
    else
      EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_ENTRY);
  }
}

// The currency chosen for a tender and the mark of a closing key survive up to the keys that
// use them and are cleared by every other key.
TEST_F(Dispatch, SurvivalBytesOfTheNextTender) {
  struct Case {
    u16 code;
    bool currency, mark;
  } cases[] = {{701, true, true},  {2, true, true},     {1501, true, true},   {1101, true, false},
               {901, true, false}, {1001, false, true}, {5001, false, false}, {801, false, false}};
  for (const Case& c : cases) {
    ErrorNumber.set(0);
    WM_ForeignCurr.set(3);
    WM_TenderKeep.set(1);
    press(c.code);
    ASSERT_FALSE(calls.empty()) << c.code;
    EXPECT_EQ(calls.front().currency, c.currency ? 3 : 0) << c.code;
    EXPECT_EQ(calls.front().mark, c.mark ? 1 : 0) << c.code;
  }
}

// A macro key leaves the entry to the macro's steps: the dispatcher does not clear it (here
// the register has no macro 2, so the macro ends at once with error 6).
TEST_F(Dispatch, AMacroKeyKeepsTheEntry) {
  type("5");
  EXPECT_EQ(press(1502), "MacroProcessing");
  EXPECT_EQ(entry(), "5");
  EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_FUNCTION);
  ErrorNumber.set(0);
  EXPECT_EQ(press(5001), "DeptProcessing");
  EXPECT_EQ(entry(), "");
}

// A handler may press further keys a few levels deep; a key that presses itself without end
// is stopped at the nesting limit with error 6.
TEST_F(Dispatch, NestingIsBounded) {
  static int depth_wanted = 0;
  static int runs = 0;
  DispatchTrace = [](const char*, u16 code) {
    ++runs;
    if (runs < depth_wanted) {
      KeyCode.set(code);
      ProcessKey();
    }
  };
  depth_wanted = 4;
  runs = 0;
  KeyCode.set(CODE_GROUP_BASE + 1);
  ProcessKey();
  EXPECT_EQ(runs, 4);
  EXPECT_EQ(ErrorNumber.get(), 0);

  depth_wanted = 1000;
  runs = 0;
  KeyCode.set(CODE_GROUP_BASE + 1);
  ProcessKey();
  EXPECT_EQ(runs, MAX_KEY_NESTING);
  EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_FUNCTION);

  // The guard unwinds: the next key runs normally.
  depth_wanted = 0;
  runs = 0;
  ErrorNumber.set(0);
  KeyCode.set(801);
  ProcessKey();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_FUNCTION);  // drawer 1 is not programmed
}

}  // namespace
