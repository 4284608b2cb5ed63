// The item sale on factory records, driven by keys through the keyboard poll and the
// dispatcher: a department sale from the first key to the receipt, the buffer and the
// department's totals; the refusals that leave the sale as it was; the repeat of the last
// item; the single-item department; the item line's layouts; the buffer and stock fixes.
#include "app/engine/item.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/lx_jctl.h"
#include "app/core/wm.h"
#include "app/engine/depart.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/group.h"
#include "app/engine/keyboard.h"
#include "app/engine/tbuffer.h"
#include "app/reports/totals.h"
#include "tests/support/bcd_text.h"
#include "tests/support/fixtures.h"
#include "tests/support/sale.h"

namespace {

using Lines = std::vector<std::string>;

constexpr u16 RAW_DEPT_1 = 30;  // the factory keyboard: departments 1-50 on keys 30-79
constexpr u16 RAW_CLEAR = 12;
constexpr u16 RAW_ASCII = 768;  // raw keys 768-1023: characters of a serial keyboard

// Counter, quantity and amount of the first-period totals of department n.
std::string Sums(int n) {
  const DeptBlock d = DeptTotals(n);
  return d.counter + " " + d.quantity + " " + d.amount;
}

std::string Blanks(int n) {
  return std::string(static_cast<std::size_t>(n), ' ');
}

// A record of the buffer: code, field 1, field 2 (as the storage form reads them).
struct Rec {
  u16 code;
  std::string f1, f2;
  bool operator==(const Rec&) const = default;
};
void PrintTo(const Rec& r, std::ostream* os) {
  *os << r.code << " " << r.f1 << " " << r.f2;
}
Rec Record(int i) {
  u8* rec = TBufRecord(i);
  Bcd a, b;
  TRec_RW(0, a, rec);
  TRec_RW(1, b, rec);
  return {TRecCode(rec), str(a), str(b)};
}

// A register ready to sell, department 1 sold through the factory keyboard.
class ItemSale : public SaleMemories {
 protected:
  void TearDown() override {
    DispatchTrace = nullptr;
    SaleMemories::TearDown();
  }
  // Keys of the factory keyboard through the keyboard poll: digits as characters, "D<n>"
  // department n, "C" CLEAR, any other character as typed on a serial keyboard.
  static void Keys(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) {
      u16 raw = k[0] == 'D' ? static_cast<u16>(RAW_DEPT_1 + std::stoi(k.substr(1)) - 1)
                : k == "C"  ? RAW_CLEAR
                : k[0] >= '0' && k[0] <= '9' ? static_cast<u16>(k[0] - '0')
                                             : static_cast<u16>(RAW_ASCII + static_cast<u8>(k[0]));
      StoreKey(raw);
      CheckKeyboard();
    }
  }
  // A quantity factor for the next item, as the multiply key leaves it.
  static void Factor(const char* qty) {
    WM_MultiplyCount.set(1);
    StoreBcd(WM_ItemQtyBcd, num(qty));
  }
  // A price entered for the next department key (DeptProcessing called directly).
  static void Price(const char* price) {
    ClearEntry();
    for (const char* p = price; *p != 0; ++p) CheckEntry(static_cast<u8>(*p));
    GetEntry();
  }
  // Department n's working copy changed and written back.
  static void Dept(int n, u16 status) {
    WM_DeptNo.set(static_cast<u16>(n));
    ASSERT_EQ(ReadDept(), 1);
    WM_DeptStatus.set(status);
    ASSERT_EQ(WriteDept(), 1);
  }
};

