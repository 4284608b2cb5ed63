// FTP uploads of the running register: register 3 of a LAN of network namespaces uploads to
// an FTP server (Debian's pyftpdlib) in the hub. The report key in lock Z uploads user report
// 1, program 123 a data file (in active and passive mode, on the next data port with option
// 398); a wrong password, a silent server and a register without Ethernet upload nothing and
// the register goes on. Skipped where no namespace can be made or pyftpdlib is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/comm/ftpclient.h"
#include "app/core/am.h"
#include "app/core/am_net.h"
#include "app/core/ftprec.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/engine/error.h"
#include "sim/lib/control.h"
#include "sim/lib/pc_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/keyed_register.h"
#include "tests/support/le_bytes.h"
#include "tests/support/netlan.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

namespace fs = std::filesystem;
constexpr unsigned LOCK_CODE_R = 251, LOCK_CODE_Z = 253, LOCK_CODE_P = 255, TYPE = 19,
                   DEPT_1 = 5001, CASH = 701;
constexpr int WAIT_MS = 90000;
constexpr const char* PYTHON = "/usr/bin/python3";
const std::vector<u8> LAN_SETTINGS = {10, 77, 0, 10, 255, 255, 255, 0, 10, 77, 0, 1};
constexpr u32 OPTIONS_AM = 2290;  // options 1-512, eight a byte
// A file's name stamp after the clock was set to 14:07:00 on 5 March 2024: that minute or, on a
// slow machine, the next.
const std::string STAMP = "_240305_140[78][0-5][0-9]";

class FtpUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    PEER_OR_SKIP(fs::exists(PYTHON) &&
                     std::system("/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null") == 0,
                 "python3-pyftpdlib is not installed (tools/setup)");
    lan_ = std::make_unique<NetLan>(3);
    NETLAN_OR_SKIP(*lan_);
    r_ = std::make_unique<PcRegister>(root_);
    r_->SellingSettings();
    r_->SetParam(P_REGISTER, 3);
    r_->PatchAm(AM_NetAddresses.offset, LAN_SETTINGS);
    Profile(FTP_PROFILE_1, "10.77.0.1", "FTP_Report.csv");
    r_->SetNetns(lan_->Register(3));
    fs::create_directories(dir());
  }
  void TearDown() override {
    if (started_) {
      EXPECT_EQ(r_->Stop(), 0) << r_->Log();
    }
  }
  fs::path dir() const { return root_.path() / "ftp"; }
  // The server in the hub: pyftpdlib with the user "shop" (password "secret") writing to
  // dir(), its commands in its log.
  void Server() { server_ = Pyftpd("10.77.0.1", dir()); }
  // The server of tests/e2e/ftp_server.py (what pyftpdlib's command line cannot set: a
  // two-line greeting, a STOR held until a file exists), at the same address and folder.
  void ScriptServer(const std::vector<std::string>& options) {
    std::vector<std::string> args = {std::string(JPOS_SOURCE_DIR) + "/tests/e2e/ftp_server.py",
                                     "10.77.0.1", dir().string()};
    args.insert(args.end(), options.begin(), options.end());
    server_ = std::make_unique<Program>(root_, PYTHON, args, false, lan_->Hub());
    ASSERT_TRUE(WaitFor([&] { return server_->Log().find("starting FTP server on") !=
                                     std::string::npos; },
                        WAIT_MS))
        << server_->Log();
  }
  // The lines of a landed file without the records' closing ';', and the same of a PC
  // download, so that the two compare.
  static std::vector<std::string> Unterminated(std::vector<std::string> lines) {
    for (std::string& line : lines)
      if (!line.empty() && line.back() == ';') line.pop_back();
    return lines;
  }
  std::unique_ptr<Program> Pyftpd(const std::string& address, const fs::path& folder) {
    auto server = std::make_unique<Program>(
        root_, PYTHON,
        std::vector<std::string>{"-m", "pyftpdlib", "-i", address, "-p", "21", "-u", "shop", "-P",
                                 "secret", "-d", folder.string(), "-w", "-D"},
        false, lan_->Hub());
    EXPECT_TRUE(WaitFor([&] { return server->Log().find("starting FTP server on " + address) !=
                                     std::string::npos; },
                        WAIT_MS))
        << server->Log();
    return server;
  }
  // A message text (26-byte record) in the memory file, before the start.
  void Message(int k, const std::string& text) {
    std::vector<unsigned char> bytes(TM_MESSAGE_SIZE, 0);
    std::copy(text.begin(), text.end(), bytes.begin());
    PatchFile(root_.sd() / "jpos.j00", TM_MESSAGE_BASE + TM_MESSAGE_SIZE * k, bytes);
  }
  // A server profile (its first message record `profile`): the server, user "shop" with
  // password "secret", the file-name template.
  void Profile(int profile, const std::string& server, const std::string& name) {
    Message(profile, server);
    Message(profile + 1, "shop");
    Message(profile + 2, "secret");
    Message(profile + 3, name);
  }
  void Option(int n, bool on) {
    const u32 at = OPTIONS_AM + static_cast<u32>(n - 1) / 8;
    std::vector<u8> byte = ReadAm(at);
    const u8 bit = static_cast<u8>(1u << ((n - 1) % 8));
    byte[0] = static_cast<u8>(on ? byte[0] | bit : byte[0] & ~bit);
    r_->PatchAm(at, byte);
  }
  std::vector<u8> ReadAm(u32 at) const {
    const std::string am = ReadFileText(root_.sd() / "jpos.jap");
    return {static_cast<u8>(am.at(at))};
  }
  void Start() {
    ASSERT_TRUE(r_->Start()) << r_->Log();
    started_ = true;
    r_->Request("clock 140700 05032024");
  }
  // The files that landed, by name.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir(), ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Waits until `server` has logged `count` lines holding `text` (the register's answer to
  // the keys may come while the upload still runs: its waits serve the PC link).
  static bool WaitLogged(const Program& server, const std::string& text, int count = 1) {
    return WaitFor(
        [&] {
          const std::string log = server.Log();
          int n = 0;
          for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
          return n >= count;
        },
        WAIT_MS);
  }
  std::string Log() const { return r_->Log() + (server_ ? server_->Log() : std::string()); }
  // The lines of a landed file; every line must end with CR LF.
  std::vector<std::string> Lines(const std::string& name) const {
    const std::string text = ReadFileText(dir() / name);
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
      const auto end = text.find("\r\n", at);
      EXPECT_NE(end, std::string::npos) << name << ": a line without CR LF";
      if (end == std::string::npos) break;
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }
  // The FTP store in format 8 (4 records with sequence numbers, file sequence 1234) behind
  // the factory files, uploaded as report 120 by profile 2.
  static constexpr u32 BASE = 50992, HEADER = FTP_HEADER_SIZE + FTP_SEQUENCE_SIZE,
                       RECORD = FTPREC_HEAD_SIZE + FTPREC_NUMBERS_SIZE, RECORDS = 4;
  void Format8Store() {
    r_->PatchAm(AM_FileBase.offset + 4 * (FILE_FTP_STORE - FIRST_FILE_NUMBER), LeBytes(BASE, 4));
    r_->PatchAm(AM_DataMemSize.offset, LeBytes(BASE + HEADER + RECORDS * RECORD, 4));
    r_->PatchAm(AM_FtpStoreCount.offset, LeBytes(RECORDS, 2));
    r_->PatchAm(AM_FtpRecSize.offset, LeBytes(RECORD, 2));
    r_->PatchAm(AM_FtpTaxMask.offset, {0, FTP_LAYOUT_NUMBERS});
    PatchFile(root_.sd() / "jpos.d00", BASE + FTP_SEQUENCE, LeBytes(1234, 2));
    r_->SetParam(P_FISCAL_TYPE, 8);
    r_->SetParam(P_FTP_REPORT2, 120);
  }
  int Upload123(const std::string& number) {
    std::vector<unsigned> keys;
    for (char c : number) keys.push_back(static_cast<unsigned>(c));
    keys.push_back(CODE_MULTIPLY);
    for (unsigned c : {'1', '2', '3'}) keys.push_back(c);
    keys.push_back(TYPE);
    return Keys(keys);
  }
  int Keys(const std::vector<unsigned>& codes) {
    std::string request = "keys";
    for (unsigned c : codes) request += " " + std::to_string(c);
    const std::vector<u8> a = PcAnswer(r_->Request(request));
    return a.size() == 2 && a[0] == 0x06 ? a[1] : -1;
  }

  TempRoot root_;
  std::unique_ptr<NetLan> lan_;
  std::unique_ptr<PcRegister> r_;
  std::unique_ptr<Program> server_;
  bool started_ = false;
};

// The report key in lock Z runs user report 1 and uploads it as
// "FTP_Report_YYMMDD_HHMMSS.csv", its records as lines ended by CR LF.
TEST_F(FtpUpload, TheReportKeyUploadsUserReport1) {
  r_->SetParam(P_FTP_REPORT1, 1);
  Server();
  Start();
  ASSERT_EQ(Keys({LOCK_CODE_Z}), 0) << Log();
  EXPECT_EQ(Keys({'1', CODE_ENTER}), 0) << Log();
  ASSERT_TRUE(WaitLogged(*server_, "completed=1")) << Log();
  const auto names = Files();
  ASSERT_EQ(names.size(), 1u) << Log();
  EXPECT_TRUE(std::regex_match(names[0], std::regex("FTP_Report" + STAMP + "\\.csv"))) << names[0];
  EXPECT_FALSE(Lines(names[0]).empty()) << Log();
  EXPECT_EQ(Keys({LOCK_CODE_R}), 0);
}

