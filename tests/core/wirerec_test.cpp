// The named fields of peers' records: little-endian at any offset, nothing written outside
// the field, and an array index past its count neither read nor written.
#include <gtest/gtest.h>

#include <array>

#include "app/core/wirerec.h"

namespace {

constexpr u32 SIZE = 12;
constexpr WireField<SIZE, 3, u32> Odd;  // at an odd offset
constexpr WireField<SIZE, 10, u16> Last;
constexpr WireBytes<SIZE, 1, 2> Pair;
constexpr WireArray<SIZE, 0, u16, 3, 4> Every4;

TEST(WireFields, FieldsAreLittleEndianAndTouchOnlyTheirBytes) {
  std::array<u8, SIZE> rec;
  rec.fill(0xEE);
  Odd.set(rec.data(), 0x04030201u);
  Last.set(rec.data(), 0xBBAA);
  const std::array<u8, SIZE> want = {0xEE, 0xEE, 0xEE, 0x01, 0x02, 0x03,
                                     0x04, 0xEE, 0xEE, 0xEE, 0xAA, 0xBB};
  EXPECT_EQ(rec, want);
  EXPECT_EQ(Odd.get(rec.data()), 0x04030201u);
  EXPECT_EQ(Last.get(rec.data()), 0xBBAA);
  EXPECT_EQ(Pair.ptr(rec.data()), rec.data() + 1);
}

TEST(WireFields, AnArrayKeepsToItsCount) {
  std::array<u8, SIZE> rec{};
  for (u32 i = 0; i < 4; ++i) Every4.set(rec.data(), i, static_cast<u16>(0x0101 * (i + 1)));
  // Slots 0-2 at bytes 0, 4 and 8; slot 3 would be bytes 12-13, past the record.
  const std::array<u8, SIZE> want = {1, 1, 0, 0, 2, 2, 0, 0, 3, 3, 0, 0};
  EXPECT_EQ(rec, want);
  EXPECT_EQ(Every4.get(rec.data(), 2), 0x0303);
  EXPECT_EQ(Every4.get(rec.data(), 3), 0);
  EXPECT_EQ(Every4.get(rec.data(), 0xFFFFFFFFu), 0);
}

}  // namespace
