// Test support: price levels and PLU prices in the memories (see levels.h).
#include "tests/support/levels.h"

#include <algorithm>
#include <cstring>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "tests/support/le_bytes.h"

namespace {

// Builds patches, each some bytes with an offset in AM or in the data memory, that add record
// files to a register or change single PLU fields. A file builder reads the used size from the
// given AM image, lays its file at the next multiple of 16 and returns descriptor, base, grown
// size and records together. No memory changes until ApplyToMemories or ApplyToFiles takes the
// patches. A second file must therefore be built from an image that already holds the first one's
// patches, or both get the same base.
constexpr u32 PLU_BASE = 8350, PLU_SIZE = 118, PLU_PRICES_AT = 25;
constexpr u8 NAME_LENGTH = 8;
constexpr int LEVEL_FILE = 42, TTYPE_FILE = 43, WLU_FILE = 45;


}  // namespace

namespace {

// The head of a small record: the name (NAME_LENGTH bytes), display bits, status bits.
void put_head(u8* r, const std::string& name, u16 display, u16 status) {
  // A longer name is cut at 8 bytes; a shorter one leaves the rest untouched, so the callers pass
  // zeroed records.
  std::memcpy(r, name.data(), std::min<std::size_t>(name.size(), NAME_LENGTH));
  StoreLe<u16>(r + NAME_LENGTH, display);
  StoreLe<u16>(r + NAME_LENGTH + 2, status);
}

}  // namespace

std::vector<MemPatch> LevelFilePatches(const u8* am, const std::vector<LevelSpec>& levels,
                                       u32* base) {
  std::vector<u8> records(levels.size() * LEVEL_RECORD_SIZE, 0);
  for (std::size_t i = 0; i < levels.size(); ++i)
    put_head(records.data() + i * LEVEL_RECORD_SIZE, levels[i].name, levels[i].display,
             levels[i].status);
  return LongFilePatches(am, AM_DESC_PRICE_LEVELS, LEVEL_FILE, LEVEL_RECORD_SIZE, LEVEL_TOTALS_AT,
                         records, base);
}

std::vector<MemPatch> TTypeFilePatches(const u8* am, const std::vector<std::string>& names,
                                       u32* base) {
  std::vector<u8> records(names.size() * TTYPE_RECORD_SIZE, 0);
  for (std::size_t i = 0; i < names.size(); ++i)
    put_head(records.data() + i * TTYPE_RECORD_SIZE, names[i], 0, 0);
  return LongFilePatches(am, AM_DESC_TRANS_TYPES, TTYPE_FILE, TTYPE_RECORD_SIZE, TTYPE_TOTALS_AT,
                         records, base);
}

std::vector<MemPatch> WluFilePatches(const u8* am, const std::vector<WluSpec>& lists, int places,
                                     u32* base) {
  const u32 used = LoadLe<u32>(am + AM_DataMemSize.offset);
  // Rounds up to a multiple of 16: 1001 used bytes give 1008, while 1008 stays 1008.
  const u32 at = (used + 15) / 16 * 16;
  const u32 count = static_cast<u32>(lists.size());
  // The head takes 8 + 2 + 2 bytes and the used count one more, so 10 places make a record of 33
  // bytes.
  const u32 size = NAME_LENGTH + 5 + 2 * static_cast<u32>(places);
  std::vector<MemPatch> p;
  p.push_back({true, AM_DESC_WLU, LeBytes(count, 2)});
  p.push_back({true, AM_DESC_WLU + SDESC_RECSIZE, LeBytes(size, 2)});
  p.push_back({true, AM_DESC_WLU + SDESC_NAMELEN, LeBytes(NAME_LENGTH, 2)});
  p.push_back({true, AM_WluItems.offset, {static_cast<u8>(places)}});
  p.push_back({true, AM_FileBase.offset + 4u * (WLU_FILE - FIRST_FILE_NUMBER), LeBytes(at, 4)});
  p.push_back({true, AM_DataMemSize.offset, LeBytes(at + count * size, 4)});
  std::vector<u8> records(count * size, 0);
  for (u32 i = 0; i < count; ++i) {
    u8* r = records.data() + i * size;
    put_head(r, lists[i].name, 0, 0);
    const auto& items = lists[i].items;
    // Items {5, 7, 0, 9} count as 2, though the 9 is still stored if there are four places; a list
    // without a 0 counts in full.
    r[NAME_LENGTH + 4] = static_cast<u8>(std::find(items.begin(), items.end(), 0) - items.begin());
    for (std::size_t k = 0; k < items.size() && k < static_cast<std::size_t>(places); ++k)
      StoreLe<u16>(r + NAME_LENGTH + 5 + 2 * k, items[k]);
  }
  p.push_back({false, at, records});
  if (base != nullptr) *base = at;
  return p;
}

