// The screen text window: its line store (scrolling, the full store, condiment inserts,
// the row counts), browsing a sale into the buffer, the status buttons, brightness, the
// entry given back from the multiply factors; and its pick lists on the factory departments
// through the dispatcher: paging, a digit that sells the department with the quantity typed
// before, the letter and the text search, an empty list, the pop-up form and its rows.
#include "app/output/crt.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/jbcd.h"
#include "app/core/lx_vga.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/depart.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/locks.h"
#include "app/engine/tbuffer.h"
#include "app/files/clerk.h"
#include "app/files/plu.h"
#include "app/files/tender.h"
#include "app/output/keypad.h"
#include "app/output/screen.h"
#include "common/backlight.h"
#include "tests/support/bcd_text.h"
#include "tests/support/sale.h"
#include "tests/support/screen.h"

namespace {

using Lines = std::vector<std::string>;

constexpr u16 CLEAR = 1, MULTIPLY = 2, UP = 21, DOWN = 22, PAGE_UP = 26, PAGE_DOWN = 27,
              DEPT_1 = 5001, DEPT_BY_NUMBER = 5000;
constexpr int ROWS_1024x768 = 27;
// The order list of model 4 at 1024 x 768: its first text row at (64, 44), 15 pixels a row,
// 8 a character; a highlighted row is inverted (black behind the text).
constexpr int LIST_X = 64, LIST_Y = 44;

struct Call {
  std::string owner;
  u16 code;
};
std::vector<Call> calls;

std::string text_of(int i) {
  const char* t = reinterpret_cast<const char*>(WM_CrtLines.ptr() + i * WM_CRT_LINE_SIZE + 2);
  std::string s(t, strnlen(t, CRT_LINE_CHARS));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
u16 link_of(int i) {
  return LoadLe<u16>(WM_CrtLines.ptr() + i * WM_CRT_LINE_SIZE);
}
// The texts of the stored lines from..to (to excluded).
Lines texts(int from, int to) {
  Lines l;
  for (int i = from; i < to; ++i) l.push_back(text_of(i));
  return l;
}
std::vector<int> links(int from, int to) {
  std::vector<int> l;
  for (int i = from; i < to; ++i) l.push_back(link_of(i));
  return l;
}
// Whether window row r is drawn highlighted: its last character cell (a blank) is black.
bool highlighted(int r) {
  return RgbAt(LIST_X + 8 * 36 + 4, LIST_Y + 15 * r + 7) == 0;
}

class TextWindow : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    OpenTestScreen(root_, 1024, 768, 16);
    POS_DrawScreen();
    CrtClear(0);
    calls.clear();
    DispatchTrace = [](const char* owner, u16 code) { calls.push_back({owner, code}); };
  }
  void TearDown() override {
    DispatchTrace = nullptr;
    CrtCheck(0);
    MenuMode = 0;
    CloseTestScreen();
    SaleMemories::TearDown();
  }
  static void Press(std::initializer_list<u16> codes) {
    for (u16 c : codes) {
      KeyCode.set(c);
      ProcessKey();
    }
  }
  static void Type(const std::string& text) {
    for (char c : text) {
      KeyCode.set(static_cast<u8>(c));
      ProcessKey();
    }
  }
  // Department n renamed.
  static void Name(int n, const std::string& name) {
    WM_DeptNo.set(static_cast<u16>(n));
    ASSERT_EQ(ReadDept(), 1);
    WM_DeptName.fill(0);
    std::memcpy(WM_DeptName.ptr(), name.data(), name.size());
    ASSERT_EQ(WriteDept(), 1);
  }
  // The lines of the list the window shows (row 0 the title).
  static Lines Shown() { return texts(1, WM_CrtCount.get()); }
};

// --- The line store -------------------------------------------------------------------------

