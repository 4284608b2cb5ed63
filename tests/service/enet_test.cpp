// The service program's Ethernet adapter: the applied address's set-up line (its broadcast
// from the netmask), and in a test LAN the raw socket's frame classes and its size limit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "service/drv_enet.h"
#include "service/lx_pkt.h"
#include "service/service.h"
#include "tests/support/fixtures.h"
#include "tests/support/netlan.h"
#include "tests/support/program.h"

namespace {

using namespace dvs;

TEST(EnetAdapter, TheAppliedAddressGetsTheBroadcastOfItsNetmask) {
  struct Case {
    std::vector<u8> config;
    const char* line;
  } cases[] = {
      {{192, 168, 1, 50, 255, 255, 0, 0, 192, 168, 1, 1},
       "ifconfig eth0 192.168.1.50 netmask 255.255.0.0 broadcast 192.168.255.255"},
      {{10, 77, 0, 10, 255, 255, 255, 0, 0, 0, 0, 0},
       "ifconfig eth0 10.77.0.10 netmask 255.255.255.0 broadcast 10.77.0.255"},
      {{172, 16, 9, 130, 255, 255, 255, 128, 0, 0, 0, 0},
       "ifconfig eth0 172.16.9.130 netmask 255.255.255.128 broadcast 172.16.9.255"},
  };
  for (const Case& c : cases) EXPECT_EQ(ENET_IfConfigLine(c.config.data()), c.line);
  // The root stands before the address is applied, because the set-up line is read back from a
  // file under it.
  TempRoot root;
  ENET_Put_IP_ADDR(cases[0].config.data(), 1);
  u8 back[12];
  ENET_Get_IP_ADDR(back);
  EXPECT_EQ(std::vector<u8>(back, back + 12), cases[0].config);
  EXPECT_EQ(ReadFileText(root / "/sim/netsetup.txt"), std::string(cases[0].line) + "\n");
}

TEST(EnetAdapter, ClassesFramesAndRefusesOversizedOnes) {
  NetLan lan(1, "10.77.0.10", 1);
  NETLAN_OR_SKIP(lan);
  int status = -1;
  RunTool({"/usr/bin/python3", "-c", "import scapy"}, status);
  PEER_OR_SKIP(status == 0, "needs python3-scapy (tools/setup)");
  TempRoot root;
  // A socket belongs to the network namespace it is created in, so the thread enters the LAN's
  // before the driver starts.
  InNetns inside(lan.Register(1));
  ASSERT_TRUE(inside.ok());
  ENET_Init_Driver();
  ASSERT_EQ(JNetStatus & 1, 1);
  char mac[18];
  std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", MyMAC[0], MyMAC[1], MyMAC[2],
                MyMAC[3], MyMAC[4], MyMAC[5]);
  std::vector<u8> frame(1500, 0x5A);
  EXPECT_EQ(PktTransmit(frame.data(), 1500), 1);
  // The buffer grows first, so the refused length of 1501 still lies within it.
  frame.push_back(0x5A);
  EXPECT_EQ(PktTransmit(frame.data(), 1501), 0);
  struct Case {
    std::string to;
    int kind;
  } cases[] = {{"ff:ff:ff:ff:ff:ff", 0x800}, {mac, 0x400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    // Type 0x88B5 is set aside for local experiments, which tells this frame from other traffic on
    // the bridge.
    const std::string script = "from scapy.all import Ether, Raw, sendp\nsendp(Ether(dst='" + c.to +
                               "', type=0x88b5) / Raw(b'x' * 50), iface='br0', verbose=0)\n";
    NetLan::Exec(lan.Hub(), {"/usr/bin/python3", "-c", script}, status);
    ASSERT_EQ(status, 0);
    int kind = 0;
    // Other frames are read and passed over; kind and enet_buf then belong to the frame whose
    // type, behind two 6-byte addresses, matched.
    ASSERT_TRUE(WaitFor(
        [&] {
          kind = ENET_Read();
          return kind != 0 && enet_buf[12] == 0x88 && enet_buf[13] == 0xB5;
        },
        10000));
    EXPECT_EQ(kind, c.kind);
    // 14 bytes of header and 50 of payload.
    EXPECT_EQ(ENET_ReadHB1ST(), 64);
    enet_bufp = 12;
    EXPECT_EQ(ENET_ReadFrameBE(), 0x88B5);
  }
  ENET_Stop_Driver();
  EXPECT_EQ(sock, -1);
}

}  // namespace
