// Test support: set-menu records written into the memories of a register (the test process's
// own or the memory files of a root before the register starts).
//
// The menu file is laid behind the used data memory, which grows by it: records of
// MENU_RECORD_SIZE bytes (a name of 8 characters, display bits, status bits, the price, the
// items in use, MENU_SLOTS item slots, then the totals of periods 1 and 2 at MENU_TOTALS_AT),
// the totals layout of the price levels; menus enabled.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/core/memory.h"
#include "tests/support/levels.h"

struct MenuSpec {
  std::string name;  // at most 8 characters
  u16 status = 0;
  u32 price = 0;                           // smallest currency unit
  std::vector<std::pair<u32, u32>> items;  // quantity digits and PLU number
  u16 display = 0x807F;
};
inline constexpr u32 MENU_SLOTS = 4, MENU_TOTALS_AT = 17 + 13 * MENU_SLOTS,
                     MENU_RECORD_SIZE = MENU_TOTALS_AT + 68;

// The menu file of `menus` behind the used data memory of `am` (a whole AM image); its base
// in *base.
std::vector<MemPatch> MenuFilePatches(const u8* am, const std::vector<MenuSpec>& menus, u32* base);
