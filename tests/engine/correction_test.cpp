// The correction keys in the test process, on the factory correction file (1101 void of the
// selected line, 1102 void of the next item, 1103 refund, 1104 cancel, 1105 the next sale,
// 1106 items refused): the line void sells the item again negative and nets its totals, the
// rules that refuse a key or a line, and the correction of a whole sale.
#include "app/engine/correction.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/options.h"
#include "app/core/wm.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/item.h"
#include "app/engine/records.h"
#include "app/engine/tbuffer.h"
#include "app/files/clerk.h"
#include "app/reports/totals.h"
#include "tests/support/bcd_text.h"
#include "tests/support/sale.h"

namespace {

using Lines = std::vector<std::string>;

constexpr unsigned CLEAR = 1, MULTIPLY = 2, DEPT_1 = 5001, DEPT_2 = 5002, CASH = 701;
constexpr unsigned VOID_LINE = 1101, VOID_ITEM = 1102, REFUND = 1103, CANCEL = 1104,
                   NEXT_SALE = 1105, NO_ITEMS = 1106, CORR_BY_NUMBER = 1100;
// The factory correction file: records of 36 bytes at 21842, the totals (flag, counter of 2
// and amount of 4 digit bytes) at 20.
constexpr u32 CORR_BASE = 21842, CORR_SIZE = 36, CORR_TOTALS = 20;
constexpr u8 COUNTER_AND_AMOUNT = 0x05;

// Counter, quantity and amount of department n's first-period totals.
std::string Sums(int n) {
  const DeptBlock d = DeptTotals(n);
  return d.counter + " " + d.quantity + " " + d.amount;
}
// Counter and amount of correction n's first-period totals.
std::string CorrSums(int n) {
  const TotalBlock b = TotalBlockAt(CORR_BASE + CORR_SIZE * static_cast<u32>(n - 1) + CORR_TOTALS,
                                    0, COUNTER_AND_AMOUNT);
  Bcd counter = b.field[TOT_COUNTER];
  counter.b[0] = static_cast<u8>(counter.b[0] & ~TOTAL_COUNTED);
  return str(counter) + " " + str(b.field[TOT_AMOUNT]);
}
int Error() {
  return PendingError(ErrorNumber.get());
}

class Corrections : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    InitCorr();
  }
  // Function codes as the PC link's remote keyboard types them; the keys stop at an error.
  static void Press(std::initializer_list<unsigned> codes) {
    for (unsigned c : codes) {
      if (Error() != 0) return;
      KeyCode.set(static_cast<u16>(c));
      ProcessKey();
    }
  }
  // Correction 6 with another type word.
  static void CorrType(int n, u16 type) {
    WM_CorrNo.set(static_cast<u8>(n));
    ASSERT_EQ(ReadCorr(), 1);
    WM_CorrType.set(type);
    ASSERT_EQ(WriteCorr(), 1);
  }
};

// 2,50 and 1,00 sold, the line of the first selected: 1101 prints the void's name and sells
// department 1 again negative; no record is added, the first item's record is marked voided,
// department 1 nets to nothing and correction 1 holds the void. The line cannot be voided
// twice.
TEST_F(Corrections, TheLineVoidSellsTheItemAgainNegative) {
  Press({'2', '5', '0', DEPT_1, '1', '0', '0', DEPT_2});
  ASSERT_EQ(Error(), 0);
  SpooledText();
  WM_CrtLink.set(3);
  Press({VOID_LINE});
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(SpooledText(), (Lines{"Correc 1", " -1 Dept   1" + std::string(25, ' ') + "-2,50"}));
  EXPECT_EQ(WM_TBufCount.get(), 5);
  EXPECT_EQ(TBufRecord(3)[2] & TREC_FLAG_VOIDED, TREC_FLAG_VOIDED);
  EXPECT_EQ(TBufRecord(4)[2] & TREC_FLAG_VOIDED, 0);
  EXPECT_EQ(Sums(1), "1 0 0");
  EXPECT_EQ(Sums(2), "1 1 100");
  EXPECT_EQ(CorrSums(1), "1 -250");
  EXPECT_EQ(str(LoadBcd(WM_SaleAmount)), "100");
  EXPECT_EQ(WM_CorrMode.get(), ENTRY_NORMAL);

  WM_CrtLink.set(3);
  Press({VOID_LINE});
  EXPECT_EQ(Error(), ERR_CORR_NOT_ALLOWED);
  EXPECT_EQ(Sums(1), "1 0 0");
}

