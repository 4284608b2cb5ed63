// The update menu's file work in-process: the factory-default file of each screen class and
// language, the search for exactly one container, copies that replace their target whole
// with its mode and time stamps, and emptying a folder that touches nothing but its files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "service/dv_update.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace dvs;

TEST(UpdateFiles, FactoryDefaultFileByClassAndLanguage) {
  struct Case {
    int screen;
    bool fiscal;
    int language;
    const char* file;
  } const cases[] = {
      {8, false, 0, "dalvex8gb.dvz"},
      {8, false, 5, "dalvex8cz.dvz"},
      {8, true, 4, "dalvex8as.dvz"},
      {10, false, 0, "dalvex10gb.dvz"},
      {10, false, 1, "dalvex10d.dvz"},
      {10, false, 5, ""},  // no Czech table
      {12, false, 3, "dalvex12f.dvz"},
      {15, false, 6, "dalvex15se.dvz"},
      {15, false, 2, "dalvex15e.dvz"},
      {10, true, 0, "dalvex10gr.dvz"},
      {10, true, 1, "dalvex10pan.dvz"},
      {10, true, 2, ""},
      {12, true, 0, "dalvex12gb.dvz"},
      {7, false, 0, ""},
      {9, false, 0, ""},
      {10, false, 7, ""},
      {10, false, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.screen << " " << c.fiscal << " " << c.language);
    EXPECT_STREQ(DV_Default_File(c.screen, c.fiscal, c.language), c.file);
  }
}

TEST(UpdateFiles, OnlyASingleContainerIsFound) {
  TempRoot root;
  struct Case {
    const char* name;
    std::vector<std::string> files;  // below /media/sda1/; a name ending in '/' a folder
    int kind;                        // 0 "*.dvu", 1 "*.dvz"
    const char* found;
  } const cases[] = {
      {"One", {"u.dvu", "notes.txt"}, 0, "/media/sda1/u.dvu"},
      {"TheOtherKind", {"u.dvu", "l.dvz"}, 1, "/media/sda1/l.dvz"},
      {"Two", {"a.dvu", "b.dvu"}, 0, nullptr},
      {"None", {"a.dvz"}, 0, nullptr},
      {"AFolderIsNone", {"a.dvu/"}, 0, nullptr},
      {"HiddenIsNone", {".a.dvu"}, 0, nullptr},
      {"NoFolder", {}, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root / "/media/sda1");
    for (const std::string& f : c.files) {
      if (f.back() == '/')
        fs::create_directories(root / ("/media/sda1/" + f));
      else
        WriteFileText(root / ("/media/sda1/" + f), "x");
    }
    char result[256] = {};
    EXPECT_EQ(DV_Check_For_Update(result, sizeof result, "/media/sda1/", c.kind),
              c.found != nullptr ? 1 : 0);
    if (c.found != nullptr) {
      EXPECT_STREQ(result, c.found);
    }
  }
}

TEST(UpdateFiles, ACopyReplacesItsTargetWholeWithModeAndTimes) {
  TempRoot root;
  WriteFileText(root / "/src/prog", "new");
  struct timespec times[2] = {{1000000000, 0}, {1200000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root / "/src/prog").c_str(), times, 0), 0);
  WriteFileText(root / "/dst/prog", "old");
  ASSERT_TRUE(DV_Copy_File("/src/prog", "/dst/prog", 0755));
  struct stat st {};
  ASSERT_EQ(::stat((root / "/dst/prog").c_str(), &st), 0);
  EXPECT_EQ(ReadFileText(root / "/dst/prog"), "new");
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
  EXPECT_FALSE(fs::exists(root / "/dst/prog.new"));
  // A missing source, or a folder that is not there, leaves everything as it was.
  EXPECT_FALSE(DV_Copy_File("/src/missing", "/dst/prog", 0644));
  EXPECT_FALSE(DV_Copy_File("/src/prog", "/nowhere/prog", 0644));
  EXPECT_EQ(ReadFileText(root / "/dst/prog"), "new");
  EXPECT_FALSE(fs::exists(root / "/dst/prog.new"));
}

TEST(UpdateFiles, EmptyingAFolderDeletesOnlyItsFiles) {
  TempRoot root;
  const fs::path home = root / "/home/root";
  WriteFileText(home / "keep.txt", "kept");
  WriteFileText(home / "download/a.dvu", "a");
  WriteFileText(home / "download/b", "b");
  WriteFileText(home / "download/sub/c", "c");
  // The current folder is the one a failed "cd" would leave.
  fs::current_path(home);
  EXPECT_EQ(DV_Delete_Folder_Files(""), 0);
  EXPECT_EQ(DV_Delete_Folder_Files("/home/root/missing/"), 0);
  EXPECT_EQ(DV_Delete_Folder_Files("/home/root/download"), 2);
  EXPECT_TRUE(fs::exists(home / "keep.txt"));
  EXPECT_TRUE(fs::exists(home / "download/sub/c"));
  EXPECT_FALSE(fs::exists(home / "download/a.dvu"));
  EXPECT_FALSE(fs::exists(home / "download/b"));
}

// An update's program or script reports its exit status; one that hangs is killed at its
// time limit instead of holding the service program for good.
TEST(UpdateFiles, AScriptIsWaitedForUpToItsTimeLimit) {
  TempRoot root;
  fs::create_directories(root / "/home/root");
  EXPECT_EQ(DV_Run_Shell("exit 3"), 3);
  // Run to its end, the sleep would exit with 0.
  EXPECT_EQ(DV_Run_Shell("exec sleep 60", 200), -1);
}

}  // namespace
