// The USB export: file names from the number, lock and clock; which numbers and reports are
// refused or left alone; a user report written to the stick; backup and restore through the
// slot commands with their errors and the restart after an update restore.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/core/am.h"
#include "app/core/datetime.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jbcd.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/usb.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "tests/support/bcd_text.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;

// Drives the export and slot commands against a temporary root folder in which plain files play
// the stick. Each test starts in lock X with the stick in, no error pending and the clock memory
// at a fixed time, so file names can be compared literally. Commands take their number from the
// quantity or entry memories, and their outcome is read back from the error number and the files
// below /media/card.
class UsbExport : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    ASSERT_EQ(HW_HardInit(), 0);
    // The bytes run from the second up to the month; the year is put in separately by the next
    // call.
    u8 now[TIMEDATE_SIZE] = {9, 7, 14, 5, 3, 0, 0, 0};  // 2024-03-05 14:07:09
    SetTimeDateYear(now, 2024);
    WM_NowTimeDate.load(now);
    LockPosition.set(LOCK_X);
    ErrorNumber.set(0);
    Insert();
  }
  void TearDown() override {
    for (int line = 0; line < SERIAL_LINES; ++line) HW_SerialPort(1, line);
    FactoryMemories::TearDown();
  }
  void Insert() {
    Write("/sys/block/sda/removable", "1\n");
    fs::create_directories(root_ / "/media/card");
  }
  // Only the device entry goes; /media/card stays, so Files() can still count there with the stick
  // out.
  void Remove() { fs::remove_all(root_ / "/sys/block"); }
  void Write(const std::string& path, const std::string& text) {
    fs::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path, std::ios::binary | std::ios::trunc) << text;
  }
  // The count of 1 marks a quantity as entered, which makes Multiply(0) a given zero and not a
  // missing number.
  void Multiply(u32 n) {
    StoreBcd(WM_ItemQtyBcd, num(std::to_string(n)));
    WM_MultiplyCount.set(1);
  }
  int Files() {
    int n = 0;
    if (fs::exists(root_ / "/media/card"))
      for (const auto& e : fs::recursive_directory_iterator(root_ / "/media/card"))
        n += e.is_regular_file() ? 1 : 0;
    return n;
  }
  u16 Error() { return PendingError(ErrorNumber.get()); }
};

// The letter appears only in the RU and S names, not in the D names. From 10001 on, the S names
// carry the number less 10000: 19999 gives 9999.
TEST_F(UsbExport, FileNamesTellKindNumberLockAndTime) {
  const struct {
    u32 n;
    char letter;
    const char* name;
  } cases[] = {
      {12, 'Z', "RUZ012_240305_140709.csv"},    {235, 'X', "RUX235_240305_140709.csv"},
      {236, 'X', "D00236_240305_140709.csv"},   {10000, 'Z', "D10000_240305_140709.csv"},
      {10001, 'X', "SX0001_240305_140709.csv"}, {19999, 'Z', "SZ9999_240305_140709.csv"},
  };
  for (const auto& c : cases) EXPECT_EQ(USB_FileName(c.n, c.letter), c.name) << c.n;
}

TEST_F(UsbExport, RefusedNumbersAndMissingStickWriteNothing) {
  const struct {
    const char* name;
    u8 lock;
    u32 number;  // 0: none given
    bool stick;
    u16 error;
  } cases[] = {
      {"no stick", LOCK_X, 2, false, ERR_NO_USB_STICK},
      {"above 255 outside P is a system report or nothing", LOCK_X, 300, true,
       ERR_INVALID_FUNCTION},
      {"20000 outside P", LOCK_X, 20000, true, ERR_INVALID_FUNCTION},
      {"20000 in P", LOCK_P, 20000, true, ERR_INVALID_ENTRY},
      {"0 given", LOCK_X, 0xFFFFFFFF, true, ERR_INVALID_ENTRY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.stick ? Insert() : Remove();
    LockPosition.set(c.lock);
    ErrorNumber.set(0);
    // 0xFFFFFFFF in the table stands for an entered quantity of 0.
    Multiply(c.number == 0xFFFFFFFF ? 0 : c.number);
    // A refused number still returns 1; the refusal shows in the error number, and the quantity is
    // used up so that it cannot reach the next key.
    EXPECT_EQ(USB_Command(124), 1);
    EXPECT_EQ(Error(), c.error);
    EXPECT_EQ(WM_MultiplyCount.get(), 0);
    EXPECT_EQ(Files(), 0);
  }
}

// A result of 0 with no error means the key was not taken. The settings build up from step to
// step, so the entry length of 3 holds for all later numbers.
TEST_F(UsbExport, TheReportKeyExportsOnlyItsReports) {
  // No entry, another report, 105 with a further printer, 108 without a journal.
  EXPECT_EQ(USB_Command(0), 0);
  WM_EntryLen.set(3);
  WM_EntryNumber.set(107);
  EXPECT_EQ(USB_Command(0), 0);
  WM_EntryNumber.set(105);
  SetParam(P_DEST13_TYPE, 1);
  SetParam(P_DEST13_PORT, 2);
  EXPECT_EQ(USB_Command(0), 0);
  WM_EntryNumber.set(108);
  SetOption(OPT_TAX_AUDIT_EXPORT, true);
  AM_EJournalSlots.set(0);
  EXPECT_EQ(USB_Command(0), 0);
  EXPECT_EQ(Files(), 0);
  EXPECT_EQ(Error(), 0);
}

TEST_F(UsbExport, AUserReportLandsOnTheStickUnderItsName) {
  SetParam(P_USB_MODE, 2);
  WM_EntryLen.set(3);
  WM_EntryNumber.set(105);
  EXPECT_EQ(USB_Command(0), 1);
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(USB_Status, 0);
  const fs::path file = root_ / "/media/card/ymt/RUX002_240305_140709.csv";
  ASSERT_TRUE(fs::exists(file));
  const std::string text = ReadFileText(file);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(text.rfind("RUX002_240305_140709.csv\r\n", 0), 0u) << text;
  // The name line takes 26 bytes (24 and the line end), so more than 30 needs further text.
  EXPECT_GT(text.size(), 30u) << "the report's lines follow";
}

// Function 8 backs up and 7 restores; both return 1 even when they fail, so the error number is
// cleared between steps to show each one's own result.
TEST_F(UsbExport, BackupAndRestoreThroughTheSlots) {
  Remove();
  EXPECT_EQ(POS_RW_USB(8, 2), 1);
  EXPECT_EQ(Error(), ERR_NO_USB_STICK);
  Insert();
  ErrorNumber.set(0);
  EXPECT_EQ(POS_RW_USB(7, 3), 1);
  EXPECT_EQ(Error(), ERR_NO_FILES);
  ErrorNumber.set(0);
  // Slot 99 goes to the folder jupdate; the restore below needs the files written here.
  EXPECT_EQ(POS_RW_USB(8, 99), 1);
  EXPECT_EQ(Error(), 0);
  EXPECT_TRUE(fs::exists(root_ / "/media/card/jupdate/jpos.jap.gz"));
  // A restore of the update slot in P restarts the program with the restored files.
  LockPosition.set(LOCK_P);
  // Stays -1 if the restore returns without throwing, which fails the check at the end.
  int code = -1;
  try {
    POS_RW_USB(7, 99);
  } catch (const ProgramExit& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 0) << "error " << Error();
}

}  // namespace
