// The PLU sale on factory records through the dispatcher: numbered and entered PLU keys,
// their prices, levels, department fields, link chains, in-store codes and the minimum-stock
// warning; and the price-level file with its keys, name prefix and quantity scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/jh_pos.h"
#include "app/core/lx_jctl.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/engine/depart.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/item.h"
#include "app/engine/keyboard.h"
#include "app/engine/tbuffer.h"
#include "app/files/files.h"
#include "tests/files/plu_fixture.h"
#include "tests/support/bcd_text.h"
#include "tests/support/levels.h"
#include "tests/support/program.h"

namespace {

using namespace plu_test;
using Lines = std::vector<std::string>;

constexpr u32 PLU_TOTALS_AT = 50, PLU_STOCK_AT = 39;
constexpr int LINE_WIDTH = 42;

// The receipt line of an item of quantity 1.
std::string ItemLine(const std::string& name, const std::string& amount) {
  std::string line = "  1 " + name;
  line.resize(LINE_WIDTH - amount.size(), ' ');
  return line + amount;
}

// The first-period totals of PLU n (by number): counter, quantity, amount.
std::string PluSums(u32 n) {
  const DeptBlock b = TotalsAt(RecordAt(n) + PLU_TOTALS_AT);
  return b.counter + " " + b.quantity + " " + b.amount;
}
std::string DeptSums(int n) {
  const DeptBlock b = DeptTotals(n);
  return b.counter + " " + b.quantity + " " + b.amount;
}

// The item codes of the sale's buffer.
std::vector<u16> ItemCodes() {
  std::vector<u16> codes;
  for (int i = TBUF_FIRST_ITEM; i < TBufCount(); ++i) codes.push_back(TRecCode(TBufRecord(i)));
  return codes;
}

class PluSale : public PluMemories {
 protected:
  void SetUp() override {
    PluMemories::SetUp();
    ErrorNumber.set(0);
  }
  // Types `typed` and presses the key of `code` (through the dispatcher).
  static void Press(u16 code, const std::string& typed = "") {
    ClearEntry();
    for (char c : typed) CheckEntry(static_cast<u8>(c));
    KeyCode.set(code);
    ProcessKey();
  }
  // PLU n's record changed through its working copy.
  static void Plu(u32 n, const std::function<void()>& change) {
    WM_PluNo.set(n);
    ASSERT_EQ(ReadPlu(), 1);
    change();
    ASSERT_EQ(WritePlu(), 1);
  }
  static std::string Stock(u32 n) {
    WM_PluNo.set(n);
    EXPECT_EQ(ReadPluInventory(), 1);
    return str(WM_PluStock.get(0));
  }
};

// PLU key 3 and "12" with the PLU key sell at price 1: the item line, the PLU record in the
// buffer, the PLU's totals and stock and its department's totals. Numbers that name no PLU
// are error 4 and change nothing.
TEST_F(PluSale, NumberedAndEnteredKeysSellAtTheFirstPrice) {
  Press(10003);
  ASSERT_EQ(ErrorNumber.get(), 0);
  Press(10000, "12");
  ASSERT_EQ(ErrorNumber.get(), 0);
  const Lines printed = SpooledText();
  ASSERT_GE(printed.size(), 2u);
  EXPECT_EQ(printed[printed.size() - 2], ItemLine("PLU3", "0,03"));
  EXPECT_EQ(printed.back(), ItemLine("PLU12", "0,12"));
  EXPECT_EQ(ItemCodes(), (std::vector<u16>{10003, 10012}));
  EXPECT_EQ(PluSums(3), "1 1 3");
  EXPECT_EQ(PluSums(12), "1 1 12");
  EXPECT_EQ(DeptSums(1), "1 2 15");
  EXPECT_EQ(Stock(3), "-1");

  struct Case {
    u16 code;
    const char* typed;
  } refused[] = {{10000, "65537"}, {10000, "0"}, {10000, "101"},
                 {10101, ""},      {10000, ""},  {10000, "1.5"}};
  for (const Case& c : refused) {
    SCOPED_TRACE(std::to_string(c.code) + " " + c.typed);
    ErrorNumber.set(0);
    Press(c.code, c.typed);
    EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_ARTICLE);
    EXPECT_EQ(SpooledText(), Lines{});
    EXPECT_EQ(ItemCodes().size(), 2u);
  }
}

