// The text messages of the OM base station as characters and records (see om_codec.h).
#include "app/handheld/om_codec.h"

#include <cstring>

namespace {

// Builds and reads the tagged text messages. OM_CheckField is the base of the reading side: it
// gives the position behind a tag, from which the number readers go on. OM_ReadFrame combines
// these with OM_bcc to judge a received message, and OM_Message uses the same sum to build one.
// The number and text readers take no length, so the text must be NUL-ended.
constexpr int OM_MAX_BLANKS = 20;
// 17 digits always fit 64 bits, so the value cannot overflow before OM_ReadLong checks its range.
constexpr int OM_MAX_DIGITS = 17;

// Replacements of the characters 0x80-0xFF in text for handheld kind 20.
constexpr u8 CHAR_TABLE_85X[128] = {
    0xD5, 0x20, 0x27, 0x9F, 0x22, 0x07, 0xC5, 0xC5, 0x3F, 0x25, 0x53, 0x3C, 0x20, 0x20, 0x5A, 0x20,
    0x20, 0x27, 0x27, 0x22, 0x22, 0x07, 0x2D, 0x2D, 0x20, 0x74, 0x73, 0x3E, 0x20, 0x20, 0x7A, 0x98,
    0x20, 0xAD, 0xBD, 0x9C, 0xCF, 0xBE, 0xDD, 0xF5, 0xF9, 0xB8, 0xA6, 0xAE, 0xAA, 0xF0, 0xA9, 0xEE,
    0xF8, 0xF1, 0xFD, 0xFC, 0xEF, 0xE6, 0xF4, 0xFA, 0xF7, 0xFB, 0xA7, 0xAF, 0xAC, 0xAB, 0xF3, 0xA8,
    0xB7, 0xB5, 0xB6, 0xC7, 0x8E, 0x8F, 0x92, 0x80, 0xD4, 0x90, 0xD2, 0xD3, 0xDE, 0xD6, 0xD7, 0xD8,
    0xD1, 0xA5, 0xE3, 0xE0, 0xE2, 0xE5, 0x99, 0x9E, 0x9D, 0xEB, 0xE9, 0xEA, 0x9A, 0xED, 0xE8, 0xE1,
    0x85, 0xA0, 0x83, 0xC6, 0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,
    0xD0, 0xA4, 0x95, 0xA2, 0x93, 0xE4, 0x94, 0xF6, 0x9B, 0x97, 0xA3, 0x96, 0x81, 0xEC, 0xE7, 0x98};

}  // namespace

u8 OM_bcc(const u8* buffer, u32 count) {
  u8 sum = 0;
  for (u32 i = 0; i < count; ++i) sum = static_cast<u8>(sum + buffer[i]);
  // "<OM>" sums to 278, which is 22 in 8 bits; the complement is 233.
  return static_cast<u8>(~sum);
}

// Finds "<name>" in the first `length` bytes (the buffer may hold NULs past a message).
u32 OM_CheckField(const char* name, const u8* buffer, u32 length) {
  const std::size_t n = std::strlen(name);
  if (n == 0 || n + 2 > length) return 0;
  for (u32 i = 0; i + n + 2 <= length; ++i) {
    // Both brackets must fit the name's length, so "ID" does not match "<IDX>".
    if (buffer[i] != '<' || buffer[i + n + 1] != '>') continue;
    if (std::memcmp(buffer + i + 1, name, n) == 0) return static_cast<u32>(i + n + 2);
  }
  return 0;
}

// The number is read in 64 bits: one that does not fit 32 bits is no number (0).
u32 OM_ReadLong(const u8* text) {
  int blanks = 0;
  while (*text == ' ') {
    if (++blanks > OM_MAX_BLANKS) return 0;
    ++text;
  }
  unsigned long long value = 0;
  for (int i = 0; i < OM_MAX_DIGITS && *text >= '0' && *text <= '9'; ++i, ++text)
    value = value * 10 + static_cast<unsigned>(*text - '0');
  return value > 0xFFFFFFFFull ? 0 : static_cast<u32>(value);
}

u32 OM_FieldValue(const char* name, const u8* buffer, u32 length, u32 fallback) {
  const u32 at = OM_CheckField(name, buffer, length);
  return at == 0 ? fallback : OM_ReadLong(buffer + at);
}

int OM_ReadStr(char* target, const u8* text, int size) {
  int blanks = 0;
  while (*text == ' ') {
    // Unlike OM_ReadLong, too many blanks do not fail here: the 21st and later ones are copied as
    // text.
    if (++blanks > OM_MAX_BLANKS) break;
    ++text;
  }
  int n = 0;
  // One place is kept for the NUL; a size of 0 leaves target untouched.
  while (n + 1 < size && text[n] != 0 && text[n] != '<') {
    target[n] = static_cast<char>(text[n]);
    ++n;
  }
  if (size > 0) target[n] = 0;
  return n;
}

u8 OM_ConvertChar(u8 b) {
  return b > 127 ? CHAR_TABLE_85X[b - 0x80] : b;
}

std::string OM_Message(u32 number, std::string_view body) {
  std::string m(OM_HEAD_OPEN);
  m += std::to_string(number);
  m += OM_HEAD_CLOSE;
  m += body;
  m += OM_CHECK_OPEN;
  // The sum has to be taken while m ends in "<CHK>"; the closing tags and the carriage return stay
  // outside it.
  m += std::to_string(OM_bcc(reinterpret_cast<const u8*>(m.data()), static_cast<u32>(m.size())));
  m += OM_CHECK_CLOSE;
  m += static_cast<char>(OM_CR);
  return m;
}

OmFrame OM_ReadFrame(const u8* buffer, u32 length) {
  OmFrame f;
  const u32 inf = OM_CheckField("INF", buffer, length);
  const u32 chk = OM_CheckField("CHK", buffer, length);
  // chk is also the count of bytes up to and including "<CHK>", just what the sum covers. Only the
  // low 8 bits of the sent number count, so 489 passes for 233.
  if (inf != 0 && chk != 0 && (OM_ReadLong(buffer + chk) & 0xFF) == OM_bcc(buffer, chk))
    f.checked = chk;
  f.ack = OM_CheckField("ACK", buffer, length) != 0 || OM_CheckField("ACK/", buffer, length) != 0;
  // inf never passes length, so the subtraction cannot wrap.
  f.connect = inf != 0 && length - inf >= 6 &&
              std::memcmp(buffer + inf, "<CON/>", 6) == 0;
  // ID and FROM are filled in even when the checksum fails, so a caller must look at checked
  // first.
  f.id = OM_FieldValue("ID", buffer, length, 0);
  f.from = OM_FieldValue("FROM", buffer, length, 0);
  return f;
}
