// The condiment prompting in the test process: a department linked to one table of three
// modifiers. The item's quantity is spread over the modifiers picked, other keys wait, and an
// insertion under an item already sold stops when the buffer is full.
#include "app/engine/condiment.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "app/core/wm.h"
#include "app/engine/correction.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/item.h"
#include "app/engine/records.h"
#include "app/engine/tbuffer.h"
#include "app/output/crt.h"
#include "tests/support/bcd_text.h"
#include "tests/support/condiments.h"
#include "tests/support/sale.h"

namespace {

constexpr unsigned CLEAR = 1, MULTIPLY = 2, DEPT_1 = 5001, DEPT_2 = 5002, REFUND = 1103,
                   CORR_BY_NUMBER = 1100, CONDI_LIST_1 = 1401;
constexpr u16 TABLE_OFFERED_AGAIN = 4;  // table status: offered again while the item is open

int Error() {
  return PendingError(ErrorNumber.get());
}
void Press(std::initializer_list<unsigned> codes) {
  for (unsigned c : codes) {
    if (Error() != 0) return;
    KeyCode.set(static_cast<u16>(c));
    ProcessKey();
  }
}
void Clear() {
  KeyCode.set(CLEAR);
  ProcessKey();
}
// The pick of modifier m, as the modifier key will hand it on to the prompting.
void Pick(u16 m) {
  WM_ModiNo.set(m);
  CheckCondiments(4);
}
// The same through the pop-up list of table 1: a touch on its entry m comes as the list's key
// with MenuSelection m and runs modifier m's key, which leaves the list.
void PickFromList(u16 m) {
  ASSERT_EQ(MenuMode, CONDI_LIST_1);
  MenuSelection = m;
  Press({CONDI_LIST_1});
  ASSERT_EQ(Error(), 0);
  Pick(m);
}
// Code and quantity of buffer record i.
std::string Line(int i) {
  Bcd qty;
  TRec_RW(0, qty, TBufRecord(i));
  return std::to_string(TRecCode(TBufRecord(i))) + " " + str(qty);
}

class Condiments : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    InitCorr();
    WithCondimentTables({{4001, 4002, 4003}});
    LinkDeptToTables(1, 0x01);
  }
  // The pick list left open is closed for the next test.
  void TearDown() override {
    CrtCheck(0);
    MenuMode = 0;
    SaleMemories::TearDown();
  }
};

