// Benchmarks of the tax of one amount: a break-point tax whose repeating table has one step
// of a single unit, on amounts of 10^3, 10^9 and 10^15 units. Whole cycles of the table are
// counted at once, so the three take the same time (a walk step by step would take a million
// and a trillion times longer for the larger two).
#include <benchmark/benchmark.h>

#include <cstring>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/defaults.h"
#include "app/core/jbcd.h"
#include "app/core/wm.h"
#include "app/files/tax.h"

namespace {

void BM_BreakPointTax(benchmark::State& state) {
  std::memcpy(AM, DefApp, AM_SIZE);
  std::memset(WM, 0, WM_SIZE);
  DataMemoryAllocate();
  AM_TaxNameLen.set(4);  // room for a repeating table of one step in the factory record
  AM_TaxRepeatSteps.set(1);
  InitTax();
  WM_TaxNo.set(1);
  ReadTax();
  WM_TaxStatus.set(TAX_BREAK_POINT);
  WriteTax();
  const u8 step = 1;
  DataOffset = FileBaseOf(21) + 25;  // the table lies before the totals at 26
  WriteData(&step, 1);
  Bcd amount = ONE;
  for (int64_t digits = state.range(0); digits > 0; --digits) BcdMultiply(amount, TEN, 0);
  Bcd tax = amount;
  for (auto _ : state) {
    tax = amount;
    GetTax(tax);
    benchmark::DoNotOptimize(tax);
  }
  // One unit of tax for each step of one unit above the first.
  BcdAdd(tax, ONE);
  if (BcdCompare(tax, amount) != 0) state.SkipWithError("the tax is not one unit a step");
}
BENCHMARK(BM_BreakPointTax)->Arg(3)->Arg(9)->Arg(15);

}  // namespace
