// Typed modifier texts in a guest check's item chain: a text of digits packed into one
// record, any other text in pieces of 8 characters over a first record and its
// continuation records, which may run on into the next block of the chain.
#include <algorithm>
#include <cstring>
#include <string>

#include "app/core/trec.h"
#include "app/engine/tbuffer.h"
#include "app/guest/bbuffer.h"
#include "app/guest/guest.h"

namespace {

constexpr u8 TEXT_LENGTH = 0x1F;  // on a text's first record
constexpr u32 PIECE = 8, TEXT_AT = 3;
constexpr int TBUF_ROOM = 790;

bool continuation(const u8* rec) {
  return (TRec_Flags.get(rec) & (BBUF_MODI_TEXT | BBUF_TEXT_MORE)) ==
         (BBUF_MODI_TEXT | BBUF_TEXT_MORE);
}

// The text of a first record and its continuation records, as collected by the walk.
void gather(const u8* first, const u8* /*pieces*/, u32 count, u8* buffer) {
  const std::string text = BBufText(first, count);
  std::memset(buffer, 0, BBUF_TEXT_MAX + 2);
  std::memcpy(buffer, text.data(), std::min<std::size_t>(text.size(), BBUF_TEXT_MAX));
}

}  // namespace

std::string BBufText(const u8* records, u32 count) {
  const u8 flags = TRec_Flags.get(records);
  const u32 length = flags & TEXT_LENGTH;
  std::string text;
  if ((flags & BBUF_TEXT_PIECES) == 0) {
    // Digits as the number they make: two to a byte, the last digit in the low nibble of
    // byte 3 (a number record of the sale keeps them so).
    const u32 n = std::min<u32>(length, 2 * PIECE);
    text.assign(n, '0');
    for (u32 place = 0; place < n; ++place) {
      const u8 b = records[TEXT_AT + place / 2];
      text[n - 1 - place] = static_cast<char>('0' + (place % 2 == 0 ? b & 0x0F : b >> 4));
    }
    return text;
  }
  for (u32 p = 0; p < count && text.size() < length; ++p) {
    const u32 take = std::min<u32>(PIECE, length - static_cast<u32>(text.size()));
    const char* at = reinterpret_cast<const char*>(records + p * TREC_SIZE + TEXT_AT);
    text.append(at, strnlen(at, take));
  }
  return text;
}

u32 BBufTextRecords(u16 code, const std::string& text, u8* records) {
  const u32 length = std::min<u32>(static_cast<u32>(text.size()), BBUF_TEXT_MAX);
  bool digits = length <= 2 * PIECE;
  for (u32 i = 0; i < length; ++i) digits = digits && text[i] >= '0' && text[i] <= '9';
  if (digits) {
    std::memset(records, 0, TREC_SIZE);
    TRecSetCode(records, code);
    TRec_Flags.set(records, static_cast<u8>(BBUF_MODI_TEXT | length));
    for (u32 place = 0; place < length; ++place) {
      const u8 d = static_cast<u8>(text[length - 1 - place] - '0');
      records[TEXT_AT + place / 2] |= static_cast<u8>(place % 2 == 0 ? d : d << 4);
    }
    return 1;
  }
  const u32 count = (length + PIECE - 1) / PIECE;
  for (u32 k = 0; k < count; ++k) {
    u8* r = records + k * TREC_SIZE;
    std::memset(r, 0, TREC_SIZE);
    TRecSetCode(r, code);
    TRec_Flags.set(r, k == 0 ? static_cast<u8>(BBUF_MODI_TEXT | BBUF_TEXT_PIECES | length)
                             : static_cast<u8>(BBUF_MODI_TEXT | BBUF_TEXT_MORE));
    std::memcpy(r + TEXT_AT, text.data() + k * PIECE, std::min<u32>(PIECE, length - k * PIECE));
  }
  return count;
}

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
    TRec_Flags.set(rec, static_cast<u8>(TRec_Flags.get(rec) & ~BBUF_MODI_TEXT));
    TBufStore(0, nullptr, nullptr);
  }
}