// With profile 2 on a second server (another address of the hub) its file follows about
// 3000 ms after profile 1's.
TEST_F(FtpUpload, TheSecondProfileFollowsTheFirst) {
  int status = 0;
  NetLan::Exec(lan_->Hub(), {"/usr/sbin/ip", "addr", "add", "10.77.0.2/24", "dev", "br0"}, status);
  ASSERT_EQ(status, 0);
  r_->SetParam(P_FTP_REPORT1, 1);
  r_->SetParam(P_FTP_REPORT2, 1);
  Profile(FTP_PROFILE_2, "10.77.0.2", "Second.csv");
  const fs::path second = root_.path() / "ftp2";
  fs::create_directories(second);
  Server();
  auto server2 = Pyftpd("10.77.0.2", second);
  Start();
  ASSERT_EQ(Keys({LOCK_CODE_Z}), 0) << Log();
  EXPECT_EQ(Keys({'1', CODE_ENTER}), 0) << Log();
  ASSERT_TRUE(WaitLogged(*server_, "completed=1")) << Log();
  ASSERT_TRUE(WaitLogged(*server2, "completed=1")) << Log() << server2->Log();
  ASSERT_EQ(Files().size(), 1u) << Log();
  std::vector<fs::path> seconds;
  for (const auto& e : fs::directory_iterator(second)) seconds.push_back(e.path());
  ASSERT_EQ(seconds.size(), 1u) << Log() << server2->Log();
  EXPECT_TRUE(
      std::regex_match(seconds[0].filename().string(), std::regex("Second" + STAMP + "\\.csv")))
      << seconds[0];
  const auto apart = fs::last_write_time(seconds[0]) - fs::last_write_time(dir() / Files()[0]);
  EXPECT_GE(apart, std::chrono::milliseconds(2900));
  EXPECT_EQ(Keys({LOCK_CODE_R}), 0);
}

// Without report numbers the report key runs the report and connects to no server.
TEST_F(FtpUpload, WithoutReportNumbersNothingIsUploaded) {
  Server();
  Start();
  ASSERT_EQ(Keys({LOCK_CODE_Z}), 0) << Log();
  EXPECT_EQ(Keys({'1', CODE_ENTER}), 0) << Log();
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(server_->Log().find("USER shop"), std::string::npos) << Log();
  EXPECT_EQ(Keys({LOCK_CODE_R}), 0);
}

// Program 123 after 700 x uploads the tender file as the PC link downloads it; active mode
// listens on 3030, then (option 398) 3031; passive mode gives the same file.
TEST_F(FtpUpload, Program123UploadsADataFileActiveAndPassive) {
  Option(OPT_FTP_PORT_STEP, true);
  Server();
  Start();
  const std::vector<std::string> pc = PcTexts(r_->Request("download 700"));
  ASSERT_FALSE(pc.empty()) << Log();
  ASSERT_EQ(Keys({LOCK_CODE_P}), 0) << Log();
  EXPECT_EQ(Upload123("700"), 0) << Log();
  ASSERT_TRUE(WaitLogged(*server_, "completed=1", 1)) << Log();
  ASSERT_EQ(Files().size(), 1u) << Log();
  const std::string first = Files()[0];
  EXPECT_TRUE(std::regex_match(first, std::regex("D00700" + STAMP + "\\.csv"))) << first;
  EXPECT_EQ(Unterminated(Lines(first)), Unterminated(pc));
  EXPECT_NE(server_->Log().find("PORT 10,77,0,12,11,214"), std::string::npos) << Log();
  fs::remove(dir() / first);
  EXPECT_EQ(Upload123("700"), 0) << Log();
  ASSERT_TRUE(WaitLogged(*server_, "completed=1", 2)) << Log();
  EXPECT_NE(server_->Log().find("PORT 10,77,0,12,11,215"), std::string::npos) << Log();
  ASSERT_EQ(Files().size(), 1u) << Log();
  const std::string active = ReadFileText(dir() / Files()[0]);
  fs::remove(dir() / Files()[0]);
  EXPECT_EQ(Keys({LOCK_CODE_R}), 0);
  ASSERT_EQ(r_->Stop(), 0) << r_->Log();
  started_ = false;

  Option(OPT_FTP_PASSIVE, true);
  Start();
  ASSERT_EQ(Keys({LOCK_CODE_P}), 0) << Log();
  EXPECT_EQ(Upload123("700"), 0) << Log();
  ASSERT_TRUE(WaitLogged(*server_, "completed=1", 3)) << Log();
  ASSERT_EQ(Files().size(), 1u) << Log();
  EXPECT_EQ(ReadFileText(dir() / Files()[0]), active);
  EXPECT_NE(server_->Log().find("PASV"), std::string::npos) << Log();
  EXPECT_EQ(Keys({LOCK_CODE_R}), 0);
}

