// The ML frames as bytes and records, with no port and no register: a request built through
// the named fields is the simulator's frame byte for byte and reads back whole; bad sums,
// cut frames and frames past the room give nothing, and records are read only inside what
// arrived.
#include "app/handheld/ml_codec.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/core/hw_mlinux.h"
#include "sim/lib/ml_base.h"

namespace {

// Reads one frame from `line` as from the port: NO_DATA once it is used up.
u16 ReadFrame(const std::vector<u8>& line, u8* frame, u32 max) {
  size_t at = 0;
  return ML_ReadFrom([&](u16) { return at < line.size() ? u16{line[at++]} : NO_DATA; }, frame,
                     max);
}

TEST(MlCodec, ARequestRoundTripsAndIsTheSimulatorsFrame) {
  u8 frame[ML_FRAME_MAX] = {};
  ML_FrameAddress.set(frame, 5);
  ML_FrameCommand.set(frame, ML_TABLE_TRANSFER);
  ML_FrameLength.set(frame, ML_TABLE_REQUEST);
  ML_ReqTable.set(ML_Data(frame), 312);
  ML_ReqInvoiceType.set(ML_Data(frame), 2);
  ML_ReqTransferTo.set(ML_Data(frame), 7);
  const std::vector<u8> bytes = ML_FrameBytes(frame);
  const MlBytes data(ML_Data(frame), ML_Data(frame) + ML_TABLE_REQUEST);
  EXPECT_EQ(bytes, MlFrame(5, ML_TABLE_TRANSFER, data));
  EXPECT_EQ(ChkSum(bytes.data(), bytes.data() + bytes.size()), 0);

  u8 got[ML_FRAME_MAX] = {};
  ASSERT_EQ(ReadFrame(bytes, got, ML_FRAME_MAX), ML_TABLE_REQUEST);
  EXPECT_EQ(ML_FrameAddress.get(got), 5);
  EXPECT_EQ(ML_FrameCommand.get(got), ML_TABLE_TRANSFER);
  EXPECT_EQ(ML_ReqTable.get(ML_Data(got)), 312);
  EXPECT_EQ(ML_ReqInvoiceType.get(ML_Data(got)), 2);
  EXPECT_EQ(ML_ReqTransferTo.get(ML_Data(got)), 7);

  // A frame of command 0 is never sent; a length past the room sends the room only.
  ML_FrameCommand.set(frame, 0);
  EXPECT_TRUE(ML_FrameBytes(frame).empty());
  ML_FrameCommand.set(frame, ML_ACK);
  ML_FrameLength.set(frame, 0xFFFF);
  EXPECT_EQ(ML_FrameBytes(frame).size(), ML_FRAME_MAX);
}

TEST(MlCodec, BadFramesReadAsFailed) {
  const MlBytes good = MlFrame(3, ML_CLERK_PIN, {4, 0x39, 0x30});
  u8 frame[ML_FRAME_MAX] = {};
  EXPECT_EQ(ReadFrame({}, frame, ML_FRAME_MAX), 0);  // nothing there
  MlBytes bad_sum = good;
  bad_sum[ML_HEAD] ^= 1;
  EXPECT_EQ(ReadFrame(bad_sum, frame, ML_FRAME_MAX), ML_READ_FAILED);
  EXPECT_EQ(ReadFrame(MlBytes(good.begin(), good.end() - 1), frame, ML_FRAME_MAX), ML_READ_FAILED);
  EXPECT_EQ(ReadFrame(MlBytes(good.begin(), good.begin() + 2), frame, ML_FRAME_MAX),
            ML_READ_FAILED);
  // A frame longer than the room: read to its end and dropped, nothing written past it.
  u8 small[ML_HEAD + 2] = {};
  EXPECT_EQ(ReadFrame(good, small, sizeof small), ML_READ_FAILED);
  EXPECT_EQ(ReadFrame(good, frame, ML_FRAME_MAX), 3);
  EXPECT_EQ(ML_ClerkNumber.get(ML_Data(frame)), 4);
  EXPECT_EQ(ML_ClerkCode.get(ML_Data(frame)), 0x3039);
}

TEST(MlCodec, ThePollTakesOnlyHandheldsAndWholeEntries) {
  const u8 data[] = {2, 3, 0, 0,  17, 0x81, 0, 0,  1, 3, 0, 0,  18, 3, 0, 0,  9, 3};
  u8 status[ML_HANDHELDS];
  std::fill(std::begin(status), std::end(status), u8{0xEE});
  ML_ReadPoll(data, sizeof data, status);
  u8 expected[ML_HANDHELDS] = {};
  expected[0] = 3;
  expected[15] = 0x81;
  EXPECT_TRUE(std::equal(std::begin(status), std::end(status), std::begin(expected)));
}

TEST(MlCodec, RequestsAndOrderBlocksAreReadOnlyInsideWhatArrived) {
  const u8 request[] = {5, 1, 0, 0x6C, 0x07, 3};
  EXPECT_EQ(ML_ReadArticleRequest(request, sizeof request), (std::vector<u16>{1, 1900}));
  EXPECT_TRUE(ML_ReadArticleRequest(request, 0).empty());

  // Two records, the first with two modifier entries.
  std::vector<u8> block(2 * ML_ORDER_RECORD + 2 * ML_ORDER_MODIFIER, 0);
  ML_OrderArticle.set(block.data(), 12);
  ML_OrderMarks.set(block.data(), ML_ORDER_BOOK);
  ML_OrderModifiers.set(block.data(), 2);
  ML_ModifierArticle.set(block.data() + ML_ORDER_RECORD, 1901);
  ML_ModifierArticle.set(block.data() + ML_ORDER_RECORD + ML_ORDER_MODIFIER, 1902);
  ML_OrderArticle.set(block.data() + ML_ORDER_RECORD + 2 * ML_ORDER_MODIFIER, 13);
  const u32 whole = static_cast<u32>(block.size());
  const struct {
    u32 received, count;
    size_t lines, modifiers;
  } cases[] = {{whole, 2, 2, 2}, {whole, 1, 1, 2}, {whole, 9, 2, 2},
               {whole - 1, 2, 1, 2}, {ML_ORDER_RECORD + 3, 2, 1, 1},
               {ML_ORDER_RECORD - 1, 2, 0, 0}, {0, 2, 0, 0}};
  for (const auto& c : cases) {
    const std::vector<MlOrderLine> lines = ML_ReadOrderBlock(block.data(), c.received, c.count);
    ASSERT_EQ(lines.size(), c.lines) << c.received << " " << c.count;
    if (lines.empty()) continue;
    EXPECT_EQ(ML_OrderArticle.get(lines[0].record), 12);
    EXPECT_EQ(lines[0].modifiers.size(), c.modifiers) << c.received;
    if (c.modifiers == 2) {
      EXPECT_EQ(lines[0].modifiers, (std::vector<u16>{1901, 1902}));
    }
    if (lines.size() == 2) {
      EXPECT_EQ(ML_OrderArticle.get(lines[1].record), 13);
    }
  }
}

// The block check against the simulator's; an odd last byte does not count.
TEST(MlCodec, TheBlockCheckMatchesTheSimulator) {
  const u8 block[] = {1, 0, 2, 0, 0x34, 0x12, 0xAA};
  EXPECT_EQ(ML_BlockCheck(block, 4), 0x02FA);
  EXPECT_EQ(ML_BlockCheck(block, sizeof block), ML_BlockCheck(block, sizeof block - 1));
  EXPECT_EQ(ML_BlockCheck(block, sizeof block - 1), MlBlockCheck(MlBytes(block, block + 6)));
}

}  // namespace
