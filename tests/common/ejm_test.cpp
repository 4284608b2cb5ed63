// The journal-memory file interface: requests to the module as the line sees them (pieces,
// resend on NAK, no retry on a bad CRC, an end when it stays silent, answers that lie about
// their length), and local drives (handles, names that climb out, listings).
#include "common/ejm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/dle_frame.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// An in-process module: decodes each request frame and answers through `answer`.
struct FakeModule {
  // fake_write adds the request here before it calls answer, so an answer can tell a first send
  // from a resend by the size of this list.
  std::vector<Bytes> requests;  // decoded requests in order
  std::deque<std::uint8_t> to_register;
  std::function<void(const Bytes&, FakeModule&)> answer;
  // Simulated milliseconds. Nothing but fake_wait moves it, so a time-out of many seconds passes
  // without any real waiting.
  std::uint32_t clock = 0;

  void send_record(const Bytes& record) {
    for (std::uint8_t b : DleFrame(record.data(), record.size(), true)) to_register.push_back(b);
  }
  void send_raw(const Bytes& bytes) {
    for (std::uint8_t b : bytes) to_register.push_back(b);
  }
};

// The functions in kLine are plain function pointers with no context argument, so they reach the
// current test's module through this global. SetUp points it at the fixture's member and TearDown
// clears it.
FakeModule* fake = nullptr;
// Must hold the longest decoded request of these tests: a write of 8 header bytes and 512 data
// bytes, 520 in all.
std::uint8_t rx[600];
DleReceiver rx_frames(rx, sizeof rx, true, 0);

// Plays the module's side of the line. The answer is produced inside the write call, so its bytes
// are already queued when the register starts to read.
int fake_write(int, const std::uint8_t* data, int length) {
  for (int i = 0; i < length; ++i)
    if (rx_frames.Feed(data[i]) == DleReceiver::Event::Record) {
      // A copy is taken because rx is reused for the next frame.
      Bytes req(rx, rx + rx_frames.length());
      fake->requests.push_back(req);
      if (fake->answer) fake->answer(req, *fake);
    }
  return length;
}
int fake_read(int) {
  // -1 means that no byte is waiting. It cannot be confused with data, which comes back as 0 to
  // 255.
  if (fake->to_register.empty()) return -1;
  int c = fake->to_register.front();
  fake->to_register.pop_front();
  return c;
}
std::uint32_t fake_now() {
  return fake->clock;
}
void fake_wait(int ms) {
  fake->clock += static_cast<std::uint32_t>(ms);
}
const EjmLine kLine{fake_write, fake_read, nullptr, nullptr, fake_now, fake_wait};

Bytes ack(Bytes tail = {}) {
  Bytes r;
  r.push_back(ACK);
  for (std::uint8_t b : tail) r.push_back(b);
  return r;
}

// The request must have at least two bytes, as its command letters are read without a length
// check.
std::string letters(const Bytes& req) {
  return std::string(req.begin(), req.begin() + 2);
}

// The answers of a healthy module: a fixed length per command.
void healthy(const Bytes& req, FakeModule& m) {
  std::string c = letters(req);
  if (c == "MI") {
    Bytes r(17, 0);
    r[0] = ACK;
    r[2] = 20;
    // This byte is what EJM_Get_Version reports; the info answer test below puts 16 here and gets
    // 16 back.
    r[9] = 12;
    m.send_record(r);
  } else if (c == "EO") {
    // The byte after ACK is the handle, so EJM_FileOpen returns the character '7', not the number
    // 7.
    m.send_record(ack({'7'}));
  } else if (c == "EW") {
    // The answer is ACK, a zero, then a 16-bit count of bytes written. The count echoes the 32-bit
    // length at offset 4 of the request, so every piece is reported as written in full.
    Bytes r = ack({0, 0, 0});
    LIB_Put_Word_To_Buffer(r.data() + 2,
                           static_cast<std::uint16_t>(LIB_Get_Long_From_Buffer(req.data() + 4)));
    m.send_record(r);
  } else {
    m.send_record(ack({0}));
  }
}

