// The lines and records of the DK handhelds as characters and records (see dk_codec.h).
#include "app/handheld/dk_codec.h"

#include <algorithm>
#include <cstring>

namespace {

// Translates between the handheld's characters and plain values, working only on its arguments and
// on no register state. An incoming frame first goes through DK_TakeCopies, which reduces it to
// one verified copy; DK_ReadLine or DK_ReadRequest then picks the fields out of it. Outgoing
// records are built from fields that the DK_Copy writers append, each closed by ";", and
// DK_RecordBytes adds the marks around them. Field positions count from 1, hence the "- 1"
// wherever a line is indexed.
constexpr u8 FLAG_SET = '1';

// A field of `n` decimal digits at position `at` (from 1) of the line; -1 when the line is
// shorter or a character is no digit.
long digits_at(const u8* line, u32 length, u32 at, u32 n) {
  // The last digit may be the last character of the line: 4 digits at position 5 need a length of
  // 8.
  if (at + n - 1 > length) return -1;
  long v = 0;
  for (u32 i = 0; i < n; ++i) {
    const u8 c = line[at - 1 + i];
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

bool flag_at(const u8* line, u32 length, u32 at) {
  // A line that ends before the flag counts as having it unset, so the flag may be left off.
  return at <= length && line[at - 1] == FLAG_SET;
}

}  // namespace

std::string DK_RecordBytes(const DK_Record& record) {
  std::string data = record.data.substr(0, DK_RECORD_MAX);
  // Only one closing ";" is dropped, and only for kinds other than 0; kind 0 keeps its last
  // separator in both copies.
  if (record.kind != 0 && !data.empty() && data.back() == ';') data.pop_back();
  if (data.empty()) return {};
  // A record of a single character, such as "H", travels without start and end marks.
  const bool framed = data.size() > 1;
  std::string out;
  if (framed) out += static_cast<char>(DK_START);
  out += data;
  if (record.kind == 0) {
    out += static_cast<char>(DK_COPY);
    out += data;
  }
  if (framed) out += static_cast<char>(DK_END);
  return out;
}

u32 DK_TakeCopies(u8* buffer, u32 n, u32 copy) {
  if (n == 0) return 0;
  const u32 from = buffer[0] == DK_LEAD_REQUEST ? 1 : 0;
  // n counts the end mark. For "!12/12" and the end mark, n is 7, copy 4 and from 1, so the length
  // is 2, and 7 - 1 - 4 gives 2 for the second copy as well.
  const u32 length = copy > from ? copy - 1 - from : 0;
  if (copy == 0 || length == 0 || n - 1 - copy != length ||
      std::memcmp(buffer + from, buffer + copy, length) != 0)
    return 0;
  // Source and target overlap when the lead is dropped, hence memmove. The NUL set next is what
  // stops DK_GetClerkCode on a short code.
  std::memmove(buffer, buffer + from, length);
  buffer[length] = 0;
  return length;
}

DkLine DK_ReadLine(const u8* line, u32 length) {
  DkLine l;
  l.type = digits_at(line, length, 1, 2);
  switch (l.type) {
    case DK_LINE_CLERK:
      // DK_GetWord checks no length, so its four characters must be known to exist first. A number
      // that is not all digits becomes 0 here, while a bad table number below makes the line
      // unusable.
      if (length < DK_AT_CLERK + 3) break;
      l.usable = true;
      l.clerk = static_cast<u32>(std::max(DK_GetWord(line + DK_AT_CLERK - 1), 0));
      l.clerk_code = DK_GetClerkCode(line + DK_AT_CLERK_CODE - 1);
      break;
    case DK_LINE_TABLE:
    case DK_LINE_PAY:
    case DK_LINE_SPLIT:
    case DK_LINE_TRANSFER: {
      if (length < DK_AT_TABLE + 3) break;
      const int table = DK_GetWord(line + DK_AT_TABLE - 1);
      const long kind = l.type == DK_LINE_PAY ? digits_at(line, length, DK_AT_PAY_KIND, 1) : 0;
      if (table < 0 || kind < 0) break;
      l.usable = true;
      l.table = static_cast<u32>(table);
      l.pay_kind = static_cast<u32>(kind);
      break;
    }
    case DK_LINE_PLU:
    case DK_LINE_PLU_PRICE:
    case DK_LINE_MODIFIER: {
      const long quantity = digits_at(line, length, DK_AT_QTY, DK_QTY_DIGITS);
      const long number = digits_at(line, length, DK_AT_NUMBER, 4);
      if (quantity < 0 || number < 0) break;
      if (l.type == DK_LINE_PLU_PRICE) {
        for (u32 at = DK_AT_PRICE; at <= length; ++at) {
          const u8 c = line[at - 1];
          // The price runs to the end of the line. A foreign character or too many digits returns
          // before usable is set, so the item is not booked at a partly read price.
          if (c < '0' || c > '9' || at - DK_AT_PRICE >= DK_PRICE_DIGITS) return l;
          l.price = l.price * 10 + (c - '0');
        }
      }
      l.usable = true;
      l.quantity = static_cast<u32>(quantity);
      l.number = static_cast<u32>(number);
      l.is_void = flag_at(line, length,
                          l.type == DK_LINE_MODIFIER ? DK_AT_MODI_VOID : DK_AT_ITEM_VOID);
      break;
    }
    default:
      break;
  }
  return l;
}

DkRequest DK_ReadRequest(const u8* line, u32 length) {
  DkRequest r;
  r.items = length >= 1 && line[0] == '1';
  if (length >= DK_AT_TABLE + 3)
    r.table = static_cast<u16>(std::max(DK_GetWord(line + DK_AT_TABLE - 1), 0));
  return r;
}

std::string DK_Clean(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '>' || c == '<' || c == ';' || c == '/') c = ' ';
  return out;
}

void DK_CopyStr(std::string& out, const char* text, std::size_t size) {
  std::size_t i = 0;
  while (i < size && text[i] == ' ') ++i;
  // Leading blanks do not count towards DK_TEXT_MAX, and a NUL ends the text early. A name of
  // blanks only still leaves its ";", so the fields behind it keep their places.
  std::size_t n = 0;
  while (i + n < size && n < DK_TEXT_MAX && text[i + n] != 0) ++n;
  out += DK_Clean(std::string_view(text + i, n));
  out += ';';
}

void DK_CopyWord(std::string& out, u32 value) {
  // Only the last five digits are kept: 123456 is written as "23456;".
  out += std::to_string(value % 100000);
  out += ';';
}

void DK_CopyDWord(std::string& out, u32 value) {
  std::string digits(12, '0');
  for (std::size_t i = 12; i-- > 0 && value != 0; value /= 10)
    digits[i] = static_cast<char>('0' + value % 10);
  out += digits;
  out += ';';
}

void DK_CopyHexCode(std::string& out, u32 code, int mode) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string digits(12, '0');
  // The eight hex digits fill the right end behind four zeros. Code 0x12AB gives "0000000012AB" in
  // mode 0 and "000000001200" in mode 1, where letters become 0.
  for (std::size_t i = 12; i-- > 4; code >>= 4) {
    const char c = HEX[code & 0x0F];
    digits[i] = mode == 1 && c >= 'A' ? '0' : c;
  }
  out += digits;
  out += ';';
}

int DK_GetWord(const u8* text) {
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    v = v * 10 + (text[i] & 0x0F);
  }
  return v;
}

u32 DK_GetClerkCode(const u8* text) {
  u32 v = 0;
  for (int i = 0; i < 8 && text[i] != 0; ++i) {
    u8 c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<u8>(c - 'a' + 'A');
    if (c >= '0' && c <= '9')
      v = v << 4 | static_cast<u32>(c - '0');
    else if (c >= 'A' && c <= 'F')
      v = v << 4 | static_cast<u32>(c - 'A' + 10);
    else
      return 0;
  }
  return v;
}