// Option 505: each finished sale uploads its transaction to profile 2, named by the template
// with the date and time; no ticket of the upload prints.
TEST_F(FtpUpload, EachFinishedSaleUploadsItsTransaction) {
  Option(OPT_FTP_AFTER_SALE, true);
  Profile(FTP_PROFILE_2, "10.77.0.1", "Sale.txt");
  Server();
  Start();
  ASSERT_EQ(Keys({LOCK_CODE_R}), 0) << Log();
  ASSERT_EQ(Keys({'1', '2', '3', DEPT_1}), 0) << Log();
  const std::size_t printed = r_->Printed().size();
  ASSERT_EQ(Keys({CASH}), 0) << Log();
  ASSERT_TRUE(WaitLogged(*server_, "completed=1")) << Log();
  const auto names = Files();
  ASSERT_EQ(names.size(), 1u) << Log();
  EXPECT_TRUE(std::regex_match(names[0], std::regex("Sale" + STAMP + "\\.txt"))) << names[0];
  const std::vector<std::string> lines = Lines(names[0]);
  EXPECT_FALSE(lines.empty()) << Log();
  // The sale's records: its department, total and tender lines, each of 1,23.
  for (const char* record : {"\"Dept   1\";1;1,23", "\"Total\";1;1,23", "\"Tender 1\";;1,23"})
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(record) != std::string::npos; }))
        << record << " in " << testing::PrintToString(lines);
  // Neither the file name nor a server reply prints.
  const std::vector<std::string> after = r_->Printed();
  for (std::size_t i = printed; i < after.size(); ++i) {
    EXPECT_EQ(after[i].find("Sale_"), std::string::npos) << after[i];
    EXPECT_EQ(after[i].find("226"), std::string::npos) << after[i];
  }
}

// Report 120 in format 8 (the FTP store of sales figures, file sequence 1234): a printed Z of
// the report closes the day's record unsent; program 122 with the date DDMMYY entered sends it
// to profile 2 as "DFTP_Rep.234" and marks it sent.
TEST_F(FtpUpload, ADayOfStoredRecordsGoesToProfile2) {
  Format8Store();
  Profile(FTP_PROFILE_2, "10.77.0.1", "FTP_Report");
  Server();
  Start();
  auto sent = [&] {
    const std::vector<u8> a = PcAnswer(r_->Request("block R " + std::to_string(BASE + HEADER) + " " +
                                                   std::to_string(RECORD)));
    if (a.size() < RECORD) return -1;
    const std::size_t at = a.size() - RECORD + FTPREC_COUNT;
    return (a[at] | a[at + 1] << 8) & FTPREC_SENT ? 1 : 0;
  };
  ASSERT_EQ(Keys({LOCK_CODE_R}), 0) << Log();
  ASSERT_EQ(Keys({'1', '2', '3', DEPT_1, CASH}), 0) << Log();
  ASSERT_EQ(Keys({LOCK_CODE_Z}), 0) << Log();
  ASSERT_EQ(Keys({'1', '2', '0', CODE_ENTER}), 0) << Log();
  EXPECT_TRUE(r_->WaitPrinted("--NO FTP--", WAIT_MS)) << testing::PrintToString(r_->Printed());
  EXPECT_EQ(sent(), 0);
  EXPECT_TRUE(Files().empty());

  ASSERT_EQ(Keys({LOCK_CODE_P}), 0) << Log();
  std::vector<unsigned> keys = {'0', '5', '0', '3', '2', '4', CODE_MULTIPLY, '1', '2', '2', TYPE};
  EXPECT_EQ(Keys(keys), 0) << Log();
  ASSERT_TRUE(WaitLogged(*server_, "completed=1")) << Log();
  ASSERT_EQ(Files(), std::vector<std::string>{"DFTP_Rep.234"}) << Log();
  // The record's line: D, 7 characters of the template, 20 and YYMMDD, the amount in 11.
  const std::vector<std::string> lines = Lines("DFTP_Rep.234");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "DFTP_Rep2024030500000001.23"), 1)
      << testing::PrintToString(lines);
  EXPECT_TRUE(WaitFor([&] { return sent() == 1; }, WAIT_MS));
  EXPECT_EQ(Keys({LOCK_CODE_R}), 0);
}

// A wrong password: the server's 530 ends the upload without a file, and sales go on.
TEST_F(FtpUpload, AWrongPasswordUploadsNothingAndSalesGoOn) {
  Message(FTP_PROFILE_1 + 2, "wrong");
  Server();
  Start();
  ASSERT_EQ(Keys({LOCK_CODE_P}), 0) << Log();
  Upload123("700");
  ASSERT_TRUE(WaitLogged(*server_, "FTP session closed")) << Log();
  EXPECT_TRUE(Files().empty());
  EXPECT_NE(server_->Log().find("-> 530"), std::string::npos) << Log();
  ASSERT_EQ(Keys({LOCK_CODE_R}), 0) << Log();
  EXPECT_EQ(Keys({'1', '0', '0', DEPT_1}), 0) << Log();
  EXPECT_EQ(Keys({CASH}), 0) << Log();
}

// A server that never answers: the upload ends with error 41 after the reply wait, during
// which the PC link is served.
TEST_F(FtpUpload, ASilentServerEndsWithError41) {
  server_ = std::make_unique<Program>(
      root_, "/usr/bin/socat",
      std::vector<std::string>{"TCP-LISTEN:21,bind=10.77.0.1,reuseaddr,fork", "SYSTEM:sleep 60"},
      false, lan_->Hub());
  ASSERT_TRUE(WaitFor([&] { return NetLan::Listens(lan_->Hub(), "tcp", 21); }, WAIT_MS));
  Start();
  ASSERT_EQ(Keys({LOCK_CODE_P}), 0) << Log();
  auto syns = [&] { return std::stoi(SimStateLines(r_->Request("state"))["syns"]); };
  const int before = syns();
  const auto from = std::chrono::steady_clock::now();
  Upload123("700");
  ASSERT_TRUE(r_->WaitPrinted("Comm Error Time Out", WAIT_MS)) << Log();
  EXPECT_GE(std::chrono::steady_clock::now() - from, std::chrono::seconds(8));
  // Meanwhile the PC link was served: its keep-alive came while the PC's keys waited.
  EXPECT_GT(syns(), before);
  EXPECT_EQ(Keys({CODE_CLEAR}), 0);
  ASSERT_EQ(Keys({LOCK_CODE_R}), 0) << Log();
  EXPECT_EQ(Keys({'1', '0', '0', DEPT_1}), 0) << Log();
  EXPECT_EQ(Keys({CASH}), 0) << Log();
}

