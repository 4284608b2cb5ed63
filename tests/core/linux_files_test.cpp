// The Linux layer's GPIO pins, backlight, small files on the SD card and external
// commands, on the stand-ins of a root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;

class LinuxFiles : public FactoryMemories {
 protected:
  void Write(const std::string& path, const std::string& text) {
    // The root's own type does this join; with a plain fs::path on the left, an absolute right
    // side would replace the root.
    fs::path p = root_ / path;
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so the text is flushed and the file closed when this statement
    // ends, before the code under test opens it.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  }
  std::string Read(const std::string& path) {
    auto bytes = ReadFileBytes(root_ / path);
    return {bytes.begin(), bytes.end()};
  }
};

TEST_F(LinuxFiles, AnUnreadableInputMeansNoPowerFailAndNoButton) {
  struct Case {
    const char* value;  // nullptr: no value file
    int level;
  } cases[] = {{"0\n", 0}, {"1\n", 1}, {"", 1}, {nullptr, 1}};
  for (const Case& c : cases) {
    // Removed on each round, or the nullptr case would read the file of the case before it.
    fs::remove(root_ / "/sys/class/gpio/gpio61/value");
    if (c.value != nullptr) Write("/sys/class/gpio/gpio61/value", c.value);
    EXPECT_EQ(HAL_GPIO_ReadBit(61), c.level) << (c.value ? c.value : "no file");
  }
  // Export, direction, output level and release go to their sysfs files.
  fs::create_directories(root_ / "/sys/class/gpio/gpio99");
  EXPECT_EQ(HAL_GPIO_Init(99, 1), 0);
  EXPECT_EQ(Read("/sys/class/gpio/export"), "99");
  EXPECT_EQ(Read("/sys/class/gpio/gpio99/direction"), "out");
  // Level 0 is written because an unreadable pin reads as 1; reading back 0 shows that the value
  // reached the file.
  EXPECT_EQ(HAL_GPIO_WriteBit(99, 0), 0);
  EXPECT_EQ(HAL_GPIO_ReadBit(99), 0);
  HAL_GPIO_DeInit(99);
  EXPECT_EQ(Read("/sys/class/gpio/unexport"), "99");
  fs::remove_all(root_ / "/sys");
  EXPECT_EQ(HAL_GPIO_Init(61, 0), -1);
}

TEST_F(LinuxFiles, TheBacklightLevelIsReadBackThroughItsTable) {
  const std::string file = "/sys/class/backlight/omap-dmtimer-bl/brightness";
  // Levels 1, 3 and 8 store 10, 30 and 99. Levels 0 and 9 leave the file alone and only report it:
  // 45 gives 4, while 77 and 0 both give 8.
  struct Case {
    int level;
    const char* before;
    const char* after;  // the file afterwards
    int result;
  } cases[] = {
      {3, "99", "30", 3}, {8, "10", "99", 8}, {1, "99", "10", 1}, {0, "45", "45", 4},
      {9, "45", "45", 4}, {0, "77", "77", 8}, {0, "0", "0", 8},
  };
  for (const Case& c : cases) {
    Write(file, c.before);
    EXPECT_EQ(HW_Brightness(c.level), c.result) << "level " << c.level;
    EXPECT_EQ(Read(file), c.after) << "level " << c.level;
  }
  fs::remove(root_ / file);
  // Without the file the result is 8, not the requested 2.
  EXPECT_EQ(HW_Brightness(2), 8);
}

TEST_F(LinuxFiles, SerialNumberAndPairingFiles) {
  u8 serial[20] = "1234567890ABCDEFGHI";
  EXPECT_EQ(GetDiskSerial(serial, 20), 1);
  // Only the first 8 of the 19 characters are stored, so the read below returns the shortened
  // serial.
  EXPECT_EQ(Read("/media/mmcblk0p1/jpos.key"), "12345678");
  u8 back[20] = {};
  EXPECT_EQ(GetDiskSerial(back, 20), 1);
  EXPECT_STREQ(reinterpret_cast<char*>(back), "12345678");
  fs::remove(root_ / "/media/mmcblk0p1/jpos.key");
  u8 none[20] = {};
  EXPECT_EQ(GetDiskSerial(none, 20), 1);  // 1 even without the file
  EXPECT_EQ(none[0], 0);

  EXPECT_EQ(HW_JA_File(0), 0);
  std::memset(JA_MacAddress, 0x11, sizeof JA_MacAddress);
  std::memset(JA_Name, 'n', sizeof JA_Name);
  EXPECT_EQ(HW_JA_File(1), 1);
  // 48 bytes of addresses plus 200 of name make 248; indexes 47 and 199 below are the last byte of
  // each.
  EXPECT_EQ(fs::file_size(root_ / "/media/mmcblk0p1/jpos.mac"), 248u);
  // Cleared so that the values checked below can only have come from the file.
  std::memset(JA_MacAddress, 0, sizeof JA_MacAddress);
  std::memset(JA_Name, 0, sizeof JA_Name);
  EXPECT_EQ(HW_JA_File(0), 1);
  EXPECT_EQ(JA_MacAddress[47], 0x11);
  EXPECT_EQ(JA_Name[199], 'n');
}

TEST_F(LinuxFiles, TheJournalTextFileIsAppendedOrUpdated) {
  const std::string journal = "/media/mmcblk0p1/JJOURNAL.TXT";
  EXPECT_EQ(POS_WriteFile(POS_JOURNAL_AT, 4, "x", 1), 0) << "no file to update yet";
  EXPECT_EQ(POS_WriteFile(POS_JOURNAL_FILE, 0, nullptr, 0), 1);
  EXPECT_EQ(Read(journal), "");
  EXPECT_EQ(POS_WriteFile(POS_JOURNAL_FILE, 0, "first\n", 6), 1);
  // Position 1 appends here instead of overwriting byte 1, giving "first\nsecond\n". Position 6
  // then overwrites "se", and POS_JOURNAL_AT is what allows a change at byte 0.
  EXPECT_EQ(POS_WriteFile(POS_JOURNAL_FILE, 1, "second\n", 7), 1);
  EXPECT_EQ(POS_WriteFile(POS_JOURNAL_FILE, 6, "SE", 2), 1);
  EXPECT_EQ(POS_WriteFile(POS_JOURNAL_AT, 0, "F", 1), 1);
  EXPECT_EQ(Read(journal), "First\nSEcond\n");
  // A null buffer with length 0 asks for the size: 6 + 7 = 13.
  EXPECT_EQ(POS_ReadFile(POS_JOURNAL_FILE, 0, nullptr, 0), 13u);
  char buf[16] = {};
  // Ten bytes are asked for but only 13 - 6 = 7 remain, and the count tells the caller so.
  EXPECT_EQ(POS_ReadFile(POS_JOURNAL_FILE, 6, buf, 10), 7u);
  EXPECT_STREQ(buf, "SEcond\n");
  EXPECT_EQ(POS_RemoveFile("/JJOURNAL.TXT"), 1);
  EXPECT_EQ(POS_ReadFile(POS_JOURNAL_FILE, 0, buf, 4), 0u);
  EXPECT_EQ(POS_RemoveFile("/../jpos.jap"), 0);
}

TEST_F(LinuxFiles, TheKeyTextsAreWrittenForEveryKeyScreen) {
  AM_KeyboardCount.set(2);
  u8* cash = KeyRecordPtr(0, 12);
  // A key record holds one byte, two little-endian 16-bit values at offsets 1 and 3, then the text
  // from offset 5. The line written lists them in that order after the keyboard and key numbers.
  cash[0] = 3;
  StoreLe<u16>(cash + 1, 1);
  StoreLe<u16>(cash + 3, 100);
  std::strcpy(reinterpret_cast<char*>(cash + 5), "CASH");
  u8* last = KeyRecordPtr(1, 101);
  last[0] = 2;
  std::memset(last + 5, 'W', 31);  // no NUL within the record: 30 characters are written
  POS_InitText(1);
  std::string text = Read("/media/mmcblk0p1/jpos.txt");
  EXPECT_NE(text.find("\r\nK0;12;3;1;100;CASH\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nK1;101;2;0;0;" + std::string(30, 'W') + "\r\n"), std::string::npos);
  // Searching backwards from position 0 can match only at the very start of the text.
  EXPECT_EQ(text.rfind("K0;1;0;0;0;\r\n", 0), 0u);
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  // Two keyboards of 101 keys give 202 lines, so unused keys are written too.
  EXPECT_EQ(lines, 202u);
}

TEST_F(LinuxFiles, CommandsRunWithoutAShell) {
  EXPECT_EQ(CMD_Execute("true"), 0);
  EXPECT_EQ(CMD_Execute("echo hello 2>&1"), 1);  // it printed something
  EXPECT_EQ(CMD_Execute("/no/such/program"), 1);
  EXPECT_EQ(CMD_Execute(""), 1);
  // Shell syntax in the text stays text: nothing else runs.
  std::string marker = (root_ / "/marker").string();
  // The program true ignores its arguments and prints nothing, so 0 is expected; a shell would
  // have created the marker.
  EXPECT_EQ(CMD_Execute(("true ; touch " + marker).c_str()), 0);
  EXPECT_EQ(CMD_Execute(("true $(touch " + marker + ")").c_str()), 0);
  EXPECT_FALSE(fs::exists(marker));

  Write("/home/root/tool", "#!/bin/sh\n");
  EXPECT_EQ(CMD_Chmod("/home/root/tool"), 0);
  struct stat st;
  ASSERT_EQ(::stat((root_ / "/home/root/tool").c_str(), &st), 0);
  // Owner, group and others must all have the execute bit, hence the comparison with the whole
  // mask.
  EXPECT_EQ(st.st_mode & 0111, 0111u);
  EXPECT_EQ(CMD_Chmod(("/" + std::string(120, 'x')).c_str()), 1);
  EXPECT_EQ(CMD_Chmod("/home/root/missing"), 1);
}

TEST_F(LinuxFiles, KernelInformationAndSpace) {
  char buf[64];
  EXPECT_EQ(HW_LinuxInfo(2, buf, sizeof buf), 0);
  Write("/proc/sys/kernel/osrelease", "5.10.168-ti\n");
  Write("/proc/sys/kernel/version", "#1 PREEMPT\n");
  EXPECT_EQ(HW_LinuxInfo(2, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "5.10.168-ti");
  // A 4-byte buffer takes three characters and the terminating NUL, so the text is cut to "#1 ".
  EXPECT_EQ(HW_LinuxInfo(1, buf, 4), 1);
  EXPECT_STREQ(buf, "#1 ");
  EXPECT_GT(POS_capacity("/media/mmcblk0p1/"), 0u);
  EXPECT_LE(SD_Free_Space(), POS_capacity("/media/mmcblk0p1/"));
  EXPECT_EQ(POS_free_space("/no/such/folder"), 0u);
}

}  // namespace
