// The discount keys in the test process, on the factory discount file (1001-1004, percentage
// subtotal discounts without preset) with status bits, HALO codes and limits a test sets: the
// rate from the entry and its limits, the base limit, the item discount's item, a second
// subtotal discount, and the void of a discount line.
#include "app/engine/discount.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/options.h"
#include "app/core/wm.h"
#include "app/engine/correction.h"
#include "app/engine/depart.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/recfile.h"
#include "app/engine/records.h"
#include "app/engine/tbuffer.h"
#include "app/files/tax.h"
#include "app/reports/totals.h"
#include "tests/support/bcd_text.h"
#include "tests/support/sale.h"

namespace {

constexpr unsigned CLEAR = 1, POINT = 29, DEPT_1 = 5001, DEPT_2 = 5002, DEPT_3 = 5003,
                   DISC_1 = 1001, DISC_2 = 1002, VOID_LINE = 1101, CANCEL = 1104;
// The factory discount file: records of 45 bytes at 21662, the totals (flag, counter and
// amount) at 29.
constexpr u32 DISC_BASE = 21662, DISC_TOTALS = 29;
constexpr u8 COUNTER_AND_AMOUNT = 0x05;

int Error() {
  return PendingError(ErrorNumber.get());
}

class Discounts : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    InitCorr();
    InitDisc();
  }
  // Function codes as the PC link's remote keyboard types them ('.' the decimal point); the
  // keys stop at an error (the clear key excepted).
  static void Press(std::initializer_list<unsigned> codes) {
    for (unsigned c : codes) {
      if (Error() != 0 && c != CLEAR) return;
      KeyCode.set(static_cast<u16>(c == '.' ? POINT : c));
      ProcessKey();
    }
  }
  static void Type(const std::string& entry) {
    for (char c : entry) Press({static_cast<unsigned>(c)});
  }
  // Discount 1 with another status word, HALO code and limit.
  static void Disc1(u16 status, u8 halo, u32 limit) {
    WM_DiscNo.set(1);
    ASSERT_EQ(ReadDisc(), 1);
    WM_DiscStatus.set(status);
    WM_DiscHalo.set(halo);
    WM_DiscLimit.set(limit);
    ASSERT_EQ(WriteDisc(), 1);
  }
  // The last record of the sale: its code, rate and amount.
  static std::string Last() {
    u8* rec = TBufRecord(TBufCount() - 1);
    Bcd rate, amount;
    TRec_RW(0, rate, rec);
    TRec_RW(1, amount, rec);
    return std::to_string(TRecCode(rec)) + " " + str(rate) + " " + str(amount);
  }
  // The first discount register's field of department n's first-period totals.
  static std::string DeptDiscount(int n) {
    const u32 at = RecordFileBase(DeptFile) + RecordStride(DeptFile) * static_cast<u32>(n - 1) +
                   RecordTotalsOffset(DeptFile);
    return str(TotalBlockAt(at, 0, 0xFF).field[4]);
  }
  // The first discount register's field of the total-sales totals (first period).
  static std::string TotSalDiscount() {
    const u32 at = RecordFileBase(TotSalFile) + RecordTotalsOffset(TotSalFile);
    return str(TotalBlockAt(at, 0, 0xFF).field[4]);
  }
  static std::string DiscSums() {
    const TotalBlock b = TotalBlockAt(DISC_BASE + DISC_TOTALS, 0, COUNTER_AND_AMOUNT);
    Bcd counter = b.field[TOT_COUNTER];
    counter.b[0] = static_cast<u8>(counter.b[0] & ~TOTAL_COUNTED);
    return str(counter) + " " + str(b.field[TOT_AMOUNT]);
  }
};