// An amount typed before the key of a PLU whose price is 0 is its price with option 70.
TEST_F(PluSale, AZeroPricedPluTakesTheTypedAmountAsItsPrice) {
  Plu(7, [] { WM_PluPrice.set(0, 0); });
  SetOption(OPT_PLU_ENTERED_PRICE, true);
  Press(10007, "250");
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(SpooledText().back(), ItemLine("PLU7", "2,50"));
  EXPECT_EQ(PluSums(7), "1 1 250");
}

// A price below the cost price is refused with option 312.
TEST_F(PluSale, APriceBelowTheCostIsRefusedWithOption312) {
  Plu(7, [] {
    WM_PluPrice.set(0, 100);
    WM_PluCost.set(150);
  });
  Press(10007);
  EXPECT_EQ(ErrorNumber.get(), 0) << "the level price is no entered price";
  SetOption(OPT_NOT_BELOW_COST, true);
  WM_ItemRepeat.set(PRICE_TAKEN);
  StoreBcd(WM_ItemPriceBcd, num("149"));
  Press(10007);
  EXPECT_EQ(ErrorNumber.get(), ERR_NO_ZERO_PRICE);
  EXPECT_EQ(PluSums(7), "1 1 100");
}

// The PLU's own fields replace its department's, each only when the layout has it.
TEST_F(PluSale, ThePluFieldsReplaceTheDepartments) {
  AM_TaxCount.set(8);
  AM_PluLayout.set(0x0001 | 0x0002 | 0x0004 | 0x0008 | 0x0020);
  WM_PluDept.set(2);
  WM_PluStatus1.set(0x1234);
  WM_PluStatus2.set(0x0042);
  WM_PluHalo.set(55);
  WM_PluTax.set(0x05);
  WM_PluItemizer.set(0x07);  // no itemizers: not copied
  WM_PluOption.set(0x80);
  ASSERT_EQ(GetPluDept(), 1);
  EXPECT_EQ(WM_DeptNo.get(), 2);
  EXPECT_EQ(WM_DeptName.text(), "Dept   2");
  EXPECT_EQ(WM_DeptRouting.get(), 0x1234);
  EXPECT_EQ(WM_DeptStatus.get(), 0x0042);
  EXPECT_EQ(WM_DeptHalo.get(), 55);
  EXPECT_EQ(WM_DeptTax.get(), 0x05);
  EXPECT_EQ(WM_DeptItemizer.get(), 0);
  EXPECT_EQ(WM_DeptFlags.get(), 0x80);

  SetOption(OPT_PLU_WEIGHT_TOLERANCE, true);  // the PLU's byte is a weight tolerance then
  AM_PluLayout.set(0x0004);
  ASSERT_EQ(GetPluDept(), 1);
  EXPECT_EQ(WM_DeptHalo.get(), 0);
  EXPECT_EQ(WM_DeptRouting.get(), 0x807F) << "the department's own";

  WM_PluDept.set(51);
  EXPECT_EQ(GetPluDept(), 0) << "no such department";
}

