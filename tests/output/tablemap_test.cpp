// Table maps on the factory screen (model 4, 1024 x 768, 100 tables): the default grids and
// the map files, the map view with its tabs, the editor of program 200 (dragging, the
// pool, numbering on the keypad) and opening a table, all through touches in the event
// pipe. The golden picture of map 1 of two was looked at by eye when it was made: the grey
// screen, five rows of ten teal boxes framed in black with their numbers 1 to 50 at their
// top left, and the bar with tab "Table Map# 1" dark (the map shown), tab 2 teal and Exit.
#include "app/output/tablemap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/am_guest.h"
#include "app/core/params.h"
#include "app/engine/dispatch.h"
#include "app/output/crt.h"
#include "tests/output/touch_fixture.h"

namespace {

namespace fs = std::filesystem;

// Where things are: the box of the table in slot s of a default grid, the bar's keys.
ScreenPoint grid_box(int s) {
  return {4 + 80 * (s % 10), 4 + 59 * (s / 10)};
}
constexpr ScreenPoint TAB_1{40, 734}, TAB_2{120, 734}, POOL{680, 734}, EXIT{760, 734};

class TableMaps : public TouchScreen {
 protected:
  void SetUp() override {
    TouchScreen::SetUp();
    Reset();
  }
  void TearDown() override {
    Reset();
    WM_ProgNumber.set(0);
    WM_CrtMode.set(0);
    TouchScreen::TearDown();
  }
  static void Reset() {
    ActiveMap = ActiveTable = MapChanged = MapType = 0;
    TableDown = X_Table = Y_Table = 0;
    std::memset(Table_Map, 0, sizeof Table_Map);
  }
  // The numbers of the used slots, in slot order.
  static std::vector<int> Numbers() {
    std::vector<int> n;
    for (int s = 0; s < MAP_SLOTS; ++s)
      if (const MapTable t = GetMapTable(s); t.flag != 0)
        n.push_back(static_cast<int>(BcdDWord(t.number)));
    return n;
  }
  static std::vector<int> Range(int first, int last) {
    std::vector<int> n;
    for (int i = first; i <= last; ++i) n.push_back(i);
    return n;
  }
  // The map view as the table key (1300) calls it, in program `prog`; the finger that
  // called it lifted.
  void Show(int maps, u8 prog = 0) {
    SetParam(P_TABLE_MAPS, static_cast<u8>(maps));
    WM_ProgNumber.set(prog);
    KeyCode.set(1300);
    ASSERT_EQ(POS_DisplayMap(0, 0), 1);
    Touch(500, 300, 0);
  }
  // A box drawn at (x, y): its inside in the colour of a table that is not open, its frame
  // black.
  static bool BoxAt(ScreenPoint p) {
    return RgbAt(p.x + 40, p.y + 35) == RgbOf(INFO_COLOR) &&
           RgbAt(p.x, p.y + 30) == RgbOf(CRT_BLACK) &&
           RgbAt(p.x + 66, p.y + 30) == RgbOf(CRT_BLACK);
  }
  static bool Background(ScreenPoint p) { return RgbAt(p.x, p.y) == RgbOf(CRT_COLOR); }
  std::vector<unsigned char> MapFile(int n) {
    return ReadFileBytes(root_.sd() / ("jmap" + std::to_string(n) + ".map"));
  }
};

// The default grid gives each map its share of the tables, at most 90, 10 a row, and is
// written at once.
TEST_F(TableMaps, DefaultGridsShareTheTablesAmongTheMaps) {
  struct Case {
    int tables, maps, map, count, first;
  } cases[] = {
      {100, 3, 0, 34, 1}, {100, 3, 1, 34, 35}, {100, 3, 2, 32, 69}, {100, 3, 3, 0, 0},
      {100, 1, 0, 90, 1}, {10, 8, 4, 2, 9},    {10, 8, 5, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tables << " tables, " << c.maps << " maps, map " << c.map);
    fs::remove(root_.sd() / ("jmap" + std::to_string(c.map + 1) + ".map"));
    AM_TableCount.set(static_cast<u16>(c.tables));
    SetParam(P_TABLE_MAPS, static_cast<u8>(c.maps));
    Load_Map(c.map);
    EXPECT_EQ(Numbers(), c.count == 0 ? std::vector<int>{} : Range(c.first, c.first + c.count - 1));
    EXPECT_EQ(MapFile(c.map + 1).size(), static_cast<std::size_t>(c.count) * TABLE_RECORD_SIZE);
    for (int s : {0, 9, 10, 31}) {
      if (s >= c.count) continue;
      const MapTable t = GetMapTable(s);
      EXPECT_EQ(t.x, grid_box(s).x) << "slot " << s;
      EXPECT_EQ(t.y, grid_box(s).y) << "slot " << s;
    }
  }
}

// A map file is taken as it stands (an empty record skipped) and not rewritten; program 202
// empties every map and 201 writes the default grids again, both only in lock P.
TEST_F(TableMaps, MapFilesAreReadAndRewrittenByTheMapPrograms) {
  SetParam(P_TABLE_MAPS, 2);
  std::vector<unsigned char> file(3 * TABLE_RECORD_SIZE, 0);
  StoreLe<u16>(file.data(), 1);
  StoreLe<u16>(file.data() + 2, 100);
  StoreLe<u16>(file.data() + 4, 200);
  file[7] = 0x07;  // number 7
  StoreLe<u16>(file.data() + 2 * TABLE_RECORD_SIZE, 1);
  file[2 * TABLE_RECORD_SIZE + 7] = 0x09;
  const fs::path map1 = root_.sd() / "jmap1.map";
  std::ofstream(map1, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), 45);
  Load_Map(0);
  EXPECT_EQ(Numbers(), (std::vector<int>{7, 9}));
  EXPECT_EQ(GetMapTable(0).x, 100);
  EXPECT_EQ(GetMapTable(0).y, 200);
  EXPECT_EQ(fs::file_size(map1), 45u);

