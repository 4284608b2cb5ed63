// The PC link of the running register: sim/pcpeer as the PC on serial port 1 (or the USB
// device port) sends framed records to the real jpos with the board simulator, and reads
// the answers, the printed receipt and the program's exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/params.h"
#include "tests/support/fixtures.h"
#include "tests/support/pcpeer.h"

namespace {

using Bytes = std::vector<u8>;

constexpr u8 ACK = 0x06;
constexpr unsigned KEY_RESTART = 248, KEY_LOCK_X = 252, DEPT_1 = 5001;
constexpr unsigned DIGIT_0 = '0', DIGIT_1 = '1';
constexpr int EXIT_MS = 60000;

// The register's answer "CV": the data memory's size high byte first, "K", 10 and the screen
// code (1: the simulated screen of 1024 x 768).
const Bytes kSizeAnswer = {'C', 'V', 0x00, 0x80, 0x00, 0x00, 'K', 10, 1};

TEST(PcLink, CommandsClockAndTheLoginThatOutlivesARestart) {
  TempRoot root;
  PcRegister r(root);
  ASSERT_TRUE(r.Start()) << r.Log();
  EXPECT_EQ(r.Answer("command V"), kSizeAnswer) << r.Log();
  EXPECT_EQ(r.Answer("command Z"), Bytes{0x04});
  EXPECT_EQ(r.Answer("clock 250000 01012025"), (Bytes{ACK, 2}));  // hour 25: error 2
  // The tenders alone (file 9700: file 700 of the full download), then the answer.
  const std::string tenders = r.Request("download 9700");
  EXPECT_EQ(PcTexts(tenders).size(), 8u) << tenders;
  EXPECT_EQ(PcTexts(tenders).at(0).substr(0, 16), "700;1;\"Tender 1\"");
  EXPECT_EQ(PcAnswer(tenders), (Bytes{ACK, 0}));
  EXPECT_EQ(r.Answer("login S 1234"), (Bytes{ACK, 0}));

  // The password is stored at once; the login is not: after a restart only "L" passes.
  ASSERT_EQ(r.Stop(), 0) << r.Log();
  ASSERT_TRUE(r.Start()) << r.Log();
  EXPECT_EQ(r.Answer("upload 5;"), (Bytes{ACK, 58}));
  EXPECT_EQ(r.Answer("login I 1234"), (Bytes{ACK, 0}));
  EXPECT_EQ(r.Answer("upload 5;"), (Bytes{ACK, 0}));
  EXPECT_EQ(r.Answer("command V"), kSizeAnswer);
}

TEST(PcLink, RemoteKeysSellAnItemAndRefuseTheModeLockInTheSale) {
  TempRoot root;
  PcRegister r(root);
  r.SellingSettings();
  ASSERT_TRUE(r.Start()) << r.Log();
  // 1, 0, 0 and department 1: an item of 1,00.
  EXPECT_EQ(r.Keys({DIGIT_1, DIGIT_0, DIGIT_0, DEPT_1}), 0) << r.Log();
  EXPECT_TRUE(r.WaitPrinted("Dept   1                          1,00")) << r.Log();
  // The mode lock cannot be turned while the sale is open: error 1, and the list ends.
  EXPECT_EQ(r.Keys({KEY_LOCK_X, DIGIT_1, DIGIT_0, DIGIT_0, DEPT_1}), 1);
  EXPECT_EQ(r.Keys({DIGIT_1, DEPT_1}), 0);
  EXPECT_TRUE(r.WaitPrinted("Dept   1                          0,01"));
  std::size_t items = 0;
  for (const std::string& line : r.Printed())
    if (line.find("Dept   1") != std::string::npos) ++items;
  EXPECT_EQ(items, 2u);  // the department after the refused lock code did not run
}

// The end saves the memories first, which on a busy disk may take a while: the wait for
// the exit is bounded generously. The failure message holds the logs also when pcpeer's
// transcript is still empty.
TEST(PcLink, TheRestartKeyAnswersThenEndsTheProgramWithStatus88) {
  TempRoot root;
  PcRegister r(root);
  ASSERT_TRUE(r.Start()) << r.Log();
  EXPECT_EQ(r.Keys({KEY_RESTART}), 0) << r.Log();
  EXPECT_EQ(r.Wait(EXIT_MS), 88) << r.Log();
  std::filesystem::remove(PcPeerTranscript());
  std::string log;
  EXPECT_NO_THROW(log = r.Log());
  EXPECT_NE(log.find("--- pcpeer transcript"), std::string::npos);
}

TEST(PcLink, DataMemoryBlocksAndTheMemoryClear) {
  TempRoot root;
  PcRegister r(root);
  ASSERT_TRUE(r.Start()) << r.Log();
  const std::string data = "000102030405060708090A0B0C0D0E0F";
  EXPECT_EQ(r.Answer("block W 4096 " + data), (Bytes{ACK, 0}));
  Bytes read = {'B', 'R', 0, 0, 0x10, 0, 0, 16};
  for (u8 i = 0; i < 16; ++i) read.push_back(i);
  EXPECT_EQ(r.Answer("block R 4096 16"), read);
  // The whole data memory cleared: its size and the screen code come back.
  EXPECT_EQ(r.Answer("command C"), (Bytes{'P', 'C', 0x00, 0x80, 0x00, 0x00, 'K', 10, 1}));
  for (std::size_t i = 8; i < read.size(); ++i) read[i] = 0;
  EXPECT_EQ(r.Answer("block R 4096 16"), read);
  // More than a record holds, or past the end of the data memory: refused.
  EXPECT_EQ(r.Answer("block R 0 537"), (Bytes{ACK, 6}));
  EXPECT_EQ(r.Answer("block R 8388600 16"), (Bytes{ACK, 6}));
}

TEST(PcLink, ABadFrameGetsExactlyDleNakAndNothingElse) {
  TempRoot root;
  PcRegister r(root);
  ASSERT_TRUE(r.Start()) << r.Log();
  // "CV" framed with a wrong CRC (the right one is 0xBEB0, by CRC-16/MODBUS).
  EXPECT_EQ(r.Request("send 10 02 43 56 10 03 BE B1"), "raw 10 15\nrefused") << r.Log();
  // The same record with the right CRC, opened with DLE EOT, is served.
  EXPECT_EQ(PcAnswer(r.Request("send 10 04 43 56 10 03 BE B0")), kSizeAnswer);
  // Nothing came between: two bytes for the bad frame, then the answer's frame.
  const auto state = r.PeerState();
  EXPECT_EQ(state.at("refused"), "1");
  EXPECT_EQ(state.at("records"), "1");
}

TEST(PcLink, TheUsbDevicePortIsServedWhileTheProgrammedPortIsSerialPort1) {
  TempRoot root;
  PcRegister r(root, "/dev/ttyGS0");
  ASSERT_TRUE(r.Start()) << r.Log();
  EXPECT_EQ(r.Answer("command V"), kSizeAnswer) << r.Log();
  // A save of AM in that round (the password) keeps port 1 as the programmed port.
  EXPECT_EQ(r.Answer("login S 42"), (Bytes{ACK, 0}));
  ASSERT_EQ(r.Stop(), 0) << r.Log();
  const std::vector<unsigned char> am = ReadFileBytes(root.sd() / "jpos.jap");
  ASSERT_GT(am.size(), ParamAmByte(P_COM_PORT));
  EXPECT_EQ(am[ParamAmByte(P_COM_PORT)], 1);
}

}  // namespace
