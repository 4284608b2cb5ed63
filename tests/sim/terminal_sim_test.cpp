// The terminal-simulator framework, through the real eftsim on a TCP port with the German ECR
// protocol: the frames of the register taken with ACK and answered, the terminal's frames
// waiting for the register's ACK and sent again after a NAK, the control verbs, and the
// command line. The register's side is played here with the register's own framing
// (ZvtFrame), so that both ends' checks are compared.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/eft/zvt.h"
#include "sim/lib/control.h"
#include "sim/lib/hex_text.h"
#include "tests/support/program.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t ACK = 0x06, NAK = 0x15;
constexpr int TIMEOUT_MS = 20000;

Bytes hex(const std::string& text) {
  Bytes out;
  EXPECT_TRUE(ParseHex(text, out)) << text;
  return out;
}
Bytes frame(const std::string& apdu) {
  const Bytes a = hex(apdu);
  return ZvtFrame(a.data(), a.size());
}

class TerminalSimTcp : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = std::make_unique<Program>(root_, "eftsim",
                                     std::vector<std::string>{"--protocol", "zvt", "--port", "0"});
    ASSERT_TRUE(SimReady(Socket(), TIMEOUT_MS)) << sim_->Log();
    const int port = std::stoi(State().at("port"));
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd_, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    ASSERT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
  }
  std::string Socket() const { return (root_.path() / "sim/eftsim-tcp0.sock").string(); }
  std::string Control(const std::string& command) { return SimControl(Socket(), command); }
  std::map<std::string, std::string> State() { return SimStateLines(Control("state")); }
  // The register's side of the line.
  void Send(const Bytes& bytes) const {
    ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The next `n` bytes of the terminal (fewer when they do not come within the time-out).
  Bytes Read(std::size_t n) const {
    Bytes out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TIMEOUT_MS);
    while (out.size() < n && std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      std::uint8_t b = 0;
      if (::read(fd_, &b, 1) != 1) break;
      out.push_back(b);
    }
    return out;
  }
  // Whether a byte of the terminal waits now.
  bool Waiting() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }
  // An APDU of the register taken: its ACK and the terminal's 80 00 00, acknowledged.
  void Exchange(const std::string& apdu) {
    Send(frame(apdu));
    EXPECT_EQ(Read(1), Bytes{ACK});
    EXPECT_EQ(Read(frame("80 00 00").size()), frame("80 00 00"));
    Send({ACK});
  }

  TempRoot root_;
  std::unique_ptr<Program> sim_;
  int fd_ = -1;
};

// The registration: ACK, 80 00 00, then the completion, which waits for the register's
// ACK and its 80 00 00; the state and the transcript show what went each way.
TEST_F(TerminalSimTcp, RegistrationIsAnsweredAndAwaitsTheAnswer) {
  Exchange("06 00 06 12 34 56 9E 09 78");
  EXPECT_EQ(Read(frame("06 0F 00").size()), frame("06 0F 00"));
  Send({ACK});
  Send(frame("80 00 00"));
  EXPECT_EQ(Read(1), Bytes{ACK});
  const auto s = State();
  EXPECT_EQ(s.at("last"), "06 00 06 12 34 56 9E 09 78");
  EXPECT_EQ(s.at("password"), "12 34 56");
  EXPECT_EQ(s.at("config"), "9E");
  EXPECT_EQ(s.at("currency"), "0978");
  EXPECT_EQ(s.at("frames_in"), "2");
  EXPECT_EQ(s.at("frames_out"), "2");
  EXPECT_EQ(s.at("mode"), "approve");
  EXPECT_EQ(ReadFileText(root_.path() / "sim/eftsim-tcp0.txt"),
            "< 06 00 06 12 34 56 9E 09 78\n> 80 00 00\n> 06 0F 00\n< 80 00 00\n");
}

// nak: the register's frame is refused; badcheck: the terminal's frame carries a wrong check
// and goes again, right, after the register's NAK; send: any message, framed; silent: not
// even an ACK, until approve.
TEST_F(TerminalSimTcp, ControlVerbsActOnTheNextFrames) {
  ASSERT_EQ(Control("nak 1"), "ok");
  Send(frame("06 B0 00"));
  EXPECT_EQ(Read(1), Bytes{NAK});
  Exchange("06 B0 00");
  EXPECT_EQ(State().at("naks_out"), "1");

  ASSERT_EQ(Control("badcheck 1"), "ok");
  Send(frame("06 B0 00"));
  EXPECT_EQ(Read(1), Bytes{ACK});
  Bytes spoiled = frame("80 00 00");
  spoiled.back() ^= 0xFF;
  EXPECT_EQ(Read(spoiled.size()), spoiled);
  Send({NAK});
  EXPECT_EQ(Read(frame("80 00 00").size()), frame("80 00 00"));
  Send({ACK});
  EXPECT_EQ(State().at("naks_in"), "1");

  ASSERT_EQ(Control("send 06 D1 10 41"), "ok");
  EXPECT_EQ(Read(frame("06 D1 10 41").size()), frame("06 D1 10 41"));
  Send({ACK});

  ASSERT_EQ(Control("silent"), "ok");
  const std::string before = State().at("frames_in");
  Send(frame("06 B0 00"));
  // Once the frame is counted, an answer to it would have gone out already.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TIMEOUT_MS);
  while (State().at("frames_in") == before && std::chrono::steady_clock::now() < end) {
  }
  EXPECT_NE(State().at("frames_in"), before);
  EXPECT_FALSE(Waiting());
  EXPECT_EQ(State().at("mode"), "silent");
  ASSERT_EQ(Control("decline 5"), "ok");
  EXPECT_EQ(State().at("mode"), "silent");
  ASSERT_EQ(Control("approve"), "ok");
  EXPECT_EQ(State().at("mode"), "approve");
  Exchange("06 B0 00");
}

TEST_F(TerminalSimTcp, BadControlCommandsAreRefused) {
  for (const char* command : {"decline 0", "decline 256", "decline 5x", "nak x", "badcheck -1",
                              "send", "send 0G", "send 123", "bogus"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Control(command).rfind("error", 0), 0u);
  }
  EXPECT_EQ(State().at("mode"), "approve");
}

// A protocol that does not exist, or a device and a port at once, end at once with 2.
TEST(TerminalSimArgs, WrongCommandLinesEndWithTwo) {
  TempRoot root;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--protocol", "nope"},
        std::vector<std::string>{"--protocol", "zvt", "--device", "/dev/ttyS1", "--port", "0"},
        std::vector<std::string>{"--port", "70000"}, std::vector<std::string>{"--device"}}) {
    SCOPED_TRACE(args.front());
    Program p(root, "eftsim", args);
    EXPECT_EQ(p.Wait(TIMEOUT_MS), 2) << p.Log();
  }
}

}  // namespace
