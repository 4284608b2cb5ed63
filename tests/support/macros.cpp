// Test support: a macro file in the memories (see macros.h).
#include "tests/support/macros.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "app/core/am.h"
#include "app/core/wm.h"
#include "app/engine/macro.h"
#include "tests/support/le_bytes.h"

namespace {
// Lays a macro file at a fixed base and fills its records through the register's own macro
// functions. MacroFileSettings only lists the AM bytes; WithMacroFile copies them into AM, then
// calls AmChanged and InitMacro. SetMacro needs that file in place, because it reads, changes and
// writes a record by way of the WM fields.
constexpr int MACRO_FILE = 40;
}

std::vector<std::pair<u32, std::vector<u8>>> MacroFileSettings(u16 count) {
  return {
      {AM_FileBase.offset + 4u * (MACRO_FILE - FIRST_FILE_NUMBER), LeBytes(MACRO_TEST_BASE, 4)},
      {AM_DESC_MACROS, LeBytes(count, 2)},
      {AM_DESC_MACROS + SDESC_RECSIZE, LeBytes(MACRO_TEST_SIZE, 2)},
      {AM_DESC_MACROS + SDESC_NAMELEN, LeBytes(MACRO_TEST_NAME, 2)},
      {AM_DESC_MACROS + MACRO_DESC_STEPS, LeBytes(MACRO_TEST_AREA, 2)},
      {AM_DataMemSize.offset, LeBytes(MACRO_TEST_BASE + MACRO_TEST_SIZE * u32{count}, 4)},
  };
}

void WithMacroFile(u16 count) {
  for (const auto& [offset, bytes] : MacroFileSettings(count))
    std::memcpy(AM + offset, bytes.data(), bytes.size());
  AmChanged();
  InitMacro();
}

void SetMacro(int n, const std::string& name, u16 status, const std::vector<u16>& steps,
              u16 routing) {
  WM_MacroNo.set(static_cast<u8>(n));
  ASSERT_EQ(ReadMacro(), 1) << n;
  // Clears what ReadMacro put there, so that no tail of a longer old name remains.
  WM_MacroName.fill(0);
  std::memcpy(WM_MacroName.ptr(), name.data(), std::min<std::size_t>(name.size(), 25));
  WM_MacroStatus.set(status);
  WM_MacroRouting.set(routing);
  WM_MacroSteps.set(static_cast<u8>(steps.size()));
  ASSERT_EQ(WriteMacro(), 1);
  // With bit 0x0002 a step takes two bytes, so the 32-byte area holds 16 steps instead of 32. The
  // loop covers the whole area and sets places behind the given steps to 0.
  const int capacity = (status & 0x0002) != 0 ? MACRO_TEST_AREA / 2 : MACRO_TEST_AREA;
  for (int i = 0; i < capacity; ++i)
    GetMacroKey(1, i, i < static_cast<int>(steps.size()) ? steps[static_cast<std::size_t>(i)] : 0);
  ASSERT_EQ(ReadMacro(), 1);
}