// Every read and every write leaves status bit 12 set, and the record keeps what was written.
TEST_F(Discounts, TheRecordAlwaysSpreads) {
  WM_DiscNo.set(2);
  ASSERT_EQ(ReadDisc(), 1);
  EXPECT_EQ(WM_DiscName.text(), "Disc   2");
  EXPECT_EQ(WM_DiscStatus.get(), DISC_SPREAD);
  WM_DiscStatus.set(DISC_AMOUNT);
  WM_DiscPreset.set(250);
  ASSERT_EQ(WriteDisc(), 1);
  WM_DiscRec.fill(0);
  ASSERT_EQ(ReadDisc(), 1);
  EXPECT_EQ(WM_DiscStatus.get(), DISC_AMOUNT | DISC_SPREAD);
  EXPECT_EQ(WM_DiscPreset.get(), 250u);
  WM_DiscNo.set(5);
  EXPECT_EQ(ReadDisc(), 0);
}

// The rate from the entry, its HALO limit (a HALO code t·10 + u limits the percentage to below
// t x 10^u percent) and the base limit (a minimum, or with status bit 7 a maximum).
TEST_F(Discounts, RateAndLimits) {
  struct Case {
    const char* price;
    const char* entry;
    u16 status;
    u8 halo;
    u32 limit;
    int error;
    const char* record;  // the discount record when accepted
  } cases[] = {
      {"999", "10", 0, 0, 0, 0, "1001 -0.1000 -100"},
      {"1000", "12.5", 0, 0, 0, 0, "1001 -0.1250 -125"},
      {"1000", "12.345", 0, 0, 0, ERR_INVALID_ENTRY, nullptr},
      {"1000", "150", 0, 0, 0, ERR_ENTRY_TOO_HIGH, nullptr},
      {"1000", "100", 0, 0, 0, 0, "1001 -1.0000 -1000"},
      {"1000", "50", 0, 11, 0, ERR_ENTRY_TOO_HIGH, nullptr},
      {"1000", "50", 0, 18, 0, 0, "1001 -0.5000 -500"},
      {"1000", "50", 0, 255, 0, 0, "1001 -0.5000 -500"},
      {"1000", "50", 0, 12, 0, 0, "1001 -0.5000 -500"},       // below 1 x 10^2 percent
      {"1000", "50", 0, 21, 0, ERR_ENTRY_TOO_HIGH, nullptr},  // 2 x 10^1
      {"4999", "10", 0, 0, 5000, ERR_DISCOUNT_NOT_ALLOWED, nullptr},
      {"5000", "10", 0, 0, 5000, 0, "1001 -0.1000 -500"},
      {"5000", "10", DISC_LIMIT_MAX, 0, 5000, ERR_DISCOUNT_NOT_ALLOWED, nullptr},
      {"4999", "10", DISC_LIMIT_MAX, 0, 5000, 0, "1001 -0.1000 -500"},
      {"1000", "10", DISC_SURCHARGE, 0, 0, 0, "1001 0.1000 100"},
      {"1000", "250", DISC_AMOUNT, 0, 0, 0, "1001 -0.2500 -250"},
      {"1000", "1001", DISC_AMOUNT, 0, 0, ERR_ENTRY_TOO_HIGH, nullptr},
      {"1000", "10", DISC_PRESET_ONLY, 0, 0, ERR_INVALID_ENTRY, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.price) + " " + c.entry + " HALO " + std::to_string(c.halo));
    TearDown();
    SetUp();
    Disc1(c.status, c.halo, c.limit);
    Type(c.price);
    Press({DEPT_1});
    ASSERT_EQ(Error(), 0);
    const int records = TBufCount();
    Type(c.entry);
    Press({DISC_1});
    EXPECT_EQ(Error(), c.error);
    if (c.record == nullptr) {
      EXPECT_EQ(TBufCount(), records);  // nothing stored
      EXPECT_EQ(DiscSums(), "0 0");
      continue;
    }
    EXPECT_EQ(Last(), c.record);
    EXPECT_EQ(TRecCode(TBufRecord(TBufCount() - 2)), TREC_SUBTOTAL_MARK);
  }
}

// Without an entry the preset is the rate; a preset of 0 is refused.
TEST_F(Discounts, ThePresetWithoutEntry) {
  Press({'5', '0', '0', DEPT_1, DISC_1});
  EXPECT_EQ(Error(), ERR_INVALID_ENTRY);
  Press({CLEAR});
  WM_DiscNo.set(1);
  ReadDisc();
  WM_DiscPreset.set(2000);  // 20.00 %
  WriteDisc();
  Press({DISC_1});
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(Last(), "1001 -0.2000 -100");
}

