// Re-order on the running register: rooms made on demand (option 323) are kept with their
// items when paid (option 344); the room's number entered again shows its order and asks
// "Recall Order?" (read off the screen, answered on the serial keyboard). Refused, nothing
// opens and the room stays kept; accepted, its items are sold again in a new sale and the
// kept room is cleared.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/jbcd.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "tests/support/fixtures.h"
#include "tests/support/guest_register.h"
#include "tests/support/keys.h"
#include "tests/support/le_bytes.h"
#include "tests/support/pcpeer.h"
#include "tests/support/screen.h"

namespace {

using Bytes = std::vector<u8>;
using Lines = std::vector<std::string>;

constexpr unsigned ROOM_KEY = 1302, CASH = 701, PLU_1 = 10001, PLU_2 = 10002;
// Four rooms behind the factory files, five number digits and no name lines: a record is the
// number, the status bytes (status, first item block at +3) and the totals.
constexpr u32 ROOM_BASE = 50992, ROOM_SIZE = 41, ROOMS = 4;
constexpr u32 STATUS = 5, FIRST_BLOCK = 8;
constexpr u8 OPEN = 0x10, KEPT = 0x40;
constexpr int WAIT_MS = 90000, SCREEN_W = 1024, SCREEN_H = 768;


class ReOrder : public GuestCheckRegister {
 protected:
  void SetUp() override {
    GuestCheckRegister::SetUp();
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
    SetFileOption(root_, OPT_PAY_UNBILLED_CHECK);
    SetFileOption(root_, OPT_ROOMS_ON_DEMAND);
    SetFileOption(root_, OPT_ROOM_PAID_KEPT);
    r_->PatchAm(AM_DESC_ROOMS + BALDESC_COUNT, LeBytes(ROOMS, 2));
    r_->PatchAm(AM_DESC_ROOMS + BALDESC_RECSIZE, LeBytes(ROOM_SIZE, 2));
    r_->PatchAm(AM_DESC_ROOMS + BALDESC_NUMBER_WIDTH, {5, 0, 0, 0, 0});
    r_->PatchAm(AM_FileBase.offset + 4u * (FILE_ROOM_TOTALS - FIRST_FILE_NUMBER),
                LeBytes(ROOM_BASE, 4));
    r_->PatchAm(AM_DataMemSize.offset, LeBytes(ROOM_BASE + ROOMS * ROOM_SIZE, 4));
    // Room 101 has its guest; the others are free.
    Bcd number;
    DWordBcd(number, 101);
    PatchFile(root_.sd() / "jpos.d00", ROOM_BASE, Bytes(number.b + 1, number.b + 6));
  }
  void Start() { StartWith({STEAK, WATER, "1300;2;\"Room\";5;;1234567;8"}); }
  Bytes Room() const {
    return ReadFileRange(root_.sd() / "jpos.d00", ROOM_BASE, ROOM_SIZE);
  }
  // The room's record in the running register's memory, read over the PC link.
  Bytes LiveRoom() {
    const Bytes a = r_->Answer("block R " + std::to_string(ROOM_BASE) + " " +
                               std::to_string(ROOM_SIZE));
    return a.size() == 8 + ROOM_SIZE ? Bytes(a.begin() + 8, a.end()) : Bytes{};
  }
  u8 RoomStatus() const {
    const Bytes r = Room();
    return r.empty() ? 0xFF : r[STATUS];
  }
  Lines PrintedFrom(std::size_t n) const { return Since(n); }
  static long Count(const Lines& lines, const std::string& a, const std::string& b = "") {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(a) != std::string::npos && l.find(b) != std::string::npos;
    });
  }
  static std::string Joined(const Lines& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
  }
  // Room 101 gets Steak, Water and Steak, is stored, then opened again and paid in cash: it
  // stays kept with its items.
  void ServeAndPay() {
    const std::size_t from = PrintedCount();
    ASSERT_EQ(r_->Keys("101", ROOM_KEY), 0) << r_->Log();
    ASSERT_EQ(r_->Keys({PLU_1, PLU_2, PLU_1, ROOM_KEY}), 0) << r_->Log();
    ASSERT_TRUE(WaitFor([&] { return (RoomStatus() & OPEN) != 0; }, WAIT_MS)) << r_->Log();
    ASSERT_EQ(r_->Keys("101", ROOM_KEY), 0) << r_->Log();
    ASSERT_EQ(r_->Keys({CASH}), 0) << r_->Log();
    ASSERT_TRUE(WaitFor([&] { return (RoomStatus() & (OPEN | KEPT)) == KEPT; }, WAIT_MS))
        << r_->Log();
    // The payment's ticket printed to its end (the end row after its tender), so that a mark
    // taken next holds none of its lines.
    EndedAfter(from, "Tender 1");
  }
  // The room's number entered again: the question is waited for on the screen and answered
  // on the serial keyboard. The key's status; `asked` tells whether the question came.
  int Recall(SerialKeys& answer, bool yes, bool& asked) {
    auto typed = std::async(std::launch::async, [&] { return r_->Keys("101", ROOM_KEY); });
    asked = WaitFor(
        [&] {
          const auto shot = FbShot(root_, SCREEN_W, SCREEN_H, WAIT_MS);
          return !shot.empty() && (FindText(shot, SCREEN_W, "Recall Order?").x >= 0 ||
                                   FindText(shot, SCREEN_W, "Recall Order?", 2, 2).x >= 0);
        },
        WAIT_MS);
    answer.Keys("", {static_cast<u16>(yes ? CODE_ENTER : CODE_CLEAR)});
    return typed.get();
  }
};

