// The running register's room-charge link: register 3 of a LAN of network namespaces asks
// sim/hotelsim in the hub for a room, the operator confirms, the tender posts the sale; the
// server's failures and malformed answers end the tender with their errors, and the PC over
// UDP is served while the register waits. Skipped where no namespace can be made.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/core/am.h"
#include "app/core/keycodes.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/engine/error.h"
#include "common/platform_root.h"
#include "sim/lib/control.h"
#include "sim/lib/hex_text.h"
#include "sim/lib/pc_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/netlan.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

constexpr unsigned DEPT_1 = 5001, ROOM_TENDER = 702, CLEAR = 1;
constexpr int WAIT_MS = 30000;
const std::vector<u8> LAN_SETTINGS = {10, 77, 0, 10, 255, 255, 255, 0, 10, 77, 0, 1};

class RoomCharge : public ::testing::Test {
 protected:
  void SetUp() override {
    lan_ = std::make_unique<NetLan>(3);
    if (!lan_->ok()) GTEST_SKIP() << lan_->reason();
    r_ = std::make_unique<PcRegister>(root_);
    r_->SellingSettings();
    r_->SetParam(P_REGISTER, 3);
    r_->SetParam(P_ROOM_TENDER, 2);
    r_->PatchAm(AM_NetAddresses.offset, LAN_SETTINGS);
    Server("10.77.0.1");
    r_->SetNetns(lan_->Register(3));
    hotel_ = std::make_unique<Program>(root_, "hotelsim", std::vector<std::string>{}, false,
                                       lan_->Hub());
    ASSERT_TRUE(SimReady(RootedPath("/sim/hotelsim.sock"), WAIT_MS)) << hotel_->Log();
    ASSERT_EQ(Hotel("room 12 Smith 150.00"), "ok");
  }
  void TearDown() override {
    if (started_) {
      EXPECT_EQ(r_->Stop(), 0) << r_->Log();
    }
  }
  void Start() {
    ASSERT_TRUE(r_->Start()) << r_->Log();
    started_ = true;
  }
  // The server's address text (message 127) in the memory file, before the start.
  void Server(const std::string& text) {
    std::vector<unsigned char> bytes(TM_MESSAGE_SIZE, 0);
    std::copy(text.begin(), text.end(), bytes.begin());
    PatchFile(root_.sd() / "jpos.j00", TM_MESSAGE_BASE + TM_MESSAGE_SIZE * 127, bytes);
  }
  static std::string Hotel(const std::string& command) {
    return SimControl(RootedPath("/sim/hotelsim.sock"), command);
  }
  static int Requests() {
    const auto state = SimStateLines(Hotel("state"));
    const auto it = state.find("requests");
    return it == state.end() ? -1 : std::stoi(it->second);
  }
  // The requests hotelsim received, one a line.
  std::vector<std::string> Received() const {
    std::vector<std::string> lines;
    std::ifstream in(root_.path() / "sim/hotelsim.txt");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The room tender for room 12 on the remote keyboard: its status.
  int ChargeRoom12() { return r_->Keys({'1', '2', CODE_MULTIPLY, ROOM_TENDER}); }
  std::string Log() const { return r_->Log() + hotel_->Log(); }

  TempRoot root_;
  std::unique_ptr<NetLan> lan_;
  std::unique_ptr<PcRegister> r_;
  std::unique_ptr<Program> hotel_;
  bool started_ = false;
};

std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> f;
  std::string::size_type at = 0;
  for (;;) {
    const auto end = text.find(';', at);
    f.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return f;
    at = end + 1;
  }
}

