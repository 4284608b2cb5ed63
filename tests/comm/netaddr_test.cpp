// Address texts, the MAC table of the network's registers and the DNS name codecs.
#include "app/comm/netaddr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/am_net.h"
#include "tests/support/fixtures.h"

namespace {

TEST(IpValue, PartsOfAnAddressText) {
  struct Case {
    int part;
    std::string text;
    std::int64_t value;
  } cases[] = {
      {1, "10.0.12.7", 10},
      {2, "10.0.12.7", 0},
      {3, "10.0.12.7", 12},
      {4, "10.0.12.7", 7},
      {5, "10.0.12.7:21", 21},
      {4, "10.0.12.7:21", 7},
      {5, "10.0.12.7", 0},  // no port
      {5, "10.0.12.7:", 0},
      {5, "1.2.3.4:654321", 65432},   // at most 5 digits
      {1, "1234.5.6.7", 123},         // at most 3 digits
      {4, "192.168.000.010", 10},     // leading zeros
      {4, "10.0.12", 0},              // missing part
      {4, "1.2.3:4.5", 0},            // dots after the port are not address parts
      {3, "host.example.com:21", 0},  // a host name has no numbers
      {1, "", 0},
      {10, "12345678901", 12345678901},   // beyond 32 bits
      {10, "123456789012", 12345678901},  // at most 11 digits
      {10, "x1", 0},
      {0, "123 hotel", 123},  // exactly three digits and a blank
      {0, "1234 hotel", 0},
      {0, "12 hotel", 0},
      {0, "123", 0},
      {0, "123x", 0},
      {6, "1.2.3.4", 0},  // no such part
      {-1, "1.2.3.4", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IP_Value(c.part, c.text), c.value) << c.part << " of " << c.text;
  // A text record of TM filled to its last byte ends there; a NUL ends a text early.
  const char record[26] = {'1', '.', '2', '.', '3', '.', '4', '4', '4', '4', '4', '4', '4',
                           '4', '4', '4', '4', '4', '4', '4', '4', '4', '4', '4', '4', '4'};
  EXPECT_EQ(IP_Value(5, std::string_view(record, sizeof record)), 0);
  EXPECT_EQ(IP_Value(4, std::string_view(record, sizeof record)), 444);
  EXPECT_EQ(IP_Value(5, std::string_view("1.2.3.4\0:21", 11)), 0);
}

class MacTable : public FactoryMemories {};

TEST_F(MacTable, CheckIPaddressStoresByRegister) {
  struct Case {
    std::uint8_t base;  // last byte of the own base address
    std::uint8_t last;  // last byte of the peer's address
    bool room_busy;
    int entry;
  } cases[] = {
      {10, 10, false, 1},  {10, 12, false, 3},  {10, 9, false, 0},
      {10, 33, false, 24}, {10, 34, false, -1},  // beyond register 24
      {10, 8, false, -1},                        // below the table
      {250, 5, false, -1}, {10, 200, true, 0},   // the room-charge server
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.base) << " " << int(c.last));
    std::memset(MC_MAC, 0xFF, sizeof MC_MAC);
    const std::uint8_t base[4] = {192, 168, 0, c.base};
    std::memcpy(AM_OwnIpAddr.ptr(), base, 4);
    AmChanged();
    JNetStatus = c.room_busy ? (JNET_LINK_UP | JNET_ROOM_BUSY) : JNET_LINK_UP;
    const std::uint8_t ip[4] = {192, 168, 0, c.last};
    const std::uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, c.last};
    EXPECT_EQ(CheckIPaddress(ip, mac), c.entry);
    for (int e = 0; e < MC_MAC_ENTRIES; ++e) {
      const bool stored = std::memcmp(MC_MAC[e], mac, 6) == 0;
      EXPECT_EQ(stored, e == c.entry) << "entry " << e;
    }
  }
  JNetStatus = 0;
}

std::string label_form(const char* name, int& result) {
  unsigned char out[DNS_NAME_MAX + 1];
  std::memset(out, 0xEE, sizeof out);
  result = DnsNameFormat(out, name);
  return std::string(reinterpret_cast<const char*>(out), result > 0 ? result : 0);
}

