// Touches and USB keys in the running register: the real register with the board simulator,
// its screen the framebuffer stand-in at the factory size (1024 x 768, model 4), touched
// through the event pipe with touchsim and pictured with fbshot. Touches on the key field
// sell, the keys of a USB keyboard type, the print key dumps the screen onto the USB stick,
// the power-off button asks in a message window, and a change of stored data reaches the
// card two seconds after it was made.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/core/options.h"
#include "tests/support/keyed_register.h"
#include "tests/support/pcpeer.h"
#include "tests/support/screen.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int W = 1024, H = 768;
// Factory keys (model 4): 1 the digit 0, 2 the digit 1 and so on, 13 CLEAR, 31 department 1.
constexpr int KEY_0 = 1, KEY_1 = 2, KEY_2 = 3, KEY_5 = 6, KEY_CLEAR = 13, KEY_DEPT_1 = 31;
// The power-off button of a 768-line screen lies on the title line; the message window's
// buttons "Yes" and "No" at its left and right (window at 290, 240; buttons 98 x 60 above
// its y + 190).
constexpr ScreenPoint POWER_OFF{920, 12}, WINDOW_YES{400, 400}, WINDOW_NO{620, 400};

class TouchRegister : public KeyedRegister {
 protected:
  // touchsim with the steps `args`, waited for.
  void Touchsim(const std::vector<std::string>& args) {
    Program t(root_, "touchsim", args);
    ASSERT_EQ(t.Wait(TIMEOUT_MS), 0) << t.Log();
  }
  void Touch(ScreenPoint p) { TouchAt(root_, {p}, TIMEOUT_MS); }
  void TouchKeys(std::initializer_list<int> keys) {
    std::vector<ScreenPoint> points;
    for (int k : keys) points.push_back(KeyCentre(k));
    TouchAt(root_, points, TIMEOUT_MS);
  }
  // The screen as fbshot pictures it (empty when it could not be taken).
  std::vector<std::uint32_t> Shot() { return FbShot(root_, W, H, TIMEOUT_MS); }
  // Waits until the screen satisfies `want`; the last picture taken.
  template <class F>
  std::vector<std::uint32_t> ShotWhen(F want) {
    std::vector<std::uint32_t> rgb;
    WaitFor(
        [&] {
          rgb = Shot();
          return !rgb.empty() && want(rgb);
        },
        TIMEOUT_MS);
    return rgb;
  }
  int Count(std::string_view text) {
    int n = 0;
    for (const std::string& l : PrintedLines(root_)) n += l.find(text) != std::string::npos;
    return n;
  }
};

// "1250" touched on the fixed keys and department 1 touched: the item prints; then "1250"
// typed on a USB keyboard (its digit row) before the department key.
TEST_F(TouchRegister, TouchesAndUsbKeysSell) {
  Start({}, {});
  TouchKeys({KEY_1, KEY_2, KEY_5, KEY_0, KEY_DEPT_1});
  const Lines sale = PrintedUpTo("Dept   1");
  ASSERT_FALSE(sale.empty());
  EXPECT_NE(sale.back().find("12,50"), std::string::npos) << sale.back();

  Touchsim({"key", "2", "key", "3", "key", "6", "key", "11"});
  TouchKeys({KEY_DEPT_1});
  EXPECT_TRUE(WaitFor([&] { return Count("Dept   1") == 2; }, TIMEOUT_MS));
  const Lines all = PrintedLines(root_);
  EXPECT_NE(all.back().find("12,50"), std::string::npos) << all.back();
}

// The print key of a USB keyboard writes the screen as a BMP picture onto the stick (its
// folder under the root stands for the mounted stick).
TEST_F(TouchRegister, ThePrintKeyDumpsTheScreenOntoTheStick) {
  Start({}, {});
  const fs::path stick = root_ / "/media/card";
  fs::create_directories(stick);
  Touchsim({"key", "99"});
  fs::path dump;
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const auto& e : fs::directory_iterator(stick))
          if (e.path().extension() == ".bmp" && fs::file_size(e.path()) > 54) dump = e.path();
        return !dump.empty();
      },
      TIMEOUT_MS));
  const auto bmp = ReadFileBytes(dump);
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(LoadLe<u32>(bmp.data() + 18), static_cast<u32>(W));
  EXPECT_EQ(LoadLe<u32>(bmp.data() + 22), static_cast<u32>(H));
  // 16 bits a pixel, rows of 2048 bytes: the whole screen follows the headers.
  EXPECT_EQ(bmp.size(), 54u + 2u * W * H);
}

