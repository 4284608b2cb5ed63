// Files written whole, unless they already hold the bytes: a file that holds them is not
// touched (no write, no sync, no rename: the same file), any other is replaced whole.
#include "common/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "common/file_steps.h"
#include "tests/support/fixtures.h"

namespace {

std::string Held(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ino_t Inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(WholeFile, AFileIsRewrittenOnlyWhenItsBytesDiffer) {
  struct Case {
    const char* name;
    std::optional<std::string> held;  // none: no file
    std::string wanted;
    bool written;
  } cases[] = {
      {"the same bytes", std::string("-3600\n"), "-3600\n", false},
      {"both empty", std::string(), "", false},
      {"one byte differs", std::string("-3600\n"), "-3601\n", true},
      {"the file is longer", std::string("-3600\n\n"), "-3600\n", true},
      {"the file is shorter", std::string("-3600"), "-3600\n", true},
      {"an empty file", std::string(), "0\n", true},
      {"emptied", std::string("0\n"), "", true},
      {"no file", std::nullopt, "0\n", true},
  };
  TempRoot root;
  const std::string path = (root / "/held.txt").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(path.c_str());
    if (c.held) std::ofstream(path, std::ios::binary) << *c.held;
    const ino_t before = Inode(path);
    FileStepFaultAt(0, StepFault::Fail);  // restarts the count of steps
    ASSERT_TRUE(WriteWholeFileUnlessSame(path, c.wanted.data(), c.wanted.size()));
    EXPECT_EQ(Held(path), c.wanted);
    EXPECT_EQ(FileStepCount() != 0, c.written);
    EXPECT_EQ(Inode(path) != before, c.written);
  }
}

}  // namespace
