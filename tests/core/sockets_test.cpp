// The register's sockets and its Ethernet frame adapter: the set-up lines and the namespace
// rule, the TCP slots' refusals and the checksum in the test process; frames, TCP slots and
// the echo test against real peers in a LAN of network namespaces (skipped where none can be
// made), with the test's thread inside register 1's namespace.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/comm/comm.h"
#include "app/comm/eth_adapter.h"
#include "app/comm/netaddr.h"
#include "app/comm/netprint.h"
#include "app/core/am.h"
#include "app/core/am_net.h"
#include "app/core/clock.h"
#include "app/core/jh_pos.h"
#include "app/core/lx_pkt.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/core/wm_net.h"
#include "app/engine/error.h"
#include "common/clock.h"
#include "common/net_root.h"
#include "tests/support/fixtures.h"
#include "tests/support/netlan.h"
#include "tests/support/program.h"

namespace {

using Bytes = std::vector<u8>;

// The LAN's addresses: the base 10.77.0.10/24 of tools/netns, the gateway .1 at the hub.
const Bytes LAN_SETTINGS = {10, 77, 0, 10, 255, 255, 255, 0, 10, 77, 0, 1};
constexpr const char* GATEWAY = "10.77.0.1";
constexpr const char* UNUSED = "10.77.0.99";
constexpr int WAIT_MS = 10000;

void set_network(u8 register_no, const Bytes& settings = LAN_SETTINGS) {
  SetParam(P_REGISTER, register_no);
  std::memcpy(AM_NetAddresses.ptr(), settings.data(), settings.size());
  AmChanged();
}

void set_message(int k, const std::string& text) {
  u8* rec = TmRecord(TextKind::Message, k);
  std::memset(rec, 0, TmRecordSize(TextKind::Message));
  std::memcpy(rec, text.data(), text.size());
}

Bytes bytes_of(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// --- The checksum ----------------------------------------------------------------------------

TEST(Checksum, IsTheInternetChecksumOfAnIndependentSum) {
  std::mt19937 random(20240611);
  std::vector<Bytes> cases = {
      {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7}, {}, {0xff}, {0xff, 0xff}};
  for (int length : {1, 2, 3, 7, 8, 63, 64, 65, 1499, 1500}) {
    Bytes b(static_cast<std::size_t>(length));
    for (u8& x : b) x = static_cast<u8>(random());
    cases.push_back(b);
  }
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   std::string(JPOS_SOURCE_DIR) + "/tests/core/checksum_oracle.py"};
  for (const Bytes& b : cases) {
    std::string hex;
    for (u8 x : b) hex += "0123456789abcdef"[x >> 4], hex += "0123456789abcdef"[x & 15];
    argv.push_back(hex.empty() ? "-" : hex);
  }
  int status = 0;
  std::istringstream oracle(RunTool(argv, status));
  ASSERT_EQ(status, 0);
  for (const Bytes& b : cases) {
    std::string expected;
    ASSERT_TRUE(oracle >> expected);
    // Stored low byte first, the sum is the field in network order.
    const u16 sum = checksum(b.data(), static_cast<int>(b.size()));
    char field[5];
    std::snprintf(field, sizeof field, "%02x%02x", sum & 0xFF, sum >> 8);
    EXPECT_EQ(field, expected) << b.size() << " bytes";
  }
}

// --- Without a LAN ---------------------------------------------------------------------------

class Sockets : public FactoryMemories {
 protected:
  void TearDown() override {
    PktExitDriver();
    JNetStatus = 0;
    FactoryMemories::TearDown();
  }
};

// The test process runs in the host's namespace: the set-up is noted, nothing opens.
TEST_F(Sockets, OutsideANamespaceOfItsOwnTheSetUpIsNotedAndNothingOpens) {
  struct Case {
    u8 register_no;
    const char* own;
  } cases[] = {{0, "10.77.0.10"}, {1, "10.77.0.10"}, {3, "10.77.0.12"}};
  for (const Case& c : cases) {
    std::filesystem::remove(root_ / NET_SETUP_FILE);
    set_network(c.register_no);
    Init8900();
    EXPECT_EQ(JNetStatus, 0);
    EXPECT_EQ(Bytes(MyMAC, MyMAC + 6), Bytes(6, 0));
    EXPECT_EQ(ReadFileText(root_ / NET_SETUP_FILE),
              std::string("/sbin/ifconfig eth0 ") + c.own +
                  " netmask 255.255.255.0 up\n/sbin/route del default\n"
                  "/sbin/route add default gw 10.77.0.1 eth0\n");
  }
  EXPECT_EQ(ReadFileText(root_ / "/etc/resolv.conf"),
            "nameserver 9.9.9.9\r\nnameserver 1.1.1.1\r\nnameserver 10.77.0.1\r\n");
  const u8 abc[] = {'a', 'b', 'c'};
  WM_NetUdpPeer.set(3);
  EXPECT_EQ(JNetTxd(abc, 3), 0);
  EXPECT_EQ(JNetRxd(), 0);
  EXPECT_EQ(TCP_Ping(nullptr), 0);
  FTP_RemoteIP[0] = 10;
  EXPECT_EQ(TCP_Open(2), 0);
}

TEST_F(Sockets, TcpSlotsRefuseWhatTheyCannotReach) {
  set_message(MSG_TCP_PRINTER_FIRST + 2, "10.77.0.1");
  set_message(MSG_TCP_PRINTER_FIRST + 3, "10.77.0.1:1");
  set_message(MSG_TCP_PRINTER_FIRST + 4, "10.77.0.256:9100");
  struct Case {
    int slot;
    u8 printer;     // WM_NetPrintTcpSlot
    bool job_kept;  // the print job's marker and request stay
  } cases[] = {
      {-1, 0, true}, {4, 0, true}, {6, 0, true}, {0, 2, false},  // no port: the job is dropped
      {0, 3, true},                                              // port 1
      {0, 4, true},                                              // no such address
      {1, 0, true},                                              // no spare link programmed
  };
  for (const Case& c : cases) {
    WM_NetPrintTcpSlot.set(c.printer);
    WM_NetPrintMarker.set(251);
    WM_NetPrintRequest.set(1);
    EXPECT_EQ(TCP_Open(c.slot), 0) << c.slot << "/" << int(c.printer);
    EXPECT_EQ(WM_NetPrintMarker.get(), c.job_kept ? 251 : 0) << c.slot << "/" << int(c.printer);
    EXPECT_EQ(WM_NetPrintRequest.get(), c.job_kept ? 1 : 0) << c.slot << "/" << int(c.printer);
  }
  u8 buffer[8];
  EXPECT_EQ(TCP_Send(1, buffer, 3), 0);
  EXPECT_EQ(TCP_Read(1, buffer, 8), 0);
  EXPECT_EQ(TCP_Close(1), 1);  // a free slot
  EXPECT_EQ(TCP_Close(4), 0);
}

TEST(FrameAdapter, ReadersStayInsideTheFrame) {
  for (int k = 0; k < ETH_FRAME_MAX; ++k) BUF[k] = static_cast<u8>(k);
  bufp = 0;
  EXPECT_EQ(Read8900(), 0);  // the register's stack receives no frames
  EXPECT_EQ(ReadFrame8900(), 0x0100);
  EXPECT_EQ(ReadFrameBE8900(), 0x0203);
  DummyReadFrame8900(4);
  u8 out[4] = {};
  CopyFromFrame8900(out, 4);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{8, 9, 10, 11}));
  bufp = ETH_FRAME_MAX - 3;
  std::memset(out, 0xEE, sizeof out);
  CopyFromFrame8900(out, 4);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0xE7, 0xE8, 0xE9, 0xEE}));
  EXPECT_EQ(bufp, ETH_FRAME_MAX);
  EXPECT_EQ(ReadFrame8900(), 0);
  DummyReadFrame8900(10);
  EXPECT_EQ(bufp, ETH_FRAME_MAX);
  EXPECT_EQ(Rdy4Tx(), 1);
}