TEST_F(TextWindow, TheStoreKeepsTheNewestThousandLinesWithTheNewestOnTheLastRow) {
  struct Case {
    int appended;
    int count, top, cursor;
  };
  for (const Case& c :
       {Case{5, 5, 0, 4}, Case{27, 27, 0, 26}, Case{28, 28, 1, 26}, Case{1001, 1000, 973, 26}}) {
    SCOPED_TRACE(c.appended);
    CrtClear(0);
    ASSERT_EQ(V_Crt_Tlines, ROWS_1024x768);
    for (int i = 0; i < c.appended; ++i) {
      WM_TBufCount.set(static_cast<u16>(i % 700));
      CrtPuts(("line " + std::to_string(i)).c_str());
    }
    EXPECT_EQ((std::vector<int>{WM_CrtCount.get(), WM_CrtTop.get(), WM_CrtCursor.get()}),
              (std::vector<int>{c.count, c.top, c.cursor}));
    // Line k holds the k-th line still kept, with the link it was printed with (the count
    // of the buffer, 1 for an empty one).
    const int dropped = c.appended - c.count;
    for (int k = 0; k < c.count; ++k) {
      const int i = k + dropped;
      ASSERT_EQ(text_of(k), "line " + std::to_string(i)) << k;
      ASSERT_EQ(link_of(k), i % 700 != 0 ? i % 700 : 1) << k;
    }
    EXPECT_EQ(WM_CrtLink.get(), link_of(c.count - 1));
    // Only the newest line is drawn highlighted.
    for (int r = 0; r <= c.cursor; ++r) EXPECT_EQ(highlighted(r), r == c.cursor) << r;
  }
}

