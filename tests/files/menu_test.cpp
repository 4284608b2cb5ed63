// Set menus and modifiers in-process: the split of a menu price over its components (against
// Python's decimal, ROUND_HALF_UP: tests/files/menu_test.cpp's table was computed with it),
// the taxes of a discount on a menu, the number a PLU modifier's name holds, and the course
// key on an open guest check.
#include "app/files/menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/engine/correction.h"
#include "app/engine/depart.h"
#include "app/engine/discount.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/records.h"
#include "app/engine/tbuffer.h"
#include "app/files/files.h"
#include "app/files/modifier.h"
#include "app/files/tax.h"
#include "app/output/print.h"
#include "app/reports/totals.h"
#include "tests/files/plu_fixture.h"
#include "tests/support/bcd_text.h"
#include "tests/support/levels.h"
#include "tests/support/menus.h"

namespace plu_test {
namespace {

Bcd Amount(long v) {
  Bcd b;
  DWordBcd(b, static_cast<u32>(v < 0 ? -v : v));
  if (v < 0) b.b[0] |= BCD_SIGN;
  return b;
}

long Value(const Bcd& b) {
  const long v = static_cast<long>(BcdDWord(b));
  return (b.b[0] & BCD_SIGN) != 0 ? -v : v;
}

// Bases, total, and the shares Python's decimal gives (base x total / sum rounded half up,
// the last the rest): three and four components, equal and unequal, a negative total, and
// components at 0 of which the last takes the whole price.
TEST(MenuSplit, SharesInProportionTheLastTakesTheRest) {
  struct Case {
    std::vector<long> bases;
    long total;
    std::vector<long> shares;
  };
  const Case cases[] = {
      {{200, 300, 500}, 800, {160, 240, 400}},
      {{250, 250, 250, 250}, 999, {250, 250, 250, 249}},
      {{333, 667, 1, 99}, 1234, {374, 748, 1, 111}},
      {{100, 100, 100}, 200, {67, 67, 66}},
      {{0, 0, 0}, 500, {0, 0, 500}},
      {{200, 300, 500}, -800, {-160, -240, -400}},
      {{199, 1}, 7, {7, 0}},
  };
  for (const Case& c : cases) {
    std::vector<Bcd> bases;
    for (long b : c.bases) bases.push_back(Amount(b));
    const std::vector<Bcd> shares = SplitMenuAmount(bases, Amount(c.total), nullptr);
    std::vector<long> got;
    for (const Bcd& s : shares) got.push_back(Value(s));
    EXPECT_EQ(got, c.shares) << c.total;
  }
  // Without the split each takes its own price times the quantity; the last the rest.
  const Bcd two = Amount(2);
  const std::vector<Bcd> fixed =
      SplitMenuAmount({Amount(200), Amount(300), Amount(500)}, Amount(2200), &two);
  EXPECT_EQ(Value(fixed[0]), 400);
  EXPECT_EQ(Value(fixed[1]), 600);
  EXPECT_EQ(Value(fixed[2]), 1200);
}

// A PLU modifier's name: digits up to a blank; no digit or another character first refuses,
// and so do more digits than a Bcd holds, without a byte written behind the value.
TEST(ModifierName, DigitsUpToTheBlankFitTheBcd) {
  struct Case {
    const char* name;
    bool ok;
    u32 value;
  };
  const Case cases[] = {{"12 Fries", true, 12},
                        {"7", true, 7},
                        {"Fries", false, 0},
                        {" 12", false, 0},
                        {"12a", false, 0},
                        {"1234567890123456", true, 0},
                        {"12345678901234567 Big", false, 0},
                        {"1234567890123456789012345", false, 0}};
  for (const Case& c : cases) {
    struct {
      Bcd number;
      u8 guard[8];
    } place;
    std::memset(&place, 0xA5, sizeof place);
    const bool ok = ModiNameNumber(c.name, 25, place.number);
    EXPECT_EQ(ok, c.ok) << c.name;
    for (u8 g : place.guard) EXPECT_EQ(g, 0xA5) << c.name;
    if (ok && c.value != 0) {
      EXPECT_EQ(BcdDWord(place.number), c.value) << c.name;
    }
  }
}

// A discount on a menu's line, or a menu's share of a subtotal discount, reaches the sale's
// taxes split over the components as the components' departments take it. Menu "Duo" of PLU
// 1 (2,00, department 1 with tax 2) and PLU 2 (6,00, department 2 with tax 3) sells at 4,00:
// 1,00 and 3,00. 10 % off takes 0,10 and 0,30 off those, so tax 2 is due on 0,90 and tax 3 on
// 2,70, the sale's amount being 3,60 (a surcharge the other way round); the void of the
// discount's line gives the sale back what it took.
TEST_F(PluMemories, ADiscountOnAMenuIsTaxedOnEachComponentsShare) {
  constexpr u16 MENU = 601, DISC_1 = 1001, VOID_LINE = 1101;
  struct Case {
    const char* name;
    u16 status;  // of discount 1
    bool voided;
    const char* tax2;
    const char* tax3;
    const char* sale;
  };
  const Case cases[] = {
      {"item discount", DISC_ITEM, false, "90", "270", "360"},
      {"item surcharge", DISC_ITEM | DISC_SURCHARGE, false, "110", "330", "440"},
      {"subtotal discount", 0, false, "90", "270", "360"},
      {"item surcharge voided", DISC_ITEM | DISC_SURCHARGE, true, "100", "300", "400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    InitTax();
    InitDisc();
    InitCorr();
    for (u8 t : {2, 3}) {
      WM_TaxNo.set(t);
      ASSERT_EQ(ReadTax(), 1);
      WM_TaxRate.set(t == 2 ? 725 : 500);
      WM_TaxStatus.set(TAX_ADD_ON);
      ASSERT_EQ(WriteTax(), 1);
    }
    for (u16 d : {1, 2}) {
      WM_DeptNo.set(d);
      ASSERT_EQ(ReadDept(), 1);
      WM_DeptTax.set(static_cast<u8>(d == 1 ? 0x02 : 0x04));
      ASSERT_EQ(WriteDept(), 1);
      WM_PluNo.set(d);
      ASSERT_EQ(ReadPlu(), 1);
      WM_PluDept.set(d);
      ASSERT_EQ(WritePlu(), 1);
    }
    ApplyToMemories({PluPrices(1, {200}), PluPrices(2, {600})});
    ApplyToMemories(MenuFilePatches(AM, {{"Duo", 0, 400, {{1, 1}, {1, 2}}}}, nullptr));
    WM_DiscNo.set(1);
    ASSERT_EQ(ReadDisc(), 1);
    WM_DiscStatus.set(c.status);
    ASSERT_EQ(WriteDisc(), 1);

    Press(MENU);
    ASSERT_EQ(ErrorNumber.get(), 0);
    ASSERT_EQ(str(WM_Taxable.get(1)), "100");
    ASSERT_EQ(str(WM_Taxable.get(2)), "300");
    Sell("10", DISC_1);
    if (c.voided) {
      Press(VOID_LINE);
      ASSERT_EQ(ErrorNumber.get(), 0);
    }
    EXPECT_EQ(str(WM_Taxable.get(1)), c.tax2);
    EXPECT_EQ(str(WM_Taxable.get(2)), c.tax3);
    EXPECT_EQ(str(LoadBcd(WM_SaleAmount)), c.sale);
  }
}

// A menu that stores its component lines, sold, voided with the void of the next item, sold
// again and cancelled: the cancel takes back the menus' components and the void's correction
// and nothing else, so total sales hold no amount and no discount (the component records
// book nothing of their own) and the correction nothing.
TEST_F(PluMemories, ACancelledMenuWithComponentLinesLeavesTheTotalsEmpty) {
  constexpr u16 MENU = 601, VOID_NEXT = 1102, CANCEL = 1104, STORE_COMPONENTS = 0x0008;
  InitCorr();
  ApplyToMemories({PluPrices(1, {199}), PluPrices(2, {5})});
  ApplyToMemories(
      MenuFilePatches(AM, {{"Snack", STORE_COMPONENTS, 413, {{2, 1}, {3, 2}}}}, nullptr));
  for (u16 key : {MENU, VOID_NEXT, MENU, MENU, CANCEL}) {
    Press(key);
    ASSERT_EQ(ErrorNumber.get(), 0) << key;
  }
  const TotalBlock sales =
      TotalBlockAt(RecordFileBase(TotSalFile) + RecordTotalsOffset(TotSalFile), 0, 0xFF);
  EXPECT_EQ(str(sales.field[TOT_AMOUNT]), "0");
  EXPECT_EQ(str(sales.field[TOT_AMOUNT2]), "0");
  constexpr u8 COUNTER_AND_AMOUNT = 0x05;  // the fields a correction keeps
  const TotalBlock void_next =
      TotalBlockAt(RecordFileBase(CorrFile) + RecordStride(CorrFile) + RecordTotalsOffset(CorrFile),
                   0, COUNTER_AND_AMOUNT);
  EXPECT_EQ(str(void_next.field[TOT_AMOUNT]), "0");
}

// The course key on an open guest check: course 1 (the check's pool holds no course yet) is
// stored as record 299 and travels in the level byte of the items; no course levels is error
// 6, an entry error 1, no open check error 26.
class Courses : public PluMemories {
 protected:
  void SetUp() override {
    PluMemories::SetUp();
    AM[4408] = 10;  // the first course modifier
    AmChanged();
    WM_ModiNo.set(10);
    ASSERT_EQ(ReadModi(), 1);
    WM_ModiStatus.set(0x0810);  // a course modifier of course 1
    ASSERT_EQ(WriteModi(), 1);
    WM_BalState.set(2);
    WM_TransState.set(1);
    WM_TBufCount.set(TBUF_FIRST_ITEM);
  }
};

TEST_F(Courses, TheCourseKeyStoresTheNextCourse) {
  ErrorNumber.set(0);
  CourseLevel();
  ASSERT_EQ(ErrorNumber.get(), 0);
  ASSERT_EQ(TBufCount(), TBUF_FIRST_ITEM + 1);
  const u8* rec = TBufRecord(TBUF_FIRST_ITEM);
  EXPECT_EQ(TRecCode(rec), 299);
  EXPECT_EQ(rec[3], 1);
  EXPECT_EQ(WM_PriceLevelItem.get(), 11);
}

TEST_F(Courses, RefusedWithoutCoursesWithAnEntryOrOutsideACheck) {
  struct Case {
    u8 base, bal_state;
    const char* entry;
    u16 error;
  };
  const Case cases[] = {{0, 2, "", ERR_INVALID_FUNCTION},
                        {10, 2, "5", ERR_INVALID_ENTRY},
                        {10, 0, "", ERR_ENTER_BALANCE}};
  for (const Case& c : cases) {
    AM[4408] = c.base;
    AmChanged();
    WM_BalState.set(c.bal_state);
    ClearEntry();
    for (const char* p = c.entry; *p != 0; ++p) KeyToE_Buf(static_cast<u8>(*p));
    GetEntry();
    ErrorNumber.set(0);
    CourseLevel();
    EXPECT_EQ(ErrorNumber.get(), c.error) << int(c.base) << " " << c.entry;
    EXPECT_EQ(TBufCount(), TBUF_FIRST_ITEM);
  }
}

// A component record prints "   " quantity "x " and the PLU's descriptor; with option 328 its
// second descriptor follows on a line of its own under the first, with none nothing more.
TEST_F(PluMemories, AComponentLinePrintsTheSecondDescriptorUnderTheFirst) {
  struct Case {
    bool option;
    const char* second;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {false, "Green", {"   2x Tea"}},
      {true, "Green", {"   2x Tea", "      Green"}},
      {true, "", {"   2x Tea"}},
  };
  for (const Case& c : cases) {
    Fresh();
    // 8 characters of the descriptor become the second descriptor: the record keeps its size.
    AM_PluNameLen.set(static_cast<u8>(AM_PluNameLen.get() - 8));
    AM_PluName2Len.set(8);
    InitPlu();
    WM_PluNo.set(2);
    ASSERT_EQ(ReadPlu(), 1);
    WM_PluName.fill(0);
    WM_PluName2.fill(0);
    std::memcpy(WM_PluName.ptr(), "Tea", 3);
    std::memcpy(WM_PluName2.ptr(), c.second, std::strlen(c.second));
    ASSERT_EQ(WritePlu(), 1);
    SetOption(OPT_SECOND_NAME_LINE, c.option);
    u8 rec[TREC_SIZE] = {};
    TRec_Code.set(rec, CODE_MENU_BASE);
    TRec_ComponentQty.set(rec, 2);
    TRec_ComponentPlu.set(rec, 2);
    SpooledText();
    PrinterSelection.set(PRN_RECEIPT);
    PrintMenuItem(0, rec);
    EXPECT_EQ(SpooledText(), c.lines) << c.option << " " << c.second;
  }
}

}  // namespace
}  // namespace plu_test
