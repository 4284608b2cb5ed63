// Clerks and salespersons on the factory files, their keys driven through the dispatcher:
// the records and their default codes, the secret-code reader, sign-on, change and sign-off
// of clerks with and without secret codes, the time clock with its stamps and sums, and the
// salesperson key in and out of a sale.
#include "app/files/clerk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/clock.h"
#include "app/core/datamem.h"
#include "app/core/defaults.h"
#include "app/core/lineout.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/recfile.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/files/salper.h"
#include "tests/support/fixtures.h"
#include "tests/support/sale.h"

namespace {

using Lines = std::vector<std::string>;

constexpr u32 CLERK_BASE = 20542, SALPER_BASE = 20812;  // the factory files
constexpr u16 CLEAR = 1;
constexpr u16 DEPT_1 = 5001;
constexpr u32 HEX = 16;

Lines shown;  // the lines of the operator display
void trace(int output, const char* l1, const char*) {
  if (output == 1 && l1 != nullptr) shown.emplace_back(l1);
}

std::string Text(u32 at, std::size_t n) {
  std::string s(n, '\0');
  DataOffset = at;
  ReadData(s.data(), static_cast<u16>(n));
  return s;
}
u32 U32At(u32 at) {
  u8 b[4];
  DataOffset = at;
  ReadData(b, 4);
  return LoadLe<u32>(b);
}

// Factory memories with the factory clerk (15) and salesperson (5) files, clerk 1 and
// salesperson 1 current, the receipt on the internal printer, lock R.
class Staff : public SaleMemories {
 protected:
  void SetUp() override {
    ClockManual(1709647629, 0);  // 2024-03-05 14:07:09 UTC, standing still
    SaleMemories::SetUp();
    WithStaffFiles();
    WM_ClerkSigned.set(1);
    PrinterSelection.set(0x807F);
    shown.clear();
    OutPutTrace = trace;
  }
  void TearDown() override {
    OutPutTrace = nullptr;
    ClockReal();
    SaleMemories::TearDown();
  }
  // Types the characters, then presses the key (0: none), through the dispatcher.
  static void Key(const std::string& typed, u16 code) {
    for (char c : typed) {
      KeyCode.set(static_cast<u8>(c));
      ProcessKey();
    }
    if (code == 0) return;
    KeyCode.set(code);
    ProcessKey();
  }
  // The pending error, then CLEAR.
  static u16 Error() {
    const u16 e = PendingError(ErrorNumber.get());
    Key("", CLEAR);
    return e;
  }
  static void Options(std::initializer_list<int> options) {
    for (int n : options) AM[OptionOffset(n)] |= static_cast<u8>(1u << ((n - 1) % 8));
    AmChanged();
  }
  // The clerk file laid out anew in its factory place (270 bytes): `count` records of
  // `size` bytes with the options.
  static void Layout(u16 count, u16 size, u8 options) {
    AM_ClerkCount.set(count);
    StoreLe<u16>(AM + AM_DESC_CLERKS + SDESC_RECSIZE, size);
    AmChanged();
    AM_ClerkOption.set(options);
    InitClerk();
  }
  // Twelve clerks with secret codes.
  static void WithCodes() { Layout(12, 22, CLERK_OPT_SECRET); }
  static void SetCode(u16 n, u32 code) {
    const u16 current = WM_ClerkNo.get();
    WM_ClerkNo.set(n);
    ASSERT_EQ(ReadClerk(), 1);
    WM_ClerkSecret.set(code);
    ASSERT_EQ(WriteClerk(), 1);
    WM_ClerkNo.set(current);
  }
  static void Status(u16 n, u16 status) {
    const u16 current = WM_ClerkNo.get();
    WM_ClerkNo.set(n);
    ASSERT_EQ(ReadClerk(), 1);
    WM_ClerkStatus.set(status);
    ASSERT_EQ(WriteClerk(), 1);
    WM_ClerkNo.set(current);
  }
  static u16 Code(int i) { return TRecCode(TBufRecord(i)); }
};

// --- Records and codes -----------------------------------------------------------------------

TEST_F(Staff, FactoryRecordsNameEveryClerkAndSalespersonAndDefaultCodesDoNotRepeat) {
  EXPECT_EQ(Text(CLERK_BASE, 9), std::string("Clerk  1\0", 9));
  EXPECT_EQ(Text(CLERK_BASE + 14 * 18, 9), std::string("Clerk 15\0", 9));
  EXPECT_EQ(Text(SALPER_BASE + 4 * 18, 9), std::string("SPerson5\0", 9));
  EXPECT_EQ(CheckRecordFiles(), 0);

  struct Case {
    u32 n, code;
  };
  for (Case c : {Case{1, 0x1}, Case{9, 0x9}, Case{10, 0x10}, Case{12, 0x12}, Case{21, 0x21},
                 Case{3, 0x3}, Case{65535, 0x65535}})
    EXPECT_EQ(DefaultSecretCode(c.n), c.code) << c.n;

  // Stored in the records once the file keeps codes: clerks 1, 10 and 12 are told apart.
  WithCodes();
  EXPECT_EQ(U32At(CLERK_BASE + 9 * 22 + 18), 0x10u);
  EXPECT_EQ(FindClerk(0x1), 1);
  EXPECT_EQ(FindClerk(0x10), 10);
  EXPECT_EQ(FindClerk(0x12), 12);
  EXPECT_EQ(FindClerk(0x99), 0);
}

// The working copy holds six salary entries; a record of eight keeps the last two, and the
// stamps behind them, when it is written back.
TEST_F(Staff, SalaryEntriesBeyondTheWorkingCopyAndTheStampsStayAsStored) {
  AM_ClerkPairs.set(1);
  AM_ClerkSums.set(1);
  AM_ClerkSalaryEntries.set(8);
  Layout(3, 16 + 2 + 1 + 56 + 1 + 8 + 4, CLERK_OPT_TIME_KEEPING);
  ASSERT_EQ(CheckRecordFiles(), 0);
  const u32 record = CLERK_BASE + 88;  // clerk 2
  const u32 table = record + 19;
  u8 entry[7] = {};
  for (u32 e = 0; e < 8; ++e) {
    StoreLe<u32>(entry, 100 * (e + 1));
    DataOffset = table + 7 * e;
    WriteData(entry, 7);
  }
  const u8 stamps[13] = {1, 9, 9, 9, 9, 8, 8, 8, 8, 7, 7, 7, 7};
  DataOffset = table + 56;
  WriteData(stamps, sizeof stamps);

  WM_ClerkNo.set(2);
  ASSERT_EQ(ReadClerk(), 1);
  EXPECT_EQ(LoadLe<u32>(WM_ClerkSalary.ptr() + 35), 600u);
  EXPECT_EQ(WM_ClerkLevel.get(), 0);  // the byte behind the six entries is not overrun
  StoreLe<u32>(WM_ClerkSalary.ptr(), 111);
  ASSERT_EQ(WriteClerk(), 1);
  EXPECT_EQ(U32At(table), 111u);
  EXPECT_EQ(U32At(table + 7 * 6), 700u);
  EXPECT_EQ(U32At(table + 7 * 7), 800u);
  EXPECT_EQ(Text(table + 56, sizeof stamps),
            std::string(reinterpret_cast<const char*>(stamps), sizeof stamps));
  // A descriptor whose fields do not fit the record is refused, not read past its end.
  AM_ClerkSalaryEntries.set(9);
  EXPECT_EQ(ReadClerk(), 0);
}

TEST_F(Staff, SecretCodesAreHexadecimalDigitsOfAtMostEightCharacters) {
  struct Case {
    const char* typed;
    u32 code;
  };
  for (Case c : {Case{"1a2B", 0x1A2B}, Case{"12", 0x12}, Case{"ffffffff", 0xFFFFFFFF}, Case{"G", 0},
                 Case{"1G", 0}, Case{"123456789", 0}, Case{"", 0}}) {
    ClearEntry();
    for (const char* p = c.typed; *p != 0; ++p) CheckEntry(static_cast<u8>(*p));
    EXPECT_EQ(GetSecretCode(), c.code) << c.typed;
  }
}

// --- The clerk key -----------------------------------------------------------------------------

TEST_F(Staff, TheClerkKeySignsOnChangesAndSignsOff) {
  Key("2", 2000);
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(WM_ClerkNo.get(), 2);
  EXPECT_EQ(shown.back(), "Clerk  2");
  Key("", 2003);
  EXPECT_EQ(WM_ClerkNo.get(), 3);
  EXPECT_EQ(WM_ClerkSigned.get(), 3);
  Key("", 2016);  // no clerk 16
  EXPECT_EQ(Error(), ERR_INVALID_FUNCTION);
  Key("4", 2003);  // a number before a clerk's own key
  EXPECT_EQ(Error(), ERR_INVALID_ENTRY);
  EXPECT_EQ(WM_ClerkNo.get(), 3);

  // The present clerk's key shows the name again, or with option 4 signs off.
  shown.clear();
  Key("", 2003);
  EXPECT_EQ(shown, Lines{"Clerk  3"});
  Options({OPT_CLERK_SIGN_OFF});
  Key("", 2003);
  EXPECT_EQ(Error(), ERR_SELECT_CLERK);
  EXPECT_EQ(WM_ClerkNo.get(), 0);
  Key("150", DEPT_1);  // no sale without a clerk
  EXPECT_EQ(Error(), ERR_SELECT_CLERK);
  Key("5", 2000);
  Key("150", DEPT_1);
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(WM_TransState.get(), 1);
}

// Key 2000 without a clerk signs off: with option 19 the salesperson of P174 returns, with
// options 30 and 76 the price level and the keyboard level.
TEST_F(Staff, SignOffByTheCodeKeyResetsWhatItsOptionsName) {
  Options({OPT_SALPER_DEFAULT, OPT_LEVEL_RESET, OPT_TAX_MASK_ONCE});
  SetParam(P_DEFAULT_SALPER, 4);
  SetParam(P_PRICE_LEVEL, 2);
  WM_SalPerNo.set(3);
  WM_PriceLevel.set(5);
  WM_TaxMask.set(3);
  Key("0", 2000);
  EXPECT_EQ(Error(), ERR_SELECT_CLERK);
  EXPECT_EQ(WM_ClerkNo.get(), 0);
  EXPECT_EQ(WM_SalPerNo.get(), 4);
  EXPECT_EQ(WM_PriceLevel.get(), 2);
  EXPECT_EQ(WM_TaxMask.get(), 0);
}

// Inside a sale: without option 5 the clerk cannot change; with it the change leaves one
// clerk record (the last one) and prints the name on the receipt.
TEST_F(Staff, AChangeInsideASaleLeavesOneClerkRecord) {
  Key("150", DEPT_1);
  Key("", 2002);
  EXPECT_EQ(Error(), ERR_STILL_IN_TRANS);
  Options({OPT_CLERK_CHANGE_IN_SALE});
  SpooledText();
  Key("", 2002);
  Key("", 2004);
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(WM_ClerkNo.get(), 4);
  ASSERT_EQ(TBufCount(), 5);
  EXPECT_EQ(Code(3), DEPT_1);
  EXPECT_EQ(Code(4), 2004);
  EXPECT_EQ(SpooledText(), (Lines{"Clerk  2", "Clerk  4"}));
  // A training clerk does not take over an open sale.
  Status(5, CLERK_TRAINING);
  Key("", 2005);
  EXPECT_EQ(Error(), ERR_STILL_IN_TRANS);
  EXPECT_EQ(WM_ClerkNo.get(), 4);
}

// Secret codes on the clerk keys, as one table of key sequences from clerk 1: the code
// asked in a second step ("Enter Code"), a manager's sign-on without it, and option 117
// (the code keyed before the key).
TEST_F(Staff, SecretCodes) {
  struct Step {
    const char* typed;
    u16 key;
    u16 error;  // the error it leaves (0 none)
    u16 clerk;  // the current clerk afterwards
    bool waiting;
  };
  struct Case {
    const char* what;
    std::vector<int> options;
    u16 clerk1_status;
    std::vector<Step> steps;
    u16 recoded = 0;  // a clerk whose code is not its number
  };
  const std::vector<Case> cases = {
      {"two steps",
       {},
       0,
       {{"", 2002, 0, 1, true},
        {"5", 2002, ERR_INVALID_ENTRY, 1, true},
        {"2", 2003, ERR_INVALID_ENTRY, 1, true},
        {"2", 2002, 0, 2, false}}},
      {"two steps by key 2000", {}, 0, {{"", 2012, 0, 1, true}, {"12", 2000, 0, 12, false}}},
      {"CLEAR ends the wait",
       {},
       0,
       {{"", 2002, 0, 1, true},
        {"", CLEAR, 0, 1, false},
        {"2", 2002, ERR_INVALID_ENTRY, 1, false}}},
      {"manager signs a plain clerk on",
       {OPT_MANAGER_SIGNS_ON},
       CLERK_MANAGER,
       {{"", 2003, 0, 3, false}}},
      {"rights of status bit 13", {}, CLERK_RIGHTS_10000, {{"", 2003, 0, 3, false}}},
      {"no manager rights", {}, CLERK_MANAGER, {{"", 2003, 0, 1, true}}},
      {"option 117",
       {OPT_MASK_WITHOUT_CLERK},
       0,
       {{"3", 2003, 0, 3, false},
        {"4", 2005, ERR_INVALID_ENTRY, 3, false},
        {"", 2005, ERR_INVALID_ENTRY, 3, false},
        {"1a", 2000, ERR_INVALID_ENTRY, 3, false},
        {"12", 2000, 0, 12, false},
        {"10", 2000, 0, 10, false},
        {"1", 2000, 0, 1, false},
        {"G", 2000, ERR_INVALID_ENTRY, 1, false},
        {"123456781", 2000, ERR_INVALID_ENTRY, 1, false},
        {"0", 2000, ERR_SELECT_CLERK, 0, false}}},
      {"option 117, manager signs a plain clerk on by number",
       {OPT_MASK_WITHOUT_CLERK, OPT_MANAGER_SIGNS_ON},
       CLERK_MANAGER,
       {{"7", 2000, 0, 7, false}},
       7},
      {"option 117, no manager: the number is no code",
       {OPT_MASK_WITHOUT_CLERK},
       0,
       {{"7", 2000, ERR_INVALID_ENTRY, 1, false}},
       7},
  };
  for (const Case& c : cases) {
    if (&c != &cases.front()) {
      TearDown();
      SetUp();
    }
    for (int n : c.options) Options({n});
    WithCodes();
    Status(1, c.clerk1_status);
    if (c.recoded != 0) SetCode(c.recoded, 0x77);
    for (const Step& s : c.steps) {
      shown.clear();
      Key(s.typed, s.key);
      const std::string at = std::string(c.what) + ": " + s.typed + " " + std::to_string(s.key);
      EXPECT_EQ(PendingError(ErrorNumber.get()), s.error) << at;
      EXPECT_EQ(WM_ClerkNo.get(), s.clerk) << at;
      EXPECT_EQ((WM_AsciiMode.get() & CLERK_CODE_WAIT) != 0, s.waiting) << at;
      if (s.waiting && s.error == 0) {
        CheckError();
        EXPECT_EQ(shown.back(), "Enter Code") << at;
      }
      ErrorNumber.set(0);
    }
  }
}

// A manager's sign-on keeps the manager's rights word; a clerk's own sign-on sets its own.
TEST_F(Staff, TheRightsWordFollowsTheClerkWhoSignedOn) {
  Options({OPT_MANAGER_SIGNS_ON});
  WithCodes();
  Status(2, CLERK_MANAGER);
  Status(3, CLERK_RIGHTS_20000);
  Status(4, CLERK_RIGHTS_10000);
  struct Case {
    const char* typed;
    u16 key, clerk, word;
  };
  for (Case c : {Case{"", 2002, 1, 1}, Case{"2", 2002, 2, 30002}, Case{"", 2005, 5, 30002},
                 Case{"", 2003, 5, 30002}, Case{"3", 2003, 3, 20003}, Case{"", 2004, 3, 20003},
                 Case{"4", 2004, 4, 10004}}) {
    Key(c.typed, c.key);
    ErrorNumber.set(0);
    EXPECT_EQ(WM_ClerkNo.get(), c.clerk) << c.key;
    EXPECT_EQ(WM_ClerkSigned.get(), c.word) << c.key;
  }
}

// --- The time clock ---------------------------------------------------------------------------

class TimeClock : public Staff {
 protected:
  static constexpr u16 RECORD = 16 + 2 + 1 + 16 + 16;  // name, status, count, 2 pairs, 4 sums
  void SetUp() override {
    Staff::SetUp();
    AM_ClerkPairs.set(2);
    AM_ClerkSums.set(4);
    Layout(5, RECORD, CLERK_OPT_TIME_KEEPING);
    Status(1, CLERK_MANAGER);  // the time-clock key without time-clock codes needs a manager
  }
  UtcTimeZone utc_;
  // Stamp count, stamps and sums of clerk 1 as stored.
  static std::vector<u32> Stored() {
    DataOffset = CLERK_BASE + 18;
    u8 count = 0;
    ReadData(&count, 1);
    std::vector<u32> v{count};
    for (int i = 0; i < 8; ++i) v.push_back(U32At(CLERK_BASE + 19 + 4 * i));
    return v;
  }
  static constexpr u32 T0 = 762962829;  // the manual clock in seconds since 2000
};

// Five stamps with P = 2: the fifth drops the first pair; each sign-out adds the worked
// seconds to all four sums; each stamp is a ticket with record 294, the clerk's name, the
// time and "Signed On" or "Signed Off".
TEST_F(TimeClock, FiveStampsKeepTheLastPairsAndSumTheWorkedTime) {
  const u32 steps[] = {0, 3600, 60, 1800, 120};
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    ClockAdvance(1000ull * steps[i]);
    SpooledText();
    ASSERT_EQ(ClerkTime(0, 0), 1);
    EXPECT_EQ(ErrorNumber.get(), 0);
    const u8* record = TBufRecord(TBUF_FIRST_ITEM);
    EXPECT_EQ(TRecCode(record), TREC_SIGN_ON);
    EXPECT_EQ(record[2], i % 2) << "flag 0 a sign-in, 1 a sign-out";
  }
  EXPECT_EQ(Stored(), (std::vector<u32>{3, T0 + 3660, T0 + 5460, T0 + 5580, T0 + 5460, 5400, 5400,
                                        5400, 5400}));
  // The ticket of the fifth stamp, between its header and its number line.
  const Lines last = SpooledText();
  const auto name = std::find(last.begin(), last.end(), "Clerk  1");
  ASSERT_NE(name, last.end());
  EXPECT_EQ(Lines(name, name + 3), (Lines{"Clerk  1", "15:40:09 Tue  5- 3-2024", "Signed On"}));
  EXPECT_EQ(WM_TransState.get(), 0);  // the ticket has ended
}