// Prices and costs of every width read and store in the smallest unit; a value the field
// cannot hold is refused and nothing is stored.
TEST_F(PluSale, PricesOfEveryWidth) {
  struct Case {
    int kind;
    u8 width;
    const char* value;
    bool stored;
    u32 remainder;
    u8 over;
  } cases[] = {
      {1, 2, "65535", true, 65535, 0},
      {1, 2, "65536", false, 0, 0},
      {1, 1, "255", true, 255, 0},
      {1, 3, "16777216", false, 0, 0},
      {1, 4, "4294967295", true, 0xFFFFFFFF, 0},
      {1, 4, "4294967296", false, 0, 0},
      {1, 5, "4294967296", true, 1, 1},
      {1, 5, "12884901886", true, 1, 3},
      {3, 2, "300", true, 300, 0},
      {3, 5, "4294967300", true, 5, 1},
      {1, 2, "-5", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " width " + std::to_string(c.width));
    if (c.kind == 1)
      AM_PluPriceWidth.set(c.width);
    else
      AM_PluCostWidth.set(c.width);
    WM_PluRec.fill(0);
    ErrorNumber.set(0);
    Bcd value = num(c.value);
    EXPECT_EQ(GetPluPrice(c.kind, 1, value), c.stored ? 1 : 0);
    EXPECT_EQ(ErrorNumber.get(), c.stored ? 0 : ERR_ENTRY_TOO_HIGH);
    EXPECT_EQ(c.kind == 1 ? WM_PluPrice.get(1) : WM_PluCost.get(), c.remainder);
    EXPECT_EQ(c.kind == 1 ? WM_PluPriceOver[1] : WM_PluCostOver.get(), c.over);
    Bcd back;
    GetPluPrice(c.kind - 1, 1, back);
    EXPECT_EQ(str(back), c.stored ? c.value : "0");
  }
}

// --- Link chains -----------------------------------------------------------------------------

// Each PLU of a chain is sold and posted once: the walk ends at a link to a PLU that the
// chain already holds, wherever it comes back.
TEST_F(PluSale, ALinkChainSellsEachPluOnce) {
  struct Case {
    const char* chain;
    std::vector<std::pair<u32, u16>> links;
    std::vector<u16> sold;
  } cases[] = {
      {"A-B-C", {{10, 11}, {11, 12}}, {10010, 10011, 10012}},
      {"A-B-A", {{10, 11}, {11, 10}}, {10010, 10011}},
      {"A-B-C-B", {{10, 11}, {11, 12}, {12, 11}}, {10010, 10011, 10012}},
      {"A-A", {{10, 10}}, {10010}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chain);
    Fresh();
    for (const auto& [plu, link] : c.links) Plu(plu, [link = link] { WM_PluLink.set(link); });
    Press(10010);
    EXPECT_EQ(ErrorNumber.get(), 0);
    EXPECT_EQ(ItemCodes(), c.sold);
    EXPECT_EQ(WM_PluNo.get(), 10u) << "the key's PLU again";
    for (u32 n : {10u, 11u, 12u}) {
      const bool sold = std::count(c.sold.begin(), c.sold.end(), 10000 + n) != 0;
      EXPECT_EQ(PluSums(n), sold ? "1 1 " + std::to_string(n) : "0 0 0") << n;
      EXPECT_EQ(Stock(n), sold ? "-1" : "0") << n;
    }
  }
}

// A link that cannot be read is error 4 after what the chain sold; PLU key 10000 without an
// entry after a chain sold by number sells the chain again from its first PLU (option 373).
TEST_F(PluSale, ABrokenLinkAndTheRepeatOfAChain) {
  Plu(10, [] { WM_PluLink.set(11); });
  Plu(11, [] { WM_PluLink.set(500); });
  Press(10000, "10");
  EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_ARTICLE);
  EXPECT_EQ(ItemCodes(), (std::vector<u16>{10010, 10011}));

  Fresh();
  Plu(10, [] { WM_PluLink.set(11); });
  Plu(11, [] { WM_PluLink.set(12); });
  SetOption(OPT_KEEP_REPEAT_LEVEL_2, true);
  SetOption(OPT_KEEP_REPEAT, true);  // a PLU's level price keeps the repeat counter
  Press(10000, "10");
  WM_PrevKeyCode.set(10000);
  Press(10000);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(ItemCodes(), (std::vector<u16>{10010, 10011, 10012, 10010, 10011, 10012}));
  EXPECT_EQ(PluSums(12), "1 2 24");
}

// --- The minimum stock ---------------------------------------------------------------------------

