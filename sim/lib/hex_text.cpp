// Hexadecimal text of bytes (see hex_text.h).
#include "sim/lib/hex_text.h"

#include <cstdio>

// Turns bytes into hexadecimal or escaped text and reads hexadecimal text back. HexText and
// ParseHex are inverses when the separator is empty or blanks, while EscapedText keeps printable
// characters readable; none of them keeps state between calls.
std::string HexText(const std::uint8_t* data, std::size_t n, const char* separator) {
  std::string s;
  char two[3];
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) s += separator;
    std::snprintf(two, sizeof two, "%02X", data[i]);
    s += two;
  }
  return s;
}

bool ParseHex(const std::string& text, std::vector<std::uint8_t>& out) {
  std::string digits;
  for (char c : text) {
    if (c == ' ') continue;
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (!hex) return false;
    digits += c;
  }
  if (digits.size() % 2 != 0) return false;
  // Both refusals come before this loop, so out is only added to once the whole text has passed.
  for (std::size_t i = 0; i < digits.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return true;
}

std::string EscapedText(const std::uint8_t* data, std::size_t n) {
  std::string out;
  char esc[8];
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = data[i];
    // The backslash itself becomes \x5C, so a backslash in the result starts an escape.
    if (c >= 32 && c <= 126 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(esc, sizeof esc, "\\x%02X", c);
      out += esc;
    }
  }
  return out;
}