TEST_F(TimeClock, TheSaleNeedsASignedInClerkAndTheKeyItsConditions) {
  Key("150", DEPT_1);
  EXPECT_EQ(Error(), ERR_SIGN_ON_REQUIRED);
  EXPECT_EQ(ClerkTime(3, 1), 0);
  EXPECT_EQ(ErrorNumber.get(), 0);
  ASSERT_EQ(ClerkTime(0, 0), 1);
  EXPECT_EQ(ClerkTime(3, 1), 1);
  EXPECT_EQ(ClerkTime(3, 2), 0);
  Key("150", DEPT_1);
  EXPECT_EQ(Error(), 0);
  ASSERT_EQ(WM_TransState.get(), 1);
  EXPECT_EQ(ClerkTime(0, 0), 0);  // not inside a sale
  EXPECT_EQ(Error(), ERR_STILL_IN_TRANS);
  WM_TransState.set(0);
  Key("1", 0);  // no entry without a time-clock code
  EXPECT_EQ(ClerkTime(0, 0), 0);
  EXPECT_EQ(Error(), ERR_INVALID_ENTRY);

  // With time-clock codes the clerk's own code is required.
  Layout(4, RECORD + 4, CLERK_OPT_TIME_KEEPING | CLERK_OPT_TIME_CODE);
  for (const char* typed : {"", "2", "G"}) {
    Key(typed, 0);
    EXPECT_EQ(ClerkTime(0, 0), 0) << typed;
    EXPECT_EQ(Error(), ERR_INVALID_ENTRY) << typed;
  }
  Key("1", 0);
  EXPECT_EQ(ClerkTime(0, 0), 1);
}

