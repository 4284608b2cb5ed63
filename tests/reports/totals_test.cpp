// The totals store: block sizes and default layouts, the block codec, the posting modes,
// the breakdowns, the printed lines and the total-sales record.
#include "app/reports/totals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/depart.h"
#include "app/engine/group.h"
#include "tests/support/bcd_text.h"
#include "tests/support/fixtures.h"
#include "tests/support/sale.h"

namespace {

// A block field without the counted mark, as text.
std::string value_of(const Bcd& x) {
  Bcd v = x;
  // The counted mark sits in byte 0 of the Bcd, so only that bit is masked off before the
  // conversion. The work is done on a copy, and the caller's block keeps its mark.
  v.b[0] = static_cast<u8>(v.b[0] & ~TOTAL_COUNTED);
  return str(v);
}

// Where block (p, d, instance i) of a record's totals area begins, by the layout and counts.
u32 area_offset(const u8* layout, int p, int d, u32 i) {
  // The layout holds two bytes for each period and breakdown, the block size and then the field
  // mask, with seven such pairs to a period. Periods before p add all seven breakdowns, period p
  // only those before d: for p = 1, d = 0 the sum is the whole of period 0 and nothing of period
  // 1.
  u32 at = 0;
  for (int q = 0; q <= p; ++q)
    for (int e = 0; e < (q == p ? d : 7); ++e) at += layout[2 * (7 * q + e)] * BreakdownCount(e);
  // Instances count from 1, so i = 1 adds nothing; i = 0 would wrap the unsigned subtraction.
  return at + (i - 1) * layout[2 * (7 * p + d)];
}

// Clears the sale registers before loading the counter, quantity and amount, so that no value of
// an earlier step is posted along with them.
void set_sale(int qty, int amount, int counter = 1) {
  WM_SaleRegs.fill(0);
  StoreBcd(WM_ItemReg0, num(std::to_string(counter)));
  StoreBcd(WM_ItemReg1, num(std::to_string(qty)));
  StoreBcd(WM_ItemAmount, num(std::to_string(amount)));
}

using Totals = FactoryMemories;

TEST_F(Totals, DefaultLayoutsGiveTheFactoryRecordSizes) {
  // The sizes follow from the widths. Period 1 uses 2, 3 and 4 bytes for counter, quantity and
  // amount: mask 0x07 takes 1 flag byte + 9 = 10, and 0xFF adds a second flag byte, a quantity and
  // four amounts, 1 + 3 + 16, for 30. The other periods use 3, 4 and 5 bytes, giving 13 and 38.
  // Mask 0x00 still takes its flag byte.
  struct Case {
    u8 mask;
    u32 period1, others;
  } blocks[] = {{0xFF, 30, 38}, {0x07, 10, 13}, {0x05, 7, 9}, {0x00, 1, 1}};
  for (const Case& c : blocks) {
    EXPECT_EQ(TotalBlockSize(c.mask, 0), c.period1) << int(c.mask);
    for (int p = 1; p < 4; ++p) EXPECT_EQ(TotalBlockSize(c.mask, p), c.others) << int(c.mask);
  }
  // A group or department area of 68 bytes is one full block of period 1 and one of a later
  // period, 30 + 38.
  struct File {
    u32 desc, record_size, totals, area;
  } files[] = {
      {AM_DESC_TOTAL_SALES, 2870, 18, 710 + 1013 + 532 + 597},
      {AM_DESC_GROUPS, 86, 18, 68},
      {AM_DESC_DEPARTMENTS, 92, 24, 68},
  };
  for (const File& f : files) {
    SCOPED_TRACE(f.desc);
    const u8* layout = AM + f.desc + DESC_LAYOUT;
    EXPECT_TRUE(TotalsLayoutValid(layout));
    EXPECT_EQ(LoadLe<u32>(AM + f.desc + DESC_RECSIZE), f.record_size);
    EXPECT_EQ(LoadLe<u16>(AM + f.desc + DESC_TOTALS), f.totals);
    EXPECT_EQ(AM[f.desc + DESC_NAMELEN], 16);
    EXPECT_EQ(TotalsAreaSize(layout), f.area);
    // The totals area is the tail of the record, so a changed layout has to change the record size
    // by the same number of bytes.
    EXPECT_EQ(f.totals + f.area, f.record_size);
  }
  for (u32 desc :
       {AM_DESC_TAXES, AM_DESC_TENDERS, AM_DESC_DRAWERS, AM_DESC_PAIDOUT, AM_DESC_DISCOUNTS,
        AM_DESC_CORRECTIONS, AM_DESC_CURRENCIES, AM_DESC_BALANCE_FUNCTIONS, AM_DESC_PLUS + 2})
    EXPECT_TRUE(TotalsLayoutValid(AM + desc + DESC_LAYOUT)) << desc;
  EXPECT_EQ(CheckRecordFiles(), 0);
}

// Writes a block with negative, fractional, zero and counted fields, compares the raw bytes, then
// reads it back and expects the identical block.
TEST_F(Totals, BlocksAreWrittenFieldByFieldAndReadBack) {
  TotalBlock in{};
  in.field[TOT_COUNTER] = num("3");
  in.field[TOT_COUNTER].b[0] |= TOTAL_COUNTED;
  in.field[TOT_QUANTITY] = num("-1.5");
  in.field[TOT_AMOUNT] = num("12345");
  in.field[TOT_QUANTITY2] = num("2");
  in.field[TOT_AMOUNT2] = num("-50");
  in.field[TOT_AMOUNT3] = num("7");
  in.field[TOT_AMOUNT5] = num("99");
  const u32 at = 100000;
  // WriteTotal is given no period, so the widths must be chosen before the call; TotalBlockAt
  // takes the period as an argument instead.
  SetPeriodWidths(0);  // 2, 3, 4
  DataOffset = at;
  WriteTotal(0xFF, in);
  EXPECT_EQ(DataOffset, at + 30);
  // Digits are packed two to a byte, lowest pair first: 12345 in 4 bytes is 45 23 01 00. Signs,
  // the decimals and the counted mark are kept in the flag bytes, which is why -1.5 is stored as
  // plain 15.
  const std::vector<u8> expected = {0x99,  // flag A: 1 decimal, counted, active, quantity negative
                                    0x03, 0x00,              // counter
                                    0x15, 0x00, 0x00,        // quantity 1.5
                                    0x45, 0x23, 0x01, 0x00,  // amount
                                    0x08,                    // flag B: amount 2 negative
                                    0x02, 0x00, 0x00,        // quantity 2
                                    0x50, 0x00, 0x00, 0x00,  // amounts 2 to 5
                                    0x07, 0x00, 0x00, 0x00, 0x00, 0x00,
                                    0x00, 0x00, 0x99, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::vector<u8>(MemPtr + at, MemPtr + at + 30), expected);
  bool active = false;
  TotalBlock out = TotalBlockAt(at, 0, 0xFF, &active);
  EXPECT_TRUE(active);
  // Comparing whole blocks also covers the signs, decimals and counted mark, and the amount 4 that
  // was left at zero.
  EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
  // The result has one bit for each nonzero field. Amount 4 is field 6, so 0xFF loses 0x40 and
  // becomes 0xBF.
  EXPECT_EQ(CheckActiveTotal(0xFF, out), 0xBF);  // amount 4 is zero

  // A value that outgrows its width keeps its low digits; an inactive block reads as zero
  // and only its flag byte is passed.
  in.field[TOT_AMOUNT] = num("123456789");
  // The amount has 4 bytes, room for 8 digits, so the leading 1 of 123456789 is lost.
  DataOffset = at;
  WriteTotal(0x07, in);
  EXPECT_EQ(value_of(TotalBlockAt(at, 0, 0x07).field[TOT_AMOUNT]), "23456789");
  // Only the flag byte is replaced. The old digits still follow it, so the zeros read next come
  // from the missing active mark and not from the data.
  MemPtr[at] = 0x08;
  out = TotalBlockAt(at, 0, 0x07, &active);
  EXPECT_FALSE(active);
  // A full block of this mask has 10 bytes, so after an inactive block DataOffset is not at the
  // next block; a caller walking the blocks must step by the block size.
  EXPECT_EQ(DataOffset, at + 1);
  EXPECT_EQ(CheckActiveTotal(0xFF, out), 0);
}

// Postings to department 1 in sequence; its period-1 and period-2 plain blocks after them.
TEST_F(Totals, PostingModesCountOncePerTicketAndTakeBack) {
  // One posting: mode goes to WM_BalUpdate, corr to WM_ActiveCorr, and counter to the first item
  // register.
  struct Step {
    u8 mode, corr;
    int qty, amount, counter = 1;
    u8 no_count = 0;
  };
  // The expected values are the same for both periods. A block can be active with all values zero:
  // the take-back case goes 2 - 1 - 1 = 0 and stays active, while correction 101 leaves the block
  // inactive. With mode 12 the counter goes 1 + 1 + 0 = 2, the register deciding and not the mark.
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool active;
    const char *counter, *qty, *amount;
  } cases[] = {
      {"twice in one ticket counts once", {{0, 0, 1, 100}, {0, 0, 2, 250}}, true, "1", "3", "350"},
      {"the clear-mark mode counts again",
       {{0, 0, 1, 100}, {1, 0, 0, 0}, {0, 0, 1, 100}},
       true,
       "2",
       "2",
       "200"},
      {"take-back lowers the counter once",
       {{0, 0, 2, 200}, {2, 0, 1, 100}, {3, 0, 1, 100}},
       true,
       "0",
       "0",
       "0"},
      {"a correction of a counted block keeps the counter",
       {{0, 0, 2, 200}, {0, 5, 1, 100}},
       true,
       "1",
       "1",
       "100"},
      {"an uncounted posting", {{0, 100, 1, 100}}, true, "0", "1", "100"},
      {"booked again to zero leaves the block inactive",
       {{0, 0, 1, 100}, {0, 101, 1, 100}},
       false,
       "0",
       "0",
       "0"},
      {"another source counts by its counter register",
       {{0, 0, 1, 100}, {12, 0, 1, 100, 1}, {12, 0, 1, 100, 0}},
       true,
       "2",
       "3",
       "300"},
      {"another source subtracts", {{0, 0, 2, 200}, {11, 0, 1, 100}}, true, "0", "1", "100"},
      {"a ticket that does not count posts nothing", {{0, 0, 1, 100, 1, 1}}, false, "0", "0", "0"},
  };
  // Department 1's record begins at 3750 and its totals 24 bytes into it, as the factory
  // descriptor has it.
  const u32 totals = 3750 + 24;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counted mark is stored in the block itself, so clearing the record also starts a new
    // ticket for the next case.
    std::memset(MemPtr + 3750, 0, 92);
    for (const Step& s : c.steps) {
      WM_BalUpdate.set(s.mode);
      WM_ActiveCorr.set(s.corr);
      WM_NoCount.set(s.no_count);
      set_sale(s.qty, s.amount, s.counter);
      AddDeptTotal(1);
    }
    // The last case leaves the no-count switch on, which would suppress the posting checked after
    // the loop.
    WM_NoCount.set(0);
    for (int p = 0; p < 2; ++p) {
      bool active = false;
      // The period-2 block follows the 30 bytes of the period-1 block.
      TotalBlock b = TotalBlockAt(totals + (p == 0 ? 0 : 30), p, 0xFF, &active);
      EXPECT_EQ(active, c.active) << "period " << p;
      EXPECT_EQ(value_of(b.field[TOT_COUNTER]), c.counter) << "period " << p;
      EXPECT_EQ(value_of(b.field[TOT_QUANTITY]), c.qty) << "period " << p;
      EXPECT_EQ(value_of(b.field[TOT_AMOUNT]), c.amount) << "period " << p;
    }
  }
  // The department number in work is kept; number 0 posts nothing.
  WM_DeptNo.set(7);
  // The result is 4 although a department record has blocks for two periods only, so it is not the
  // number of blocks written.
  EXPECT_EQ(AddDeptTotal(1), 4);
  EXPECT_EQ(WM_DeptNo.get(), 7);
  EXPECT_EQ(AddDeptTotal(0), 0);
}

