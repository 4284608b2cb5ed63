// Test support: what a running register saved of its data memory (jpos.d00), read back
// while it runs, and its guest-check tables in the factory layout: table records of 36 bytes
// from 23990 (status byte 0 at 25, the first item block at 28, the total at 32) and the item
// pool from 27590, a 2-byte head, then blocks of a 2-byte link and ten 11-byte slots (the
// code in 2 bytes, a flag byte, the quantity in 4 bytes, ...).
#pragma once

#include <filesystem>
#include <vector>

#include "app/core/memory.h"

namespace saved_table {
constexpr u32 BASE = 23990, SIZE = 36, STATUS = 25, FIRST_BLOCK = 28, TOTAL = 32;
constexpr u32 POOL_BASE = 27590, SLOTS = 10, SLOT = 11, BLOCK = 2 + SLOTS * SLOT;
constexpr u8 OPEN = 0x10;  // status byte 0: the table is open
// The offset of `field` in table t's record (t from 1).
constexpr u32 At(u32 t, u32 field) {
  return BASE + (t - 1) * SIZE + field;
}
}  // namespace saved_table

// `n` bytes at `at` of a saved data memory file; empty while the file is shorter.
std::vector<u8> SavedBytes(const std::filesystem::path& data_file, u32 at, u32 n);
// Waits until those bytes read `want`.
bool WaitSavedBytes(const std::filesystem::path& data_file, u32 at, const std::vector<u8>& want,
                    int timeout_ms);
// Table t's record followed by the blocks of its item chain, each whole with its link (at
// most 64 blocks); empty while the file is too short for them.
std::vector<u8> SavedTableChain(const std::filesystem::path& data_file, u32 t);
// A record of a table's item block: its code (a PLU's 10000 + number), quantity and price.
struct SavedItem {
  u32 code, quantity, price;
};
// The records in the first item block of table t (empty when the table has none).
std::vector<SavedItem> SavedTableItems(const std::filesystem::path& data_file, u32 t);
// Code and quantity of each of them.
std::vector<std::vector<u32>> SavedTableQuantities(const std::filesystem::path& data_file, u32 t);