// Refused: no sale is left open (the next sale holds only its own Water) and the room's
// record is as it was, still kept with its items.
TEST_F(ReOrder, ARefusedRecallLeavesTheRoomKept) {
  SerialKeys answer(root_, {CODE_ENTER});
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(ServeAndPay());
  const Bytes kept = Room();
  bool asked = false;
  EXPECT_EQ(Recall(answer, false, asked), 0) << r_->Log();
  EXPECT_TRUE(asked) << r_->Log();
  const std::size_t mark = r_->Printed().size();
  ASSERT_EQ(r_->Keys({PLU_2, CASH}), 0) << r_->Log();
  ASSERT_TRUE(WaitFor([&] { return Count(PrintedFrom(mark), "Total", "1,20") == 1; }, WAIT_MS))
      << Joined(PrintedFrom(mark));
  EXPECT_EQ(Count(PrintedFrom(mark), "Steak"), 0) << Joined(PrintedFrom(mark));
  EXPECT_EQ(Room(), kept);
}

// Accepted: the order comes back as a new sale (two Steak, one Water: 6,20) that cash pays,
// and the kept room is cleared (no status, no items) as soon as the order is recalled.
TEST_F(ReOrder, AnAcceptedRecallSellsTheOrderAgainAndClearsTheRoom) {
  SerialKeys answer(root_, {CODE_ENTER});
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(ServeAndPay());
  const std::size_t mark = r_->Printed().size();
  bool asked = false;
  EXPECT_EQ(Recall(answer, true, asked), 0) << r_->Log();
  EXPECT_TRUE(asked) << r_->Log();
  EXPECT_TRUE(WaitFor(
      [&] {
        const Bytes room = LiveRoom();
        return room.size() == ROOM_SIZE && (room[STATUS] & (OPEN | KEPT)) == 0 &&
               room[FIRST_BLOCK] == 0 && room[FIRST_BLOCK + 1] == 0;
      },
      WAIT_MS))
      << testing::PrintToString(LiveRoom()) << r_->Log();
  ASSERT_EQ(r_->Keys({CASH}), 0) << r_->Log();
  ASSERT_TRUE(WaitFor([&] { return Count(PrintedFrom(mark), "Tender 1") == 1; }, WAIT_MS))
      << Joined(PrintedFrom(mark));
  const Lines sale = PrintedFrom(mark);
  EXPECT_GE(Count(sale, "Total", "6,20"), 1) << Joined(sale);
  EXPECT_GE(Count(sale, "2 Steak", "5,00"), 1) << Joined(sale);
  EXPECT_GE(Count(sale, "1 Water", "1,20"), 1) << Joined(sale);
}

}  // namespace
