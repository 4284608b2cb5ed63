// The USB stick as a folder of the root: export files, and backups of the register's files
// (gzip, checked with Debian's gzip) with their restore and reload.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "app/core/memory.h"
#include "common/file_steps.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

const char* const kFiles[] = {"jpos.jap", "jpos.j00", "jpos.d00", "jpos.txt"};

class UsbStick : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    ASSERT_EQ(HW_HardInit(), 0);  // loads the factory files, opens jpos.d00
    Insert();
  }
  void TearDown() override {
    for (int line = 0; line < SERIAL_LINES; ++line) HW_SerialPort(1, line);
    FactoryMemories::TearDown();
  }
  // A stick in the second USB slot; the first slot holds a fixed disk.
  void Insert() {
    Write("/sys/block/sda/removable", "0\n");
    Write("/sys/block/sdb/removable", "1\n");
    fs::create_directories(root_ / "/media/card");
  }
  void Remove() { fs::remove_all(root_ / "/sys/block"); }
  void Write(const std::string& path, const std::string& text) {
    fs::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path, std::ios::binary | std::ios::trunc) << text;
  }
  Bytes Sd(const char* name) { return ReadFileBytes(root_.sd() / name); }
};

// The content of a gzip file as Debian's gzip unpacks it.
Bytes Gunzip(const fs::path& file) {
  Bytes out;
  std::string cmd = "gzip -dc '" + file.string() + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  unsigned char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
  ::pclose(p);
  return out;
}

TEST_F(UsbStick, ABackupAndARestoreGiveBackTheSameFilesAndReloadThem) {
  EXPECT_EQ(USB_Check(), 2);
  EXPECT_EQ(USB_Copy(0, 0), 0);
  // Changes not yet saved go into the backup too.
  SetParam(50, 77);
  POS_Update_2 = 1;
  DataOffset = 100;
  WriteData("backup", 6);
  POS_Update = 1;
  ASSERT_EQ(USB_Copy(8, 2), 0);
  std::vector<Bytes> saved;
  for (const char* f : kFiles) {
    saved.push_back(Sd(f));
    fs::path gz = root_ / ("/media/card/jbu1/" + std::string(f) + ".gz");
    ASSERT_TRUE(fs::exists(gz)) << f;
    EXPECT_LT(fs::file_size(gz), saved.back().size()) << f;
    EXPECT_TRUE(Gunzip(gz) == saved.back()) << f << " does not unpack to the file";
  }
  EXPECT_EQ(saved[0][2161 + 50], 77);
  EXPECT_EQ(std::memcmp(saved[2].data() + 100, "backup", 6), 0);

  // The register changes and saves its files; the restore brings the backup back.
  SetParam(50, 1);
  DataOffset = 100;
  WriteData("CHANGE", 6);
  ASSERT_EQ(POS_Application(1), 1);
  std::ofstream(root_.sd() / "jpos.txt", std::ios::app) << "K;1;3;1;1;X\r\n";
  ASSERT_EQ(USB_Copy(7, 2), 0);
  for (std::size_t i = 0; i < std::size(kFiles); ++i)
    EXPECT_TRUE(Sd(kFiles[i]) == saved[i]) << kFiles[i] << " differs after the restore";
  // ... and the running register uses it.
  EXPECT_EQ(Param(50), 77);
  EXPECT_EQ(std::memcmp(MemPtr + 100, "backup", 6), 0);
  DataOffset = 200;
  WriteData("after", 5);
  ASSERT_EQ(POS_RamSave(), 1);
  EXPECT_EQ(std::memcmp(Sd("jpos.d00").data() + 200, "after", 5), 0) << "jpos.d00 not reopened";
}

TEST_F(UsbStick, FailuresChangeNothing) {
  ASSERT_EQ(USB_Copy(8, 2), 0);
  Bytes jap = Sd("jpos.jap"), j00 = Sd("jpos.j00");
  EXPECT_EQ(USB_Copy(7, 3), 2) << "an empty slot has no files";
  EXPECT_EQ(USB_Copy(7, 6), 3) << "slot 6 does not exist";
  // A damaged backup: one good file, one cut short.
  fs::create_directories(root_ / "/media/card/jbu2");
  fs::copy_file(root_ / "/media/card/jbu1/jpos.j00.gz", root_ / "/media/card/jbu2/jpos.j00.gz");
  Bytes gz = ReadFileBytes(root_ / "/media/card/jbu1/jpos.jap.gz");
  gz.resize(gz.size() / 2);
  std::ofstream(root_ / "/media/card/jbu2/jpos.jap.gz", std::ios::binary)
      .write(reinterpret_cast<const char*>(gz.data()), static_cast<std::streamsize>(gz.size()));
  SetParam(50, 9);
  ASSERT_EQ(POS_Application(3), 1);
  jap = Sd("jpos.jap");
  EXPECT_EQ(USB_Copy(7, 3), 3);
  EXPECT_TRUE(Sd("jpos.jap") == jap);
  EXPECT_TRUE(Sd("jpos.j00") == j00);
  EXPECT_EQ(Param(50), 9);
  for (const auto& e : fs::directory_iterator(root_.sd()))
    EXPECT_NE(e.path().extension(), ".restore") << "left behind: " << e.path();
  // Plain files that are not gzip are refused too.
  std::ofstream(root_ / "/media/card/jbu2/jpos.jap.gz", std::ios::trunc) << "not packed";
  fs::remove(root_ / "/media/card/jbu2/jpos.j00.gz");
  EXPECT_EQ(USB_Copy(7, 3), 3);
  EXPECT_TRUE(Sd("jpos.jap") == jap);

  Remove();
  EXPECT_EQ(USB_Copy(0, 0), 1);
  EXPECT_EQ(USB_Copy(8, 2), 1);
  EXPECT_EQ(USB_Copy(7, 2), 1);
}