// --- In a LAN --------------------------------------------------------------------------------

// The test's thread in register 1's namespace of a LAN of 3 registers, its sockets open.
class LanSockets : public Sockets {
 protected:
  void SetUp() override {
    Sockets::SetUp();
    NETLAN_OR_SKIP(lan_);
    set_network(1);
    inside_.emplace(lan_.Register(1));
    ASSERT_TRUE(inside_->ok());
    JNet(1);
    ASSERT_EQ(JNetStatus, JNET_LINK_UP | JNET_INITIALISED);
  }
  void TearDown() override {
    PktExitDriver();
    peers_.clear();
    if (hub_ >= 0) ::close(hub_);
    inside_.reset();
    Sockets::TearDown();
  }

  // Starts socat in `netns` with the two addresses `from` and `to` ("-u": only from `from` to
  // `to`); waits until it listens on `port`. `out` is a file of the test's root for it.
  void StartPeer(const std::string& netns, const std::string& protocol, int port,
                 std::vector<std::string> args) {
    auto program =
        std::make_unique<Program>(root_, "/usr/bin/socat", std::move(args), false, netns);
    EXPECT_TRUE(WaitFor([&] { return NetLan::Listens(netns, protocol, port); }, WAIT_MS))
        << program->Log();
    peers_.push_back(std::move(program));
  }
  std::filesystem::path Out(const std::string& name) const { return root_.path() / name; }