// Three sold (or refunded): a pick asks for its quantity, 2 of the 3 leaves one open on the
// same table, and the last unit goes to the next pick without a question and ends the
// prompting. The modifiers carry their units with the item's sign.
TEST_F(Condiments, TheItemsQuantityIsSpreadOverThePicks) {
  struct Case {
    const char* name;
    std::vector<unsigned> before;
    const char *two, *one;
  } cases[] = {{"sold", {}, "4002 2", "4003 1"}, {"refunded", {REFUND}, "4002 -2", "4003 -1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (unsigned k : c.before) Press({k});
    Press({'3', MULTIPLY, '1', '0', '0', DEPT_1});
    ASSERT_EQ(Error(), 0);
    ASSERT_EQ(WM_CondiState.get(), 1);
    const int item = WM_TBufCount.get() - 1;
    ASSERT_EQ(TRecCode(TBufRecord(item)), DEPT_1);
    EXPECT_EQ(WM_CondiOpen.get(), 3u);

    PickFromList(2);
    EXPECT_EQ(WM_TBufCount.get(), item + 1);  // the quantity is asked first
    Press({'2', MULTIPLY});
    ASSERT_EQ(Error(), 0);
    EXPECT_EQ(WM_CondiState.get(), 1);
    EXPECT_EQ(WM_CondiOpen.get(), 1u);

    PickFromList(3);
    ASSERT_EQ(Error(), 0);
    ASSERT_EQ(WM_TBufCount.get(), item + 3);
    EXPECT_EQ(Line(item + 1), c.two);
    EXPECT_EQ(Line(item + 2), c.one);
    EXPECT_EQ(WM_CondiState.get(), 0);
    TearDown();
  }
}

// While a table is offered an item key is refused and changes nothing; a quantity beyond the
// units open is refused and the question stays; CLEAR leaves the table. The list key takes
// only a table number.
TEST_F(Condiments, KeysWhileTheTableIsOffered) {
  Press({CONDI_LIST_1});
  EXPECT_EQ(Error(), ERR_INVALID_FUNCTION);
  Clear();

  Press({'2', MULTIPLY, '1', '0', '0', DEPT_1});
  ASSERT_EQ(WM_CondiState.get(), 1);
  const std::vector<u8> buffer(TBufRecord(0), TBufRecord(0) + TREC_SIZE * WM_TBufCount.get());
  Press({'1', '0', '0', DEPT_2});
  EXPECT_EQ(Error(), ERR_SELECT_CONDIMENT);
  EXPECT_EQ(std::vector<u8>(TBufRecord(0), TBufRecord(0) + buffer.size()), buffer);
  EXPECT_EQ(WM_TBufCount.get(), 4);
  EXPECT_EQ(WM_CondiState.get(), 1);
  Clear();  // the table is offered again

  PickFromList(1);
  Press({'3', MULTIPLY});
  EXPECT_EQ(Error(), ERR_INVALID_ENTRY);
  EXPECT_EQ(WM_TBufCount.get(), 4);
  EXPECT_EQ(WM_CondiModi.get(), 1);

  // CLEAR takes the error back and the table stays; CLEAR again leaves it, and as no other
  // table is linked the prompting ends.
  Clear();
  EXPECT_EQ(WM_CondiState.get(), 1);
  Clear();
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(WM_CondiState.get(), 0);
  EXPECT_EQ(WM_TBufCount.get(), 4);
}

// Condiments inserted under the first item of a sale of 789 records: every pick moves the
// records behind it up, until the buffer holds 800; the next pick is error 7, moves nothing,
// writes nothing past the buffer and ends the insertion, as an insertion called at 800 does.
TEST_F(Condiments, AnInsertionStopsWhenTheBufferIsFull) {
  WithCondimentTables({{4001, 4002, 4003}}, 3, {TABLE_OFFERED_AGAIN});
  LinkDeptToTables(1, 0x00);
  Press({'1', DEPT_1, '1', DEPT_2});
  ASSERT_EQ(Error(), 0);
  for (int i = WM_TBufCount.get(); i < 789; ++i) {
    WM_ScratchRecord.load(TBufRecord(4));
    ASSERT_EQ(TBufStore(0, nullptr, nullptr), 1);
  }
  LinkDeptToTables(1, 0x01);
  WM_CorrNo.set(6);
  ASSERT_EQ(ReadCorr(), 1);
  WM_CorrType.set(CORR_INSERT);
  ASSERT_EQ(WriteCorr(), 1);
  // Begun as the correction key begins it (above 734 records the keyboard takes only the keys
  // that close the sale).
  WM_CrtLink.set(3);
  WM_CorrMode.set(ENTRY_INSERT);
  ASSERT_EQ(InsertCondiments(0), 1);
  ASSERT_EQ(WM_CondiState.get(), 1);
  for (int n = 0; n < 11; ++n) Pick(2);
  ASSERT_EQ(Error(), 0);
  ASSERT_EQ(WM_TBufCount.get(), 800);
  // An item of one unit: its modifiers count none.
  EXPECT_EQ(Line(4), "4002 0");
  EXPECT_EQ(Line(14), "4002 0");
  EXPECT_EQ(TRecCode(TBufRecord(15)), DEPT_2);

  const std::vector<u8> after(WM + 15219, WM + 15219 + TREC_SIZE);
  const std::vector<u8> buffer(TBufRecord(0), TBufRecord(0) + TREC_SIZE * 800);
  Pick(2);
  EXPECT_EQ(Error(), ERR_TBUF_FULL);
  EXPECT_EQ(WM_CondiState.get(), 0);
  EXPECT_EQ(WM_CorrMode.get(), ENTRY_NORMAL);
  ErrorNumber.set(0);
  WM_CorrMode.set(ENTRY_INSERT);
  WM_CondiRecIdx.set(3);
  EXPECT_EQ(InsertCondiments(1), 0);
  EXPECT_EQ(Error(), ERR_TBUF_FULL);
  EXPECT_EQ(WM_TBufCount.get(), 800);
  EXPECT_EQ(std::vector<u8>(TBufRecord(0), TBufRecord(0) + buffer.size()), buffer);
  EXPECT_EQ(std::vector<u8>(WM + 15219, WM + 15219 + TREC_SIZE), after);
}

}  // namespace
