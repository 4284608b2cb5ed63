// The check values of the links: every CRC kind against the catalogue's check value of
// "123456789", a check run over pieces, and the XOR of a frame's bytes.
#include "common/checksum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::string_view NINE = "123456789";

// Each kind against the catalogue: its parameters as the catalogue writes them (reflected
// kinds by their normal polynomial), the check value of "123456789" and of no bytes.
TEST(Checksum, KindsGiveTheCatalogueCheckValues) {
  struct Case {
    const char* name;
    std::uint32_t got, check, empty;
  } cases[] = {
      {"CRC-16/ARC", CRC16_ARC.of(NINE), 0xBB3D, 0x0000},
      {"CRC-16/MODBUS", CRC16_MODBUS.of(NINE), 0x4B37, 0xFFFF},
      {"CRC-16/BUYPASS", CRC16_BUYPASS.of(NINE), 0xFEE8, 0x0000},
      {"CRC-16/KERMIT", CRC16_KERMIT.of(NINE), 0x2189, 0x0000},
      {"CRC-16/XMODEM", CRC16_XMODEM.of(NINE), 0x31C3, 0x0000},
      {"CRC-16/CCITT-FALSE", CRC16_CCITT_FALSE.of(NINE), 0x29B1, 0xFFFF},
      {"CRC-8/MAXIM", CRC8_MAXIM.of(NINE), 0xA1, 0x00},
      {"CRC-32/MPEG-2", CRC32_MPEG2.of(NINE), 0x0376E6E7, 0xFFFFFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.check) << c.name;
  EXPECT_EQ(CRC16_ARC.empty(), 0x0000);
  EXPECT_EQ(CRC16_MODBUS.empty(), 0xFFFF);
  EXPECT_EQ(CRC8_MAXIM.empty(), 0x00);
  EXPECT_EQ(CRC32_MPEG2.empty(), 0xFFFFFFFFu);
  // The tables are built when compiling: the values are there before the program runs.
  static_assert(CRC16_KERMIT.of("123456789") == 0x2189);
  static_assert(CRC32_MPEG2.of("123456789") == 0x0376E6E7);
}

// The parameter block decides every part of the result: kinds with a final XOR or whose
// output is reflected apart from the input, which no link uses, still match the catalogue,
// so that a kind added later is worked out right.
TEST(Checksum, FinalXorAndReflectionFollowTheParameters) {
  constexpr CrcKind<std::uint16_t> x25{0x1021, 0xFFFF, true, true, 0xFFFF};    // CRC-16/X-25
  constexpr CrcKind<std::uint16_t> gsm{0x1021, 0x0000, false, false, 0xFFFF};  // CRC-16/GSM
  constexpr CrcKind<std::uint32_t> crc32{0x04C11DB7, 0xFFFFFFFF, true, true, 0xFFFFFFFF};
  constexpr CrcKind<std::uint32_t> bzip2{0x04C11DB7, 0xFFFFFFFF, false, false, 0xFFFFFFFF};
  constexpr CrcKind<std::uint8_t> smbus{0x07, 0x00, false, false, 0x00};  // CRC-8/SMBUS
  constexpr CrcKind<std::uint16_t> half{0x1021, 0x0000, true, false, 0x0000};
  EXPECT_EQ(x25.of(NINE), 0x906E);
  EXPECT_EQ(gsm.of(NINE), 0xCE3C);
  EXPECT_EQ(crc32.of(NINE), 0xCBF43926u);
  EXPECT_EQ(bzip2.of(NINE), 0xFC891918u);
  EXPECT_EQ(smbus.of(NINE), 0xF4);
  // Input reflected, output not: CRC-16/KERMIT's register given out bit-reversed.
  EXPECT_EQ(half.of(NINE), 0x9184);
  // Continued over pieces, each of these gives the check of the whole.
  const std::string whole = "123456789";
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    const std::string_view a(whole.data(), cut), b(whole.data() + cut, whole.size() - cut);
    EXPECT_EQ(x25.more(x25.of(a), b), 0x906E) << cut;
    EXPECT_EQ(crc32.more(crc32.of(a), b), 0xCBF43926u) << cut;
    EXPECT_EQ(half.more(half.of(a), b), 0x9184) << cut;
    EXPECT_EQ(CRC16_XMODEM.more(CRC16_XMODEM.of(a), b), 0x31C3) << cut;
  }
}

// A check run over pieces, byte by byte or from another start gives what one run gives.
TEST(Checksum, RunsOverPiecesAndFromAnotherStart) {
  std::vector<std::uint8_t> data(300);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
  const std::uint16_t whole = CRC16_ARC.of(data.data(), data.size());
  std::uint16_t bytewise = CRC16_ARC.empty();
  for (std::uint8_t b : data) bytewise = CRC16_ARC.more(bytewise, b);
  EXPECT_EQ(bytewise, whole);
  EXPECT_EQ(CRC16_ARC.more(CRC16_ARC.of(data.data(), 100), data.data() + 100, 200), whole);
  // CRC-16/ARC from 0xFFFF is CRC-16/MODBUS.
  EXPECT_EQ(CRC16_ARC.more(0xFFFF, data.data(), data.size()),
            CRC16_MODBUS.of(data.data(), data.size()));
}

TEST(Checksum, XorOfFrameBytes) {
  const std::uint8_t frame[] = {0x02, 0x31, 0x32, 0x33, 0x03};
  EXPECT_EQ(XorOf(frame, sizeof frame), 0x02 ^ 0x31 ^ 0x32 ^ 0x33 ^ 0x03);
  EXPECT_EQ(XorOf(frame + 1, 4), 0x31 ^ 0x32 ^ 0x33 ^ 0x03);
  EXPECT_EQ(XorOf(frame, 0, 0x5A), 0x5A);
  EXPECT_EQ(XorOf(frame + 1, 3, 0xFF), 0xFF ^ 0x31 ^ 0x32 ^ 0x33);
  EXPECT_EQ(XorOf(NINE), 0x31);
  EXPECT_EQ(XorOf(std::string_view("\xF0\x0F", 2), 0x01), 0xFE);
}

}  // namespace
