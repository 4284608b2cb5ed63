// The framed record: CRC check values, the encoding of runs and DLE bytes, and the receive
// state machine on good frames, bad CRCs, refusals, noise and overlong records.
#include "common/dle_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes body_of(const Bytes& frame) {
  // Between DLE STX and DLE ETX + 2 CRC bytes.
  return Bytes(frame.begin() + 2, frame.end() - 4);
}

TEST(Crc, CheckValuesOfTheNibbleTable) {
  const std::string check = "123456789";
  auto* p = reinterpret_cast<const std::uint8_t*>(check.data());
  EXPECT_EQ(CalculateCrc(0xFFFF, p, check.size()), 0x4B37);  // CRC-16/MODBUS
  EXPECT_EQ(CalculateCrc(0x0000, p, check.size()), 0xBB3D);  // CRC-16/ARC
  // The table is the CRC of each nibble under the reflected polynomial.
  for (unsigned n = 0; n < 16; ++n) {
    std::uint16_t crc = static_cast<std::uint16_t>(n);
    for (int i = 0; i < 4; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    EXPECT_EQ(CRC_Table[n], crc) << n;
  }
}

TEST(DleFrame, EncodesRunsAndDleBytes) {
  struct Case {
    const char* name;
    Bytes record;
    bool packing;
    Bytes body;
  } cases[] = {
      {"300 zero bytes", Bytes(300, 0x00), true, {0x00, 255, 0x00, 45}},
      {"300 bytes 0xFF", Bytes(300, 0xFF), true, {0xFF, 255, 0xFF, 45}},
      {"two DLE bytes", {0x10, 0x10}, true, {0x10, 0x10, 0x10, 0x10}},
      {"a run of 16 counted by a single 0x10", Bytes(16, 0x00), true, {0x00, 0x10}},
      {"runs cut at the record's end", {0x00, 0x00, 0x05}, true, {0x00, 0x02, 0x05}},
      {"no packing", {0x00, 0x00, 0x10}, false, {0x00, 0x00, 0x10, 0x10}},
  };
  for (const auto& c : cases) {
    Bytes frame = DleFrame(c.record.data(), c.record.size(), c.packing);
    ASSERT_GE(frame.size(), 6u) << c.name;
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 2), (Bytes{DLE, STX})) << c.name;
    EXPECT_EQ(body_of(frame), c.body) << c.name;
    std::uint16_t crc = CalculateCrc(0xFFFF, c.record.data(), c.record.size());
    EXPECT_EQ(Bytes(frame.end() - 4, frame.end()),
              (Bytes{DLE, ETX, static_cast<std::uint8_t>(crc >> 8),
                     static_cast<std::uint8_t>(crc & 0xFF)}))
        << c.name;
  }
}