// Without stamp pairs nothing is stamped: the key is refused and a sale needs no sign-in.
TEST_F(TimeClock, WithoutStampPairsNothingIsStamped) {
  AM_ClerkPairs.set(0);
  StoreLe<u16>(AM + AM_DESC_CLERKS + SDESC_RECSIZE, RECORD - 16);
  AmChanged();
  const std::vector<u32> before = Stored();
  EXPECT_EQ(ClerkTime(0, 0), 0);
  EXPECT_EQ(Error(), ERR_INVALID_FUNCTION);
  EXPECT_EQ(ClerkSignOnOff(0, 0, 0, 0), 0);
  EXPECT_EQ(ClerkSignOnOff(11, 0, T0, 60), 0);
  EXPECT_EQ(Stored(), before);
  Key("150", DEPT_1);
  EXPECT_EQ(Error(), 0);
}

// The forms received from other registers: a sign-in and a sign-out at the given time and
// duration, the count made even or odd first; the clearing of one period.
TEST_F(TimeClock, StampsFromTheNetwork) {
  EXPECT_EQ(ClerkSignOnOff(11, 0, T0 + 100, 70), 0);  // a sign-out while signed off
  EXPECT_EQ(Stored(), (std::vector<u32>{2, 0, T0 + 100, 0, 0, 70, 70, 70, 70}));
  EXPECT_EQ(ClerkSignOnOff(11, 0, T0 + 200, 30), 0);
  EXPECT_EQ(Stored(), (std::vector<u32>{4, 0, T0 + 100, 0, T0 + 200, 100, 100, 100, 100}));
  EXPECT_EQ(ClerkSignOnOff(10, 0, T0 + 300, 0), 1);
  EXPECT_EQ(Stored(), (std::vector<u32>{3, 0, T0 + 200, T0 + 300, T0 + 200, 100, 100, 100, 100}));
  ClerkSignOnOff(12, 0, 2, 0);
  EXPECT_EQ(Stored(), (std::vector<u32>{3, 0, T0 + 200, T0 + 300, T0 + 200, 100, 100, 0, 100}));
  ClerkSignOnOff(12, 0, 0, 0);
  EXPECT_EQ(Stored()[0], 0u);
  EXPECT_EQ(TBufCount(), 0);  // the network forms store no record
}

