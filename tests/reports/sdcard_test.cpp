// Storage on the second SD card: the backup file's bytes, a restore that checks the whole
// file before it changes anything, report files named by date with their suffixes, and the
// upload of programming lines (long lines cut, control bytes as line ends).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/datetime.h"
#include "app/core/hw_mlinux.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/reports/reports.h"
#include "tests/support/bcd_text.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

class SecondCard : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    ASSERT_EQ(HW_HardInit(), 0);
    Today();
    LockPosition.set(LOCK_X);
    SetParam(P_DEST13_PORT, 0);
    fs::create_directories(root_ / "/sys/block/mmcblk1");
    fs::create_directories(root_ / "/media/card");
  }
  void TearDown() override {
    for (int line = 0; line < SERIAL_LINES; ++line) HW_SerialPort(1, line);
    FactoryMemories::TearDown();
  }
  // 2024-03-05 14:07:09 (a report run reads the clock again).
  void Today() {
    u8 now[TIMEDATE_SIZE] = {9, 7, 14, 5, 3, 0, 0, 0};
    SetTimeDateYear(now, 2024);
    WM_NowTimeDate.load(now);
  }
  void Number(u32 n) {
    Today();
    StoreBcd(WM_ItemQtyBcd, num(std::to_string(n)));
    WM_MultiplyCount.set(1);
  }
  fs::path Card(const std::string& p) { return root_ / ("/media/card" + p); }
  Bytes Data(u32 from, u32 n) {
    Bytes b(n);
    DataOffset = from;
    ReadData(b.data(), static_cast<u16>(n));
    return b;
  }
};

TEST_F(SecondCard, ABackupHoldsHeaderImagesAndUsedDataAndRestoresThem) {
  const u32 used = AM_DataMemSize.get();
  ASSERT_GT(used, 0u);
  ASSERT_LE(used, DATA_MEM_SIZE);
  DataOffset = 1000;
  WriteData("saved", 5);
  Number(1);
  ASSERT_EQ(SD_Execute(125), 1) << int(SD_Error);
  const Bytes file = ReadFileBytes(Card("/JBU/JB000001.JBU"));
  ASSERT_EQ(file.size(), 9 + AM_SIZE + TM_SIZE + used);
  EXPECT_EQ(std::memcmp(file.data(), "JBU 1.00\0", 9), 0);
  EXPECT_EQ(std::memcmp(file.data() + 9, AM, AM_SIZE), 0);
  EXPECT_EQ(std::memcmp(file.data() + 9 + AM_SIZE, TM, TM_SIZE), 0);
  EXPECT_EQ(std::memcmp(file.data() + 9 + AM_SIZE + TM_SIZE + 1000, "saved", 5), 0);

  SetParam(50, 77);
  DataOffset = 1000;
  WriteData("later", 5);
  Number(1);
  ASSERT_EQ(SD_Execute(126), 1) << int(SD_Error);
  EXPECT_NE(Param(50), 77);
  EXPECT_EQ(Data(1000, 5), Bytes({'s', 'a', 'v', 'e', 'd'}));
}

TEST_F(SecondCard, ARestoreOfAForeignOrDamagedFileChangesNothing) {
  Number(1);
  ASSERT_EQ(SD_Execute(125), 1);
  const Bytes good = ReadFileBytes(Card("/JBU/JB000001.JBU"));
  const u32 data_at = 9 + AM_DataMemSize.offset;
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"another header",
       [&] {
         Bytes b = good;
         b[4] = '2';
         return b;
       }()},
      {"cut short", Bytes(good.begin(), good.end() - 1)},
      {"cut in the images", Bytes(good.begin(), good.begin() + 3000)},
      {"longer",
       [&] {
         Bytes b = good;
         b.push_back(0);
         return b;
       }()},
      {"data size beyond the memory",
       [&] {
         Bytes b = good;
         b[data_at + 3] = 0x7F;
         return b;
       }()},
      {"empty", Bytes()},
  };
  SetParam(50, 77);
  DataOffset = 1000;
  WriteData("later", 5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(Card("/JBU/JB000002.JBU"), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(c.bytes.data()),
               static_cast<std::streamsize>(c.bytes.size()));
    Number(2);
    EXPECT_EQ(SD_Execute(126), 0);
    EXPECT_EQ(SD_Error, 6);
    EXPECT_EQ(Param(50), 77);
    EXPECT_EQ(Data(1000, 5), Bytes({'l', 'a', 't', 'e', 'r'}));
  }
  Number(3);
  EXPECT_EQ(SD_Execute(126), 0) << "no such file";
  EXPECT_EQ(SD_Error, 6);
  fs::remove_all(root_ / "/sys/block");
  Number(1);
  EXPECT_EQ(SD_Execute(126), 0);
  EXPECT_EQ(SD_Error, 3) << "no card";
}

TEST_F(SecondCard, ReportFilesAreNamedByDateAndNeverOverwritten) {
  Number(2);
  ASSERT_EQ(SD_Execute(128), 1) << int(SD_Error);
  const fs::path folder = Card("/2024/240305");
  EXPECT_TRUE(fs::exists(folder / "RUX002.csv"));
  EXPECT_GT(fs::file_size(folder / "RUX002.csv"), 20u);
  Number(2);
  ASSERT_EQ(SD_Execute(128), 1);
  EXPECT_TRUE(fs::exists(folder / "RUX002_1.csv"));
  for (char c : std::string("23456789abcdefghijklmnopqrstuvwxyz"))
    std::ofstream(folder / ("RUX002_" + std::string(1, c) + ".csv")) << "x";
  Number(2);
  EXPECT_EQ(SD_Execute(128), 0);
  EXPECT_EQ(SD_Error, 5);
  EXPECT_EQ(SD_Status & 1, 0);
}

TEST_F(SecondCard, UploadLinesAreCutAndControlBytesEndThem) {
  std::string text = "a\r\n" + std::string(10000, 'b') + "\r\n\x01\x02" + "c";
  std::ofstream(Card("/jd0001.csv"), std::ios::binary) << text;
  ASSERT_EQ(SD_Execute(129), 1) << int(SD_Error);
  EXPECT_EQ(SD_Address, 3u) << "a, the long line cut, c";
  EXPECT_EQ(WM_ComLength.get(), 2u) << "the last line fed: U c";
  Number(2);
  EXPECT_EQ(SD_Execute(129), 0) << "missing file";
  EXPECT_EQ(SD_Error, 6);
}

}  // namespace
