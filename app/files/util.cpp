// Number texts of 64-bit values (see util.h).
#include "app/files/util.h"

namespace {
using u64 = std::uint64_t;
constexpr int HEX_DIGITS = 16;
constexpr int DECIMAL_DIGITS = 20;  // of the largest 64-bit value
}  // namespace

std::uint64_t UTIL_hexString2int(const char* text, int length) {
  u64 value = 0;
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
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (maximum < 0) maximum = 0;
  int written = n < maximum ? n : maximum;
  for (int i = 0; i < written; ++i) buffer[i] = digits[written - 1 - i];
  buffer[written] = 0;
  return written;
}
