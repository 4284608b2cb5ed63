// The counter scale of scalesim (see scale_sim.h): the requests of each scale family and the
// answers in their layouts.
#include "sim/lib/scale_sim.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "common/checksum.h"
#include "common/scale_word.h"
#include "sim/lib/hex_text.h"

namespace {

constexpr char SOH = 0x01, STX = 0x02, ETX = 0x03, EOT = 0x04, ENQ = 0x05, ACK = 0x06, BEL = 0x07,
               LF = 0x0A, CR = 0x0D, DC1 = 0x11, DC2 = 0x12, NAK = 0x15, ESC = 0x1B;

// Both ends count: from 2 to 11 covers ten characters. A range that starts behind the text or runs
// backwards gives 0.
char xor_of(const std::string& s, std::size_t from, std::size_t to) {
  if (from >= s.size() || to < from) return 0;
  return static_cast<char>(XorOf(std::string_view(s).substr(from, to - from + 1)));
}

// Pads with zeros and keeps only the last n digits, so the field width never changes: 1234 with n
// = 5 gives "01234", 123456 gives "23456".
std::string digits(long value, int n) {
  char t[32];
  std::snprintf(t, sizeof t, "%0*ld", n, value);
  std::string s = t;
  return s.substr(s.size() - static_cast<std::size_t>(n));
}

// A decimal text with up to `decimals` decimals as a whole number of its smallest units;
// false when it is no such number.
bool parse_fixed(const std::string& text, int decimals, long& out) {
  if (text.empty()) return false;
  long whole = 0, frac = 0;
  int frac_digits = 0;
  bool dot = false;
  for (char c : text) {
    if (c == '.' && !dot) {
      dot = true;
    } else if (c >= '0' && c <= '9') {
      if (dot) {
        // Surplus decimals are refused, not rounded.
        if (++frac_digits > decimals) return false;
        frac = frac * 10 + (c - '0');
      } else {
        whole = whole * 10 + (c - '0');
        // Checked after each digit, so a long text cannot overflow the number.
        if (whole > 999999) return false;
      }
    } else {
      return false;
    }
  }
  // Missing decimals count as zeros: "1.5" with three decimals has frac 5, which becomes 500, and
  // the result is 1 * 1000 + 500 = 1500.
  for (int k = frac_digits; k < decimals; ++k) frac *= 10;
  long scale = 1;
  for (int k = 0; k < decimals; ++k) scale *= 10;
  out = whole * scale + frac;
  return true;
}

std::uint16_t remainder_186a3(std::uint32_t v) {
  // Long division over GF(2), bit by bit from the top.
  const std::uint64_t poly = 0x186A3;
  std::uint64_t r = v;
  // The divisor has 17 bits, so shifting it by bit - 16 puts its top bit on the bit being cleared.
  // After bit 16 only the 16-bit remainder is left.
  for (int bit = 31; bit >= 16; --bit)
    if ((r >> bit) & 1) r ^= poly << (bit - 16);
  return static_cast<std::uint16_t>(r);
}

// Bits pushed out at the top come back at the bottom: 0x8001 by 1 gives 0x0003. The count is taken
// modulo 16.
std::uint16_t rotl(std::uint16_t v, int n) {
  n &= 15;
  return n == 0 ? v : static_cast<std::uint16_t>((v << n) | (v >> (16 - n)));
}

}  // namespace

// Eight hexadecimal digits: the start word turned left by r, then the remainder of the start word
// with 16 zero bits behind it, turned right by s. The right turn is written as a left turn by 16 -
// s; s = 0 gives 16, which rotl reduces to no turn.
std::string ScaleCheckWord(int r, int s) {
  char t[16];
  std::snprintf(t, sizeof t, "%04X%04X", rotl(SCALE_START_WORD, r),
                rotl(remainder_186a3(std::uint32_t{SCALE_START_WORD} << 16), 16 - (s & 15)));
  return t;
}

void ScaleSim::note(char way, const std::string& bytes) {
  if (bytes.empty()) return;
  transcript.push_back(
      std::string(1, way) + " " +
      HexText(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), " "));
}