class JournalModule : public ::testing::Test {
 protected:
  FakeModule m;
  void SetUp() override {
    fake = &m;
    rx_frames.Reset();
    EJM_SetLine(&kLine);
    EJM_SetProfile(EjmProfile{});
    EJM_init();
    // Has to be in place before the drive is chosen, because EJM_Set_Drive asks the module for its
    // information and fails without a proper answer.
    m.answer = healthy;
    EJM_Set_ComPort(3);
    ASSERT_EQ(EJM_Set_Drive(EJM_DRIVE_MODULE), EJM_DRIVE_MODULE);
    // Forgets the requests of the set-up, so that a test counts just its own.
    m.requests.clear();
  }
  void TearDown() override {
    EJM_init();
    // The line is taken away before fake becomes null, since the line's functions use that pointer
    // unchecked.
    EJM_SetLine(nullptr);
    fake = nullptr;
  }
};

TEST_F(JournalModule, WritesGoInPiecesOf512AndTheRest) {
  Bytes data(1000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  int h = EJM_FileOpen("JJOURNAL.TXT", 'a');
  ASSERT_EQ(h, '7');
  EXPECT_EQ(EJM_FileWrite(h, data.data(), 1000), 1000);
  // One open and two writes: 1000 bytes go as 512 and 488.
  ASSERT_EQ(m.requests.size(), 3u);
  EXPECT_EQ(letters(m.requests[1]), "EW");
  EXPECT_EQ(LIB_Get_Long_From_Buffer(m.requests[1].data() + 4), 512u);
  EXPECT_EQ(m.requests[1].size(), 8u + 512);
  EXPECT_EQ(LIB_Get_Long_From_Buffer(m.requests[2].data() + 4), 488u);
  EXPECT_EQ(Bytes(m.requests[2].begin() + 8, m.requests[2].end()),
            Bytes(data.begin() + 512, data.end()));
}

TEST_F(JournalModule, AFullMediumStillCountsTheBytesOfItsLastPiece) {
  m.answer = [](const Bytes& req, FakeModule& f) {
    if (letters(req) == "EW")
      f.send_record({NAK, EJM_ERR_FULL, 100, 0});
    else
      healthy(req, f);
  };
  Bytes data(1000, 1);
  // The first piece of 512 is refused with a count of 100, so the result is 100 and the remaining
  // 488 bytes are never sent.
  EXPECT_EQ(EJM_FileWrite('7', data.data(), 1000), 100);
  EXPECT_EQ(EJM_Get_Last_Error(), EJM_ERR_FULL);
  EXPECT_EQ(m.requests.size(), 1u);
}

TEST_F(JournalModule, FailuresEndTheRequest) {
  struct Case {
    const char* name;
    std::function<void(const Bytes&, FakeModule&)> answer;
    std::size_t sends;  // frames the register sent for one request
    int last_error;
  } cases[] = {
      {"NAK asks once for a resend, then an answer",
       [](const Bytes&, FakeModule& f) {
         // The request being answered is already in the list, so a size of 1 means the first send.
         if (f.requests.size() == 1)
           f.send_raw({DLE, NAK});
         else
           f.send_record(ack({0}));
       },
       2, 0},
      {"NAK twice gives up",
       [](const Bytes&, FakeModule& f) {
         f.send_raw({DLE, NAK});
       },
       2, EJM_NO_ANSWER},
      {"a bad CRC fails at once",
       [](const Bytes&, FakeModule& f) {
         Bytes fr = DleFrame(Bytes{ACK, 0}.data(), 2, true);
         // Flipping one bit at the end of the frame spoils the CRC and leaves the data bytes as
         // they were.
         fr.back() ^= 1;
         f.send_raw(fr);
       },
       1, EJM_NO_ANSWER},
      {"a run count of 0 drops the frame",
       [](const Bytes&, FakeModule& f) {
         Bytes fr = DleFrame(Bytes{ACK, 0}.data(), 2, true);
         fr[4] = 0;  // the count after the 0x00 data byte
         f.send_raw(fr);
       },
       1, EJM_NO_ANSWER},
      {"silence ends at the time-out", [](const Bytes&, FakeModule&) {}, 1, EJM_NO_ANSWER},
      {"line noise", [](const Bytes&, FakeModule& f) { f.send_raw(Bytes(20, 'x')); }, 1,
       EJM_NO_ANSWER},
      {"an answer longer than the buffer",
       [](const Bytes&, FakeModule& f) {
         Bytes big(600, 'a');
         big[0] = ACK;
         f.send_record(big);
       },
       1, EJM_NO_ANSWER},
      {"the module's own error",
       [](const Bytes&, FakeModule& f) {
         // A NAK inside a framed record is a final answer whose second byte becomes the last
         // error. The bare DLE NAK of the cases above asks for the frame again instead.
         f.send_record({NAK, 33});
       },
       1, 33},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m.requests.clear();
    // Drops bytes the previous case left unread, such as line noise, which would otherwise come
    // before this case's answer.
    m.to_register.clear();
    m.answer = c.answer;
    const std::uint32_t before = m.clock;
    int ok = EJM_FileSeek('7', 5);
    EXPECT_EQ(ok, c.last_error == 0 ? 1 : 0);
    EXPECT_EQ(m.requests.size(), c.sends);
    EXPECT_EQ(EJM_Get_Last_Error(), c.last_error);
    // The limit is 20010 ms of simulated time, which also covers the cases with two sends.
    EXPECT_LE(m.clock - before, 2u * 10 * 1000 + 10);  // every wait ends
  }
}

TEST_F(JournalModule, AReadTrustsNoCountBeyondTheAnswerOrTheRequest) {
  m.answer = [](const Bytes& req, FakeModule& f) {
    if (letters(req) != "ER") return healthy(req, f);
    // Claims 500 bytes but carries 10.
    Bytes r;
    // The count is low byte first: 0xF4, 0x01 is 0x01F4, or 500.
    for (std::uint8_t b :
         {std::uint8_t{ACK}, std::uint8_t{0}, std::uint8_t{0xF4}, std::uint8_t{0x01}})
      r.push_back(b);
    for (int i = 0; i < 10; ++i) r.push_back('z');
    f.send_record(r);
  };
  std::uint8_t buf[600];
  std::memset(buf, 0, sizeof buf);
  // Of the 500 bytes claimed, 300 asked for and 10 carried, the smallest number wins. The buffer
  // was zeroed, so buf[10] shows that nothing was stored behind the tenth byte.
  EXPECT_EQ(EJM_FileRead('7', buf, 300), 10);
  EXPECT_EQ(buf[9], 'z');
  EXPECT_EQ(buf[10], 0);
}

TEST_F(JournalModule, RestrictedMediumAndTypeFromTheInfoAnswer) {
  m.answer = [](const Bytes& req, FakeModule& f) {
    if (letters(req) != "MI") return healthy(req, f);
    Bytes r(17, 0);
    r[0] = ACK;
    r[2] = 20;
    r[9] = 16;
    // This byte and the 16 above are all that differs from the healthy answer, and the drive now
    // comes back as 136 instead of EJM_DRIVE_MODULE.
    r[13] = 1;
    f.send_record(r);
  };
  EXPECT_EQ(EJM_Set_Drive(EJM_DRIVE_MODULE), 136);
  EXPECT_EQ(EJM_Get_Version(), 16);
  m.answer = [](const Bytes&, FakeModule& f) { f.send_record({ACK, 1}); };  // not a module
  EXPECT_EQ(EJM_Set_Drive(EJM_DRIVE_MODULE), 0);
  // A failed choice does not keep the drive that was selected before.
  EXPECT_EQ(EJM_Get_Drive(), EJM_DRIVE_NONE);
}

// --- Local drives ------------------------------------------------------------------------------

class JournalLocalDrive : public ::testing::Test {
 protected:
  std::filesystem::path root;
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's files.
    root = std::filesystem::temp_directory_path() / ("ejm_local_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "media/mmcblk1p1/JOURNAL");
    ::setenv("JPOS_ROOT", root.c_str(), 1);
    EJM_SetLine(nullptr);
    EJM_init();
    ASSERT_EQ(EJM_Set_Drive(EJM_DRIVE_SD2), EJM_DRIVE_SD2);
  }
  void TearDown() override {
    EJM_init();
    ::unsetenv("JPOS_ROOT");
    std::filesystem::remove_all(root);
  }
};

TEST_F(JournalLocalDrive, EightHandlesAtMostAndNamesStayOnTheDrive) {
  std::vector<int> handles;
  for (int i = 0; i < 8; ++i) {
    int h = EJM_FileCreate(("/JOURNAL/f" + std::to_string(i)).c_str());
    // Local handles are the characters '1' to '8', given out in order.
    ASSERT_EQ(h, '1' + i);
    handles.push_back(h);
  }
  EXPECT_EQ(EJM_FileCreate("/JOURNAL/ninth"), 0);
  EXPECT_FALSE(std::filesystem::exists(root / "media/mmcblk1p1/JOURNAL/ninth"));
  // handles[3] is '4'. Closing it frees that slot, and the next create gets '4' again; its
  // backslashes work as path separators.
  EXPECT_EQ(EJM_FileClose(handles[3]), 1);
  EXPECT_EQ(EJM_FileCreate("\\JOURNAL\\ninth"), '4');
  EXPECT_TRUE(std::filesystem::exists(root / "media/mmcblk1p1/JOURNAL/ninth"));
  for (const char* bad : {"../x", "/JOURNAL/../../escape", ".."})
    EXPECT_EQ(EJM_FileOpen(bad, 'w'), 0) << bad;
  EXPECT_EQ(EJM_MakeDir("a;rm -rf x"), 1);  // a name, never a command
  EXPECT_TRUE(std::filesystem::is_directory(root / "media/mmcblk1p1/a;rm -rf x"));
}

TEST_F(JournalLocalDrive, WriteReadSeekAndListing) {
  const std::uint8_t text[] = "0123456789";
  EXPECT_EQ(EJM_WriteFile("/JOURNAL/J.TXT", 0, text, 10), 10);
  EXPECT_EQ(EJM_WriteFile("/JOURNAL/J.TXT", 0, text, 10), 10);  // appends
  EXPECT_EQ(EJM_SizeFile("/JOURNAL/J.TXT"), 20);
  // Until now the position argument was ignored and writes were appended. From here a write goes
  // to the position given: "ab" at 5 replaces "56" and the size stays 20.
  EJM_SeekMode(1);
  EXPECT_EQ(EJM_WriteFile("/JOURNAL/J.TXT", 5, reinterpret_cast<const std::uint8_t*>("ab"), 2), 2);
  std::uint8_t back[21] = {};
  // From position 3 of 20 bytes, 17 are left, so asking for 20 returns 17.
  EXPECT_EQ(EJM_ReadFile("/JOURNAL/J.TXT", 3, back, 20), 17);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 4), "34ab");
  // The destination comes first, the source second.
  EXPECT_EQ(EJM_CopyFile("/JOURNAL/K.TXT", "/JOURNAL/J.TXT"), 20);

  std::ofstream(root / "media/mmcblk1p1/JOURNAL/.hidden") << "x";
  ASSERT_EQ(EJM_SelectDir("/JOURNAL"), 1);
  std::uint8_t dir[256];
  // The first byte holds the length and the text follows it. The path starts at /media, without
  // the JPOS_ROOT prefix, which makes 24 characters.
  EXPECT_EQ(EJM_GetActualDir(dir), 24);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dir + 1), dir[0]), "/media/mmcblk1p1/JOURNAL");
  std::vector<std::string> names;
  std::uint8_t entry[EJM_DIR_ENTRY];
  while (int n = EJM_GetDirEntry(entry)) {
    std::string name(reinterpret_cast<char*>(entry + 11));
    // The name starts at offset 11 and ends with a NUL, so "J.TXT" gives 11 + 5 + 1 = 17.
    EXPECT_EQ(n, static_cast<int>(name.size()) + 12);
    if (name == "J.TXT") {
      EXPECT_EQ(LIB_Get_Long_From_Buffer(entry + 7), 20u);
    }
    names.push_back(name);
  }
  // A directory is listed in no fixed order, so the names are sorted before the comparison, which
  // also shows that .hidden was left out.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"J.TXT", "K.TXT"}));
  // A bare name is looked up in the directory chosen by EJM_SelectDir.
  EXPECT_EQ(EJM_DeleteFile("K.TXT"), 1);
  EXPECT_EQ(EJM_SizeFile("K.TXT"), -1);
}

}  // namespace
