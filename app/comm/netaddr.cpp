// Address texts, the MAC table of the network's registers, DNS name codecs and the look-up
// of a server's address.
#include "app/comm/netaddr.h"

#include <netdb.h>

#include <cstring>
#include <string>

#include "app/core/am.h"
#include "app/core/am_net.h"
#include "app/core/lx_pkt.h"

std::uint8_t JNetStatus = 0;
std::uint8_t FtpReportOutput = 0;
std::uint8_t MC_MAC[MC_MAC_ENTRIES][6];
std::uint8_t FTP_RemoteIP[4] = {};
std::uint16_t FTP_DataPort = 0;

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The number of at most `max_digits` digits at `pos`, reading up to the first non-digit;
// 0 when there is none.
std::int64_t number_at(std::string_view text, std::size_t pos, int max_digits) {
  std::int64_t value = 0;
  for (int n = 0; n < max_digits && pos < text.size() && is_digit(text[pos]); ++n, ++pos)
    value = value * 10 + (text[pos] - '0');
  return value;
}

}  // namespace

// A number read from an address text "a.b.c.d" or "a.b.c.d:port" (the text ends at its
// NUL or at the end of the view, e.g. a text record of TM):
//   part 1-4: the n-th dotted number (at most 3 digits, up to the first non-digit);
//   part 5: the number after ":" (at most 5 digits);
//   part 10: a number of up to 11 digits at the start of the text;
//   part 0: the first number when it has exactly 3 digits followed by a blank, else 0.
// A missing part, or any other part number, gives 0.
std::int64_t IP_Value(int part, std::string_view text) {
  text = text.substr(0, text.find('\0'));
  switch (part) {
    case 0: {
      if (text.size() >= 4 && is_digit(text[0]) && is_digit(text[1]) && is_digit(text[2]) &&
          text[3] == ' ')
        return number_at(text, 0, 3);
      return 0;
    }
    case 1:
    case 2:
    case 3:
    case 4: {
      const std::string_view address = text.substr(0, text.find(':'));
      std::size_t pos = 0;
      for (int k = 1; k < part; ++k) {
        pos = address.find('.', pos);
        if (pos == std::string_view::npos) return 0;
        ++pos;
      }
      return number_at(address, pos, 3);
    }
    case 5: {
      const std::size_t colon = text.find(':');
      return colon == std::string_view::npos ? 0 : number_at(text, colon + 1, 5);
    }
    case 10:
      return number_at(text, 0, 11);
    default:
      return 0;
  }
}

// Notes the MAC address (6 bytes) of a peer at the IP address `ip` (4 bytes, dotted
// order): the register index is the last address byte - the last byte of the own base
// address (AM 4306-4309) + 1, or 0 while the room-charge link is busy. Returns the index
// 0-24 under which it was stored, or -1 (nothing stored) for an address below the base
// or beyond register 24.
int CheckIPaddress(const std::uint8_t* ip, const std::uint8_t* mac) {
  const int entry = (JNetStatus & JNET_ROOM_BUSY) ? 0 : ip[3] - AM_OwnIpAddr.ptr()[3] + 1;
  if (entry < 0 || entry >= MC_MAC_ENTRIES) return -1;
  std::memcpy(MC_MAC[entry], mac, 6);
  return entry;
}

// Writes the dotted `name` in DNS label form into `out` (strlen(name) + 2 bytes at most,
// DNS_NAME_MAX at most): each label preceded by its length, a zero byte at the end; a
// final dot is allowed. Returns the bytes written (the length of the label form + 1 for
// the zero byte), or 0 (nothing usable written) for an empty label inside the name, a
// label over 63 bytes or a name over 255 bytes in label form.
int DnsNameFormat(unsigned char* out, const char* name) {
  std::string_view rest(name);
  if (!rest.empty() && rest.back() == '.') rest.remove_suffix(1);
  if (rest.size() + 2 > static_cast<std::size_t>(DNS_NAME_MAX)) return 0;
  int n = 0;
  while (!rest.empty()) {
    const std::size_t dot = rest.find('.');
    const std::string_view label = rest.substr(0, dot);
    if (label.empty() || label.size() > 63) return 0;
    out[n++] = static_cast<unsigned char>(label.size());
    std::memcpy(out + n, label.data(), label.size());
    n += static_cast<int>(label.size());
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    if (dot != std::string_view::npos && rest.empty()) return 0;  // "a..": empty label
  }
  out[n++] = 0;
  return n;
}

// Reads the name at `offset` of a DNS message of `length` bytes into `out` (DNS_TEXT_MAX
// bytes) as a dotted, NUL-ended text. Labels may end in a compression pointer (two bytes,
// the top two bits set, 14 bits of offset). Every pointer must lead further back than
// everything read of the name so far, so a name cannot loop; the name stays inside the
// message and within 255 bytes. Returns the bytes the name occupies at `offset` (up to
// its zero byte or its first pointer), or 0 with an empty text for a malformed name.
int ReadDnsName(char* out, const unsigned char* message, int length, int offset) {
  out[0] = 0;
  if (message == nullptr || offset < 0 || offset >= length) return 0;
  int pos = offset;
  int limit = offset;  // pointers must lead below this
  int occupied = 0;
  int wire = 0;  // bytes of the name in label form so far
  int n = 0;
  while (true) {
    if (pos >= length) break;
    const int len = message[pos];
    if (len == 0) {
      if (occupied == 0) occupied = pos + 1 - offset;
      out[n] = 0;
      return occupied;
    }
    if ((len & 0xC0) == 0xC0) {
      if (pos + 1 >= length) break;
      const int target = ((len & 0x3F) << 8) | message[pos + 1];
      if (target >= limit) break;
      if (occupied == 0) occupied = pos + 2 - offset;
      pos = limit = target;
      continue;
    }
    if ((len & 0xC0) != 0 || pos + 1 + len > length) break;
    wire += len + 1;
    if (wire + 1 > DNS_NAME_MAX) break;
    if (n > 0) out[n++] = '.';
    std::memcpy(out + n, message + pos + 1, static_cast<std::size_t>(len));
    n += len;
    pos += len + 1;
  }
  out[0] = 0;
  return 0;
}

// A dotted address (digits, "." and ":" only) is taken as it stands; a name is looked up
// (the platform's resolver, the first address) once the gateway answers its echo test.
int DNS_Query(int, const char* text) {
  if (text == nullptr || text[0] == 0) return 0;
  const std::string_view t(text);
  if (t.find_first_not_of("0123456789.:") == std::string_view::npos) {
    for (int k = 0; k < 4; ++k) {
      const auto part = IP_Value(k + 1, t);
      if (part > 255) return 0;
      FTP_RemoteIP[k] = static_cast<u8>(part);
    }
    return 1;
  }
  if (TCP_Ping(nullptr) == 0) return 0;
  const std::string name(t.substr(0, t.find(':')));
  const hostent* host = ::gethostbyname(name.c_str());
  if (host == nullptr || host->h_addrtype != AF_INET || host->h_addr_list[0] == nullptr) return 0;
  std::memcpy(FTP_RemoteIP, host->h_addr_list[0], 4);
  return 1;
}
