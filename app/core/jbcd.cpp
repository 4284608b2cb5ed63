// Bcd numbers: add, subtract, compare, multiply, divide, rounding, cash rounding, and the
// conversions to and from integers and text. The 9-byte layout (jbcd.h) is a file and wire
// format; the arithmetic works on the 16 digits as a binary magnitude (below 10^16, so it
// fits 64 bits) and packs the result back.
#include "app/core/jbcd.h"

#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/counters.h"

namespace {

__extension__ typedef unsigned __int128 u128;
using u64 = unsigned long long;

constexpr u64 TEN16 = 10000000000000000ULL;  // 10^16: one above the largest magnitude

// Powers of ten up to 10^31 (products and quotients have at most 32 digits).
struct Pow10Table {
  u128 v[32];
  constexpr Pow10Table() : v() {
    v[0] = 1;
    for (int i = 1; i < 32; ++i) v[i] = v[i - 1] * 10;
  }
};
constexpr Pow10Table POW10;

int decimals_of(const Bcd& a) {
  return a.b[0] & BCD_DECIMALS;
}
// The sign bit, as the arithmetic carries it (a -0 included; set_number makes no -0).
bool sign_bit(const Bcd& a) {
  return (a.b[0] & BCD_SIGN) != 0;
}

// The 16 digits as a number. A nibble above 9 counts with its value (stored numbers never
// hold one).
u64 magnitude(const Bcd& a) {
  u64 m = 0;
  for (int i = 8; i >= 1; --i) m = m * 100 + (a.b[i] >> 4) * 10 + (a.b[i] & 15);
  return m;
}

// Stores the low 16 digits of m into a's digit bytes (the header is left alone).
void set_magnitude(Bcd& a, u64 m) {
  m %= TEN16;
  for (int i = 1; i <= 8; ++i) {
    u64 q = m / 100;
    unsigned r = static_cast<unsigned>(m - q * 100);
    a.b[i] = static_cast<u8>((r / 10) << 4 | r % 10);
    m = q;
  }
}

// Sets a to sign, magnitude and decimals; a zero magnitude is always positive.
void set_number(Bcd& a, bool negative, u64 m, int dec) {
  m %= TEN16;
  a.b[0] = static_cast<u8>((negative && m != 0 ? BCD_SIGN : 0) | dec);
  set_magnitude(a, m);
}

// Sets a to the number with trailing zero decimals dropped (a zero is positive).
void set_normalised(Bcd& a, bool negative, u64 m, int dec) {
  m %= TEN16;
  while (dec > 0 && m % 10 == 0) {
    m /= 10;
    --dec;
  }
  set_number(a, negative, m, dec);
}

// Digits x10 with the digit shifted out at the top lost.
u64 shift_up(u64 m) {
  return (m % (TEN16 / 10)) * 10;
}

int clamp_decimals(int n) {
  return n < 0 ? 0 : n > BCD_MAX_DECIMALS ? BCD_MAX_DECIMALS : n;
}

// m with its lowest `digits` digits rounded off half up: m / 10^digits, plus 1 when the
// highest digit dropped is 5 or more.
template <class U>
U round_off(U m, int digits) {
  if (digits <= 0) return m;
  // 10^19 is the largest power of ten in 64 bits; a longer shift leaves nothing.
  const int largest = sizeof(U) == 8 ? 19 : 31;
  m = digits - 1 <= largest ? m / static_cast<U>(POW10.v[digits - 1]) : 0;
  const U r = m % 10;
  return m / 10 + (r >= 5 ? 1 : 0);
}

// Cuts a magnitude m with `dec` decimals to at most n: trailing zero decimals are dropped,
// then, when more than n remain, the value is rounded half up to n (a round-up may leave
// trailing zeros: 0.995 to 2 decimals is 1.00).
template <class U>
U cut_digits(U m, int& dec, int n) {
  while (dec > 0 && m % 10 == 0) {
    m /= 10;
    --dec;
  }
  if (dec > n) {
    m = round_off(m, dec - n);
    dec = n;
  }
  return m;
}

// cut_digits for a magnitude of up to 32 digits (dec at most 30), in 64-bit arithmetic
// where it fits.
u128 cut_to(u128 m, int& dec, int n) {
  if ((m >> 64) == 0) return cut_digits(static_cast<u64>(m), dec, n);
  return cut_digits(m, dec, n);
}

// The two magnitudes of a and b brought to the same number of decimals (the larger); the
// number raised loses the digits shifted out at the top.
int align(const Bcd& a, const Bcd& b, u64& ma, u64& mb) {
  int da = decimals_of(a), db = decimals_of(b);
  ma = magnitude(a);
  mb = magnitude(b);
  for (; da < db; ++da) ma = shift_up(ma);
  for (; db < da; ++db) mb = shift_up(mb);
  return da;
}

char hex_digit(unsigned d) {
  return static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
}

// One cash-rounding rule applied to the last two digits v (0-99) of a magnitude: the new
// last two digits, 100 meaning "00 and a carry into the hundreds". Units rules keep the
// tens digit and give 10 for "0 and a carry into the tens". Returns -1 for an unchanged
// amount.
int cash_round_last_two(int mode, int kind, int v) {
  const int t = v - v % 10, u = v % 10;
  if (mode == 8) mode = (kind == 1 || kind == 3) ? 6 : 3;
  switch (mode) {
    case 1:
      return t + (u <= 2 ? 0 : u <= 7 ? 5 : 10);
    case 2:
      return v <= 12 ? 0 : v <= 37 ? 25 : v <= 62 ? 50 : v <= 87 ? 75 : 100;
    case 3:
      return v <= 24 ? 0 : v <= 74 ? 50 : 100;
    case 4:
      return t + (u == 0 ? 0 : u <= 5 ? 5 : 10);
    case 5:
      return t + (u == 0 ? 0 : 10);
    case 6:
      return t + (u <= 4 ? 0 : 10);
    case 7:
      return t + (u <= 4 ? 0 : 5);
    case 9:
      return v <= 49 ? 0 : 100;
    case 10:
      return 0;
    default:
      break;
  }
  if (mode >= 100 && mode <= 199) return v <= mode - 100 ? 0 : 100;
  if (mode >= 200 && mode <= 255) return t + (u <= mode % 10 ? 0 : 10);
  return -1;  // 0 and 11-99: no rounding
}

// Whether amounts of this kind are cash-rounded.
bool kind_is_rounded(int kind) {
  switch (kind) {
    case 0:  // sale subtotal, foreign-currency amounts
      return Option(OPT_ROUND_SUBTOTAL);
    case 1:  // item amounts
      return Option(OPT_ROUND_ALL) || Option(OPT_ROUND_ITEMS);
    case 2:  // taxable amounts, foreign-currency print
    case 4:  // taxable totals per tax
      return true;
    case 3:  // tax amounts
      return Option(OPT_ROUND_ALL) || Option(OPT_ROUND_TAX);
    default:
      return Option(OPT_ROUND_ALL);
  }
}

}  // namespace