// A greeting of two lines ("220-" and "220 ") is read whole: the upload goes on and lands.
TEST_F(FtpUpload, ATwoLineGreetingIsReadWhole) {
  ScriptServer({"--banner", "Shop FTP server of the register tests; the greeting is longer "
                            "than one line of a reply"});
  Start();
  const std::vector<std::string> pc = PcTexts(r_->Request("download 700"));
  ASSERT_FALSE(pc.empty()) << Log();
  ASSERT_EQ(Keys({LOCK_CODE_P}), 0) << Log();
  EXPECT_EQ(Upload123("700"), 0) << Log();
  ASSERT_TRUE(WaitLogged(*server_, "completed=1")) << Log();
  // pyftpdlib logs only the greeting's last line, "220 " alone after a "220-" line.
  EXPECT_NE(server_->Log().find("-> 220 \n"), std::string::npos) << Log();
  ASSERT_EQ(Files().size(), 1u) << Log();
  EXPECT_EQ(Unterminated(Lines(Files()[0])), Unterminated(pc));
}

// While the register waits for the answer to its STOR, a PC over UDP downloads the same file
// and gets it; the uploaded file is the file alone (the PC's records do not go into it).
TEST_F(FtpUpload, APcDownloadDuringTheUploadWaitReachesThePc) {
  r_->SetParam(P_FTP_TIMEOUT, 60);  // a long reply wait: the test acts inside it
  const fs::path go = root_.path() / "stor-go";
  ScriptServer({"--hold-stor", go.string()});
  Start();
  Program peer(root_, "pcpeer", {"--udp", "10.77.0.12"}, false, lan_->Hub());
  ASSERT_TRUE(PcPeerReady(WAIT_MS, "udp")) << peer.Log();
  const std::vector<std::string> pc =
      PcTexts(PcPeerControl("download 700", PC_PEER_TIMEOUT_MS, "udp"));
  ASSERT_FALSE(pc.empty()) << peer.Log();
  ASSERT_EQ(Keys({LOCK_CODE_P}), 0) << Log();
  std::atomic<int> status{-2};
  std::thread upload([&] { status = Upload123("700"); });
  const bool held = WaitLogged(*server_, "holding STOR");
  const std::string during =
      held ? PcPeerControl("download 700", PC_PEER_TIMEOUT_MS, "udp") : std::string();
  const bool waiting = status.load() == -2;
  WriteFileText(go, "go");
  upload.join();
  ASSERT_TRUE(held) << Log();
  EXPECT_TRUE(waiting) << "the upload ended before the PC was served";
  EXPECT_EQ(PcTexts(during), pc) << during;
  EXPECT_EQ(PcAnswer(during), (std::vector<u8>{0x06, 0})) << during;
  EXPECT_EQ(status.load(), 0) << Log();
  ASSERT_TRUE(WaitLogged(*server_, "completed=1")) << Log();
  ASSERT_EQ(Files().size(), 1u) << Log();
  EXPECT_EQ(Unterminated(Lines(Files()[0])), Unterminated(pc));
}

// Without eth0 (a namespace without Ethernet): the report key uploads nothing quietly,
// program 123 is an invalid function.
TEST_F(FtpUpload, WithoutEthernetNothingIsTried) {
  NetLan bare(0);
  NETLAN_OR_SKIP(bare);
  r_->SetNetns(bare.Bare());
  r_->SetParam(P_FTP_REPORT1, 1);
  Start();
  ASSERT_EQ(Keys({LOCK_CODE_Z}), 0) << Log();
  EXPECT_EQ(Keys({'1', CODE_ENTER}), 0) << Log();
  ASSERT_EQ(Keys({LOCK_CODE_P}), 0) << Log();
  EXPECT_EQ(Upload123("700"), ERR_INVALID_FUNCTION) << Log();
  EXPECT_EQ(Keys({CODE_CLEAR}), 0);
  EXPECT_EQ(Keys({LOCK_CODE_R}), 0);
  ASSERT_EQ(r_->Stop(), 0) << r_->Log();
  started_ = false;
}

// --- Both servers, in a folder that can be made full or read-only ----------------------------

