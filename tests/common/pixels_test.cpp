// The pixel layer of both programs on a small panel in memory: where each rotation puts a
// drawing pixel, the red/blue order of 32-bit memory, pixels that would fall beyond the memory,
// and the two ways a 2-byte picture pixel is widened for a 32-bit screen.
#include "common/pixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A 4 x 3 panel of `bpp` bits; the drawing size follows the rotation.
struct Panel {
  std::vector<std::uint8_t> memory;
  PixelScreen s;
  Panel(int bpp, int rotation) : memory(4 * 3 * static_cast<std::size_t>(bpp / 8), 0) {
    s.memory = memory.data();
    s.bytes = memory.size();
    s.bpp = bpp;
    s.panel_width = 4;
    s.panel_height = 3;
    s.rotation = rotation;
    s.width = rotation % 2 != 0 ? 3 : 4;
    s.height = rotation % 2 != 0 ? 4 : 3;
  }
  // The raw 32-bit value at panel pixel (px, py).
  std::uint32_t Raw(int px, int py) const {
    std::uint32_t v = 0;
    std::memcpy(&v, memory.data() + 4 * (static_cast<std::size_t>(py) * 4 + px), 4);
    return v;
  }
};

TEST(Pixels, RotationsPutADrawingPixelOnItsPanelPixel) {
  struct Case {
    int rotation;
    int x, y;    // drawing coordinates
    int px, py;  // where the panel shows it
  } cases[] = {
      {0, 1, 2, 1, 2}, {1, 1, 2, 2, 1}, {2, 1, 2, 2, 0}, {3, 1, 2, 1, 1},
      {1, 0, 0, 0, 2}, {3, 0, 0, 3, 0}, {2, 3, 2, 0, 0},
  };
  for (const Case& c : cases) {
    Panel p(32, c.rotation);
    PutPixel(p.s, c.x, c.y, 0x123456);
    EXPECT_EQ(p.Raw(c.px, c.py), 0x123456u) << "rotation " << c.rotation;
    EXPECT_EQ(GetPixel(p.s, c.x, c.y), 0x123456u) << "rotation " << c.rotation;
    int set = 0;
    for (int py = 0; py < 3; ++py)
      for (int px = 0; px < 4; ++px) set += p.Raw(px, py) != 0 ? 1 : 0;
    EXPECT_EQ(set, 1) << "rotation " << c.rotation;
  }
}

TEST(Pixels, BgrMemoryAndPixelsBeyondTheMemory) {
  Panel p(32, 0);
  p.s.bgr = true;
  PutPixel(p.s, 0, 0, 0x112233);
  EXPECT_EQ(p.Raw(0, 0), 0x332211u);
  EXPECT_EQ(GetPixel(p.s, 0, 0), 0x112233u);
  PixelFill(p.s, 0x0000FF);
  EXPECT_EQ(p.Raw(3, 2), 0xFF0000u);

  // Memory one row short of the panel: the missing row is neither written nor read, and no
  // other pixel is written in its place.
  for (int rotation = 0; rotation < 4; ++rotation) {
    Panel q(16, rotation);
    q.s.bytes = 4 * 2 * 2;
    for (int y = 0; y < q.s.height; ++y)
      for (int x = 0; x < q.s.width; ++x) PutPixel(q.s, x, y, 0xFFFF);
    PixelFill(q.s, 0xFFFF);
    PixelRun(q.s, 0, q.s.width - 1, q.s.height - 1, 0xFFFF);
    for (std::size_t i = 0; i < q.memory.size(); ++i)
      EXPECT_EQ(q.memory[i], i < q.s.bytes ? 0xFF : 0) << "rotation " << rotation << " byte " << i;
  }
}

TEST(Pixels, PicturePixelsAsScreenPixels) {
  const std::uint8_t white565[2] = {0xFF, 0xFF}, blue565[2] = {0x1F, 0x00};
  const std::uint8_t bgr[3] = {0x10, 0x80, 0xF0}, bgra[4] = {1, 2, 3, 4};
  struct Case {
    int bpp;
    const std::uint8_t* p;
    int n;
    Widen565 widen;
    std::uint32_t want;
  } cases[] = {
      {32, white565, 2, Widen565::Shift, 0xF8FCF8},        // the register's pictures
      {32, white565, 2, Widen565::FillLowBits, 0xFFFFFF},  // the service program's
      {32, blue565, 2, Widen565::Shift, 0x0000F8},
      {32, blue565, 2, Widen565::FillLowBits, 0x0000FF},
      {32, bgr, 3, Widen565::Shift, 0xF08010},
      {32, bgra, 4, Widen565::Shift, 0x04030201},
      {16, bgr, 3, Widen565::Shift, Rgb565(0xF0, 0x80, 0x10)},
      {16, bgra, 4, Widen565::FillLowBits, Rgb565(3, 2, 1)},
      {16, white565, 2, Widen565::FillLowBits, 0xFFFF},
      {16, bgr, 1, Widen565::Shift, 0},
      {32, bgr, 1, Widen565::Shift, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PicturePixel(c.bpp, c.p, c.n, c.widen), c.want)
        << c.bpp << " bits, " << c.n << " bytes";
}

}  // namespace