// --- Digit level ---------------------------------------------------------------------------

void bcd_add(u8* a, const u8* b, int n) {
  unsigned carry = 0;
  for (int i = 0; i < n; ++i) {
    unsigned lo = (a[i] & 15u) + (b[i] & 15u) + carry;
    carry = lo > 9;
    if (carry) lo -= 10;
    unsigned hi = (a[i] >> 4) + (b[i] >> 4) + carry;
    carry = hi > 9;
    if (carry) hi -= 10;
    a[i] = static_cast<u8>((hi & 15u) << 4 | (lo & 15u));
  }
}

void bcd_sub(u8* a, const u8* b, int n) {
  int borrow = 0;
  for (int i = 0; i < n; ++i) {
    int lo = (a[i] & 15) - (b[i] & 15) - borrow;
    borrow = lo < 0;
    if (borrow) lo += 10;
    int hi = (a[i] >> 4) - (b[i] >> 4) - borrow;
    borrow = hi < 0;
    if (borrow) hi += 10;
    a[i] = static_cast<u8>((hi & 15) << 4 | (lo & 15));
  }
}

u8 bcd_mult10(u8* p, int n) {
  if (n <= 0) return 0;
  u8 out = static_cast<u8>(p[n - 1] >> 4);
  for (int i = n - 1; i > 0; --i) p[i] = static_cast<u8>(p[i] << 4 | p[i - 1] >> 4);
  p[0] = static_cast<u8>(p[0] << 4);
  return out;
}

