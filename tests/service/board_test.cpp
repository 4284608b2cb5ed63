// The command layer with the board simulator: the board is found, its serial port 5 sends
// and receives through "ST" and "SR", refused commands go out again, memory areas are
// written and read in pieces, the clock and analog values are read, and the fiscal memory
// module is identified and sized.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "common/board_time.h"
#include "service/dev_spi.h"
#include "service/dv_app.h"
#include "service/dv_service.h"
#include "sim/lib/board_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"

namespace {

using namespace dvs;

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class WithBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(BoardReady(10000)) << board_.Log();
    dv_mainboard = 10;
    COM_Reset_Porttab();
    ASSERT_EQ(SERV_Search_Subcon(), 0);
    ASSERT_EQ(DEB_Get_Target(), &subcon);
  }
  void TearDown() override { COM_Init232(&subcon, 1); }
  std::string Log() { return read_file(root_ / "/sim/board.log"); }

  TempRoot root_;
  Program board_{root_, "boardsim"};
};

TEST_F(WithBoard, Port5SendsAndReceivesThroughTheBoard) {
  EXPECT_EQ(COM_Uart_Init(4, 46), 0);
  EXPECT_EQ(BoardState()["port5"], "set 46");
  EXPECT_EQ(COM_Uart_Status(4), 0x400);
  EXPECT_EQ(COM_Uart_Transmit(4, 'A'), 1);
  const u8 block[] = {'B', 'C'};
  EXPECT_EQ(COM_Uart_TransmitBlock(4, block, 2), 2);
  EXPECT_EQ(read_file(root_ / "/sim/port5.out"), "ABC");

  ASSERT_EQ(BoardControl("receive 5 41 42"), "ok");
  EXPECT_EQ(COM_Uart_Receive(4), 0x141);
  EXPECT_EQ(COM_Uart_Receive(4), 0x142);
  EXPECT_EQ(COM_Uart_Receive(4), 0);  // the board has nothing more
  EXPECT_EQ(COM_Uart_ReceiveBlock(4, nullptr, 0), 0);

  EXPECT_EQ(COM_Uart_Close(5), 1);
  EXPECT_EQ(BoardState()["port6"], "unset 0");
  EXPECT_EQ(COM_Uart_Open(5), 1);
  EXPECT_EQ(BoardState()["port6"], "set 0");
}

TEST_F(WithBoard, ARefusedCommandGoesOutOnceMoreTwoRefusalsFailIt) {
  ASSERT_EQ(BoardControl("refuse ST"), "ok");
  EXPECT_EQ(COM_Uart_Transmit(4, 'Z'), 1);
  EXPECT_EQ(read_file(root_ / "/sim/port5.out"), "Z");
  EXPECT_EQ(CountOf(Log(), "ST 4 000100 (refused)"), 1);

  ASSERT_EQ(BoardControl("refuse ST"), "ok");
  ASSERT_EQ(BoardControl("refuse ST"), "ok");
  EXPECT_EQ(COM_Uart_Transmit(4, 'Y'), 0);
  EXPECT_EQ(DEB_Answer_Last_Cmd(), 0);
  EXPECT_EQ(read_file(root_ / "/sim/port5.out"), "Z");
  EXPECT_EQ(CountOf(Log(), "(refused)"), 3);
  // The board is still there.
  EXPECT_EQ(Get_VAnalog_From_SUB(0x90), 720);
}

