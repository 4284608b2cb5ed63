// Number texts of 64-bit values (see util.h).
#include "app/files/util.h"

#include <cstring>

#include "app/core/jbcd.h"
#include "app/core/wm.h"
#include "app/engine/tbuffer.h"

namespace {
using u64 = std::uint64_t;
// Sixteen digits of 4 bits fill the 64-bit value.
constexpr int HEX_DIGITS = 16;
constexpr int DECIMAL_DIGITS = 20;  // of the largest 64-bit value
constexpr u16 PIECE = 8;            // data bytes of a payment-data record
// Storing and restoring both copy PIECE bytes, so it must equal the record's data field.
static_assert(PIECE == TRec_Data.size);
}  // namespace

std::uint64_t UTIL_hexString2int(const char* text, int length) {
  u64 value = 0;
  // With 18 characters the loop starts at index 2; a zero or negative length skips it and gives 0.
  for (int i = length > HEX_DIGITS ? length - HEX_DIGITS : 0; i < length; ++i) {
    char c = text[i];
    u64 d = 0;
    if (c >= '0' && c <= '9')
      d = static_cast<u64>(c - '0');
    else if (c >= 'A' && c <= 'F')
      d = static_cast<u64>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
      d = static_cast<u64>(c - 'a' + 10);
    value = value << 4 | d;
  }
  return value;
}

int UTIL_int2String(u32 low, u32 high, char* buffer, int maximum) {
  u64 value = static_cast<u64>(high) << 32 | low;
  char digits[DECIMAL_DIGITS];
  int n = 0;
  // Digits come out lowest first, and the do loop makes one digit even for 0.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (maximum < 0) maximum = 0;
  int written = n < maximum ? n : maximum;
  // For 1234 and a maximum of 2, digits holds 4, 3, 2, 1 and the buffer gets "34".
  for (int i = 0; i < written; ++i) buffer[i] = digits[written - 1 - i];
  buffer[written] = 0;
  return written;
}

int UTIL_storeData(u16 code, u8 tag, const u8* data, u16 length) {
  if (data == nullptr || length == 0) return 0;
  // Remembered so that a failure part way can drop the records already added.
  const u16 count = WM_TBufCount.get();
  for (u16 at = 0; at < length; at += PIECE) {
    // The record's bytes 2-10 as they are to stand: the tag, then the piece.
    Bcd bytes = ZERO;
    bytes.b[0] = tag;
    // A length of 20 makes three records; the last copies 4 bytes and keeps 4 zeros from ZERO.
    std::memcpy(bytes.b + 1, data + at, length - at < PIECE ? length - at : PIECE);
    if (TBufStore(code, &bytes, nullptr) == 0) {
      WM_TBufCount.set(count);
      return 0;
    }
  }
  return 1;
}

// New bytes go behind the `*length` already there, so the caller must set it first. The padding
// comes back too: 20 bytes stored return as 24, and the true length must be known elsewhere.
int UTIL_restoreData(u16 code, u8 tag, u8* out, u16* length, u16 capacity, int consume) {
  if (out == nullptr || length == nullptr) return 0;
  bool found = false;
  for (int i = TBufSeatStart(); i < TBufCount(); ++i) {
    u8* rec = TBufRecord(i);
    if (TRecCode(rec) != code || TRec_Tag.get(rec) != tag) {
      // The block ends here, so two adjacent blocks with equal code and tag read as one.
      if (found) break;
      continue;
    }
    // The subtraction is done in int, so a `*length` beyond capacity goes negative and stops the
    // loop.
    if (capacity - *length < PIECE) break;
    std::memcpy(out + *length, TRec_Data.ptr(rec), PIECE);
    *length = static_cast<u16>(*length + PIECE);
    if (consume != 0) {
      // Cleared records no longer match, so a later call continues with those that did not fit.
      TRecSetCode(rec, 0);
      TRec_Tag.set(rec, 0);
    }
    found = true;
  }
  return found ? 1 : 0;
}
