// Benchmarks of the Bcd arithmetic: add, multiply and divide on typical register numbers
// (prices with 2 decimals, quantities with 3) and on full 16-digit numbers.
#include <benchmark/benchmark.h>

#include "app/core/jbcd.h"

namespace {

// A Bcd from its digits and decimals.
Bcd make(unsigned long long digits, int decimals, bool negative = false) {
  Bcd a;
  DWordBcd(a, 0);
  for (int i = 1; i <= 8; ++i) {
    a.b[i] = static_cast<u8>((digits / 10 % 10) << 4 | digits % 10);
    digits /= 100;
  }
  a.b[0] = static_cast<u8>((negative ? BCD_SIGN : 0) | decimals);
  return a;
}

// A price (2 decimals) plus a negative discount with 1 decimal: alignment, subtraction and
// normalisation.
void BM_BcdAdd(benchmark::State& state) {
  const Bcd price = make(123456, 2), discount = make(2505, 1, true);
  Bcd a = price;
  for (auto _ : state) {
    a = price;
    BcdAdd(a, discount);
    benchmark::DoNotOptimize(a);
  }
  if (BcdCompare(a, make(98406, 2)) != 0) state.SkipWithError("1234,56 - 250,5 is not 984,06");
}
BENCHMARK(BM_BcdAdd);

// Quantity x price to an amount (0 decimals), and two 16-digit numbers whose product has
// 32 digits before the cut.
void BM_BcdMultiply(benchmark::State& state) {
  const bool wide = state.range(0) != 0;
  const Bcd a0 = wide ? make(1234567812345678ULL, 8) : make(2500, 3);
  const Bcd b = wide ? make(8765432187654321ULL, 15) : make(1999, 2);
  Bcd a = a0;
  for (auto _ : state) {
    a = a0;
    BcdMultiply(a, b, wide ? 4 : 0);
    benchmark::DoNotOptimize(a);
  }
  if (BcdCheckZero(a) == 0 || BcdCompare(a, a0) == 0) state.SkipWithError("nothing multiplied");
}
BENCHMARK(BM_BcdMultiply)->Arg(0)->Arg(1);

// An amount divided by a quantity to 4 decimals, and a 16-digit dividend.
void BM_BcdDivide(benchmark::State& state) {
  const bool wide = state.range(0) != 0;
  const Bcd a0 = wide ? make(9876543210987654ULL, 0) : make(12345, 0);
  const Bcd b = wide ? make(7, 0) : make(3000, 3);
  Bcd a = a0;
  for (auto _ : state) {
    a = a0;
    BcdDivide(a, b, 4);
    benchmark::DoNotOptimize(a);
  }
  if (BcdCheckZero(a) == 0 || BcdCompare(a, a0) == 0) state.SkipWithError("nothing divided");
}
BENCHMARK(BM_BcdDivide)->Arg(0)->Arg(1);

}  // namespace
