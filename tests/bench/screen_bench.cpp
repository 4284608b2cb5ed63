// Benchmarks of the screen: clearing a 1024 x 768 screen, saving and restoring a pop-up
// window, and drawing a key shape, on the 16- and 32-bit stand-in framebuffer.
#include <benchmark/benchmark.h>

#include "app/core/lx_vga.h"
#include "tests/support/screen.h"

namespace {

void BM_Screen(benchmark::State& state, void (*draw)()) {
  TempRoot root;
  OpenTestScreen(root, 1024, 768, static_cast<int>(state.range(0)));
  for (auto _ : state) draw();
  CloseTestScreen();
}

void clear_screen() {
  VGA_Clear(0x8410);
}

void window_open_close() {
  static const u8 record[14] = {0, 0,    0,    0,    200 & 0xFF, 0,    150,
                                0, 0x58, 0x02, 0x90, 0x01,       0xFF, 0xFF};
  VGA_OpenWindow(record);  // 600 x 400 at (200, 150), filled white
  VGA_CloseWindow();
}

void key_face() {
  VGA_Gradient(100, 100, 98, 60, 3000, 0x051F);
}

BENCHMARK_CAPTURE(BM_Screen, clear, clear_screen)->Arg(16)->Arg(32);
BENCHMARK_CAPTURE(BM_Screen, window, window_open_close)->Arg(16)->Arg(32);
BENCHMARK_CAPTURE(BM_Screen, key, key_face)->Arg(16)->Arg(32);

}  // namespace