  struct Case {
    const char* name;
    u8 prog, lock;
    int shown;
    std::size_t map1_size, map2_size;
  } cases[] = {
      {"202 outside lock P", 202, LOCK_R, 0, 45, 0},
      {"202 in lock P", 202, LOCK_P, 1, 0, 0},
      {"201 in lock P", 201, LOCK_P, 1, 50 * TABLE_RECORD_SIZE, 50 * TABLE_RECORD_SIZE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LockPosition.set(c.lock);
    WM_ProgNumber.set(c.prog);
    EXPECT_EQ(POS_DisplayMap(0, 0), c.shown);
    EXPECT_EQ(fs::exists(map1) ? fs::file_size(map1) : 0, c.map1_size);
    EXPECT_EQ(fs::exists(root_.sd() / "jmap2.map") ? fs::file_size(root_.sd() / "jmap2.map") : 0,
              c.map2_size);
    if (c.shown != 0) {
      EXPECT_EQ(WM_ProgNumber.get(), 200) << "the editor goes on";
    }
  }
}

// Two maps in lock R: map 1 shows tables 1-50 on the default grid with both tabs and Exit;
// tab 2 shows tables 51-100; a press beyond the tabs changes nothing.
TEST_F(TableMaps, TheMapViewAndItsTabs) {
  Show(2);
  EXPECT_EQ(WM_CrtMode.get(), 6);
  EXPECT_EQ(WM_CrtList.get(), 1301) << "the table key is recorded as the table balance";
  EXPECT_EQ(Numbers(), Range(1, 50));
  EXPECT_TRUE(BoxAt(grid_box(0)));
  EXPECT_TRUE(BoxAt(grid_box(49)));
  EXPECT_TRUE(Background({44, 4 + 59 * 5 + 35})) << "no sixth row";
  ExpectScreenMatchesGolden("tests/output/golden/tablemap_m4_1024x768.png");
  const std::vector<std::uint32_t> map1 = ScreenRgb();

  Touch(TAB_2.x, TAB_2.y, 1);
  EXPECT_EQ(ActiveMap, 1);
  EXPECT_EQ(C_KeyNo, 2);
  EXPECT_EQ(Numbers(), Range(51, 100));
  EXPECT_EQ(RgbAt(TAB_2.x, TAB_2.y + 20), RgbOf(screen_colour(SLOT_INFO_TEXT)));
  EXPECT_EQ(RgbAt(TAB_1.x, TAB_1.y + 20), RgbOf(INFO_COLOR));
  EXPECT_NE(ScreenRgb(), map1) << "the numbers are those of map 2";
  Touch(TAB_2.x, TAB_2.y, 0);
  const std::vector<std::uint32_t> map2 = ScreenRgb();
  Touch(4 + 80 * 3, TAB_1.y, 1);  // a third tab's place: no such map
  Touch(4 + 80 * 3, TAB_1.y, 0);
  EXPECT_EQ(ActiveMap, 1);
  EXPECT_EQ(ScreenRgb(), map2);
  Touch(TAB_1.x, TAB_1.y, 1);
  Touch(TAB_1.x, TAB_1.y, 0);
  EXPECT_EQ(Numbers(), Range(1, 50));
  EXPECT_EQ(ScreenRgb(), map1);
}

// The table list (kind 249) shows the clerk's map (clerk status bits 2-3) instead of a list
// when maps are set; without maps it is a list again.
TEST_F(TableMaps, TheTableListShowsTheClerksMap) {
  const u16 status = WM_ClerkStatus.get();
  SetParam(P_TABLE_MAPS, 2);
  WM_ClerkStatus.set(static_cast<u16>(1 << 2));
  KeyCode.set(1301);
  EXPECT_EQ(CrtSelection(249, 0), 1);
  EXPECT_EQ(WM_CrtMode.get(), 6);
  EXPECT_EQ(ActiveMap, 1);
  EXPECT_EQ(Numbers(), Range(51, 100));
  EXPECT_TRUE(BoxAt(grid_box(0)));
  CrtClear(0);
  SetParam(P_TABLE_MAPS, 0);
  CrtSelection(249, 0);
  EXPECT_NE(WM_CrtMode.get(), 6);
  WM_ClerkStatus.set(status);
}

// The text window's mode 6 without a map drawn (its redraw to come) leaves the touches to
// the register screen's keys.
TEST_F(TableMaps, WithoutAMapTheKeysTakeTheTouches) {
  SetParam(P_TABLE_MAPS, 2);
  WM_CrtMode.set(6);
  const ScreenPoint key = Centre(2);
  EXPECT_EQ(Touch(key.x, key.y, 1), 2);
  Touch(key.x, key.y, 0);
}

// With one map no tabs are drawn, and the tab zone does nothing.
TEST_F(TableMaps, OneMapHasNoTabs) {
  Show(1);
  EXPECT_EQ(Numbers(), Range(1, 90));
  EXPECT_TRUE(Background(TAB_1));
  EXPECT_TRUE(Background(TAB_2));
  const std::vector<std::uint32_t> before = ScreenRgb();
  Touch(TAB_2.x, TAB_2.y, 1);
  Touch(TAB_2.x, TAB_2.y, 0);
  EXPECT_EQ(ActiveMap, 0);
  EXPECT_EQ(C_KeyNo, 0);
  EXPECT_EQ(ScreenRgb(), before);
}

// Program 200: a box pressed, moved and released takes its new place (the touch point less
// where it was gripped); Exit keeps the changed map in its file and ends the program.
TEST_F(TableMaps, TheEditorMovesABoxAndExitKeepsIt) {
  Show(2, 200);
  Touch(30, 20, 1);  // table 1, gripped at (26, 16)
  EXPECT_EQ(TableDown, 1);
  Touch(330, 220, 1);
  Touch(530, 320, 1);
  Touch(530, 320, 0);
  EXPECT_EQ(TableDown, 0);
  EXPECT_EQ(MapChanged, 1);
  EXPECT_EQ(GetMapTable(0).x, 504);
  EXPECT_EQ(GetMapTable(0).y, 304);
  EXPECT_TRUE(BoxAt({504, 304}));
  EXPECT_TRUE(Background({44, 39})) << "the box left its old place";
  EXPECT_EQ(LoadLe<u16>(MapFile(1).data() + 2), 4) << "saved only at Exit";

  Touch(EXIT.x, EXIT.y, 1);
  EXPECT_EQ(WM_ProgNumber.get(), 0);
  EXPECT_EQ(KeyDown, 2);
  const std::vector<unsigned char> saved = MapFile(1);
  ASSERT_EQ(saved.size(), 50u * TABLE_RECORD_SIZE);
  EXPECT_EQ(LoadLe<u16>(saved.data() + 2), 504);
  EXPECT_EQ(LoadLe<u16>(saved.data() + 4), 304);
}

// A box dropped on the pool button is gone at the redraw that follows; the pool gives a new
// box numbered 0, and the keypad that then opens numbers it.
TEST_F(TableMaps, ThePoolTakesAndGivesBoxes) {
  Show(2, 200);
  Touch(30, 20, 1);
  Touch(POOL.x, POOL.y - 4, 1);
  Touch(POOL.x, POOL.y - 4, 0);  // the box at (654, 714): its centre on the pool
  EXPECT_EQ(GetMapTable(0).flag, 0);
  EXPECT_EQ(Numbers(), Range(2, 50));
  EXPECT_TRUE(Background({44, 39}));

  Touch(POOL.x, POOL.y, 1);
  EXPECT_EQ(TableDown, 1) << "the first free slot";
  Touch(300, 400, 1);
  Touch(300, 400, 0);  // gripped at (34, 30): the box at (266, 370)
  const MapTable t = GetMapTable(0);
  EXPECT_EQ(t.flag, 1);
  EXPECT_EQ(t.x, 266);
  EXPECT_EQ(t.y, 370);
  EXPECT_EQ(BcdDWord(t.number), 0u);
  ASSERT_NE(KeyPadDown & KEYPAD_RIGHT, 0) << "the keypad asks for the number";
  // The keypad on the right half: "1" and "2" in its third row, "=" below.
  Tap(552 + 6 + 33, 299 + 2 * 49 + 22);
  Tap(552 + 6 + 70 + 33, 299 + 2 * 49 + 22);
  Tap(552 + 6 + 100, 495 + 22);
  EXPECT_EQ(KeyPadDown & (KEYPAD_LEFT | KEYPAD_RIGHT), 0);
  EXPECT_EQ(BcdDWord(GetMapTable(0).number), 12u);
  EXPECT_EQ(ActiveTable, 0);
  EXPECT_TRUE(BoxAt({266, 370}));
  EXPECT_TRUE(Background({700, 300})) << "the keypad is gone";
}

// In lock R touching table 12 clears the entry and runs the key that called the map with
// the table number as its entry.
TEST_F(TableMaps, TouchingATableOpensItWithTheCallingKey) {
  static std::vector<std::pair<u16, u32>> codes;
  codes.clear();
  DispatchTrace = [](const char*, u16 code) { codes.push_back({code, WM_EntryNumber.get()}); };
  Show(2);
  Touch(grid_box(11).x + 30, grid_box(11).y + 20, 1);
  DispatchTrace = nullptr;
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.back(), (std::pair<u16, u32>{1301, 12}));
  EXPECT_EQ(KeyDown, 2);
}

}  // namespace