TEST_F(TextWindow, ACondimentLineGoesUnderItsItemAndAFullStoreStaysInItsPlace) {
  SetOption(OPT_MENU_CAPTION_A, true);  // pop-up lists: condiment lines go into the window
  // Five items, links 3-7; the cursor on item 2.
  for (int i = 0; i < 5; ++i) {
    WM_TBufCount.set(static_cast<u16>(3 + i));
    CrtPuts(("item " + std::to_string(i + 1)).c_str());
  }
  WM_CrtCursor.set(1);
  WM_CondiRecIdx.set(4);
  WM_CorrMode.set(7);
  CrtPuts("condiment");
  EXPECT_EQ(texts(0, WM_CrtCount.get()),
            (Lines{"item 1", "item 2", "condiment", "item 3", "item 4", "item 5"}));
  EXPECT_EQ(links(0, 6), (std::vector<int>{3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(WM_CrtCursor.get(), 2);
  EXPECT_EQ(WM_CrtLink.get(), 5);
  EXPECT_TRUE(highlighted(2));
  EXPECT_FALSE(highlighted(1));

  // A paused entry's line is overwritten in place.
  WM_TBufCount.set(12);
  StoreLe<u16>(TBufRecord(6), 295);
  WM_CondiRecIdx.set(6);
  WM_CorrMode.set(8);
  CrtPuts("resumed");
  EXPECT_EQ(WM_CrtCount.get(), 6);
  EXPECT_EQ(text_of(2), "resumed");
  EXPECT_EQ(link_of(2), 6);

  // A full store drops its oldest line first: 1000 lines, and WM behind the store (the
  // working copies of the files) untouched.
  WM_CorrMode.set(0);
  CrtClear(0);
  for (int i = 0; i < 1000; ++i) CrtPuts(("line " + std::to_string(i)).c_str());
  const std::vector<u8> guard(80, 0xA5);
  std::memcpy(WM + 53361, guard.data(), guard.size());
  WM_CondiRecIdx.set(20);
  WM_CorrMode.set(7);
  CrtPuts("condiment");
  EXPECT_EQ(WM_CrtCount.get(), 1000);
  EXPECT_EQ(texts(997, 1000), (Lines{"line 998", "line 999", "condiment"}));
  EXPECT_EQ(text_of(0), "line 1");
  EXPECT_EQ(std::vector<u8>(WM + 53361, WM + 53361 + guard.size()), guard);
  EXPECT_EQ(WM_CrtTop.get() + WM_CrtCursor.get(), 999);
  WM_CorrMode.set(0);
}

TEST_F(TextWindow, TheRowsFollowTheModelTheScreenAndTheLineOptions) {
  struct Case {
    int model, height;
    bool tall, large, box;
    int rows;
  };
  const Case cases[] = {
      {4, 768, false, false, false, 27}, {4, 600, false, false, false, 23},
      {6, 768, false, false, false, 31}, {14, 600, true, false, false, 26},
      {4, 768, true, false, false, 21},  {4, 600, true, false, false, 19},
      {4, 768, true, true, false, 11},   {4, 768, true, true, true, 10},
      {4, 768, false, false, true, 26},  {4, 768, false, true, true, 12},
      {9, 768, false, false, true, 27},  {16, 600, false, true, false, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.model) + " " + std::to_string(c.height));
    CloseTestScreen();
    OpenTestScreen(root_, 1024, c.height, 16);
    AM_TermModel.set(static_cast<u8>(c.model));
    SetOption(OPT_DOUBLE_BYTE, c.tall);
    SetOption(OPT_LARGE_LINES, c.large);
    SetOption(OPT_SUBTOTAL_BOX, c.box);
    CrtClear(3);
    EXPECT_EQ(V_Crt_Lines, c.rows);
    EXPECT_EQ(V_Crt_Tlines, c.rows);
  }
}

// --- Browsing -------------------------------------------------------------------------------

TEST_F(TextWindow, BrowsingFetchesTheRecordsBeyondTheStoreFromTheBuffer) {
  // Thirty items of 0,10 to 3,00; item k (from 0) is record 3 + k and its line's link.
  for (int k = 0; k < 30; ++k) {
    Type(std::to_string(10 * (k + 1)));
    Press({DEPT_1});
  }
  ASSERT_EQ(ErrorNumber.get(), 0);
  ASSERT_EQ(WM_CrtCount.get(), 30);
  EXPECT_EQ(link_of(29), 32);
  EXPECT_EQ(text_of(29), "1  Dept   1                    3,00");
  // Item 18 prints nothing any more; item 19 is voided.
  StoreLe<u16>(TBufRecord(3 + 18), 4001);
  TBufRecord(3 + 19)[2] |= TREC_FLAG_VOIDED;
  // The window shows the sale again from item 20 on (as after a key screen switch).
  WM_CrtSelect.set(3 + 20);
  WM_CrtMode.set(CRT_REDRAW);
  CrtTransaction(0);
  ASSERT_EQ(WM_CrtCount.get(), 10);
  EXPECT_EQ(links(0, 10), (std::vector<int>{23, 24, 25, 26, 27, 28, 29, 30, 31, 32}));

  // Up to the first stored line, then earlier records one by one.
  for (int i = 0; i < 9; ++i) Press({UP});
  EXPECT_EQ(WM_CrtMode.get(), CRT_BROWSE);
  EXPECT_EQ(WM_CrtSelect.get(), 23);  // the top line's link when browsing began
  EXPECT_EQ((std::vector<int>{WM_CrtTop.get(), WM_CrtCursor.get(), WM_CrtLink.get()}),
            (std::vector<int>{0, 0, 23}));
  Press({UP});
  EXPECT_EQ(WM_CrtCount.get(), 11);
  EXPECT_EQ(link_of(0), 22);
  EXPECT_EQ(text_of(0), "1  Dept   1                    2,0<");  // the void's mark
  Press({UP});  // record 21 prints nothing: record 20 comes in front
  EXPECT_EQ(WM_CrtCount.get(), 12);
  EXPECT_EQ(links(0, 3), (std::vector<int>{20, 22, 23}));
  EXPECT_EQ(text_of(0), "1  Dept   1                    1,80");
  EXPECT_EQ(WM_CrtLink.get(), 20);
  EXPECT_TRUE(highlighted(0));

  // Page up fetches a page of earlier records; page down to the end puts the cursor on the
  // last line.
  Press({PAGE_UP});
  EXPECT_EQ(WM_CrtCount.get(), 12 + 17);  // records 3-19 but 21
  EXPECT_EQ(link_of(0), 3);
  for (int i = 0; i < 3; ++i) Press({PAGE_DOWN});
  EXPECT_EQ(WM_CrtTop.get() + WM_CrtCursor.get(), WM_CrtCount.get() - 1);
  EXPECT_EQ(WM_CrtLink.get(), 32);
  EXPECT_TRUE(highlighted(WM_CrtCursor.get()));
  // The next key shows the sale again.
  Press({CLEAR});
  EXPECT_EQ(WM_CrtMode.get(), CRT_SALE);
}

TEST_F(TextWindow, BrightnessModeStepsTheBacklightAndTheClearKeyLeavesIt) {
  const std::filesystem::path file = root_ / BACKLIGHT_PATH;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "45";  // level 4 of the larger screens
  auto backlight = [&] {
    std::ifstream in(file);
    int v = 0;
    in >> v;
    return v;
  };
  // In lock R the cursor keys browse; in X the first one starts the brightness mode.
  Press({DOWN});
  EXPECT_EQ(WM_CrtMode.get(), CRT_SALE);
  LockPosition.set(LOCK_X);
  Press({DOWN});
  EXPECT_EQ(WM_CrtMode.get(), CRT_BRIGHTNESS);
  EXPECT_EQ(backlight(), 45);
  Press({DOWN});
  EXPECT_EQ(backlight(), 30);
  Press({UP, PAGE_UP});
  EXPECT_EQ(backlight(), 60);
  Press({30, DEPT_1});  // swallowed
  EXPECT_EQ(WM_CrtMode.get(), CRT_BRIGHTNESS);
  EXPECT_EQ(WM_TransState.get(), 0);
  // The clear key leaves it and clears the entry's state as always.
  WM_MultiplyCount.set(1);
  Press({CLEAR});
  EXPECT_EQ(WM_CrtMode.get(), CRT_SALE);
  EXPECT_EQ(WM_MultiplyCount.get(), 0);
  EXPECT_EQ(backlight(), 60);
}

// --- Status buttons and the entry ---------------------------------------------------------------

TEST_F(TextWindow, TheStatusButtonsShowReceiptHoldPriceLevelAndLock) {
  // Each button is compared with the button drawn with the text it must show.
  auto button = [](int i) {
    const int x = static_cast<int>(X_POS_4) + 3 + 122 * i, y = static_cast<int>(Y_POS_4) + 93;
    std::vector<std::uint32_t> p;
    for (int dy = 0; dy < 24; ++dy)
      for (int dx = 0; dx < 115; ++dx) p.push_back(RgbAt(x + dx, y + dy));
    return p;
  };
  struct Case {
    u8 receipt, level, lock;
    u16 hold;
    const char *receipt_text, *mark;
  };
  for (const Case& c :
       {Case{1, 0, LOCK_R, 0, "Receipt On", "    R"}, Case{0, 9, LOCK_X, 0, "Receipt Off", " 10 X"},
        Case{1, 1, LOCK_Z, 0, "Receipt On", "  2 Z"},
        Case{1, 150, LOCK_R, 0, "Receipt On", " xx R"},
        Case{1, 0, LOCK_M, 7, "Receipt On", "H   M"}}) {
    SCOPED_TRACE(c.mark);
    WM_ReceiptOnDefault.set(c.receipt);
    WM_PriceLevel.set(c.level);
    LockPosition.set(c.lock);
    WM_HoldFlags.set(c.hold);
    for (int i : {0, 3}) DisplayInfo(i, nullptr);
    CrtStatus();
    const auto receipt = button(0), mark = button(3);
    DisplayInfo(0, c.receipt_text);
    DisplayInfo(3, c.mark);
    EXPECT_EQ(receipt, button(0));
    EXPECT_EQ(mark, button(3));
  }
  WM_HoldFlags.set(0);
}

TEST_F(TextWindow, TheLastFactorBecomesTheEntryAsTyped) {
  struct Case {
    std::vector<const char*> factors;
    const char* entry;
    const char* quantity;  // the quantity of the factors before, or null (none)
  };
  for (const Case& c :
       {Case{{"3"}, "3", nullptr}, Case{{"1.5"}, "1.5", nullptr}, Case{{"0.25"}, "0.25", nullptr},
        Case{{"2", "150"}, "150", "2"}, Case{{"2", "3", "4"}, "4", "6"}}) {
    SCOPED_TRACE(c.entry);
    for (std::size_t i = 0; i < c.factors.size(); ++i) WM_Factors.set(i, num(c.factors[i]));
    WM_MultiplyCount.set(static_cast<u8>(c.factors.size()));
    CrtCheckEntry();
    const std::string e(reinterpret_cast<const char*>(E_Buf.ptr()) + 64 - WM_EntryLen.get(),
                        WM_EntryLen.get());
    EXPECT_EQ(e, c.entry);
    ASSERT_EQ(GetEntry(), 1);
    EXPECT_EQ(str(LoadBcd(WM_EntryBcd)), c.entry);
    EXPECT_EQ(WM_MultiplyCount.get(), c.factors.size() - 1);
    if (c.quantity != nullptr) {
      EXPECT_EQ(str(LoadBcd(WM_ItemQtyBcd)), c.quantity);
    }
    ClearEntry();
    WM_MultiplyCount.set(0);
  }
}

// --- Pick lists --------------------------------------------------------------------------------

TEST_F(TextWindow, TheDepartmentListPagesAndADigitSellsWithTheQuantityTypedBefore) {
  SetOption(OPT_MENU_CAPTION_A, false);  // lists in the window
  Press({'0', DEPT_BY_NUMBER});
  EXPECT_EQ(WM_CrtMode.get(), 5000);
  EXPECT_EQ(text_of(0), std::string(" \x1F") + "Dept");  // more follow
  EXPECT_EQ(Shown(), (Lines{"Dept   1", "Dept   2", "Dept   3", "Dept   4", "Dept   5", "Dept   6",
                            "Dept   7", "Dept   8", "Dept   9"}));
  EXPECT_EQ(links(1, 4), (std::vector<int>{5001, 5002, 5003}));
  Press({PAGE_DOWN});
  EXPECT_EQ(text_of(0), std::string("\x1E\x1F") + "Dept");
  EXPECT_EQ(Shown().front(), "Dept  10");
  Press({PAGE_UP});
  EXPECT_EQ(Shown().front(), "Dept   1");
  // The cursor runs down the page and on to the next.
  for (int i = 0; i < 9; ++i) Press({DOWN});
  EXPECT_EQ(Shown().front(), "Dept  10");
  EXPECT_EQ(WM_CrtCursor.get(), 1);
  Press({UP});
  EXPECT_EQ(Shown().front(), "Dept   1");
  EXPECT_EQ(WM_CrtCursor.get(), 9);
  // The last page: 50 departments, 46-50.
  for (int i = 0; i < 6; ++i) Press({PAGE_DOWN});
  EXPECT_EQ(Shown(), (Lines{"Dept  46", "Dept  47", "Dept  48", "Dept  49", "Dept  50"}));
  EXPECT_EQ(text_of(0), std::string("\x1E ") + "Dept");
  // Paging ran no key: only the opening key reached its owner.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].code, DEPT_BY_NUMBER);
  Press({CLEAR});
  EXPECT_EQ(WM_CrtMode.get(), CRT_SALE);

  // 2 x 1,50 x, then the list: "3" sells two of department 3 at 1,50.
  calls.clear();
  Press({'2', MULTIPLY, '1', '5', '0', MULTIPLY, '0', DEPT_BY_NUMBER, '3'});
  ASSERT_EQ(ErrorNumber.get(), 0);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().owner, "DeptProcessing");
  EXPECT_EQ(calls.back().code, 5003);
  EXPECT_EQ(WM_CrtMode.get(), CRT_SALE);
  EXPECT_EQ(text_of(WM_CrtCount.get() - 1), "2  Dept   3                    3,00");

  // The list's own key selects the highlighted line.
  calls.clear();
  Type("150");
  Press({MULTIPLY, '0', DEPT_BY_NUMBER, DOWN, DEPT_BY_NUMBER});
  EXPECT_EQ(calls.back().code, 5002);
  EXPECT_EQ(text_of(WM_CrtCount.get() - 1), "1  Dept   2                    1,50");
}

TEST_F(TextWindow, TheModeAndReportSectionListsRunTheirChoice) {
  SetOption(OPT_MENU_CAPTION_A, false);
  AM_ClerkCount.set(10);  // clerk 1 may take every mode
  InitClerk();
  KeyCode.set(10);  // the lock-mode key without an entry
  ASSERT_EQ(ChangeLockMode(0), 1);
  EXPECT_EQ(WM_CrtMode.get(), 17);
  EXPECT_EQ(text_of(0), "  Function Mode");
  EXPECT_EQ(Shown(), (Lines{"-- R --", "-- X --", "-- Z --", "-- M --", "-- P --", "Service Center",
                            "Power Off?"}));
  Press({'3'});
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(LockPosition.get(), LOCK_Z);
  EXPECT_EQ(WM_CrtMode.get(), CRT_SALE);
  // A department number beyond the lists sells that department: no list opens.
  EXPECT_EQ(CrtSelection(6000, 0), 0);

  // A file's records: the tenders, whose line runs its key; the current tender stays.
  InitTender();
  WM_TenderNo.set(2);
  ASSERT_EQ(ReadTender(), 1);
  ASSERT_EQ(CrtSelection(700, 0), 1);
  EXPECT_EQ(text_of(0), "  " + std::string(TmLabel(23)));
  EXPECT_EQ(Shown().front(), "Tender 1");
  EXPECT_EQ(link_of(2), 702);
  EXPECT_EQ(WM_TenderNo.get(), 2);
  calls.clear();
  Press({'1'});
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].code, 701);
  Press({CLEAR});

  // The report sections that exist, with their numbers; a digit runs the system report (code
  // 14) of that section.
  ASSERT_EQ(CrtSelection(14, 0), 1);
  const Lines sections = Shown();
  ASSERT_GE(sections.size(), 3u);
  EXPECT_EQ(sections[0], "Total Sales" + std::string(19, ' ') + "(1)");
  EXPECT_EQ(sections[2], "Departments" + std::string(19, ' ') + "(3)");
  calls.clear();
  Press({'3'});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].owner, "GetSysReport");
  EXPECT_EQ(calls[0].code, 14);
  EXPECT_EQ(WM_CrtMode.get(), CRT_SALE);
}

