// Benchmark of the window's idle cost: one check of an unchanged 1024 x 768 screen (the
// window checks about 30 times a second and draws nothing when nothing changed).
#include <benchmark/benchmark.h>

#include "sim/lib/fb_view.h"
#include "tests/support/screen.h"

namespace {

void BM_UnchangedScreenCheck(benchmark::State& state) {
  TempRoot root;
  OpenTestScreen(root, 1024, 768, static_cast<int>(state.range(0)));
  FbView view;
  view.Poll();
  for (auto _ : state) benchmark::DoNotOptimize(view.Poll());
  CloseTestScreen();
}

BENCHMARK(BM_UnchangedScreenCheck)->Arg(16)->Arg(32);

}  // namespace