MemPatch PluPrices(u32 n, const std::vector<u16>& prices) {
  std::vector<u8> bytes;
  for (u16 price : prices) {
    const std::vector<u8> b = LeBytes(price, 2);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  // PLU numbers start at 1: the prices of PLU 2 lie at 8350 + 118 + 25 = 8493.
  return {false, PLU_BASE + PLU_SIZE * (n - 1) + PLU_PRICES_AT, bytes};
}

MemPatch PluDept(u32 n, u8 dept) {
  return {false, PLU_BASE + PLU_SIZE * (n - 1) + PLU_PRICES_AT - 1, {dept}};
}

MemPatch PluLink(u32 n, u32 count, u16 link) {
  // With 3 prices the link lies 25 + 6 = 31 bytes into the record; `count` must be the number of
  // prices in the file, not of those a test sets.
  return {false, PLU_BASE + PLU_SIZE * (n - 1) + PLU_PRICES_AT + 2 * count, LeBytes(link, 2)};
}

void ApplyToMemories(const std::vector<MemPatch>& patches) {
  // Patches go in list order, so where two overlap the later one stands.
  for (const MemPatch& p : patches)
    std::memcpy((p.am ? AM : MemPtr) + p.at, p.bytes.data(), p.bytes.size());
}

void ApplyToFiles(const TempRoot& root, const std::vector<MemPatch>& patches) {
  for (const MemPatch& p : patches)
    PatchFile(root / (p.am ? "/media/mmcblk0p1/jpos.jap" : "/media/mmcblk0p1/jpos.d00"), p.at,
              std::vector<unsigned char>(p.bytes.begin(), p.bytes.end()));
}

std::vector<MemPatch> LongFilePatches(const u8* am, u32 desc, int file, u32 size, u32 totals_at,
                                      const std::vector<u8>& records, u32* base) {
  const u32 used = LoadLe<u32>(am + AM_DataMemSize.offset);
  const u32 at = (used + 15) / 16 * 16;
  // `records` must hold whole records, since the division drops a remainder.
  const u32 count = static_cast<u32>(records.size() / size);
  std::vector<MemPatch> p;
  p.push_back({true, desc, LeBytes(count, 2)});
  std::vector<u8> layout(TOTALS_LAYOUT_SIZE, 0);
  // One entry for each period, 14 bytes apart. Their 30 + 38 = 68 bytes are just what a level
  // record has behind its totals offset (80 - 12) and a transaction type too (84 - 16).
  layout[0] = 30;
  layout[1] = 0xFF;
  layout[14] = 38;
  layout[15] = 0xFF;
  p.push_back({true, desc + DESC_LAYOUT, layout});
  p.push_back({true, desc + DESC_RECSIZE, LeBytes(size, 4)});
  p.push_back({true, desc + DESC_TOTALS, LeBytes(totals_at, 2)});
  p.push_back({true, desc + DESC_NAMELEN, {NAME_LENGTH}});
  p.push_back(
      {true, AM_FileBase.offset + 4u * static_cast<u32>(file - FIRST_FILE_NUMBER), LeBytes(at, 4)});
  // The used size ends right behind the last record, without rounding: 3 records of 80 bytes at
  // 1008 give 1248.
  p.push_back({true, AM_DataMemSize.offset, LeBytes(at + count * size, 4)});
  p.push_back({false, at, records});
  if (base != nullptr) *base = at;
  return p;
}