TEST_F(TextWindow, TheLetterSearchAndTheTextSearchChooseTheLines) {
  SetOption(OPT_MENU_CAPTION_A, false);
  AM_DeptCount.set(4);
  Name(1, "Dog");
  Name(2, "Bat");
  Name(3, "duck");
  Name(4, "Bee");
  SetOption(OPT_LETTER_SEARCH, true);
  Press({'0', DEPT_BY_NUMBER});
  EXPECT_EQ(Shown(), Lines{});  // the "A" page is empty: the title alone
  EXPECT_EQ(text_of(0), std::string("\x1E\x1F") + "Dept");
  Press({PAGE_DOWN});
  EXPECT_EQ(Shown(), (Lines{"Bat", "Bee"}));
  Press({PAGE_DOWN});
  EXPECT_EQ(Shown(), (Lines{"Dog", "duck"}));
  Press({PAGE_DOWN});
  EXPECT_EQ(Shown(), (Lines{"Dog", "duck"}));
  Press({PAGE_UP});  // back to the start
  EXPECT_EQ(Shown(), Lines{});
  Press({CLEAR});
  SetOption(OPT_LETTER_SEARCH, false);

  // The text search: up to three letters begin the name, more stand anywhere in it.
  Name(1, "COLA");
  Name(2, "COCOA");
  Name(3, "HOT COCOA");
  Name(4, "TEA CO");
  SetOption(OPT_TEXT_ENTRY_KEYS, true);
  struct Case {
    const char* typed;
    bool any_case;
    Lines shown;
  };
  for (const Case& c :
       {Case{"CO", false, {"COLA", "COCOA"}}, Case{"COCO", false, {"COCOA", "HOT COCOA"}},
        Case{"coco", false, {}}, Case{"coco", true, {"COCOA", "HOT COCOA"}}}) {
    SCOPED_TRACE(c.typed);
    SetOption(OPT_SEARCH_ANY_CASE, c.any_case);
    ClearEntry();
    for (const char* p = c.typed; *p != 0; ++p) CheckEntry(static_cast<u8>(*p));
    KeyCode.set(DEPT_BY_NUMBER);
    ASSERT_EQ(CrtSelection(DEPT_BY_NUMBER, 0), 1);
    EXPECT_EQ(Shown(), c.shown);
    CrtCheck(0);
    EXPECT_EQ(WM_CrtMode.get(), CRT_SALE);
  }
  // Digits alone open no list: they are the number of the key.
  ClearEntry();
  CheckEntry('7');
  EXPECT_EQ(CrtSelection(DEPT_BY_NUMBER, 0), 0);
  EXPECT_EQ(WM_CrtMode.get(), CRT_SALE);
}