// Which lines the void refuses: none before a sale or outside it (error 1), the last line
// only with option 137 (error 22), an item of which less is left than the line holds (22).
TEST_F(Corrections, TheLineVoidRefusesLinesItMayNotVoid) {
  struct Case {
    const char* name;
    bool option_137;
    std::function<void()> before;
    u16 selected;
    u16 error;
  } cases[] = {
      {"no sale", false, [] {}, 3, ERR_INVALID_ENTRY},
      {"a header record", false,
       [] {
         Press({'1', DEPT_1});
       },
       1, ERR_INVALID_ENTRY},
      {"past the last record", false,
       [] {
         Press({'1', DEPT_1});
       },
       4, ERR_INVALID_ENTRY},
      {"not the last line", true,
       [] {
         Press({'1', DEPT_1, '2', DEPT_2});
       },
       3, ERR_CORR_NOT_ALLOWED},
      {"the last line", true,
       [] {
         Press({'1', DEPT_1, '2', DEPT_2});
       },
       4, 0},
      {"an item voided by an error correction", false,
       [] {
         Press({'1', DEPT_1, VOID_ITEM, '1', DEPT_1});
       },
       3, ERR_CORR_NOT_ALLOWED},
      // Its item sold once more keeps the quantity that the check of what is sold asks for:
      // only the line's voided mark refuses it.
      {"a line voided already, an equal item after it", false,
       [] {
         Press({'1', DEPT_1, '1', DEPT_1});
         WM_CrtLink.set(3);
         Press({VOID_LINE});
       },
       3, ERR_CORR_NOT_ALLOWED},
      {"the negative line of an error correction", false,
       [] {
         Press({'1', DEPT_1, VOID_ITEM, '1', DEPT_1});
       },
       5, ERR_CORR_NOT_ALLOWED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    SetOption(OPT_VOID_LAST_LINE, c.option_137);
    c.before();
    ASSERT_EQ(Error(), 0);
    const u16 count = WM_TBufCount.get();
    const std::string dept1 = Sums(1);
    WM_CrtLink.set(c.selected);
    Press({VOID_LINE});
    EXPECT_EQ(Error(), c.error);
    EXPECT_EQ(WM_TBufCount.get(), count);
    if (c.error != 0) {
      EXPECT_EQ(Sums(1), dept1);
    }
    EXPECT_EQ(WM_CorrMode.get(), ENTRY_NORMAL);
    TearDown();
  }
}

// Keys the corrections refuse, and the mode each leaves in force for the next item.
TEST_F(Corrections, CorrectionKeysAndTheirRefusals) {
  struct Case {
    const char* name;
    std::function<void()> before;
    std::vector<unsigned> keys;
    u16 error;
    u8 mode;     // the item-entry mode afterwards
    u8 factors;  // the quantity factors left for the next key
  } cases[] = {
      {"the void of the next item",
       [] {
         Press({'1', DEPT_1});
       },
       {VOID_ITEM},
       0,
       ENTRY_VOID,
       0},
      {"a quantity with the void",
       [] {
         Press({'1', DEPT_1});
       },
       {'2', VOID_ITEM},
       0,
       ENTRY_VOID,
       1},
      {"the refund of the next item", [] {}, {REFUND}, 0, ENTRY_REFUND, 0},
      {"a refund after an item with option 138",
       [] {
         SetOption(OPT_REFUND_FIRST, true);
         Press({'1', DEPT_1});
       },
       {'2', REFUND},
       ERR_STILL_IN_TRANS,
       ENTRY_NORMAL,
       0},
      {"the next-sale correction in a sale",
       [] {
         Press({'1', DEPT_1});
       },
       {NEXT_SALE},
       ERR_STILL_IN_TRANS,
       ENTRY_NORMAL,
       0},
      {"no correction 9", [] {}, {'9', CORR_BY_NUMBER}, ERR_INVALID_FUNCTION, ENTRY_NORMAL, 0},
      {"correction 2 by number",
       [] {
         Press({'1', DEPT_1});
       },
       {'2', CORR_BY_NUMBER},
       0,
       ENTRY_VOID,
       0},
      {"a factor typed before", [] {}, {'2', MULTIPLY, REFUND}, ERR_INVALID_ENTRY, ENTRY_NORMAL, 1},
      // An item refused by the mode in force ends the mode.
      {"items refused", [] {}, {NO_ITEMS, '1', DEPT_1}, ERR_INVALID_ENTRY, ENTRY_NORMAL, 0},
      {"a void without a sale",
       [] {},
       {VOID_ITEM, '1', DEPT_1},
       ERR_ITEM_NOT_SOLD,
       ENTRY_NORMAL,
       0},
      {"a correction type above 7",
       [] { CorrType(6, 8); },
       {NO_ITEMS},
       ERR_INVALID_FUNCTION,
       ENTRY_NORMAL,
       0},
      {"a cancel without a sale", [] {}, {'2', CANCEL}, ERR_INVALID_ENTRY, ENTRY_NORMAL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.before();
    ASSERT_EQ(Error(), 0);
    for (unsigned k : c.keys) Press({k});
    EXPECT_EQ(Error(), c.error);
    EXPECT_EQ(WM_CorrMode.get(), c.mode);
    EXPECT_EQ(WM_MultiplyCount.get(), c.factors);
    TearDown();
  }
}

// The error correction: "2" on 1102 takes two of the three sold back; its record and the
// negative item follow the void's name on the receipt, and the correction counts it.
TEST_F(Corrections, TheVoidOfTheNextItemTakesItBack) {
  Press({'3', MULTIPLY, '1', '0', '0', DEPT_1});
  SpooledText();
  Press({'2', VOID_ITEM, '1', '0', '0', DEPT_1});
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(SpooledText(), (Lines{"Correc 2", " -2 Dept   1" + std::string(25, ' ') + "-2,00"}));
  EXPECT_EQ(TRecCode(TBufRecord(4)), 1102);
  EXPECT_EQ(TRecCode(TBufRecord(5)), DEPT_1);
  EXPECT_EQ(Sums(1), "1 1 100");
  EXPECT_EQ(CorrSums(2), "1 -200");
  // A second void of two finds only one left.
  Press({'2', VOID_ITEM, '1', '0', '0', DEPT_1});
  EXPECT_EQ(Error(), ERR_ITEM_NOT_SOLD);
  EXPECT_EQ(Sums(1), "1 1 100");
}

// A cancel takes the sale out of every total: a line voided (correction 1), an item voided with
// 1102 (correction 2) and a refund (correction 3) leave their corrections as they were
// before the sale (counter and amount 0); so do the departments; the cancel counts in
// correction 4.
TEST_F(Corrections, ACancelTakesTheCorrectionsOfTheSaleBack) {
  Press({'3', MULTIPLY, '1', '0', '0', DEPT_1, '2', '5', '0', DEPT_2});
  WM_CrtLink.set(4);
  Press({VOID_LINE, '2', VOID_ITEM, '1', '0', '0', DEPT_1, REFUND, '7', '0', DEPT_2});
  ASSERT_EQ(Error(), 0);
  EXPECT_EQ(CorrSums(1), "1 -250");
  EXPECT_EQ(CorrSums(2), "1 -200");
  EXPECT_EQ(CorrSums(3), "1 -70");
  Press({CANCEL});
  ASSERT_EQ(Error(), 0);
  for (int n : {1, 2, 3}) EXPECT_EQ(CorrSums(n), "0 0") << n;
  EXPECT_EQ(CorrSums(4), "1 -30");
  for (int n : {1, 2}) EXPECT_EQ(Sums(n), "0 0 0") << n;
}

// 1105 outside a sale puts correction 5 in force for the whole next sale: its name opens the
// ticket, the items are taken out of the totals, and the tender ends it. With its manager bit
// it needs a manager's clerk word or lock M (error 48).
TEST_F(Corrections, TheNextSaleCorrection) {
  Press({NEXT_SALE});
  ASSERT_EQ(Error(), 0);
  EXPECT_EQ(WM_ActiveCorr.get(), 5);
  SpooledText();
  Press({'2', '5', '0', DEPT_1});
  EXPECT_EQ(Error(), 0);
  const Lines ticket = SpooledText();
  ASSERT_GE(ticket.size(), 2u);
  EXPECT_EQ(ticket[ticket.size() - 2], "Correc 5");
  EXPECT_EQ(TRecCode(TBufRecord(3)), 1105);
  EXPECT_EQ(Sums(1), "-1 -1 -250");
  Press({CASH});
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(WM_ActiveCorr.get(), 0);

  // A manager clerk whose clerk word is no manager's.
  CorrType(5, CORR_NEXT_SALE | CORR_NEEDS_MANAGER);
  WithStaffFiles();
  ASSERT_EQ(ReadClerk(), 1);
  WM_ClerkStatus.set(static_cast<u16>(WM_ClerkStatus.get() | CLERK_MANAGER));
  ASSERT_EQ(WriteClerk(), 1);
  WM_ClerkSigned.set(12);
  Press({NEXT_SALE});
  EXPECT_EQ(Error(), ERR_NOT_AUTHORIZED);
  EXPECT_EQ(WM_ActiveCorr.get(), 0);
  ErrorNumber.set(0);
  WM_ClerkSigned.set(30001);
  Press({NEXT_SALE});
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(WM_ActiveCorr.get(), 5);
}

}  // namespace