TEST_F(Staff, HoursLines) {
  struct Case {
    int mode;
    u32 seconds;
    const char* line;
  };
  const Case cases[] = {{0, 3725, "Hours        1:02:05"},      {1, 3725, "Hours           1:03"},
                        {0, 0, "Hours        0:00:00"},         {1, 1, "Hours           0:01"},
                        {1, 3600, "Hours           1:00"},      {0, 360000, "Hours      100:00:00"},
                        {1, 0xFFFFFFFF, "Hours     1193046:29"}};
  for (const Case& c : cases) {
    shown.clear();
    PrinterSelection.set(1);
    PrintHours(c.mode, c.seconds);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], c.line) << c.seconds;
  }
}

// --- Salespersons -------------------------------------------------------------------------------

TEST_F(Staff, SalespersonsInAndOutOfASale) {
  Key("", 3002);
  EXPECT_EQ(WM_SalPerNo.get(), 2);
  EXPECT_EQ(shown.back(), "SPerson2");
  Key("", 3006);
  EXPECT_EQ(Error(), ERR_INVALID_FUNCTION);
  Key("3", 3002);
  EXPECT_EQ(Error(), ERR_INVALID_ENTRY);
  Key("0", 3000);  // none: deselected
  EXPECT_EQ(Error(), ERR_SELECT_SALPER);
  EXPECT_EQ(WM_SalPerNo.get(), 0);
  Key("150", DEPT_1);
  EXPECT_EQ(Error(), ERR_SELECT_SALPER);
  Key("4", 3000);
  EXPECT_EQ(WM_SalPerNo.get(), 4);
  Options({OPT_SALPER_CLEAR});
  Key("", 3004);
  EXPECT_EQ(Error(), ERR_SELECT_SALPER);
  Key("", 3001);

  Key("150", DEPT_1);
  Key("", 3003);
  EXPECT_EQ(Error(), ERR_STILL_IN_TRANS);
  EXPECT_EQ(WM_SalPerNo.get(), 1);
  // Option 18: two keys in a row leave one record, the second; the names print.
  Options({OPT_SALPER_CHANGE_IN_SALE});
  SpooledText();
  Key("", 3003);
  Key("", 3005);
  EXPECT_EQ(Error(), 0);
  ASSERT_EQ(TBufCount(), 5);
  EXPECT_EQ(Code(4), 3005);
  EXPECT_EQ(SpooledText(), (Lines{"SPerson3", "SPerson5"}));
  // Option 527: the ticket's header takes the salesperson, no record is stored.
  Options({OPT_SALPER2_RECEIPT});
  Key("", 3002);
  EXPECT_EQ(TBufCount(), 5);
  EXPECT_EQ(WM_TicketSalPer.get(), 2);
  WM_SaleMode.set(1);  // once the sale is in tender it keeps its salesperson
  Key("", 3004);
  EXPECT_EQ(Error(), ERR_STILL_IN_TENDER);
  EXPECT_EQ(WM_SalPerNo.get(), 2);
}