TEST_F(TextWindow, AListWithoutEntriesShowsItsTitleAndItsEmptyLinesSellNothing) {
  SetOption(OPT_MENU_CAPTION_A, false);
  InitPlu();  // factory PLUs: all of department 1
  Press({'7', DEPT_BY_NUMBER});
  EXPECT_EQ(WM_CrtMode.get(), 5007);
  EXPECT_EQ(text_of(0), "  Dept   7");
  EXPECT_EQ(Shown(), Lines{});
  calls.clear();
  Press({'1', DEPT_BY_NUMBER});
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(WM_CrtMode.get(), 5007);
  Press({CLEAR});
  // Department 1's PLUs, paged through the PLU file.
  Press({'1', DEPT_BY_NUMBER});
  EXPECT_EQ(WM_CrtMode.get(), 5001);
  EXPECT_EQ(Shown().front(), "PLU1");
  EXPECT_EQ(link_of(1), 10001);
  Press({PAGE_DOWN});
  EXPECT_EQ(Shown().front(), "PLU10");
  Press({PAGE_UP});
  EXPECT_EQ(Shown().front(), "PLU1");
}

TEST_F(TextWindow, ThePopUpFormFillsTheMenuAndATouchedEntrySells) {
  // Factory settings: lists are pop-up menus of 2 columns of 7 rows on model 4.
  Press({'0', DEPT_BY_NUMBER});
  EXPECT_EQ(MenuMode, 5000);
  EXPECT_EQ(MenuKeyCode, DEPT_BY_NUMBER);
  EXPECT_EQ(WM_CrtMode.get(), CRT_SALE);
  EXPECT_EQ(M_col, 2);
  EXPECT_EQ((std::vector<u16>(MenuKeys, MenuKeys + 15)),
            (std::vector<u16>{5001, 5002, 5003, 5004, 5005, 5006, 5007, 5008, 5009, 5010, 5011,
                              5012, 5013, 5014, 0}));
  Press({PAGE_DOWN});
  EXPECT_EQ(MenuKeys[0], 5015);
  EXPECT_EQ(MenuIndex, 15u);
  // A touch on entry 3 of the page (key 179) comes as the list's key with its number.
  Type("275");
  MenuSelection = 3;
  Press({DEPT_BY_NUMBER});
  MenuSelection = 0;
  EXPECT_EQ(calls.back().code, 5017);
  EXPECT_EQ(MenuMode, 0);
  EXPECT_EQ(text_of(WM_CrtCount.get() - 1), "1  Dept  17                    2,75");
}

