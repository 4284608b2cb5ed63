// The FTP client against a scripted server on the manual clock: reply codes, the command and
// data lines it sends, the data port of a passive reply and the one it announces, login, the
// waits of a silent server, and replies of no shape at all.
#include "app/comm/ftpclient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "app/comm/comm.h"
#include "app/comm/netaddr.h"
#include "app/core/am.h"
#include "app/core/am_net.h"
#include "app/core/lx_pkt.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "common/clock.h"
#include "tests/comm/ftp_script.h"
#include "tests/support/fixtures.h"

namespace {

class FtpClient : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    script_.Install();
    ErrorNumber.set(0);
  }
  void TearDown() override {
    script_.Remove();
    FactoryMemories::TearDown();
  }
  // Milliseconds of the manual clock that `step` takes.
  template <class F>
  std::uint64_t Took(F step) {
    const std::uint64_t from = ClockTickMs();
    step();
    return ClockTickMs() - from;
  }
  FtpScript script_;
};

TEST(FtpReplyCode, TheCodeIsThatOfTheFirstLineOfThreeDigitsAndABlank) {
  struct Case {
    const char* text;
    u16 code;
  } cases[] = {
      {"220 Ready\r\n", 220},
      {"220-Welcome\r\n220-second line\r\n220 Ready\r\n", 220},
      {"220-alone\r\n", 0},
      {"22 two digits\r\n", 0},
      {"2200 four digits\r\n", 0},
      {"331\r\n", 0},
      {"no code\r\n150 Opening\r\n", 150},
      {"999 odd\r\n", 999},
      {"000 zero\r\n", 0},
      {"", 0},
      {"230 without a line end", 230},
  };
  for (const Case& c : cases) EXPECT_EQ(FTP_Code_3(0, c.text), c.code) << c.text;
}

TEST(FtpReplyCode, AFieldIsAtMostThreeDigitsAfterItsDots) {
  EXPECT_EQ(FTP_Code_3(1, "10.77.0.1"), 10);
  EXPECT_EQ(FTP_Code_3(2, "10.77.0.1"), 77);
  EXPECT_EQ(FTP_Code_3(4, "10.77.0.1"), 1);
  EXPECT_EQ(FTP_Code_3(5, "10.77.0.1"), 0);
  EXPECT_EQ(FTP_Code_3(1, "12345"), 123);
  EXPECT_EQ(FTP_Code_3(1, "19,137)"), 19);
  char text[4] = {};
  EXPECT_EQ(byte_to_asci(text, 0), 1);
  EXPECT_STREQ(text, "0");
  EXPECT_EQ(byte_to_asci(text, 255), 3);
  EXPECT_STREQ(text, "255");
}

// A command is its name, a blank and the argument when there is one, then CR LF; what the
// server sent unasked before it is dropped.
TEST_F(FtpClient, ACommandLineIsSentAndItsReplyCodeReturned) {
  script_.Reply({"331 Password please\r\n"});
  script_.Reply({"230 Logged in\r\n"});
  script_.Open(FTP_CMD_SLOT);
  script_.Unasked("421 old news\r\n");
  EXPECT_EQ(FTP_SendCommand("USER", ""), 331);
  EXPECT_EQ(FTP_SendCommand("PASS", "secret"), 230);
  EXPECT_EQ(script_.Sent(FTP_CMD_SLOT), "USER\r\nPASS secret\r\n");
}

// A data line goes out as it is; format 7 drops its line end; an empty line sends nothing.
TEST_F(FtpClient, DataLinesAndTheirLineEnds) {
  SetOption(OPT_FTP_PASSIVE, true);
  struct Case {
    int format;
    const char* line;
    const char* sent;
  } cases[] = {{0, "abc\r\n", "abc\r\n"}, {7, "abc\r\n", "abc"}, {7, "abc\n", "abc"},
               {7, "\r\n", ""},           {0, "", ""},           {7, "ab\rc", "ab\rc"}};
  for (const Case& c : cases) {
    SetParam(P_FISCAL_TYPE, static_cast<u8>(c.format));
    script_.Clear();
    EXPECT_EQ(FTP_SendCommand(nullptr, c.line), 1) << c.line;
    EXPECT_EQ(script_.Sent(FTP_DATA_SLOT), c.sent) << c.format << " " << c.line;
  }
  // The data connection cannot be opened: error 41.
  script_.Clear();
  script_.RefuseOpen();
  EXPECT_EQ(FTP_SendCommand(nullptr, "abc"), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_COMM_TIMEOUT);
}

