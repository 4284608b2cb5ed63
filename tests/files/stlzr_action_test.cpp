// Special itemizers and sales actions in-process: the itemizer formula over its status bits,
// the time window's numbers, the age mark that an item's text gets (inside the caller's 25
// bytes), and the evaluation of an action that counts items by tax: its discount, its cap,
// and the taxable registers lowered by exactly the discount.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/wm.h"
#include "app/engine/depart.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/recfile.h"
#include "app/engine/records.h"
#include "app/engine/tbuffer.h"
#include "app/files/action.h"
#include "app/files/files.h"
#include "app/files/plu.h"
#include "app/files/stlzr.h"
#include "app/output/print.h"
#include "app/reports/totals.h"
#include "tests/support/bcd_text.h"
#include "tests/support/fixtures.h"
#include "tests/support/levels.h"
#include "tests/support/sale.h"

namespace {

constexpr int STLZR_FILE = 44, ACTION_FILE = 47;
constexpr u32 STLZR_SIZE = 88, STLZR_TOTALS = 20;
constexpr u32 ACTION_SIZE = 164, ACTION_TOTALS = 96;

Bcd num(long v) {
  Bcd b;
  DWordBcd(b, static_cast<u32>(v < 0 ? -v : v));
  return v < 0 ? BcdNegated(b) : b;
}

// Action n: `status`, amounts 1-3 and links of a required quantity and a code each.
void Action(u8 n, u16 status, long amount1, long amount2, long amount3,
            const std::vector<std::pair<u8, u8>>& links = {}) {
  WM_ActionNo.set(n);
  WM_ActionRec.fill(0);
  std::memcpy(WM_ActionName.ptr(), "Deal", 4);
  WM_ActionStatus.set(status);
  StoreBcd(WM_ActionAmount1, num(amount1));
  StoreBcd(WM_ActionAmount2, num(amount2));
  StoreBcd(WM_ActionAmount3, num(amount3));
  WM_ActionLinks.set(static_cast<u8>(links.size()));
  ASSERT_EQ(WriteAction(), 1);
  for (std::size_t k = 0; k < links.size(); ++k) {
    u8 link[16] = {links[k].first};
    link[8] = links[k].second;
    ASSERT_EQ(GetActionLink(1, static_cast<int>(k), link), 1);
  }
}

// Itemizer n: its name, rate, threshold and status.
void Itemizer(u8 n, const char* name, u32 rate, u32 threshold, u16 status) {
  WM_STlzrNo.set(n);
  WM_STlzrRec.fill(0);
  std::memcpy(WM_STlzrName.ptr(), name, std::strlen(name));
  WM_STlzrRate.set(rate);
  WM_STlzrThreshold.set(threshold);
  WM_STlzrStatus.set(status);
  ASSERT_EQ(WriteSTlzr(), 1);
  ASSERT_EQ(ReadSTlzr(), 1);
}

class ItemizerFiles : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    ApplyToMemories(LongFilePatches(AM, AM_DESC_SPECIAL_ITEMIZERS, STLZR_FILE, STLZR_SIZE,
                                    STLZR_TOTALS, std::vector<u8>(3 * STLZR_SIZE, 0), nullptr));
    ApplyToMemories(LongFilePatches(AM, AM_DESC_ACTIONS, ACTION_FILE, ACTION_SIZE, ACTION_TOTALS,
                                    std::vector<u8>(2 * ACTION_SIZE, 0), nullptr));
  }
};