TEST_F(TextWindow, ThePopUpRowsFollowTheModelAndTheMenuOptions) {
  struct Case {
    int model;
    std::vector<int> options;
    int lines, columns;
  };
  const Case cases[] = {
      {4, {}, 15, 2},
      {10, {}, 19, 2},
      {9, {}, 17, 2},
      {16, {}, 17, 2},
      {4, {OPT_MENU_ONE_COLUMN}, 8, 1},
      {4, {OPT_MENU_7_COLUMNS, OPT_MENU_3_COLUMNS}, 50, 7},
      {4, {OPT_MENU_6_COLUMNS}, 43, 6},
      {4, {OPT_MENU_5_COLUMNS, OPT_MENU_ROW_DOWN}, 31, 5},
      {10, {OPT_MENU_4_COLUMNS, OPT_MENU_2ROWS_DOWN}, 29, 4},
      {4, {OPT_MENU_3_COLUMNS, OPT_MENU_ROW_DOWN, OPT_MENU_2ROWS_DOWN}, 13, 3},
  };
  const int all[] = {OPT_MENU_ONE_COLUMN, OPT_MENU_3_COLUMNS, OPT_MENU_4_COLUMNS,
                     OPT_MENU_5_COLUMNS,  OPT_MENU_6_COLUMNS, OPT_MENU_7_COLUMNS,
                     OPT_MENU_ROW_DOWN,   OPT_MENU_2ROWS_DOWN};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    AM_TermModel.set(static_cast<u8>(c.model));
    for (int o : all) SetOption(o, false);
    for (int o : c.options) SetOption(o, true);
    EXPECT_EQ(GetMenuLines(), c.lines);
    EXPECT_EQ(M_col, c.columns);
  }
  // Guest-check lists take their own column count.
  AM_TermModel.set(4);
  for (int o : all) SetOption(o, false);
  SetParam(P_CHECK_MENU_COLUMNS, 3);
  CrtMenu(249, 0);
  EXPECT_EQ(GetMenuLines(), 22);
  EXPECT_EQ(M_col, 3);
}

}  // namespace
