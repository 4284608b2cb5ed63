// Caller ID in the running register: sim/cidsim as the caller-ID box on serial port 3
// (/dev/ttyS2, setting P210 = 23 for the box that sends by itself, 13 for the one that is
// asked), rooms that keep the guest's telephone number (5 bytes) and are created on first
// use (option 323), balance function 2 a Room key. The room key with nothing typed takes the
// last caller's number.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "sim/lib/control.h"
#include "tests/support/fixtures.h"
#include "tests/support/keyed_register.h"
#include "tests/support/keys.h"
#include "tests/support/le_bytes.h"
#include "tests/support/program.h"

namespace {

using Bytes = std::vector<u8>;
// Balance function 2: records of 36 bytes from 23774, the type word at 18 (behind the name and the
// routing).
constexpr u32 BALF_BASE = 23774, BALF_SIZE = 36, BALF_TYPE_AT = 18;
constexpr u16 ROOM_OPEN = 0x0010;
// Ten rooms of 41 bytes behind the modifiers: a 5-byte number, a name line of 25, the
// status bytes and one total.
constexpr u32 ROOM_BASE = 50992, ROOM_SIZE = 41, ROOMS = 10;
constexpr const char* DEVICE = "/dev/ttyS2";


class CallerIdRoom : public KeyedRegister {
 public:
  static constexpr u16 ROOM_KEY = 1302, CASH = 701;

