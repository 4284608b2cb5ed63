// Key layout records (see keyrecord.h).
#include "app/output/keyrecord.h"

#include <climits>
#include <cstring>

#include "app/core/jh_pos.h"

namespace {

constexpr int KEY_TEXT_MAX = 30;
constexpr u32 KEY_TEXT = 5;  // the text's place in a key record

// A decimal number as atoi reads it (leading blanks, a sign, digits up to the first other
// character), but a number beyond the range of an int is held at INT_MAX or INT_MIN, as the
// terminal's atoi gives it, instead of overflowing.
int read_number(const char* p) {
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) return v > INT_MAX ? INT_MIN : static_cast<int>(-v);
  return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// Takes the field at p: the start of the next field, or null when the field is empty;
// `separated` tells whether a ";" ended it.
char* take_field(char* p, bool& separated) {
  const int next = NextField(p);
  if (next == 0) return nullptr;
  separated = p[next - 1] == 0;
  return p + next;
}

}  // namespace

int NextField(char* p) {
  int n = 0;
  while (p[n] != 0 && p[n] != ';') ++n;
  if (n == 0) return 0;
  if (p[n] == 0) return n;
  p[n] = 0;
  return n + 1;
}

void ReadStr(char* dest, const char* src, int max) {
  int n = 0;
  while (n < max && static_cast<unsigned char>(src[n]) >= 30) {
    dest[n] = src[n];
    ++n;
  }
  dest[n] = 0;
}

void ImportRecord(char* line) {
  if (line == nullptr) return;
  bool separated = false;
  char* p = line;
  char* next = take_field(p, separated);
  if (next == nullptr || p[0] != 'K') return;
  const int screen = p[1] >= '1' && p[1] <= '7' ? p[1] - '0' : 0;
  // Key number, attribute, text colour and face colour: none of them may be empty.
  int numbers[4];
  for (int& v : numbers) {
    p = next;
    next = take_field(p, separated);
    if (next == nullptr) return;
    v = read_number(p);
  }
  const int key = numbers[0];
  if (key < 1 || key > static_cast<int>(KEYS_PER_SCREEN)) return;
  if (!separated) return;  // the text needs the ";" after the face colour (it may be empty)
  u8 record[KEY_RECORD_SIZE] = {};
  record[0] = static_cast<u8>(numbers[1]);
  StoreLe<u16>(record + 1, static_cast<u16>(numbers[2]));
  StoreLe<u16>(record + 3, static_cast<u16>(numbers[3]));
  ReadStr(reinterpret_cast<char*>(record + KEY_TEXT), next, KEY_TEXT_MAX);
  u8* stored = KeyRecordPtr(screen, key);
  if (stored != nullptr) std::memcpy(stored, record, KEY_RECORD_SIZE);
}
