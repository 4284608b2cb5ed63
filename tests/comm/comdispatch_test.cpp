// The PC-link record dispatcher in the test process: the login gate, the record types and
// their answers, the commands, the data-memory block, the remote keyboard, and what a
// record leaves behind on the register (its error, the busy window).
#include "app/comm/comdispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/comm/comdispatch.h"
#include "app/comm/comrecord.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/defaults.h"
#include "app/core/lx_vga.h"
#include "app/core/options.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/keywork.h"
#include "app/files/clerk.h"
#include "app/files/plu.h"
#include "app/handheld/handheld.h"
#include "tests/support/pclink_line.h"

namespace {

constexpr u8 ACK = 0x06;

class Dispatch : public PcLineTest {
 protected:
  void SetUp() override {
    PcLineTest::SetUp();
    HoldLine();
    VGA.width = 1024;
    VGA.height = 768;
  }
  // Serves one record as the PC link received it; the records the register answered.
  static std::vector<Octets> Serve(const Octets& record) {
    WM_ComData.fill(0);
    if (!record.empty()) std::memcpy(WM_ComData.ptr(), record.data(), record.size());
    WM_ComLength.set(static_cast<u16>(record.size()));
    ProcessRecord();
    return Records(Ring(1));
  }
  static std::vector<Octets> Serve(const std::string& record) { return Serve(BytesOf(record)); }
  static std::vector<Octets> Answer(u8 status) { return {{ACK, status}}; }
};

// What the keys typed into the entry (right-aligned in E_Buf).
std::string EntryText() {
  const u8 n = WM_EntryLen.get();
  const char* e = reinterpret_cast<const char*>(E_Buf.ptr());
  return n <= E_Buf.size ? std::string(e + E_Buf.size - n, n) : std::string();
}

// The "B" record: direction, u32 offset and u16 length high byte first, then the data.
Octets Block(char direction, u32 offset, u16 length, const Octets& data = {}) {
  Octets r = {'B',
              static_cast<u8>(direction),
              static_cast<u8>(offset >> 24),
              static_cast<u8>(offset >> 16),
              static_cast<u8>(offset >> 8),
              static_cast<u8>(offset),
              static_cast<u8>(length >> 8),
              static_cast<u8>(length)};
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

TEST_F(Dispatch, WithAPasswordOnlyTheLoginPassesUntilThePcHasLoggedIn) {
  AM_SysPassword.set(1234);
  for (const char* record : {"U5;", "CV", "M", "T120000"})
    EXPECT_EQ(Serve(record), Answer(58)) << record;
  EXPECT_EQ(Serve("LI999"), Answer(58));
  EXPECT_EQ(Serve("LI1234"), Answer(0));
  EXPECT_EQ(Serve("U5;"), Answer(0));
  EXPECT_EQ(Serve("LO"), Answer(0));
  EXPECT_EQ(Serve("U5;"), Answer(58));

  // Without a password only the code 0 logs in.
  AM_SysPassword.set(0);
  EXPECT_EQ(Serve("LI0"), Answer(0));
  EXPECT_EQ(Serve("LI5"), Answer(6));
}

TEST_F(Dispatch, EachTypeGetsItsAnswer) {
  const Octets size = {0x00, 0x80, 0x00, 0x00, 'K', 10};
  auto with = [](Octets head, const Octets& tail, u8 code) {
    head.insert(head.end(), tail.begin(), tail.end());
    head.push_back(code);
    return std::vector<Octets>{head};
  };
  EXPECT_EQ(Serve("CV"), with({'C', 'V'}, size, 1));
  const struct {
    u16 width, height;
    u8 code;
  } screens[] = {{1024, 768, 1}, {1024, 600, 2}, {800, 600, 0}, {1280, 768, 0}};
  for (const auto& s : screens) {
    VGA.width = s.width;
    VGA.height = s.height;
    EXPECT_EQ(Serve("CV"), with({'C', 'V'}, size, s.code)) << s.width << "x" << s.height;
  }
  // The PLU code index: its size high byte first, or a job on it, answered after the job.
  const u32 plus = CheckPluIndex(2);
  EXPECT_EQ(Serve("CPR"), with({'C', 'P'},
                               {static_cast<u8>(plus >> 24), static_cast<u8>(plus >> 16),
                                static_cast<u8>(plus >> 8)},
                               static_cast<u8>(plus)));
  EXPECT_EQ(Serve("CPB"), Answer(0));
  EXPECT_EQ(Serve("CZ"), std::vector<Octets>{{0x04}});
  EXPECT_TRUE(Serve("M").empty());
  EXPECT_TRUE(Serve("Q").empty());
  EXPECT_TRUE(Serve(Octets{}).empty());
  EXPECT_EQ(Serve("T25000001012025"), Answer(ERR_INVALID_TIME));
  EXPECT_EQ(Serve("T12000032012025"), Answer(ERR_INVALID_DATE));
  EXPECT_EQ(Serve("T120000010120"), Answer(ERR_INVALID_DATE));  // the year cut short

  // The release: the size, the release text in 16 places from byte 48, 128 from byte 96.
  const std::vector<Octets> hello = Serve("CH");
  ASSERT_EQ(hello.size(), 1u);
  ASSERT_EQ(hello[0].size(), 128u);
  EXPECT_EQ(Octets(hello[0].begin(), hello[0].begin() + 6), (Octets{'C', 'H', 0, 0x80, 0, 0}));
  EXPECT_EQ(std::string(hello[0].begin() + 48, hello[0].begin() + 65),
            std::string("JA191024CZ      \0", 17));
  EXPECT_EQ(std::string(hello[0].begin() + 96, hello[0].begin() + 101), std::string("\0\0"
                                                                                    "128",
                                                                                    5));
}

TEST_F(Dispatch, DataMemoryBlocksStayInsideTheDataMemoryAndTheRecord) {
  Octets data;
  for (u8 i = 1; i <= 16; ++i) data.push_back(i);
  EXPECT_EQ(Serve(Block('W', 4096, 16, data)), Answer(0));
  EXPECT_EQ(Octets(MemPtr + 4096, MemPtr + 4112), data);
  EXPECT_EQ(POS_Update, 0);  // saved before the answer
  EXPECT_EQ(Serve(Block('R', 4096, 16)), std::vector<Octets>{Block('R', 4096, 16, data)});
  EXPECT_EQ(Serve(Block('R', DATA_MEM_SIZE, 0)), std::vector<Octets>{Block('R', DATA_MEM_SIZE, 0)});

  const struct {
    const char* what;
    Octets record;
  } refused[] = {
      {"537 bytes", Block('R', 0, 537)},
      {"past the end", Block('R', DATA_MEM_SIZE - 8, 16)},
      {"far past the end", Block('R', 0xFFFFFFF0u, 32)},
      {"a write with fewer bytes than it names", Block('W', 8192, 16, {1, 2, 3})},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(Serve(r.record), Answer(6));
  }
  EXPECT_EQ(MemPtr[8192], 0);
}

TEST_F(Dispatch, TheMemoryClearKeepsThePcLoggedIn) {
  AM_SysPassword.set(77);
  EXPECT_EQ(Serve("LI77"), Answer(0));
  MemPtr[1000] = 0x55;
  POS_Update = 0;
  const Octets cleared = {'P', 'C', 0x00, 0x80, 0x00, 0x00, 'K', 10, 1};
  EXPECT_EQ(Serve("CC"), std::vector<Octets>{cleared});
  EXPECT_EQ(MemPtr[1000], 0);
  EXPECT_EQ(POS_Update, 0);  // the cleared memory was saved before the answer
  EXPECT_EQ(WM_CommandMark.get(), 255);
  EXPECT_EQ(Serve("CV").size(), 1u);  // still logged in: answered, not refused
  EXPECT_EQ(Serve("CV")[0][0], 'C');
}

TEST_F(Dispatch, ARecordLeavesTheRegistersErrorAndShowsTheBusyWindowAgain) {
  ErrorNumber.set(ERROR_SHOWN | 5);
  EXPECT_EQ(Serve("T99"), Answer(ERR_INVALID_TIME));
  EXPECT_EQ(ErrorNumber.get(), 5);  // the register's own error again, to be shown again

  // "KB" asks for the busy window, "KR" ends it; a record served meanwhile shows it again.
  ErrorNumber.set(0);
  EXPECT_EQ(Serve("CKB"), Answer(0));
  EXPECT_EQ(WM_Warning.get(), 1);
  WM_Warning.set(2);  // shown by the main loop
  Serve("CV");
  EXPECT_EQ(WM_Warning.get(), 1);
  WM_Warning.set(2);
  SetOption(OPT_MESSAGE_WINDOW, true);  // a message window stays shown
  Serve("CV");
  EXPECT_EQ(WM_Warning.get(), 2);
  EXPECT_EQ(Serve("CKR"), Answer(0));
  EXPECT_EQ(WM_Warning.get(), 3);
}

// A question answered in the middle of another record's job (from the PC link's other port)
// leaves that job's state alone: the report text gathered for a block, the error, the data
// cursor, the command log's mark and the busy window. Any other record is left unanswered.
TEST_F(Dispatch, AQuestionIsAnsweredWithoutTouchingTheJobInWork) {
  SetOption(OPT_BLOCK_MODE, true);
  SetOption(OPT_COMMAND_LOG, true);
  const struct {
    Octets record;
    bool answered;
  } cases[] = {
      {BytesOf("CV"), true},      {BytesOf("CH"), true},     {BytesOf("CPR"), true},
      {Block('R', 100, 4), true}, {BytesOf("C"), false},     {BytesOf("CC"), false},
      {BytesOf("CPB"), false},    {BytesOf("U5;1"), false},  {Block('W', 100, 1, {7}), false},
      {BytesOf("LI0"), false},    {BytesOf("#00CV"), false}, {BytesOf("R1"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.record.begin(), c.record.end()));
    WM_ComData.fill(0);
    std::memcpy(WM_ComData.ptr(), "TEXT", 4);
    WM_ComLength.set(4);
    RW_BlockBuf(0, nullptr);
    RW_BlockBuf(1, nullptr);  // a report's text waiting for its block
    ErrorNumber.set(ERROR_SHOWN | 5);
    WM_CommandMark.set(1);
    WM_Warning.set(2);
    DataOffset = 4711;
    const u8 at_100 = MemPtr[100];
    WM_ComData.fill(0);
    std::memcpy(WM_ComData.ptr(), c.record.data(), c.record.size());
    WM_ComLength.set(static_cast<u16>(c.record.size()));
    EXPECT_EQ(AnswerQuery(), c.answered ? 1 : 0);
    EXPECT_EQ(Records(Ring(1)).size(), c.answered ? 1u : 0u);
    EXPECT_EQ(RW_BlockBuf(2, nullptr), 4);
    EXPECT_EQ(ErrorNumber.get(), ERROR_SHOWN | 5);
    EXPECT_EQ(WM_CommandMark.get(), 1);
    EXPECT_EQ(WM_Warning.get(), 2);
    EXPECT_EQ(DataOffset, 4711u);
    EXPECT_EQ(MemPtr[100], at_100);
  }
}

TEST_F(Dispatch, TheRemoteKeyboardRunsKeysUntilAnErrorAndAnswersItsStatus) {
  const struct {
    const char* what;
    const char* record;
    void (*set)();
    u8 status;
    const char* entry;  // what the keys typed
  } cases[] = {
      {"a first code 0 runs nothing", "U5;0;49;", [] {}, 0, ""},
      {"digits", "U5;49;50;", [] {}, 0, "12"},
      {"an invalid field ends the list", "U5;49;x;50;", [] {}, 0, "1"},
      {"a code above 65535 ends it", "U5;49;70000;50;", [] {}, 0, "1"},
      {"a lock code in a sale: error 1", "U5;49;252;50;", [] { WM_TransState.set(1); }, 1, "1"},
      {"a paper end after a key", "U5;49;50;", [] { WM_PaperProblem.set(0x20); }, 31, "1"},
      {"the slip before the logging", "U5;49;", [] { WM_PaperProblem.set(0x8040); }, 33, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearEntry();
    WM_TransState.set(0);
    WM_PaperProblem.set(0);
    c.set();
    EXPECT_EQ(Serve(c.record), Answer(c.status));
    EXPECT_EQ(EntryText(), c.entry);
  }
  // Quiet (the programming jobs of the SD card and USB stick): no answer.
  WM_ComData.fill(0);
  std::memcpy(WM_ComData.ptr(), "U5;49;", 6);
  ProcessUpLoad(1);
  EXPECT_TRUE(Ring(1).empty());
}

// Keys of the remote keyboard are operator input: each starts the idle count again. They do
// not run while a handheld's turn or another key's work is in progress (a wait inside it may
// serve the PC link), nor behind an error pending before them; the answer then says why
// instead of "done". A programming job of the card or stick (quiet) runs the key records of
// its own file inside the key that started it.
TEST_F(Dispatch, TheRemoteKeyboardCountsAsInputAndTellsWhenItRanNothing) {
  const struct {
    const char* what;
    bool turn;
    bool key_work;
    int quiet;
    u16 error;
    u8 status;
    const char* entry;
  } cases[] = {
      {"keys run", false, false, 0, 0, 0, "1"},
      {"inside a handheld's turn: busy", true, false, 0, 0, ERR_SYSTEM_BUSY, ""},
      {"inside another key's work: busy", false, true, 0, 0, ERR_SYSTEM_BUSY, ""},
      {"a job's own keys inside its key run", false, true, 1, 0, 0, "1"},
      {"behind a pending error: that error", false, false, 0, ERR_INVALID_ENTRY,
       ERR_INVALID_ENTRY, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearEntry();
    WM_InputMode.set(600);
    ErrorNumber.set(c.error);
    WM_ComData.fill(0);
    std::memcpy(WM_ComData.ptr(), "U5;49;", 6);
    WM_ComLength.set(6);
    {
      std::optional<HandheldTurn> turn;
      if (c.turn) turn.emplace();
      std::optional<KeyWork> work;
      if (c.key_work) work.emplace();
      EXPECT_EQ(ProcessUpLoad(c.quiet), c.status == 0 ? 1 : 0);
    }
    if (c.quiet == 0)
      EXPECT_EQ(Records(Ring(1)), Answer(c.status));
    else
      EXPECT_TRUE(Ring(1).empty());
    EXPECT_EQ(EntryText(), c.entry);
    EXPECT_EQ(WM_InputMode.get() == 0, *c.entry != 0) << "only keys that ran are input";
  }
  ErrorNumber.set(0);
}

// The lock codes of the remote keyboard: 250-255 turn the mode lock to L, R, X, Z, M and P;
// 230-249 work the clerk lock (231-249 put the key of clerk 1-19 in, 230 takes it out).
TEST_F(Dispatch, TheRemoteKeyboardTurnsTheLocks) {
  AM_ClerkCount.set(LoadLe<u16>(DefApp + AM_DESC_CLERKS));
  InitClerk();
  LockPosition.set(LOCK_R);
  EXPECT_EQ(Serve("U5;253;"), Answer(0));
  EXPECT_EQ(LockPosition.get(), LOCK_Z);
  EXPECT_EQ(Serve("U5;251;"), Answer(0));
  EXPECT_EQ(LockPosition.get(), LOCK_R);
  EXPECT_EQ(Serve("U5;233;"), Answer(0));
  EXPECT_EQ(WM_ClerkNo.get(), 3);
  EXPECT_EQ(WM_ClerkSignOn.get(), 3);
  EXPECT_EQ(Serve("U5;230;"), Answer(0));
  EXPECT_EQ(WM_ClerkSignOn.get(), 0);
}

}  // namespace