TEST_F(Totals, BreakdownsPostTheCurrentClerkAndSalespersonOnly) {
  const u8* layout = AM + AM_DESC_TOTAL_SALES + DESC_LAYOUT;
  // The record begins at 20 and its totals at 18 within it.
  const u32 area = 20 + 18;
  // There are 15 clerk and 5 salesperson instances, so clerk 16, salesperson 6 and number 0 have
  // no block, yet the plain block is still posted. Invoice mode posts the clerk alone; balance
  // mode 4 posts the salesperson alone, but only with option 273 on.
  struct Case {
    u16 clerk, salesperson;
    u8 invoice, balance_mode;
    bool salesperson_only_option;
    u32 clerk_block, salesperson_block;  // the instance expected to change, 0 none
    bool plain;
  } cases[] = {
      {3, 2, 0, 0, false, 3, 2, true},  {0, 2, 0, 0, false, 0, 2, true},
      {16, 1, 0, 0, false, 0, 1, true}, {15, 5, 0, 0, false, 15, 5, true},
      {1, 6, 0, 0, false, 1, 0, true},  {4, 2, 1, 0, false, 4, 0, false},
      {4, 2, 0, 4, true, 0, 2, false},  {4, 2, 0, 4, false, 4, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.clerk << "/" << c.salesperson << " invoice "
                                    << int(c.invoice) << " mode " << int(c.balance_mode));
    std::memset(MemPtr + 20, 0, 2870);
    WM_ClerkNo.set(c.clerk);
    WM_SalPerNo.set(c.salesperson);
    WM_InvoiceMode.set(c.invoice);
    WM_BalUpdate.set(c.balance_mode);
    SetOption(273, c.salesperson_only_option);
    set_sale(1, 500);
    EXPECT_EQ(AddTotalSales(), 4);
    for (int p = 0; p < 2; ++p) {
      bool active = false;
      TotalBlockAt(area + area_offset(layout, p, 0, 1), p, 0xFF, &active);
      EXPECT_EQ(active, c.plain);
      for (int d = 1; d <= 2; ++d)
        for (u32 i = 1; i <= BreakdownCount(d); ++i) {
          u8 mask = layout[2 * (7 * p + d) + 1];
          TotalBlock b = TotalBlockAt(area + area_offset(layout, p, d, i), p, mask, &active);
          u32 expected = d == 1 ? c.clerk_block : c.salesperson_block;
          // All instances are checked, not just the expected one, so a posting that lands in a
          // neighbouring block is noticed.
          EXPECT_EQ(active, i == expected) << "period " << p << " breakdown " << d << " #" << i;
          if (active) {
            EXPECT_EQ(value_of(b.field[TOT_AMOUNT]), "500");
          }
        }
    }
  }
}