// Feeds bytes; the events other than None in order, and the last record.
struct Fed {
  std::vector<DleReceiver::Event> events;
  Bytes record;
};
Fed feed(const Bytes& line, std::size_t capacity, std::size_t max_stray, bool packing = true) {
  Bytes buf(capacity);
  DleReceiver rx(buf.data(), capacity, packing, max_stray);
  Fed f;
  for (auto b : line) {
    auto e = rx.Feed(b);
    if (e == DleReceiver::Event::None) continue;
    f.events.push_back(e);
    if (e == DleReceiver::Event::Record) f.record.assign(buf.begin(), buf.begin() + rx.length());
  }
  return f;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(DleReceiver, ReadsWhatTheWriterWrites) {
  Bytes record = {0x06, 0x10, 0x00, 0x00, 0xFF, 0x10, 0x10, 0x41};
  record.insert(record.end(), 600, 0x00);
  record.push_back(0x03);
  Fed f = feed(DleFrame(record.data(), record.size(), true), 1024, 1024);
  ASSERT_EQ(f.events, std::vector<DleReceiver::Event>{DleReceiver::Event::Record});
  EXPECT_EQ(f.record, record);
}

TEST(DleReceiver, BadFramesYieldNoRecord) {
  using E = DleReceiver::Event;
  Bytes good = DleFrame(Bytes{0x06, 0x01}.data(), 2, true);
  Bytes bad_crc = good;
  bad_crc.back() ^= 1;
  Bytes noise(10, 'x');
  struct Case {
    const char* name;
    Bytes line;
    std::size_t capacity, max_stray;
    std::vector<E> events;
  } cases[] = {
      {"a wrong CRC", bad_crc, 64, 64, {E::BadCrc}},
      {"a refusal", {DLE, NAK}, 64, 64, {E::Refused}},
      {"noise before DLE STX is skipped", concat({noise, good}), 64, 64, {E::Record}},
      {"a flood of stray bytes ends the read", Bytes(64, 'x'), 64, 64, {E::Noise}},
      {"an end without a start is noise",
       concat({{DLE, ETX, 0xFF, 0xFF}, good}),
       64,
       64,
       {E::Record}},
      {"a record longer than the buffer",
       DleFrame(Bytes(10, 'a').data(), 10, true),
       8,
       64,
       {E::Overflow}},
      {"a run past the buffer's end",
       DleFrame(Bytes(100, 0).data(), 100, true),
       64,
       64,
       {E::Overflow}},
  };
  for (const auto& c : cases) {
    Fed f = feed(c.line, c.capacity, c.max_stray);
    EXPECT_EQ(f.events, c.events) << c.name;
  }
}

TEST(DleReceiver, RunCountEqualToDleIsACount) {
  // 16 zero bytes: the count byte 0x10 follows a 0x00 and must not open a DLE sequence.
  Bytes record(16, 0x00);
  record.push_back(0x42);
  Bytes frame = DleFrame(record.data(), record.size(), true);
  ASSERT_EQ(body_of(frame), (Bytes{0x00, 0x10, 0x42}));
  Fed f = feed(frame, 64, 64);
  EXPECT_EQ(f.record, record);
  // Without packing the same zero bytes are plain data.
  Fed plain = feed(DleFrame(record.data(), record.size(), false), 64, 64, false);
  EXPECT_EQ(plain.record, record);
}

// --- The check values of the service program's links ------------------------------------------

// CRC-32/MPEG-2 bit by bit, the oracle of the word-wise CRC-32 (its published check value
// is asserted below).
std::uint32_t crc32_mpeg2(const Bytes& data) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::uint8_t b : data) {
    crc ^= static_cast<std::uint32_t>(b) << 24;
    for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

TEST(Crc, CheckValuesOfCrc8AndTheWordWiseCrc32) {
  const std::string check = "123456789";
  const Bytes nine(check.begin(), check.end());
  EXPECT_EQ(CalculateCrc8(nine.data(), nine.size()), 0xA1);  // CRC-8/MAXIM
  EXPECT_EQ(crc32_mpeg2(nine), 0x0376E6E7u);                 // CRC-32/MPEG-2
  // The word-wise CRC-32 of any data is CRC-32/MPEG-2 of the data with each 4-byte group
  // reversed and the tail of 1-3 bytes dropped.
  Bytes data;
  for (int i = 0; i < 1031; ++i) data.push_back(static_cast<std::uint8_t>(i * 37 + 11));
  for (std::size_t len : {0u, 3u, 4u, 5u, 9u, 64u, 1031u}) {
    Bytes swapped;
    for (std::size_t i = 0; i + 4 <= len; i += 4)
      swapped.insert(swapped.end(), {data[i + 3], data[i + 2], data[i + 1], data[i]});
    EXPECT_EQ(CalculateCrc32Words(0xFFFFFFFF, data.data(), len), crc32_mpeg2(swapped))
        << len << " bytes";
  }
  // The tables are the CRCs of each nibble.
  for (unsigned n = 0; n < 16; ++n) {
    std::uint32_t crc = n << 28;
    for (int i = 0; i < 4; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    EXPECT_EQ(CRC32_Table[n], crc) << n;
  }
}

TEST(DleFrame, CheckBytesFollowDleEtxInTheirOrder) {
  const Bytes record = {0x06, 0x10, 0x00, 0x00, 0x41, 0x42, 0x43, 0x44, 0x45};
  const std::uint32_t crc32 = CalculateCrc32Words(0xFFFFFFFF, record.data(), record.size());
  const std::uint16_t crc16 = CalculateCrc(0xFFFF, record.data(), record.size());
  struct Case {
    DleCheck check;
    Bytes tail;  // after DLE ETX
  } cases[] = {
      {DleCheck::Crc8, {CalculateCrc8(record.data(), record.size())}},
      {DleCheck::Crc16, {static_cast<std::uint8_t>(crc16 >> 8), static_cast<std::uint8_t>(crc16)}},
      {DleCheck::Crc32,
       {static_cast<std::uint8_t>(crc32), static_cast<std::uint8_t>(crc32 >> 8),
        static_cast<std::uint8_t>(crc32 >> 16), static_cast<std::uint8_t>(crc32 >> 24)}},
  };
  for (const auto& c : cases) {
    Bytes frame = DleFrame(record.data(), record.size(), true, c.check);
    Bytes tail(frame.end() - static_cast<long>(c.tail.size()), frame.end());
    EXPECT_EQ(tail, c.tail) << static_cast<int>(c.check);
    // The receiver with the same check reads the record; with CRC-16 it refuses the frame.
    Bytes buf(64);
    DleReceiver same(buf.data(), buf.size(), true, 64, false, c.check);
    DleReceiver::Event last = DleReceiver::Event::None;
    for (auto b : frame)
      if (auto e = same.Feed(b); e != DleReceiver::Event::None) last = e;
    EXPECT_EQ(last, DleReceiver::Event::Record) << static_cast<int>(c.check);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + static_cast<long>(same.length())), record);
    if (c.check == DleCheck::Crc32) {
      Fed other = feed(frame, 64, 64);
      EXPECT_EQ(other.events, std::vector<DleReceiver::Event>{DleReceiver::Event::BadCrc});
    }
  }
}

}  // namespace
