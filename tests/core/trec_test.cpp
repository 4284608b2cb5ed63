// The transaction record's named fields sit where its documented layout puts them, on the
// field templates of every fixed record: a record built through the names has the bytes the
// journal, the hold area and the network read.
#include <gtest/gtest.h>

#include <array>
#include <type_traits>

#include "app/core/trec.h"

namespace {

static_assert(std::is_same_v<TRecField<3, u32>, WireField<TREC_SIZE, 3, u32>>);
static_assert(std::is_same_v<TRecBytes<3, 8>, WireBytes<TREC_SIZE, 3, 8>>);
static_assert(std::is_same_v<TRecBcd<2>, WireBcd<TREC_SIZE, 2>>);

using Rec = std::array<u8, TREC_SIZE>;

TEST(TRecFields, TheFieldsLieWhereTheLayoutSays) {
  struct Place {
    const char* name;
    u32 offset, size, want_offset, want_size;
  };
  const Place places[] = {
      {"code", TRec_Code.offset, TRec_Code.size, 0, 2},
      {"flags", TRec_Flags.offset, TRec_Flags.size, 2, 1},
      {"field 1 binary", TRec_Field1Binary.offset, TRec_Field1Binary.size, 3, 4},
      {"field 2 binary", TRec_Field2Binary.offset, TRec_Field2Binary.size, 7, 4},
      {"field 1 Bcd", TRec_Field1Bcd.offset, TRec_Field1Bcd.size, 3, 8},
      {"field 2 Bcd", TRec_Field2Bcd.offset, TRec_Field2Bcd.size, 11, 8},
      {"packed level", TRec_PackedLevel.offset, TRec_PackedLevel.size, 9, 1},
      {"packed high", TRec_PackedHigh.offset, TRec_PackedHigh.size, 10, 1},
      {"one value", TRec_Value.offset, TRec_Value.size, 2, 9},
      {"name", TRec_Name.offset, TRec_Name.size, 3, 16},
  };
  for (const Place& p : places) {
    EXPECT_EQ(p.offset, p.want_offset) << p.name;
    EXPECT_EQ(p.size, p.want_size) << p.name;
  }
}

// An item record in the binary form and a one-value record, written through the names.
TEST(TRecFields, ARecordWrittenByNameHasItsBytes) {
  Rec rec;
  rec.fill(0xEE);
  TRec_Code.set(rec.data(), 5012);
  TRec_Flags.set(rec.data(), 2);
  TRec_Flags.mark(rec.data(), TREC_FLAG_NEG1);
  TRec_Field1Binary.set(rec.data(), 1500);
  TRec_Field2Binary.set(rec.data(), 0x01020304u);
  const Rec item = {0x94, 0x13, 0x82, 0xDC, 0x05, 0x00, 0x00, 0x04, 0x03, 0x02,
                    0x01, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(rec, item);
  EXPECT_TRUE(TRec_Flags.has(rec.data(), TREC_FLAG_NEG1));
  EXPECT_EQ(TRec_Flags.get(rec.data()) & TREC_FLAG_DECIMALS, 2);

  // A record stored from one value takes it whole over the flag byte and field 1.
  const Bcd value{{0x02, 0x99, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22}};
  TRec_Value.set(rec.data(), value);
  EXPECT_EQ(TRec_Value.get(rec.data()), value);
  EXPECT_EQ(TRec_Tag.get(rec.data()), 0x02);
  EXPECT_EQ(TRec_Code.get(rec.data()), 5012);
  EXPECT_EQ(rec[11], 0xEE);
}

}  // namespace