TEST_F(Totals, ZonesAndTheTwoPeriodMode) {
  const u8* layout = AM + AM_DESC_TOTAL_SALES + DESC_LAYOUT;
  const u32 area = 20 + 18;
  // Entry d - 3 is the instance for breakdown d, counted from 1: breakdown 3 uses block 5,
  // breakdown 6 block 12.
  const u8 zones[4] = {5, 2, 31, 12};
  std::memcpy(WM_Zones.ptr(), zones, 4);
  set_sale(1, 100);
  ASSERT_EQ(AddTotalSales(), 4);
  struct Block {
    int p, d;
    u32 i;
  } posted[] = {{0, 3, 5}, {1, 3, 5}, {1, 4, 2}, {2, 4, 2}, {2, 5, 31}, {3, 5, 31}, {3, 6, 12}};
  for (const Block& b : posted) {
    bool active = false;
    TotalBlockAt(area + area_offset(layout, b.p, b.d, b.i), b.p, 7, &active);
    EXPECT_TRUE(active) << b.p << "/" << b.d << "/" << b.i;
  }
  // Only periods 1 and 2 are posted: periods 3 and 4 never change by a sale.
  std::memset(MemPtr + 20, 0, 2870);
  // The record was cleared just before, because the first posting had already made the plain
  // blocks of later periods active.
  AM_NumFormat.set(NUMFORMAT_TWO_PERIODS);
  EXPECT_EQ(AddTotalSales(), 2);
  for (int p = 0; p < 4; ++p) {
    bool active = false;
    TotalBlockAt(area + area_offset(layout, p, 0, 1), p, 0xFF, &active);
    EXPECT_EQ(active, p < 2) << p;
  }
}

