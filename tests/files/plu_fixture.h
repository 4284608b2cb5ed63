// Test support of the PLU tests: a register ready to sell with the factory PLU file, code
// mode switched on with its index at a free place of the data memory, and the raw bytes of
// records and index slots.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/jbcd.h"
#include "app/core/wm.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/files/plu.h"
#include "tests/support/sale.h"

namespace plu_test {

inline constexpr u32 PLU_BASE = 8350;     // the factory file base of the PLUs
inline constexpr u32 PLU_SIZE = 118;      // the factory record size
inline constexpr u32 INDEX_BASE = 44000;  // a free place of the used data memory

using ByteList = std::vector<u8>;

inline ByteList Data(u32 at, u32 n) {
  ByteList b(n);
  std::memcpy(b.data(), MemPtr + at, n);
  return b;
}

inline Bcd Code(u32 n) {
  Bcd b;
  DWordBcd(b, n);
  return b;
}

// The record of PLU n of the factory file (by number).
inline u32 RecordAt(u32 n) {
  return PLU_BASE + PLU_SIZE * (n - 1);
}

class PluMemories : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    InitPlu();
  }

  // Fresh factory memories in the middle of a test (one case of a table).
  void Fresh() {
    TearDown();
    SetUp();
  }

  // A key pressed; a price typed and sold on a department key (no error expected).
  static void Press(u16 code) {
    KeyCode.set(code);
    ProcessKey();
  }
  static void Sell(const std::string& price, u16 dept) {
    for (char c : price) Press(static_cast<u16>(c));
    Press(dept);
    ASSERT_EQ(ErrorNumber.get(), 0) << price << " on " << dept;
  }

  // Code mode with codes of `len` bytes: the record size grows by the index entry, so
  // that the records keep their factory places; every record free, the index reset.
  static void CodeMode(u8 len, u32 count = 100) {
    AM_PluCount.set(count);
    AM_PluCodeLen.set(len);
    AM_PluRecSize.set(PLU_SIZE + 2 + len);
    AM_PluIndexBase.set(INDEX_BASE);
    InitPlu();
  }

  // Slot k of the index: its record number and its first code byte.
  static u16 SlotRecord(u32 k) {
    const u32 at = INDEX_BASE + 8 + (2 + AM_PluCodeLen.get()) * (k - 1);
    return static_cast<u16>(MemPtr[at] | MemPtr[at + 1] << 8);
  }
  static u8* SlotCode(u32 k) {
    return MemPtr + INDEX_BASE + 8 + (2 + AM_PluCodeLen.get()) * (k - 1) + 2;
  }

  // Creates a code as the PC link does (or `caller`, without questions) and names its record
  // "C<code>".
  static u32 Create(u32 code, int caller = PLU_CALLER_PC) {
    const u32 position = FindPluIndex(caller, 1, Code(code));
    if (position == 0) return 0;
    WM_PluNo.set(position);
    EXPECT_EQ(ReadPlu(), 1);
    const std::string name = "C" + std::to_string(code);
    WM_PluName.fill(0);
    std::memcpy(WM_PluName.ptr(), name.data(), name.size());
    EXPECT_EQ(WritePlu(), 1);
    return position;
  }

  // The descriptor of the PLU at a position ("" when its record cannot be read).
  static std::string NameAt(u32 position) {
    WM_PluNo.set(position);
    if (ReadPlu() == 0) return "";
    return std::string(WM_PluName.text());
  }
};

}  // namespace plu_test
