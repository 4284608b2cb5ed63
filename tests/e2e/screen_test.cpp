// The real register draws its screen on the framebuffer stand-in at its start, with the key
// texts of its key text file: with every key of the file empty the picture equals the
// screen of the output tests' golden picture but for the key that the file names.
#include "tests/support/screen.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "sim/lib/board_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"

namespace {

struct Box {
  int x, y, w, h;
  bool has(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// Factory screen of model 4 at 1024 x 768: key 31 is the fifth key of the sixth grid row
// from the bottom; the info buttons (the status line: receipt on, the clock, the clerk, the
// lock), the cursor at (0, 0) and the entry box (where the register shows its mode, "-- R
// --") may differ.
constexpr Box KEY_31{840, 525, 98, 60};
constexpr Box MASKED[] = {{452, 183, 481, 24}, {0, 0, 16, 24}, {450, 77, 484, 86}};
constexpr int W = 1024, H = 768;

bool masked(int x, int y) {
  for (const Box& b : MASKED)
    if (b.has(x, y)) return true;
  return false;
}

// The screen as fbshot pictures it; false when it could not be taken.
bool screenshot(const TempRoot& root, std::vector<std::uint32_t>& rgb) {
  const std::string png = (root / "/shot.png").string();
  Program shot(root, "fbshot", {png});
  int w = 0, h = 0;
  return shot.Wait(90000) == 0 && ReadPngRgb(png, w, h, rgb) && w == W && h == H;
}

TEST(Screen, TheRegisterDrawsItsScreenWithTheKeyTextsOfItsFile) {
  TempRoot root;
  Program board(root, "boardsim");
  ASSERT_TRUE(BoardReady(90000)) << board.Log();
  {
    Program jpos(root, "jpos");
    ASSERT_EQ(jpos.Wait(90000), 0) << jpos.Log();
  }
  // The cold start wrote the factory key layout; every key becomes empty (as on the golden
  // picture) but key 31, which gets a text in white (15).
  const auto bytes = ReadFileBytes(root.sd() / "jpos.txt");
  const std::string factory(bytes.begin(), bytes.end());
  ASSERT_NE(factory.find("\r\nK0;31;2;15;1;Dept   1\r\n"), std::string::npos)
      << factory.substr(0, 200);
  std::string text;
  for (int k = 1; k <= 101; ++k)
    text += k == 31 ? "K0;31;0;15;0;DEPT 1\r\n" : "K0;" + std::to_string(k) + ";0;0;0;\r\n";
  std::ofstream(root.sd() / "jpos.txt", std::ios::binary | std::ios::trunc) << text;

  std::vector<std::uint32_t> golden;
  int gw = 0, gh = 0;
  ASSERT_TRUE(
      ReadPngRgb(std::string(JPOS_SOURCE_DIR) + "/tests/output/golden/screen_m4_1024x768.png", gw,
                 gh, golden));
  ASSERT_EQ(gw, W);

  Program jpos(root, "jpos");
  std::vector<std::uint32_t> shot;
  int differ_outside = -1, text_pixels = 0;
  auto drawn = [&] {
    if (!screenshot(root, shot)) return false;
    differ_outside = 0;
    text_pixels = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const std::uint32_t p = shot[y * W + x], g = golden[y * W + x];
        if (KEY_31.has(x, y))
          text_pixels += p == 0xFFFFFF && p != g ? 1 : 0;
        else if (!masked(x, y) && p != g)
          ++differ_outside;
      }
    return differ_outside == 0 && text_pixels > 0;
  };
  EXPECT_TRUE(WaitFor(drawn, 90000)) << differ_outside << " pixels differ outside key 31, "
                                     << text_pixels << " text pixels in it\n"
                                     << jpos.Log();
  // The order list is filled with CRT_WHITE: 255, 255, 255.
  EXPECT_EQ(shot[200 * W + 200], 0xFFFFFFu);
  jpos.Signal(SIGTERM);
  EXPECT_EQ(jpos.Wait(90000), 0) << jpos.Log();
}

}  // namespace