// The uploads against pyftpdlib and vsftpd (the parameter). The server runs in the hub with
// its folder on a tmpfs of its own: `ip netns exec` gives it a mount namespace of its own, in
// which the server's shell mounts the tmpfs before it becomes the server; the test reaches the
// folder through /proc/<pid>/root and remounts it with nsenter. vsftpd runs in the foreground
// with a configuration of the test (the host's account "ftp" writing into the folder, let in
// by a PAM service of its own on a tmpfs over /etc/pam.d in that namespace; passive ports
// 30000-30999; its log with every command and reply in the root), not as the system's service.
class FtpServers : public FtpUpload, public ::testing::WithParamInterface<std::string> {
 protected:
  static constexpr const char* VSFTPD = "/usr/sbin/vsftpd";
  static constexpr const char* PASSIVE_PORTS = "30000-30999";
  void SetUp() override {
    PEER_OR_SKIP(!Vsftpd() || fs::exists(VSFTPD), "vsftpd is not installed (tools/setup)");
    FtpUpload::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    Option(OPT_FTP_PASSIVE, true);
    for (int profile : {FTP_PROFILE_1, FTP_PROFILE_2}) {
      Message(profile + 1, User());
      Message(profile + 2, "secret");
    }
  }
  bool Vsftpd() const { return GetParam() == "vsftpd"; }
  // vsftpd's user is an account of the host: "ftp".
  std::string User() const { return Vsftpd() ? "ftp" : "shop"; }
  // Starts the server on its tmpfs folder of 1 MiB and 64 files.
  void StartServer() {
    const std::string folder = dir().string();
    std::string server;
    if (Vsftpd()) {
      const fs::path empty = root_.path() / "vsftpd-empty";
      fs::create_directories(empty);
      // The account reaches its folder through the root.
      fs::permissions(root_.path(), fs::perms::others_exec, fs::perm_options::add);
      const std::vector<std::string> settings = {
          "listen=YES",
          "listen_address=10.77.0.1",
          "background=NO",
          "anonymous_enable=NO",
          "local_enable=YES",
          "write_enable=YES",
          "local_umask=022",
          "local_root=" + folder,
          "pam_service_name=vsftpd",
          "pasv_enable=YES",
          "pasv_min_port=30000",
          "pasv_max_port=30999",
          "secure_chroot_dir=" + empty.string(),
          "seccomp_sandbox=NO",
          "isolate=NO",
          "isolate_network=NO",
          "idle_session_timeout=30",
          "data_connection_timeout=30",
          "xferlog_enable=YES",
          "log_ftp_protocol=YES",
          "vsftpd_log_file=" + (root_.path() / "vsftpd.log").string()};
      std::string conf;
      for (const std::string& line : settings) conf += line + "\n";
      WriteFileText(root_.path() / "vsftpd.conf", conf);
      // The host's account "ftp" with any password: a PAM service of the server's own, on a
      // tmpfs over /etc/pam.d in its mount namespace.
      server = "chown ftp " + folder +
               " && mount -t tmpfs -o size=64k tmpfs /etc/pam.d && printf 'auth required "
               "pam_permit.so\\naccount required pam_permit.so\\nsession required "
               "pam_permit.so\\n' > /etc/pam.d/vsftpd && exec " +
               VSFTPD + " " + (root_.path() / "vsftpd.conf").string();
    } else {
      server = std::string("exec ") + PYTHON +
               " -m pyftpdlib -i 10.77.0.1 -p 21 -u shop -P secret -d " + folder + " -w -D -r " +
               PASSIVE_PORTS;
    }
    server_ = std::make_unique<Program>(
        root_, "/bin/sh",
        std::vector<std::string>{"-c", "mount -t tmpfs -o size=1m,nr_inodes=64,mode=0755 tmpfs " +
                                           folder + " && " + server},
        true, lan_->Hub());
    ASSERT_TRUE(WaitFor([&] { return NetLan::Listens(lan_->Hub(), "tcp", 21); }, WAIT_MS))
        << ServerLog();
  }
  // The server's log: its output, and vsftpd's file of commands and replies.
  std::string ServerLog() const {
    return (server_ ? server_->Log() : "") +
           (Vsftpd() ? ReadFileText(root_.path() / "vsftpd.log") : "");
  }
  // The folder as the server sees it.
  fs::path Landed() const {
    return fs::path("/proc/" + std::to_string(server_->pid()) + "/root") / dir().relative_path();
  }
  std::vector<std::string> Stored() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Landed(), ec))
      if (e.path().filename().string().rfind("filler", 0) != 0)
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> StoredLines(const std::string& name) const {
    const std::string text = ReadFileText(Landed() / name);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
      lines.push_back(text.substr(at, end - at));
    return lines;
  }
  // How often the server's log holds `text`.
  int Logged(const std::string& text) const {
    const std::string log = ServerLog();
    int n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  // The commands STOR and QUIT the server has received.
  int Stors() const { return Logged(Vsftpd() ? "\"STOR " : "<- STOR "); }
  int Quits() const { return Logged(Vsftpd() ? "\"QUIT\"" : "<- QUIT"); }
  // Waits until the server has seen `count` sessions end with QUIT.
  bool WaitSessions(int count) const {
    return WaitFor([&] { return Quits() >= count; }, WAIT_MS);
  }
  // Runs `argv` in the server's mount namespace.
  int InServer(std::vector<std::string> argv) const {
    argv.insert(argv.begin(),
                {"/usr/bin/nsenter", "-t", std::to_string(server_->pid()), "-m", "--"});
    int status = -1;
    RunTool(argv, status);
    return status;
  }
  // The folder full: every file and every block of the tmpfs taken (`files`), or only its
  // blocks (a new file can be made, but nothing written into it).
  void Fill(bool files) {
    if (files)
      for (int i = 0; i < 100; ++i) {
        std::ofstream f(Landed() / ("filler-" + std::to_string(i)));
        if (!f) break;
      }
    std::ofstream f(Landed() / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 1024 && f.write(block.data(), block.size()).flush(); ++i) {
    }
  }
  void Unfill() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Landed(), ec))
      if (e.path().filename().string().rfind("filler", 0) == 0) fs::remove(e.path(), ec);
  }
  // The passive data connections of the server (their bytes received).
  std::string DataConnections() const {
    int status = 0;
    return NetLan::Exec(
        lan_->Hub(),
        {"/usr/bin/ss", "-Htni", "state", "established", "( sport >= :30000 and sport <= :30999 )"},
        status);
  }
  // Traffic from the register at 1 kbit/s in frames of at most 576 bytes, so that a file
  // takes seconds (off: at full speed again).
  void Slow(bool on) {
    const std::vector<std::vector<std::string>> commands =
        on ? std::vector<std::vector<std::string>>{{IP_TOOL, "link", "set", "dev", "eth0", "mtu",
                                                    "576"},
                                                   {"/usr/sbin/tc", "qdisc", "add", "dev", "eth0",
                                                    "root", "tbf", "rate", "1kbit", "burst", "600",
                                                    "latency", "60s"}}
           : std::vector<std::vector<std::string>>{
                 {"/usr/sbin/tc", "qdisc", "del", "dev", "eth0", "root"},
                 {IP_TOOL, "link", "set", "dev", "eth0", "mtu", "1500"}};
    for (const auto& argv : commands) {
      int status = 0;
      const std::string out = NetLan::Exec(lan_->Register(3), argv, status);
      ASSERT_EQ(status, 0) << argv[0] << " " << argv[1] << ": " << out;
    }
  }
};

