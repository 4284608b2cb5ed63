// Test support: set-menu records in the memories (see menus.h).
#include "tests/support/menus.h"

#include <algorithm>
#include <cstring>

#include "app/core/am.h"
#include "app/core/jbcd.h"

namespace {

constexpr u8 NAME_LENGTH = 8;
constexpr int MENU_FILE = 41;

std::vector<u8> le(u32 value, int size) {
  std::vector<u8> v;
  for (int i = 0; i < size; ++i) v.push_back(static_cast<u8>(value >> (8 * i)));
  return v;
}

}  // namespace

std::vector<MemPatch> MenuFilePatches(const u8* am, const std::vector<MenuSpec>& menus, u32* base) {
  const u32 used = LoadLe<u32>(am + AM_DataMemSize.offset);
  const u32 at = (used + 15) / 16 * 16;
  const u32 count = static_cast<u32>(menus.size());
  std::vector<MemPatch> p;
  p.push_back({true, AM_DESC_MENUS, le(count, 2)});
  std::vector<u8> layout(TOTALS_LAYOUT_SIZE, 0);
  layout[0] = 30;
  layout[1] = 0xFF;
  layout[14] = 38;
  layout[15] = 0xFF;
  p.push_back({true, AM_DESC_MENUS + DESC_LAYOUT, layout});
  p.push_back({true, AM_DESC_MENUS + DESC_RECSIZE, le(MENU_RECORD_SIZE, 4)});
  p.push_back({true, AM_DESC_MENUS + DESC_TOTALS, le(MENU_TOTALS_AT, 2)});
  p.push_back({true, AM_DESC_MENUS + DESC_NAMELEN, {NAME_LENGTH, MENU_SLOTS, 0x01}});
  p.push_back({true, AM_FileBase.offset + 4u * (MENU_FILE - FIRST_FILE_NUMBER), le(at, 4)});
  p.push_back({true, AM_DataMemSize.offset, le(at + count * MENU_RECORD_SIZE, 4)});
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
      u8* item = r + NAME_LENGTH + 9 + 13 * k;
      StoreLe<u32>(item, m.items[k].first);
      Bcd code;
      DWordBcd(code, m.items[k].second);
      std::memcpy(item + 4, &code, sizeof code);
    }
  }
  p.push_back({false, at, records});
  if (base != nullptr) *base = at;
  return p;
}
