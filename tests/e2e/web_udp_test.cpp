// The running register's web page and UDP record service in a LAN of network namespaces
// (tools/netns), reached from the hub by curl, a browser, socat, pcpeer --udp and the test's
// own datagrams. Skipped where no namespace can be made.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/am_net.h"
#include "app/core/params.h"
#include "sim/lib/pc_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/netlan.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

constexpr int WAIT_MS = 90000;
const std::vector<u8> LAN_SETTINGS = {10, 77, 0, 10, 255, 255, 255, 0, 10, 77, 0, 1};
const char* const CURL = "/usr/bin/curl";
const char* const CHROMIUM = "/usr/bin/chromium";
constexpr u8 ACK = 0x06;

// A LAN of three registers' namespaces and the hub, and one register running in it.
class LanRegister : public ::testing::Test {
 protected:
  void SetUp() override {
    lan_ = std::make_unique<NetLan>(3);
    NETLAN_OR_SKIP(*lan_);
  }
  void TearDown() override { Stop(); }
  // Starts the register as register `number` in the namespace of the LAN's register `place`,
  // in a root of its own.
  void Start(u8 number = 3, int place = 3) {
    root_ = std::make_unique<TempRoot>();
    r_ = std::make_unique<PcRegister>(*root_);
    r_->SellingSettings();
    r_->SetParam(P_REGISTER, number);
    r_->PatchAm(AM_NetAddresses.offset, LAN_SETTINGS);
    r_->SetNetns(lan_->Register(place));
    ASSERT_TRUE(r_->Start()) << r_->Log();
  }
  // Stops the register (it must end well) and drops its root.
  void Stop() {
    if (r_) {
      EXPECT_EQ(r_->Stop(), 0) << r_->Log();
    }
    r_.reset();
    root_.reset();
  }
  std::unique_ptr<NetLan> lan_;
  std::unique_ptr<TempRoot> root_;
  std::unique_ptr<PcRegister> r_;
};
class WebService : public LanRegister {};

std::string sh(const std::string& netns, const std::string& command) {
  int status = 0;
  return NetLan::Exec(netns, {"/bin/sh", "-c", command}, status);
}

// What the register answers a request: the header line and the release entry, 482 bytes.
void expect_page(const std::string& answer, const std::string& what) {
  EXPECT_EQ(answer.size(), 482u) << what << ":\n" << answer;
  EXPECT_EQ(answer.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << what;
  EXPECT_NE(answer.find("<li>Release: JA191024</li>"), std::string::npos) << what;
}

std::string get_page(const std::string& netns, const std::string& address) {
  int status = 0;
  return NetLan::Exec(netns, {CURL, "-s", "--http1.0", "-D-", "http://" + address + "/any"},
                      status);
}

// Any request, whatever its method or path, and raw garbage get the same 482 bytes; a
// browser shows the release entry.
TEST_F(WebService, EveryRequestGetsThePageWithTheRelease) {
  PEER_OR_SKIP(std::filesystem::exists(CHROMIUM), "needs chromium (tools/setup)");
  Start();
  int status = 0;
  expect_page(get_page(lan_->Hub(), "10.77.0.12"), "GET");
  expect_page(NetLan::Exec(lan_->Hub(),
                           {CURL, "-s", "--http1.0", "-D-", "-d", "a=1&b=2",
                            "http://10.77.0.12/cgi/post.php?x=1"},
                           status),
              "POST");
  expect_page(
      sh(lan_->Hub(), "printf 'garbage\\001\\377\\r\\n\\r\\n' | socat -t 5 - TCP:10.77.0.12:80"),
      "garbage");
  const std::string dom = sh(lan_->Hub(), "HOME=" + root_->path().string() + " " + CHROMIUM +
                                            " --headless --no-sandbox --no-first-run "
                                            "--disable-background-networking --disable-gpu "
                                            "--dump-dom http://10.77.0.12/ 2>/dev/null");
  EXPECT_NE(dom.find("<li>Release: JA191024</li>"), std::string::npos) << dom;
}

// A socket of the hub (`type` SOCK_STREAM or SOCK_DGRAM) connected to `port` of register 3
// (-1 when none could be made).
int hub_socket(const std::string& hub, int type, u16 port) {
  InNetns in(hub);
  if (!in.ok()) return -1;
  int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "10.77.0.12", &to.sin_addr);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    fd = -1;
  }
  return fd;
}

// Everything a connection receives until the register closes it (at most WAIT_MS).
std::string read_all(int fd) {
  std::string text;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, WAIT_MS) <= 0) break;
    char buffer[2048];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// A connection that sends no request (a browser opens some ahead of its requests) gets