u8 bcd_divide10(u8* p, int n) {
  if (n <= 0) return 0;
  u8 out = p[0] & 15;
  for (int i = 0; i < n - 1; ++i) p[i] = static_cast<u8>(p[i] >> 4 | p[i + 1] << 4);
  p[n - 1] = static_cast<u8>(p[n - 1] >> 4);
  return out;
}

int BcdCheckZero(const Bcd& a) {
  for (int i = 1; i <= 8; ++i)
    if (a.b[i] != 0) return 1;
  return 0;
}

bool BcdIsNegative(const Bcd& a) {
  return sign_bit(a) && BcdCheckZero(a) != 0;
}

Bcd BcdNegated(Bcd a) {
  if (BcdCheckZero(a) != 0) a.b[0] ^= BCD_SIGN;
  return a;
}

int Compare(const u8* p, const u8* q, int n) {
  for (int i = n - 1; i >= 0; --i)
    if (p[i] != q[i]) return p[i] > q[i] ? 1 : -1;
  return 0;
}

// --- Numbers ---------------------------------------------------------------------------------

void bcd_round(Bcd& a) {
  set_normalised(a, sign_bit(a), magnitude(a), decimals_of(a));
}

// Decimals are aligned first (the number with fewer is raised; a digit shifted out at its
// top is lost); a carry out of the 16th digit is lost. Equal magnitudes of opposite sign
// give a positive zero.
void BcdAdd(Bcd& a, const Bcd& b) {
  u64 ma, mb;
  const int dec = align(a, b, ma, mb);
  const bool na = sign_bit(a), nb = sign_bit(b);
  if (na == nb) {
    set_normalised(a, na, ma + mb, dec);
  } else if (ma > mb) {
    set_normalised(a, na, ma - mb, dec);
  } else {
    set_normalised(a, nb, mb - ma, dec);
  }
}

void BcdSub(Bcd& a, const Bcd& b) {
  Bcd negated = b;
  negated.b[0] ^= BCD_SIGN;
  BcdAdd(a, negated);
}

// A positive number (sign clear, zero included) is above a negative one; otherwise the
// magnitudes aligned as in BcdAdd decide, reversed for two negatives.
int BcdCompare(const Bcd& a, const Bcd& b) {
  const bool na = sign_bit(a), nb = sign_bit(b);
  if (na != nb) return na ? -1 : 1;
  u64 ma, mb;
  align(a, b, ma, mb);
  int r = ma > mb ? 1 : ma < mb ? -1 : 0;
  return na ? -r : r;
}

// The product of the two 16-digit magnitudes is formed exactly (32 digits) with
// da + db decimals, then cut to n decimals; its low 16 digits are the result.
void BcdMultiply(Bcd& a, const Bcd& b, int n) {
  n = clamp_decimals(n);
  const u128 product = static_cast<u128>(magnitude(a)) * magnitude(b);
  int dec = decimals_of(a) + decimals_of(b);
  const u128 m = cut_to(product, dec, n);
  set_number(a, sign_bit(a) != sign_bit(b), static_cast<u64>(m % TEN16), dec);
}

