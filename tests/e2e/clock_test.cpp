// The clock jobs of the running register (model 4, 1024 x 768): the time on info button 1,
// the idle display after P8 x 10 seconds without input (date and time on the board's graphic
// display, the screen saver's one line on a black screen) or the table map of P199, and the
// open-drawer alarm of P107 on the entry line, raised with the board simulator's drawer left
// open and cleared when it is closed.
//
// Texts on the screen are checked against the register's own font (the built-in 8 x 16
// glyphs); the date on the board's display against Python's datetime for the register's
// clock, which the test reads from the same root.
#include "common/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "app/core/options.h"
#include "app/core/params.h"
#include "sim/lib/board_client.h"
#include "tests/support/keyed_register.h"
#include "tests/support/screen.h"

namespace {

constexpr int W = 1024, H = 768;
constexpr std::uint32_t BLACK = 0x000000, WHITE = 0xFFFFFF;

// Where the factory screen of model 4 puts info button 1's text and the entry box's lines.
struct Places {
  int clock_x, clock_y;
  int entry_x, entry_y0, entry_y1;
};
Places places() {
  const ScreenPoint a3 = AreaOrigin(3), a4 = AreaOrigin(4);
  // Info buttons 122 pixels apart from X_POS_4 + 3, their text 9 in and 5 down.
  return {a4.x + 3 + 122 + 9, a4.y + 98, a3.x + 5, a3.y + 10, a3.y + 55};
}

// The register's time text of a moment: "hh:mm:ss", a leading zero of the hour blank.
std::string time_text(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char s[16];
  std::snprintf(s, sizeof s, "%2d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return s;
}

// The weekday in nine places, a blank and the date, by Python's datetime.
std::string python_date(std::time_t t) {
  const std::string cmd =
      "/usr/bin/python3 -c \"import datetime,sys; "
      "d=datetime.datetime.fromtimestamp(int(sys.argv[1]));"
      " print('%-9s %2d-%2d-%d' % (d.strftime('%A'), d.day, d.month, d.year))\" " +
      std::to_string(t);
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[64];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Upper case and no trailing blanks: as the board simulator reads its graphic display back.
std::string as_read_back(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class Clock : public KeyedRegister {
 protected:
  std::vector<std::uint32_t> Shot() { return FbShot(root_, W, H, TIMEOUT_MS); }
  // Waits until `want` holds for a moment t of the register's clock read around it (the
  // second before the first reading up to the second reading); the picture in `kept`.
  template <class F>
  bool ShownAtSomeTime(F want, std::vector<std::uint32_t>* kept = nullptr) {
    return WaitFor(
        [&] {
          const std::time_t t0 = ClockCalendar();
          const auto rgb = Shot();
          const std::time_t t1 = ClockCalendar();
          if (rgb.empty()) return false;
          if (kept != nullptr) *kept = rgb;
          for (std::time_t t = t0 - 1; t <= t1; ++t)
            if (want(rgb, t)) return true;
          return false;
        },
        TIMEOUT_MS);
  }
  // Whether info button 1 shows the time t.
  bool TimeOnButtonOne(const std::vector<std::uint32_t>& shot, std::time_t t) const {
    std::string text = time_text(t);
    text.resize(12, ' ');
    const std::uint32_t face = shot[(at_.clock_y - 3) * W + at_.clock_x - 7];
    return TextAt(shot, W, at_.clock_x, at_.clock_y, text, face);
  }
  // Waits until the screen satisfies `want`, the last picture taken in `shot`.
  template <class F>
  bool ShotWhen(std::vector<std::uint32_t>& shot, F want, int timeout_ms = TIMEOUT_MS) {
    return WaitFor(
        [&] {
          shot = Shot();
          return !shot.empty() && want(shot);
        },
        timeout_ms);
  }
  void Touch(ScreenPoint p) { TouchAt(root_, {p}, TIMEOUT_MS); }
  // Starts the register with `maps` table maps, map 1 shown after 10 idle seconds; the
  // mouse cursor hidden with `hide_cursor`.
  // The map shows after `idle_tens` x 10 s without a key.
  void StartWithIdleMap(u8 maps, bool hide_cursor = false, u8 idle_tens = 1) {
    Start(
        [&] {
          SetFileParam(root_, P_IDLE_TIME, idle_tens);
          SetFileParam(root_, P_TABLE_MAPS, maps);
          SetFileParam(root_, P_IDLE_MAP, 1);
          if (hide_cursor) SetFileOption(root_, OPT_HIDE_CURSOR);
        },
        {});
  }
  UtcTimeZone utc_;
  const Places at_ = places();
};

// Whether the box with its top-left corner at (x, y) bears the table number `text`: the
// number in double width over the box's corner, where the box's black frame runs through
// the first row and column of its cells, on the box's colour `paper`.
bool number_in_box(std::vector<std::uint32_t> shot, int x, int y, const std::string& text,
                   std::uint32_t paper) {
  const int cells_w = 16 * static_cast<int>(text.size()), cells_h = 15;
  for (int i = 0; i < cells_w; ++i) {
    if (shot[y * W + x + i] != BLACK) return false;
    shot[y * W + x + i] = paper;
  }
  for (int j = 1; j < cells_h; ++j) {
    if (shot[(y + j) * W + x] != BLACK) return false;
    shot[(y + j) * W + x] = paper;
  }
  return TextAt(shot, W, x, y, text, paper, 2, 1);
}

TEST_F(Clock, InfoButtonOneShowsTheTime) {
  Start({}, {});
  EXPECT_TRUE(ShownAtSomeTime([&](const std::vector<std::uint32_t>& shot, std::time_t t) {
    return TimeOnButtonOne(shot, t);
  }));
}

TEST_F(Clock, IdleDateAndTimeOnTheBoardsDisplayAndTheScreenSaver) {
  Start(
      [&] {
        SetFileParam(root_, P_IDLE_TIME, 1);
        SetFileOption(root_, OPT_HIDE_CURSOR);  // nothing on the saver's screen but its text
      },
      {}, {}, "jpos", {"--display", "R"});
  std::string line1, line2, want1, want2;
  const bool shown = WaitFor(
      [&] {
        const std::time_t t0 = ClockCalendar();
        auto state = BoardState();
        const std::time_t t1 = ClockCalendar();
        line1 = as_read_back(state["line1"]);
        line2 = as_read_back(state["line2"]);
        if (line1.empty()) return false;
        for (std::time_t t = t0 - 2; t <= t1; ++t) {
          want1 = as_read_back(python_date(t));
          want2 = as_read_back(time_text(t));
          if (line1 == want1 && line2 == want2) return true;
        }
        return false;
      },
      TIMEOUT_MS);
  EXPECT_TRUE(shown) << "line 1 \"" << line1 << "\" for \"" << want1 << "\", line 2 \"" << line2
                     << "\" for \"" << want2 << "\"\n"
                     << jpos_->Log();
  // The saver: a black screen but for the time on one line of the entry font (16 x 30
  // pixels a character), which wanders with the second s and the minute m to
  // ((s + 10 (m mod 10)) x 16 mod 1024, 9 s).
  EXPECT_TRUE(ShownAtSomeTime([&](const std::vector<std::uint32_t>& shot, std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    const int x = (tm.tm_sec + 10 * (tm.tm_min % 10)) * 16 % W, y = 9 * tm.tm_sec;
    if (!TextAt(shot, W, x, y, time_text(t), BLACK, 2, 2)) return false;
    for (int row = 0; row < H; ++row)
      for (int col = 0; col < W; ++col)
        if ((row < y || row >= y + 30) && shot[row * W + col] != BLACK) return false;
    return true;
  }));
}

// With P199 the idle register shows that table map instead: here map 1 of 1 with its
// default grid of the factory's tables, 90 boxes framed in black, 10 a row from (4, 4), 80 x
// 59 pixels apart, on the screen's background.
TEST_F(Clock, TheIdleRegisterShowsTheTableMapOfP199) {
  StartWithIdleMap(1);
  EXPECT_TRUE(WaitFor(
      [&] {
        const auto shot = Shot();
        if (shot.empty()) return false;
        const std::uint32_t box = shot[39 * W + 44], background = shot[300 * W + 900];
        if (box == background || box == BLACK) return false;
        for (int r = 0; r < 9; ++r)
          for (int c = 0; c < 10; ++c) {
            const int x = 4 + 80 * c, y = 4 + 59 * r;
            if (shot[(y + 30) * W + x] != BLACK || shot[(y + 35) * W + x + 40] != box ||
                shot[(y + 30) * W + x + 72] != background)
              return false;
          }
        return true;
      },
      TIMEOUT_MS))
      << jpos_->Log();
}

// With two maps the factory's 100 tables are shared out, 50 a map on the default grid: the
// idle register shows map 1 of P199 (tables 1-50 in five rows of ten, the sixth row empty),
// touching tab 2 of the bar below the map shows tables 51-100, and Exit brings back the
// register screen with its clock. The bar of a 768-line screen: keys 60 pixels high from
// y 704, the tabs 76 wide from x 4 and 80 apart, Exit from x 722.
TEST_F(Clock, TheIdleMapsTabTwoShowsTheOtherTablesAndExitLeavesTheMap) {
  // No pointer over the first box. The register screen is shot before the map comes and
  // again after Exit, before it comes back: 30 s of idle time leave a slow machine room.
  StartWithIdleMap(2, true, 3);
  auto clock_ticks = [&](const std::vector<std::uint32_t>& shot, std::time_t t) {
    return TimeOnButtonOne(shot, t);
  };
  std::vector<std::uint32_t> before, shot;
  ASSERT_TRUE(ShownAtSomeTime(clock_ticks, &before));

  // The first and the last box of the map bear their numbers, and no box stands in the
  // sixth row.
  auto map_of = [](const std::string& first, const std::string& last) {
    return [first, last](const std::vector<std::uint32_t>& s) {
      const std::uint32_t box = s[39 * W + 44], background = s[(4 + 59 * 5 + 30) * W + 44];
      return box != background && box != BLACK && number_in_box(s, 4, 4, first, box) &&
             number_in_box(s, 4 + 80 * 9, 4 + 59 * 4, last, box);
    };
  };
  EXPECT_TRUE(ShotWhen(shot, map_of("1", "50"), 30000 + TIMEOUT_MS)) << jpos_->Log();

  constexpr ScreenPoint TAB_2{4 + 80 + 38, 704 + 30}, EXIT{722 + 38, 704 + 30};
  Touch(TAB_2);
  EXPECT_TRUE(ShotWhen(shot, map_of("51", "100"))) << jpos_->Log();

  // Back on the register screen the clock ticks again, and from the info buttons down
  // (the entry box above them shows the cleared entry) the screen is as before.
  Touch(EXIT);
  const int info_top = at_.clock_y - 5;  // the top of the info buttons
  EXPECT_TRUE(ShownAtSomeTime(
      [&](const std::vector<std::uint32_t>& s, std::time_t t) {
        std::vector<std::uint32_t> below = s;
        std::copy(before.begin(), before.begin() + info_top * W, below.begin());
        return clock_ticks(s, t) && DifferingButTheClock(below, before) == 0;
      },
      &shot))
      << jpos_->Log();
}

TEST_F(Clock, ADrawerLeftOpenRaisesTheAlarmUntilItIsClosed) {
  Start([&] { SetFileParam(root_, P_DRAWER_ALARM, 3); }, {});
  ASSERT_EQ(BoardControl("drawer 1 open"), "ok");
  const std::string alarm = "Close     Drawer!!";
  auto alarm_shown = [&](const std::vector<std::uint32_t>& shot) {
    return TextAt(shot, W, at_.entry_x, at_.entry_y0, alarm, WHITE, 2, 2) ||
           TextAt(shot, W, at_.entry_x, at_.entry_y1, alarm, WHITE, 2, 2);
  };
  EXPECT_TRUE(WaitFor(
      [&] {
        const auto shot = Shot();
        return !shot.empty() && alarm_shown(shot);
      },
      TIMEOUT_MS))
      << jpos_->Log();
  ASSERT_EQ(BoardControl("drawer 1 closed"), "ok");
  EXPECT_TRUE(WaitFor(
      [&] {
        const auto shot = Shot();
        return !shot.empty() && !alarm_shown(shot);
      },
      TIMEOUT_MS));
}

// A sale refused because a drawer stands open (error 18, before the alarm's time is up) is
// taken up again once the drawer is closed: the next second clears the refusal by itself,
// and the next sale goes through.
TEST_F(Clock, ASaleRefusedForAnOpenDrawerIsClearedWhenItIsClosed) {
  constexpr u16 DEPT_1 = 5001;
  Start([&] { SetFileParam(root_, P_DRAWER_ALARM, 120); }, {DEPT_1});
  ASSERT_EQ(BoardControl("drawer 1 open"), "ok");
  ASSERT_TRUE(WaitStatusRead(root_)) << jpos_->Log();  // the register knows the drawer is open
  keys_->Keys("100", {DEPT_1});
  const std::string refusal = "Close     Drawer!!";
  auto refused = [&](const std::vector<std::uint32_t>& shot) {
    return TextAt(shot, W, at_.entry_x, at_.entry_y0, refusal, WHITE, 2, 2) ||
           TextAt(shot, W, at_.entry_x, at_.entry_y1, refusal, WHITE, 2, 2);
  };
  std::vector<std::uint32_t> shot;
  EXPECT_TRUE(ShotWhen(shot, refused)) << jpos_->Log();
  ASSERT_EQ(BoardControl("drawer 1 closed"), "ok");
  EXPECT_TRUE(ShotWhen(shot, [&](const auto& s) { return !refused(s); }));
  keys_->Keys("100", {DEPT_1});
  EXPECT_TRUE(WaitForPrinted(root_, "Dept   1", TIMEOUT_MS)) << jpos_->Log();
}

}  // namespace