// Builds the weight answer in the layout of type_. The wish for a wrong check byte is used up by
// each call, even for a type whose layout has no check byte, so it spoils one answer at most.
std::string ScaleSim::answer() {
  const bool none = mode_ == Mode::None || mode_ == Mode::Unstable;
  const bool bad = bad_bcc_;
  bad_bcc_ = false;
  const long g = grams_;
  std::string a;
  switch (type_) {
    case 1:
    case 5:
    case 10: {
      // The status and sign stand at 2 and 3, the six weight characters at 4 to 9 and "kg" at 10
      // and 11, so the check byte over 2 to 11 leaves out SOH and STX. 1234 g is "01.234", or
      // "001234" for type 10.
      a = {SOH, STX, mode_ == Mode::Unstable ? 'U' : 'S', mode_ == Mode::None ? '-' : ' '};
      if (type_ == 10) {
        a += "0" + digits(g, 5);
      } else {
        char w[16];
        std::snprintf(w, sizeof w, "%02ld.%03ld", g / 1000 % 100, g % 1000);
        a += w;
      }
      a += "kg";
      // XOR with a value other than zero is certain to change the check byte.
      if (type_ != 5) a += static_cast<char>(xor_of(a, 2, 11) ^ (bad ? 0x5A : 0));
      a += EOT;
      break;
    }
    case 4:
    case 9: {
      a = {STX, static_cast<char>(none ? 0x30 : 0x21)};
      a += digits(g, 5);
      a += static_cast<char>(xor_of(a, 1, 6) ^ (bad ? 0x5A : 0));
      a += ETX;
      break;
    }
    case 6:
      if (none) return std::string(1, NAK);
      a = {STX, '0', '2', ESC, '3', ESC};
      a += digits(g, 5) + ESC + ETX;
      break;
    case 7:
    case 11:
      // Types 7 and 11 give a weight only after priced has accepted a price record or, where a
      // check word was asked for, the right word.
      if (none || !word_ok_) return std::string(1, NAK);
      a = {STX, '0', '2', ESC, '3', ESC};
      a += digits(g, 5) + ESC;
      if (type_ == 11) a += unit_ + ESC + amount_ + ESC;
      a += ETX;
      break;
    case 8: {
      char w[16];
      std::snprintf(w, sizeof w, "%02ld.%03ld", g / 1000 % 100, g % 1000);
      // The S takes the place of the first digit, so the length stays the same: "01.234" becomes
      // "S1.234".
      a = std::string(1, LF) + (none ? std::string("S") + (w + 1) : std::string(w));
      a += "kg";
      a += CR;
      a += ETX;
      break;
    }
    case 12:
    case 13:
      a = "S144";
      // The dashes fill the same width as the digits. 1234 g is "01234" for type 12 and, in tens
      // of grams, "0123" for type 13.
      a += none          ? std::string(type_ == 12 ? 5 : 4, '-')
           : type_ == 12 ? digits(g, 5)
                         : digits(g / 10, 4);
      a += CR;
      break;
    case 18: {
      a = digits(g, 6) + (none ? 'i' : ' ');
      a += static_cast<char>(xor_of(a, 0, 6) ^ (bad ? 0x5A : 0));
      break;
    }
    default: {
      a = std::string(1, STX);
      if (none) {
        a += "?7";
        a += '0';
      } else if (type_ == 17) {
        a += digits(g / 10, 4) + "kg";
      } else {
        const int frac = type_ == 3 || type_ == 15 ? 2 : type_ == 16 ? 1 : 3;
        // Drops the decimals the type does not send, without rounding: 1234 g goes out as 00123
        // with two decimals and as 00012 with one.
        long v = g;
        for (int k = frac; k < 3; ++k) v /= 10;
        a += digits(v, 5) + "k";
      }
      a += CR;
      break;
    }
  }
  return a;
}

// A record STX .. ETX of the register (types 7 and 11): the price record, or the check word.
std::string ScaleSim::priced(const std::string& record) {
  if (record.size() >= 3 && record[1] == '1' && record[2] == '0') {
    // The word is the eight characters from position 4. A shorter record leaves it empty, which
    // cannot match and is answered with NAK.
    checkword_ = record.size() >= 12 ? record.substr(4, 8) : "";
    word_ok_ = ask_r_ >= 0 && checkword_ == ScaleCheckWord(ask_r_, ask_s_);
    return std::string(1, word_ok_ ? ACK : NAK);
  }
  price_record_ = record.size() > 2 ? record.substr(1, record.size() - 2) : "";
  for (char& c : price_record_)
    if (c == ESC) c = '|';
  if (ask_r_ >= 0) {
    static const char hex[] = "0123456789ABCDEF";
    // The price is held back until the word arrives. Both numbers go out as one hexadecimal digit
    // each; Control lets in only 0 to 15, which keeps the table index in range.
    word_ok_ = false;
    return std::string{STX, '1', '1', ESC, '2', hex[ask_r_], hex[ask_s_], ETX};
  }
  word_ok_ = true;
  return std::string(1, ACK);
}

