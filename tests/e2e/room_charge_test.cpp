// The running register's room-charge link: register 3 of a LAN of network namespaces asks
// sim/hotelsim in the hub for a room, the operator confirms, the tender posts the sale; the
// server's failures and malformed answers end the tender with their errors, and the PC over
// UDP is served while the register waits. Skipped where no namespace can be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/core/am.h"
#include "app/core/am_net.h"
#include "app/core/defaults.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/engine/error.h"
#include "common/platform_root.h"
#include "sim/lib/control.h"
#include "sim/lib/hex_text.h"
#include "sim/lib/pc_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/guest_register.h"
#include "tests/support/keys.h"
#include "tests/support/netlan.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"
#include "tests/support/screen.h"

namespace {

constexpr unsigned DEPT_1 = 5001, ROOM_TENDER = 702, CLEAR = 1;
constexpr int WAIT_MS = 90000;
const std::vector<u8> LAN_SETTINGS = {10, 77, 0, 10, 255, 255, 255, 0, 10, 77, 0, 1};

class RoomCharge : public GuestCheckRegister {
 protected:
  void SetUp() override {
    lan_ = std::make_unique<NetLan>(3);
    NETLAN_OR_SKIP(*lan_);
    GuestCheckRegister::SetUp();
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
  // The hotel server and the register's programs end before the network they run in.
  void TearDown() override {
    GuestCheckRegister::TearDown();
    hotel_.reset();
    r_ = nullptr;
    register_.reset();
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

  std::unique_ptr<NetLan> lan_;
  std::unique_ptr<Program> hotel_;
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

// A text anywhere on the register's screen, in its font at single or double size.
bool OnScreen(const TempRoot& root, const std::string& text) {
  constexpr int W = 1024, H = 768;
  const auto shot = FbShot(root, W, H, WAIT_MS);
  if (shot.empty()) return false;
  for (const auto& [dw, dh] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{2, 1}})
    if (FindText(shot, W, text, dw, dh).x >= 0) return true;
  return false;
}

// Whether the message window whose first line begins with `first` (double size, 20 pixels
// from the window's left and 50 from its top) has the title `title` (double size at 10, 3 on
// the 31-row title bar). The title's glyph cells reach two rows below the bar, into the
// window's white body: those rows count as bar.
bool WindowTitled(const TempRoot& root, const std::string& title, const std::string& first) {
  constexpr int W = 1024, H = 768, BAR_ROWS = 31;
  std::vector<std::uint32_t> shot = FbShot(root, W, H, WAIT_MS);
  if (shot.empty()) return false;
  const ScreenPoint at = FindText(shot, W, first, 2, 2);
  if (at.x < 0) return false;
  const int x = at.x - static_cast<int>(first.size()) * 8 - 20, y = at.y - 14 - 50;
  if (x < 0 || y < 0 || y + 3 + 32 >= H || x + 10 + 16 * static_cast<int>(title.size()) >= W)
    return false;
  const std::uint32_t bar = shot[static_cast<std::size_t>((y + 1) * W + x + 5)];
  for (int r = y + BAR_ROWS; r < y + 3 + 30; ++r)
    for (int c = x + 10; c < x + 10 + 16 * static_cast<int>(title.size()); ++c)
      shot[static_cast<std::size_t>(r * W + c)] = bar;
  return TextAt(shot, W, x + 10, y + 3, title, bar, 2, 2);
}

// The line of the receipt that begins with `start` (style bytes skipped), or "".
std::string PrintedLine(const std::vector<std::string>& printed, const std::string& start) {
  for (std::string line : printed) {
    while (line.size() >= 4 && line[0] == '<' && line[3] == '>') line.erase(0, 4);
    const auto at = line.find_first_not_of(' ');
    if (at != std::string::npos && line.compare(at, start.size(), start) == 0) return line;
  }
  return "";
}

// Two taxes (VAT 19 % included, Sales 7,25 % added on) over three departments, clerk 2, and
// a sale of three lines (one of them twice) charged to room 12 with the answer in a message
// window (option 321): the window shows the guest as its title, "Room Limit" with the limit
// in the register's format and the room; after the Enter key the posting the server received is the
// one tests/e2e/room_posting_oracle.py renders from the sale, its receipt number, date and
// time, and the receipt prints the room.
TEST_F(RoomCharge, ThePostingIsTheSaleAndTheWindowShowsTheAnswer) {
  constexpr unsigned CLERK_2 = 2002, DEPT_2 = 5002, DEPT_3 = 5003;
  r_->PatchAm(AM_ClerkCount.offset,
              {DefApp[AM_ClerkCount.offset], DefApp[AM_ClerkCount.offset + 1]});
  r_->PatchAm(AM_DESC_TAXES, {2, 0});
  SetFileOption(root_, OPT_MESSAGE_WINDOW);
  SerialKeys keys(root_, {ROOM_TENDER, CODE_MULTIPLY, CODE_ENTER});
  Start();
  for (const char* record : {"260;1;\"VAT\";1900;0,00;;;1234567;8",
                             "260;2;\"Sales\";725;0,00;1;;1234567;8",
                             "5000;1;\"Dept   1\";1;;;;0;1234567;8;1;;;;;",
                             "5000;2;\"Dept   2\";1;;;;0;1234567;8;2;;;;;",
                             "5000;3;\"Dept   3\";1;;;;0;1234567;8;12;;;;;"})
    ASSERT_EQ(r_->Answer(std::string("upload ") + record), (std::vector<u8>{0x06, 0})) << record;
  for (const std::vector<unsigned>& k :
       {std::vector<unsigned>{CLERK_2}, {'2', '5', '0', '0', DEPT_1},
        {'2', CODE_MULTIPLY, '3', '3', '3', DEPT_2}, {'7', '7', '7', DEPT_3}})
    ASSERT_EQ(r_->Keys(k), 0) << Log();
  keys.Keys("12", {CODE_MULTIPLY, ROOM_TENDER});
  ASSERT_TRUE(WaitFor([] { return Requests() == 1; }, WAIT_MS)) << Log();
  for (const std::string text : {"Room Limit", "150,00", "Room#"})
    EXPECT_TRUE(WaitFor([&] { return OnScreen(root_, text); }, WAIT_MS)) << text;
  EXPECT_TRUE(WaitFor([&] { return WindowTitled(root_, "Smith", "Room Limit"); }, WAIT_MS));
  keys.Keys("", {CODE_ENTER});
  ASSERT_TRUE(WaitFor([] { return Requests() >= 2; }, WAIT_MS)) << Log();
  ASSERT_TRUE(r_->WaitPrinted("Room#")) << Log();
  ASSERT_TRUE(WaitFor([&] { return !PrintedLine(r_->Printed(), "#000001").empty(); }, WAIT_MS));
  const std::vector<std::string> printed = r_->Printed();
  std::string all;
  for (const std::string& l : printed) all += l + "\n";
  const std::vector<std::string> got = Received();
  ASSERT_EQ(got.size(), 2u);
  // The date and time the receipt ends with ("dd-mm-yyyy hh:mm:ss", the sale's last ticket;
  // a leading zero of the day, the month and the hour printed as a blank).
  std::smatch when;
  for (const std::string& line : printed) {
    std::smatch m;
    static const std::regex stamp(R"(([ \d]\d)-([ \d]\d)-\d\d(\d\d) ([ \d]\d):(\d\d):(\d\d))");
    if (std::regex_search(line, m, stamp)) when = m;
  }
  ASSERT_FALSE(when.empty()) << all;
  auto zeros = [](std::string s) {
    std::replace(s.begin(), s.end(), ' ', '0');
    return s;
  };
  const std::string date = zeros(when.str(3) + when.str(2) + when.str(1));
  const std::string time = zeros(when.str(4) + when.str(5) + when.str(6));
  const std::string sale =
      std::string("{\"register_id\": \"Register ID\", \"room\": 12, \"decimal_mark\": \",\", ") +
      "\"taxes\": [{\"rate\": 1900, \"add_on\": false}, {\"rate\": 725, \"add_on\": true}], " +
      "\"itemizers\": 0, \"items\": [{\"price\": \"25,00\", \"qty\": 1, \"taxes\": [1]}, " +
      "{\"price\": \"3,33\", \"qty\": 2, \"taxes\": [2]}, " +
      "{\"price\": \"7,77\", \"qty\": 1, \"taxes\": [1, 2]}], \"clerk\": 2, \"salesperson\": 0, " +
      "\"receipt\": 1, \"date\": \"" + date + "\", \"time\": \"" + time + "\"}";
  const std::filesystem::path json = root_.path() / "sale.json";
  WriteFileText(json, sale);
  int status = -1;
  const std::string verdict =
      RunTool({"/usr/bin/python3", std::string(JPOS_SOURCE_DIR) + "/tests/e2e/room_posting_oracle.py",
               json.string(), got[1]},
              status);
  EXPECT_EQ(status, 0) << verdict << "\nposted: " << got[1] << "\n" << all;
}

// The server refuses the posting after it had found the room: the operator confirms the
// refusal, the sale stays open with nothing booked on the room tender and no room line, and
// cash then pays it.
TEST_F(RoomCharge, ARefusedPostingLeavesTheSaleOpenForAnotherTender) {
  constexpr unsigned CASH = 701;
  SetFileOption(root_, OPT_MESSAGE_WINDOW);
  // The charge and the cash key come from the keyboard: the register takes them in order,
  // the cash key only once the refusal's window is confirmed.
  SerialKeys keys(root_, {CODE_MULTIPLY, ROOM_TENDER, CODE_ENTER, CASH});
  Start();
  ASSERT_EQ(r_->Keys({'2', '5', '0', '0', DEPT_1}), 0) << Log();
  const std::size_t mark = r_->Printed().size();
  keys.Keys("12", {CODE_MULTIPLY, ROOM_TENDER});
  ASSERT_TRUE(WaitFor([] { return Requests() == 1; }, WAIT_MS)) << Log();
  ASSERT_EQ(Hotel("reply J;F;Register ID;12"), "ok");
  ASSERT_TRUE(WaitFor([&] { return OnScreen(root_, "Room Limit"); }, WAIT_MS)) << Log();
  keys.Keys("", {CODE_ENTER});
  ASSERT_TRUE(WaitFor([] { return Requests() == 2; }, WAIT_MS)) << Log();
  // The refusal's window: the room line without the limit.
  ASSERT_TRUE(
      WaitFor([&] { return OnScreen(root_, "Room#") && !OnScreen(root_, "Room Limit"); }, WAIT_MS))
      << Log();
  keys.Keys("", {CODE_ENTER, CASH});
  ASSERT_TRUE(r_->WaitPrinted("Tender 1")) << Log();
  const std::vector<std::string> printed = r_->PrintedSince(mark);
  std::string all;
  for (const std::string& l : printed) all += l + "\n";
  EXPECT_NE(PrintedLine(printed, "Tender 1").find("25,00"), std::string::npos) << all;
  EXPECT_EQ(PrintedLine(printed, "Tender 2"), "") << all;
  EXPECT_EQ(PrintedLine(printed, "Room#"), "") << all;
  EXPECT_EQ(Requests(), 2) << Log();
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