// An item discount takes the last item that is not voided, marks it and its record, and is
// posted to that item's department; without an item it is refused.
TEST_F(Discounts, TheItemDiscountFindsItsItem) {
  Disc1(DISC_ITEM, 0, 0);
  Press({'1', '0', DISC_1});
  EXPECT_EQ(Error(), ERR_INVALID_ENTRY);
  Press({CLEAR});
  Press({'4', '0', '0', DEPT_1, '2', '0', '0', DEPT_2});
  WM_CrtLink.set(4);  // the second item's line
  Press({VOID_LINE});
  ASSERT_EQ(Error(), 0);
  Press({'1', '0', DISC_1});
  ASSERT_EQ(Error(), 0);
  EXPECT_EQ(Last(), "1001 -0.1000 -40");
  EXPECT_NE(TBufRecord(TBufCount() - 1)[2] & 0x08, 0);
  EXPECT_EQ(TBufRecord(3)[2] & 0x18, TREC_FLAG_DISCOUNTED);  // its unit price stays whole
  EXPECT_EQ(DiscSums(), "1 -40");
  EXPECT_EQ(str(LoadBcd(WM_SaleAmount)), "360");
  EXPECT_EQ(DeptDiscount(1), "-40");
  // The cancel of the sale posts it again to take it back: the item at its own price.
  Press({CANCEL});
  ASSERT_EQ(Error(), 0);
  EXPECT_EQ(DeptTotals(1).amount, "0");
  EXPECT_EQ(DeptDiscount(1), "0");
  EXPECT_EQ(DiscSums(), "0 0");
}

// A buffer without room for the discount's records refuses the key before anything is
// printed, stored or posted.
TEST_F(Discounts, AFullBufferRefusesFirst) {
  WM_DiscNo.set(1);
  ReadDisc();
  WM_DiscPreset.set(1000);
  WriteDisc();
  Press({'5', '0', '0', DEPT_1});
  ASSERT_EQ(Error(), 0);
  SpooledText();
  WM_TBufCount.set(TBUF_CAPACITY - 1);  // room for one record; a subtotal discount needs two
  KeyCode.set(DISC_1);
  DiscProcessing(0);
  EXPECT_EQ(Error(), ERR_TBUF_FULL);
  EXPECT_EQ(TBufCount(), TBUF_CAPACITY - 1);
  EXPECT_TRUE(SpooledText().empty());
  EXPECT_EQ(DiscSums(), "0 0");
  EXPECT_EQ(DeptDiscount(1), "0");
}

// With option 131 a second subtotal discount in the seat is error 23; without it, allowed.
TEST_F(Discounts, ASecondSubtotalDiscount) {
  for (bool pool : {true, false}) {
    SCOPED_TRACE(pool);
    TearDown();
    SetUp();
    SetOption(OPT_DISC_SUBTOTAL_POOL, pool);
    Press({'1', '0', '0', '0', DEPT_1, '1', '0', DISC_1});
    ASSERT_EQ(Error(), 0);
    Press({'5', DISC_1});
    EXPECT_EQ(Error(), pool ? ERR_ALREADY_DISCOUNTED : 0);
  }
}

