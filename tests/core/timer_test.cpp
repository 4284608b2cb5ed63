// The once-a-second clock jobs on the manual clock: a new second by its seconds byte and
// after setting the clock, the idle counter and the idle time of P8, the PC link's login
// time-out, the open-drawer alarm of P107, the idle clerk's sign-off or clerk interrupt, and
// the idle display on the screen, the board's graphic display and the info button's clock.
#include "app/core/timer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/datetime.h"
#include "app/core/jh_pos.h"
#include "app/core/lx_jctl.h"
#include "app/core/lx_vga.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/files/clerk.h"
#include "app/output/crt.h"
#include "app/output/screen.h"
#include "app/output/tablemap.h"
#include "tests/support/sale.h"
#include "tests/support/screen.h"

namespace {

// Tuesday 5 March 2024, 14:07:09 (UTC).
constexpr std::time_t T0 = 1709647629;

std::vector<u16> dispatched;  // the codes the dispatcher handed to an owner

// Line i (0-3) of the board's graphic display as the controller thread would send it.
std::string graphic_line(int i) {
  std::string s;
  for (int k = 1; k < JCT_LINE_SIZE; ++k) {
    const u8 c = GR_Lines[i * JCT_LINE_SIZE + k].load();
    if (c == 0) break;
    s += static_cast<char>(c);
  }
  return s;
}

// Factory memories with the factory clerks, clerk 1 signed on, lock R, a screen of model 4
// and a board with a graphic display and both drawers closed; the clock stands at T0 as at
// start-up (no second seen yet).
class ClockJobs : public SaleMemories {
 protected:
  void SetUp() override {
    ClockManual(T0, 0);
    SaleMemories::SetUp();
    WithStaffFiles();
    CurrentLock = LOCK_R;
    AM_TermModel.set(4);
    OpenTestScreen(root_, 1024, 768, 16);
    POS_VgaPalette();
    POS_InitColors();
    POS_KeySize();
    JCT_Display = 0x20;
    JCT_GR_Columns = 24;
    JCT_GR_Lines = 4;
    for (auto& b : GR_Lines) b.store(0);
    JCT_Status[5].store(0);
    WM_NowTimeDate[TD_SECOND] = 255;
    dispatched.clear();
    DispatchTrace = [](const char*, u16 code) { dispatched.push_back(code); };
  }
  void TearDown() override {
    DispatchTrace = nullptr;
    WM_NowTimeDate[TD_SECOND] = 255;
    JCT_Display = 0;
    JCT_Status[5].store(0);
    CloseTestScreen();
    SaleMemories::TearDown();
    ClockReal();
  }
  UtcTimeZone utc_;
  // n seconds of the clock, CheckTime called in each.
  static void Seconds(int n) {
    for (int i = 0; i < n; ++i) {
      ClockAdvance(1000);
      CheckTime();
    }
  }
  // What the clock jobs leave behind: the idle counter, the pending error, the codes they
  // pressed (CLEAR is no owner's and not among them), whether the idle display shows (the saver and
  // the date on the graphic display), the clerk, the clerk-interrupt request and the PC link's
  // login counter.
  static std::string Summary() {
    const bool idle = WM_CrtMode.get() == CRT_REDRAW && !graphic_line(0).empty();
    std::string keys;
    for (u16 code : dispatched) keys += (keys.empty() ? "" : ",") + std::to_string(code);
    return "input=" + std::to_string(WM_InputMode.get()) +
           " error=" + std::to_string(PendingError(ErrorNumber.get())) + " keys=" + keys +
           " idle=" + std::to_string(idle) + " clerk=" + std::to_string(WM_ClerkNo.get()) +
           " request=" + std::to_string(WM_ClerkIntRequest.get()) +
           " login=" + std::to_string(WM_LoggedIn.get());
  }
};

TEST_F(ClockJobs, EachSecondRunsTheJobsOfTheSettingsAndState) {
  const auto drawer_open = [] { JCT_Status[5].store(1); };
  struct Case {
    const char* name;
    std::function<void()> setup;
    int seconds;
    const char* expected;
  } cases[] = {
      {"P8 12: not yet in second 119", [] { SetParam(P_IDLE_TIME, 12); }, 119,
       "input=119 error=0 keys= idle=0 clerk=1 request=0 login=0"},
      {"P8 12: the idle display in second 120", [] { SetParam(P_IDLE_TIME, 12); }, 120,
       "input=120 error=0 keys= idle=1 clerk=1 request=0 login=0"},
      {"P8 0: never", [] { SetParam(P_IDLE_TIME, 0); }, 300,
       "input=300 error=0 keys= idle=0 clerk=1 request=0 login=0"},
      {"the counter stays at its top", [] { WM_InputMode.set(0xFFFF); }, 1,
       "input=65535 error=0 keys= idle=1 clerk=1 request=0 login=0"},
      {"a warning pending: no idle jobs",
       [] {
         SetParam(P_IDLE_TIME, 1);
         WM_Warning.set(2);
       },
       20, "input=20 error=0 keys= idle=0 clerk=1 request=0 login=0"},
      {"lock L: no idle display",
       [] {
         SetParam(P_IDLE_TIME, 1);
         LockPosition.set(LOCK_L);
       },
       20, "input=20 error=0 keys= idle=0 clerk=1 request=0 login=0"},
      {"the login counts 20 seconds", [] { WM_LoggedIn.set(1); }, 20,
       "input=20 error=0 keys= idle=0 clerk=1 request=0 login=21"},
      {"the login ends in the 21st", [] { WM_LoggedIn.set(1); }, 21,
       "input=21 error=0 keys= idle=0 clerk=1 request=0 login=0"},
      {"P107 30, drawer 1 open: no alarm in 30 s",
       [&] {
         SetParam(P_DRAWER_ALARM, 30);
         drawer_open();
       },
       30, "input=30 error=0 keys= idle=0 clerk=1 request=0 login=0"},
      {"P107 30, drawer 1 open: error 18 after 31 s",
       [&] {
         SetParam(P_DRAWER_ALARM, 30);
         drawer_open();
       },
       31, "input=31 error=18 keys= idle=0 clerk=1 request=0 login=0"},
      {"drawer 2 open",
       [&] {
         SetParam(P_DRAWER_ALARM, 30);
         JCT_Status[5].store(2);
       },
       31, "input=31 error=18 keys= idle=0 clerk=1 request=0 login=0"},
      {"option 238: no alarm",
       [&] {
         SetParam(P_DRAWER_ALARM, 30);
         SetOption(OPT_OPEN_DRAWER_OK, true);
         drawer_open();
       },
       31, "input=31 error=0 keys= idle=0 clerk=1 request=0 login=0"},
      {"lock L: no alarm",
       [&] {
         SetParam(P_DRAWER_ALARM, 30);
         LockPosition.set(LOCK_L);
         drawer_open();
       },
       31, "input=31 error=0 keys= idle=0 clerk=1 request=0 login=0"},
      {"in a sale: no alarm",
       [&] {
         SetParam(P_DRAWER_ALARM, 30);
         WM_TransState.set(1);
         drawer_open();
       },
       31, "input=31 error=0 keys= idle=0 clerk=1 request=0 login=0"},
      {"the alarm holds off the idle jobs",
       [&] {
         SetParam(P_DRAWER_ALARM, 5);
         SetParam(P_IDLE_TIME, 1);
         SetOption(OPT_IDLE_SIGN_OFF, true);
         SetOption(OPT_CLERK_SIGN_OFF, true);
         drawer_open();
       },
       40, "input=40 error=18 keys= idle=0 clerk=1 request=0 login=0"},
      {"a sale open, neither option 36 nor 38: the counter starts again",
       [] {
         SetParam(P_IDLE_TIME, 1);
         WM_TransState.set(1);
         WM_InputMode.set(20);
       },
       1, "input=0 error=0 keys= idle=0 clerk=1 request=0 login=0"},
      {"programming: the counter starts again",
       [] {
         SetParam(P_IDLE_TIME, 1);
         WM_ProgNumber.set(1);
         WM_InputMode.set(20);
       },
       1, "input=0 error=0 keys= idle=0 clerk=1 request=0 login=0"},
      {"option 36 without a sale: the clerk signed off once",
       [] {
         SetParam(P_IDLE_TIME, 1);
         SetOption(OPT_IDLE_SIGN_OFF, true);
         SetOption(OPT_CLERK_SIGN_OFF, true);
       },
       40, "input=30 error=0 keys=2000 idle=1 clerk=0 request=0 login=0"},
      {"option 36, a sale open, clerk-interrupt slots: the request",
       [] {
         SetParam(P_IDLE_TIME, 1);
         SetOption(OPT_IDLE_SIGN_OFF, true);
         AM_ClerkIntSlots.set(2);
         WM_TransState.set(1);
       },
       10, "input=10 error=0 keys= idle=0 clerk=1 request=1 login=0"},
      {"option 36 alone, a sale open: nothing",
       [] {
         SetParam(P_IDLE_TIME, 1);
         SetOption(OPT_IDLE_SIGN_OFF, true);
         WM_TransState.set(1);
       },
       12, "input=12 error=0 keys= idle=0 clerk=1 request=0 login=0"},
      {"option 519: the clerk number cleared",
       [] {
         SetParam(P_IDLE_TIME, 1);
         SetOption(OPT_IDLE_CLEAR_CLERK, true);
       },
       10, "input=10 error=0 keys= idle=1 clerk=0 request=0 login=0"},
      {"option 36 with a clerk key in the lock: no sign-off",
       [] {
         SetParam(P_IDLE_TIME, 1);
         SetOption(OPT_IDLE_SIGN_OFF, true);
         SetOption(OPT_IDLE_CLEAR_CLERK, true);
         WM_ClerkSignOn.set(1);
       },
       10, "input=10 error=0 keys= idle=1 clerk=1 request=0 login=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.setup();
    Seconds(c.seconds);
    EXPECT_EQ(Summary(), c.expected);
    TearDown();
  }
}

TEST_F(ClockJobs, OneRunASecondAndAtOnceAfterTheClockWasSet) {
  SetParam(P_IDLE_TIME, 0);
  CheckTime();
  EXPECT_EQ(WM_InputMode.get(), 1);
  CheckTime();
  ClockAdvance(999);  // still the same second
  CheckTime();
  EXPECT_EQ(WM_InputMode.get(), 1);
  // The clock set to the very time it shows: the next call runs in the same second.
  const std::string hhmmss = "140709";
  ClearEntry();
  for (char c : hhmmss) KeyToE_Buf(c);
  ASSERT_EQ(NewTimeDate(0), 1);
  EXPECT_EQ(WM_NowTimeDate[TD_SECOND], 60);
  CheckTime();
  EXPECT_EQ(WM_InputMode.get(), 2);
  EXPECT_EQ(WM_NowTimeDate[TD_SECOND], 9);
}

TEST_F(ClockJobs, ClosingTheDrawerClearsTheAlarmWithinASecond) {
  SetParam(P_DRAWER_ALARM, 30);
  JCT_Status[5].store(1);
  Seconds(31);
  ASSERT_EQ(PendingError(ErrorNumber.get()), ERR_CLOSE_DRAWER);
  ErrorNumber.set(ErrorNumber.get() | ERROR_SHOWN);  // as the error display leaves it
  Seconds(5);
  EXPECT_EQ(PendingError(ErrorNumber.get()), ERR_CLOSE_DRAWER);
  JCT_Status[5].store(0);
  Seconds(1);
  EXPECT_EQ(ErrorNumber.get(), 0);
  // Another error is not the alarm's to clear.
  ErrorNumber.set(ERR_INVALID_ENTRY);
  Seconds(5);
  EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_ENTRY);
}

// The sign-off is the clerk key's removal: the clerk lock (holding no key, 0) is made to
// differ so that it takes the change; the error the sign-off leaves ("Select Clerk") is
// dropped unseen and the counter starts again, so the idle display follows P8 x 10 seconds
// later.
TEST_F(ClockJobs, TheIdleSignOffActsThroughTheClerkLock) {
  SetParam(P_IDLE_TIME, 1);
  SetOption(OPT_IDLE_SIGN_OFF, true);
  SetOption(OPT_CLERK_SIGN_OFF, true);
  Seconds(10);
  EXPECT_EQ(dispatched, std::vector<u16>{2000});
  EXPECT_EQ(WM_ClerkNo.get(), 0);
  EXPECT_EQ(WM_ClerkSignOn.get(), 0);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(WM_InputMode.get(), 0);
  EXPECT_NE(WM_CrtMode.get(), CRT_REDRAW);
}

// The table map of P199 stands in for the idle display in locks R and M when that map and
// tables exist: opened with the table balance function in second 10, it stays, and the
// counter starts again from there.
TEST_F(ClockJobs, TheIdleTableMap) {
  struct Case {
    const char* name;
    u8 maps, map, lock;
    u16 tables;
    const char* expected;
  } cases[] = {
      {"map 2 of 2, lock R", 2, 2, LOCK_R, 100, "key=1301 map=1 mode=6 input=5 idle=0"},
      {"map 1 of 1, lock M", 1, 1, LOCK_M, 100, "key=1301 map=0 mode=6 input=5 idle=0"},
      {"lock X: the idle display", 2, 2, LOCK_X, 100, "key=0 map=0 mode=2 input=15 idle=1"},
      {"map 3 of 2: the idle display", 2, 3, LOCK_R, 100, "key=0 map=0 mode=2 input=15 idle=1"},
      {"no tables: the idle display", 2, 2, LOCK_R, 0, "key=0 map=0 mode=2 input=15 idle=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    SetParam(P_IDLE_TIME, 1);
    SetParam(P_TABLE_MAPS, c.maps);
    SetParam(P_IDLE_MAP, c.map);
    AM_TableCount.set(c.tables);
    LockPosition.set(c.lock);
    ActiveMap = 0;
    Seconds(15);
    const bool idle = !graphic_line(0).empty();
    EXPECT_EQ("key=" + std::to_string(KeyCode.get()) + " map=" + std::to_string(ActiveMap) +
                  " mode=" + std::to_string(WM_CrtMode.get()) +
                  " input=" + std::to_string(WM_InputMode.get()) + " idle=" + std::to_string(idle),
              c.expected);
    TearDown();
  }
}

// The idle display: the date of the clock (weekday in nine places) and the time on the
// board's graphic display and the screen saver; the clock on info button 1 in every mode but
// the saver's, lock L included.
TEST_F(ClockJobs, TheIdleDisplayShowsDateAndTime) {
  SetParam(P_IDLE_TIME, 1);
  Seconds(10);
  EXPECT_EQ(graphic_line(0), "Tuesday    5- 3-2024");
  EXPECT_EQ(graphic_line(1), "14:07:19");
  EXPECT_EQ(WM_CrtMode.get(), CRT_REDRAW);

  // Option 229 without 88: only the time, on line 1.
  SetOption(OPT_DOUBLE_BYTE, true);
  Seconds(1);
  EXPECT_EQ(graphic_line(0), "14:07:20");
  EXPECT_EQ(graphic_line(1), "");
}

TEST_F(ClockJobs, TheInfoButtonShowsTheClockAlsoInLockL) {
  LockPosition.set(LOCK_L);
  SetParam(P_IDLE_TIME, 1);
  Seconds(12);
  const std::vector<std::uint32_t> shown = ScreenRgb();
  DisplayInfo(1, "14:07:21");
  EXPECT_TRUE(ScreenRgb() == shown);
  DisplayInfo(1, "14:07:20");
  EXPECT_FALSE(ScreenRgb() == shown);
  EXPECT_EQ(WM_CrtMode.get(), CRT_SALE);
}

}  // namespace