TEST_F(WithBoard, MemoryAreasInPiecesOf512Bytes) {
  std::vector<u8> image(1000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<u8>(i * 7);
  EXPECT_EQ(DEB_Write_Memory(16, 0x100, image.data(), 1000), 1);
  std::vector<u8> back(1000);
  EXPECT_EQ(DEB_Read_Memory(16, 0x100, back.data(), 1000), 1);
  EXPECT_EQ(back, image);
  const std::string log = Log();
  EXPECT_EQ(CountOf(log, "XW 519 10"), 1);  // 7 bytes of area and address, 512 data
  EXPECT_EQ(CountOf(log, "XW 495 10"), 1);
  EXPECT_EQ(CountOf(log, "XR 7 10"), 2);

  EXPECT_EQ(DEB_Clear_Memory(16, 0x100, 1000, 0), 1);
  EXPECT_EQ(DEB_Read_Memory(16, 0x100, back.data(), 1000), 1);
  EXPECT_EQ(back, std::vector<u8>(1000, 0xFF));
  EXPECT_EQ(DEB_Read_Memory(16, 0x1FFFF, back.data(), 2), 0);  // past the area's end

  u8 info[INFO_BLOCK_SIZE];
  EXPECT_EQ(DEB_Read_MemInfoBlock(info, 16), 1);
  EXPECT_EQ(LIB_Get_Long_From_Buffer(info + 4), 0x20000u);
  std::memset(info, 0xAA, sizeof info);
  EXPECT_EQ(DEB_Read_MemInfoBlock(info, 5), 1);  // refused: the area does not exist
  EXPECT_EQ(info[0], 0);
  EXPECT_EQ(info[31], 0);
}

TEST_F(WithBoard, ClockAndAnalogValues) {
  UtcTimeZone utc;
  u8 record[RTC_SIZE] = {0, 30, 12, 15, 6, 14, 20, 0};
  EXPECT_TRUE(SUB_Set_RTC(record));  // read back: the board's clock runs on
  std::time_t set = 0, got = 0;
  const u8 wanted[RTC_SIZE] = {0, 30, 12, 15, 6, 14, 20, 0};
  ASSERT_TRUE(BoardTimeDecode(wanted, set));
  ASSERT_TRUE(BoardTimeDecode(record, got));
  EXPECT_GE(got, set);
  EXPECT_LT(got, set + 60);
  EXPECT_EQ(Get_VAnalog_From_SUB(0x90), 720);
  EXPECT_EQ(Get_VAnalog_From_SUB(0x80), 200);
}

TEST_F(WithBoard, HardwareSetUpReadsTheBoardsVersionAndSendsTheStartMessage) {
  dv_hw_version = 0;
  SERV_Init_Dalvex_Hardware(0, 1);
  EXPECT_EQ(dv_hw_version, 5);  // the simulated board's mainboard version
  EXPECT_EQ(DBG_InfoBlock[1], '9');
  EXPECT_EQ(CountOf(Log(), "XI 0\n"), 1);
  EXPECT_EQ(CountOf(Log(), "BV 5 013200\n"), 1);
  SERV_Init_Dalvex_Hardware(0, 0);
  EXPECT_EQ(CountOf(Log(), "BV"), 1);
  dv_hw_version = 0;
}

// The simulated board has a module of type 4 with chips of exactly 0x80000 bytes: 7 chips
// of 64 KiB, 448 KiB. While the power fails nothing is asked of a module of that type.
TEST_F(WithBoard, TheFiscalMemoryModuleIsIdentifiedAndSized) {
  FMP_Init();
  EXPECT_EQ(FMP_Get_Type(), 4);
  EXPECT_EQ(FMP_Get_ChipSize(), 0x80000u);
  EXPECT_EQ(FMP_Get_Size(), 0x70000u);
  EXPECT_EQ(fm_max_chip, 7);
  EXPECT_EQ(fm_mask_chip, 7);
  const std::string asked = Log();
  dv_powerfail = 1;
  EXPECT_FALSE(FMP_Test_Modul());
  EXPECT_EQ(FMP_Get_ChipSize(), 0u);
  dv_powerfail = 0;
  EXPECT_EQ(Log(), asked);
}

TEST_F(WithBoard, AnUnansweredTryIsFollowedByTheNext) {
  ASSERT_EQ(BoardControl("mute XA"), "ok");
  EXPECT_EQ(Get_VAnalog_From_SUB(0x90), 720);  // the first try waits its 5000 ms
  EXPECT_EQ(CountOf(Log(), "XA 1 90"), 2);
}

TEST(BoardCheck, TheCheckValueOfTheLinkFollowsTheMainboard) {
  struct Case {
    const char* check;
    int mainboard;
    int found;  // SERV_Search_Subcon: 0 found
  } cases[] = {{"crc16", 10, 0}, {"crc16", 8, 1}, {"crc32", 8, 0}, {"crc32", 10, 1}};
  for (const auto& c : cases) {
    TempRoot root;
    Program board(root, "boardsim", {"--check", c.check});
    ASSERT_TRUE(BoardReady(10000)) << board.Log();
    dv_mainboard = c.mainboard;
    COM_Reset_Porttab();
    EXPECT_EQ(SERV_Search_Subcon(), c.found) << c.check << " " << c.mainboard;
    EXPECT_EQ(subcon.handle >= 0, c.found == 0);  // a board that did not answer is let go
    COM_Init232(&subcon, 1);
  }
  dv_mainboard = 10;
}

}  // namespace
