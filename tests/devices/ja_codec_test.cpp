// The ordering app's records as bytes, with no network and no register: the fields of the
// download request and the totals record read and write most significant byte first, as the
// devices send them, and the sign bit of an amount counts only on a value that is not zero.
#include "app/devices/ja_codec.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(JaCodec, TheRequestsFieldsAreBigEndianAndRoundTrip) {
  std::array<u8, JA_REQUEST_SIZE> r{};
  JA_ReqBlock.set(r.data(), 254);
  JA_ReqChunk.set(r.data(), 0x01020304);
  JA_ReqLength.set(r.data(), 512);
  EXPECT_EQ(r, (std::array<u8, JA_REQUEST_SIZE>{0, 254, 1, 2, 3, 4, 2, 0}));
  EXPECT_EQ(JA_ReqBlock.get(r.data()), 254);
  EXPECT_EQ(JA_ReqChunk.get(r.data()), 0x01020304u);
  EXPECT_EQ(JA_ReqLength.get(r.data()), 512);
  // A log-on's MAC address lies where the chunk's index and length are.
  const u8 logon[] = {0, 1, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(JA_ReqBlock.get(logon), JA_BLOCK_LOGON);
  EXPECT_EQ(JA_ReqMac.ptr(logon)[0], 0xAA);
  EXPECT_EQ(JA_ReqMac.ptr(logon)[JA_ReqMac.size - 1], 0xFF);
  // Values at the top of their width survive the way back.
  JA_ReqChunk.set(r.data(), 0xFFFFFFFFu);
  JA_ReqLength.set(r.data(), 0x8001);
  EXPECT_EQ(JA_ReqChunk.get(r.data()), 0xFFFFFFFFu);
  EXPECT_EQ(JA_ReqLength.get(r.data()), 0x8001);
}

TEST(JaCodec, ATotalsRecordReadsItsHeadAndSignedAmounts) {
  const u8 rec[JA_TOTAL_HEAD + 2 * JA_AMOUNT] = {
      0, 10, 0x01, 0x2C, 0, 3, 0, 2, 1, 2, 3, 4, 101, 0x05, 3,
      0x80, 0, 0x01, 0xF4,  // -500
      0x80, 0, 0, 0};       // a sign on zero: zero
  EXPECT_EQ(JA_TotalFile.get(rec), 10);
  EXPECT_EQ(JA_TotalRecord.get(rec), 300);
  EXPECT_EQ(JA_TotalClerk.get(rec), 3);
  EXPECT_EQ(JA_TotalSalesperson.get(rec), 2);
  EXPECT_EQ(JA_TotalZones.ptr(rec)[3], 4);
  EXPECT_EQ(JA_TotalKind.get(rec), JA_INVOICE_KIND + 1);
  EXPECT_EQ(JA_TotalFlags.get(rec), 0x05);
  EXPECT_EQ(JA_TotalDecimals.get(rec), 3);
  const Bcd minus = JA_ReadDWordBcd(rec + JA_TOTAL_HEAD);
  EXPECT_TRUE(BcdIsNegative(minus));
  EXPECT_EQ(BcdDWord(minus), 500u);
  const Bcd zero = JA_ReadDWordBcd(rec + JA_TOTAL_HEAD + JA_AMOUNT);
  EXPECT_FALSE(BcdIsNegative(zero));
  EXPECT_EQ(BcdDWord(zero), 0u);
  const u8 top[JA_AMOUNT] = {0x7F, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(BcdDWord(JA_ReadDWordBcd(top)), 0x7FFFFFFFu);
}

}  // namespace