// The itemizer's result for an amount by its status bits, rate and threshold.
TEST_F(ItemizerFiles, TheFormulaFollowsTheStatusBits) {
  struct Case {
    const char* what;
    u16 status;
    u32 rate, threshold;
    long amount, result;
  } cases[] = {
      {"below the threshold", STLZR_COMPUTED, 1000, 5000, 4999, 0},
      {"at the threshold", STLZR_COMPUTED, 1000, 5000, 5000, -500},
      {"a negative amount by its size", STLZR_COMPUTED, 1000, 5000, -6000, 600},
      {"below, inverted", STLZR_COMPUTED | STLZR_BELOW, 1000, 5000, 4999, -500},
      {"at, inverted", STLZR_COMPUTED | STLZR_BELOW, 1000, 5000, 5000, 0},
      {"a surcharge", STLZR_COMPUTED | STLZR_POSITIVE, 1000, 0, 1234, 123},
      {"a fixed amount", STLZR_COMPUTED | STLZR_FIXED, 250, 100, 999, -250},
      {"less the threshold", STLZR_LESS_THRESHOLD | STLZR_LESS_THRESHOLD_2, 5000, 1000, 3000, 1000},
      {"zero rate", STLZR_COMPUTED, 0, 0, 5000, 0},
      {"zero amount", STLZR_COMPUTED, 1000, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Itemizer(1, "Disc", c.rate, c.threshold, c.status);
    Bcd v = num(c.amount);
    GetSTlzr(v);
    EXPECT_EQ(str(v), str(num(c.result)));
  }
}

TEST(ItemizerTime, TheDigitsUpToTheSeparator) {
  const std::pair<const char*, u32> cases[] = {
      {"hh:mm;hh:mm", 0}, {"10:30;11:00", 1030}, {"7:05", 705}, {"", 0}, {";12:00", 0}};
  for (const auto& [text, number] : cases) EXPECT_EQ(ReadTime(text), number) << text;
}

// The age group's mark goes in front of the item's text; the text keeps 24 characters with
// the mark and its terminator, and nothing is written behind the caller's 25 bytes.
TEST_F(ItemizerFiles, TheAgeMarkStaysInsideTheItemText) {
  AM[OptionAmByte(OPT_AGE_CHECK)] |= static_cast<u8>(1 << OptionBit(OPT_AGE_CHECK));
  AmChanged();
  Itemizer(2, "+18", 0, 18, STLZR_AGE);
  WM_DeptItemizer.set(0x02);
  char text[25 + 4];
  std::memset(text, 'Z', sizeof text);
  std::memcpy(text, "ABCDEFGHIJKLMNOPQRSTUVWX", 25);  // 24 characters and the NUL
  EXPECT_EQ(AGE_Control(2, text), 1);
  EXPECT_EQ(std::string(text), "+ABCDEFGHIJKLMNOPQRSTUVW");
  EXPECT_EQ(std::string(text + 25, 4), "ZZZZ");
  WM_DeptItemizer.set(0x01);  // an item of no age group
  EXPECT_EQ(AGE_Control(2, text), 0);
}

// An action over the items of taxes: seven items of 1,00, three for two by the average unit
// price: 2 deals, 2,00 off; with a cap of 1,50 the cap. The taxable registers drop by the
// items' shares: when each item has one tax, by exactly the discount together (the rounding
// rest to the larger); an item of two taxes lowers both by its whole share.
TEST_F(ItemizerFiles, AnActionByTaxDiscountsAndLowersTheTaxableAmounts) {
  AM_TaxCount.set(2);
  struct Case {
    const char* what;
    long cap;
    u8 first_four, last_three;  // the taxes of the items
    long discount, tax1, tax2;
  } cases[] = {
      {"four of tax 1, three of tax 2", 0, 1, 2, -200, 286, 214},
      {"capped", 150, 1, 2, -150, 314, 236},
      {"every item of both taxes", 0, 3, 3, -200, 500, 500},
      {"four of both, three of tax 2", 0, 3, 2, -200, 286, 500},
      {"four of tax 1, three untaxed", 0, 1, 0, -200, 286, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WM_ActionNo.set(1);
    WM_ActionRec.fill(0);
    std::memcpy(WM_ActionName.ptr(), "3 for 2", 7);
    WM_ActionStatus.set(ACTION_UNIT_PRICE);
    StoreBcd(WM_ActionAmount1, num(3));
    StoreBcd(WM_ActionAmount3, num(c.cap));
    ASSERT_EQ(WriteAction(), 1);
    Action_Process(0);
    WM_TaxItemizerSums.fill(0);
    StoreBcd(WM_SaleTotal, num(700));
    for (int i = 0; i < 7; ++i) {
      const u8 taxes = i < 4 ? c.first_four : c.last_three;
      Action_Add(1, taxes, 0, num(100), ONE);
      for (u32 t = 0; t < 2; ++t)
        if ((taxes & (1 << t)) != 0) WM_Taxable.add(t, num(100));
    }
    Action_Process(1);
    EXPECT_EQ(str(LoadBcd(WM_SaleTotal)), str(num(700 + c.discount)));
    EXPECT_EQ(str(WM_Taxable.get(0)), str(num(c.tax1)));
    EXPECT_EQ(str(WM_Taxable.get(1)), str(num(c.tax2)));
  }
}

// An action over the items of no tax (amount 1 = 3, the average unit price off a deal):
// three items of 1,00 take 1,00 off; items that cost nothing and voids back to nothing give
// nothing off and no fault. Mode 0 clears what every action collected: a sale after a due
// one starts from nothing.
TEST_F(ItemizerFiles, ZerosGiveNothingAndASaleStartsWithNoActionDue) {
  AM_TaxCount.set(2);
  Action(1, ACTION_UNIT_PRICE, 3, 0, 0);
  struct Case {
    const char* what;
    std::vector<std::pair<long, long>> items;  // amount, quantity
    long total;
  } cases[] = {
      {"three for two", {{100, 1}, {100, 1}, {100, 1}}, 200},
      {"zero prices", {{0, 1}, {0, 1}, {0, 1}}, 0},
      {"voided to nothing", {{300, 3}, {-300, -3}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Action_Process(0);
    long sum = 0;
    for (const auto& [amount, qty] : c.items) {
      Action_Add(1, 0, 0, num(amount), num(qty));
      sum += amount;
    }
    StoreBcd(WM_SaleTotal, num(sum));
    Action_Process(1);
    EXPECT_EQ(str(LoadBcd(WM_SaleTotal)), str(num(c.total)));
  }
  for (int i = 0; i < 3; ++i) Action_Add(1, 0, 0, num(100), ONE);
  Action_Process(0);
  StoreBcd(WM_SaleTotal, num(300));
  Action_Process(1);
  EXPECT_EQ(str(LoadBcd(WM_SaleTotal)), str(num(300)));
}

// Program 47 past the record's fields: lines 6-8 take the amounts, then a link's required
// quantity (mix and match only) and its code; the code sets the links in use. An entry with
// decimals or more digits than the amounts hold is refused and nothing changes. Clearing
// the link bits drops the links.
TEST_F(ItemizerFiles, TheProgramTakesTheAmountsAndTheLinks) {
  AM[AM_DESC_ACTIONS + 65] = 2;
  AmChanged();
  Action(1, ACTION_LINKED | ACTION_MATCH, 0, 0, 0);
  LockPosition.set(LOCK_P);
  WM_ProgNumber.set(47);
  WM_ProgRecNo.set(1);
  const auto take = [](const std::string& typed, int line) {
    ClearEntry();
    ErrorNumber.set(0);
    for (char c : typed) CheckEntry(static_cast<u8>(c));
    GetEntry();
    char text[64] = {};
    const int r = ProgAction(1, text, line);
    ClearEntry();
    return r;
  };
  char text[64] = {};
  struct Line {
    int line, present;
  } lines[] = {{6, 1}, {9, 1}, {10, 1}, {12, 1}, {13, 0}};
  for (const Line& l : lines) EXPECT_EQ(ProgAction(3, text, l.line), l.present) << l.line;

  EXPECT_EQ(take("3", 6), 1);
  EXPECT_EQ(take("250", 7), 1);
  EXPECT_EQ(take("150", 8), 1);
  EXPECT_EQ(take("2", 11), 1);          // link 2: two needed
  EXPECT_EQ(take("17", 12), 1);         // link 2: PLU 17
  EXPECT_EQ(take("1.5", 6), 0);         // decimals
  EXPECT_EQ(take("1234567890", 8), 0);  // more than 4 bytes of digits
  WM_ActionNo.set(1);
  ASSERT_EQ(ReadAction(), 1);
  EXPECT_EQ(str(LoadBcd(WM_ActionAmount1)), str(num(3)));
  EXPECT_EQ(str(LoadBcd(WM_ActionAmount2)), str(num(250)));
  EXPECT_EQ(str(LoadBcd(WM_ActionAmount3)), str(num(150)));
  EXPECT_EQ(WM_ActionLinks.get(), 2);
  u8 link[16];
  ASSERT_EQ(GetActionLink(0, 1, link), 1);
  EXPECT_EQ(link[0], 0x02);
  EXPECT_EQ(link[8], 0x17);

  // Without the mix-and-match bit a link has no amount line; without link bits no links.
  EXPECT_EQ(take("7", 2), 1);  // status byte 1: bit 6 (linked) alone
  EXPECT_EQ(ProgAction(3, text, 9), 2);
  EXPECT_EQ(ProgAction(3, text, 10), 1);
  EXPECT_EQ(take("1", 2), 1);  // bit 0 only
  EXPECT_EQ(ProgAction(3, text, 10), 2);
  WM_ActionNo.set(1);
  ASSERT_EQ(ReadAction(), 1);
  EXPECT_EQ(WM_ActionLinks.get(), 0);
  WM_ActionStatus.set(ACTION_LINKED);
  ASSERT_EQ(WriteAction(), 1);
  ASSERT_EQ(GetActionLink(0, 1, link), 1);
  EXPECT_EQ(link[8], 0) << "the links were cleared";
}

// A sale of PLUs in the transaction buffer with actions on them: PLU 1 (3,00, department 1,
// tax 1), PLU 2 (4,00, department 2, tax 2) and PLU 3 (2,50, department 2, tax 2) on action
// 1, PLU 4 (1,00, department 1) on none; PLUs 5 and 6 (departments 1 and 2) cost nothing, on
// action 1.
class ActionSale : public SaleMemories {
 protected:
  static constexpr u32 PLU_BASE = 8350, PLU_SIZE = 118, PLU_DEPT_AT = 24, PLU_ACTION_AT = 37;
  static constexpr u32 DEPT_TAX_AT = 22;
  void SetUp() override {
    SaleMemories::SetUp();
    ApplyToMemories(LongFilePatches(AM, AM_DESC_ACTIONS, ACTION_FILE, ACTION_SIZE, ACTION_TOTALS,
                                    std::vector<u8>(2 * ACTION_SIZE, 0), nullptr));
    AM[AM_DESC_ACTIONS + 65] = 3;
    AmChanged();
    AM_TaxCount.set(2);
    AM_PluLayout.set(0x0080);  // the action link of a PLU
    const struct {
      u8 dept;
      u16 price;
      u8 action;
    } plus[] = {{1, 300, 1}, {2, 400, 1}, {2, 250, 1}, {1, 100, 0}, {1, 0, 1}, {2, 0, 1}};
    for (u32 n = 1; n <= std::size(plus); ++n) {
      ApplyToMemories({PluPrices(n, {plus[n - 1].price})});
      MemPtr[PLU_BASE + PLU_SIZE * (n - 1) + PLU_DEPT_AT] = plus[n - 1].dept;
      MemPtr[PLU_BASE + PLU_SIZE * (n - 1) + PLU_ACTION_AT] = plus[n - 1].action;
    }
    for (u32 d = 1; d <= 2; ++d)
      MemPtr[RecordFileBase(DeptFile) + RecordStride(DeptFile) * (d - 1) + DEPT_TAX_AT] =
          static_cast<u8>(d);
    WM_TBufCount.set(3);
    WM_SeatFirstRec.set(3);
  }
  // Sells the PLUs (number, quantity) as the PLU sale books them: the record, the sale's
  // amounts and taxable amounts, the actions.
  // `more`: items added to the sale as it stands.
  static void Sell(const std::vector<std::pair<u32, long>>& items, bool more = false) {
    Bcd sum = more ? LoadBcd(WM_SaleTotal) : ZERO;
    if (!more) {
      Action_Process(0);
      WM_TaxItemizerSums.fill(0);
    }
    for (const auto& [plu, qty] : items) {
      WM_PluNo.set(plu);
      ASSERT_EQ(ReadPlu(), 1);
      ASSERT_EQ(GetPluDept(), 1);
      Bcd price;
      GetPluPrice(0, 0, price);
      const Bcd q = num(qty);
      Bcd amount = price;
      BcdAmtMultiply(amount, q);
      ASSERT_EQ(TBufStore(static_cast<u16>(CODE_PLU_BASE + plu), &q, &price), 1);
      WM_Taxable.add(WM_DeptTax.get() - 1u, amount);
      Action_Add(WM_DeptAction.get(), WM_DeptTax.get(), 0, amount, q);
      BcdAdd(sum, amount);
    }
    StoreBcd(WM_SaleTotal, sum);
  }
  // The first-period discount total of department n.
  static std::string DeptDiscount(u32 n) {
    const u32 at =
        RecordFileBase(DeptFile) + RecordStride(DeptFile) * (n - 1) + RecordTotalsOffset(DeptFile);
    return str(TotalBlockAt(at, 0, 0xFF).field[TOT_AMOUNT2]);  // every field
  }
  // The sale's total after the evaluation of its actions.
  static std::string TotalOf(const std::vector<std::pair<u32, long>>& items) {
    WM_TBufCount.set(3);
    Sell(items);
    Action_Process(1);
    return str(LoadBcd(WM_SaleTotal));
  }
};

// A whole-sale action (1,00 off a sale with an item of action 1) is spread item by item: the
// shares (3,00 and 4,00 of 7,00 take 0,43 and 0,57) lower the items' taxable amounts and,
// when the sale is posted, their departments' totals; PLU 4 of no action takes nothing. The
// stored action then refuses a correction with error 22; an action of another kind does not.
TEST_F(ActionSale, AWholeSaleActionGoesItemByItem) {
  Action(1, ACTION_WHOLE_SALE | ACTION_FIXED, 1, 100, 0);
  Sell({{1, 1}, {2, 1}, {4, 1}});
  Action_Process(2);
  EXPECT_EQ(str(LoadBcd(WM_SaleTotal)), str(num(700)));
  EXPECT_EQ(str(WM_Taxable.get(0)), str(num(400 - 43)));
  EXPECT_EQ(str(WM_Taxable.get(1)), str(num(400 - 57)));
  EXPECT_EQ(DeptDiscount(1), str(num(-43)));
  EXPECT_EQ(DeptDiscount(2), str(num(-57)));

  ErrorNumber.set(0);
  EXPECT_EQ(Action_Used(), 1);
  EXPECT_EQ(ErrorNumber.get(), ERR_CORR_NOT_ALLOWED);
  ErrorNumber.set(0);
  Action(1, ACTION_FIXED, 1, 100, 0);
  EXPECT_EQ(Action_Used(), 0);
  EXPECT_EQ(ErrorNumber.get(), 0);
}

// Items sold after a subtotal discount take their shares of a whole-sale action as well:
// the walk over the items passes the discount (without that, no item took a share and the
// discount reached the taxes but not the departments).
TEST_F(ActionSale, AWholeSaleActionReachesItemsAfterASubtotalDiscount) {
  Action(1, ACTION_WHOLE_SALE | ACTION_FIXED, 1, 100, 0);
  Sell({{4, 1}});
  const Bcd off = num(-50);
  ASSERT_EQ(TBufStore(static_cast<u16>(CODE_DISC_BASE + 1), &off, &off), 1);
  Sell({{1, 1}, {2, 1}}, true);
  Action_Process(2);
  EXPECT_EQ(str(LoadBcd(WM_SaleTotal)), str(num(700)));
  EXPECT_EQ(str(WM_Taxable.get(0)), str(num(100 + 300 - 43)));
  EXPECT_EQ(str(WM_Taxable.get(1)), str(num(400 - 57)));
  EXPECT_EQ(DeptDiscount(1), str(num(-43)));
  EXPECT_EQ(DeptDiscount(2), str(num(-57)));
}

// A meal deal: one item of department 1 and one of department 2 for 5,00 (a deal price).
// The items are allotted to the links by department, up to the deals; the discount is the
// normal price of the allotted items less the deal price, and it leaves the taxable amounts
// of the items' taxes in the items' proportions (the last allotted item the rest). An item of
// no action takes no part; with one department missing there is no deal.
TEST_F(ActionSale, AMealDealAllotsByDepartment) {
  struct Case {
    const char* what;
    std::vector<std::pair<u32, long>> items;
    long total, tax1, tax2;
  } cases[] = {
      {"one deal", {{1, 1}, {2, 1}}, 500, 300 - 86, 400 - 114},
      {"two deals", {{1, 2}, {2, 1}, {3, 1}}, 1000, 600 - 120, 650 - 130},
      {"more of department 1 than the deal takes", {{1, 3}, {2, 1}}, 1100, 900 - 86, 400 - 114},
      {"no item of department 2", {{1, 2}, {4, 1}}, 700, 700, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Action(1, ACTION_MEAL_DEAL | ACTION_DEAL_PRICE, 1, 500, 0, {{1, 1}, {1, 2}});
    EXPECT_EQ(TotalOf(c.items), str(num(c.total)));
    EXPECT_EQ(str(WM_Taxable.get(0)), str(num(c.tax1)));
    EXPECT_EQ(str(WM_Taxable.get(1)), str(num(c.tax2)));
  }
  // Posted, the shares go to the items' departments.
  WM_TBufCount.set(3);
  Sell({{1, 1}, {2, 1}});
  Action_Process(2);
  EXPECT_EQ(DeptDiscount(1), str(num(-86)));
  EXPECT_EQ(DeptDiscount(2), str(num(-114)));
  // A cancel may take its shares back (the walk of the sale does): no error 22.
  ErrorNumber.set(0);
  EXPECT_EQ(Action_Used(), 0);
  EXPECT_EQ(ErrorNumber.get(), 0);
}

// A cancel in the tender, after the first tender stored an action (3,00 + 4,00 paid in
// part), takes back what the sale came to with the action: its line and record say the sale
// less the discount, not the items' -7,00, so that the cancel and the action's own record
// taken back net to nothing. A meal deal's shares, which went into the items' departments,
// are taken back with them.
TEST_F(ActionSale, ACancelInTheTenderTakesTheActionBackWithTheItems) {
  constexpr unsigned CASH = 701, CANCEL = 1104;
  InitCorr();
  const auto press = [](std::initializer_list<unsigned> codes) {
    for (unsigned c : codes) {
      if (PendingError(ErrorNumber.get()) != 0) return;
      KeyCode.set(static_cast<u16>(c));
      ProcessKey();
    }
  };
  const auto block = [](const RecordFile& file, u32 n) {
    return TotalBlockAt(
        RecordFileBase(file) + RecordStride(file) * (n - 1) + RecordTotalsOffset(file), 0, 0xFF);
  };
  struct Case {
    const char* what;
    u16 status;
    long amount2;
    std::vector<std::pair<u8, u8>> links;
    long off;
    const char* cancel;
  } cases[] = {
      {"1,00 off the sale", ACTION_FIXED, 100, {}, -100, "-6,00"},
      {"a meal deal for 5,00", ACTION_MEAL_DEAL | ACTION_DEAL_PRICE, 500, {{1, 1}, {1, 2}}, -200,
       "-5,00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Action(1, c.status, 1, c.amount2, 0, c.links);
    press({CODE_PLU_BASE + 1, CODE_PLU_BASE + 2, '2', '0', '0', CASH});
    ASSERT_EQ(PendingError(ErrorNumber.get()), 0);
    EXPECT_EQ(str(ActionsStored()), str(num(c.off)));
    SpooledText();
    press({CANCEL});
    ASSERT_EQ(PendingError(ErrorNumber.get()), 0);
    std::string line;
    for (const std::string& l : SpooledText())
      if (l.find("Correc 4") != std::string::npos) line = l;
    EXPECT_EQ(line.substr(line.find_last_of(' ') + 1), c.cancel) << line;
    // Total sales and the items' departments hold nothing of the cancelled sale: neither
    // its items nor the action.
    const TotalBlock sales = TotalBlockAt(
        RecordFileBase(TotSalFile) + RecordTotalsOffset(TotSalFile), 0, 0xFF);
    EXPECT_EQ(str(sales.field[TOT_AMOUNT]), str(ZERO));
    EXPECT_EQ(str(sales.field[TOT_AMOUNT2]), str(ZERO));
    for (u32 dept = 1; dept <= 2; ++dept) {
      SCOPED_TRACE(dept);
      EXPECT_EQ(str(block(DeptFile, dept).field[TOT_AMOUNT]), str(ZERO));
      EXPECT_EQ(str(block(DeptFile, dept).field[TOT_AMOUNT2]), str(ZERO));
    }
  }
}

// A reprint of the sale (a copy of the receipt, the journal copy) shows an itemizer's line
// as the sale printed it: what the collected amount came to, not the collected amount; below
// the threshold it came to nothing, and nothing prints.
TEST_F(ActionSale, AReprintShowsWhatAnItemizerTookOff) {
  ApplyToMemories(LongFilePatches(AM, AM_DESC_SPECIAL_ITEMIZERS, STLZR_FILE, STLZR_SIZE,
                                  STLZR_TOTALS, std::vector<u8>(STLZR_SIZE, 0), nullptr));
  Itemizer(1, "Ten Off", 1000, 5000, STLZR_COMPUTED);
  WM_STlzrMask.set(0xFFFF);  // printed everywhere
  ASSERT_EQ(WriteSTlzr(), 1);
  const std::pair<long, std::vector<std::string>> cases[] = {
      {6000, {"Ten Off         -6,00"}}, {2, {}}};
  for (const auto& [collected, lines] : cases) {
    SCOPED_TRACE(collected);
    WM_TBufCount.set(3);
    const Bcd none = ZERO, amount = num(collected);
    ASSERT_EQ(TBufStore(TREC_STLZR_BASE + 1, &none, &amount), 1);
    SpooledText();
    TBufPrint(3, 0, PRN_RECEIPT);
    std::vector<std::string> shown;
    for (const std::string& l : SpooledText())
      if (l.find("Ten Off") != std::string::npos) shown.push_back(l);
    EXPECT_EQ(shown, lines);
  }
}

// Mix and match: one PLU 1 and one PLU 2 make a deal worth 0,50 off. The action fires only
// with both links filled; a link of required quantity 0, amount 1 = 0, voids back to
// nothing and items that cost nothing give no discount.
TEST_F(ActionSale, MixAndMatchFiresOnlyWithEveryLinkFilled) {
  struct Case {
    const char* what;
    long amount1;
    u8 required;  // of PLU 2
    std::vector<std::pair<u32, long>> items;
    long total;
  } cases[] = {
      {"one link only", 1, 1, {{1, 1}, {1, 1}}, 600},
      {"both links", 1, 1, {{1, 1}, {1, 1}, {2, 1}}, 1000 - 50},
      {"two deals", 1, 1, {{1, 2}, {2, 3}}, 1800 - 100},
      {"the second voided", 1, 1, {{1, 1}, {2, 1}, {2, -1}}, 300},
      {"two of PLU 2 needed", 1, 2, {{1, 1}, {2, 1}}, 700},
      {"a link of quantity 0", 1, 0, {{1, 1}, {2, 1}}, 700},
      {"amount 1 = 0", 0, 1, {{1, 1}, {2, 1}}, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Action(1, ACTION_LINKED | ACTION_MATCH, c.amount1, 50, 0, {{1, 1}, {c.required, 2}});
    EXPECT_EQ(TotalOf(c.items), str(num(c.total)));
  }
  // A deal of items that cost nothing takes nothing off, nor does a meal deal of them.
  Action(1, ACTION_LINKED | ACTION_MATCH, 1, 50, 0, {{1, 5}, {1, 6}});
  EXPECT_EQ(TotalOf({{5, 1}, {6, 1}}), str(num(0)));
  Action(1, ACTION_MEAL_DEAL, 1, 50, 0, {{1, 1}, {1, 2}});
  EXPECT_EQ(TotalOf({{5, 1}, {6, 1}}), str(num(0)));
}

// Two chained mix-and-match actions on the same pair: action 1 (0,50 off, its last link
// naming action 2) and action 2 (0,80 off). The later one takes its deals first: with as many
// deals as action 1 it takes them all, with fewer action 1 keeps the rest.
TEST_F(ActionSale, OfTwoChainedActionsTheLaterTakesTheDealsFirst) {
  struct Case {
    const char* what;
    u8 required;  // PLU 1 in a deal of action 2
    long total;
  } cases[] = {
      {"the later takes every deal", 1, 1400 - 2 * 80},
      {"the earlier keeps the rest", 2, 1400 - 80 - 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Action(1, ACTION_LINKED | ACTION_MATCH | ACTION_CHAIN, 1, 50, 0, {{1, 1}, {1, 2}, {0, 2}});
    Action(2, ACTION_LINKED | ACTION_MATCH, 1, 80, 0, {{c.required, 1}, {1, 2}});
    EXPECT_EQ(TotalOf({{1, 2}, {2, 2}}), str(num(c.total)));
  }
}

}  // namespace
