// Test support: price-level records and PLU prices written into the memories of a register,
// either the test process's own (unit tests) or the memory files of a root (end-to-end
// tests, before the register starts).
//
// The level file is laid behind the used data memory, which grows by it: records of 80
// bytes (a name of 8 characters, display bits, status bits, then the totals of periods 1 and
// 2 at 12), the factory totals layout of the departments.
#pragma once

#include <string>
#include <vector>

#include "app/core/memory.h"
#include "tests/support/fixtures.h"

struct LevelSpec {
  std::string name;  // at most 8 characters
  u16 status = 0;
  u16 display = 0;
};
inline constexpr u32 LEVEL_RECORD_SIZE = 80, LEVEL_TOTALS_AT = 12;

// Bytes to write: into AM (am) or the data memory.
struct MemPatch {
  bool am;
  u32 at;
  std::vector<u8> bytes;
};

// The level file of `levels` behind the used data memory of `am` (a whole AM image): its
// descriptor, its base (returned in *base), the grown used size and the records.
std::vector<MemPatch> LevelFilePatches(const u8* am, const std::vector<LevelSpec>& levels,
                                       u32* base);
// Prices of PLU n of a by-number PLU file with the factory record layout (descriptor of 24,
// one-byte department link, two-byte prices from byte 25; `prices` of them in the file).
MemPatch PluPrices(u32 n, const std::vector<u16>& prices);
// The link field of PLU n (behind `count` prices of two bytes).
MemPatch PluLink(u32 n, u32 count, u16 link);

void ApplyToMemories(const std::vector<MemPatch>& patches);
void ApplyToFiles(const TempRoot& root, const std::vector<MemPatch>& patches);