void BcdQtyMultiply(Bcd& a, const Bcd& b) {
  BcdMultiply(a, b, Option(OPT_QTY_5_DECIMALS) ? 5 : 3);
}

void BcdAmtMultiply(Bcd& a, const Bcd& b) {
  BcdMultiply(a, b, 0);
}

// The quotient of the magnitudes is formed with e extra digits, e = 7 or, when the
// decimals of the operands leave fewer than n + 1 decimals that way, as many as give n + 1,
// so that the cut to n decimals always rounds a quotient that is exact up to its last
// digit. Any dividend of 16 digits is divided. Division by zero gives a positive zero with
// 0 decimals.
void BcdDivide(Bcd& a, const Bcd& b, int n) {
  n = clamp_decimals(n);
  const u64 divisor = magnitude(b);
  if (divisor == 0) {
    a = ZERO;
    return;
  }
  const u64 dividend = magnitude(a);
  const int da = decimals_of(a), db = decimals_of(b);
  int extra = n + 1 + db - da;
  if (extra < 7) extra = 7;

  // q = dividend x 10^extra / divisor, keeping its low 32 digits (at most 32 of them can
  // reach the result); the remainder stays below the divisor, so each step fits 128 bits.
  u128 q = dividend / divisor;
  u128 rest = dividend % divisor;
  for (int left = extra; left > 0;) {
    const int step = left < 22 ? left : 22;
    const u128 num = rest * POW10.v[step];
    q = (q % POW10.v[32 - step]) * POW10.v[step] + num / divisor;
    rest = num % divisor;
    left -= step;
  }
  int dec = da + extra - db;  // at least n + 1
  const u128 m = cut_to(q, dec, n);
  set_number(a, sign_bit(a) != sign_bit(b), static_cast<u64>(m % TEN16), dec);
}

void BcdQtyDivide(Bcd& a, const Bcd& b) {
  BcdDivide(a, b, 4);
}

void BcdAmtDivide(Bcd& a, const Bcd& b) {
  BcdDivide(a, b, 0);
}

// More decimals than n: rounded half away from zero; fewer: digits shifted up (a digit
// shifted out at the top is lost). Trailing zeros stay; a zero result is positive.
void BcdRound(Bcd& a, int n) {
  n = clamp_decimals(n);
  u64 m = magnitude(a);
  int dec = decimals_of(a);
  if (dec > n) m = round_off(m, dec - n);
  for (; dec < n; ++dec) m = shift_up(m);
  set_number(a, sign_bit(a), m, n);
}

// The last two stored digits of the magnitude are rounded by CashRoundMode (P91), whatever
// the decimals; sign and decimals are kept, but a zero result is positive. In mode 8 the
// units are rounded for kinds 1 and 3 and the last two digits for every other kind. With
// mode 8, kind 4, option 222, WM_SaleMode 2 and WM_RoundFlag clear the rounding difference
// (amount before minus amount after, on the magnitudes, 0 decimals) goes to the
// non-resettable grand totals once per transaction: to the positive total as it is and to
// the negative total made negative.
void BcdAmtRound(int kind, Bcd& a) {
  if (!kind_is_rounded(kind)) return;
  const int mode = Param(P_CASH_ROUND_MODE);
  const u64 m = magnitude(a);
  const int v = static_cast<int>(m % 100);
  const int w = cash_round_last_two(mode, kind, v);
  if (w < 0) return;
  set_number(a, sign_bit(a), m - static_cast<u64>(v) + static_cast<u64>(w), decimals_of(a));

  if (mode == 8 && kind == 4 && Option(OPT_GRAND_TOTAL_RULES) && WM_SaleMode.get() == 2 &&
      WM_RoundFlag.get() == 0) {
    const int diff = v - w;
    Bcd difference;
    set_number(difference, diff < 0, static_cast<u64>(diff < 0 ? -diff : diff), 0);
    UpdatePosNRGT(difference);
    if (diff != 0) difference.b[0] |= BCD_SIGN;
    UpdateNegativeNRGT(difference);
    WM_RoundFlag.set(1);
  }
}

