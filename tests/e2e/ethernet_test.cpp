// The running register's Ethernet: in a network namespace of its own (a LAN of tools/netns)
// it sets up eth0 from its settings and opens its UDP and web ports; without eth0, or in the
// host's namespace, it opens nothing and sells as before; a TCP printer that does not answer
// the echo test stops the ticket. Skipped where no namespace can be made.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/am_net.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/engine/error.h"
#include "common/net_root.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/netlan.h"
#include "tests/support/pcpeer.h"

namespace {

constexpr unsigned DEPT_1 = 5001, CASH = 701;
constexpr int WAIT_MS = 90000;
// Base 10.77.0.10/24 and gateway 10.77.0.1, as tools/netns lays the LAN out.
const std::vector<u8> LAN_SETTINGS = {10, 77, 0, 10, 255, 255, 255, 0, 10, 77, 0, 1};

// A register that sells on the PC link's keys, numbered `register_no` in the LAN.
void lan_register(PcRegister& r, u8 register_no) {
  r.SellingSettings();
  r.SetParam(P_REGISTER, register_no);
  r.PatchAm(AM_NetAddresses.offset, LAN_SETTINGS);
}

// The sockets the process holds.
int sockets_of(pid_t pid) {
  int n = 0;
  std::error_code ec;
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_error;
    const auto target = std::filesystem::read_symlink(fd.path(), link_error);
    if (!link_error && target.string().rfind("socket:", 0) == 0) ++n;
  }
  return n;
}

// A sale of 1,00 on department 1 paid in cash, printed on the board.
void sell(PcRegister& r) {
  EXPECT_EQ(r.Keys({'1', '0', '0', DEPT_1}), 0) << r.Log();
  EXPECT_EQ(r.Keys({'5', '0', '0', CASH}), 0) << r.Log();
  EXPECT_TRUE(r.WaitPrinted("Change")) << r.Log();
}

const std::pair<const char*, int> PORTS[] = {
    {"udp", 2029}, {"udp", 2030}, {"udp", 2031}, {"tcp", 80}};

TEST(Ethernet, InItsNamespaceTheRegisterSetsUpEth0AndOpensItsPorts) {
  NetLan lan(3);
  NETLAN_OR_SKIP(lan);
  TempRoot root;
  PcRegister r(root);
  lan_register(r, 3);
  r.SetNetns(lan.Register(3));
  ASSERT_TRUE(r.Start()) << r.Log();
  EXPECT_EQ(ReadFileText(root / NET_SETUP_FILE),
            "/sbin/ifconfig eth0 10.77.0.12 netmask 255.255.255.0 up\n"
            "/sbin/route del default\n"
            "/sbin/route add default gw 10.77.0.1 eth0\n");
  EXPECT_EQ(ReadFileText(root / "/etc/resolv.conf"),
            "nameserver 9.9.9.9\r\nnameserver 1.1.1.1\r\nnameserver 10.77.0.1\r\n");
  for (auto [protocol, port] : PORTS) {
    EXPECT_TRUE(NetLan::Listens(lan.Register(3), protocol, port)) << protocol << " " << port;
    EXPECT_FALSE(NetLan::Listens(lan.Register(2), protocol, port)) << protocol << " " << port;
  }
  sell(r);
  EXPECT_EQ(r.Stop(), 0) << r.Log();
}

// Outside a namespace with eth0 the register opens no socket, says nothing of it and sells.
void expect_no_ethernet(const std::string& netns) {
  TempRoot root;
  PcRegister r(root);
  lan_register(r, 1);
  r.SetNetns(netns);
  ASSERT_TRUE(r.Start()) << r.Log();
  EXPECT_EQ(sockets_of(r.Pid()), 0);
  sell(r);
  EXPECT_EQ(sockets_of(r.Pid()), 0);
  EXPECT_EQ(r.Stop(), 0) << r.Log();
  EXPECT_EQ(r.Log().find("eth0"), std::string::npos) << r.Log();
}

TEST(Ethernet, WithoutEth0NothingOpensAndTheRegisterSells) {
  NetLan bare(0);
  NETLAN_OR_SKIP(bare);
  expect_no_ethernet(bare.Bare());
  for (auto [protocol, port] : PORTS)
    EXPECT_FALSE(NetLan::Listens(bare.Bare(), protocol, port)) << protocol << " " << port;
}

