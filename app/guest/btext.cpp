// Typed modifier texts in a guest check's item chain: a text of digits packed into one
// record, any other text in pieces of 8 characters over a first record and its
// continuation records, which may run on into the next block of the chain.
#include <algorithm>
#include <cstring>

#include "app/core/trec.h"
#include "app/engine/tbuffer.h"
#include "app/guest/guest.h"

namespace {

constexpr u8 TEXT_LENGTH = 0x1F, TEXT_PIECES = 0x80, TEXT_MORE = 0x40, TEXT_FLAG = 0x20;
constexpr u32 PIECE = 8, TEXT_AT = 3;
constexpr int TBUF_ROOM = 790;

bool continuation(const u8* rec) {
  return (TRec_Flags.get(rec) & (TEXT_FLAG | TEXT_MORE)) == (TEXT_FLAG | TEXT_MORE);
}

// The text of a first record and its continuation records, as collected by the walk.
void gather(const u8* first, const u8* pieces, u32 count, u8* buffer) {
  const u8 flags = TRec_Flags.get(first);
  const u32 length = flags & TEXT_LENGTH;
  char text[BBUF_TEXT_MAX + 2] = {};
  if ((flags & TEXT_PIECES) == 0) {
    // Digits two to a byte; an odd count has a leading 0.
    char digits[2 * PIECE + 1] = {};
    for (u32 i = 0; i < PIECE; ++i) {
      digits[2 * i] = static_cast<char>('0' + (first[TEXT_AT + i] >> 4));
      digits[2 * i + 1] = static_cast<char>('0' + (first[TEXT_AT + i] & 0x0F));
    }
    const u32 n = std::min<u32>(length, 2 * PIECE);
    const u32 skip = n % 2;
    std::memcpy(text, digits + skip, n);
  } else {
    u32 n = 0;
    for (u32 p = 0; p < count && n < length; ++p) {
      const u32 take = std::min<u32>(PIECE, length - n);
      std::memcpy(text + n, pieces + p * TREC_SIZE + TEXT_AT, take);
      n += take;
    }
  }
  std::memset(buffer, 0, BBUF_TEXT_MAX + 2);
  std::memcpy(buffer, text, std::min<std::size_t>(std::strlen(text), BBUF_TEXT_MAX));
}

}  // namespace

void BBufModiText(int mode, int slot, u16 block, u8* buffer) {
  if (block == 0 || slot < 0 || slot >= BBUF_SLOTS) return;
  BBufChain chain(block);
  for (int i = 0; i <= slot; ++i)
    if (!chain.Next()) return;
  u8 records[(BBUF_TEXT_MAX / PIECE + 2) * TREC_SIZE] = {};
  u32 count = 0;
  const u32 room = sizeof records / TREC_SIZE;
  do {
    u8* rec = chain.Record();
    if (count > 0 && !continuation(rec)) break;
    if (count == room) break;
    std::memcpy(records + count * TREC_SIZE, rec, TRecCopySize());
    ++count;
    if (mode == BBUF_TEXT_TO_SALE) {
      TRec_SetZero(2, rec);
      chain.Write();
    }
  } while (chain.Next());
  if (count == 0) return;
  if (mode == BBUF_TEXT_GATHER) {
    if (buffer != nullptr) gather(records, records, count, buffer);
    return;
  }
  for (u32 i = 0; i < count && TBufCount() < TBUF_ROOM; ++i) {
    u8* rec = TRecScratch();
    std::memcpy(rec, records + i * TREC_SIZE, TREC_SIZE);
    TRec_Flags.set(rec, static_cast<u8>(TRec_Flags.get(rec) & ~TEXT_FLAG));
    TBufStore(0, nullptr, nullptr);
  }
}