// Voiding the discount line: the discount's amount nets to 0 and the items it covered are no
// longer marked discounted.
TEST_F(Discounts, VoidingTheDiscountLine) {
  Press({'3', '3', '3', DEPT_1, '3', '3', '3', DEPT_2, '1', '0', DISC_1});
  ASSERT_EQ(Error(), 0);
  EXPECT_EQ(DeptDiscount(1), "-34");
  EXPECT_EQ(DeptDiscount(2), "-33");
  EXPECT_EQ(str(LoadBcd(WM_SaleAmount)), "599");
  SpooledText();
  const int line = TBufCount() - 1;
  EXPECT_NE(TBufRecord(3)[2] & TREC_FLAG_DISCOUNTED, 0);
  EXPECT_EQ(DiscSums(), "1 -67");
  WM_CrtLink.set(static_cast<u16>(line));
  Press({VOID_LINE});
  ASSERT_EQ(Error(), 0);
  EXPECT_EQ(DiscSums(), "1 0");  // the amount nets out; the sale touched the discount once
  EXPECT_NE(TBufRecord(line)[2] & TREC_FLAG_VOIDED, 0);
  EXPECT_EQ(TBufRecord(3)[2] & TREC_FLAG_DISCOUNTED, 0);
  EXPECT_EQ(TBufRecord(4)[2] & TREC_FLAG_DISCOUNTED, 0);
  for (int n : {1, 2}) EXPECT_EQ(DeptDiscount(n), "0") << n;
  EXPECT_EQ(str(LoadBcd(WM_SaleAmount)), "666");
  EXPECT_EQ(SpooledText(),
            (std::vector<std::string>{"Correc 1", "    Disc   1" + std::string(26, ' ') + "0,67"}));
}

// Where a subtotal discount's money goes: its shares and the remainder of their rounding reach
// the departments and total sales alike, so that both always hold what the receipt took off;
// a cancel takes back exactly that (an item discount too); the base is the sale's amount
// without its add-on tax, which the total adds on the discounted amount.
TEST_F(Discounts, TheBooksHoldWhatTheDiscountTookOff) {
  const auto void_first_line = [] {
    WM_CrtLink.set(3);
    Press({VOID_LINE});
  };
  struct Case {
    const char* name;
    u16 status;  // of discount 1
    std::vector<std::function<void()>> steps;
    std::vector<const char*> depts;  // the first discount register of departments 1-3
    const char* total_sales;
    bool add_on_tax = false;  // 7.25 % on department 1
  } cases[] = {
      {"the remainder (-0,01) goes to the first item",
       0,
       {[] {
          Press({'3', '3', '3', DEPT_1, '3', '3', '3', DEPT_2, '3', '3', '3', DEPT_3});
        },
        [] {
          Press({'1', '0', DISC_1});
        }},
       {"-34", "-33", "-33"},
       "-100"},
      {"also behind a discount of nothing on a voided item",
       0,
       {[] {
          Press({'5', DEPT_3});
        },
        void_first_line,
        [] {
          Press({'1', '0', DISC_2});
        },
        [] {
          Press({'3', '3', '3', DEPT_1, '3', '3', '3', DEPT_2, '3', '3', '3', DEPT_3});
        },
        [] {
          Press({'1', '0', DISC_1});
        }},
       {"-34", "-33", "-33"},
       "-100"},
      {"shares that round to nothing",
       0,
       {[] {
         Press({'4', DEPT_1, '4', DEPT_2, '1', '0', DISC_1});
       }},
       {"-1", "0", "0"},
       "-1"},
      {"a cancel takes the remainder back",
       0,
       {[] {
          Press({'3', '3', '3', DEPT_1, '3', '3', '3', DEPT_2, '3', '3', '3', DEPT_3});
        },
        [] {
          Press({'1', '0', DISC_1, CANCEL});
        }},
       {"0", "0", "0"},
       "0"},
      {"a cancel takes an item discount back",
       DISC_ITEM,
       {[] {
         Press({'1', '0', '0', '0', DEPT_1, '1', '0', DISC_1, CANCEL});
       }},
       {"0", "0", "0"},
       "0"},
      {"the add-on tax is no part of the base",
       0,
       {[] {
         Press({'1', '0', '0', '0', DEPT_1, '1', '0', DISC_1});
       }},
       {"-100", "0", "0"},
       "-100",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    InitTax();
    WM_TaxNo.set(2);
    ASSERT_EQ(ReadTax(), 1);
    WM_TaxRate.set(725);
    WM_TaxStatus.set(TAX_ADD_ON);
    ASSERT_EQ(WriteTax(), 1);
    WM_DeptNo.set(1);
    ASSERT_EQ(ReadDept(), 1);
    WM_DeptTax.set(c.add_on_tax ? 0x02 : 0);
    ASSERT_EQ(WriteDept(), 1);
    Disc1(c.status, 0, 0);
    for (const auto& step : c.steps) {
      step();
      ASSERT_EQ(Error(), 0);
    }
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(DeptDiscount(n), c.depts[n - 1]) << n;
    EXPECT_EQ(TotSalDiscount(), c.total_sales);
  }
}

}  // namespace