// The port of a 227 reply: fourth number x 256 + fifth, at the control connection's address.
TEST_F(FtpClient, APassiveReplyNamesTheDataPort) {
  struct Case {
    const char* reply;
    int result;
    u16 port;
  } cases[] = {
      {"227 Entering Passive Mode (10,0,0,5,19,137)\r\n", 227, 5001},
      {"227 Entering Passive Mode (10,0,0,5,19)\r\n", 227, 19 * 256},
      {"227 Entering Passive Mode (10,0,0,5)\r\n", 500, 0},
      {"227 =10,0,0\r\n", 500, 0},
      {"227 (1,2,3,4,255,999)\r\n", 500, 0},  // 66279: no port
      {"227 (1,2,3,4,511,1)\r\n", 227, 255 * 256 + 1},
      {"425 Cannot open\r\n", 425, 0},
  };
  for (const Case& c : cases) {
    script_.Clear();
    FTP_DataPort = 0;
    script_.Open(FTP_CMD_SLOT);
    script_.Reply({c.reply});
    EXPECT_EQ(FTP_CMD_Pasv(), c.result) << c.reply;
    EXPECT_EQ(FTP_DataPort, c.port) << c.reply;
    EXPECT_EQ(script_.IsOpen(FTP_DATA_SLOT), c.result == 227) << c.reply;
  }
}

// Register 3 of 192.168.1.10 with base port 3029 listens on 3030 and announces it.
TEST_F(FtpClient, TheActiveModeAnnouncesTheRegistersAddressAndPort) {
  const u8 base[4] = {192, 168, 1, 10};
  std::memcpy(AM_OwnIpAddr.ptr(), base, 4);
  AmChanged();
  SetParam(P_REGISTER, 3);
  FTP_port = 3029;
  script_.Open(FTP_CMD_SLOT);
  script_.Reply({"200 PORT ok\r\n"});
  EXPECT_EQ(FTP_CMD_Port(), 200);
  EXPECT_EQ(script_.Sent(FTP_CMD_SLOT), "PORT 192,168,1,12,11,214\r\n");
  EXPECT_EQ(script_.ListenPort(), 3030);
  EXPECT_EQ(FTP_DataPort, 20);
  // Another reply fails the step; a port that cannot be listened on sends no PORT.
  script_.Clear();
  script_.Open(FTP_CMD_SLOT);
  script_.Reply({"500 no\r\n"});
  EXPECT_EQ(FTP_CMD_Port(), 0);
  script_.Clear();
  script_.Open(FTP_CMD_SLOT);
  script_.RefuseListen();
  EXPECT_EQ(FTP_CMD_Port(), 0);
  EXPECT_EQ(script_.Sent(FTP_CMD_SLOT), "");
}

TEST_F(FtpClient, LoginNeeds331Then230) {
  std::memcpy(TmRecord(TextKind::Message, FTP_PROFILE_1 + 1), "shop\0", 5);
  std::memcpy(TmRecord(TextKind::Message, FTP_PROFILE_1 + 2), "secret\0", 7);
  struct Case {
    std::vector<std::string> replies;
    int result;
    const char* sent;
  } cases[] = {
      {{"331 Password\r\n", "230 Welcome\r\n"}, 1, "USER shop\r\nPASS secret\r\n"},
      {{"230 No password needed\r\n"}, 0, "USER shop\r\n"},
      {{"331 Password\r\n", "530 Login incorrect\r\n"}, 0, "USER shop\r\nPASS secret\r\n"},
      {{"331 Password\r\n", ""}, 0, "USER shop\r\nPASS secret\r\n"},
  };
  for (const Case& c : cases) {
    script_.Clear();
    script_.Open(FTP_CMD_SLOT);
    for (const std::string& r : c.replies)
      script_.Reply(r.empty() ? std::vector<std::string>{} : std::vector<std::string>{r});
    EXPECT_EQ(FTP_Login(FTP_PROFILE_1), c.result) << c.replies.back();
    EXPECT_EQ(script_.Sent(FTP_CMD_SLOT), c.sent);
  }
}

