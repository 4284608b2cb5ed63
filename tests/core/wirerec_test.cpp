// The named fields of fixed records (peers' records and the transaction record): little-endian
// at any offset, nothing written outside the field, bit operations on their own bits only,
// and an array index past its count neither read nor written.
#include <gtest/gtest.h>

#include <array>

#include "app/core/wirerec.h"

namespace {

constexpr u32 SIZE = 12;
constexpr WireField<SIZE, 3, u32> Odd;  // at an odd offset
constexpr WireField<SIZE, 10, u16> Last;
constexpr WireBytes<SIZE, 1, 2> Pair;
constexpr WireArray<SIZE, 0, u16, 3, 4> Every4;
constexpr WireBcd<SIZE, 2> Amount;  // bytes 2-10
constexpr WireFlagByte<SIZE, 11> Flags;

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

// A run of bytes copies in and out, and fills, its own bytes only; a Bcd goes in whole,
// header byte included.
TEST(WireFields, BytesAndBcdsKeepToTheirRun) {
  std::array<u8, SIZE> rec;
  rec.fill(0xEE);
  const u8 in[2] = {0x11, 0x22};
  Pair.load(rec.data(), in);
  u8 out[3] = {0, 0, 0};
  Pair.store(rec.data(), out);
  EXPECT_EQ(out[0], 0x11);
  EXPECT_EQ(out[1], 0x22);
  EXPECT_EQ(out[2], 0);
  std::array<u8, SIZE> want = {0xEE, 0x11, 0x22, 0xEE, 0xEE, 0xEE,
                               0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(rec, want);
  Pair.fill(rec.data(), 0x20);
  want[1] = want[2] = 0x20;
  EXPECT_EQ(rec, want);

  const Bcd value{{0x82, 0x45, 0x23, 0x01, 0, 0, 0, 0, 0x99}};  // -12345.2, a high digit byte
  Amount.set(rec.data(), value);
  EXPECT_EQ(Amount.get(rec.data()), value);
  EXPECT_EQ(rec[1], 0x20);  // the byte before
  EXPECT_EQ(rec[2], 0x82);  // the header byte
  EXPECT_EQ(rec[10], 0x99);
  EXPECT_EQ(rec[11], 0xEE);  // the byte after
}

TEST(WireFields, AFlagByteChangesOnlyTheBitsAskedFor) {
  std::array<u8, SIZE> rec{};
  Flags.set(rec.data(), 0x81);
  Flags.mark(rec.data(), 0x06);
  EXPECT_EQ(rec[11], 0x87);
  Flags.clear(rec.data(), 0x81);
  EXPECT_EQ(rec[11], 0x06);
  Flags.toggle(rec.data(), 0x0C);
  EXPECT_EQ(rec[11], 0x0A);
  EXPECT_TRUE(Flags.has(rec.data(), 0x03));  // any of the bits
  EXPECT_FALSE(Flags.has(rec.data(), 0xF5));
  std::array<u8, SIZE> want{};
  want[11] = 0x0A;
  EXPECT_EQ(rec, want);
}

}  // namespace