// A passive upload that failed (its STOR refused, the disk full, its data connection reset in
// mid-transfer) ends its session, and the next upload of the same file lands whole.
TEST_P(FtpServers, APassiveUploadAfterAFailedOneLands) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  Start();
  const std::vector<std::string> pc = PcTexts(r_->Request("download 700"));
  ASSERT_FALSE(pc.empty()) << Log();
  ASSERT_EQ(Keys({LOCK_CODE_P}), 0) << Log();
  const std::string folder = dir().string();
  struct Case {
    const char* name;
    std::function<void()> brk, mend;
  } cases[] = {
      {"refused STOR",
       [&] {
         ASSERT_EQ(InServer({"/bin/mount", "-o", "remount,ro", folder}), 0);
       },
       [&] {
         ASSERT_EQ(InServer({"/bin/mount", "-o", "remount,rw", folder}), 0);
       }},
      {"full disk", [&] { Fill(true); }, [&] { Unfill(); }},
      {"reset", [&] { Slow(true); }, [&] { Slow(false); }},
  };
  int sessions = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(c.brk());
    const int stores = Stors();
    std::atomic<int> status{-2};
    std::thread upload([&] { status = Upload123("700"); });
    if (std::string(c.name) == "reset") {
      // Once the server has some of the file, its data connection is reset.
      const bool mid = WaitFor(
          [&] {
            const std::string s = DataConnections();
            return s.find("bytes_received:") != std::string::npos;
          },
          WAIT_MS);
      int killed = -1;
      NetLan::Exec(
          lan_->Hub(),
          {"/usr/bin/ss", "-K", "state", "established", "( sport >= :30000 and sport <= :30999 )"},
          killed);
      EXPECT_TRUE(mid) << Log();
    }
    upload.join();
    ASSERT_TRUE(WaitSessions(++sessions)) << Log() << ServerLog();
    EXPECT_GT(Stors(), stores) << ServerLog();
    // Nothing whole landed.
    for (const std::string& name : Stored()) EXPECT_NE(StoredLines(name), pc) << name;
    ASSERT_NO_FATAL_FAILURE(c.mend());
    for (const std::string& name : Stored()) fs::remove(Landed() / name);
    EXPECT_EQ(Keys({CODE_CLEAR}), 0);
    EXPECT_EQ(Upload123("700"), 0) << Log();
    ASSERT_TRUE(WaitSessions(++sessions)) << Log() << ServerLog();
    const std::vector<std::string> names = Stored();
    ASSERT_EQ(names.size(), 1u) << Log() << ServerLog();
    EXPECT_TRUE(std::regex_match(names[0], std::regex("D00700" + STAMP + "\\.csv"))) << names[0];
    EXPECT_EQ(Unterminated(StoredLines(names[0])), Unterminated(pc)) << ServerLog();
    fs::remove(Landed() / names[0]);
  }
  EXPECT_EQ(Keys({LOCK_CODE_R}), 0);
}