// Room 12 asked for, shown, confirmed with the Enter key; the tender posts the sale and the
// receipt shows the room.
TEST_F(RoomCharge, TheRoomIsAskedForConfirmedAndTheSalePosted) {
  SerialKeys keys(root_, {DEPT_1, CODE_MULTIPLY, ROOM_TENDER, CODE_ENTER});
  Start();
  keys.Keys("2500", {DEPT_1});
  ASSERT_TRUE(r_->WaitPrinted("Dept")) << Log();
  keys.Keys("12", {CODE_MULTIPLY, ROOM_TENDER});
  ASSERT_TRUE(WaitFor([] { return Requests() == 1; }, WAIT_MS)) << Log();
  // The answer is shown and waits for the operator: Enter until the posting has come.
  ASSERT_TRUE(WaitFor(
      [&] {
        if (Requests() >= 2) return true;
        keys.Keys("", {CODE_ENTER});
        return WaitFor([] { return Requests() >= 2; }, 500);
      },
      WAIT_MS))
      << Log();
  EXPECT_TRUE(r_->WaitPrinted("Room#")) << Log();
  const std::vector<std::string> got = Received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "J;I;Register ID;12");
  const std::vector<std::string> f = Fields(got[1]);
  ASSERT_EQ(f.size(), 27u) << got[1];
  EXPECT_EQ(got[1].rfind("J;P;Register ID;12;25,00;1;", 0), 0u) << got[1];
  EXPECT_EQ(f[6].size(), 6u) << got[1];  // YYMMDD
  EXPECT_EQ(f[7].size(), 6u) << got[1];  // hhmmss
  bool room_line = false;
  for (const std::string& line : r_->Printed())
    room_line = room_line ||
                (line.find("Room#") != std::string::npos && line.find("12") != std::string::npos);
  EXPECT_TRUE(room_line) << Log();
}

// The server's failures end the tender with their errors and the sale stays open.
TEST_F(RoomCharge, FailuresOfTheServerEndTheTenderWithTheirError) {
  Start();
  ASSERT_EQ(r_->Keys({'2', '5', '0', '0', DEPT_1}), 0) << Log();
  struct Case {
    std::string command;
    int error;
    std::string text;  // of error 84: the code in front
  } cases[] = {{"reply J;T;Other ID;12;X;1", ERR_INVALID_RESPONSE, "03 Invalid Response"},
               {"reply J;X", ERR_INVALID_RESPONSE, "02 Invalid Response"},
               {"reply nonsense", ERR_INVALID_RESPONSE, "01 Invalid Response"},
               {"reply J;T;Register ID", ERR_INVALID_RESPONSE, "04 Invalid Response"},
               {"close", ERR_COMM_TIMEOUT, ""}};
  for (const Case& c : cases) {
    ASSERT_EQ(Hotel(c.command), "ok");
    EXPECT_EQ(ChargeRoom12(), c.error) << c.command << "\n" << Log();
    if (!c.text.empty()) {
      const std::vector<std::string> text = PcTexts(r_->Request("download 19 84 84"));
      ASSERT_EQ(text.size(), 1u);
      EXPECT_NE(text[0].find(c.text), std::string::npos) << text[0];
    }
    EXPECT_EQ(r_->Keys({CLEAR}), 0) << Log();
  }
  // A room entered without the multiply key's number.
  EXPECT_EQ(r_->Keys({ROOM_TENDER}), ERR_ENTER_NUMBER) << Log();
}

// A silent server: error 41 after the 8 s wait, while a PC over UDP is served meanwhile and
// gets its download records itself (they do not go to the FTP output).
TEST_F(RoomCharge, ASilentServerTimesOutWhileThePcOverUdpIsServed) {
  Start();
  Program peer(root_, "pcpeer", {"--udp", "10.77.0.12"}, false, lan_->Hub());
  ASSERT_TRUE(PcPeerReady(WAIT_MS, "udp")) << peer.Log();
  const std::vector<std::string> tenders =
      PcTexts(PcPeerControl("download 700 1 2", PC_PEER_TIMEOUT_MS, "udp"));
  ASSERT_EQ(tenders.size(), 2u) << peer.Log();
  ASSERT_EQ(r_->Keys({'2', '5', '0', '0', DEPT_1}), 0) << Log();
  ASSERT_EQ(Hotel("silent"), "ok");
  std::atomic<int> status{-2};
  std::thread charge([&] { status = ChargeRoom12(); });
  ASSERT_TRUE(WaitFor([] { return Requests() == 1; }, WAIT_MS)) << Log();
  EXPECT_EQ(PcAnswer(PcPeerControl("command V", PC_PEER_TIMEOUT_MS, "udp")).size(), 9u);
  const std::string during = PcPeerControl("download 700 1 2", PC_PEER_TIMEOUT_MS, "udp");
  EXPECT_EQ(status.load(), -2) << "the wait ended before the PC was served";
  EXPECT_EQ(PcTexts(during), tenders) << during;
  EXPECT_EQ(PcAnswer(during), (std::vector<u8>{0x06, 0})) << during;
  charge.join();
  EXPECT_EQ(status.load(), ERR_COMM_TIMEOUT) << Log();
}