// With option 390, a stock that falls below the minimum is shown until the operator confirms
// (the key waiting in the queue is taken); a stock at the minimum is not.
TEST_F(PluSale, AStockBelowItsMinimumWarns) {
  constexpr u16 RAW_YES = 40;
  AM_KeyAttrs.set(RAW_YES, 13);
  SetOption(OPT_MINIMUM_STOCK_WARNING, true);
  for (const char* stock : {"6", "5"}) {
    SCOPED_TRACE(stock);
    Fresh();
    AM_KeyAttrs.set(RAW_YES, 13);
    SetOption(OPT_MINIMUM_STOCK_WARNING, true);
    WM_PluNo.set(4);
    ASSERT_EQ(ReadPluInventory(), 1);
    WM_PluStock.set(0, num(stock));
    WM_PluStock.set(2, num("5"));
    ASSERT_EQ(WritePluInventory(0), 1);
    StoreKey(RAW_YES);
    Press(10004);
    EXPECT_EQ(ErrorNumber.get(), 0);
    EXPECT_EQ(KbHit() == 0, std::string(stock) == "5") << "the confirmation took the key";
    while (KbHit() != 0) Getch();
  }
}

// --- Price levels ---------------------------------------------------------------------------

// Four levels and PLUs of three prices: PLU 5 at 100, 200 and 300, PLU 6 at 100, 0, 300.
class PriceLevels : public PluSale {
 protected:
  void SetUp() override {
    PluSale::SetUp();
    AM_PluPriceCount.set(3);
    InitPlu();
    Levels({{"Small "}, {"Medium "}, {"Big "}, {"Extra "}});
  }
  void Levels(const std::vector<LevelSpec>& levels) {
    ApplyToMemories(LevelFilePatches(AM, levels, &base_));
    ApplyToMemories({PluPrices(5, {100, 200, 300}), PluPrices(6, {100, 0, 300})});
  }
  static void Status(u32 level, u16 status) {
    WM_LevelNo.set(static_cast<u8>(level));
    ASSERT_EQ(ReadLevel(), 1);
    WM_LevelStatus.set(status);
    ASSERT_EQ(WriteLevel(), 1);
  }
  std::string LevelSums(u32 level) const {
    const DeptBlock b = TotalsAt(base_ + LEVEL_RECORD_SIZE * (level - 1) + LEVEL_TOTALS_AT);
    return b.counter + " " + b.quantity + " " + b.amount;
  }
  u32 base_ = 0;
};

// The level keys choose the price; key 300 counts the levels without status bit 2; a level
// beyond the PLU's prices sells price 1, and a zero price there sells price 1 with option
// 496. The level travels in the item's record and its totals are posted.
TEST_F(PriceLevels, TheLevelKeysChooseThePrice) {
  struct Case {
    const char* what;
    u16 level_key;
    const char* typed;
    u16 status1;
    bool fallback;
    u32 plu;
    const char* amount;
    int level;
  } cases[] = {
      {"key 302", 302, "", 0, false, 5, "2,00", 2},
      {"key 303", 303, "", 0, false, 5, "3,00", 3},
      {"300 with 2, all counted", 300, "2", 0, false, 5, "2,00", 2},
      {"300 with 2, level 1 not counted", 300, "2", 0x0004, false, 5, "3,00", 3},
      {"level 4 of 3 prices", 304, "", 0, false, 5, "1,00", 4},
      {"zero price", 302, "", 0, false, 6, "0,00", 2},
      {"zero price, option 496", 302, "", 0, true, 6, "1,00", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    Status(1, c.status1);
    SetOption(OPT_LEVEL_PRICE_FALLBACK, c.fallback);
    Press(c.level_key, c.typed);
    ASSERT_EQ(ErrorNumber.get(), 0);
    Press(static_cast<u16>(10000 + c.plu));
    ASSERT_EQ(ErrorNumber.get(), 0);
    EXPECT_EQ(SpooledText().back(), ItemLine("PLU" + std::to_string(c.plu), c.amount));
    Bcd price;
    TRec_RW(1, price, TBufRecord(TBufCount() - 1));
    EXPECT_EQ(ExtractPriceLevel(price), c.level);
    EXPECT_EQ(LevelSums(static_cast<u32>(c.level)), "1 1 " + std::to_string(BcdDWord(price)));
  }
}

// Refusals of the level keys: an entry before a fixed key (1), a level with no record (6), a
// manager level outside lock M (19).
TEST_F(PriceLevels, LevelKeysRefuse) {
  Status(2, 0x0100);
  struct Case {
    u16 key;
    const char* typed;
    u16 error;
  } cases[] = {{302, "1", ERR_INVALID_ENTRY},
               {305, "", ERR_INVALID_FUNCTION},
               {300, "5", ERR_INVALID_FUNCTION},
               {300, "", ERR_INVALID_FUNCTION},
               {302, "", ERR_MANAGER}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + " " + c.typed);
    ErrorNumber.set(0);
    WM_PriceLevel.set(0);
    WM_LevelNo.set(0);
    Press(c.key, c.typed);
    EXPECT_EQ(ErrorNumber.get(), c.error);
    EXPECT_EQ(WM_PriceLevel.get(), 0);
  }
}

