/*
 * Reads a register's saved data memory file back from disk and picks raw bytes or guest-check
 * tables out of it. Each call reads the file anew, so nothing is kept between calls and a later
 * call sees later saves. The table readers go from the table record to its first item block
 * through the block number stored there.
 */
#include "tests/support/saved_tables.h"

#include "tests/support/fixtures.h"
#include "tests/support/program.h"

std::vector<u8> SavedBytes(const std::filesystem::path& data_file, u32 at, u32 n) {
  return ReadFileRange(data_file, at, n);
}

bool WaitSavedBytes(const std::filesystem::path& data_file, u32 at, const std::vector<u8>& want,
                    int timeout_ms) {
  return WaitFor(
      [&] { return SavedBytes(data_file, at, static_cast<u32>(want.size())) == want; },
      timeout_ms);
}

std::vector<u8> SavedTableChain(const std::filesystem::path& data_file, u32 t) {
  using namespace saved_table;
  const std::vector<u8> all = ReadFileBytes(data_file);
  const u32 at = At(t, 0);
  if (all.size() < std::size_t{POOL_BASE} + 2 || all.size() < std::size_t{at} + SIZE) return {};
  std::vector<u8> out(all.begin() + at, all.begin() + at + SIZE);
  u32 block = LeValue(all, at + FIRST_BLOCK, 2);
  // Block numbers count from 1 and 0 ends the chain; the guard stops a chain that links back to
  // itself.
  for (int guard = 0; block != 0 && guard < 64; ++guard) {
    // The 2 skips the pool's head: block 1 starts at 27592 and block 2, 112 bytes on, at 27704.
    const u32 b = POOL_BASE + 2 + (block - 1) * BLOCK;
    if (all.size() < std::size_t{b} + BLOCK) return {};
    out.insert(out.end(), all.begin() + b, all.begin() + b + BLOCK);
    block = LeValue(all, b, 2);
  }
  return out;
}

std::vector<SavedItem> SavedTableItems(const std::filesystem::path& data_file, u32 t) {
  using namespace saved_table;
  std::vector<SavedItem> out;
  const std::vector<u8> all = ReadFileBytes(data_file);
  const u32 first = LeValue(all, At(t, FIRST_BLOCK), 2);
  const u32 block = POOL_BASE + 2 + (first - 1) * BLOCK;
  if (first == 0 || all.size() < std::size_t{block} + BLOCK) return out;
  for (u32 s = 0; s < SLOTS; ++s) {
    const u32 code = LeValue(all, block + 2 + s * SLOT, 2);
    // A zero code ends the list, so slots behind it are not looked at.
    if (code == 0) break;
    out.push_back({code, LeValue(all, block + 2 + s * SLOT + 3, 4), LeValue(all, block + 2 + s * SLOT + 7, 4)});
  }
  return out;
}

std::vector<std::vector<u32>> SavedTableQuantities(const std::filesystem::path& data_file, u32 t) {
  std::vector<std::vector<u32>> out;
  for (const SavedItem& item : SavedTableItems(data_file, t)) out.push_back({item.code, item.quantity});
  return out;
}
