// Bcd numbers: the register's signed packed-decimal arithmetic and number texts.
//
// Every amount, price, quantity, rate, total and counter of the register is a Bcd of 9
// bytes, and that layout is a file and wire format (it is stored in the memories, the data
// memory and the transaction records, and travels over the PC link):
//   byte 0     header: bits 0-3 the number of decimals (0-15), bit 7 the sign (set =
//              negative); bits 4-6 are 0 in every number made here.
//   bytes 1-8  16 decimal digits, least significant byte first, the lower digit of each
//              byte in its low nibble (byte 1 holds digits 0 and 1).
// The value is magnitude x 10^-decimals. Amounts are whole numbers of the smallest currency
// unit (0 decimals); quantities and rates carry decimals.
//
// Nothing here fails, allocates or uses floating point. Overflow beyond 16 digits loses the
// top digits silently (addition, alignment of decimals, multiplication, rounding up); a
// division by zero gives a positive zero. Callers bound their entries before the arithmetic.
#pragma once

#include <cstring>
#include <type_traits>

#include "app/core/memory.h"

struct Bcd {
  u8 b[9];
  friend bool operator==(const Bcd&, const Bcd&) = default;
};
static_assert(sizeof(Bcd) == 9, "a Bcd is exactly its 9 stored bytes");
static_assert(std::is_trivially_copyable_v<Bcd>);

inline constexpr u8 BCD_SIGN = 0x80;      // header bit: negative
inline constexpr u8 BCD_DECIMALS = 0x0F;  // header bits: number of decimals
inline constexpr int BCD_DIGITS = 16;
inline constexpr int BCD_MAX_DECIMALS = 15;