TEST_F(Totals, ALayoutThatDoesNotMatchTheWidthsIsNeverPosted) {
  // A copy of the data memory, compared at the end to show that the refused postings wrote no
  // byte.
  std::vector<u8> before(MemPtr, MemPtr + 60000);
  set_sale(1, 100);
  u8* layout = AM + AM_DESC_DEPARTMENTS + DESC_LAYOUT;
  layout[0] = 31;  // one byte more than mask 0xFF takes in period 1
  EXPECT_FALSE(TotalsLayoutValid(layout));
  EXPECT_EQ(AddDeptTotal(1), 0);
  // 3774 is 3750 + 24, the totals of department 1. UpdateTotal is called directly to show that it
  // refuses the layout itself, without relying on AddDeptTotal.
  DataOffset = 3774;
  EXPECT_EQ(UpdateTotal(layout), 0);
  // The layout is made valid again, so that the width alone causes the next refusal.
  layout[0] = 30;
  AM_PeriodWidths[2] = 9;  // an amount wider than a Bcd
  AmChanged();
  EXPECT_EQ(AddDeptTotal(1), 0);
  EXPECT_EQ(std::vector<u8>(MemPtr, MemPtr + 60000), before);
}

TEST_F(Totals, PrintedLinesFollowTheReportSection) {
  TotalBlock b{};
  // Each field holds its own number plus one, so a printed value tells which field it came from.
  for (int i = 0; i < TOTAL_FIELDS; ++i) b.field[i] = num(std::to_string(i + 1));
  b.field[TOT_COUNTER].b[0] |= TOTAL_COUNTED;
  // Option 502 turns the Tax caption into OU Amt in section 3 but not in section 6. In section 7 a
  // drawer currency of 2 drops the Start Amount line.
  struct Case {
    u8 section;
    bool ou_option;
    u8 drawer_currency, plu_unit;
    std::vector<std::string> captions;
  } cases[] = {
      {3,
       false,
       0,
       0,
       {"CCount", "Quantity", "Amount", "Return", "Discount", "Surcharge", "Tax", "Cost"}},
      {3,
       true,
       0,
       0,
       {"CCount", "Quantity", "Amount", "Return", "Discount", "Surcharge", "OU Amt", "Cost"}},
      {4,
       false,
       0,
       1,
       {"CCount", "Quantity", "Amount", "Return", "Discount", "Surcharge", "Tax", "Cost"}},
      {5,
       false,
       0,
       0,
       {"CCount", "Quantity", "Taxable", "Return", "Discount", "Surcharge", "Tax", "Cost"}},
      {6,
       true,
       0,
       0,
       {"CCount", "Quantity", "Amount", "Return", "++Rounding", "--Rounding", "Difference", "Tax",
        "Cost"}},
      {7, false, 0, 0, {"Amount", "Start Amount", "Declared", "Difference"}},
      {7, false, 2, 0, {"Amount", "Declared", "Difference"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.section));
    WM_RepSection.set(c.section);
    SetOption(502, c.ou_option);
    WM_DrawerCurrency.set(c.drawer_currency);
    WM_PluUnit.set(c.plu_unit);
    // The tender section makes nine lines of eight fields because it adds a difference, so the
    // array is sized by the line limit and not by the field count.
    TotalLine lines[TOTAL_MAX_LINES];
    int n = TotalLines(0xFF, b, lines);
    std::vector<std::string> got;
    for (int i = 0; i < n; ++i) got.emplace_back(lines[i].caption);
    EXPECT_EQ(got, c.captions);
  }
  // The counter prints without its mark, in the quantity column; the tender difference is
  // the sum of both roundings; a weighed PLU names its unit with option 364.
  WM_RepSection.set(6);
  TotalLine lines[TOTAL_MAX_LINES];
  TotalLines(0xFF, b, lines);
  EXPECT_EQ(str(lines[0].value), "1");
  EXPECT_TRUE(lines[0].quantity_column);
  // Amounts 2 and 3 hold 5 and 6, hence 11.
  EXPECT_EQ(str(lines[6].value), "11");
  EXPECT_FALSE(lines[6].quantity_column);
  WM_RepSection.set(4);
  SetOption(364, true);
  WM_PluUnit.set(2);
  TotalLines(0x02, b, lines);
  EXPECT_STREQ(lines[0].caption, "Gram");
}