  // A UDP socket of the hub, which the test's thread opens there and keeps using from the
  // register's namespace.
  int HubSocket() {
    InNetns hub(lan_.Hub());
    EXPECT_TRUE(hub.ok());
    hub_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return hub_;
  }
  void SendFromHub(int port, const Bytes& datagram) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u16>(port));
    to.sin_addr.s_addr = htonl(0x0A4D000A);  // 10.77.0.10, register 1
    ASSERT_EQ(::sendto(hub_, datagram.data(), datagram.size(), 0,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(datagram.size()));
  }

  // What JNetRxd delivered of the datagrams sent before a sentinel frame to the same port:
  // each frame with its link state. The sentinel, sent last, ends the wait.
  struct Frame {
    Bytes bytes;
    u8 state;
  };
  std::vector<Frame> ReceiveUpToSentinel(int port) {
    const Bytes frame = bytes_of("\x01\x02\x03\x06SENTINEL");  // an answer: never refused
    Bytes sentinel = frame;
    if (port == NET_REPLY_PORT) sentinel.insert(sentinel.begin(), NET_REPLY_PREFIX, 0);
    SendFromHub(port, sentinel);
    std::vector<Frame> got;
    const bool seen = WaitFor(
        [&] {
          for (int n; (n = JNetRxd()) != 0;) {
            EXPECT_LE(n, NET_FRAME_MAX);
            EXPECT_EQ(WM_NetRxHeader.get(), n);
            Frame f{Bytes(WM_NetRxFrame.ptr(), WM_NetRxFrame.ptr() + n), WM_NetReply.get()};
            if (f.bytes == frame) return true;
            got.push_back(f);
          }
          return false;
        },
        WAIT_MS);
    EXPECT_TRUE(seen) << "the sentinel frame did not come";
    return got;
  }

  NetLan lan_{3};
  std::optional<InNetns> inside_;
  std::vector<std::unique_ptr<Program>> peers_;  // socat
  int hub_ = -1;
};

TEST_F(LanSockets, TheLinkComesUpWithTheMacOfEth0AndClosesAgain) {
  int status = 0;
  const std::string link =
      NetLan::Exec(lan_.Register(1), {IP_TOOL, "-o", "link", "show", "eth0"}, status);
  char mac[18];
  std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", MyMAC[0], MyMAC[1], MyMAC[2],
                MyMAC[3], MyMAC[4], MyMAC[5]);
  EXPECT_NE(link.find(std::string("link/ether ") + mac), std::string::npos) << link;
  const std::pair<const char*, int> ports[] = {
      {"udp", 2029}, {"udp", 2030}, {"udp", 2031}, {"tcp", 80}};
  for (auto [protocol, port] : ports)
    EXPECT_TRUE(NetLan::Listens(lan_.Register(1), protocol, port)) << protocol << " " << port;
  char text[16];
  ASSERT_EQ(PktIFConfig(0, text), 1);
  EXPECT_STREQ(text, "10.77.0.10");
  ASSERT_EQ(PktIFConfig(2, text), 1);
  EXPECT_STREQ(text, "255.255.255.0");
  JNet(2);
  EXPECT_EQ(JNetStatus & JNET_LINK_UP, 0);
  for (auto [protocol, port] : ports)
    EXPECT_FALSE(NetLan::Listens(lan_.Register(1), protocol, port)) << protocol << " " << port;
}