 protected:
  // The box of `type` ("ctm", "arg") with its setting, the rooms, and balance function 2
  // a Room key (kind bits 01, type 0), then the register.
  void Run(const std::string& type, u8 setting) {
    Start(
        [&] {
          SetFileParam(root_, P_CALLER_ID, setting);
          PatchFile(AppFile(), AM_ClerkCount.offset, {0, 0});
          PatchFile(AppFile(), AM_SalPerCount.offset, {0, 0});
          PatchFile(AppFile(), AM_DESC_ROOMS + BALDESC_COUNT, LeBytes(ROOMS, 2));
          PatchFile(AppFile(), AM_DESC_ROOMS + BALDESC_RECSIZE, LeBytes(ROOM_SIZE, 2));
          PatchFile(AppFile(), AM_DESC_ROOMS + BALDESC_NUMBER_WIDTH, {5});
          PatchFile(AppFile(), AM_FileBase.offset + 4u * (FILE_ROOM_TOTALS - FIRST_FILE_NUMBER),
                    LeBytes(ROOM_BASE, 4));
          PatchFile(AppFile(), AM_DataMemSize.offset, LeBytes(ROOM_BASE + ROOMS * ROOM_SIZE, 4));
          SetFileOption(root_, OPT_ROOMS_ON_DEMAND);
        },
        {ROOM_KEY, CASH},
        [&] {
          PatchFile(DataFile(), BALF_BASE + BALF_SIZE + BALF_TYPE_AT, LeBytes(ROOM_OPEN, 2));
          for (u32 i = 0; i < ROOMS; ++i)  // every room free for a new guest
            PatchFile(DataFile(), ROOM_BASE + i * ROOM_SIZE, Bytes(5, 0));
          box_ = std::make_unique<Program>(
              root_, "cidsim", std::vector<std::string>{"--type", type, "--device", DEVICE});
          ASSERT_TRUE(SimReady(Socket(), TIMEOUT_MS)) << box_->Log();
        },
        "jpos_sale");
    ASSERT_TRUE(
        WaitFor([&] { return jpos_->Log().find("loop\n") != std::string::npos; }, TIMEOUT_MS));
  }
  std::string Socket() const { return (root_.path() / "sim/cidsim-ttyS2.sock").string(); }
  std::string Box(const std::string& command) { return SimControl(Socket(), command); }
  // Waits for a line printed since `from` that holds both texts.
  bool PrintedAfter(std::size_t from, const std::string& a, const std::string& b) {
    return WaitFor(
        [&] {
          const auto all = PrintedLines(root_);
          return std::any_of(
              all.begin() + static_cast<long>(std::min(from, all.size())), all.end(),
              [&](const std::string& l) { return l.find(a) != l.npos && l.find(b) != l.npos; });
        },
        TIMEOUT_MS);
  }
  std::string Log() {
    std::string text = jpos_->Log() + "\n--- printed ---\n";
    for (const std::string& l : PrintedLines(root_)) text += l + "\n";
    return text + "--- box ---\n" + Box("state");
  }
  // Waits until the register has read every byte the box sent (nothing waits on its line),
  // then lets more than the register's quiet gap between two messages pass.
  void LineReadAndQuiet() {
    const std::string line = (root_.path() / ("." + std::string(DEVICE))).string();
    const int fd = ::open(line.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0) << line;
    int waiting = -1;
    EXPECT_TRUE(
        WaitFor([&] { return ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0; }, TIMEOUT_MS));
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
  }
  void TearDown() override {
    KeyedRegister::TearDown();
    box_.reset();
  }
  std::unique_ptr<Program> box_;
};

// The box that sends by itself: its call is waiting when the room key comes, nothing typed:
// "Create ?" is confirmed and the caller's room opens under the number; the key again stores
// the room. Two calls before the key: the second opens.
TEST_F(CallerIdRoom, TheRoomKeyOpensTheLastCallersRoom) {
  Run("ctm", 23);
  ASSERT_EQ(Box("call 6095551212"), "ok");
  std::size_t mark = PrintedLines(root_).size();
  keys_->Keys("", {ROOM_KEY, CASH});
  EXPECT_TRUE(PrintedAfter(mark, "Room #", "6095551212")) << Log();
  keys_->Keys("", {ROOM_KEY});
  ASSERT_TRUE(PrintedAfter(mark, "#000001", "")) << Log();

  ASSERT_EQ(Box("call 2125550000"), "ok");
  ASSERT_EQ(Box("call 3125550101 JOHN DOE"), "ok");
  mark = PrintedLines(root_).size();
  keys_->Keys("", {ROOM_KEY, CASH});
  EXPECT_TRUE(PrintedAfter(mark, "Room #", "3125550101")) << Log();
  keys_->Keys("", {ROOM_KEY});
  ASSERT_TRUE(PrintedAfter(mark, "#000002", "")) << Log();
  for (const std::string& l : PrintedLines(root_)) EXPECT_EQ(l.find("2125550000"), l.npos) << l;
}

// The box that is asked: the register polls "ARGCID" until the box says no further call
// waits and takes the call before that answer.
TEST_F(CallerIdRoom, TheAskedBoxGivesTheWaitingCall) {
  Run("arg", 13);
  ASSERT_EQ(Box("call 6095551212"), "ok");
  const std::size_t mark = PrintedLines(root_).size();
  keys_->Keys("", {ROOM_KEY, CASH});
  EXPECT_TRUE(PrintedAfter(mark, "Room #", "6095551212")) << Log();
  // At start-up and for the key: each time at least the ask that finds no further call.
  EXPECT_GE(std::stoi(SimStateLines(Box("state"))["asks"]), 3);
}

// Noise on the line before a call: a message cut short, a lone start byte, a header that
// announces more than ever comes. The call after it is taken, and so is the next one.
TEST_F(CallerIdRoom, NoiseOnTheLineLosesNoCallAfterIt) {
  Run("ctm", 23);
  struct Case {
    const char* noise;
    bool quiet;  // the line is quiet between the noise and the call
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {"04 12 31 32", false, "6095550001", "6095550002"},
      {"04 12 31 32", true, "6095550003", "6095550004"},
      {"04", false, "6095550005", "6095550006"},
      {"80 6E", false, "6095550007", "6095550008"},
      {"80 6E", true, "6095550009", "6095550010"},
  };
  int rooms = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.noise) + (c.quiet ? ", quiet" : ""));
    ASSERT_EQ(Box(std::string("raw ") + c.noise), "ok");
    if (c.quiet) LineReadAndQuiet();
    for (const char* number : {c.first, c.second}) {
      ASSERT_EQ(Box(std::string("call ") + number), "ok");
      LineReadAndQuiet();
      const std::size_t mark = PrintedLines(root_).size();
      keys_->Keys("", {ROOM_KEY, CASH});
      EXPECT_TRUE(PrintedAfter(mark, "Room #", number)) << number << "\n" << Log();
      keys_->Keys("", {ROOM_KEY});
      char stored[16];
      std::snprintf(stored, sizeof stored, "#%06d", ++rooms);
      ASSERT_TRUE(PrintedAfter(mark, stored, "")) << Log();
    }
  }
}

}  // namespace
