// The Danish terminals: the check values of both protocols and the payment message of the
// packet protocol byte for byte.
#include "app/eft/denmark.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/jbcd.h"
#include "app/core/wm.h"
#include "app/files/tender.h"
#include "tests/support/eft_line.h"

namespace {

using Bytes = std::vector<u8>;

TEST(DanishCrc, CheckValues) {
  const std::string check = "123456789";
  const u8* p = reinterpret_cast<const u8*>(check.data());
  EXPECT_EQ(SAGEM_CheckSum(p, check.size()), 0xFEE8);
  // Continued over two pieces as the packet's head and data are.
  EXPECT_EQ(SAGEM_CheckSum(p + 3, 6, SAGEM_CheckSum(p, 3)), 0xFEE8);
  u16 crc = 0;
  for (u8 b : check) crc = UpdateDanCrc(crc, b);
  EXPECT_EQ(crc, 0x31C3);
}

class DanishPayment : public EftLineMemories {};

Bytes message(u32 cents, bool negative, int mode) {
  Bcd a{};
  DWordBcd(a, cents);
  if (negative) a.b[0] |= BCD_SIGN;
  u8 out[64] = {};
  return Bytes(out, out + DanishPaymentMessage(&a, mode, out));
}

// The expected message: code 00 05 or 00 06, DKK, 2 decimals, the flag field, the digits.
Bytes text(u8 code, const std::string& field, const std::string& digits) {
  Bytes m = {0x00, code, 0, 3, 'D', 'K', 'K', 0, 1, '2', 0, 4};
  m.insert(m.end(), field.begin(), field.end());
  m.push_back(0);
  m.push_back(static_cast<u8>(digits.size()));
  m.insert(m.end(), digits.begin(), digits.end());
  return m;
}

// 18 bytes and the digits; the 0110 field by mode 3 or the tender's status bit 7; the refund
// by the amount's sign, reversed by a mode other than 0 and again during a void.
TEST_F(DanishPayment, MessageByteForByte) {
  WM_CurrencyFmt.load("DKK");
  WM_Decimals.set(2);
  WM_TenderStatus.set(0x0040);
  WM_ActiveCorr.set(0);
  EXPECT_EQ(message(1250, false, 0), text(0x05, "DDDD", "1250"));
  EXPECT_EQ(message(1250, false, 0).size(), 22u);
  EXPECT_EQ(message(5, false, 0), text(0x05, "DDDD", "5"));
  EXPECT_EQ(message(123456789, false, 0), text(0x05, "DDDD", "123456789"));
  EXPECT_EQ(message(1250, true, 0), text(0x06, "DDDD", "1250"));
  EXPECT_EQ(message(1250, false, 3), text(0x06, "0110", "1250"));
  WM_TenderStatus.set(0x00C0);
  EXPECT_EQ(message(1250, false, 0), text(0x05, "0110", "1250"));
  WM_ActiveCorr.set(1);
  EXPECT_EQ(message(1250, false, 0)[1], 0x06);
  EXPECT_EQ(message(1250, true, 0)[1], 0x05);
  WM_ActiveCorr.set(0);
}

}  // namespace