// --- Conversions -----------------------------------------------------------------------------

void DWordBcd(Bcd& a, u32 value) {
  set_number(a, false, value, 0);
}

u32 BcdDWord(const Bcd& a) {
  u64 m = 0;
  for (int i = 5; i >= 1; --i) m = m * 100 + (a.b[i] >> 4) * 10 + (a.b[i] & 15);
  return static_cast<u32>(m);
}

int AsciBcd(const char* text, Bcd& a) {
  u64 m = 0;
  int count = 0;
  while (count < BCD_DIGITS && text[count] >= '0' && text[count] <= '9') {
    m = m * 10 + static_cast<u64>(text[count] - '0');
    ++count;
  }
  set_number(a, false, m, 0);
  return count;
}

void BcdAsciLen(char* text, const Bcd& a, int n) {
  if (n > 8) n = 8;
  for (int k = n; k >= 1; --k) {
    *text++ = hex_digit(a.b[k] >> 4);
    *text++ = hex_digit(a.b[k] & 15u);
  }
}

namespace {

// The digits of a, least significant first, and how many of them are shown: up to the
// highest non-zero digit, but at least decimals + 1.
int shown_digits(const Bcd& a, u8 (&digit)[16]) {
  int top = 0;
  for (int i = 0; i < 16; ++i) {
    digit[i] = static_cast<u8>(i % 2 ? a.b[1 + i / 2] >> 4 : a.b[1 + i / 2] & 15);
    if (digit[i] != 0) top = i + 1;
  }
  const int least = decimals_of(a) + 1;
  return top > least ? top : least;
}

bool grouping_on(int flags) {
  return (flags & BCD_FMT_GROUPED) && !Option(OPT_NO_GROUPING);
}

}  // namespace

char* BcdAsci(char* end, const Bcd& a, int flags, char* start) {
  if (end < start) return start;
  std::ptrdiff_t at = end - start;  // index of the next character to write; -1: no room
  auto put = [&](char c) {
    if (at >= 0) start[at--] = c;
  };
  u8 digit[16];
  const int count = shown_digits(a, digit);
  const int dec = decimals_of(a);
  const bool grouped = grouping_on(flags);
  const char mark = (flags & BCD_FMT_GROUPED) && !(flags & BCD_FMT_POINT) ? ',' : '.';
  const char separator = (flags & BCD_FMT_POINT) ? ',' : '.';
  for (int i = 0; i < count; ++i) {
    if (dec > 0 && i == dec) put(mark);
    if (grouped && i > dec && (i - dec) % 3 == 0) put(separator);
    put(hex_digit(digit[i]));
  }
  if (sign_bit(a)) put('-');
  const int currency = BCD_FMT_GROUPED | BCD_FMT_CURRENCY;
  if ((flags & currency) == currency &&
      (!Option(OPT_SYMBOL_IN_SALE_ONLY) || WM_SaleMode.get() != 0)) {
    for (int i = 2; i >= 0; --i)
      if (WM_CurrencyFmt[i] != 0) put(static_cast<char>(WM_CurrencyFmt[i]));
  }
  char* first = start + at + 1;
  put(' ');
  return first;
}

// With option 172 and 4 or more whole digits one separator is counted although BcdAsci
// leaves the grouping out, so the room reserved is one wider than the text.
int BcdAsciSize(const Bcd& a, int grouping) {
  u8 digit[16];
  const int count = shown_digits(a, digit);
  const int dec = decimals_of(a);
  int size = count + (dec > 0 ? 1 : 0) + (sign_bit(a) ? 1 : 0);
  const int whole = count - dec;
  if (grouping && whole >= 4) size += Option(OPT_NO_GROUPING) ? 1 : (whole - 1) / 3;
  return size;
}
