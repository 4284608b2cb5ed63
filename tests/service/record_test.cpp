// The record protocol of the service program's links on a pseudo-terminal: what the writer
// puts on the line for each port's flags, and what the reader makes of frames, runs,
// refusals, noise and frames too long for its buffer.
#include <gtest/gtest.h>

#include "common/dle_frame.h"
#include "service/drv_lib.h"
#include "tests/service/port_line.h"
#include "tests/support/fixtures.h"

namespace {

using namespace dvs;

constexpr u8 PACK_CRC16 = PORT_PACKING | PORT_CRC16;
constexpr u8 PACK_CRC32 = PORT_PACKING | PORT_CRC32;
constexpr u8 PACK_CRC8 = PORT_PACKING | PORT_CRC8;

Bytes crc16_tail(const Bytes& d) {
  u16 c = LIB_CalculateCrc_Word(0xFFFF, d.data(), static_cast<u32>(d.size()));
  return {DLE, ETX, static_cast<u8>(c >> 8), static_cast<u8>(c & 0xFF)};
}
Bytes crc32_tail(const Bytes& d) {
  u32 c = LIB_CalculateCrc_32bit(0xFFFFFFFF, d.data(), static_cast<u32>(d.size()));
  return {DLE,
          ETX,
          static_cast<u8>(c),
          static_cast<u8>(c >> 8),
          static_cast<u8>(c >> 16),
          static_cast<u8>(c >> 24)};
}
Bytes crc8_tail(const Bytes& d) {
  return {DLE, ETX, LIB_CalculateCrc_Byte(d.data(), static_cast<u32>(d.size()))};
}
Bytes head() {
  return {DLE, STX};
}

class RecordLine : public ::testing::Test {
 protected:
  TempRoot root_;
  PortRecord rec_;
};

TEST_F(RecordLine, TheWriterEncodesRunsDleBytesAndThePortsCheckValue) {
  const Bytes five = {0x00, 0x00, 0x05};
  const Bytes sixteen_zeros(16, 0x00);
  const Bytes ones(300, 0xFF);
  const Bytes words = {0x06, 'X', 'R', 0x10, 0x41};
  struct Case {
    const char* name;
    u8 flags;
    Bytes data;
    Bytes line;
  } cases[] = {
      {"00 00 05 packed", PACK_CRC16, five, Cat({head(), {0x00, 0x02, 0x05}, crc16_tail(five)})},
      {"300 x FF: runs of 255 and 45", PACK_CRC16, ones,
       Cat({head(), {0xFF, 0xFF, 0xFF, 0x2D}, crc16_tail(ones)})},
      {"a run count of 0x10 is sent once", PACK_CRC16, sixteen_zeros,
       Cat({head(), {0x00, 0x10}, crc16_tail(sixteen_zeros)})},
      {"no packing: zeros as they are, DLE doubled",
       PORT_CRC16,
       {0x00, 0x00, 0x10},
       Cat({head(), {0x00, 0x00, 0x10, 0x10}, crc16_tail({0x00, 0x00, 0x10})})},
      {"CRC-32 low byte first", PACK_CRC32, words,
       Cat({head(), {0x06, 'X', 'R', 0x10, 0x10, 0x41}, crc32_tail(words)})},
      {"CRC-8 one byte", PACK_CRC8, words,
       Cat({head(), {0x06, 'X', 'R', 0x10, 0x10, 0x41}, crc8_tail(words)})},
  };
  for (const auto& c : cases) {
    PortLine line(rec_, c.flags);
    ASSERT_TRUE(line.opened()) << c.name;
    EXPECT_EQ(LIB_SendRecord(&rec_, c.data.data(), static_cast<u16>(c.data.size())), 1) << c.name;
    EXPECT_EQ(line.Sent(), c.line) << c.name;
    EXPECT_EQ(rec_.sent, 1u) << c.name;
  }
}

TEST_F(RecordLine, AFrameBodyOver2078BytesIsNotSent) {
  PortLine line(rec_, PACK_CRC16);
  ASSERT_TRUE(line.opened());
  // Every 0x10 is doubled: 1038 of them make a body (with DLE STX) of 2078 bytes, 1039 of
  // 2080.
  const Bytes fits(1038, DLE), too_long(1039, DLE);
  EXPECT_EQ(LIB_SendRecord(&rec_, too_long.data(), static_cast<u16>(too_long.size())), 0);
  EXPECT_TRUE(line.Sent().empty());
  EXPECT_EQ(rec_.sent, 0u);
  EXPECT_EQ(LIB_SendRecord(&rec_, fits.data(), static_cast<u16>(fits.size())), 1);
  EXPECT_EQ(line.Sent().size(), 2078u + 4);
  EXPECT_EQ(rec_.sent, 1u);
}

// Reads with LIB_ReadRecord until a record comes or `calls` calls gave 0; the record's
// length, and the calls used.
struct Read {
  u16 length = 0;
  int calls = 0;
};
Read read_record(PortRecord& rec, int calls) {
  Read r;
  while (r.calls < calls && r.length == 0) {
    r.length = LIB_ReadRecord(&rec);
    ++r.calls;
  }
  return r;
}

TEST_F(RecordLine, TheReaderOnGoodFramesRunsNoiseRefusalsAndOverlongFrames) {
  const Bytes five = {0x00, 0x00, 0x05};
  const Bytes words = {0x06, 0x10, 0x00, 0x00, 0xFF, 0x41, 0x42};
  Bytes sixteen(16, 0x00);
  sixteen.push_back(0x42);
  const Bytes good = {0x06, 'o', 'k'};
  const Bytes good_frame = DleFrame(good.data(), 3, true);
  Bytes bad_frame = good_frame;
  bad_frame.back() ^= 0x01;
  const Bytes too_long(PORT_RX_SIZE, 'a');
  const Bytes fits(PORT_RX_SIZE - 1, 'a');
  Bytes fifth_differs = {1, 2, 3, 4, 5};
  Bytes crc_of_first_four = crc32_tail(fifth_differs);
  fifth_differs[4] = 0x55;
  const Bytes refusal = {DLE, NAK};
  struct Case {
    const char* name;
    u8 flags;
    Bytes line;
    int calls;       // calls until the record (the earlier ones give 0)
    Bytes record;    // empty: no record within 3 calls
    Bytes answered;  // what the reader sent back
    bool refused;
  } cases[] = {
      {"packed CRC-16", PACK_CRC16, DleFrame(five.data(), 3, true), 1, five, {}, false},
      {"packed CRC-32",
       PACK_CRC32,
       DleFrame(words.data(), 7, true, DleCheck::Crc32),
       1,
       words,
       {},
       false},
      {"packed CRC-8",
       PACK_CRC8,
       DleFrame(words.data(), 7, true, DleCheck::Crc8),
       1,
       words,
       {},
       false},
      {"a count 0x10 after 0x00 is a count",
       PACK_CRC16,
       Cat({head(), {0x00, 0x10, 0x42}, crc16_tail(sixteen)}),
       1,
       sixteen,
       {},
       false},
      // A run count of 0 adds nothing (no writer sends it; it must not underflow).
      {"a run count of 0",
       PACK_CRC16,
       Cat({head(), {0x41, 0x00, 0x00, 0x42}, crc16_tail({0x41, 0x00, 0x42})}),
       1,
       {0x41, 0x00, 0x42},
       {},
       false},
      // Without a check flag the reader takes four check bytes, the CRC-32.
      {"no check flag reads CRC-32",
       PORT_PACKING,
       DleFrame(words.data(), 7, true, DleCheck::Crc32),
       1,
       words,
       {},
       false},
      {"six bytes of noise end one call",
       PACK_CRC16,
       Cat({Bytes(6, 'x'), good_frame}),
       2,
       good,
       {},
       false},
      {"five bytes of noise do not",
       PACK_CRC16,
       Cat({Bytes(5, 'x'), good_frame}),
       1,
       good,
       {},
       false},
      {"a wrong check: DLE NAK back", PACK_CRC16, bad_frame, 0, {}, refusal, false},
      {"a wrong CRC-32",
       PACK_CRC32,
       Cat({head(), good, {DLE, ETX, 1, 2, 3, 4}}),
       0,
       {},
       refusal,
       false},
      {"DLE NAK from the peer", PACK_CRC16, refusal, 0, {}, {}, true},
      {"a frame one byte shorter than the buffer",
       PACK_CRC16,
       DleFrame(fits.data(), fits.size(), true),
       1,
       fits,
       {},
       false},
      // The frame is dropped at the buffer's end; its check bytes then end an empty frame,
      // which is refused, and the next frame is read.
      {"a frame as long as the buffer is dropped", PACK_CRC16,
       Cat({DleFrame(too_long.data(), too_long.size(), true), good_frame}), 2, good, refusal,
       false},
      {"CRC-32 covers whole words only",
       PACK_CRC32,
       Cat({head(), fifth_differs, crc_of_first_four}),
       1,
       fifth_differs,
       {},
       false},
  };
  for (const auto& c : cases) {
    PortLine line(rec_, c.flags);
    ASSERT_TRUE(line.opened()) << c.name;
    line.Put(c.line);
    Read r = read_record(rec_, 3);
    EXPECT_EQ(line.Record(r.length), c.record) << c.name;
    if (!c.record.empty()) {
      EXPECT_EQ(r.calls, c.calls) << c.name;
    }
    EXPECT_EQ(line.Sent(), c.answered) << c.name;
    EXPECT_EQ(rec_.refused != 0, c.refused) << c.name;
    EXPECT_EQ(rec_.received, c.record.empty() ? 0u : 1u) << c.name;
  }
}

}  // namespace
