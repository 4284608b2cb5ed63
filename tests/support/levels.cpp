// Test support: price levels and PLU prices in the memories (see levels.h).
#include "tests/support/levels.h"

#include <algorithm>
#include <cstring>

#include "app/core/am.h"
#include "app/core/datamem.h"

namespace {

constexpr u32 PLU_BASE = 8350, PLU_SIZE = 118, PLU_PRICES_AT = 25;
constexpr u8 NAME_LENGTH = 8;
constexpr int LEVEL_FILE = 42;

std::vector<u8> le(u32 value, int size) {
  std::vector<u8> v;
  for (int i = 0; i < size; ++i) v.push_back(static_cast<u8>(value >> (8 * i)));
  return v;
}

}  // namespace

std::vector<MemPatch> LevelFilePatches(const u8* am, const std::vector<LevelSpec>& levels,
                                       u32* base) {
  const u32 used = LoadLe<u32>(am + AM_DataMemSize.offset);
  const u32 at = (used + 15) / 16 * 16;
  const u32 count = static_cast<u32>(levels.size());
  std::vector<MemPatch> p;
  p.push_back({true, AM_DESC_PRICE_LEVELS, le(count, 2)});
  // Period 1: a full block of 30 bytes; period 2: 38 bytes; the other periods none.
  std::vector<u8> layout(TOTALS_LAYOUT_SIZE, 0);
  layout[0] = 30;
  layout[1] = 0xFF;
  layout[14] = 38;
  layout[15] = 0xFF;
  p.push_back({true, AM_DESC_PRICE_LEVELS + DESC_LAYOUT, layout});
  p.push_back({true, AM_DESC_PRICE_LEVELS + DESC_RECSIZE, le(LEVEL_RECORD_SIZE, 4)});
  p.push_back({true, AM_DESC_PRICE_LEVELS + DESC_TOTALS, le(LEVEL_TOTALS_AT, 2)});
  p.push_back({true, AM_DESC_PRICE_LEVELS + DESC_NAMELEN, {NAME_LENGTH}});
  p.push_back({true, AM_FileBase.offset + 4u * (LEVEL_FILE - FIRST_FILE_NUMBER), le(at, 4)});
  p.push_back({true, AM_DataMemSize.offset, le(at + count * LEVEL_RECORD_SIZE, 4)});
  std::vector<u8> records(count * LEVEL_RECORD_SIZE, 0);
  for (u32 i = 0; i < count; ++i) {
    u8* r = records.data() + i * LEVEL_RECORD_SIZE;
    const std::string& name = levels[i].name;
    std::memcpy(r, name.data(), std::min<std::size_t>(name.size(), NAME_LENGTH));
    StoreLe<u16>(r + NAME_LENGTH, levels[i].display);
    StoreLe<u16>(r + NAME_LENGTH + 2, levels[i].status);
  }
  p.push_back({false, at, records});
  if (base != nullptr) *base = at;
  return p;
}

MemPatch PluPrices(u32 n, const std::vector<u16>& prices) {
  std::vector<u8> bytes;
  for (u16 price : prices) {
    const std::vector<u8> b = le(price, 2);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  return {false, PLU_BASE + PLU_SIZE * (n - 1) + PLU_PRICES_AT, bytes};
}

MemPatch PluLink(u32 n, u32 count, u16 link) {
  return {false, PLU_BASE + PLU_SIZE * (n - 1) + PLU_PRICES_AT + 2 * count, le(link, 2)};
}

void ApplyToMemories(const std::vector<MemPatch>& patches) {
  for (const MemPatch& p : patches)
    std::memcpy((p.am ? AM : MemPtr) + p.at, p.bytes.data(), p.bytes.size());
}

void ApplyToFiles(const TempRoot& root, const std::vector<MemPatch>& patches) {
  for (const MemPatch& p : patches)
    PatchFile(root / (p.am ? "/media/mmcblk0p1/jpos.jap" : "/media/mmcblk0p1/jpos.d00"), p.at,
              std::vector<unsigned char>(p.bytes.begin(), p.bytes.end()));
}
