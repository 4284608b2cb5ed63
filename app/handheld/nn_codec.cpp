// The frames of the NN base station as bytes and records (see nn_codec.h).
#include "app/handheld/nn_codec.h"

#include <algorithm>
#include <cstring>

#include "common/checksum.h"

// Builds and reads binary frames in buffers the caller owns. To send, NN_BeginFrame clears the
// head, the caller places the payload behind it, and NN_EndFrame adds length and CRC. On receipt
// NN_GatherByte takes one byte per call and keeps its state in the caller's buffer and count. Both
// directions share NN_FrameCrc; the readers then turn a payload into records.
u16 NN_Crc(const u8* data, u32 count, u16 crc) {
  return CRC16_KERMIT.more(crc, data, count);
}

u16 NN_FrameCrc(const u8* frame) {
  // The length may come from a damaged frame, so it is capped before it decides how many bytes are
  // read.
  const u32 payload = std::min<u32>(NN_FrameLength.get(frame), NN_PAYLOAD_MAX);
  return NN_Crc(frame + NN_HEAD, payload, NN_Crc(frame + 1, NN_FrameCheck.offset - 1));
}

void NN_BeginFrame(u8* frame, u16 code, u16 number) {
  std::memset(frame, 0, NN_HEAD);
  frame[0] = NN_START;
  NN_FrameNumber.set(frame, number);
  NN_FrameCode.set(frame, code);
}

u32 NN_EndFrame(u8* frame, u32 payload) {
  NN_FrameLength.set(frame, static_cast<u16>(payload));
  // The length must be set before this: the CRC covers it and takes the payload's size from it.
  NN_FrameCheck.set(frame, NN_FrameCrc(frame));
  return NN_HEAD + payload;
}

u32 NN_GatherByte(u8* buffer, u16& count, u8 byte) {
  // Bytes before the frame's "|" are dropped; a frame may not reach past the buffer.
  if (count >= NN_FRAME_MAX || (count > 0 && buffer[0] != NN_START)) count = 0;
  if (count == 0 && byte != NN_START) return 0;
  buffer[count++] = byte;
  if (count < NN_HEAD) return 0;
  const u32 payload = NN_FrameLength.get(buffer);
  if (payload > NN_PAYLOAD_MAX) {
    count = 0;
    return 0;
  }
  if (count < NN_HEAD + payload) return 0;
  // Reset before the check, so a good and a bad frame both make room for the next; the bytes stay
  // readable until the next call.
  count = 0;
  return NN_FrameCrc(buffer) == NN_FrameCheck.get(buffer) ? NN_HEAD + payload : 0;
}

NnEntry NN_ReadEntry(const u8* at) {
  NnEntry e;
  e.type = NN_EntryType.get(at);
  e.number = NN_EntryNumber.get(at);
  e.now = NN_EntryNew.get(at);
  e.old = NN_EntryOld.get(at);
  e.amount = NN_EntryAmount.get(at);
  e.flag = NN_EntryFlag.get(at);
  e.course = NN_EntryCourse.get(at);
  return e;
}

void NN_WriteEntry(u8* at, const NnEntry& entry) {
  std::memset(at, 0, NN_ENTRY);
  NN_EntryType.set(at, entry.type);
  NN_EntryNumber.set(at, entry.number);
  NN_EntryNew.set(at, entry.now);
  NN_EntryOld.set(at, entry.old);
  NN_EntryAmount.set(at, entry.amount);
  NN_EntryFlag.set(at, entry.flag);
  NN_EntryCourse.set(at, entry.course);
}

bool NN_ReadOrder(const u8* payload, u32 length, NnOrder& order) {
  order = NnOrder{};
  if (length < NN_ORDER_HEAD) return false;
  order.table = NN_OrderTable.get(payload);
  order.clerk = NN_OrderClerk.get(payload);
  const u32 declared = NN_OrderEntries.get(payload);
  // With length 40 and 5 entries declared, (40 - 10) / 14 gives 2 entries read; texts_at becomes
  // 80, so no text is taken.
  const u32 entries = std::min<u32>(declared, (length - NN_ORDER_HEAD) / NN_ENTRY);
  for (u32 i = 0; i < entries; ++i)
    order.entries.push_back(NN_ReadEntry(payload + NN_ORDER_HEAD + i * NN_ENTRY));
  const u32 texts_at = NN_ORDER_HEAD + declared * NN_ENTRY;
  const u32 texts = texts_at >= length
                        ? 0
                        : std::min<u32>(NN_OrderTexts.get(payload), (length - texts_at) / NN_TEXT);
  for (u32 i = 0; i < texts; ++i) {
    const u8* t = payload + texts_at + i * NN_TEXT;
    u32 n = 0;
    while (n < NN_TEXT && t[n] != 0) ++n;
    order.texts.emplace_back(reinterpret_cast<const char*>(t), n);
  }
  return true;
}

NnMove NN_ReadMove(const u8* payload, u32 length) {
  // A 5-byte payload still yields clerk and from, while to reads 0.
  const auto word = [&](u32 at) { return length >= at + 2 ? LoadLe<u16>(payload + at) : u16{0}; };
  return NnMove{word(1), word(3), word(5)};
}

bool NN_IsStatus(const u8* frame) {
  return NN_FrameLength.get(frame) == NN_STATUS_RECORD && NN_FrameLengthHigh.get(frame) == 0;
}

u16 NN_StatusVersion(const u8* status) {
  const u8* text = NN_StatusFirmware.ptr(status);
  u16 v = 0;
  // Index 2 is the dot. "04.06" runs through 0, 4, 40, 406.
  for (u32 i : {0u, 1u, 3u, 4u}) v = static_cast<u16>(v * 10 + std::min(text[i] & 0x0F, 9));
  return v;
}
