// The register's build of the stack: the register network's datagram (UDPTransmitJNet) byte
// for byte against the frame scapy builds from the same fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/comm/eth_adapter.h"
#include "app/comm/netaddr.h"
#include "app/core/am.h"
#include "app/core/am_net.h"
#include "app/core/memory.h"
#include "app/core/params.h"
#include "tests/support/fixtures.h"
#include "tests/support/netlan.h"
#include "tests/support/program.h"

namespace {

class JNetFrame : public FactoryMemories {};

// Gives two lowercase digits per byte, zero padded (0x0A becomes 0a), the same form as Python's
// bytes.hex(), so both frames compare as plain text.
std::string hex(const u8* p, int n) {
  std::string s;
  char b[3];
  for (int i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

TEST_F(JNetFrame, TheDatagramToRegister3IsScapysFrame) {
  int status = -1;
  // A trial import tells a missing scapy, which skips the test, from a wrong frame, which fails
  // it.
  RunTool({"/usr/bin/python3", "-c", "import scapy"}, status);
  PEER_OR_SKIP(status == 0, "needs python3-scapy (tools/setup)");
  SetParam(P_REGISTER, 1);
  // Own address, netmask and gateway, four bytes each; with register 1 at .20, the frame to
  // register 3 must go to .22.
  const u8 settings[12] = {192, 168, 5, 20, 255, 255, 255, 0, 192, 168, 5, 1};
  std::memcpy(AM_NetAddresses.ptr(), settings, sizeof settings);
  AmChanged();
  const u8 own_mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  const u8 peer_mac[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0x03};
  std::memcpy(MyMAC, own_mac, 6);
  // The table is indexed by register number, and this entry must match the dst given to scapy
  // below.
  std::memcpy(MC_MAC[3], peer_mac, 6);
  const char data[] =
      "\x03\x01\x07"
      "record of register 1";
  // Drops the literal's closing zero byte, leaving 3 + 20 = 23 bytes of payload.
  const int n = static_cast<int>(sizeof data - 1);
  std::memcpy(RegisterTcp.TxFrameUdpMem + jtcp::UDP_DATA_AT, data, n);
  RegisterTcp.UDPTxDataCount = static_cast<u16>(n);
  ASSERT_EQ(UDPTransmitJNet(3), 1);
  const std::string ours = hex(RegisterTcp.TxFrameUdpMem, jtcp::UDP_DATA_AT + n);
  // Scapy fills in the lengths and checksums itself, so these are checked independently of the
  // register's code.
  const std::string script =
      "from scapy.all import Ether, IP, UDP, Raw\n"
      "f = Ether(src='02:11:22:33:44:55', dst='02:aa:bb:cc:dd:03') / "
      "IP(src='192.168.5.20', dst='192.168.5.22', id=0, flags='DF', ttl=64) / "
      "UDP(sport=2031, dport=2031) / Raw(bytes.fromhex('" +
      hex(reinterpret_cast<const u8*>(data), n) +
      "'))\n"
      "print(bytes(f).hex())\n";
  std::string theirs = RunTool({"/usr/bin/python3", "-c", script}, status);
  ASSERT_EQ(status, 0);
  while (!theirs.empty() && theirs.back() == '\n') theirs.pop_back();
  EXPECT_EQ(ours, theirs);
  // No such register, or an address past .254: nothing is sent.
  EXPECT_EQ(UDPTransmitJNet(0), 0);
  EXPECT_EQ(UDPTransmitJNet(25), 0);
  // Register 3 lies two above register 1, so 253 + 2 = 255 passes the limit.
  AM_NetAddresses.ptr()[3] = 253;
  AmChanged();
  EXPECT_EQ(UDPTransmitJNet(3), 0);
}

}  // namespace