// Status bit 1 puts the level's name before the descriptor (once, cut to 25 characters);
// bits 3 and 4 halve and double the quantity that the totals and the stock take, while the
// item's record and amount keep the quantity sold.
TEST_F(PriceLevels, NamePrefixAndQuantityScale) {
  struct Case {
    u16 status;
    const char* line_name;
    const char* quantity;
  } cases[] = {
      {0x0002, "Big PLU5", "1"},
      {0x0008, "PLU5", "0.5"},
      {0x0010, "PLU5", "2"},
      {0x0018, "PLU5", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    Fresh();
    Status(3, c.status);
    SetOption(OPT_REPEAT_LINE, true);  // the repeat line asks for the prefix too
    SetOption(OPT_KEEP_REPEAT, true);
    Press(303);
    Press(10005);
    WM_PrevKeyCode.set(10005);  // the same key again: a repeat
    Press(10005);
    ASSERT_EQ(ErrorNumber.get(), 0);
    const Lines printed = SpooledText();
    EXPECT_EQ(printed.back(), ItemLine(c.line_name, "3,00"));
    Bcd qty;
    TRec_RW(0, qty, TBufRecord(TBufCount() - 1));
    EXPECT_EQ(str(qty), "1");
    const std::string total = c.quantity == std::string("1")     ? "2"
                              : c.quantity == std::string("0.5") ? "1"
                                                                 : "4";
    EXPECT_EQ(PluSums(5), "1 " + total + " 600");
    EXPECT_EQ(DeptSums(1), "1 " + total + " 600");
    EXPECT_EQ(Stock(5), "-" + total);
  }
  // A long name and descriptor are cut to 25 characters.
  Fresh();
  Status(3, 0x0002);
  Plu(5, [] {
    const char name[WM_NAME_SLOT] = "ABCDEFGHIJKLMNOPQRSTUVWX";
    WM_PluName.load(name);
  });
  Press(303);
  Press(10005);
  EXPECT_EQ(SpooledText().back(), ItemLine("Big ABCDEFGHIJKLMNOPQRSTU", "3,00"));
}

// Without level records the level keys are error 6 and every PLU sells its first price.
TEST_F(PluSale, WithoutLevelsTheKeysAreRefused) {
  for (u16 key : {u16{301}, u16{300}}) {
    ErrorNumber.set(0);
    Press(key, key == 300 ? "1" : "");
    EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_FUNCTION);
  }
  ErrorNumber.set(0);
  WM_PriceLevel.set(2);
  Press(10009);
  EXPECT_EQ(SpooledText().back(), ItemLine("PLU9", "0,09"));
}

}  // namespace

// --- In-store codes --------------------------------------------------------------------------

