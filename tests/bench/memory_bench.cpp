// Benchmarks of the memories: loading them at start and saving dirty sectors.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "tests/support/fixtures.h"

namespace {

// A root with the factory memory files and the GPIO folder the start-up exports its pins
// into, as on the terminal.
void prepare_root(const TempRoot& root) {
  WriteFactoryFiles(root);
  std::filesystem::create_directories(root / "/sys/class/gpio");
}

// The start-up load: images and the whole 8 MiB data memory from their files.
void BM_StartUpLoad(benchmark::State& state) {
  TempRoot root;
  prepare_root(root);
  for (auto _ : state) {
    HW_CloseMemories();
    benchmark::DoNotOptimize(HW_HardInit());
  }
  HW_CloseMemories();
}
BENCHMARK(BM_StartUpLoad)->Unit(benchmark::kMillisecond);

// A save after changes spread over `sectors` sectors of the used data memory.
void BM_RamSave(benchmark::State& state) {
  TempRoot root;
  prepare_root(root);
  HW_CloseMemories();
  HW_HardInit();
  AM_DataMemSize.set(0);  // the whole memory is in use
  const u32 sectors = static_cast<u32>(state.range(0));
  u8 value = 1;
  for (auto _ : state) {
    state.PauseTiming();
    for (u32 i = 0; i < sectors; ++i) {
      DataOffset = (i * 29 % SECTOR_COUNT) * SECTOR_SIZE + 100;
      WriteData(&value, 1);
    }
    ++value;
    state.ResumeTiming();
    benchmark::DoNotOptimize(POS_RamSave());
  }
  HW_CloseMemories();
}
BENCHMARK(BM_RamSave)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