// Report 120 in format 8 (the FTP store, 4 records with sequence numbers, file sequence 1234)
// uploaded to profile 2, checked record by record on the server: the report key in lock Z
// sends the day's sale once, dated, as DFTP_Rep.234; program 122 in lock P sends the next
// sale as DFTP_Rep.235 and marks it sent, so that it does not go again; an upload that breaks
// in its Z (the disk full) leaves its record unsent, and the next upload sends it once.
TEST_P(FtpServers, EachStoredSaleGoesOnceWithItsDate) {
  Format8Store();
  Message(FTP_PROFILE_2, "10.77.0.1");
  Message(FTP_PROFILE_2 + 3, "FTP_Report");
  Option(OPT_OPEN_DRAWER_OK, true);
  ASSERT_NO_FATAL_FAILURE(StartServer());
  Start();
  // The sent bit of record n (1 sent, 0 not, -1 unread).
  auto sent = [&](u32 n) {
    const u32 at = BASE + HEADER + (n - 1) * RECORD;
    const std::vector<u8> a =
        PcAnswer(r_->Request("block R " + std::to_string(at) + " " + std::to_string(RECORD)));
    if (a.size() < RECORD) return -1;
    const std::size_t word = a.size() - RECORD + FTPREC_COUNT;
    return (a[word] | a[word + 1] << 8) & FTPREC_SENT ? 1 : 0;
  };
  auto sell = [&](std::vector<unsigned> amount) {
    ASSERT_EQ(Keys({LOCK_CODE_R}), 0) << Log();
    amount.push_back(DEPT_1);
    amount.push_back(CASH);
    ASSERT_EQ(Keys(amount), 0) << Log();
  };
  auto report_key = [&] {
    ASSERT_EQ(Keys({LOCK_CODE_Z}), 0) << Log();
    Keys({'1', CODE_ENTER});
  };
  auto program_122 = [&] {
    ASSERT_EQ(Keys({LOCK_CODE_P}), 0) << Log();
    Keys({'1', '2', '2', TYPE});
  };
  // The records' lines that landed, by file (the report's head and end lines left out).
  auto landed = [&] {
    std::map<std::string, std::vector<std::string>> files;
    for (const std::string& name : Stored())
      for (const std::string& line : StoredLines(name))
        if (line.rfind("DFTP_Rep", 0) == 0) files[name].push_back(line);
    return files;
  };
  using Files = std::map<std::string, std::vector<std::string>>;

  ASSERT_NO_FATAL_FAILURE(sell({'1', '2', '3'}));
  ASSERT_NO_FATAL_FAILURE(report_key());
  ASSERT_TRUE(WaitSessions(1)) << Log() << ServerLog();
  EXPECT_EQ(landed(), (Files{{"DFTP_Rep.234", {"DFTP_Rep2024030500000001.23"}}})) << ServerLog();
  EXPECT_EQ(sent(1), 1);

  ASSERT_NO_FATAL_FAILURE(sell({'2', '0', '0'}));
  ASSERT_NO_FATAL_FAILURE(program_122());
  ASSERT_TRUE(WaitSessions(2)) << Log() << ServerLog();
  EXPECT_EQ(sent(2), 1);
  // Without a new sale nothing goes.
  ASSERT_NO_FATAL_FAILURE(program_122());
  ASSERT_TRUE(WaitSessions(3)) << Log() << ServerLog();
  EXPECT_EQ(Stors(), 2) << ServerLog();
  EXPECT_EQ(landed(), (Files{{"DFTP_Rep.234", {"DFTP_Rep2024030500000001.23"}},
                             {"DFTP_Rep.235", {"DFTP_Rep2024030500000002.00"}}}))
      << ServerLog();

  // The disk is full while the Z of the next upload writes its record.
  ASSERT_NO_FATAL_FAILURE(sell({'3', '0', '0'}));
  Fill(false);
  ASSERT_NO_FATAL_FAILURE(report_key());
  ASSERT_TRUE(WaitSessions(4)) << Log() << ServerLog();
  EXPECT_EQ(Stors(), 3) << ServerLog();
  EXPECT_EQ(sent(3), 0) << ServerLog();
  Unfill();
  EXPECT_EQ(Keys({CODE_CLEAR}), 0);
  ASSERT_NO_FATAL_FAILURE(report_key());
  ASSERT_TRUE(WaitSessions(5)) << Log() << ServerLog();
  EXPECT_EQ(Stors(), 4) << ServerLog();
  EXPECT_EQ(sent(3), 1);
  EXPECT_EQ(landed(), (Files{{"DFTP_Rep.234", {"DFTP_Rep2024030500000001.23"}},
                             {"DFTP_Rep.235", {"DFTP_Rep2024030500000002.00"}},
                             {"DFTP_Rep.236", {"DFTP_Rep2024030500000003.00"}}}))
      << ServerLog();
  EXPECT_EQ(Keys({LOCK_CODE_R}), 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpServers, ::testing::Values("pyftpdlib", "vsftpd"),
                         [](const auto& p) { return p.param; });

}  // namespace