TEST(DnsName, LabelForm) {
  struct Case {
    const char* name;
    std::string form;  // empty: refused
  } cases[] = {
      {"www.example.com", std::string("\3www\7example\3com\0", 17)},
      {"ftp.example.com.", std::string("\3ftp\7example\3com\0", 17)},
      {"localhost", std::string("\x09localhost\0", 11)},
      {"", std::string("\0", 1)},
      {"a..b", ""},
      {".a", ""},
      {"a..", ""},
  };
  for (const Case& c : cases) {
    int result;
    const std::string form = label_form(c.name, result);
    EXPECT_EQ(form, c.form) << c.name;
    EXPECT_EQ(result, static_cast<int>(c.form.size())) << c.name;
  }
  int result;
  label_form((std::string(63, 'x') + ".de").c_str(), result);
  EXPECT_EQ(result, 63 + 3 + 2);  // the name and two length bytes more
  label_form((std::string(64, 'x') + ".de").c_str(), result);
  EXPECT_EQ(result, 0);  // a label holds at most 63 bytes
  std::string long_name;
  while (long_name.size() < 260) long_name += "abcdefg.";
  label_form(long_name.c_str(), result);
  EXPECT_EQ(result, 0);  // a name holds at most 255 bytes
}

TEST(DnsName, ReadingNamesWithPointers) {
  // A message: 12 bytes of header, then names at 12, 29 and 36 and hostile ones after.
  std::string msg(12, '\0');
  msg += std::string("\3www\7example\3com\0", 17);  // 12
  msg += std::string("\4mail\xC0\x10", 7);          // 29: "mail" + pointer to 16
  msg += std::string("\3ftp\xC0\x1D", 6);           // 36: "ftp" + pointer to 29
  msg += std::string("\xC0\x2A", 2);                // 42: pointer to itself
  msg += std::string("\1a\xC0\x2C", 4);             // 44: "a" + pointer back to 44
  msg += std::string("\xC0\x32", 2);                // 48: pointer forward to 50
  msg += std::string("\xC0\x30", 2);                // 50: pointer back to 48 (a loop)
  msg += std::string("\x40zz", 3);                  // 52: reserved label type
  msg += std::string("\5abc", 4);                   // 55: label past the end
  struct Case {
    int offset;
    const char* text;
    int occupied;
  } cases[] = {
      {12, "www.example.com", 17},
      {29, "mail.example.com", 7},
      {36, "ftp.mail.example.com", 6},
      {16, "example.com", 13},
      {28, "", 1},  // the root name
      {42, "", 0},
      {44, "", 0},
      {48, "", 0},
      {50, "", 0},
      {52, "", 0},
      {55, "", 0},
      {-1, "", 0},
      {static_cast<int>(msg.size()), "", 0},
  };
  const auto* m = reinterpret_cast<const unsigned char*>(msg.data());
  for (const Case& c : cases) {
    char out[DNS_TEXT_MAX];
    std::memset(out, 'X', sizeof out);
    EXPECT_EQ(ReadDnsName(out, m, static_cast<int>(msg.size()), c.offset), c.occupied) << c.offset;
    EXPECT_STREQ(out, c.text) << c.offset;
  }
  // A pointer at the very end of the message lacks its second byte.
  char out[DNS_TEXT_MAX];
  EXPECT_EQ(ReadDnsName(out, m, 43, 42), 0);
}

TEST(DnsName, ChainsOfPointersStayWithin255Bytes) {
  // Each name is a 63-byte label and a pointer to the one before: four such labels make
  // more than 255 bytes.
  std::string msg;
  std::vector<int> starts;
  for (int i = 0; i < 4; ++i) {
    starts.push_back(static_cast<int>(msg.size()));
    msg += '\x3F';
    msg += std::string(63, static_cast<char>('a' + i));
    if (i == 0) {
      msg += '\0';
    } else {
      msg += static_cast<char>(0xC0 | (starts[i - 1] >> 8));
      msg += static_cast<char>(starts[i - 1] & 0xFF);
    }
  }
  // A name beyond offset 255 and a pointer to it (all 14 bits of the offset count).
  const int end = static_cast<int>(msg.size());
  msg += std::string("\3end\0", 5);
  const int to = static_cast<int>(msg.size());
  msg += std::string("\2to", 3);
  msg += static_cast<char>(0xC0 | (end >> 8));
  msg += static_cast<char>(end & 0xFF);
  ASSERT_GT(end, 255);

  const auto* m = reinterpret_cast<const unsigned char*>(msg.data());
  const int length = static_cast<int>(msg.size());
  char out[DNS_TEXT_MAX];
  EXPECT_EQ(ReadDnsName(out, m, length, starts[2]), 66);
  EXPECT_EQ(std::strlen(out), 3u * 63 + 2);
  EXPECT_EQ(ReadDnsName(out, m, length, starts[3]), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(ReadDnsName(out, m, length, to), 5);
  EXPECT_STREQ(out, "to.end");
  // What DnsNameFormat writes, ReadDnsName reads back.
  unsigned char form[DNS_NAME_MAX];
  const int n = DnsNameFormat(form, "pos.register.local");
  EXPECT_EQ(ReadDnsName(out, form, n, 0), n);
  EXPECT_STREQ(out, "pos.register.local");
}

}  // namespace