// Bytes gather in pending_ across calls, so a request may arrive in pieces. One call can also
// complete several requests, whose replies are joined in order.
std::string ScaleSim::Receive(const std::string& bytes) {
  std::string out;
  for (char b : bytes) {
    pending_ += b;
    std::string reply;
    bool request = false;
    switch (type_) {
      case 1:
      case 5:
      case 10:
      case 4:
      case 9:
        if (b == ENQ) {
          request = true;
          reply = std::string(1, mode_ == Mode::Nak ? NAK : ACK);
        } else if (b == (type_ == 9 ? DC2 : DC1)) {
          request = true;
          if (mode_ != Mode::Nak) reply = answer();
        } else {
          pending_.clear();
        }
        break;
      case 6:
        if (b == ENQ) {
          request = true;
          reply = mode_ == Mode::Nak ? std::string(1, NAK) : answer();
        }
        break;
      case 7:
      case 11: {
        if (b == EOT) {
          // EOT starts the exchange afresh: whatever was collected is dropped, but EOT itself
          // stays to be noted with the next request.
          pending_ = std::string(1, EOT);
          break;
        }
        // An EOT may stand in front of the record, so the record is cut out from its STX on.
        const std::size_t stx = pending_.find(STX);
        if (b == ETX && stx != std::string::npos) {
          request = true;
          reply = mode_ == Mode::Nak ? std::string(1, NAK) : priced(pending_.substr(stx));
        } else if (b == ENQ) {
          request = true;
          reply = mode_ == Mode::Nak ? std::string(1, NAK) : answer();
        }
        break;
      }
      case 8:
        if (b == CR) {
          request = pending_.size() >= 2 && pending_[pending_.size() - 2] == 'W';
          if (request && mode_ != Mode::Nak) reply = answer();
          if (!request) pending_.clear();
        }
        break;
      case 12:
      case 13:
        if (b == CR) {
          request = pending_.size() >= 4 && pending_.compare(pending_.size() - 4, 4, "S14\r") == 0;
          if (request && mode_ != Mode::Nak) reply = answer();
          if (!request) pending_.clear();
        }
        break;
      case 18:
        if (b == BEL) {
          request = true;
          if (mode_ != Mode::Nak) reply = answer();
        } else {
          pending_.clear();
        }
        break;
      default:
        if (b == 'W') {
          request = true;
          reply = mode_ == Mode::Nak ? std::string(1, NAK) : answer();
        } else {
          pending_.clear();
        }
        break;
    }
    if (!request) continue;
    ++requests_;
    last_request_ =
        HexText(reinterpret_cast<const std::uint8_t*>(pending_.data()), pending_.size(), " ");
    note('<', pending_);
    pending_.clear();
    // Checked after the request is counted and noted, so state and the transcript still show it
    // when no reply is sent.
    if (mode_ == Mode::Silent) continue;
    // Some types leave the reply empty in this mode; here they get their NAK as well.
    if (mode_ == Mode::Nak) reply = std::string(1, NAK);
    note('>', reply);
    out += reply;
  }
  return out;
}

std::string ScaleSim::Control(const std::string& line) {
  std::istringstream in(line);
  std::string cmd, a1, a2;
  in >> cmd >> a1 >> a2;
  if (cmd == "weight") {
    long g = 0;
    if (!parse_fixed(a1, 3, g)) return "error: weight <kg>";
    grams_ = g;
    // A new weight also ends the none, unstable, nak and silent modes. A refused weight changes
    // neither the weight nor the mode.
    mode_ = Mode::Stable;
    return "ok";
  }
  if (cmd == "unstable")
    mode_ = Mode::Unstable;
  else if (cmd == "none")
    mode_ = Mode::None;
  else if (cmd == "nak")
    mode_ = Mode::Nak;
  else if (cmd == "silent")
    mode_ = Mode::Silent;
  else if (cmd == "badbcc")
    bad_bcc_ = true;
  else if (cmd == "price") {
    long u = 0, m = 0;
    // The limit is what six digits can hold, 9999.99 in the smallest units; 12.50 becomes
    // "001250".
    if (!parse_fixed(a1, 2, u) || !parse_fixed(a2, 2, m) || u > 999999 || m > 999999)
      return "error: price <unit> <amount>";
    unit_ = digits(u, 6);
    amount_ = digits(m, 6);
  } else if (cmd == "checkword") {
    auto hex = [](const std::string& t) {
      return t.size() == 1 && std::isxdigit(static_cast<unsigned char>(t[0]))
                 ? static_cast<int>(std::strtol(t.c_str(), nullptr, 16))
                 : -1;
    };
    const int r = hex(a1), s = hex(a2);
    if (r < 0 || s < 0) return "error: checkword <r> <s> (hexadecimal digits)";
    ask_r_ = r;
    ask_s_ = s;
  } else if (cmd == "state") {
    return "type=" + std::to_string(type_) + "\nrequests=" + std::to_string(requests_) +
           "\nrequest=" + last_request_ + "\ncheckword=" + checkword_ + "\nprice=" + price_record_;
  } else {
    return "error: unknown command";
  }
  return "ok";
}