// The server by a host name of the namespace's hosts file; an address of nobody and the
// register without eth0 give error 41 and no hang.
TEST_F(RoomCharge, HostNamesAndUnreachableServers) {
  const std::filesystem::path hosts_dir = "/etc/netns/" + lan_->Register(3);
  std::filesystem::create_directories(hosts_dir);
  WriteFileText(hosts_dir / "hosts", "127.0.0.1 localhost\n10.77.0.1 hotel.example\n");
  Server("hotel.example");
  Start();
  ASSERT_EQ(r_->Keys({'2', '5', '0', '0', DEPT_1}), 0) << Log();
  ASSERT_EQ(Hotel("reply J;X"), "ok");
  EXPECT_EQ(ChargeRoom12(), ERR_INVALID_RESPONSE) << Log();  // it was reached
  EXPECT_EQ(r_->Keys({CLEAR}), 0) << Log();
  // Message 127 is record 128 of file 20.
  EXPECT_EQ(r_->Answer("upload 20;128;\"10.77.0.99:2015\";"), (std::vector<u8>{0x06, 0}));
  EXPECT_EQ(ChargeRoom12(), ERR_COMM_TIMEOUT) << Log();
  EXPECT_EQ(r_->Keys({CLEAR}), 0) << Log();
  EXPECT_EQ(r_->Stop(), 0) << r_->Log();
  started_ = false;
  std::filesystem::remove_all(hosts_dir);

  NetLan bare(0);
  NETLAN_OR_SKIP(bare);
  r_->SetNetns(bare.Bare());
  Start();
  ASSERT_EQ(r_->Keys({'2', '5', '0', '0', DEPT_1}), 0) << Log();
  EXPECT_EQ(ChargeRoom12(), ERR_COMM_TIMEOUT) << Log();
  EXPECT_EQ(r_->Keys({CLEAR}), 0) << Log();
}

// Malformed answers (no ";", 600 bytes, NUL and binary bytes, random bytes) end the tender
// with error 84 and nothing worse; random bytes to the web port and the UDP record service
// leave both serving.
TEST_F(RoomCharge, BadInputNeverHurtsTheRegister) {
  Start();
  ASSERT_EQ(r_->Keys({'2', '5', '0', '0', DEPT_1}), 0) << Log();
  std::mt19937 random(82);
  std::vector<std::vector<u8>> answers = {
      std::vector<u8>(600, 'J'), {'J', ';', 0, ';'}, {'J', 0, 'T'}, {0xFF, 0xFE, 0x00}};
  const std::string id_then_nul = std::string("J;T;Register ID\0;12", 19);
  answers.emplace_back(id_then_nul.begin(), id_then_nul.end());
  for (int k = 0; k < 12; ++k) {
    std::vector<u8> a(1 + random() % 700);
    for (u8& b : a) b = static_cast<u8>(random());
    answers.push_back(a);
  }
  for (const std::vector<u8>& a : answers) {
    ASSERT_EQ(Hotel("replyhex " + HexText(a.data(), a.size())), "ok");
    EXPECT_EQ(ChargeRoom12(), ERR_INVALID_RESPONSE) << HexText(a.data(), a.size()) << Log();
    EXPECT_EQ(r_->Keys({CLEAR}), 0) << Log();
  }
  // Random bytes to port 80 and 2030 from the hub; a datagram begins with no record type
  // (random records could be commands that clear or write the memories).
  const std::filesystem::path junk = root_.path() / "junk.bin";
  for (int k = 0; k < 20; ++k) {
    std::string bytes(1 + random() % 900, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    bytes[0] = static_cast<char>(0x80 | bytes[0]);
    WriteFileText(junk, bytes);
    int status = 0;
    NetLan::Exec(lan_->Hub(),
                 {"/bin/sh", "-c",
                  "socat -u FILE:" + junk.string() + " UDP:10.77.0.12:2030; socat -t 1 FILE:" +
                      junk.string() + " TCP:10.77.0.12:80 >/dev/null"},
                 status);
  }
  int status = 0;
  const std::string page = NetLan::Exec(
      lan_->Hub(), {"/usr/bin/curl", "-s", "--http1.0", "-D-", "http://10.77.0.12/"}, status);
  EXPECT_EQ(page.size(), 482u) << page;
  EXPECT_EQ(r_->Answer("command V").size(), 9u) << Log();
}

}  // namespace