namespace {

// The codes of `bodies` with their check digits, from Debian's python3-stdnum (an EAN
// implementation that is not the register's).
Lines WithCheckDigits(const Lines& bodies) {
  std::vector<std::string> argv{"/usr/bin/python3", "-c",
                                "import sys\nfrom stdnum import ean\n"
                                "for b in sys.argv[1:]: print(b + ean.calc_check_digit(b))"};
  argv.insert(argv.end(), bodies.begin(), bodies.end());
  int status = -1;
  const std::string output = RunTool(argv, status);
  EXPECT_EQ(status, 0) << "python3-stdnum is missing (tools/setup installs it)";
  Lines codes;
  std::size_t at = 0;
  for (std::size_t end; (end = output.find('\n', at)) != std::string::npos; at = end + 1)
    codes.push_back(output.substr(at, end - at));
  return codes;
}

std::vector<std::pair<std::string, u16>> traced;

}  // namespace

// Codes of every family and format, entered before PLU key 10000 on the factory PLUs (PLU n
// by number, price n): the article, the embedded price or quantity, a department, a function,
// a refusal, the fallback of unknown articles to departments 1 and 2, a price sold as a
// quantity (option 526), a code counted one digit longer (option 437) and the time-in code.
TEST_F(PluSale, InStoreCodes) {
  struct Case {
    const char* what;
    int param;  // the format's parameter and its value
    u8 format;
    int option;        // 0: none
    const char* body;  // the code without its check digit
    u16 item;          // the item sold (0: none)
    const char* amount;
    const char* quantity;  // of the item's record
    u16 error;
  } cases[] = {
      {"20: article and price", P_INSTORE_13, 145, 0, "200001201234", 10012, "12,34", "1", 0},
      {"21: a quantity of 3 decimals", P_INSTORE_13 + 1, 135, 0, "210001201500", 10012, "0,18",
       "1.500", 0},
      {"22: a price behind a skipped digit", P_INSTORE_13 + 2, 154, 0, "220001290250", 10012,
       "2,50", "1", 0},
      {"23: a price times 1000", P_INSTORE_13 + 3, 184, 0, "230000120012", 10012, "120,00", "1", 0},
      {"24: a department", P_INSTORE_13 + 4, 245, 0, "240000000350", 5024, "3,50", "1", 0},
      {"25: refused", P_INSTORE_13 + 5, 100, 0, "250001201234", 0, "", "", ERR_INVALID_ARTICLE},
      {"99 family", P_INSTORE_99, 144, 0, "990000120099", 10012, "0,99", "1", 0},
      {"98 family, no format", P_INSTORE_98, 0, 0, "980000120099", 0, "", "", ERR_INVALID_ARTICLE},
      {"P88's family", P_INSTORE_PREFIX, 97, 0, "970000120150", 10012, "1,50", "1", 0},
      {"8 digits", P_INSTORE_8, 144, 0, "2120075", 10012, "0,75", "1", 0},
      {"12 digits counted as 13", P_INSTORE_13, 145, OPT_INSTORE_LONGER, "20001200450", 10012,
       "4,50", "1", 0},
      {"unknown article", P_INSTORE_13, 145, 0, "200099900500", 0, "", "", ERR_INVALID_ARTICLE},
      {"unknown article, department 1", P_INSTORE_13, 145, OPT_INSTORE_DEPT_1, "200099900500", 5001,
       "5,00", "1", 0},
      {"unknown article, department 2", P_INSTORE_99, 144, OPT_INSTORE_DEPT_2, "990009990500", 5002,
       "5,00", "1", 0},
  };
  Lines bodies;
  for (const Case& c : cases) bodies.push_back(c.body);
  const Lines codes = WithCheckDigits(bodies);
  ASSERT_EQ(codes.size(), bodies.size());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.what) + " " + codes[i]);
    Fresh();
    SetParam(c.param, c.format);
    if (c.option != 0) SetOption(c.option, true);
    Press(10000, codes[i]);
    EXPECT_EQ(ErrorNumber.get(), c.error);
    if (c.item == 0) {
      EXPECT_EQ(ItemCodes(), std::vector<u16>{});
      continue;
    }
    ASSERT_EQ(ItemCodes(), std::vector<u16>{c.item});
    const std::string name = c.item > 10000 ? "PLU" + std::to_string(c.item - 10000)
                                            : "Dept" + std::string(c.item < 5010 ? "   " : "  ") +
                                                  std::to_string(c.item - 5000);
    const Lines printed = SpooledText();
    EXPECT_NE(std::find_if(printed.begin(), printed.end(),
                           [&](const std::string& l) {
                             return l.find(name) != l.npos && l.ends_with(c.amount);
                           }),
              printed.end())
        << ::testing::PrintToString(printed);
    Bcd qty;
    TRec_RW(0, qty, TBufRecord(TBufCount() - 1));
    EXPECT_EQ(str(qty), c.quantity);
  }
}