TEST_F(LanSockets, FramesGoToThePeerRegisters) {
  const std::string ns = lan_.Register(3);
  StartPeer(ns, "udp", NET_UDP_PORT,
            {"-u", "UDP-RECV:2031", "OPEN:" + Out("2031").string() + ",creat"});
  StartPeer(ns, "udp", NET_REPLY_PORT,
            {"-u", "UDP-RECV:2029", "OPEN:" + Out("2029").string() + ",creat"});
  const Bytes data = bytes_of("abc");
  WM_NetUdpHeader.load("\x07S\x00");
  struct Case {
    u8 peer;
    u8 state;
    int length;
    int sent;
  } cases[] = {
      {3, 0, NET_FRAME_MAX + 1, 0},  // too long
      {250, 0, 3, 0},                // 10 + 249 passes 254: another host
      {3, 2, 3, 0},                  // no frame came on 2029 to answer
      {3, 0, 3, 1},                  // to 2031
      {3, 3, 3, 1},                  // to 2029
  };
  Bytes big(NET_FRAME_MAX + 1, 'x');
  std::memcpy(big.data(), data.data(), data.size());
  for (const Case& c : cases) {
    WM_NetUdpPeer.set(c.peer);
    WM_NetReply.set(c.state);
    EXPECT_EQ(JNetTxd(big.data(), c.length), c.sent) << int(c.peer) << "/" << int(c.state);
  }
  // Each port got the one frame sent to it: the header and the data.
  const std::string expected(
      "\x03\x01\x07S\x00"
      "abc",
      8);
  for (const char* port : {"2031", "2029"}) {
    EXPECT_TRUE(
        WaitFor([&] { return ReadFileText(Out(port)).size() >= expected.size(); }, WAIT_MS));
    EXPECT_EQ(ReadFileText(Out(port)), expected) << port;
  }
}

TEST_F(LanSockets, FramesFromPeersAreBoundedAndScreened) {
  HubSocket();
  const Bytes prefix(NET_REPLY_PREFIX, 0xAA);
  auto on_2029 = [&](const std::string& frame) {
    Bytes b = prefix;
    b.insert(b.end(), frame.begin(), frame.end());
    return b;
  };
  // A datagram no longer than the prefix gives an empty frame, to be answered.
  SendFromHub(NET_REPLY_PORT, prefix);
  WM_NetReply.set(0);
  EXPECT_TRUE(WaitFor([] { return JNetRxd() == 0 && WM_NetReply.get() == 2; }, WAIT_MS));
  EXPECT_EQ(WM_NetRxHeader.get(), 0);

  struct Case {
    int port;
    Bytes datagram;
    std::optional<Bytes> frame;  // none: dropped
    u8 state;
  } cases[] = {
      {NET_UDP_PORT, bytes_of("abc"), bytes_of("abc"), 1},
      {NET_UDP_PORT, Bytes(544, 'u'), Bytes(544, 'u'), 1},
      {NET_UDP_PORT, Bytes(545, 'u'), std::nullopt, 0},
      {NET_REPLY_PORT, on_2029(std::string("\x02\x03\x05\x06\x00", 5)), Bytes{2, 3, 5, 6, 0},
       2},  // an answer
      {NET_REPLY_PORT,
       on_2029(std::string("\x01\x03\x05"
                           "A\x00\x00\x01",
                           7)),
       Bytes{1, 3, 5, 'A', 0, 0, 1}, 2},  // an 'A' request
      {NET_REPLY_PORT,
       on_2029(std::string("\x01\x03\x05"
                           "I\x00\x00\x01",
                           7)),
       Bytes{1, 3, 5, 'I', 0, 0, 1}, 4},  // refused by register 1
      {NET_REPLY_PORT, on_2029("x"), bytes_of("x"), 4},
      {NET_REPLY_PORT, on_2029(std::string(544, '\x06')), Bytes(544, 6), 2},
      {NET_REPLY_PORT, on_2029(std::string(545, '\x06')), std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SendFromHub(c.port, c.datagram);
    const auto got = ReceiveUpToSentinel(c.port);
    ASSERT_EQ(got.size(), c.frame ? 1u : 0u) << c.port << ": " << c.datagram.size() << " bytes";
    if (!c.frame) continue;
    EXPECT_EQ(got[0].bytes, *c.frame) << c.port << ": " << c.datagram.size() << " bytes";
    EXPECT_EQ(got[0].state, c.state) << c.port << ": " << c.datagram.size() << " bytes";
  }

  // A frame that came on 2029 is answered to its sender, refused or not.
  for (u8 type : {u8{6}, u8{'I'}}) {
    SendFromHub(NET_REPLY_PORT, on_2029(std::string("\x01\x03\x05", 3) + char(type)));
    ASSERT_TRUE(WaitFor([] { return JNetRxd() != 0; }, WAIT_MS));
    EXPECT_EQ(WM_NetReply.get(), type == 6 ? 2 : 4);
    WM_NetUdpPeer.set(3);
    WM_NetUdpHeader.load("\x09\x06\x00");
    const u8 ok[] = {'o', 'k'};
    EXPECT_EQ(JNetTxd(ok, 2), 1);
    pollfd p{hub_, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, WAIT_MS), 1);
    u8 answer[64];
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const ssize_t n =
        ::recvfrom(hub_, answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&from), &size);
    EXPECT_EQ(Bytes(answer, answer + std::max<ssize_t>(n, 0)), (Bytes{3, 1, 9, 6, 0, 'o', 'k'}));
    EXPECT_EQ(ntohs(from.sin_port), NET_REPLY_PORT);
  }
}

