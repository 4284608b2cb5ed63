// Storage on the second SD card: the backup file's bytes, a restore that checks the whole
// file before it changes anything, report files named by date with their suffixes, and the
// upload of programming lines (long lines cut, control bytes as line ends).
#include <gtest/gtest.h>

#include <cstdio>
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
#include "app/core/options.h"
#include "app/reports/ejournal.h"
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


// The electronic journal kept on the card: a text ring of 40 slots of 17 bytes.
class CardJournal : public SecondCard {
 protected:
  static constexpr u32 BASE = 50992, SLOTS = 40;
  static constexpr u16 SIZE = 17, LINE = SIZE + 2;
  void SetUp() override {
    SecondCard::SetUp();
    AM_EJournalBase.set(BASE);
    AM_EJournalSlots.set(SLOTS);
    AM_EJournalRecSize.set(SIZE);
    AM_EJournalOptions.set(0);
    SetOption(OPT_EJOURNAL_ON_CARD, true);
    EmptyEJournal();
    WM_EJCardCount.set(0);
    SD_Error = 0;
  }
  // Stores n lines "line 00" .. in the ring.
  void Lines(int n) {
    for (int i = 0; i < n; ++i) StoreEJournal(Line(i).c_str(), 0);
  }
  static std::string Line(int i) {
    char text[SIZE + 1];
    std::snprintf(text, sizeof text, "line %02d          ", i);
    return text;
  }
  std::string File() { return ReadFileText(Card("/JOURNAL/JJOURNAL.TXT")); }
  u32 Tail() {
    u32 tail = 0, head = 0, slots = 0;
    EJournalRing(tail, head, slots);
    return tail;
  }
};

// One drain moves at most 512 bytes: 26 lines of 19 (with CR LF), then the other 4; the
// ring's tail follows and the count is kept. The journal's readers see the file's records;
// a record is written in place and read back, 8 bytes of one are peeked; the reset empties
// file, ring and count.
TEST_F(CardJournal, TheRingDrainsIntoTheFileWhichTheReadersSee) {
  Lines(30);
  EXPECT_EQ(SD_EJournal(0, 0, nullptr), 1);
  EXPECT_EQ(File().size(), 26u * LINE);
  EXPECT_EQ(Tail(), 26u);
  EXPECT_EQ(WM_EJCardCount.get(), 27u);
  EXPECT_EQ(SD_EJournal(0, 0, nullptr), 1);
  EXPECT_EQ(SD_EJournal(0, 0, nullptr), 0) << "the ring is empty";
  const std::string file = File();
  ASSERT_EQ(file.size(), 30u * LINE);
  for (int i : {0, 25, 26, 29}) EXPECT_EQ(file.substr(i * LINE, LINE), Line(i) + "\r\n") << i;
  EXPECT_EQ(SD_EJournal(1, 0, nullptr), 31);
  WM_EJCardCount.set(0);
  EXPECT_EQ(SD_EJournal(1, 0, nullptr), 31) << "counted from the file";

  u32 first = 9, end = 0;
  ASSERT_EQ(EJournalBounds(first, end), 1);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(end, 30u);
  u8 rec[SIZE] = {};
  ASSERT_EQ(EJournalRecord(27, rec), 1);
  EXPECT_EQ(std::string(rec, rec + SIZE), Line(27));

  const std::string changed = Line(99);
  ASSERT_EQ(SD_EJournal(5, 2, reinterpret_cast<u8*>(const_cast<char*>(changed.data()))), 1);
  ASSERT_EQ(SD_EJournal(6, 2, rec), 1);
  EXPECT_EQ(std::string(rec, rec + SIZE), changed);
  EXPECT_EQ(File().substr(2 * LINE, LINE), changed + "\r\n");
  EXPECT_EQ(File().size(), 30u * LINE);
  u8 peek[SIZE] = {};
  ASSERT_EQ(SD_EJournal(9, 3, peek), 1);
  EXPECT_EQ(std::string(peek, peek + 8), Line(3).substr(0, 8));
  EXPECT_EQ(SD_EJournal(6, 30, rec), 0) << "behind the last record";

  Lines(2);
  EXPECT_EQ(SD_EJournal(8, 0, nullptr), 1);
  EXPECT_EQ(File(), "");
  EXPECT_EQ(WM_EJCardCount.get(), 0u);
  u32 tail = 1, head = 2, slots = 0;
  ASSERT_EQ(EJournalRing(tail, head, slots), 1);
  EXPECT_EQ(tail, head);
}

// A batch the card does not take leaves the ring as it was and stops the drain until a
// storage command clears the error; then it is written once, whole. Without the card, or
// with the journal kept in the ring, nothing moves.
TEST_F(CardJournal, AFailedDrainKeepsTheRing) {
  Lines(5);
  fs::create_directories(Card("/JOURNAL/JJOURNAL.TXT"));  // a folder where the file goes
  EXPECT_EQ(SD_EJournal(0, 0, nullptr), 0);
  EXPECT_EQ(SD_Error, 5);
  EXPECT_EQ(Tail(), 0u);
  fs::remove(Card("/JOURNAL/JJOURNAL.TXT"));
  EXPECT_EQ(SD_EJournal(0, 0, nullptr), 0) << "stopped while the error stands";
  SD_Error = 0;
  EXPECT_EQ(SD_EJournal(0, 0, nullptr), 1);
  EXPECT_EQ(File().size(), 5u * LINE);

  Lines(1);
  SD_UnMount_CARD();
  fs::remove_all(root_ / "/sys/block/mmcblk1");
  EXPECT_EQ(SD_EJournal(0, 0, nullptr), 0);
  EXPECT_EQ(SD_Error, 3);
  EXPECT_EQ(Tail(), 5u);

  SD_Error = 0;
  SetOption(OPT_EJOURNAL_ON_CARD, false);
  EXPECT_EQ(SD_EJournal(0, 0, nullptr), 0);
  EXPECT_EQ(SD_EJournal(8, 0, nullptr), 0) << "the ring's own reset";
  EXPECT_EQ(Tail(), 5u);
}

}  // namespace