namespace {

// The tax-1 extraction by mode on an amount of 11,00 with tax 1 included at 10 % (tax 1,00):
// the net amount, the tax alone, the tax split with its record 72 (field 2 the split amount),
// and the cases without effect.
TEST_F(Discounts, TheTax1Extraction) {
  InitTax();
  struct Case {
    int mode;
    u32 rate;  // tax 1's rate as a fraction, 4 decimals
    u16 tax_status;
    u16 disc_status;
    const char* amount;
    int result;
    const char* after;  // the amount afterwards
    const char* sale;   // WM_SaleAmount afterwards
    bool split_record;  // a record 72 was stored
  } cases[] = {
      {0, 1000, 0, 0, "1100", 1, "1000", "0", false},
      {9, 1000, 0, 0, "1100", 1, "100", "0", false},
      {1, 1000, 0, 0, "1100", 1, "1100", "-100", true},
      {6, 1000, 0, 0, "1100", 1, "1100", "-100", true},
      {3, 1000, 0, 0, "1100", 1, "1100", "-100", false},
      {7, 1000, 0, 0, "1100", 1, "-100", "0", false},
      {101, 1000, 0, 0, "1100", 1, "1100", "0", false},
      {1, 1000, 0, DISC_NO_TAX, "1100", 1, "1100", "0", false},
      {0, 1000, 0, 0, "0", 0, "0", "0", false},
      {0, 0, 0, 0, "1100", 0, "1100", "0", false},
      {0, 1000, 0x0001, 0, "1100", 0, "1100", "0", false},  // an add-on tax 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    WM_TaxNo.set(1);
    ASSERT_EQ(ReadTax(), 1);
    WM_TaxRate.set(c.rate);
    WM_TaxStatus.set(c.tax_status);
    ASSERT_EQ(WriteTax(), 1);
    WM_DiscStatus.set(static_cast<u16>(c.disc_status | DISC_SPREAD));
    StoreBcd(WM_SaleAmount, ZERO);
    const int records = TBufCount();
    Bcd amount;
    DWordBcd(amount, static_cast<u32>(std::stoul(c.amount)));
    EXPECT_EQ(DiscExtractVat1(c.mode, amount), c.result);
    EXPECT_EQ(str(amount), c.after);
    EXPECT_EQ(str(LoadBcd(WM_SaleAmount)), c.sale);
    ASSERT_EQ(TBufCount(), records + (c.split_record ? 1 : 0));
    if (!c.split_record) continue;
    u8* rec = TBufRecord(TBufCount() - 1);
    Bcd split;
    TRec_RW(1, split, rec);
    EXPECT_EQ(TRecCode(rec), TREC_SPLIT);
    EXPECT_EQ(rec[3], 1);
    EXPECT_EQ(str(split), "-100");
  }
}

}  // namespace

namespace {

// The editor's lines: the itemizer byte only with special itemizers, nothing above line 9.
TEST_F(Discounts, TheEditorsLines) {
  char text[64] = {};
  WM_ProgRecNo.set(1);
  const int expected[] = {1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 0};
  for (int line = 0; line <= 10; ++line) EXPECT_EQ(ProgDisc(3, text, line), expected[line]) << line;
}

// The seniors line: the caption, the discount's first word and "/s:".
TEST_F(Discounts, TheSeniorsLine) {
  WM_DiscNo.set(3);
  ASSERT_EQ(ReadDisc(), 1);
  SpooledText();
  PrnNumberOfSeniors(0x0020);
  EXPECT_EQ(SpooledText(), (std::vector<std::string>{"Number: Disc/s:"}));
}

}  // namespace