// A power cut: the file step where it strikes stops the program by throwing this.
struct PowerCut {};
void cut() {
  throw PowerCut{};
}

// A restore cut at each of its file steps (as a power cut or a kill would stop it), then a
// start: the register's files are all the backup's or all as they were before, never some of
// each, and nothing unpacked is left beside them.
TEST_F(UsbStick, ARestoreStoppedAtAnyStepIsWholeOrNotAtAll) {
  SetParam(50, 77);
  ASSERT_EQ(POS_Application(1), 1);
  ASSERT_EQ(USB_Copy(8, 2), 0);
  std::vector<Bytes> backup;
  for (const char* f : kFiles) backup.push_back(Sd(f));
  SetParam(50, 1);
  DataOffset = 100;
  WriteData("CHANGE", 6);
  ASSERT_EQ(POS_Application(1), 1);
  std::ofstream(root_.sd() / "jpos.txt", std::ios::app) << "K;1;3;1;1;X\r\n";
  std::vector<Bytes> before;
  for (const char* f : kFiles) before.push_back(Sd(f));
  const auto put_before = [&] {
    HW_CloseMemories();
    for (std::size_t i = 0; i < std::size(kFiles); ++i)
      std::ofstream(root_.sd() / kFiles[i], std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(before[i].data()),
                 static_cast<std::streamsize>(before[i].size()));
    ASSERT_EQ(HW_HardInit(), 0);
  };
  const auto state = [&] {
    std::string old_files, new_files;
    for (std::size_t i = 0; i < std::size(kFiles); ++i) {
      const Bytes now = Sd(kFiles[i]);
      if (now != before[i]) old_files += std::string(" ") + kFiles[i];
      if (now != backup[i]) new_files += std::string(" ") + kFiles[i];
    }
    if (old_files.empty()) return std::string("old");
    if (new_files.empty()) return std::string("new");
    return "a mix: not old" + old_files + ", not new" + new_files;
  };

  bool renamed = false;
  // Cut at step 1, 2, ... until the restore runs past the cut to its end.
  for (long n = 1;; ++n) {
    SCOPED_TRACE("cut at step " + std::to_string(n));
    ASSERT_LT(n, 1000) << "the restore never ends";
    ASSERT_NO_FATAL_FAILURE(put_before());
    FileStepFaultAt(n, StepFault::Stop, cut);
    bool stopped = false;
    try {
      EXPECT_EQ(USB_Copy(7, 2), 0);
    } catch (const PowerCut&) {
      stopped = true;
    }
    FileStepFaultAt(0, StepFault::Fail);
    if (!stopped) {
      EXPECT_EQ(state(), "new");
      EXPECT_GT(n, 10) << "a restore takes more steps";
      break;
    }
    HW_CloseMemories();
    ASSERT_EQ(HW_HardInit(), 0);
    const std::string now = state();
    EXPECT_TRUE(now == "old" || now == "new") << now;
    // Once the restore was decided, it stays decided.
    if (now == "new") renamed = true;
    EXPECT_TRUE(now == "new" || !renamed) << "an earlier cut already gave the backup";
    EXPECT_EQ(Param(50), now == "new" ? 77 : 1) << "the running register reads the files";
    for (const auto& e : fs::directory_iterator(root_.sd()))
      EXPECT_EQ(e.path().string().find(".restore"), std::string::npos) << "left: " << e.path();
  }
  EXPECT_TRUE(renamed);
}

TEST_F(UsbStick, ExportFilesGoToTheRegistersFolder) {
  ASSERT_EQ(USB_Open("RUZ012_240305_140709.csv", 0), 1);
  EXPECT_EQ(USB_Write("a;b\r\n", 5), 5);
  EXPECT_EQ(USB_Write("c;d\r\n", 5), 5);
  EXPECT_EQ(BytesWritten, 10u);
  USB_Close();
  auto text = ReadFileBytes(root_ / "/media/card/ymt/RUZ012_240305_140709.csv");
  EXPECT_EQ(std::string(text.begin(), text.end()), "a;b\r\nc;d\r\n");
  EXPECT_EQ(USB_Write("x", 1), 0) << "closed";

  Write("/media/card/top.txt", "t");
  ASSERT_EQ(USB_Open("top.txt", 3), 1);  // mode 3: the stick's own folder, for reading
  USB_Close();
  EXPECT_EQ(USB_Open("missing.txt", 1), 0);
  EXPECT_EQ(USB_Open("../escape.csv", 0), 0);
  // The tax-audit export: a folder of its own below "gdpdu", a new one each time.
  for (const char* folder : {"X", "X_1"}) {
    ASSERT_EQ(USB_Open("\x01", 0), 1);
    EXPECT_EQ(USB_Write("h\r\n", 3), 3);
    USB_Close();
    int found = 0;
    for (const auto& e : fs::recursive_directory_iterator(root_ / "/media/card/gdpdu"))
      if (e.path().filename() == "E_Journal.csv" && e.path().parent_path().filename() == folder)
        ++found;
    EXPECT_EQ(found, 1) << folder;
  }
  Remove();
  EXPECT_EQ(USB_Open("R.csv", 0), 0);
}

}  // namespace
