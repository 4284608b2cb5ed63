// The sale checks: entry limits and HALO codes, decimals and input masks of amounts, the
// manager, the start of a sale, the guest-check conditions and limit, the refund limit;
// the zones and the price level they choose; tip and subtotal lines; the PC-link command
// log and login.
#include "app/engine/salecheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/clock.h"
#include "app/core/datetime.h"
#include "app/core/hw_mlinux.h"
#include "app/core/lx_jctl.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/error.h"
#include "app/engine/item.h"
#include "app/engine/keyboard.h"
#include "app/engine/tbuffer.h"
#include "app/reports/totals.h"
#include "tests/support/bcd_text.h"
#include "tests/support/fixtures.h"
#include "tests/support/spooler.h"

namespace {

using Lines = std::vector<std::string>;

class SaleChecks : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    LockPosition.set(LOCK_R);
    WM_Decimals.set(2);
    ErrorNumber.set(0);
  }
  // The result and the error a check left (the error is cleared for the next case).
  static std::pair<int, u16> Result(int result) {
    const u16 error = ErrorNumber.get();
    ErrorNumber.set(0);
    return {result, error};
  }
};

using R = std::pair<int, u16>;

TEST_F(SaleChecks, HaloCodesAndEntryLimits) {
  // HALO t·10 + u: below t x 10^u of the smallest unit, whatever the decimal point.
  EXPECT_EQ(CheckLimit(12, num("0.99")), 1);
  EXPECT_EQ(CheckLimit(12, num("1.00")), 0);
  EXPECT_EQ(CheckLimit(35, num("299999")), 1);
  EXPECT_EQ(CheckLimit(35, num("300000")), 0);
  EXPECT_EQ(CheckLimit(0, num("9999999999999999")), 1);
  EXPECT_EQ(CheckLimit(253, num("9999999999")), 1);
  EXPECT_EQ(CheckLimit(253, num("10000000000")), 0);
  EXPECT_EQ(CheckLimit(255, num("-999999999999")), 1);
  EXPECT_EQ(CheckLimit(255, num("1000000000000")), 0);

  // The factory widths: quantities of 3 digit bytes (below 10^5), amounts of 4 (10^7).
  struct Case {
    const char* name;
    std::function<void()> setup;
    u8 halo;
    const char* qty;     // "" none
    const char* amount;  // "" none
    R result;
  } cases[] = {
      {"quantity at its limit", [] {}, 0, "99999", "", {1, 0}},
      {"quantity over it", [] {}, 0, "100000", "", {0, ERR_ENTRY_TOO_HIGH}},
      {"quantity decimals count as digits", [] {}, 0, "100.000", "", {0, ERR_ENTRY_TOO_HIGH}},
      {"amount at its limit", [] {}, 0, "", "9999999", {1, 0}},
      {"amount over it", [] {}, 0, "", "10000000", {0, ERR_ENTRY_TOO_HIGH}},
      {"negative amount", [] {}, 0, "", "-10000000", {0, ERR_ENTRY_TOO_HIGH}},
      {"amount with decimals", [] {}, 0, "", "1.5", {0, ERR_INVALID_ENTRY}},
      {"HALO below the width", [] {}, 12, "", "99", {1, 0}},
      {"HALO reached", [] {}, 12, "1", "100", {0, ERR_ENTRY_TOO_HIGH}},
      {"no quantity widths: no quantity limit",
       [] {
         for (int p = 0; p < 4; ++p) AM_PeriodWidths[4 * p + 1] = 0;
         AmChanged();
       },
       0,
       "99999999",
       "",
       {1, 0}},
      {"no amount widths, binary form: 10^9",
       [] {
         for (int p = 0; p < 4; ++p) AM_PeriodWidths[4 * p + 2] = 0;
         AmChanged();
       },
       0,
       "",
       "999999999",
       {1, 0}},
      {"no amount widths, binary form: 10^9 refused",
       [] {
         for (int p = 0; p < 4; ++p) AM_PeriodWidths[4 * p + 2] = 0;
         AmChanged();
       },
       0,
       "",
       "1000000000",
       {0, ERR_ENTRY_TOO_HIGH}},
      {"no amount widths, BCD form: 10^15",
       [] {
         for (int p = 0; p < 4; ++p) AM_PeriodWidths[4 * p + 2] = 0;
         AmChanged();
         AM_NumFormat.set(1);
       },
       0,
       "",
       "999999999999999",
       {1, 0}},
      {"wide amounts, BCD form: 10^(2w - 1)",
       [] {
         for (int p = 0; p < 4; ++p) AM_PeriodWidths[4 * p + 2] = 6;
         AmChanged();
         AM_NumFormat.set(1);
       },
       0,
       "",
       "100000000000",
       {0, ERR_ENTRY_TOO_HIGH}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.setup();
    const Bcd q = num(c.qty[0] != 0 ? c.qty : "0"), a = num(c.amount[0] != 0 ? c.amount : "0");
    EXPECT_EQ(Result(CheckEntryLimit(c.halo, c.qty[0] != 0 ? &q : nullptr,
                                     c.amount[0] != 0 ? &a : nullptr)),
              c.result);
    TearDown();
  }
}

TEST_F(SaleChecks, DecimalsAndInputMasksOfEnteredAmounts) {
  struct Case {
    const char* entry;  // typed ("." the decimal point)
    std::vector<int> options;
    u16 key;
    R result;
    const char* amount;  // the amount afterwards
  } cases[] = {
      {"1250", {}, 5001, {1, 0}, "1250"},
      {"12.50", {}, 5001, {0, ERR_INVALID_ENTRY}, "12.50"},
      {"12.", {}, 5001, {0, ERR_INVALID_ENTRY}, "12"},
      {"12.50", {200}, 5001, {1, 0}, "1250"},
      {"12.", {200}, 5001, {1, 0}, "1200"},
      {"12.505", {200}, 5001, {1, 0}, "1251"},
      {"1235", {104}, 5001, {1, 0}, "1235"},
      {"1234", {104}, 5001, {0, ERR_INVALID_ENTRY}, "1234"},
      {"1250", {300}, 701, {1, 0}, "1250"},
      {"1225", {300}, 701, {0, ERR_INVALID_ENTRY}, "1225"},
      {"1225", {300}, 5001, {1, 0}, "1225"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    SetUp();
    for (int o : c.options) SetOption(o, true);
    ClearEntry();
    for (const char* p = c.entry; *p != 0; ++p) CheckEntry(*p == '.' ? 29 : static_cast<u8>(*p));
    GetEntry();
    KeyCode.set(c.key);
    Bcd amount = LoadBcd(WM_EntryBcd);
    int result = CheckAmtDecimal(amount);
    if (result != 0) result = CheckInputMask(amount);
    EXPECT_EQ(Result(result), c.result);
    EXPECT_EQ(str(amount), c.amount);
    TearDown();
  }
}

TEST_F(SaleChecks, ManagerRequired) {
  struct Case {
    const char* name;
    u16 status;
    u8 lock;
    int option;  // 0 none
    u16 signed_code;
    R result;
  } cases[] = {
      {"not required", 0x00FF, LOCK_R, 0, 1, {1, 0}},
      {"required in R", 0x0100, LOCK_R, 0, 1, {0, ERR_MANAGER}},
      {"lock M stands in", 0x0100, LOCK_M, 0, 1, {1, 0}},
      {"but not with option 152", 0x0100, LOCK_M, 152, 1, {0, ERR_MANAGER}},
      {"a manager's code", 0x0100, LOCK_R, 0, 20001, {2, 0}},
      {"the code 20000 is none", 0x0100, LOCK_R, 0, 20000, {0, ERR_MANAGER}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LockPosition.set(c.lock);
    SetOption(152, c.option == 152);
    WM_ClerkSigned.set(c.signed_code);
    EXPECT_EQ(Result(CheckManager(c.status)), c.result);
  }
}

TEST_F(SaleChecks, ConditionsForStartingASale) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    R result;
  } cases[] = {
      {"nothing configured", [] {}, {1, 0}},
      {"a drawer open", [] { JCT_Status[5].store(2); }, {0, ERR_CLOSE_DRAWER}},
      {"a drawer open, option 238",
       [] {
         JCT_Status[5].store(1);
         SetOption(238, true);
       },
       {1, 0}},
      {"a recall passes",
       [] {
         JCT_Status[5].store(1);
         WM_ActiveCorr.set(CORR_RECALL);
       },
       {1, 0}},
      // No clerk or salesperson record can be read yet.
      {"clerks configured", [] { AM_ClerkCount.set(15); }, {0, ERR_SELECT_CLERK}},
      {"salespersons configured", [] { AM_SalPerCount.set(5); }, {0, ERR_SELECT_SALPER}},
      {"a number first (option 170)", [] { SetOption(170, true); }, {0, ERR_ENTER_NUMBER}},
      {"a number was entered",
       [] {
         SetOption(170, true);
         WM_NumberTaken.set(1);
       },
       {1, 0}},
      {"a keyboard level first (option 353)",
       [] {
         SetOption(353, true);
         AM_KeyboardCount.set(2);
       },
       {0, ERR_SELECT_KB_LEVEL}},
      {"a level chosen",
       [] {
         SetOption(353, true);
         AM_KeyboardCount.set(2);
         WM_KbLayout.set(1);
       },
       {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    AM_ClerkCount.set(0);
    AM_SalPerCount.set(0);
    JCT_run.store(1);  // the board's drawer states are read
    c.setup();
    EXPECT_EQ(Result(CheckSelection()), c.result);
    JCT_Status[5].store(0);
    JCT_run.store(0);
    TearDown();
  }
}

// An item and the guest check of the sale.
TEST_F(SaleChecks, GuestCheckConditionsOfAnItem) {
  struct Case {
    const char* name;
    int mode;
    u8 state;
    int option;  // 0 none
    R result;
  } cases[] = {
      {"no guest check", 0, 0, 0, {1, 0}},
      {"no guest check, option 31", 0, 0, 31, {0, ERR_ENTER_BALANCE}},
      {"mode 1 needs one", 1, 0, 0, {0, ERR_ENTER_BALANCE}},
      {"open", 1, 2, 0, {1, 0}},
      {"closing", 0, 9, 0, {1, 0}},
      {"another state", 0, 3, 0, {0, ERR_CLOSE_BALANCE}},
      {"no covers (the table cannot be read)", 0, 2, 159, {0, ERR_ENTER_COVERS}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    WM_BalState.set(c.state);
    WM_TicketBalKind.set(TREC_TABLE);
    if (c.option != 0) SetOption(c.option, true);
    EXPECT_EQ(Result(CheckBalance(c.mode)), c.result);
    TearDown();
  }
  // A recall passes whatever the state; without an open check the guest-check functions
  // have nothing to do.
  WM_ActiveCorr.set(CORR_RECALL);
  WM_BalState.set(3);
  EXPECT_EQ(Result(CheckBalance(0)), (R{1, 0}));
  WM_BalState.set(0);
  EXPECT_EQ(Result(CheckBalance(2)), (R{0, 0}));
}

TEST_F(SaleChecks, ARefundMayNotTurnThePeriodsSalesNegative) {
  InitTotSal();
  WM_ItemRegisters.fill(0);
  StoreBcd(WM_ItemReg1, num("1"));
  StoreBcd(WM_ItemAmount, num("500"));
  ASSERT_NE(AddTotalSales(), 0);
  StoreBcd(WM_ItemAmount, num("-500"));
  EXPECT_EQ(Result(CheckRefund()), (R{1, 0}));
  StoreBcd(WM_ItemAmount, num("-501"));
  EXPECT_EQ(Result(CheckRefund()), (R{0, ERR_NEGATIVE}));
}

// Zone tables: time zones from 06:00, 11:30 and 18:00; weekday zones from Monday and
// Saturday; day-of-month zones from the 1st and the 16th; date zones from 1 March and
// 1 October.
class Zones : public SaleChecks {
 protected:
  void SetUp() override {
    SaleChecks::SetUp();
    AM_TimeZoneCount.set(3);
    AM_TimeZoneBound.set(0, 600);
    AM_TimeZoneBound.set(1, 1130);
    AM_TimeZoneBound.set(2, 1800);
    AM_WeekdayZoneCount.set(2);
    AM_WeekdayZoneBound[0] = 1;
    AmChanged();
    AM_WeekdayZoneBound[1] = 6;
    AmChanged();
    AM_MonthDayZoneCount.set(2);
    AM_MonthDayZoneBound[0] = 1;
    AmChanged();
    AM_MonthDayZoneBound[1] = 16;
    AmChanged();
    AM_DateZoneCount.set(2);
    AM_DateZoneBound.set(0, 301);
    AM_DateZoneBound.set(1, 1001);
  }
  // The zones of a moment (weekday 0 = Monday).
  static std::string ZonesOf(int day, int month, int weekday, int hour, int minute) {
    u8 td[TIMEDATE_SIZE] = {0, static_cast<u8>(minute), static_cast<u8>(hour), static_cast<u8>(day),
                            static_cast<u8>(month)};
    SetTimeDateYear(td, 2024);
    td[TD_WEEKDAY] = static_cast<u8>(weekday);
    GetZones(td);
    std::string s;
    for (int i = 0; i < 4; ++i) s += std::to_string(WM_Zones[i]);
    return s;
  }
};

TEST_F(Zones, ZonesOfAMoment) {
  EXPECT_EQ(GetTimeZone(559), 3);  // before the first bound: the last zone
  EXPECT_EQ(GetTimeZone(600), 1);
  EXPECT_EQ(GetTimeZone(1129), 1);
  EXPECT_EQ(GetTimeZone(1130), 2);
  EXPECT_EQ(GetTimeZone(2359), 3);
  EXPECT_EQ(GetDateZone(228), 2);
  EXPECT_EQ(GetDateZone(1231), 2);
  EXPECT_EQ(GetDateZone(501), 1);

  // Tuesday 5 March, 14:07: time 2, weekday 1, day 1, date 1.
  EXPECT_EQ(ZonesOf(5, 3, 1, 14, 7), "2111");
  // Sunday 20 October, 05:00.
  EXPECT_EQ(ZonesOf(20, 10, 6, 5, 0), "3222");
  // With the day starting at 06:00 (P110 = 60: hours and tens of minutes), 05:00 on Friday
  // 1 March still counts as Thursday 29 February; the time zone stays that of 05:00.
  SetParam(110, 60);
  EXPECT_EQ(ZonesOf(1, 3, 4, 5, 0), "3122");
  EXPECT_EQ(ZonesOf(1, 3, 4, 6, 0), "1111");
  // Option 362: the day-of-month zone belongs to the price level.
  SetParam(110, 0);
  SetOption(362, true);
  EXPECT_EQ(ZonesOf(20, 10, 6, 5, 0), "3212");
}

TEST_F(Zones, ThePriceLevelOfTheZones) {
  AM_PluPriceCount.set(3);
  AM_TimeZoneValue[1] = 2;     // 11:30-18:00: level 2
  AM_DateZoneValue[0] = 3;     // March to September: level 3
  AM_WeekdayZoneValue[1] = 9;  // above the price count: ignored
  AmChanged();
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::time_t when;
    u8 level;
  } cases[] = {
      {"the time zone first", [] {}, 1709647629 /* Tue 5 Mar 2024 14:07 */, 1},
      {"no time level: the date's", [] {}, 1709622000 /* 07:00 */, 2},
      {"date zones first (option 132)", [] { SetOption(132, true); }, 1709647629, 2},
      {"the first level found is above the count: none", [] {},
       1710572400 /* Sat 16 Mar 2024 07:00 */, 7},
      {"the clerk's own level",
       [] {
         AM_ClerkOption.set(0x08);
         WM_ClerkLevel.set(3);
       },
       1709647629, 2},
      {"one price: no levels", [] { AM_PluPriceCount.set(1); }, 1709647629, 7},
  };
  UtcTimeZone utc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetOption(132, false);
    AM_ClerkOption.set(0);
    AM_PluPriceCount.set(3);
    WM_PriceLevel.set(7);
    c.setup();
    ClockManual(c.when, 0);
    SetRTCPriceLevel();
    EXPECT_EQ(WM_PriceLevel.get(), c.level);
  }
  ClockReal();
}

// Tip and subtotal lines on the receipt (the internal printer, 42 columns).
class TicketLines : public SaleChecks {
 protected:
  void SetUp() override {
    SaleChecks::SetUp();
    JCT_PrintStatus.store(1);
    JCT_run.store(1);
    JCT_PrintLen.store(42);
    SetParam(9, 1);
    SetParam(10, 0);
    WM_ReceiptOn.set(1);
    PrinterSelection.set(0x20);
    EmptySpooler();
  }
  void TearDown() override {
    JCT_run.store(0);
    JCT_PrintStatus.store(0);
    JCT_PrintLen.store(0);
    EmptySpooler();
    SaleChecks::TearDown();
  }
  static Lines Printed() {
    Lines lines = SpooledLines();
    for (std::string& s : lines)
      while (!s.empty() && static_cast<u8>(s.front()) < 0x20) s.erase(s.begin());
    return lines;
  }
  static std::string Row(const std::string& left, const std::string& right, int w = 42) {
    return left + std::string(static_cast<std::size_t>(w) - left.size() - right.size(), ' ') +
           right;
  }
};

TEST_F(TicketLines, TipLinesOnTheSaleTotal) {
  PrintTip(0);
  EXPECT_EQ(Printed(), Lines{});  // option 530 is off
  SetOption(530, true);
  // The sale's total record: 20,00.
  WM_TBufCount.set(TBUF_FIRST_ITEM);
  const Bcd count = num("2"), total = num("2000");
  ASSERT_EQ(TBufStore(TREC_TOTAL, &count, &total), 1);
  PrintTip(1);
  EXPECT_EQ(Printed(), Lines{});  // not for a transaction void
  PrintTip(0);
  EXPECT_EQ(Printed(), (Lines{std::string(42, ' '), Row("AGE customer", ""), Row("21%", "4,20"),
                              Row("24%", "4,80"), Row("32%", "6,40")}));
}

TEST_F(TicketLines, SubtotalInHomeCurrency) {
  PrnSubtDomRep(num("3"), "Subtotal", num("12345"), 0);
  PrnSubtDomRep(num("0"), "Subtotal", num("12345"), 0);
  SetOption(39, true);
  PrnSubtDomRep(num("3"), "Subtotal", num("12345"), 0);
  SetOption(39, false);
  PrnSubtDomRep(num("3"), "A caption much too long for the line", num("5"), 0);
  // The count ends in column 28, the amount at the line's end.
  EXPECT_EQ(Printed(),
            (Lines{Row("Subtotal", "3", 29) + Row("", "123,45", 13), Row("Subtotal", "123,45"),
                   Row("Subtotal", "123,45"), Row("A caption much too long for the line", ""),
                   Row("", "3", 29) + Row("", "0,05", 13)}));
}

// The credit limit of the sale's guest check: the sale with the item must stay within it;
// the running totals are as before afterwards.
TEST_F(SaleChecks, GuestCheckCreditLimit) {
  AM_TableDescFlags.set(0x01);  // tables keep a limit
  WM_TicketBalKind.set(TREC_TABLE);
  WM_BalState.set(2);
  StoreBcd(WM_BalLimit, num("1000"));
  StoreBcd(WM_SaleAmount, num("600"));
  struct Case {
    const char* name;
    std::function<void()> setup;
    const char* amount;
    R result;
  } cases[] = {
      {"within", [] {}, "400", {1, 0}},
      {"above", [] {}, "401", {0, ERR_BALANCE_LIMIT}},
      {"a negative item", [] {}, "-401", {1, 0}},
      {"a kind kept by one register", [] { AM_TableDescFlags.set(0x09); }, "401", {1, 0}},
      {"another state", [] { WM_BalState.set(9); }, "401", {1, 0}},
      {"a ticket that does not count", [] { WM_NoCount.set(1); }, "401", {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup();
    WM_ItemRegisters.fill(0);
    StoreBcd(WM_ItemReg1, ONE);
    StoreBcd(WM_ItemAmount, num(c.amount));
    EXPECT_EQ(Result(CheckBalLimit(0)), c.result);
    EXPECT_EQ(str(LoadBcd(WM_SaleAmount)), "600");
    AM_TableDescFlags.set(0x01);
    WM_BalState.set(2);
    WM_NoCount.set(0);
  }
}

// The PC-link login: its record "L" + sub-code + code.
TEST_F(SaleChecks, PcLinkLogin) {
  auto login = [](const char* record) {
    WM_ComData.fill(0);
    std::memcpy(WM_ComData.ptr(), record, std::strlen(record));
    ProcessLogin();
    return std::pair<u32, int>{AM_SysPassword.get(), WM_LoggedIn.get()};
  };
  using P = std::pair<u32, int>;
  EXPECT_EQ(login("LI1234"), (P{0, 0}));     // no password: refused
  EXPECT_EQ(login("LI"), (P{0, 1}));         // the empty code matches no password
  EXPECT_EQ(login("LS4711"), (P{4711, 1}));  // set while logged in
  EXPECT_EQ(login("LO"), (P{4711, 0}));
  EXPECT_EQ(login("LS99"), (P{4711, 0}));  // refused while logged out
  EXPECT_EQ(login("LI4712"), (P{4711, 0}));
  EXPECT_EQ(login("LI4711"), (P{4711, 1}));
  EXPECT_EQ(login("LS1234567890"), (P{4711, 1}));  // more than 9 digits: refused
  EXPECT_EQ(login("LX"), (P{4711, 1}));            // another sub-code changes nothing
}

// The PC-link commands logged as journal lines (option 212), a repeat once.
TEST_F(TicketLines, PcLinkCommandLog) {
  UtcTimeZone utc;
  ClockManual(1709647629, 0);  // 5 March 2024 14:07:09
  SetParam(13, 1);             // the journal on the internal printer
  SetParam(14, 0);
  auto command = [](const std::string& record) {
    WM_ComData.fill(0);
    std::memcpy(WM_ComData.ptr(), record.data(), record.size());
    StoreCommand();
  };
  command(std::string("PW\x13\x88\x00\x03", 6));
  EXPECT_EQ(Printed(), Lines{});  // option 212 is off
  SetOption(212, true);
  command(std::string("PW\x13\x88\x00\x03", 6));
  command(std::string("PW\x13\x88\x00\x04", 6));  // the same command again
  command("U1100;2;\"Void\";");
  command("U30;1;");  // a file below 280: its number is not logged
  command("R1");
  EXPECT_EQ(Printed(), (Lines{"!05-03-24 14:07:09 PW 5000 3", "!05-03-24 14:07:09 U  1100 2",
                              "!05-03-24 14:07:09 U ", "!05-03-24 14:07:09 R1 0"}));
  ClockReal();
}

}  // namespace