TEST_F(Staff, SalespersonSecretCodes) {
  AM_TenderCount.set(0);  // the longer records reach into the tender file's place
  AM_SalPerOption.set(SALPER_OPT_SECRET);
  StoreLe<u16>(AM + AM_DESC_SALESPERSONS + SDESC_RECSIZE, 22);
  AmChanged();
  InitSalPer();
  Key("", 3003);
  EXPECT_EQ(WM_SalPerNo.get(), 1);
  EXPECT_EQ(WM_AsciiMode.get() & SALPER_CODE_WAIT, SALPER_CODE_WAIT);
  Key("4", 3004);
  EXPECT_EQ(Error(), ERR_INVALID_ENTRY);
  Key("", 3003);
  Key("3", 3003);  // the salesperson's own key takes the code
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(WM_SalPerNo.get(), 3);
  EXPECT_EQ(WM_AsciiMode.get() & SALPER_CODE_WAIT, 0);

  Options({OPT_SALPER_CODE_FIRST});
  struct Case {
    const char* typed;
    u16 key, error, salper;
  };
  for (Case c : {Case{"5", 3000, 0, 5}, Case{"2", 3002, 0, 2},
                 Case{"3", 3002, ERR_INVALID_ENTRY, 2}, Case{"G", 3000, ERR_INVALID_ENTRY, 2},
                 Case{"", 3004, ERR_INVALID_ENTRY, 2}, Case{"9", 3000, ERR_INVALID_ENTRY, 2}}) {
    Key(c.typed, c.key);
    EXPECT_EQ(Error(), c.error) << c.typed << " " << c.key;
    EXPECT_EQ(WM_SalPerNo.get(), c.salper) << c.typed << " " << c.key;
  }
}

}  // namespace