// Random datagrams of 0-2000 bytes: each gives its frame, cut to nothing but the allowed
// size, or nothing at all.
TEST_F(LanSockets, RandomDatagramsGiveBoundedFrames) {
  HubSocket();
  std::mt19937 random(76);
  for (int round = 0; round < 150; ++round) {
    const int port = round % 2 == 0 ? NET_REPLY_PORT : NET_UDP_PORT;
    Bytes datagram(random() % 2001);
    for (u8& b : datagram) b = static_cast<u8>(random());
    SendFromHub(port, datagram);
    const auto got = ReceiveUpToSentinel(port);
    const int size = static_cast<int>(datagram.size());
    const int prefix = port == NET_REPLY_PORT ? NET_REPLY_PREFIX : 0;
    const int frame = size > NET_FRAME_MAX + prefix ? 0 : std::max(0, size - prefix);
    ASSERT_EQ(got.size(), frame > 0 ? 1u : 0u) << port << ": " << size << " bytes";
    if (frame > 0) {
      EXPECT_EQ(got[0].bytes, Bytes(datagram.begin() + prefix, datagram.end()))
          << port << ": " << size << " bytes";
    }
  }
}

TEST_F(LanSockets, TcpSlotsConnectToTheirEndpoints) {
  set_message(MSG_TCP_PRINTER_FIRST + 7, "10.77.0.1:9100");
  set_message(MSG_SPARE_LINK, "10.77.0.1:9101");
  set_message(MSG_ROOM_SERVER, "hotel");
  std::memcpy(FTP_RemoteIP, "\x0a\x4d\x00\x01", 4);
  FTP_DataPort = 9103;
  struct Case {
    int slot;
    int port;
  } cases[] = {{0, 9100}, {1, 9101}, {2, 21}, {3, 9103}, {5, 2015}};
  WM_NetPrintTcpSlot.set(17);  // printer 257
  for (const Case& c : cases) {
    const std::string port = std::to_string(c.port);
    StartPeer(lan_.Hub(), "tcp", c.port,
              {"TCP-LISTEN:" + port + ",reuseaddr",
               "SYSTEM:head -c 3 >" + Out(port).string() + "; printf xyz"});
    ASSERT_EQ(TCP_Open(c.slot), 1) << c.slot;
    EXPECT_EQ(TCP_Open(c.slot), 2) << c.slot;
    const u8 abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(TCP_Send(c.slot, abc, 3), 3) << c.slot;
    std::string reply;
    EXPECT_TRUE(WaitFor(
        [&] {
          u8 buffer[16];
          const int n = TCP_Read(c.slot, buffer, sizeof buffer);
          reply.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n));
          return reply == "xyz";
        },
        WAIT_MS))
        << c.slot << ": " << reply;
    EXPECT_EQ(ReadFileText(Out(port)), "abc") << c.slot;
    // The peer ended the connection and listens no more: once a read has seen that, the slot
    // is free and a new open is tried (and refused).
    EXPECT_TRUE(WaitFor(
        [&] {
          u8 buffer[4];
          TCP_Read(c.slot, buffer, sizeof buffer);
          return TCP_Open(c.slot) == 0;
        },
        WAIT_MS))
        << c.slot;
    EXPECT_EQ(TCP_Close(c.slot), 1);
  }
  // Nothing listens on this port of the room server: refused, the slot stays free.
  set_message(MSG_ROOM_SERVER, "x:9199");
  EXPECT_EQ(TCP_Open(5), 0);
  EXPECT_EQ(TCP_Open(5), 0);
}

