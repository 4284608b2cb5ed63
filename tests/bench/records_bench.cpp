// Benchmarks of the record files: a department read (with its descriptor check) and the
// posting of a sale to the total-sales record, the largest layout of the factory settings.
#include <benchmark/benchmark.h>

#include <cstring>

#include "app/core/datamem.h"
#include "app/core/defaults.h"
#include "app/core/jbcd.h"
#include "app/core/wm.h"
#include "app/engine/depart.h"
#include "app/reports/totals.h"

namespace {

void factory_memories() {
  std::memcpy(AM, DefApp, AM_SIZE);
  std::memcpy(TM, DefTxt, TM_SIZE);
  std::memset(WM, 0, WM_SIZE);
  DataMemoryAllocate();
  InitDept();
}

void BM_ReadDept(benchmark::State& state) {
  factory_memories();
  u16 n = 0;
  for (auto _ : state) {
    WM_DeptNo.set(static_cast<u16>(n++ % 50 + 1));
    if (ReadDept() == 0) {
      state.SkipWithError("a department did not read");
      break;
    }
  }
}
BENCHMARK(BM_ReadDept);

// 4 periods, plain total and up to four breakdowns each.
void BM_AddTotalSales(benchmark::State& state) {
  factory_memories();
  WM_ClerkNo.set(3);
  WM_SalPerNo.set(2);
  const u8 zones[4] = {5, 2, 17, 6};
  std::memcpy(WM_Zones.ptr(), zones, 4);
  StoreBcd(WM_ItemReg1, ONE);
  for (auto _ : state) {
    StoreBcd(WM_ItemReg0, ONE);
    StoreBcd(WM_ItemAmount, HUNDRED);
    if (AddTotalSales() == 0) {
      state.SkipWithError("the total was not posted");
      break;
    }
  }
}
BENCHMARK(BM_AddTotalSales);

}  // namespace
