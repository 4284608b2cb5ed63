// Bcd numbers written as text in tests.
#include "tests/support/bcd_text.h"

// Digits are taken from the right and packed two to a byte from b[1], the lower one in the low
// half. "-12.50" gives b[1] = 0x50, b[2] = 0x12 and b[0] = BCD_SIGN | 2.
Bcd num(std::string_view s) {
  Bcd a = ZERO;
  bool negative = false;
  if (!s.empty() && s[0] == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  int dec = 0, digit = 0;
  const std::size_t point = s.find('.');
  if (point != std::string_view::npos) dec = static_cast<int>(s.size() - point - 1);
  for (std::size_t i = s.size(); i-- > 0;) {
    if (s[i] == '.') continue;
    const u8 d = static_cast<u8>(s[i] - '0');
    a.b[1 + digit / 2] |= static_cast<u8>(digit % 2 ? d << 4 : d);
    ++digit;
  }
  a.b[0] = static_cast<u8>((negative ? BCD_SIGN : 0) | dec);
  return a;
}

std::string str(const Bcd& a) {
  std::string digits;
  for (int i = 15; i >= 0; --i) {
    const int d = i % 2 ? a.b[1 + i / 2] >> 4 : a.b[1 + i / 2] & 15;
    digits += static_cast<char>('0' + d);
  }
  const int dec = a.b[0] & BCD_DECIMALS;
  std::size_t first = digits.find_first_not_of('0');
  // At least one digit stays before the point, also for zero: "0.05" has its first non-zero digit
  // at 15, which is pulled back to 13, so whole is "0".
  if (first == std::string::npos || first > 15u - dec) first = 15u - dec;
  std::string whole = digits.substr(first, 16 - dec - first);
  std::string out = (a.b[0] & BCD_SIGN ? "-" : "") + whole;
  if (dec > 0) out += "." + digits.substr(16 - dec);
  // Other header bits show up in the text, so a comparison with a plain number fails.
  if (a.b[0] & 0x70) out += "?header";
  return out;
}