TEST_F(ItemSale, FirstItemOpensTheSaleAndPrintsPostsAndStoresIt) {
  Keys({"1", "2", "5", "0", "D1"});
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(WM_TransState.get(), 1);
  const std::string rule = " " + std::string(40, '-');
  EXPECT_EQ(
      SpooledText(),
      (Lines{rule, Blanks(16) + "SHOP NAME", Blanks(12) + "STREET AND NUMBER",
             Blanks(12) + "POSTCODE AND TOWN", Blanks(10) + "TELEPHONE 000 000 000",
             Blanks(11) + "VAT NUMBER 000000000", rule, "  1 Dept   1" + Blanks(25) + "12,50"}));

  ASSERT_EQ(WM_TBufCount.get(), 4);
  EXPECT_EQ(TRecCode(TBufRecord(0)), TREC_HEADER);
  EXPECT_EQ(LoadLe<u16>(TBufRecord(0) + 7), 1);  // the clerk
  EXPECT_EQ(TRecCode(TBufRecord(1)), TREC_DATE);
  EXPECT_EQ(TRecCode(TBufRecord(2)), 0);  // no guest check
  EXPECT_EQ(Record(3), (Rec{5001, "1", "1250"}));
  EXPECT_EQ(Sums(1), "1 1 1250");
  EXPECT_EQ(Sums(2), "0 0 0");
  EXPECT_EQ(WM_SingleItem.get(), 1);
  // The key's state is reset for the next item.
  EXPECT_EQ(WM_ItemRepeat.get(), PRICE_NONE);
  EXPECT_EQ(WM_CorrMode.get(), ENTRY_NORMAL);

  // A second item goes on the open ticket without a header.
  Keys({"3", "0", "0", "D2"});
  EXPECT_EQ(SpooledText(), Lines{"  1 Dept   2" + Blanks(26) + "3,00"});
  EXPECT_EQ(WM_TBufCount.get(), 5);
  EXPECT_EQ(Record(4), (Rec{5002, "1", "300"}));
  EXPECT_EQ(Sums(2), "1 1 300");
}

// Every refusal leaves the sale as it was: nothing printed, stored or posted.
TEST_F(ItemSale, RefusedItemsLeaveTheSaleAsItWas) {
  struct Case {
    const char* name;
    bool sale_open;  // dept 2 sold first
    std::function<void()> setup;
    std::vector<std::string> keys;
    u16 error;
  } cases[] = {
      {"no price", false, [] {}, {"D1"}, 16},
      {"zero price where refused", false, [] { Dept(1, DEPT_NO_ZERO_PRICE); }, {"0", "D1"}, 17},
      {"closed department", false, [] { Dept(1, DEPT_CLOSED); }, {"5", "D1"}, 1},
      {"void without a sale", false, [] { WM_CorrMode.set(ENTRY_VOID); }, {"5", "D1"}, 15},
      {"void of an item not sold", true, [] { WM_CorrMode.set(ENTRY_VOID); }, {"5", "D1"}, 15},
      {"unit price at the binary limit",
       false,
       [] { Factor("0.001"); },
       {"4", "0", "0", "0", "0", "0", "0", "0", "0", "0", "D1"},
       20},
      {"amount above the entry limit",
       false,
       [] {},
       {"1", "0", "0", "0", "0", "0", "0", "0", "D1"},
       20},
      {"manager required", false, [] { Dept(1, 0x0100); }, {"5", "D1"}, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.sale_open) {
      Keys({"7", "D2"});
      ASSERT_EQ(ErrorNumber.get(), 0);
    }
    c.setup();
    SpooledText();
    const u16 count = WM_TBufCount.get();
    Keys(c.keys);
    EXPECT_EQ(PendingError(ErrorNumber.get()), c.error);
    EXPECT_EQ(SpooledText(), Lines{});
    EXPECT_EQ(WM_TBufCount.get(), count);
    EXPECT_EQ(WM_TransState.get(), c.sale_open ? 1 : 0);
    EXPECT_EQ(Sums(1), "0 0 0");
    EXPECT_EQ(WM_CorrMode.get(), ENTRY_NORMAL);  // a void ends with its refusal
    TearDown();
  }
}

