// PLU programming and the PLU lists in the test process: which lines program 20 offers, the
// stored bytes of a programmed price and stock link, the PLU number line, the list of
// changed PLUs, the stock report's lines and the data asked for a code created at the sale.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/comm/program.h"
#include "app/core/jh_pos.h"
#include "app/core/lineout_guard.h"
#include "app/core/options.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/files/files.h"
#include "app/output/print.h"
#include "app/reports/sreport.h"
#include "tests/files/plu_fixture.h"
#include "tests/support/bcd_text.h"
#include "tests/support/spooler.h"

namespace {

using namespace plu_test;
using Lines = std::vector<std::string>;

constexpr u16 RAW_YES = 20;  // given the subtotal attribute below (no department key)
constexpr u16 RAW_CLEAR = 12;
constexpr u16 RAW_ASCII = 768;  // characters of a serial keyboard

class PluProg : public PluMemories {
 protected:
  void SetUp() override {
    PluMemories::SetUp();
    LockPosition.set(LOCK_P);
    ErrorNumber.set(0);
    EmptySpooler();
  }
  static void Type(const std::string& typed) {
    ClearEntry();
    for (char c : typed) CheckEntry(static_cast<u8>(c));
    GetEntry();
  }
  // Takes `typed` into line `line` of PLU n in program 20 (1 when taken).
  static int Take(u32 n, const std::string& typed, int line) {
    WM_ProgNumber.set(20);
    WM_ProgRecNo.set(static_cast<u16>(n));
    Type(typed);
    char text[64] = {};
    const int r = ProgPlu(1, text, line);
    ClearEntry();
    return r;
  }
  static bool Has(const Lines& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != l.npos; });
  }
};

// --- The lines of program 20 --------------------------------------------------------------------