inline constexpr Bcd ZERO{{0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
inline constexpr Bcd ONE{{0, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
inline constexpr Bcd TEN{{0, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
inline constexpr Bcd HUNDRED{{0, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
inline constexpr Bcd THOUSAND{{0, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
inline constexpr Bcd THOUSAND10{{0, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}};
inline constexpr Bcd THOUSAND100{{0, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00}};
inline constexpr Bcd MILLION{{0, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}};
inline constexpr Bcd MAXWORD{{0, 0x35, 0x55, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00}};
inline constexpr Bcd MAXLONG{{0, 0x95, 0x72, 0x96, 0x94, 0x42, 0x00, 0x00, 0x00}};

// --- Bcds stored in the memories ----------------------------------------------------------
// A Bcd stored at p (9 bytes, any alignment), and storing one there.
inline Bcd LoadBcd(const u8* p) {
  Bcd x;
  std::memcpy(x.b, p, sizeof x.b);
  return x;
}
inline void StoreBcd(u8* p, const Bcd& x) {
  std::memcpy(p, x.b, sizeof x.b);
}
// The same for a named 9-byte field of AM, TM or WM (WmBcd<Off>, AmBcd<Off>).
template <Region R, u32 Off>
Bcd LoadBcd(const Bytes<R, Off, 9>& field) {
  return LoadBcd(field.ptr());
}
template <Region R, u32 Off>
void StoreBcd(const Bytes<R, Off, 9>& field, const Bcd& x) {
  StoreBcd(field.ptr(), x);
}

// --- Digit-level operations on n bytes of packed digits (no header), least significant
// byte first ---------------------------------------------------------------------------------
void bcd_add(u8* a, const u8* b, int n);  // a += b; a carry out of byte n-1 is dropped
void bcd_sub(u8* a, const u8* b, int n);  // a -= b; a borrow out of byte n-1 is dropped
u8 bcd_mult10(u8* p, int n);              // x10; returns the digit shifted out at the top
u8 bcd_divide10(u8* p, int n);            // /10; returns the digit shifted out at the bottom
// 1 when any of the 16 digits is non-zero, 0 when the magnitude is zero (header ignored).
int BcdCheckZero(const Bcd& a);
// Unsigned comparison of two n-byte fields from the last byte down: 1 when p > q, -1 when
// p < q, 0 when equal.
int Compare(const u8* p, const u8* q, int n);

// --- Number operations: the first argument receives the result; a and b may be the same
// object -------------------------------------------------------------------------------------
void BcdAdd(Bcd& a, const Bcd& b);           // a + b, normalised (bcd_round)
void BcdSub(Bcd& a, const Bcd& b);           // a - b, normalised
int BcdCompare(const Bcd& a, const Bcd& b);  // -1, 0, 1; a negative zero is below zero
// a x b rounded half away from zero to at most n decimals (0-15).
void BcdMultiply(Bcd& a, const Bcd& b, int n);
void BcdQtyMultiply(Bcd& a, const Bcd& b);  // n = 5 with option 453, else 3
void BcdAmtMultiply(Bcd& a, const Bcd& b);  // n = 0
// a / b rounded half away from zero to at most n decimals (0-15); a / 0 = 0.
void BcdDivide(Bcd& a, const Bcd& b, int n);
void BcdQtyDivide(Bcd& a, const Bcd& b);  // n = 4
void BcdAmtDivide(Bcd& a, const Bcd& b);  // n = 0
// The sign of a number's value. A zero is never negative, whatever its sign bit says: a -0
// (sign bit set, all digits 0) counts as zero, so BcdIsNegative(-0) is false. The sign bit
// itself (a.b[0] & BCD_SIGN) is what a stored form that keeps a -0 as it came must copy.
bool BcdIsNegative(const Bcd& a);
// a with its sign turned: -a for a non-zero a; a zero is returned unchanged (its sign bit as
// it was), so that negating never makes a -0 out of a 0.
Bcd BcdNegated(Bcd a);
// a to exactly n decimals (0-15): rounded half away from zero, or padded with zeros.
void BcdRound(Bcd& a, int n);
// Cash rounding of the last stored digits of amount a of the given kind by CashRoundMode.
void BcdAmtRound(int kind, Bcd& a);
// Normalisation: trailing zero decimals dropped; a zero made positive.
void bcd_round(Bcd& a);

// --- Conversions -----------------------------------------------------------------------------
void DWordBcd(Bcd& a, u32 value);  // a = value, 0 decimals, positive
u32 BcdDWord(const Bcd& a);        // the 10 lowest digits, modulo 2^32; header ignored
// a = the leading decimal digits of the NUL-terminated text (at most 16) as a positive whole
// number; returns the count of digits taken (0 and a zero when text begins otherwise).
int AsciBcd(const char* text, Bcd& a);
// Writes digit bytes n down to 1 of a (n 0-8) as 2n characters, most significant first, a
// nibble above 9 as "A".."F"; no terminator.
void BcdAsciLen(char* text, const Bcd& a, int n);

// Flags of BcdAsci.
inline constexpr int BCD_FMT_GROUPED = 1;   // grouped; decimal mark "," (or "." with POINT)
inline constexpr int BCD_FMT_POINT = 2;     // with GROUPED: mark ".", separator ","
inline constexpr int BCD_FMT_CURRENCY = 4;  // with GROUPED: the currency symbol in front
// Writes a as text backwards so that its last character lands at `end`, and never before
// `start` (the first byte of the caller's buffer, start <= end): leading zeros suppressed
// down to decimals + 1 digits, the decimal mark, the thousands separators (not with option
// 172), "-" for a negative number and the currency symbol (WM_CurrencyFmt; with option 337
// only while WM_SaleMode is non-zero). A blank is stored in front of the text when the
// buffer has room for it. Returns the address of the first character of the text. A text
// that does not fit between start and end loses its leading characters.
char* BcdAsci(char* end, const Bcd& a, int flags, char* start);
// The number of characters BcdAsci writes for a with grouping (non-zero) or without, not
// counting the currency symbol and the blank: at most 16 digits, a decimal mark, a sign and
// 5 separators. With option 172 and 4 or more whole digits one separator is counted that
// BcdAsci leaves out, so the room is one wider than the text.
int BcdAsciSize(const Bcd& a, int grouping);