// Key sequences on an empty register or after a first sale: what is printed, what the
// buffer holds and what department 1 posts always agree. An item that the buffer cannot
// hold is refused before the sale opens or anything prints; a letter typed before the key
// is no price; the correction modes make the quantity negative whatever the factor's sign;
// a guest check's printers leave the receipt out of the start of the sale.
TEST_F(ItemSale, WhatIsPrintedStoredAndPostedAgrees) {
  const std::string refund_line = " -2 Dept   1" + Blanks(24) + "-10,00";
  // Department 1 weighed, kept in the packed form (option 506), with a quantity or none.
  static auto weighed = [](const char* qty) {
    SetOption(506, true);
    Dept(1, DEPT_WEIGHED);
    if (qty != nullptr) Factor(qty);
  };
  struct Case {
    const char* name;
    std::vector<std::string> before;  // keys before (their output is not looked at)
    std::function<void()> setup;
    std::vector<std::string> keys;
    u16 error;
    Lines printed;
    std::vector<Rec> stored;  // the records the keys added
    const char* posted;       // department 1
    bool open;
  } cases[] = {
      {"a letter is no price",
       {"1", "2", "5", "0", "D1"},
       [] {},
       {"A", "D1"},
       1,
       {},
       {},
       "1 1 1250",
       true},
      {"a letter among digits", {}, [] {}, {"5", "A", "D1"}, 1, {}, {}, "0 0 0", false},
      {"a refund of a negative factor is negative",
       {"7", "D2"},
       [] {
         WM_CorrMode.set(ENTRY_REFUND);
         WM_CorrNo.set(3);
         AM_CorrNameLen.set(16);
         std::memcpy(WM_CorrName.ptr(), "Refund", 7);
         WM_CorrRouting.set(0x807F);
         Factor("-2");
       },
       {"5", "0", "0", "D1"},
       0,
       {"Refund", refund_line},
       {{1103, "0", "0"}, {5001, "-2", "500"}},
       "1 -2 -1000",
       true},
      {"a packed amount of a million minor units as the first item",
       {},
       [] { weighed("2.5"); },
       {"5", "0", "0", "0", "0", "0", "D1"},
       20,
       {},
       {},
       "0 0 0",
       false},
      {"a packed price of 2,000,001 minor units as the first item",
       {},
       [] { weighed(nullptr); },
       {"2", "0", "0", "0", "0", "0", "1", "D1"},
       20,
       {},
       {},
       "0 0 0",
       false},
      {"a packed amount too big in an open sale",
       {"7", "D2"},
       [] { weighed("2.5"); },
       {"5", "0", "0", "0", "0", "0", "D1"},
       20,
       {},
       {},
       "0 0 0",
       true},
      {"a guest check without the receipt sells while the receipt has no paper",
       {},
       [] {
         WM_BalState.set(2);
         WM_TransFlags.set(0xFFDF);
         JCT_PrintStatus.store(1 | 4);
       },
       {"5", "0", "0", "D1"},
       0,
       {},
       {{5001, "1", "500"}},
       "1 1 500",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Keys(c.before);
    ASSERT_EQ(ErrorNumber.get(), 0);
    c.setup();
    SpooledText();
    const u16 count = WM_TBufCount.get();
    Keys(c.keys);
    EXPECT_EQ(PendingError(ErrorNumber.get()), c.error);
    EXPECT_EQ(SpooledText(), c.printed);
    std::vector<Rec> stored;
    for (int i = std::max<int>(count, TBUF_FIRST_ITEM); i < WM_TBufCount.get(); ++i)
      stored.push_back(Record(i));
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(Sums(1), c.posted);
    EXPECT_EQ(WM_TransState.get(), c.open ? 1 : 0);
    TearDown();
  }
}

// Prices at the unit-price limit of the binary record form without price levels
// (4 x 10^9 smallest units), with a quantity small enough for the entry limit.
TEST_F(ItemSale, UnitPriceBelowTheLimitSells) {
  Factor("0.001");
  Keys({"3", "9", "9", "9", "9", "9", "9", "9", "9", "9", "D1"});
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(Record(3), (Rec{5001, "0.001", "3999999999"}));
  EXPECT_EQ(DeptTotals(1).amount, "4000000");
}

// The room for the item's records is checked before anything is printed or posted.
TEST_F(ItemSale, AFullBufferRefusesTheItemBeforeItPrints) {
  Keys({"7", "D2"});
  ASSERT_EQ(ErrorNumber.get(), 0);
  SpooledText();
  WM_TBufCount.set(TBUF_CAPACITY);
  Price("500");
  KeyCode.set(5001);
  DeptProcessing();
  EXPECT_EQ(ErrorNumber.get(), ERR_TBUF_FULL);
  EXPECT_EQ(SpooledText(), Lines{});
  EXPECT_EQ(WM_TBufCount.get(), TBUF_CAPACITY);
  EXPECT_EQ(Sums(1), "0 0 0");

  // One record short of full: the item (one record) fits, a void (two) does not.
  WM_TBufCount.set(TBUF_CAPACITY - 1);
  ErrorNumber.set(0);
  WM_CorrMode.set(ENTRY_VOID);
  Price("700");
  KeyCode.set(5002);
  DeptProcessing();
  EXPECT_EQ(ErrorNumber.get(), ERR_TBUF_FULL);
  ErrorNumber.set(0);
  Price("500");
  KeyCode.set(5001);
  DeptProcessing();
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(WM_TBufCount.get(), TBUF_CAPACITY);
  EXPECT_EQ(Sums(1), "1 1 500");
}

// Pressing the same key again repeats the last item's price while the repeat counter runs
// (option 135 keeps it after an entered price); any other key, or a new price, stops it.
TEST_F(ItemSale, RepeatingTheLastItem) {
  SetOption(135, true);
  Keys({"1", "2", "5", "0", "D1", "D1", "D1"});
  EXPECT_EQ(ErrorNumber.get(), 0);
  ASSERT_EQ(WM_TBufCount.get(), 6);
  EXPECT_EQ(Record(4), (Rec{5001, "1", "1250"}));
  EXPECT_EQ(Record(5), (Rec{5001, "1", "1250"}));
  EXPECT_EQ(WM_RepeatCount.get(), 3);
  EXPECT_EQ(Sums(1), "1 3 3750");  // one sale counted once

  // A new price with the same key is a new item at that price.
  Keys({"3", "0", "0", "D1"});
  EXPECT_EQ(Record(6), (Rec{5001, "1", "300"}));
  // Another key in between stops the repeat.
  Keys({"C", "D1"});
  EXPECT_EQ(ErrorNumber.get(), 16);
  EXPECT_EQ(WM_TBufCount.get(), 7);

  // Without option 135 an entered price ends the repeat with its item.
  SetUp();
  Keys({"1", "2", "5", "0", "D1", "D1"});
  EXPECT_EQ(ErrorNumber.get(), 16);
  EXPECT_EQ(WM_TBufCount.get(), 4);
}

// A single-item department sold as the first item tenders the sale at once in tender 1;
// not with condiment links to prompt for, and not as a later item.
TEST_F(ItemSale, ASingleItemDepartmentTendersAtOnce) {
  static std::vector<u16> dispatched;
  struct Case {
    const char* name;
    bool links;
    bool second;
    bool tenders;
    u8 single;  // WM_SingleItem afterwards
  } cases[] = {
      {"first item", false, false, true, 2},
      {"with condiment links", true, false, false, 2},
      {"second item", false, true, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.links) {
      AM_CondiCount.set(1);
      AM_DeptCondiLinks.set(1);
      AM_DeptLayoutBits.set(0);
      InitDept();
      WM_DeptNo.set(1);
      ASSERT_EQ(ReadDept(), 1);
      WM_DeptCondi[0] = 3;
      ASSERT_EQ(WriteDept(), 1);
    }
    Dept(1, DEPT_SINGLE_ITEM);
    if (c.second) Keys({"7", "D2"});
    dispatched.clear();
    // The single-item state as the tender finds it (the tender then ends the sale).
    static u8 single_at_tender;
    single_at_tender = 0;
    DispatchTrace = [](const char*, u16 code) {
      dispatched.push_back(code);
      if (code == 701) single_at_tender = WM_SingleItem.get();
    };
    Keys({"5", "0", "0", "D1"});
    DispatchTrace = nullptr;
    EXPECT_EQ(ErrorNumber.get(), 0);
    const std::vector<u16> tender = {5001, 701};
    EXPECT_EQ(dispatched, c.tenders ? tender : std::vector<u16>{5001});
    EXPECT_EQ(c.tenders ? single_at_tender : WM_SingleItem.get(), c.single);
    EXPECT_EQ(WM_TransState.get(), c.tenders ? 0 : 1);
    TearDown();
  }
}

// A refund: the correction's line and record before the item, the item negative.
TEST_F(ItemSale, ARefundPrintsAndStoresTheCorrectionFirst) {
  Keys({"7", "D2"});
  SpooledText();
  WM_CorrMode.set(ENTRY_REFUND);
  WM_CorrNo.set(3);
  AM_CorrNameLen.set(16);
  std::memcpy(WM_CorrName.ptr(), "Refund", 7);
  WM_CorrRouting.set(0x807F);
  Keys({"5", "0", "0", "D1"});
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(SpooledText(), (Lines{"Refund", " -1 Dept   1" + Blanks(25) + "-5,00"}));
  ASSERT_EQ(WM_TBufCount.get(), 6);
  EXPECT_EQ(TRecCode(TBufRecord(4)), 1103);
  EXPECT_EQ(Record(5), (Rec{5001, "-1", "500"}));
  EXPECT_EQ(Sums(1), "1 -1 -500");
  EXPECT_EQ(DeptTotals(1).returned, "-1");  // the refund keeps its quantity as quantity 2
}

// The item line by the layout options, on the 42-column receipt: 2 x 1,25.
TEST_F(ItemSale, ItemLineLayouts) {
  struct Case {
    const char* name;
    std::vector<int> options;
    const char* qty;
    Lines lines;
  } cases[] = {
      {"standard", {}, "2", {"  2 Dept   1" + Blanks(26) + "2,50"}},
      // The name in the 12 places of the name length, the unit price ending in column 17,
      // then the quantity and amount of the line.
      {"unit price (option 21)", {21}, "2", {"  2 Dept   1      1,25" + Blanks(16) + "2,50"}},
      {"unit price left out for one (option 207)",
       {21, 207},
       "1",
       {"  1 Dept   1" + Blanks(26) + "1,25"}},
      // The quantity and unit price go to a line of their own above the item.
      {"weight style: no quantity column (option 223)",
       {223},
       "2",
       {"2 X 1,25", "Dept   1" + Blanks(30) + "2,50"}},
      {"a blank line after the item (option 424)",
       {424},
       "2",
       {"  2 Dept   1" + Blanks(26) + "2,50", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    AM[AM_DESC_DEPARTMENTS + DESC_NAMELEN] = 12;
    AmChanged();
    InitDept();
    Keys({"7", "D2"});
    SpooledText();
    for (int o : c.options) SetOption(o, true);
    Factor(c.qty);
    Keys({"1", "2", "5", "D1"});
    EXPECT_EQ(ErrorNumber.get(), 0);
    EXPECT_EQ(SpooledText(), c.lines);
    TearDown();
  }
}

// The forms of the item record: a price read with one decimal more (status bit 13 with two
// money decimals), a weighed item in the packed form (option 506), and an item that brings
// its price and amount (price state 3), whose recorded amount stands.
TEST_F(ItemSale, ItemRecordForms) {
  Dept(1, DEPT_PRICE_DECIMAL);
  Keys({"1", "2", "5", "0", "D1"});
  ASSERT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(Record(3), (Rec{5001, "1", "1250"}));
  EXPECT_EQ(TBufRecord(3)[2] & TREC_FLAG_ONE_DECIMAL, TREC_FLAG_ONE_DECIMAL);
  EXPECT_EQ(DeptTotals(1).amount, "125");

  SetOption(506, true);
  Dept(2, DEPT_WEIGHED);
  Factor("1.5");
  Keys({"2", "0", "0", "D2"});
  ASSERT_EQ(ErrorNumber.get(), 0);
  ASSERT_EQ(TRecPacked(TBufRecord(4)), 1);
  WM_ScratchRecord.load(TBufRecord(4));
  Bcd qty, price, amount;
  GetTRec1(&qty, &price, &amount);
  EXPECT_EQ(str(qty), "1.5");
  EXPECT_EQ(str(price), "200");
  EXPECT_EQ(str(amount), "300");

  SetOption(506, false);
  Factor("1.5");
  WM_ItemRepeat.set(PRICE_RECORD);
  StoreBcd(WM_ItemPriceBcd, num("200"));
  StoreBcd(WM_RecordAmount, num("301"));
  KeyCode.set(5003);
  ClearEntry();
  DeptProcessing();
  ASSERT_EQ(ErrorNumber.get(), 0);
  WM_ScratchRecord.load(TBufRecord(5));
  GetTRec1(&qty, &price, &amount);
  EXPECT_EQ(str(qty), "1.500");  // three decimals without option 506
  EXPECT_EQ(str(amount), "301");
  EXPECT_EQ(DeptTotals(3).amount, "301");
}

}  // namespace