// nothing, while one opened after it gets its page; once its request comes it gets the page.
TEST_F(WebService, AConnectionGetsThePageOnlyForItsRequest) {
  Start();
  const int idle = hub_socket(lan_->Hub(), SOCK_STREAM, 80);
  ASSERT_GE(idle, 0);
  const int asking = hub_socket(lan_->Hub(), SOCK_STREAM, 80);
  ASSERT_GE(asking, 0);
  const std::string request = "GET / HTTP/1.0\r\n\r\n";
  ASSERT_EQ(::send(asking, request.data(), request.size(), 0),
            static_cast<ssize_t>(request.size()));
  // The register takes connections in the order they came: the idle one was taken first.
  expect_page(read_all(asking), "the asking connection");
  char byte = 0;
  EXPECT_EQ(::recv(idle, &byte, 1, MSG_DONTWAIT), -1) << "the idle connection got an answer";
  ASSERT_EQ(::send(idle, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  expect_page(read_all(idle), "the idle connection after its request");
  ::close(asking);
  ::close(idle);
}

// Registers 0 and 1 both use the base address itself.
TEST_F(WebService, RegistersZeroAndOneAnswerAtTheBaseAddress) {
  for (u8 number : {0, 1}) {
    Start(number, 1);
    expect_page(get_page(lan_->Hub(), "10.77.0.10"), "register " + std::to_string(number));
    Stop();
  }
}

// A UDP socket of the hub towards the register's record service.
class HubSocket {
 public:
  explicit HubSocket(const std::string& hub) : fd_(hub_socket(hub, SOCK_DGRAM, 2030)) {}
  ~HubSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  void Send(const std::vector<u8>& bytes) const { ::send(fd_, bytes.data(), bytes.size(), 0); }
  void Send(const std::string& text) const { Send(std::vector<u8>(text.begin(), text.end())); }
  // The next datagram, empty when none came within WAIT_MS.
  std::vector<u8> Receive() const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, WAIT_MS) <= 0) return {};
    u8 buffer[2048];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    return n <= 0 ? std::vector<u8>{} : std::vector<u8>(buffer, buffer + n);
  }

 private:
  int fd_ = -1;
};

class UdpRecordService : public LanRegister {
 protected:
  void SetUp() override {
    LanRegister::SetUp();
    if (!IsSkipped() && !HasFatalFailure()) Start();
  }
};

// pcpeer --udp gets the serial link's answers: the command V answer byte for byte, a tender
// download with every record acknowledged by a datagram of its own; socat's single datagram
// is answered the same way.
TEST_F(UdpRecordService, APcOverUdpGetsTheSerialLinksAnswers) {
  const std::vector<u8> serial = r_->Answer("command V");
  ASSERT_EQ(serial.size(), 9u) << r_->Log();
  const std::vector<std::string> serial_tenders = PcTexts(r_->Request("download 700"));
  ASSERT_FALSE(serial_tenders.empty());

  Program peer(*root_, "pcpeer", {"--udp", "10.77.0.12"}, false, lan_->Hub());
  ASSERT_TRUE(PcPeerReady(WAIT_MS, "udp")) << peer.Log();
  EXPECT_EQ(PcAnswer(PcPeerControl("command V", PC_PEER_TIMEOUT_MS, "udp")), serial);
  const std::string reply = PcPeerControl("download 700", PC_PEER_TIMEOUT_MS, "udp");
  EXPECT_EQ(PcTexts(reply), serial_tenders) << reply;
  EXPECT_EQ(PcAnswer(reply), (std::vector<u8>{ACK, 0})) << reply;
  EXPECT_EQ(PcPeerState("udp")["acks"], std::to_string(serial_tenders.size()));

  const std::string socat = sh(lan_->Hub(), "printf CV | socat -t 5 - UDP:10.77.0.12:2030");
  EXPECT_EQ(std::vector<u8>(socat.begin(), socat.end()), serial);
}

// While the register waits for the UDP peer to acknowledge a download record, the web page
// is still served; an empty and a 544-byte datagram are not served, and the next record is.
TEST_F(UdpRecordService, TheWebIsServedDuringAUdpDownloadAndOddDatagramsGetNothing) {
  HubSocket pc(lan_->Hub());
  ASSERT_TRUE(pc.ok());
  pc.Send("D700;1;3;");
  std::vector<u8> record = pc.Receive();
  ASSERT_FALSE(record.empty()) << r_->Log();
  expect_page(get_page(lan_->Hub(), "10.77.0.12"), "during the download");
  int records = 0;
  while (!record.empty() && record[0] != ACK) {
    ++records;
    pc.Send(std::vector<u8>{ACK});
    record = pc.Receive();
  }
  EXPECT_EQ(records, 3);
  EXPECT_EQ(record, (std::vector<u8>{ACK, 0}));

  pc.Send(std::vector<u8>{});
  pc.Send(std::vector<u8>(544, 'C'));
  pc.Send("CV");
  EXPECT_EQ(pc.Receive(), r_->Answer("command V"));
}

}  // namespace
