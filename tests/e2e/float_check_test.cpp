// Rooms kept by register 1 (the keeper of their kind, option 412) in a LAN of network
// namespaces (tools/netns): another register that opens a room by its number asks the keeper
// which record holds it and works on that one. Skipped where no namespace can be made.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/jbcd.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/netlan.h"
#include "tests/support/pcpeer.h"

namespace {

using Bytes = std::vector<u8>;

constexpr int WAIT_MS = 90000;
constexpr unsigned ROOM_KEY = 1302, PLU_1 = 10001, PLU_2 = 10002;
const Bytes kAck0 = {0x06, 0x00};

Bytes Le(u32 v, int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<u8>(v >> (8 * i)));
  return b;
}

// `n` bytes at `at` of the data memory of the running register, read over its PC link.
Bytes Live(PcRegister& r, u32 at, u32 n) {
  const Bytes a = r.Answer("block R " + std::to_string(at) + " " + std::to_string(n));
  return a.size() == 8 + n ? Bytes(a.begin() + 8, a.end()) : Bytes{};
}

// Rooms made on demand (option 323), four records of five number digits behind the factory
// files, kept by register 1 for three registers (option 412, network numbering 1, 4, 7 ...).
constexpr u32 ROOM_BASE = 50992, ROOM_SIZE = 41, ROOMS = 4, ROOM_STATUS = 5;
constexpr int REGISTERS = 3;

class KeptRooms : public ::testing::Test {
 protected:
  void SetUp() override {
    lan_ = std::make_unique<NetLan>(REGISTERS);
    NETLAN_OR_SKIP(*lan_);
    ASSERT_TRUE(StartNetworkRegisters(
        roots_, REGISTERS, lan_.get(), registers_, [&](int k, PcRegister& r, TempRoot& root) {
          r.SetParam(P_ROOM_KEEPER, 1);
          SetFileOption(root, OPT_FLOATING_CHECKS);
          SetFileOption(root, OPT_ROOMS_ON_DEMAND);
          r.PatchAm(AM_DESC_ROOMS + BALDESC_COUNT, Le(ROOMS, 2));
          r.PatchAm(AM_DESC_ROOMS + BALDESC_RECSIZE, Le(ROOM_SIZE, 2));
          r.PatchAm(AM_DESC_ROOMS + BALDESC_NUMBER_WIDTH, {5, 0, 0, 0, 0});
          r.PatchAm(AM_FileBase.offset + 4u * (FILE_ROOM_TOTALS - FIRST_FILE_NUMBER),
                    Le(ROOM_BASE, 4));
          r.PatchAm(AM_DataMemSize.offset, Le(ROOM_BASE + ROOMS * ROOM_SIZE, 4));
          // Room 305 has its guest on the keeper's record 3 (its own under network numbering).
          if (k == 1) {
            Bcd number;
            DWordBcd(number, 305);
            PatchFile(root.sd() / "jpos.d00", ROOM_BASE + 2 * ROOM_SIZE,
                      Bytes(number.b + 1, number.b + 6));
          }
        }));
    for (int k = 1; k <= REGISTERS; ++k) {
      for (const char* record :
           {"10000;1;\"Steak\";;1;;;2,50;0,00;0,00;0,00;0,00;;;;;;;;;;;;;;;;0,01;0;;;;0;0,00;0;;;;;;",
            "10000;2;\"Water\";;1;;;1,20;0,00;0,00;0,00;0,00;;;;;;;;;;;;;;;;0,01;0;;;;0;0,00;0;;;;;;",
            "1300;2;\"Room\";5;;1234567;8"})
        ASSERT_EQ(Reg(k).Answer(std::string("upload ") + record), kAck0) << record << Reg(k).Log();
    }
  }
  void TearDown() override {
    for (std::size_t k = 1; k <= registers_.size(); ++k)
      EXPECT_EQ(Reg(static_cast<int>(k)).Stop(), 0) << Reg(static_cast<int>(k)).Log();
    registers_.clear();
  }
  PcRegister& Reg(int k) {
    ::setenv("JPOS_ROOT", roots_[k - 1].path().c_str(), 1);
    return *registers_[static_cast<std::size_t>(k - 1)];
  }
  Bytes Room(int k, u32 n) { return Live(Reg(k), ROOM_BASE + (n - 1) * ROOM_SIZE, ROOM_SIZE); }

  std::unique_ptr<NetLan> lan_;
  TempRoot roots_[REGISTERS];
  std::vector<std::unique_ptr<PcRegister>> registers_;
};

// Room 305 is served on the keeper, on record 3. Register 2, which does not know room 305 (it
// would ask to create it on a record of its own), asks the keeper for the room by its number
// and works on record 3: what it books there reaches the keeper's record 3, and both read the
// same; record 1 stays free on both.
TEST_F(KeptRooms, AnotherRegisterFindsTheRoomByItsNumberOnTheKeeper) {
  ASSERT_EQ(Reg(1).Keys("305", ROOM_KEY), 0) << Reg(1).Log();
  ASSERT_EQ(Reg(1).Keys({PLU_1, ROOM_KEY}), 0) << Reg(1).Log();
  Bytes kept;
  ASSERT_TRUE(WaitFor(
      [&] {
        kept = Room(1, 3);
        return kept.size() == ROOM_SIZE && (kept[ROOM_STATUS] & 0x10) != 0;
      },
      WAIT_MS))
      << testing::PrintToString(kept) << Reg(1).Log();
  ASSERT_EQ(Room(2, 3), Bytes(ROOM_SIZE, 0)) << "nothing reached register 2 yet";

  ASSERT_EQ(Reg(2).Keys("305", ROOM_KEY), 0) << Reg(2).Log();
  ASSERT_EQ(Reg(2).Keys({PLU_2, ROOM_KEY}), 0) << Reg(2).Log();
  Bytes copy;
  EXPECT_TRUE(WaitFor(
      [&] {
        copy = Room(2, 3);
        return copy.size() == ROOM_SIZE && copy != kept && copy == Room(1, 3);
      },
      WAIT_MS))
      << testing::PrintToString(copy) << "\nkeeper: " << testing::PrintToString(Room(1, 3))
      << Reg(2).Log();
  EXPECT_EQ(Room(2, 1), Bytes(ROOM_SIZE, 0));
  EXPECT_EQ(Room(1, 1), Bytes(ROOM_SIZE, 0));
}

}  // namespace
