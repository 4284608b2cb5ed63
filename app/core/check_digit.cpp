// Modulo-10 check digits of barcodes: the GS1 digit of EAN and UPC codes and the digit with
// weights from the left of the register's own 20-digit codes.
#include "app/core/scanner.h"

namespace {

constexpr int FIELD = 30;  // CalcDigit's field: the code right-aligned, the check digit last

}  // namespace

// The code right-aligned in 30 places: 3 x the low nibbles at even places 0..28 plus those
// at odd places 1..27 (place 29 is the check digit's); the digit completes it to a multiple
// of 10.
char CalcDigit(const char* code, int n) {
  if (n < 1 || n >= FIELD) return 0;
  const int shift = FIELD - n;
  int sum = 0;
  for (int i = 0; i < n - 1; ++i) {
    const int place = shift + i;
    const int value = static_cast<unsigned char>(code[i]) & 0x0F;
    sum += (place % 2 == 0) ? 3 * value : value;
  }
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

char CalcMod10(const char* digits, int n) {
  int sum = 0;
  for (int i = 0; i < n; ++i) {
    const int value = static_cast<unsigned char>(digits[i]) & 0x0F;
    sum += (i % 2 == 0) ? value : 3 * value;
  }
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}
