// The exit codes of the register program as its parent process sees them, and what it
// saves on the way out (the stop signal's exit 0 is in start_test.cpp); an end whose save
// failed is never reported as a clean one.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "app/core/hw_mlinux.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"

namespace {

TEST(ExitCodes, TheParentSeesTheCodeAndThePendingChangeIsSaved) {
  for (int code : {0, 88, 90, 99}) {
    SCOPED_TRACE("exit code " + std::to_string(code));
    TempRoot root;
    WriteFactoryFiles(root);
    Program jpos(root, "jpos_exit", {std::to_string(code)});
    EXPECT_EQ(jpos.Wait(90000), code) << jpos.Log();
    auto d00 = ReadFileBytes(root.sd() / "jpos.d00");
    ASSERT_EQ(d00.size(), 8388608u);
    EXPECT_EQ(std::memcmp(d00.data() + 4096, "pending", 7), 0) << "data memory not saved";
    auto jap = ReadFileBytes(root.sd() / "jpos.jap");
    ASSERT_EQ(jap.size(), 5111u);
    EXPECT_EQ(jap[2161 + 100], 42) << "settings not saved";
  }
}

TEST(ExitCodes, AnEndWhoseSaveFailedIsNoCleanEnd) {
  // The card is full when the program ends: the pending change is lost, and an end that
  // would have been a clean one (0) says so; a restart or the service programs keep their
  // codes, which the parent acts on.
  struct Case {
    int asked, seen;
  };
  for (Case c : {Case{0, EXIT_SAVE_FAILED}, Case{88, 88}}) {
    SCOPED_TRACE("exit code " + std::to_string(c.asked));
    TempRoot root;
    WriteFactoryFiles(root);
    Program jpos(root, "jpos_exit", {std::to_string(c.asked), "full"});
    EXPECT_EQ(jpos.Wait(90000), c.seen) << jpos.Log();
    EXPECT_NE(jpos.Log().find("JPOS.JAP open error"), std::string::npos) << jpos.Log();
    auto d00 = ReadFileBytes(root.sd() / "jpos.d00");
    ASSERT_EQ(d00.size(), 8388608u);
    EXPECT_NE(std::memcmp(d00.data() + 4096, "pending", 7), 0);
  }
}

TEST(ExitCodes, AStartThatCannotLoadOrCreateItsFilesIsNoCleanEnd) {
  // A memory file that cannot be read or written (a folder in its place): the start ends at
  // once, and its status says that the register's data were not loaded or saved. A cold start
  // whose mark cannot be written alike.
  for (const char* in_the_way : {"jpos.jap", "jpos.d00", "jpos.jnl", "jpos.cold"}) {
    SCOPED_TRACE(in_the_way);
    TempRoot root;
    WriteFactoryFiles(root);
    std::filesystem::remove(root.sd() / in_the_way);
    std::filesystem::create_directories(root.sd() / in_the_way / "x");
    Program jpos(root, "jpos");
    EXPECT_EQ(jpos.Wait(90000), EXIT_SAVE_FAILED) << jpos.Log();
  }
}

}  // namespace
