// Touch input of the register screen: every drawn key's centre and outermost pixels hit its
// number on every model, screen size, screen type and pop-up menu; presses deliver a key
// once; the info buttons and the order list act once a press; the key screen follows the
// keyboard level.
#include "app/output/touch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/hw_mlinux.h"
#include "app/engine/dispatch.h"
#include "app/engine/keyboard.h"
#include "tests/output/touch_fixture.h"

namespace {

// --- Hit-testing -------------------------------------------------------------------------------

TEST_F(TouchScreen, EveryDrawnKeyHitsItsNumberToItsEdges) {
  struct Screen {
    int model, w, h;
  };
  // Models 14 to 16 are the 1024-pixel screens (their extra keys need the room); model 10
  // has a screen of 768 lines.
  std::vector<Screen> screens;
  for (int model : {4, 6, 9})
    for (Screen s : {Screen{0, 800, 600}, Screen{0, 1024, 600}, Screen{0, 1024, 768}})
      screens.push_back({model, s.w, s.h});
  screens.push_back({10, 1024, 768});
  for (int model : {14, 15, 16})
    for (int h : {600, 768}) screens.push_back({model, 1024, h});

  std::vector<std::string> misses;
  int checked = 0;
  std::string where;
  auto hits = [&](int k) {
    KeyRect r{};
    if (!key_rect(k, r)) return;
    ++checked;
    // The centre and the key's outermost pixels: a touch on its last column or row is
    // still this key, not the neighbour.
    const int right = r.x + r.w - 1, bottom = r.y + r.h - 1;
    const struct {
      const char* name;
      int x, y;
    } points[] = {{"centre", r.x + r.w / 2, r.y + r.h / 2},
                  {"top left", r.x, r.y},
                  {"top right", right, r.y},
                  {"bottom left", r.x, bottom},
                  {"bottom right", right, bottom}};
    for (const auto& p : points) {
      const int got = GetKeyPos(p.x, p.y);
      if (got != k)
        misses.push_back(where + ": key " + std::to_string(k) + " " + p.name + " gave " +
                         std::to_string(got));
    }
  };
  SetOption(OPT_TEXT_ENTRY_KEYS, true);  // the menus have their search button
  std::fill(std::begin(MenuKeys), std::end(MenuKeys), u16{1});
  for (const Screen& s : screens)
    for (int type : {0, 1}) {
      AM_TermModel.set(static_cast<u8>(s.model));
      SetOption(OPT_SCREEN_TYPE, type != 0);
      VGA.width = static_cast<u16>(s.w);
      VGA.height = static_cast<u16>(s.h);
      POS_KeySize();
      where = "model " + std::to_string(s.model) + " " + std::to_string(s.w) + "x" +
              std::to_string(s.h) + " type " + std::to_string(type);
      MenuDown = 0;
      for (int k = 1; k <= P_key; ++k) hits(k);
      if (GetKeyPos(static_cast<int>(X_POS_3) + 244, static_cast<int>(Y_POS_3) + 45) != 172)
        misses.push_back(where + ": the entry box");
      for (int by_rows : {0, 1})
        for (int columns = 1; columns <= 7; ++columns) {
          SetOption(OPT_MENU_BY_ROWS, by_rows != 0);
          M_col = static_cast<u16>(columns);
          MenuDown = 4;  // both arrows
          where = where.substr(0, where.find(" menu")) + " menu " + std::to_string(columns) +
                  (by_rows != 0 ? " by rows" : " by columns");
          for (int k = 173; k <= 239; ++k)
            if (k != 176) hits(k);
          // The keys the menu leaves free are hit; those under it are not.
          for (int k = 1; k <= P_key; ++k) {
            if (KeyUnderMenu(k) == 0) {
              hits(k);
              continue;
            }
            KeyRect r{};
            if (key_rect(k, r) && GetKeyPos(r.x + r.w / 2, r.y + r.h / 2) == k)
              misses.push_back(where + ": key " + std::to_string(k) + " under the menu was hit");
          }
        }
      MenuDown = 0;
    }
  std::string shown;
  for (std::size_t i = 0; i < misses.size() && i < 10; ++i) shown += misses[i] + "\n";
  EXPECT_TRUE(misses.empty()) << misses.size() << " misses of " << checked << ":\n" << shown;
  EXPECT_GT(checked, 10000);
}

TEST_F(TouchScreen, AMenuEntryStandsOnlyWithAFunctionBehindIt) {
  MenuDown = 1;
  M_col = 2;
  MenuKeys[180 - 177] = 1601;
  const KeyRect bar = menu_rect();
  struct Case {
    int key;  // the point: this key's centre (0: the bar left of its buttons)
    int hit;
  };
  for (const Case& c : {Case{177, 177}, Case{178, 0}, Case{180, 180}, Case{0, 176}}) {
    SCOPED_TRACE(c.key);
    const ScreenPoint p = c.key != 0 ? Centre(c.key) : ScreenPoint{bar.x + 20, bar.y + 20};
    EXPECT_EQ(GetKeyPos(p.x, p.y), c.hit);
  }
  // Without the arrows in the caption the bar has no arrow buttons: their place is the bar.
  const ScreenPoint down = Centre(173);
  EXPECT_EQ(GetKeyPos(down.x, down.y), 176);
  MenuDown = 3;
  EXPECT_EQ(GetKeyPos(down.x, down.y), 173);
}

// --- Presses
// ---------------------------------------------------------------------------------------

// Each step is a press at a key's centre ('p'), a press beside the keys ('b'), a press on the
// screen's last column ('e'), a poll with the finger where it is ('h') or the release ('r').
struct Step {
  char what;
  int key;
};

TEST_F(TouchScreen, APressDeliversItsKeyOnceAndTheReleaseNothing) {
  struct Case {
    const char* name;
    bool slide_releases;  // option 297
    std::vector<Step> steps;
    std::vector<int> delivered;
  };
  const Case cases[] = {
      {"a tap", false, {{'p', 17}, {'r', 0}}, {17}},
      {"held for a while", false, {{'p', 17}, {'h', 0}, {'h', 0}, {'r', 0}}, {17}},
      {"slid onto another key", false, {{'p', 17}, {'p', 18}, {'h', 0}, {'r', 0}}, {17}},
      {"slid with option 297: the first released, the second pressed",
       true,
       {{'p', 17}, {'p', 18}, {'h', 0}, {'r', 0}},
       {17, 18}},
      {"slid off and back", false, {{'p', 17}, {'b', 0}, {'p', 17}, {'r', 0}}, {17}},
      {"from beside the keys onto one", false, {{'b', 0}, {'p', 31}, {'r', 0}}, {31}},
      {"the last column lifts the finger",
       false,
       {{'p', 17}, {'e', 0}, {'p', 18}, {'r', 0}},
       {17, 18}},
      {"the entry box", false, {{'p', 172}, {'r', 0}}, {172}},
      // The window waits for its redraw (mode 2, as after a program left without a change):
      // a fresh press wakes it, a finger still on the key whose work set it does nothing.
      {"a press while the window waits for its redraw",
       false,
       {{'2', 0}, {'p', 17}, {'r', 0}},
       {172}},
      {"held while its key's work lets the window wait for its redraw",
       false,
       {{'p', 17}, {'2', 0}, {'h', 0}, {'h', 0}, {'r', 0}},
       {17}},
      {"a fixed key", false, {{'p', 6}, {'r', 0}}, {6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetOption(OPT_SLIDE_RELEASES, c.slide_releases);
    std::vector<int> got;
    ScreenPoint at{0, 0};
    for (const Step& s : c.steps) {
      int r = 0;
      switch (s.what) {
        case 'p':
          at = s.key == 172
                   ? ScreenPoint{static_cast<int>(X_POS_3) + 100, static_cast<int>(Y_POS_3) + 40}
                   : Centre(s.key);
          r = Touch(at.x, at.y, 1);
          break;
        case 'b':
          at = {400, 700};  // between the fixed block and the grid
          r = Touch(at.x, at.y, 1);
          break;
        case 'e':
          at = {VGA.width - 1, at.y};
          r = Touch(at.x, at.y, 1);
          break;
        case 'h':
          r = Poll();
          break;
        case '2':
          WM_CrtMode.set(2);
          break;
        default:
          r = Touch(at.x, at.y, 0);
          break;
      }
      if (r != 0) got.push_back(r);
    }
    EXPECT_EQ(got, c.delivered);
    EXPECT_EQ(KeyDown, PRESS_NONE);
    WM_CrtMode.set(0);
  }
}

// --- Info buttons and the order list ------------------------------------------------------------

class Buttons : public TouchScreen {
 protected:
  void SetUp() override {
    TouchScreen::SetUp();
    codes_.clear();
    DispatchTrace = [](const char*, u16 code) { codes_.push_back(code); };
  }
  void TearDown() override {
    DispatchTrace = nullptr;
    V_Crt_Lines = 0;
    TouchScreen::TearDown();
  }
  // The middle of info button i (0 receipt, 1 power off on 600-line screens, 2 clerk, 3 lock).
  static ScreenPoint Info(int i) {
    return {static_cast<int>(X_POS_4) + 3 + 122 * i + 61, static_cast<int>(Y_POS_4) + 105};
  }
  static std::vector<u16> codes_;
};
std::vector<u16> Buttons::codes_;

TEST_F(Buttons, TheReceiptAndClerkButtonsRunTheirKeyOnceAPress) {
  struct Case {
    const char* name;
    int option, button;
    bool salespersons, key_held;
    std::vector<u16> codes;
  };
  const Case cases[] = {
      {"receipt button without its option", 0, 0, false, false, {}},
      {"receipt button", OPT_RECEIPT_BUTTON, 0, false, false, {17}},
      {"clerk button without its option", 0, 2, false, false, {}},
      {"clerk button", OPT_CLERK_BUTTON, 2, false, false, {2000}},
      {"clerk button with salespersons", OPT_CLERK_BUTTON, 2, true, false, {3000}},
      {"clerk button while a key is held", OPT_CLERK_BUTTON, 2, false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetOption(OPT_RECEIPT_BUTTON, c.option == OPT_RECEIPT_BUTTON);
    SetOption(OPT_CLERK_BUTTON, c.option == OPT_CLERK_BUTTON);
    SetOption(OPT_SALPER2_RECEIPT, c.salespersons);
    AM_SalPerCount.set(c.salespersons ? 1 : 0);
    codes_.clear();
    ErrorNumber.set(0);  // an error left by the key before would take the next key
    KeyDown = c.key_held ? PRESS_HELD : PRESS_NONE;
    const ScreenPoint p = Info(c.button);
    // Pressed, held and slid within the button: one run.
    EXPECT_EQ(Touch(p.x, p.y, 1), 0);
    Poll();
    Touch(p.x + 5, p.y, 1);
    Touch(p.x + 5, p.y, 0);
    EXPECT_EQ(codes_, c.codes);
    KeyDown = PRESS_NONE;
  }
  // A second press runs the key again.
  SetOption(OPT_RECEIPT_BUTTON, true);
  ErrorNumber.set(0);
  codes_.clear();
  Tap(Info(0).x, Info(0).y);
  Tap(Info(0).x, Info(0).y);
  EXPECT_EQ(codes_, (std::vector<u16>{17, 17}));
}

TEST_F(Buttons, NothingActsWhileTheWarningShows) {
  SetOption(OPT_RECEIPT_BUTTON, true);
  WM_Warning.set(2);
  const ScreenPoint key = Centre(31);
  EXPECT_EQ(Tap(key.x, key.y), 0);
  Tap(Info(0).x, Info(0).y);
  EXPECT_TRUE(codes_.empty());
  WM_Warning.set(0);
  EXPECT_EQ(Tap(key.x, key.y), 31);
}

TEST_F(Buttons, TheLockButtonTakesTheServiceCodeToPAndFromPEndsTheProgram) {
  const ScreenPoint lock = Info(3);
  // Without a clerk who may change the mode the lock stays in R.
  Tap(lock.x, lock.y);
  EXPECT_EQ(LockPosition.get(), LOCK_R);
  for (char c : std::string("7319")) KeyToE_Buf(static_cast<u8>(c));
  Tap(lock.x, lock.y);
  EXPECT_EQ(LockPosition.get(), LOCK_P);
  EXPECT_EQ(WM_EntryLen.get(), 0);
  for (char c : std::string("7319")) KeyToE_Buf(static_cast<u8>(c));
  EXPECT_THROW(Touch(lock.x, lock.y, 1), ProgramExit);
}

TEST_F(Buttons, TheOrderListMovesItsCursorAndPagesAtItsEnds) {
  V_Crt_Lines = 27;
  constexpr int LINES = 40;
  for (int i = 0; i < LINES; ++i) {
    u8* line = WM_CrtLines.ptr() + i * WM_CRT_LINE_SIZE;
    StoreLe<u16>(line, static_cast<u16>(100 + i));
    std::memcpy(line + 2, "ITEM", 4);
  }
  WM_CrtCount.set(LINES);
  WM_CrtTop.set(10);
  WM_CrtCursor.set(26);
  WM_CrtMode.set(0);
  auto row = [](int r) {
    return ScreenPoint{static_cast<int>(X_POS_1) + 100, static_cast<int>(Y_POS_1) + 4 + 15 * r + 7};
  };
  // Another line: the cursor moves there, the window starts a selection at its top line.
  Tap(row(3).x, row(3).y);
  EXPECT_EQ(WM_CrtCursor.get(), 3);
  EXPECT_EQ(WM_CrtLink.get(), 113);
  EXPECT_EQ(WM_CrtMode.get(), 1);
  EXPECT_EQ(WM_CrtSelect.get(), 110);
  EXPECT_TRUE(codes_.empty());
  // The cursor's own line pages (the window's page keys, which reach no key's owner): the
  // first line up to the first stored line, the last visible line down to the last page.
  Tap(row(3).x, row(3).y);
  Tap(row(0).x, row(0).y);
  EXPECT_EQ(WM_CrtTop.get(), 10);
  Tap(row(0).x, row(0).y);
  EXPECT_EQ(WM_CrtTop.get(), 0);
  Tap(row(26).x, row(26).y);
  EXPECT_EQ(WM_CrtCursor.get(), 26);
  Tap(row(26).x, row(26).y);
  EXPECT_EQ(WM_CrtTop.get(), LINES - 27);
  EXPECT_TRUE(codes_.empty());
  // Below the last line the cursor stops at the last line.
  WM_CrtTop.set(10);
  WM_CrtCount.set(15);
  Tap(row(20).x, row(20).y);
  EXPECT_EQ(WM_CrtCursor.get(), 4);
}

// --- The key screen
// --------------------------------------------------------------------------------

TEST_F(TouchScreen, TheKeyScreenFollowsTheKeyboardLevel) {
  // Key 31 of key screen 2 has a red face.
  u8* record = KeyRecordPtr(2, 31);
  ASSERT_NE(record, nullptr);
  std::memset(record, 0, KEY_RECORD_SIZE);
  record[0] = 3;
  StoreLe<u16>(record + 3, CRT_RED);
  const ScreenPoint k31 = Centre(31);
  const std::uint32_t face_before = RgbAt(k31.x, k31.y);

  WM_KbLayout.set(2);
  ErrorNumber.set(1);  // not while an error waits
  POS_Check();
  EXPECT_EQ(KeyScreen, 0);
  ErrorNumber.set(0);
  WM_ProgNumber.set(5);  // nor in programming
  POS_Check();
  EXPECT_EQ(KeyScreen, 0);
  WM_ProgNumber.set(0);
  WM_CrtSelect.set(0);
  POS_Check();
  EXPECT_EQ(KeyScreen, 2);
  // The transaction is shown again, from the first item record of the empty window.
  EXPECT_EQ(WM_CrtSelect.get(), 3);
  EXPECT_EQ(WM_CrtMode.get(), 0);
  EXPECT_NE(RgbAt(k31.x, k31.y), face_before);

  // A level without a key screen of its own: switched to once.
  WM_KbLayout.set(9);
  WM_CrtSelect.set(0);
  POS_Check();
  EXPECT_EQ(WM_CrtSelect.get(), 3);
  WM_CrtSelect.set(0);
  POS_Check();
  EXPECT_EQ(WM_CrtSelect.get(), 0);
  EXPECT_EQ(KeyScreen, 2);
}

}  // namespace