// A silent server: a command fails after P197 + 8 s, a connect after P197 + 8 periods of
// just over a second each (reads of 200 ms) with error 41; a text without a code starts the
// wait again.
TEST_F(FtpClient, WaitsOfASilentServerEnd) {
  JNetStatus |= JNET_LINK_UP;
  struct Case {
    int timeout;
    std::uint64_t command_ms, connect_ms;
  } cases[] = {{0, 8000, 9600}, {2, 10000, 12000}};
  for (const Case& c : cases) {
    SetParam(P_FTP_TIMEOUT, static_cast<u8>(c.timeout));
    script_.Clear();
    script_.Open(FTP_CMD_SLOT);
    script_.Reply({});
    int result = -1;
    const auto command = Took([&] { result = FTP_SendCommand("NOOP", ""); });
    EXPECT_EQ(result, 0);
    EXPECT_GE(command, c.command_ms);
    EXPECT_LT(command, c.command_ms + 1000);
    script_.Clear();
    script_.Reply({});
    ErrorNumber.set(0);
    const auto connect = Took([&] { result = FTP_Connect(); });
    EXPECT_EQ(result, 0);
    EXPECT_GT(connect, c.command_ms);
    EXPECT_LE(connect, c.connect_ms);
    EXPECT_EQ(ErrorNumber.get(), ERR_COMM_TIMEOUT);
    EXPECT_FALSE(script_.IsOpen(FTP_CMD_SLOT));
  }
  SetParam(P_FTP_TIMEOUT, 0);
  script_.Clear();
  script_.Open(FTP_CMD_SLOT);
  script_.Reply({"220-first part\r\n", "", "", "", "220 rest\r\n"});
  EXPECT_EQ(FTP_SendCommand("NOOP", ""), 220);
  // A greeting of any code connects; without the network nothing is opened.
  script_.Clear();
  script_.Reply({"421 Too many users\r\n"});
  EXPECT_EQ(FTP_Connect(), 1);
  script_.Clear();
  JNetStatus = static_cast<u8>(JNetStatus & ~JNET_LINK_UP);
  EXPECT_EQ(FTP_Connect(), 0);
  EXPECT_FALSE(script_.IsOpen(FTP_CMD_SLOT));
}

// The active data connection is waited for as long as a reply, then abandoned.
TEST_F(FtpClient, TheServersDataConnectionIsWaitedForBoundedly) {
  FTP_port = 3029;
  ASSERT_EQ(FTP_OpenDataSocket(0), 1);
  script_.RefuseAccept();
  int result = -1;
  const auto waited = Took([&] { result = FTP_OpenDataSocket(1); });
  EXPECT_EQ(result, 0);
  EXPECT_GE(waited, 8000u);
  EXPECT_LT(waited, 9000u);
  EXPECT_FALSE(script_.IsOpen(FTP_DATA_SLOT));
}

// Replies of no shape (no line end, 10 KiB lines, codes 000 and 999, garbled 227s) end every
// step with a result; none reads or writes beyond its buffers.
TEST_F(FtpClient, RepliesOfNoShapeEndEveryStep) {
  JNetStatus |= JNET_LINK_UP;
  std::mt19937 random(84);
  const std::vector<std::string> shapes = {
      std::string(10240, 'x'),  "227 (,,,,,,,,,)\r\n", "227 (1,2,3,4,99999999999,9)\r\n",
      "000 zero\r\n",           "999 nine\r\n",        "227\r\n",
      std::string(536, '2'),    "331",                 std::string("2\0" "20 nul\r\n", 10),
      "227 ,,,,\r\n"};
  for (int round = 0; round < 40; ++round) {
    script_.Clear();
    for (int k = 0; k < 8; ++k) {
      std::string r = shapes[random() % shapes.size()];
      if (random() % 3 == 0) r.resize(random() % (r.size() + 1));
      script_.Reply({r});
    }
    if (FTP_Connect() != 0) {
      FTP_Login(FTP_PROFILE_1);
      FTP_CMD_Pasv();
      FTP_SendCommand("STOR", "x.csv");
      FTP_CloseData();
      FTP_Disconnect();
    }
    EXPECT_FALSE(script_.IsOpen(FTP_CMD_SLOT));
  }
}

}  // namespace
