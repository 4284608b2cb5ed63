// Address texts and names of the Ethernet code: the numbers of a dotted address text
// with an optional port, the table of the MAC addresses of the registers of the network,
// and the label form of DNS names (a wire format: each label preceded by its length,
// ended by a zero byte, with two-byte compression pointers in received messages).
#pragma once

#include <cstdint>
#include <string_view>

// The Ethernet status of the register: bit 0 link up, bit 2 a UDP peer is served, bit 4
// the room-charge link is busy, bit 5 the services are initialised, bit 6 cleared when the
// card terminal's connection fails or closes.
extern std::uint8_t JNetStatus;
inline constexpr std::uint8_t JNET_LINK_UP = 0x01;
inline constexpr std::uint8_t JNET_UDP_PEER = 0x04;
inline constexpr std::uint8_t JNET_ROOM_BUSY = 0x10;
inline constexpr std::uint8_t JNET_INITIALISED = 0x20;
inline constexpr std::uint8_t JNET_CEPA = 0x40;
// Non-zero while the FTP upload sends report records to its data connection; set by the
// upload alone (a room charge, which also holds the link busy, leaves report output alone).
extern std::uint8_t FtpReportOutput;

// The MAC address of each register of the network by register index 0 to 24 (all bytes
// 0xFF when unknown); entry 0 also holds the room-charge server's.
inline constexpr int MC_MAC_ENTRIES = 25;
extern std::uint8_t MC_MAC[MC_MAC_ENTRIES][6];

// The address of the FTP server or other TCP peer (first byte first, as in the dotted form)
// and the FTP data port: filled by the name resolver and the FTP client before they open TCP
// slots 2, 3 and 5.
extern std::uint8_t FTP_RemoteIP[4];
extern std::uint16_t FTP_DataPort;

std::int64_t IP_Value(int part, std::string_view text);
// Resolves a dotted address or a host name (an optional ":port" after it is left for the
// TCP slot) into FTP_RemoteIP; 1, or 0 for an empty text or a failed look-up.
int DNS_Query(int slot, const char* text);
int CheckIPaddress(const std::uint8_t* ip, const std::uint8_t* mac);
int DnsNameFormat(unsigned char* out, const char* name);
int ReadDnsName(char* out, const unsigned char* message, int length, int offset);

// The longest name in DNS label form (terminating zero included) and the longest dotted
// text ReadDnsName writes (terminating NUL included).
inline constexpr int DNS_NAME_MAX = 255;
inline constexpr int DNS_TEXT_MAX = 254;