TEST(Ethernet, InTheHostsNamespaceNothingOpens) {
  expect_no_ethernet("");
}

// A receipt printer on TCP port 250 with the echo test before each ticket (option 431): the
// gateway answers and the sale goes on; an address nobody has stops it with "Receipt
// Paperend".
TEST(Ethernet, ATcpPrinterThatDoesNotAnswerStopsTheTicket) {
  NetLan lan(1);
  NETLAN_OR_SKIP(lan);
  TempRoot root;
  PcRegister r(root);
  lan_register(r, 1);
  r.SetParam(P_RECEIPT_PORT, 250);
  SetFileOption(root, OPT_PING_PRINTERS);
  SetFileOption(root, OPT_OPEN_DRAWER_OK);  // nobody closes the drawer between the sales
  std::vector<unsigned char> endpoint(TM_MESSAGE_SIZE, 0);
  const std::string gateway = "10.77.0.1:9100";
  std::copy(gateway.begin(), gateway.end(), endpoint.begin());
  PatchFile(root.sd() / "jpos.j00", TM_MESSAGE_BASE + TM_MESSAGE_SIZE * 106, endpoint);
  r.SetNetns(lan.Register(1));
  ASSERT_TRUE(r.Start()) << r.Log();
  EXPECT_EQ(r.Keys({'1', '0', '0', DEPT_1}), 0) << r.Log();
  EXPECT_EQ(r.Keys({'5', '0', '0', CASH}), 0) << r.Log();
  // Message 106 is record 107 of the PC link's file 20.
  EXPECT_EQ(r.Answer("upload 20;107;\"10.77.0.99:9100\";"), (std::vector<u8>{0x06, 0}));
  EXPECT_EQ(r.Keys({'1', '0', '0', DEPT_1}), ERR_RECEIPT_PAPER) << r.Log();
  EXPECT_EQ(r.Stop(), 0) << r.Log();
}

// tools/netns: a LAN in namespaces of its own, with no way out; refusals that make nothing;
// a down that may run twice.
TEST(NetnsTool, MakesAnIsolatedLanAndRemovesIt) {
  NetLan lan(2, "10.77.5.20");
  NETLAN_OR_SKIP(lan);
  int status = 0;
  struct Where {
    std::string netns, device, address;
  } addresses[] = {{lan.Hub(), "br0", "10.77.5.1/24"},
                   {lan.Register(1), "eth0", "10.77.5.20/24"},
                   {lan.Register(2), "eth0", "10.77.5.21/24"}};
  for (const Where& w : addresses) {
    const std::string shown =
        NetLan::Exec(w.netns, {IP_TOOL, "-o", "-4", "addr", "show", w.device}, status);
    EXPECT_NE(shown.find("inet " + w.address), std::string::npos) << w.netns << ": " << shown;
  }
  EXPECT_EQ(NetLan::Exec(lan.Register(2), {IP_TOOL, "route", "show", "default"}, status),
            "default via 10.77.5.1 dev eth0 \n");
  EXPECT_EQ(NetLan::Exec(lan.Hub(), {IP_TOOL, "route", "show", "default"}, status), "");
  EXPECT_EQ(NetLan::Exec(lan.Hub(), {"/bin/cat", "/proc/sys/net/ipv4/ip_forward"}, status), "0\n");

  auto count = [](const std::string& name) {
    const std::string all = NetLan::Namespaces();
    int n = 0;
    for (std::size_t at = all.find(name + "-"); at != std::string::npos;
         at = all.find(name + "-", at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count(lan.name()), 3);
  const std::string other = lan.name() + "y";
  for (const std::string& args : {"up " + lan.name() + " 1",          // exists already
                                  "up " + other + " 25",              // too many registers
                                  "up " + other + " 2 10.77.5.254",   // .255 is no register's
                                  "up " + other + " 1 10.77.5.1",     // the hub's address
                                  "up " + other + "/x 1",             // no such name
                                  "exec " + other + " 25 /bin/true",  // no register 25
                                  std::string("down")}) {
    NetLan::Tool(args, status);
    EXPECT_NE(status, 0) << args;
  }
  EXPECT_EQ(count(lan.name()), 3);
  EXPECT_EQ(count(other), 0);
  for (int k = 0; k < 2; ++k) {
    NetLan::Tool("down " + lan.name(), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(count(lan.name()), 0);
  }
}

}  // namespace
