// Test support: price-level, transaction-type and WLU records and PLU prices written into the
// memories of a register, either the test process's own (unit tests) or the memory files of a
// root (end-to-end tests, before the register starts).
//
// Each file is laid behind the used data memory, which grows by it. Level records are 80
// bytes (a name of 8 characters, display bits, status bits, then the totals of periods 1 and
// 2 at 12); transaction types 84 (the same head, room for the tax bits and the level, the
// totals at 16); WLU lists a name of 8, display bits, status bits, the used count, then
// their item places.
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
inline constexpr u32 TTYPE_RECORD_SIZE = 84, TTYPE_TOTALS_AT = 16;
struct WluSpec {
  std::string name;  // at most 8 characters
  std::vector<u16> items;
};

// Bytes to write: into AM (am) or the data memory.
struct MemPatch {
  bool am;
  u32 at;
  std::vector<u8> bytes;
};

// A long-form file (descriptor at AM `desc`, program file `file`) of `records` (each `size`
// bytes, the totals at `totals_at`, names of 8 characters) behind the used data memory of
// `am`: its descriptor, its base (returned in *base), the grown used size and the records.
// Periods 1 and 2 keep full blocks of 30 and 38 bytes.
std::vector<MemPatch> LongFilePatches(const u8* am, u32 desc, int file, u32 size, u32 totals_at,
                                      const std::vector<u8>& records, u32* base);
// The level file of `levels` behind the used data memory of `am` (a whole AM image): its
// descriptor, its base (returned in *base), the grown used size and the records.
std::vector<MemPatch> LevelFilePatches(const u8* am, const std::vector<LevelSpec>& levels,
                                       u32* base);
// The transaction-type file of `names` (display and status bits 0), likewise.
std::vector<MemPatch> TTypeFilePatches(const u8* am, const std::vector<std::string>& names,
                                       u32* base);
// The WLU file of `lists` with `places` item places each (the used count: the items before
// the first 0), likewise.
std::vector<MemPatch> WluFilePatches(const u8* am, const std::vector<WluSpec>& lists, int places,
                                     u32* base);
// Prices of PLU n of a by-number PLU file with the factory record layout (descriptor of 24,
// one-byte department link, two-byte prices from byte 25; `prices` of them in the file).
MemPatch PluPrices(u32 n, const std::vector<u16>& prices);
// The department of PLU n of such a file (its one-byte link in front of the prices).
MemPatch PluDept(u32 n, u8 dept);
// The link field of PLU n (behind `count` prices of two bytes).
MemPatch PluLink(u32 n, u32 count, u16 link);

void ApplyToMemories(const std::vector<MemPatch>& patches);
void ApplyToFiles(const TempRoot& root, const std::vector<MemPatch>& patches);
