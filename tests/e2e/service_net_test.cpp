// The service centre's own TCP/IP stack on the wire: dv_service (with boardsim) in register
// 1's namespace of a test LAN whose eth0 has no kernel address, so that only the stack
// answers there; the peers are the kernel's ping and nc at the bridge and crafted frames of
// scapy (service_net.py). Outside a namespace of its own the program opens no packet socket.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "sim/lib/board_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/netlan.h"
#include "tests/support/program.h"

namespace {

namespace fs = std::filesystem;

const std::string ADDRESS = "10.77.0.10";

// A root in which the service centre runs: screen, touch pipe (held open), the address file.
class ServiceRoot {
 public:
  ServiceRoot() {
    WriteFileText(root / "/sim/fb0.conf", "width=1024\nheight=600\nbpp=16\n");
    fs::create_directories(root / "/sys/class/gpio");
    fs::create_directories(root / "/dev/input");
    WriteFileText(root / "/home/root/ip-eth0", ADDRESS + "\n");
    ::mkfifo((root / "/dev/input/event0").c_str(), 0600);
    hold = ::open((root / "/dev/input/event0").c_str(), O_RDWR | O_NONBLOCK);
  }
  ~ServiceRoot() { ::close(hold); }
  TempRoot root;
  int hold = -1;
};

class ServiceNet : public ::testing::Test {
 protected:
  void SetUp() override {
    NETLAN_OR_SKIP(lan);
    RunTool({"/usr/bin/python3", "-c", "import scapy"}, status_);
    PEER_OR_SKIP(fs::exists("/usr/bin/ping") && fs::exists("/usr/bin/nc") && status_ == 0,
                 "needs iputils-ping, netcat-openbsd and python3-scapy (tools/setup)");
    board.emplace(sr.root, "boardsim");
    ASSERT_TRUE(BoardReady(90000)) << board->Log();
    service.emplace(sr.root, "dv_service", std::vector<std::string>{}, false, lan.Register(1));
    const std::regex mac_line("MAC-Addr: ([0-9A-F:]{17})");
    ASSERT_TRUE(WaitFor(
        [&] {
          const std::string log = service->Log();
          std::smatch m;
          if (!std::regex_search(log, m, mac_line)) return false;
          mac = m[1];
          return true;
        },
        90000))
        << service->Log();
    // The stack serves from the service centre's waits: once ping answers it runs.
    const std::string ping = Hub({"/usr/bin/ping", "-c", "1", "-w", "30", ADDRESS});
    ASSERT_EQ(status_, 0) << ping << service->Log();
  }
  // A command in the hub's namespace; its output (status_ its exit status).
  std::string Hub(const std::vector<std::string>& argv) {
    return NetLan::Exec(lan.Hub(), argv, status_);
  }
  // A mode of service_net.py; its output, with the exit status checked.
  std::string Scapy(const std::string& mode, const std::string& extra = "") {
    const std::string script = std::string(JPOS_SOURCE_DIR) + "/tests/e2e/service_net.py";
    std::vector<std::string> argv = {"/usr/bin/python3", script, mode, ADDRESS, mac};
    if (!extra.empty()) argv.push_back(extra);
    const std::string out = Hub(argv);
    EXPECT_EQ(status_, 0) << mode << ": " << out << "\n" << service->Log();
    return out;
  }
  NetLan lan{1, ADDRESS, 1};
  ServiceRoot sr;
  std::optional<Program> board;
  std::optional<Program> service;
  std::string mac;
  int status_ = -1;
};

TEST_F(ServiceNet, AnswersPingArpTcpAndUdpAndDropsWhatItMust) {
  std::string out = Hub({"/usr/bin/ping", "-c", "3", "-s", "32", "-w", "30", ADDRESS});
  EXPECT_EQ(status_, 0) << out;
  EXPECT_TRUE(TextHas(out, "3 received")) << out;  // the kernel checked the checksums
  out = Hub({"/usr/sbin/ip", "neigh", "show", ADDRESS});
  std::string lower = mac;
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  EXPECT_TRUE(TextHas(out, "lladdr " + lower)) << out;
  for (const char* mode : {"echo56", "syn", "udp", "drops"}) Scapy(mode);
  out = Hub({"/usr/bin/ping", "-c", "1", "-w", "30", ADDRESS});
  EXPECT_EQ(status_, 0) << out;
  EXPECT_TRUE(TextHas(ReadFileText(sr.root / "/sim/netsetup.txt"), "/sbin/ifconfig eth0 up"));
}

TEST_F(ServiceNet, AnUnansweredSynAckIsSentFourTimesMore) {
  Scapy("retry");
}

TEST_F(ServiceNet, BadInputKeepsItRunning) {
  Scapy("bad_input");
  Scapy("udp_fuzz");
  EXPECT_EQ(service->Wait(0), -1) << service->Log();
  const std::string out = Hub({"/usr/bin/ping", "-c", "1", "-w", "30", ADDRESS});
  EXPECT_EQ(status_, 0) << out;
}

// The remote command server by UDP and the status page: header and page whole, twice, in a
// segment of 1056 bytes and one of 443, then FIN; the release and the supply's bar filled
// in; a peer that never acknowledges gets the first segment 4 more times, and a browser
// after it gets the page again.
TEST_F(ServiceNet, ServesUdpRecordsAndTheStatusPage) {
  Scapy("udp_record");
  ASSERT_EQ(BoardControl("analog 90 4500"), "ok");
  const std::string header = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n";
  for (int i = 0; i < 2; ++i) {
    const std::string page = Scapy("web");
    EXPECT_EQ(page.size(), 1499u) << page;
    EXPECT_EQ(page.rfind(header, 0), 0u) << page;
    EXPECT_TRUE(TextHas(page, "Release: S0120830")) << page;
    EXPECT_TRUE(TextHas(page, "<td width=\" 75%\"")) << page;
    EXPECT_TRUE(TextHas(page, "</html>\r\n")) << page;
  }
  const std::vector<std::string> curl = {"/usr/bin/curl",          "-s", "-i", "-m", "30",
                                         "http://" + ADDRESS + "/"};
  std::string out = Hub(curl);
  EXPECT_EQ(status_, 0) << out;
  EXPECT_EQ(out.size(), 1499u) << out;
  Scapy("web_noack");
  // A value beyond the scale is shown three digits wide, at most 999.
  ASSERT_EQ(BoardControl("analog 90 65535"), "ok");
  out = Hub(curl);
  EXPECT_EQ(status_, 0) << out;
  EXPECT_TRUE(TextHas(out, "Release: S0120830")) << out;
  EXPECT_TRUE(TextHas(out, "<td width=\"999%\" bgcolor")) << out;
  EXPECT_EQ(out.size(), 1499u) << out;
}

// A good record and a datagram with a bad checksum arrive together, 100 times over: the
// good one's answer still reaches its sender, and the bad one gets its 0x15.
TEST_F(ServiceNet, EveryGoodDatagramOfABurstIsAnswered) {
  Scapy("udp_burst");
}

// "MDYN" by UDP moves the terminal to another address: the set-up command is given and the
// stack answers there, no longer at the old one.
TEST_F(ServiceNet, ARemoteRecordMovesTheAddress) {
  const std::string moved = "10.77.0.11";
  Scapy("udp_address", moved);
  EXPECT_TRUE(TextHas(ReadFileText(sr.root / "/sim/netsetup.txt"),
                  "ifconfig eth0 " + moved + " netmask 255.255.255.0"))
      << ReadFileText(sr.root / "/sim/netsetup.txt");
  std::string out = Hub({"/usr/bin/ping", "-c", "1", "-w", "30", moved});
  EXPECT_EQ(status_, 0) << out;
  out = Hub({"/usr/bin/ping", "-c", "1", "-w", "3", ADDRESS});
  EXPECT_NE(status_, 0) << out;
}

TEST(ServiceNetOutside, OpensNoPacketSocketInTheHostsNamespace) {
  ServiceRoot sr;
  Program board(sr.root, "boardsim");
  ASSERT_TRUE(BoardReady(90000)) << board.Log();
  Program service(sr.root, "dv_service");
  ASSERT_TRUE(
      WaitFor([&] { return TextHas(ReadFileText(sr.root / "/sim/netsetup.txt"), "eth0 up"); }, 90000))
      << service.Log();
  int status = -1;
  const std::string packets = RunTool({"/usr/bin/ss", "-0", "-p"}, status);
  EXPECT_FALSE(TextHas(packets, "pid=" + std::to_string(service.pid()) + ",")) << packets;
  EXPECT_FALSE(TextHas(service.Log(), "MAC-Addr")) << service.Log();
}

}  // namespace
