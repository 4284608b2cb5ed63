// USB export in the running register: entry 105 and the storage key write user report P130
// to the stick as "RUX002_<date>_<time>.csv" (the clock set from the PC); without a stick
// the key ends with "No USB Stick Found!"; a program backup to a slot of the stick and its
// restore in programming; the update set restored by service code 5984 in P; program 209
// feeding a file's lines to the PC link's upload.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/engine/error.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

namespace fs = std::filesystem;
constexpr unsigned LOCK_CODE_R = 251, LOCK_CODE_X = 252, LOCK_CODE_P = 255, DEPT_1 = 5001,
                   PLU_1 = 10001, CASH = 701;

class UsbExportRun : public PcSaleRun {
 protected:
  void Insert() {
    fs::create_directories((root_ / "/sys/block/sda").string());
    std::ofstream(root_ / "/sys/block/sda/removable") << "1\n";
    fs::create_directories(root_ / "/media/card");
  }
  // The files in the stick's register folder.
  std::vector<std::string> Exports() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root_ / "/media/card/ymt", ec))
      names.push_back(e.path().filename().string());
    return names;
  }
};

TEST_F(UsbExportRun, TheStorageKeyExportsAUserReportAndSaysWhenThereIsNoStick) {
  r_->SetParam(P_USB_MODE, 2);
  ASSERT_TRUE(r_->Start()) << r_->Log();
  r_->Request("clock 140700 05032024");

  // No stick: the error, and nothing written.
  ASSERT_EQ(r_->Keys({LOCK_CODE_X}), 0) << r_->Log();
  EXPECT_EQ(r_->Keys({'1', '0', '5', CODE_ENTER}), ERR_NO_USB_STICK) << r_->Log();
  r_->Keys({CODE_CLEAR});
  EXPECT_TRUE(Exports().empty());

  Insert();
  EXPECT_EQ(r_->Keys({'1', '0', '5', CODE_ENTER}), 0) << r_->Log();
  r_->Keys({LOCK_CODE_R});
  const auto names = Exports();
  ASSERT_EQ(names.size(), 1u) << r_->Log();
  // Stamped with the minute the clock was set to, or the next one on a slow machine.
  EXPECT_TRUE(std::regex_match(names[0], std::regex("RUX002_240305_140[78][0-5][0-9]\\.csv")))
      << names[0];
  const std::string text = ReadFileText(root_ / ("/media/card/ymt/" + names[0]));
  EXPECT_EQ(text.rfind(names[0] + "\r\n", 0), 0u) << text;
  EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_TRUE(r_->WaitPrinted("Finished!")) << r_->Log();
}

// The update set on the stick (jupdate/<file>.gz, here the memory files as they were before
// a sale, packed by gzip): service code 5984 in P restores it and ends the program with exit
// code 0; the next start runs on the restored bytes, so the next receipt is number 1 again.
TEST_F(UsbExportRun, TheUpdateSetIsRestoredAndTheProgramStartsAgainOnIt) {
  Insert();
  SetFileOption(root_, OPT_OPEN_DRAWER_OK);
  ASSERT_TRUE(r_->Start()) << r_->Log();
  ASSERT_EQ(r_->Stop(), 0) << r_->Log();
  fs::create_directories(root_ / "/media/card/jupdate");
  for (const char* name : {"jpos.jap", "jpos.j00", "jpos.d00"}) {
    int status = -1;
    const std::string packed =
        RunTool({"/usr/bin/gzip", "-c", (root_.sd() / name).string()}, status);
    ASSERT_EQ(status, 0) << name;
    WriteFileText(root_ / ("/media/card/jupdate/" + std::string(name) + ".gz"), packed);
  }
  const std::vector<unsigned char> before = ReadFileBytes(root_.sd() / "jpos.d00");

  ASSERT_TRUE(r_->Start()) << r_->Log();
  ASSERT_EQ(r_->Keys({'2', '5', '0', DEPT_1, CASH}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({LOCK_CODE_P}), 0) << r_->Log();
  r_->Keys({'5', '9', '8', '4', CODE_TYPE});
  EXPECT_EQ(r_->Wait(90000), 0) << r_->Log();
  EXPECT_EQ(ReadFileBytes(root_.sd() / "jpos.d00"), before) << "nothing saved over the restore";

  ASSERT_TRUE(r_->Start()) << r_->Log();
  const std::size_t from = r_->Printed().size();
  ASSERT_EQ(r_->Keys({LOCK_CODE_R}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({'2', '5', '0', DEPT_1, CASH}), 0) << r_->Log();
  // The sale's number line (without the restore it would be 2).
  auto numbers = [&] {
    std::vector<std::string> out;
    for (const std::string& l : r_->PrintedSince(from))
      if (std::regex_search(l, std::regex("#0*[1-9]\\d* "))) out.push_back(l);
    return out;
  };
  ASSERT_TRUE(WaitFor([&] { return !numbers().empty(); }, 90000))
      << ::testing::PrintToString(r_->PrintedSince(from));
  EXPECT_NE(numbers()[0].find("#000001 "), std::string::npos) << numbers()[0];
}

// Program 209 feeds the lines of jd0001.csv on the stick to the PC link's upload: a line of
// 10 KB with binary bytes is cut and passed over, the PLU line after it loads, and PLU 1
// sells under its new name.
TEST_F(UsbExportRun, Program209LoadsTheFilesLinesAsUploads) {
  Insert();
  SetFileOption(root_, OPT_OPEN_DRAWER_OK);
  std::string junk(10000, 'x');
  for (std::size_t i = 0; i < junk.size(); i += 97) junk[i] = static_cast<char>(0x80 + i % 100);
  WriteFileText(root_ / "/media/card/jd0001.csv",
                "10000;1;" + junk + "\r\n10000;1;\"Birne\";;1;;;1,70;\r\n");
  ASSERT_TRUE(r_->Start()) << r_->Log();
  ASSERT_EQ(r_->Keys({LOCK_CODE_P}), 0) << r_->Log();
  r_->Keys({'2', '0', '9', CODE_TYPE});
  r_->Keys({CODE_CLEAR});
  ASSERT_EQ(r_->Keys({LOCK_CODE_R}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({PLU_1, CASH}), 0) << r_->Log();
  EXPECT_TRUE(r_->WaitPrinted("Birne")) << r_->Log();
  EXPECT_TRUE(r_->WaitPrinted("1,70")) << r_->Log();
}

}  // namespace
