// The NN frames as bytes and records, with no port and no register: a frame built by the
// codec is the simulator's frame byte for byte and gathers back into the same order; short,
// oversized and corrupted frames and payloads give nothing that lies outside them.
#include "app/handheld/nn_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/lib/nn_base.h"

namespace {

// Gathers every byte; the lengths of the frames it reported.
std::vector<u32> GatherAll(const std::vector<u8>& bytes) {
  std::vector<u8> buffer(NN_FRAME_MAX);
  u16 count = 0;
  std::vector<u32> out;
  for (u8 b : bytes)
    if (const u32 n = NN_GatherByte(buffer.data(), count, b); n != 0) out.push_back(n);
  return out;
}

// An order payload written through the codec's fields.
std::vector<u8> OrderPayload(u16 table, u8 clerk, const std::vector<NnEntry>& entries,
                             const std::vector<std::string>& texts) {
  std::vector<u8> p(NN_ORDER_HEAD + entries.size() * NN_ENTRY + texts.size() * NN_TEXT, 0);
  NN_OrderTable.set(p.data(), table);
  NN_OrderClerk.set(p.data(), clerk);
  NN_OrderEntries.set(p.data(), static_cast<u8>(entries.size()));
  NN_OrderTexts.set(p.data(), static_cast<u8>(texts.size()));
  for (size_t i = 0; i < entries.size(); ++i)
    NN_WriteEntry(p.data() + NN_ORDER_HEAD + i * NN_ENTRY, entries[i]);
  for (size_t i = 0; i < texts.size(); ++i)
    std::copy(texts[i].begin(), texts[i].end(),
              p.begin() + static_cast<long>(NN_ORDER_HEAD + entries.size() * NN_ENTRY + i * NN_TEXT));
  return p;
}

bool Same(const NnEntry& a, const NnEntry& b) {
  return a.type == b.type && a.number == b.number && a.now == b.now && a.old == b.old &&
         a.amount == b.amount && a.flag == b.flag && a.course == b.course;
}

const std::vector<NnEntry> ENTRIES = {
    {.type = NN_ENT_ITEM, .number = 0x1234, .now = 3, .old = 1, .flag = 0, .course = 2},
    {.type = NN_ENT_TEXT, .number = 1},
    {.type = NN_ENT_PAYMENT, .number = 2, .amount = 0xFFFFFF38u},
};

TEST(NnCodec, AnOrderFrameRoundTripsAndIsTheSimulatorsFrame) {
  const std::vector<u8> payload = OrderPayload(513, 7, ENTRIES, {"NO ONIONS", "0123456789ABCDEF"});
  std::vector<u8> frame(NN_HEAD + payload.size());
  NN_BeginFrame(frame.data(), NN_ORDER, 9);
  NN_FrameParam.set(frame.data(), 0x0102);
  std::copy(payload.begin(), payload.end(), frame.begin() + NN_HEAD);
  ASSERT_EQ(NN_EndFrame(frame.data(), static_cast<u32>(payload.size())), frame.size());
  EXPECT_EQ(frame, NnFrame(NN_ORDER, 9, 0x0102, payload));

  // Junk before the start, and the frame twice: each gathers whole.
  std::vector<u8> line = {0x00, 'x', 0x7F};
  line.insert(line.end(), frame.begin(), frame.end());
  line.insert(line.end(), frame.begin(), frame.end());
  EXPECT_EQ(GatherAll(line), (std::vector<u32>{static_cast<u32>(frame.size()),
                                               static_cast<u32>(frame.size())}));

  EXPECT_EQ(NN_FrameNumber.get(frame.data()), 9);
  EXPECT_EQ(NN_FrameCode.get(frame.data()), NN_ORDER);
  NnOrder order;
  ASSERT_TRUE(NN_ReadOrder(frame.data() + NN_HEAD, NN_FrameLength.get(frame.data()), order));
  EXPECT_EQ(order.table, 513);
  EXPECT_EQ(order.clerk, 7);
  ASSERT_EQ(order.entries.size(), ENTRIES.size());
  for (size_t i = 0; i < ENTRIES.size(); ++i) EXPECT_TRUE(Same(order.entries[i], ENTRIES[i])) << i;
  EXPECT_EQ(order.texts, (std::vector<std::string>{"NO ONIONS", "0123456789ABCDEF"}));
}

TEST(NnCodec, BadFramesGatherToNothing) {
  const NnBytes good = NnFrame(NN_VIEW, 1, 12, {1, 2, 3});
  NnBytes bad_crc = good;
  bad_crc[NN_HEAD + 1] ^= 0x40;
  // A payload length past the buffer: dropped at the head, the good frame behind it is taken.
  std::vector<u8> oversized(NN_HEAD, 0);
  oversized[0] = NN_START;
  NN_FrameLength.set(oversized.data(), static_cast<u16>(NN_PAYLOAD_MAX + 1));
  std::vector<u8> line = bad_crc;
  line.insert(line.end(), oversized.begin(), oversized.end());
  line.insert(line.end(), good.begin(), good.end());
  EXPECT_EQ(GatherAll(line), std::vector<u32>{static_cast<u32>(good.size())});
  // A frame cut short completes nothing.
  EXPECT_TRUE(GatherAll(std::vector<u8>(good.begin(), good.end() - 1)).empty());
}

// Counts in the head that reach past the payload: only what lies inside is read.
TEST(NnCodec, AnOrderIsReadOnlyInsideItsPayload) {
  std::vector<u8> full = OrderPayload(4, 1, ENTRIES, {"SOUP"});
  NnOrder order;
  EXPECT_FALSE(NN_ReadOrder(full.data(), NN_ORDER_HEAD - 1, order));
  EXPECT_TRUE(order.entries.empty());

  const struct {
    u32 length;
    size_t entries, texts;
  } cases[] = {
      {NN_ORDER_HEAD, 0, 0},
      {NN_ORDER_HEAD + NN_ENTRY + 3, 1, 0},
      {NN_ORDER_HEAD + 3 * NN_ENTRY, 3, 0},
      {NN_ORDER_HEAD + 3 * NN_ENTRY + NN_TEXT - 1, 3, 0},
      {static_cast<u32>(full.size()), 3, 1},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(NN_ReadOrder(full.data(), c.length, order)) << c.length;
    EXPECT_EQ(order.entries.size(), c.entries) << c.length;
    EXPECT_EQ(order.texts.size(), c.texts) << c.length;
  }
  // Head counts of 255: the texts stand behind 255 entries, outside the payload.
  NN_OrderEntries.set(full.data(), 255);
  NN_OrderTexts.set(full.data(), 255);
  ASSERT_TRUE(NN_ReadOrder(full.data(), static_cast<u32>(full.size()), order));
  EXPECT_EQ(order.entries.size(), (full.size() - NN_ORDER_HEAD) / NN_ENTRY);
  EXPECT_TRUE(order.texts.empty());
}

TEST(NnCodec, AMoveReadsOnlyTheFieldsItsPayloadReaches) {
  const u8 p[7] = {0, 3, 0, 0x10, 0x01, 0x22, 0x00};
  const struct {
    u32 length;
    u16 clerk, from, to;
  } cases[] = {{0, 0, 0, 0}, {2, 0, 0, 0}, {3, 3, 0, 0}, {4, 3, 0, 0}, {5, 3, 0x110, 0},
               {6, 3, 0x110, 0}, {7, 3, 0x110, 0x22}};
  for (const auto& c : cases) {
    const NnMove m = NN_ReadMove(p, c.length);
    EXPECT_EQ(m.clerk, c.clerk) << c.length;
    EXPECT_EQ(m.from, c.from) << c.length;
    EXPECT_EQ(m.to, c.to) << c.length;
  }
}

TEST(NnCodec, TheStatusGivesTheVersionAndNeedsItsWholeLength) {
  NnBytes status = {'0', '4', '.', '0', '6', ' ', 0, 0x1B, 0x35, 0x0A, 0x12, 0x34, 2, 0x10, 0, 22};
  NnBytes frame = NnFrame(NN_ACK, 1, 0, status);
  ASSERT_TRUE(NN_IsStatus(frame.data()));
  EXPECT_EQ(NN_StatusVersion(frame.data() + NN_HEAD), 406);
  EXPECT_EQ(NN_StatusOemId.get(frame.data() + NN_HEAD), 22);
  // Digits past 9 (":" and "?" are 10 and 15 in their low half) count as 9.
  const u8 odd[NN_STATUS_RECORD] = {':', '?', '.', '1', 'x'};
  EXPECT_EQ(NN_StatusVersion(odd), 9918);
  // A length of 16 in the low half only, or of another size, is no status.
  NN_FrameLengthHigh.set(frame.data(), 1);
  EXPECT_FALSE(NN_IsStatus(frame.data()));
  status.pop_back();
  EXPECT_FALSE(NN_IsStatus(NnFrame(NN_ACK, 1, 0, status).data()));
}

}  // namespace