// Mode 3 answers 1 for the lines the settings give a PLU and 2 for the others, up to line 45;
// a file of 16 prices offers the 15 the working copy holds.
TEST_F(PluProg, TheLinesFollowTheFileLayout) {
  struct Case {
    const char* name;
    void (*setup)();
    std::set<int> present;
  };
  const auto every_bit = [] {
    AM_PluLayout.set(0x03FF);
    AM_PluName2Len.set(10);
    AM_PluLastField.set(2);
    AM_GroupCount.set(5);
    AM_STlzrCount.set(2);
    AM_ActionCount.set(3);
    AM_CondiCount.set(4);
  };
  const Case cases[] = {
      {"factory", [] {}, {0, 1, 3, 6, 7, 8, 9, 10, 26, 27, 34, 35, 36}},
      {"every layout bit", every_bit, {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 26, 27, 29,
                                       30, 31, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44}},
      {"no cost", [] { AM_PluCostWidth.set(0); }, {0, 1, 3, 6, 7, 8, 9, 10, 27, 34, 35, 36}},
      {"no stock widths",
       [] {
         AM_PluStockLayout.set(0);
         AM_PluStock2Width.set(0);
         AM_PluStock3Width.set(0);
       },
       {0, 1, 3, 6, 7, 8, 9, 10, 26, 27}},
      {"taxes, itemizers, actions, groups and condiment lists absent",
       [] {
         AM_PluLayout.set(0x03FF);
         AM_PluLastField.set(4);
         AM_TaxCount.set(0);
         AM_STlzrCount.set(0);
         AM_ActionCount.set(0);
         AM_GroupCount.set(0);
         AM_CondiCount.set(0);
       },
       {0, 1, 3, 4, 6, 7, 8, 9, 10, 26, 27, 34, 35, 36, 37, 38, 39, 40, 41, 44}},
      {"16 prices",
       [] { AM_PluPriceCount.set(16); },
       {0, 1, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 26, 27, 34, 35, 36}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    c.setup();
    for (int line = 0; line <= 45; ++line)
      EXPECT_EQ(ProgPlu(3, nullptr, line), c.present.count(line) != 0 ? 1 : 2) << "line " << line;
    EXPECT_EQ(ProgPlu(3, nullptr, 46), 0) << "past the record";
  }
}

// A price, a name and a stock link land in the record's bytes; a link that is no PLU number
// or does not fit the field is refused and changes nothing.
TEST_F(PluProg, LinesStoreTheirFields) {
  ASSERT_EQ(Take(3, "250", 6), 1);
  EXPECT_EQ(Data(RecordAt(3) + 25, 2), (ByteList{0xFA, 0x00}));
  ASSERT_EQ(Take(3, "COFFEE", 1), 1);
  EXPECT_EQ(NameAt(3), "COFFEE");
  ASSERT_EQ(Take(3, "12A", 34), 1);
  const u32 stock = RecordAt(3) + 39;
  EXPECT_EQ(Data(stock + 1, 3), (ByteList{0x2A, 0x01, 0x00}));
  for (const char* bad : {"1B2A", "1234567A"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Take(3, bad, 34), 0);
    EXPECT_EQ(PendingError(ErrorNumber.get()), ERR_INVALID_ENTRY);
    ErrorNumber.set(0);
    EXPECT_EQ(Data(stock + 1, 3), (ByteList{0x2A, 0x01, 0x00}));
  }
  EXPECT_EQ(Take(3, "7", 34), 1) << "a quantity again";
  EXPECT_EQ(Data(stock + 1, 3), (ByteList{0x07, 0x00, 0x00}));
}

// --- The number line
// ------------------------------------------------------------------------------

TEST_F(PluProg, TheNumberLineTakesItsWidthFromTheFile) {
  struct Case {
    u32 count;
    u8 code_len;
    int where;
    const char* line;
  } cases[] = {{99, 0, 0, "#003"},      {999, 0, 0, "#003"},   {9999, 0, 0, "#0003"},
               {10000, 0, 0, "#00003"}, {99, 0, 1, "   #003"}, {100, 7, 0, "#00000000000012"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    AM_PluCount.set(c.count);
    AM_PluCodeLen.set(c.code_len);
    WM_PluNo.set(3);
    StoreBcd(WM_PluCode, Code(12));
    PrinterSelectionGuard keep;
    PrinterSelection.set(PRN_RECEIPT);
    EXPECT_EQ(PrintPluNumber(c.where), 1);
    EXPECT_EQ(SpooledText(), Lines{c.line});
  }
}

// --- The changed PLUs ---------------------------------------------------------------------------

// Writing PLU 3 marks it; 105 lists it, 106 lists and clears, 105 then lists nothing; a CLEAR
// stops the walk with "User Break".
TEST_F(PluProg, TheChangedPlusAreListedAndCleared) {
  SetOption(OPT_PLU_CHANGED_MARK, true);
  ASSERT_EQ(Take(3, "250", 6), 1);
  EmptySpooler();
  const auto run = [](int program) {
    WM_ProgNumber.set(0);
    EXPECT_EQ(PrintChangedPlu(program), 1);
    return SpooledText();
  };
  Lines listed = run(105);
  EXPECT_TRUE(Has(listed, "Checking Plu File"));
  EXPECT_TRUE(Has(listed, "Articles"));
  EXPECT_TRUE(Has(listed, "#003"));
  EXPECT_TRUE(Has(listed, "2,50"));
  EXPECT_FALSE(Has(listed, "#004"));
  EXPECT_TRUE(Has(run(106), "#003"));
  EXPECT_FALSE(Has(run(105), "#003")) << "106 cleared the mark";
  EXPECT_EQ(NameAt(3), "PLU3") << "the descriptor itself is whole";

  ASSERT_EQ(Take(3, "300", 6), 1);
  StoreKey(RAW_CLEAR);
  listed = run(105);
  EXPECT_TRUE(Has(listed, "User Break"));
  EXPECT_FALSE(Has(listed, "#003")) << "the walk stopped at the first PLU";
  SetOption(OPT_PLU_CHANGED_MARK, false);
  EXPECT_EQ(PrintChangedPlu(105), 0) << "no marks are kept without the option";
}

// --- The stock report -------------------------------------------------------------------------

// Four PLUs: 1 with 10 on stock, 2 linked to PLU 1 (left out), 3 below its minimum, 4 with
// no stock (left out, but listed below its minimum). The value is field 2, or quantity x
// cost with option 192; the link option lists only those below their minimum.
TEST_F(PluProg, TheStockReportSkipsLinksAndFiltersByMinimum) {
  const auto stock = [](u32 n, const char* qty, const char* value, const char* minimum) {
    WM_PluNo.set(n);
    ASSERT_EQ(ReadPluInventory(), 1);
    WM_PluStock.set(0, num(qty));
    WM_PluStock.set(1, num(value));
    WM_PluStock.set(2, num(minimum));
    ASSERT_EQ(WritePluInventory(0), 1);
  };
  stock(1, "10", "700", "2");
  ASSERT_EQ(Take(2, "1A", 34), 1);
  stock(3, "1", "50", "4");
  stock(4, "0", "0", "1");
  EmptySpooler();
  const auto report = [](u32 n) {
    WM_RepRecord.set(n);
    PrinterSelectionGuard keep;
    PrinterSelection.set(PRN_RECEIPT);
    const int shown = PrintPluInventory(0);
    Lines lines = SpooledText();
    lines.insert(lines.begin(), shown != 0 ? "shown" : "left out");
    return lines;
  };
  Lines one = report(1);
  EXPECT_EQ(one[0], "shown");
  EXPECT_TRUE(Has(one, "#001"));
  EXPECT_TRUE(Has(one, "Quantity"));
  EXPECT_TRUE(Has(one, "7,00")) << "field 2";
  EXPECT_EQ(report(2), Lines{"left out"});
  EXPECT_EQ(report(4), Lines{"left out"});
  SetOption(OPT_STOCK_UNITS, true);
  EXPECT_TRUE(Has(report(1), "0,10")) << "10 x cost 1";
  SetOption(OPT_STOCK_UNITS, false);
  WM_RepLinkOption.set(REP_LINK_BELOW_MINIMUM);
  EXPECT_EQ(report(1), Lines{"left out"});
  EXPECT_EQ(report(3)[0], "shown");
  EXPECT_EQ(report(4)[0], "shown");
  WM_RepLinkOption.set(0);
}

// The walk of the reports stops at the next PLU with a stock, or after the last looked at.
TEST_F(PluProg, TheReportWalkFindsTheNextStock) {
  WM_PluNo.set(40);
  ASSERT_EQ(ReadPluInventory(), 1);
  WM_PluStock.set(0, num("3"));
  ASSERT_EQ(WritePluInventory(0), 1);
  EXPECT_EQ(NextReportPlu(1, 1, 100), 40u);
  EXPECT_EQ(NextReportPlu(1, 41, 100), 101u);
}

// --- A code created at the sale ---------------------------------------------------------------

// The prompts take the price (every price and the cost), the department and its fields; a
// CLEAR at a prompt, or a price the fields cannot hold, abandons the creation and leaves the
// index as it was.
TEST_F(PluProg, ACreatedCodeTakesItsDataFromTheDepartment) {
  CodeMode(3);
  LockPosition.set(LOCK_R);
  AM_KeyAttrs.set(RAW_YES, 28);
  const auto keys = [](const std::string& typed) {
    for (char c : typed) StoreKey(c == '!' ? RAW_YES : static_cast<u16>(RAW_ASCII + c));
  };
  keys("!250!2!");
  const u32 position = FindPluIndex(0, 3, Code(777));
  ASSERT_EQ(position, 1u);
  EXPECT_EQ(CheckPluIndex(1), 1u);
  WM_PluNo.set(position);
  ASSERT_EQ(ReadPlu(), 1);
  EXPECT_EQ(WM_PluPrice.get(0), 250u);
  EXPECT_EQ(WM_PluPrice.get(4), 250u);
  EXPECT_EQ(WM_PluCost.get(), 250u);
  EXPECT_EQ(WM_PluDept.get(), 2);
  EXPECT_EQ(NameAt(position), "Dept   2");

  keys("!250!");
  StoreKey(RAW_CLEAR);
  EXPECT_EQ(FindPluIndex(0, 3, Code(778)), 0u);
  EXPECT_EQ(CheckPluIndex(1), 1u) << "nothing was added";
  // A price the two-byte prices cannot hold abandons the creation instead of storing a
  // price cut to its low bytes.
  keys("!70000!");
  EXPECT_EQ(FindPluIndex(0, 3, Code(779)), 0u);
  EXPECT_EQ(PendingError(ErrorNumber.get()), ERR_ENTRY_TOO_HIGH);
  EXPECT_EQ(CheckPluIndex(1), 1u);
  ErrorNumber.set(0);
  while (KbHit() != 0) Getch();
}

}  // namespace
