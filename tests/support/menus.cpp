// Test support: set-menu records in the memories (see menus.h).
#include "tests/support/menus.h"

#include <algorithm>
#include <cstring>

#include "app/core/am.h"
#include "app/core/jbcd.h"

namespace {

// Turns menu descriptions into zero-filled records and leaves their placing to LongFilePatches, so
// the rules for the base and the used size are those of the price levels. One patch of its own
// completes the descriptor.
constexpr u8 NAME_LENGTH = 8;
constexpr int MENU_FILE = 41;

}  // namespace

std::vector<MemPatch> MenuFilePatches(const u8* am, const std::vector<MenuSpec>& menus, u32* base) {
  const u32 count = static_cast<u32>(menus.size());
  std::vector<u8> records(count * MENU_RECORD_SIZE, 0);
  for (u32 i = 0; i < count; ++i) {
    const MenuSpec& m = menus[i];
    u8* r = records.data() + i * MENU_RECORD_SIZE;
    std::memcpy(r, m.name.data(), std::min<std::size_t>(m.name.size(), NAME_LENGTH));
    StoreLe<u16>(r + NAME_LENGTH, m.display);
    StoreLe<u16>(r + NAME_LENGTH + 2, m.status);
    StoreLe<u32>(r + NAME_LENGTH + 4, m.price);
    r[NAME_LENGTH + 8] = static_cast<u8>(m.items.size());
    for (std::size_t k = 0; k < m.items.size() && k < MENU_SLOTS; ++k) {
      // A slot is 13 bytes, 4 for the quantity and the rest for the PLU number as Bcd: slot 1
      // starts at 8 + 9 + 13 = 30.
      u8* item = r + NAME_LENGTH + 9 + 13 * k;
      StoreLe<u32>(item, m.items[k].first);
      Bcd code;
      DWordBcd(code, m.items[k].second);
      std::memcpy(item + 4, &code, sizeof code);
    }
  }
  std::vector<MemPatch> p = LongFilePatches(am, AM_DESC_MENUS, MENU_FILE, MENU_RECORD_SIZE,
                                            MENU_TOTALS_AT, records, base);
  // These two bytes follow the one-byte name length that LongFilePatches sets.
  p.push_back({true, AM_DESC_MENUS + DESC_NAMELEN + 1, {MENU_SLOTS, 0x01}});
  return p;
}