// An embedded price sold as a quantity of the PLU's first price (option 526): 0,30 of PLU 12
// at 0,12 is 2.5 of it, for the label's amount.
TEST_F(PluSale, AnEmbeddedPriceSoldAsAQuantity) {
  SetParam(P_INSTORE_13, 145);
  SetOption(OPT_INSTORE_PRICE_AS_QUANTITY, true);
  Press(10000, WithCheckDigits({"200001200030"}).at(0));
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_TRUE(SpooledText().back().ends_with("0,30"));
  EXPECT_EQ(PluSums(12), "1 2.5 30");
}

// A code whose value is its article's whole code (H 0) in code mode: with option 204 its
// value and check digit are read as zeros, so that every label of the article finds it; a
// code longer than the file's codes finds none.
TEST_F(PluSale, AnArticleCodeWithItsValueAsZeros) {
  CodeMode(7);
  const Bcd article = num("2700012000000");
  const u32 position = FindPluIndex(1, 1, article);
  ASSERT_NE(position, 0u);
  WM_PluNo.set(position);
  ASSERT_EQ(ReadPlu(), 1);
  WM_PluPrice.set(0, 100);
  WM_PluDept.set(1);
  const char name[WM_NAME_SLOT] = "Cheese";
  WM_PluName.load(name);
  ASSERT_EQ(WritePlu(), 1);
  SetParam(P_INSTORE_13 + 7, 45);
  SetOption(OPT_INSTORE_VALUE_ZEROS, true);
  for (const std::string& code : WithCheckDigits({"270001201234", "270001200999"})) {
    SCOPED_TRACE(code);
    ErrorNumber.set(0);
    Press(10000, code);
    EXPECT_EQ(ErrorNumber.get(), 0);
  }
  EXPECT_EQ(ItemCodes(), (std::vector<u16>{static_cast<u16>(10000 + position),
                                           static_cast<u16>(10000 + position)}));
  EXPECT_TRUE(SpooledText().back().ends_with("9,99"));

  ErrorNumber.set(0);
  Press(10000, "12700012000000");  // 14 digits: more than a code of 7 bytes holds
  EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_ARTICLE);
}

// The three digits before the check digit of a format-200 code are a function code, run at
// once; a code that begins with P139 runs function 297 with the ten digits behind it.
TEST_F(PluSale, FunctionCodesAndTheTimeCode) {
  DispatchTrace = [](const char* owner, u16 code) {
    const u32 len = WM_EntryLen.get();
    traced.emplace_back(std::string(owner) + " " +
                            std::string(reinterpret_cast<const char*>(E_Buf.ptr()) + 64 - len, len),
                        code);
  };
  SetParam(P_INSTORE_13 + 6, 200);
  SetParam(P_TIME_CODE_PREFIX, 105);  // modulo 100: 5
  traced.clear();
  const std::string code = WithCheckDigits({"260000000800"}).at(0);
  Press(10000, code);
  ErrorNumber.set(0);  // the factory drawer is not programmed: key 800 refuses with error 6
  Press(10000, "51201241530");
  DispatchTrace = nullptr;
  EXPECT_EQ(traced, (std::vector<std::pair<std::string, u16>>{{"PluProcessing " + code, 10000},
                                                              {"DrawerProcessing ", 800},
                                                              {"PluProcessing 51201241530", 10000},
                                                              {"ProcessFixed 1201241530", 297}}));
}