// The ICMP echo requests the test's thread's namespace has sent so far.
long echo_requests_sent() {
  std::ifstream snmp("/proc/thread-self/net/snmp");
  std::string line, names;
  while (std::getline(snmp, line)) {
    if (line.rfind("Icmp:", 0) != 0) continue;
    if (names.empty()) {
      names = line;
      continue;
    }
    std::istringstream n(names), v(line);
    for (std::string name, value; n >> name && v >> value;)
      if (name == "OutEchos") return std::stol(value);
  }
  return -1;
}

TEST_F(LanSockets, TheEchoTestAsksOnceOrThreeTimes) {
  SetOption(OPT_PING_TRIES, true);  // 3 tries of 1000 ms on the real clock: a loaded machine
  EXPECT_EQ(TCP_Ping(nullptr), 1);  // the gateway
  EXPECT_EQ(TCP_Ping((std::string(GATEWAY) + ":9100").c_str()), 1);
  EXPECT_EQ(TCP_Ping(UNUSED), 1);  // no port: taken as answered, nothing asked
  // An address nobody has: each try waits its time-out on the manual clock, which moves 1 ms
  // at every reading.
  struct Case {
    bool tries;
    long requests;
    std::uint64_t waited;
  } cases[] = {{false, 1, 600}, {true, 3, 3000}};
  for (const Case& c : cases) {
    SetOption(OPT_PING_TRIES, c.tries);
    const long before = echo_requests_sent();
    ClockManual(0, 1);
    const std::uint64_t start = ClockTickMs();
    EXPECT_EQ(TCP_Ping((std::string(UNUSED) + ":9100").c_str()), 0);
    const std::uint64_t waited = ClockTickMs() - start;
    ClockReal();
    EXPECT_EQ(echo_requests_sent() - before, c.requests);
    EXPECT_GE(waited, c.waited);
    EXPECT_LE(waited, c.waited + 10 * c.requests);
  }
}

// Kitchen printer 1 is TCP printer 1 (port code 250) at the hub's port 9100: a job goes over
// one connection, blanks expanded, and the connection closes after it. With nobody
// listening the register tries ten times, 2 s apart, then shows "Network   Error".
TEST_F(LanSockets, ATcpPrinterGetsTheJobOverOneConnection) {
  SetParam(P_KITCHEN_TYPE, 3);
  SetParam(P_KITCHEN_PORT, 250);
  StartPeer(lan_.Hub(), "tcp", 9100,
            {"-u", "TCP-LISTEN:9100,reuseaddr,fork", "OPEN:" + Out("raw.bin").string() + ",creat,append"});
  auto job = [](const std::string& text) {
    NetBufMarker(NET_JOB_OPEN, 3);
    for (char c : text) SendPrinter(250, static_cast<u8>(c));
    NetBufMarker(NET_JOB_END, 0);
  };
  set_message(MSG_TCP_PRINTER_FIRST, std::string(GATEWAY) + ":9100");
  const std::string text = "TICKET" + std::string(40, ' ') + "END\n";
  job(text);
  EXPECT_TRUE(WaitFor(
      [&] {
        CheckNetwork();
        return WM_NetPrintMarker.get() == 0 && TCP_IsOpen(0) == 0 &&
               std::filesystem::exists(Out("raw.bin")) && ReadFileText(Out("raw.bin")) == text;
      },
      WAIT_MS))
      << ReadFileText(Out("raw.bin"));

  set_message(MSG_TCP_PRINTER_FIRST, std::string(GATEWAY) + ":9109");
  job("LOST\n");
  ClockManual(0, 0);
  int tries = 0;
  for (; tries < 40 && ErrorNumber.get() != ERR_NETWORK; ++tries) {
    CheckNetwork();
    ClockAdvance(2001);
  }
  ClockReal();
  EXPECT_EQ(ErrorNumber.get(), ERR_NETWORK);
  EXPECT_GE(tries, 20);  // each try: opening, then its failure 2 s on
  EXPECT_LE(tries, 24);
  EXPECT_EQ(TCP_IsOpen(0), 0);
  ErrorNumber.set(0);
}

}  // namespace