TEST_F(Totals, TheTotalSalesRecord) {
  InitTotSal();
  // The length 9 is given on both sides so that the zero byte ending the name is compared too.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(MemPtr + 20), 9), std::string("Tot.Sale\0", 9));
  WM_TotSalOption.set(0x1234);
  ASSERT_EQ(WriteTotSal(), 1);
  // The option follows the 16-byte name, low byte first, and fills the record up to the totals at
  // 18.
  EXPECT_EQ(MemPtr[20 + 16], 0x34);
  EXPECT_EQ(MemPtr[20 + 17], 0x12);
  // Overwrites the record in work, so the values checked next must come from ReadTotSal.
  WM_TotSalRec.fill(0xEE);
  ASSERT_EQ(ReadTotSal(), 1);
  EXPECT_EQ(WM_TotSalName.text(), "Tot.Sale");
  EXPECT_EQ(WM_TotSalOption.get(), 0x1234);

  char text[40];
  ErrorNumber.set(0);
  EXPECT_EQ(ProgTotal(2, text, 1), 0);
  EXPECT_EQ(ErrorNumber.get(), 1);
  ErrorNumber.set(0);
  struct Line {
    int line, result;
  } lines[] = {{0, 2}, {1, 1}, {2, 1}, {3, 1}, {4, 0}};
  for (const Line& l : lines) EXPECT_EQ(ProgTotal(3, text, l.line), l.result) << l.line;
  // Without a name the two option bytes end at offset 2, where the totals are then placed. The
  // name length is changed first, so the totals never start inside the name.
  AM[AM_DESC_TOTAL_SALES + DESC_NAMELEN] = 0;
  AmChanged();
  AM[AM_DESC_TOTAL_SALES + DESC_TOTALS] = 2;
  AmChanged();
  EXPECT_EQ(ProgTotal(3, text, 1), 2);
}

}  // namespace
