// The report journal: appends up to its capacity, the text of a macro run held back until
// it is committed, reads from any offset of a line, clearing, and settings without a journal.
#include "app/reports/rjournal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "tests/support/fixtures.h"

namespace {

constexpr u32 BASE = 60000;

class RJournal : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    SetSize(1, 32);
  }
  static void SetSize(u32 size, u16 unit, u32 base = BASE) {
    AM_RJournalBase.set(base);
    AM_RJournalSize.set(size);
    AM_RJournalUnit.set(unit);
  }
  // Appends a line with its zero byte; the result of the append.
  static int Append(const std::string& line) {
    std::string text = line;
    text.push_back(0);
    return RW_RJournal(0, text.data(), static_cast<u32>(text.size()));
  }
  // The line read from `offset` (with its zero byte shown as '$').
  static std::string Read(u32 offset) {
    char buffer[RJ_LINE_MAX] = {};
    const int n = RW_RJournal(1, buffer, offset);
    std::string s(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
    for (char& c : s)
      if (c == 0) c = '$';
    return s;
  }
  static u32 Committed() { return LoadLe<u32>(MemPtr + BASE); }
  static u32 Pending() { return LoadLe<u32>(MemPtr + BASE + 4); }
};

// 32 bytes take two lines of 16; a byte more is refused and changes nothing.
TEST_F(RJournal, AnAppendUpToTheCapacityIsTakenOneByteMoreIsRefused) {
  ASSERT_EQ(Append(std::string(15, 'a')), 1);
  ASSERT_EQ(Append(std::string(15, 'b')), 1);  // ends exactly at the capacity
  EXPECT_EQ(Committed(), 32u);
  EXPECT_EQ(Pending(), 32u);
  EXPECT_EQ(RW_RJournal(2, nullptr, 0), 1);
  ASSERT_EQ(Append(std::string(15, 'a')), 1);
  const std::string before(reinterpret_cast<char*>(MemPtr + BASE), 8 + 32 + 1);
  EXPECT_EQ(Append(std::string(16, 'c')), 0);  // 17 bytes: one too many
  EXPECT_EQ(ErrorNumber.get(), ERR_RJOURNAL_FULL);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(MemPtr + BASE), 8 + 32 + 1), before);
  EXPECT_EQ(Read(0), std::string(15, 'a') + "$");
  EXPECT_EQ(Read(16), "");
}

// A macro run appends behind the pending length; what it wrote is read only once committed.
TEST_F(RJournal, TextOfAMacroRunIsReadOnlyWhenCommitted) {
  ASSERT_EQ(Append("Z1"), 1);
  WM_ReportMode.set('M');
  ASSERT_EQ(Append("M1"), 1);
  ASSERT_EQ(Append("M2"), 1);
  EXPECT_EQ(Committed(), 3u);
  EXPECT_EQ(Pending(), 9u);
  EXPECT_EQ(Read(0), "Z1$");
  EXPECT_EQ(Read(3), "");
  EXPECT_EQ(RW_RJournal(3, nullptr, 0), 1);
  EXPECT_EQ(Read(3), "M1$");
  EXPECT_EQ(Read(6), "M2$");
  // The pending text counts against the capacity.
  EXPECT_EQ(Append(std::string(23, 'x')), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_RJOURNAL_FULL);
}

// A read takes one line, from any offset inside it, at most 512 characters at a time.
TEST_F(RJournal, AReadTakesTheRestOfTheLine) {
  SetSize(4, 512);
  ASSERT_EQ(Append("hello"), 1);
  ASSERT_EQ(Append("world"), 1);
  const std::string longer(700, 'L');
  ASSERT_EQ(Append(longer), 1);
  struct Case {
    u32 offset;
    std::string line;
  } cases[] = {
      {0, "hello$"},
      {2, "llo$"},
      {5, "$"},
      {6, "world$"},
      {12, std::string(512, 'L')},
      {524, std::string(188, 'L') + "$"},
      {713, ""},
      {5000, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.offset), c.line) << c.offset;
}

TEST_F(RJournal, ClearingAndSettingsWithoutAJournal) {
  ASSERT_EQ(Append("line"), 1);
  EXPECT_EQ(RW_RJournal(2, nullptr, 0), 1);
  EXPECT_EQ(Committed(), 0u);
  EXPECT_EQ(Pending(), 0u);
  EXPECT_EQ(Read(0), "");

  // A capacity beyond the end of the data memory ends there.
  SetSize(1, 64, DATA_MEM_SIZE - RJ_HEADER_SIZE - 16);
  EXPECT_EQ(Append(std::string(15, 'a')), 1);
  EXPECT_EQ(Append(""), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_RJOURNAL_FULL);

  SetSize(0, 64);
  for (int mode : {0, 1, 2, 3}) {
    char buffer[RJ_LINE_MAX] = "x";
    EXPECT_EQ(RW_RJournal(mode, buffer, 1), 0) << mode;
  }
  ErrorNumber.set(0);
  GetRJournal('X');
  EXPECT_EQ(ErrorNumber.get(), ERR_UNKNOWN_REPORT);
}

}  // namespace
