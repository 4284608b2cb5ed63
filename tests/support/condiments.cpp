// Test support: condiment tables (see condiments.h).
#include "tests/support/condiments.h"

#include <gtest/gtest.h>

#include "app/core/am.h"
#include "app/core/wm.h"
#include "app/engine/condiment.h"
#include "app/engine/depart.h"
#include "app/engine/records.h"

namespace {

constexpr u32 CONDI_BASE = 50992;  // behind the factory modifiers
constexpr u8 NAME_LENGTH = 8;
constexpr u32 CONDI_FILE = 46;

}  // namespace

// The layout in AM is set first, then InitCondi runs, then each table is read, changed and written
// through WM. A failed ASSERT_EQ leaves only this function, so the caller goes on.
void WithCondimentTables(const std::vector<std::vector<u16>>& lists, int places,
                         const std::vector<u16>& status) {
  // With 3 places a record takes 8 + 5 + 6 = 19 bytes.
  const u16 size = static_cast<u16>(NAME_LENGTH + 5 + 2 * places);
  AM_CondiCount.set(static_cast<u16>(lists.size()));
  StoreLe<u16>(AM + AM_DESC_CONDIMENTS + SDESC_RECSIZE, size);
  // StoreLe writes into AM directly, so the change is announced separately.
  AmChanged();
  StoreLe<u16>(AM + AM_DESC_CONDIMENTS + SDESC_NAMELEN, NAME_LENGTH);
  AmChanged();
  AM_CondiItems.set(static_cast<u8>(places));
  AM_FileBase.set(CONDI_FILE - FIRST_FILE_NUMBER, CONDI_BASE);
  // The data memory ends right behind the last table: two tables of 19 bytes end at 51030.
  AM_DataMemSize.set(CONDI_BASE + size * static_cast<u32>(lists.size()));
  // The departments trade their extra flag byte for one condiment-link byte.
  AM_DeptLayoutBits.set(0);
  AM_DeptCondiLinks.set(1);
  InitCondi();
  for (std::size_t k = 0; k < lists.size(); ++k) {
    WM_CondiNo.set(static_cast<u8>(k + 1));
    ASSERT_EQ(ReadCondi(), 1);
    WM_CondiCount.set(static_cast<u8>(lists[k].size()));
    WM_CondiStatus.set(k < status.size() ? status[k] : 0);
    ASSERT_EQ(WriteCondi(), 1);
    for (std::size_t i = 0; i < lists[k].size(); ++i)
      GetCondiItem(1, static_cast<int>(i + 1), lists[k][i]);
  }
  WM_CondiNo.set(1);
  ReadCondi();
}

void LinkDeptToTables(int n, u8 links) {
  WM_DeptNo.set(static_cast<u16>(n));
  // The record is read first so that writing it back changes nothing but the link bytes.
  ASSERT_EQ(ReadDept(), 1);
  WM_DeptCondi.fill(0);
  WM_DeptCondi[0] = links;
  ASSERT_EQ(WriteDept(), 1);
}