// With message windows (option 321; no cursor, option 196) the power-off button asks "Power
// Off?" in a window: "No" closes it and the screen is as before, pixel for pixel; "Yes"
// ends the register with status 0.
TEST_F(TouchRegister, ThePowerButtonAsksInAWindow) {
  Start(
      [&] {
        SetFileOption(root_, OPT_MESSAGE_WINDOW);
        SetFileOption(root_, OPT_HIDE_CURSOR);
      },
      {});
  // The answer "No" clears the entry; so does CLEAR, touched first.
  const std::vector<std::uint32_t> start = ShotWhen([](const auto&) { return true; });
  ASSERT_FALSE(start.empty());
  TouchKeys({KEY_CLEAR});
  // Done once the entry box has changed and the key is drawn released again.
  const ScreenPoint clear = KeyCentre(KEY_CLEAR);
  auto released = [&](const std::vector<std::uint32_t>& rgb) {
    for (int y = clear.y - 28; y <= clear.y + 28; ++y)
      for (int x = clear.x - 36; x <= clear.x + 36; ++x)
        if (rgb[static_cast<std::size_t>(y * W + x)] != start[static_cast<std::size_t>(y * W + x)])
          return false;
    return true;
  };
  const std::vector<std::uint32_t> before = ShotWhen(
      [&](const auto& rgb) { return DifferingButTheClock(rgb, start) > 0 && released(rgb); });
  ASSERT_GT(DifferingButTheClock(before, start), 0) << "CLEAR changed nothing on the screen";

  Touch(POWER_OFF);
  const std::vector<std::uint32_t> asking =
      ShotWhen([&](const auto& rgb) { return DifferingButTheClock(rgb, before) > 0; });
  ASSERT_GT(DifferingButTheClock(asking, before), 0) << "no window";
  Touch(WINDOW_NO);
  const std::vector<std::uint32_t> after =
      ShotWhen([&](const auto& rgb) { return DifferingButTheClock(rgb, before) == 0; });
  EXPECT_EQ(DifferingButTheClock(after, before), 0);
  EXPECT_EQ(jpos_->Wait(0), -1) << "the register runs on";

  Touch(POWER_OFF);
  ShotWhen([&](const auto& rgb) { return DifferingButTheClock(rgb, before) > 0; });
  Touch(WINDOW_YES);
  EXPECT_EQ(jpos_->Wait(TIMEOUT_MS), 0) << jpos_->Log();
}

// A change of stored data that the PC made (a data-memory block it wrote) is on the card when
// the PC hears "done": killed right after the answer, the register comes back with it. (The
// register's own changes outside a sale are saved two seconds after they were made.)
TEST(SaveOnTheCard, AChangeFromThePcIsOnTheCardWhenItIsAnswered) {
  TempRoot root;
  PcRegister r(root);
  ASSERT_TRUE(r.Start()) << r.Log();
  constexpr std::size_t AT = 30000;  // in the guest checks' item blocks, unused here
  auto on_card = [&] {
    const auto d00 = ReadFileBytes(root.sd() / "jpos.d00");
    return d00.size() >= AT + 3 ? std::string(d00.begin() + AT, d00.begin() + AT + 3) : "";
  };
  ASSERT_EQ(on_card(), std::string(3, '\0'));
  const std::pair<const char*, const char*> written[] = {{"414243", "ABC"}, {"444546", "DEF"}};
  for (auto [bytes, text] : written) {
    ASSERT_EQ(r.Answer(std::string("block W 30000 ") + bytes), (std::vector<u8>{0x06, 0}));
    r.Signal(SIGKILL);
    EXPECT_NE(r.Wait(90000), -1);
    EXPECT_EQ(on_card(), text);
    ASSERT_TRUE(r.Start()) << r.Log();
  }
}

}  // namespace
