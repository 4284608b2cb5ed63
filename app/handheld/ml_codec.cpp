// The frames of the ML base station as bytes and records (see ml_codec.h).
#include "app/handheld/ml_codec.h"

#include <algorithm>
#include <cstring>

#include "app/core/hw_mlinux.h"

namespace {

constexpr u16 ML_BYTE_MS = 12;

}  // namespace

u8 ChkSum(const u8* start, const u8* end) {
  u8 sum = 0;
  for (const u8* p = start; p < end; ++p) sum = static_cast<u8>(sum + *p);
  // Only the low 8 bits count: bytes that add up to 0x1F4 leave 0xF4, so the checksum is 0x0C and
  // the whole frame sums to 0.
  return static_cast<u8>(0u - sum);
}

std::vector<u8> ML_FrameBytes(const u8* frame) {
  if (ML_FrameCommand.get(frame) == 0) return {};
  const u32 end = ML_HEAD + std::min<u32>(ML_FrameLength.get(frame), ML_DATA_MAX);
  std::vector<u8> bytes(frame, frame + end);
  bytes.push_back(ChkSum(frame, frame + end));
  return bytes;
}

u16 ML_ReadFrom(const std::function<u16(u16)>& next, u8* frame, u32 max) {
  u16 c = next(0);
  if (c == NO_DATA) return 0;
  // Until the head is in, the smallest frame (5 bytes) is assumed; a data length of 3 then makes
  // it 8. As u32, even length 65535 does not wrap.
  u32 count = 0, expected = ML_HEAD + 1;
  u8 sum = 0;
  u8 head[ML_HEAD];
  while (true) {
    const u8 b = static_cast<u8>(c);
    // The head is kept apart from `frame`, so the length is known even when `max` is below
    // ML_HEAD.
    if (count < ML_HEAD) head[count] = b;
    if (count < max) frame[count] = b;
    sum = static_cast<u8>(sum + b);
    if (++count == ML_HEAD) expected = ML_HEAD + ML_FrameLength.get(head) + 1u;
    if (count == expected) break;
    c = next(ML_BYTE_MS);
    if (c == NO_DATA) return ML_READ_FAILED;
  }
  // A frame that did not fit is not taken: its data would lie past what was kept.
  if (sum != 0 || expected > max) return ML_READ_FAILED;
  return ML_FrameLength.get(head);
}

u16 ML_BlockCheck(const u8* block, u32 length) {
  u16 sum = 0, key = 0x00FF;
  for (u32 i = 0; i + 1 < length; i += 2) {
    sum = static_cast<u16>(sum + (LoadLe<u16>(block + i) ^ key));
    // Rotates left: the cast drops the top bit, which `key >> 15` brings back as bit 0 (0x00FF,
    // 0x01FE, ... 0xFF00 after 8 words).
    key = static_cast<u16>(key << 1 | key >> 15);
  }
  return sum;
}

void ML_ReadPoll(const u8* data, u32 length, u8 (&status)[ML_HANDHELDS]) {
  // Handhelds missing from the answer thus read 0, not an earlier poll's status.
  std::memset(status, 0, sizeof status);
  for (u32 at = 0; at + ML_POLL_ENTRY <= length; at += ML_POLL_ENTRY) {
    const u8 h = ML_PollHandheld.get(data + at);
    if (h >= ML_FIRST_HANDHELD && h <= ML_LAST_HANDHELD)
      status[h - ML_FIRST_HANDHELD] = ML_PollStatus.get(data + at);
  }
}

std::vector<u16> ML_ReadArticleRequest(const u8* data, u32 length) {
  // The smaller of the announced and the arrived count: 5 announced in 8 bytes gives 3.
  const u32 count = length >= 1 ? std::min<u32>(data[0], (length - 1) / 2) : 0;
  std::vector<u16> articles;
  for (u32 i = 0; i < count; ++i) articles.push_back(LoadLe<u16>(data + 1 + 2 * i));
  return articles;
}

std::vector<MlOrderLine> ML_ReadOrderBlock(const u8* block, u32 received, u32 count) {
  std::vector<MlOrderLine> lines;
  u32 at = 0;
  for (u32 i = 0; i < count && at + ML_ORDER_RECORD <= received; ++i) {
    MlOrderLine& line = lines.emplace_back();
    std::memcpy(line.record, block + at, ML_ORDER_RECORD);
    at += ML_ORDER_RECORD;
    // When a modifier entry is cut off, fewer than 2 bytes remain, so the outer loop ends too.
    for (u32 m = 0; m < ML_OrderModifiers.get(line.record) && at + ML_ORDER_MODIFIER <= received;
         ++m, at += ML_ORDER_MODIFIER)
      line.modifiers.push_back(ML_ModifierArticle.get(block + at));
  }
  return lines;
}
