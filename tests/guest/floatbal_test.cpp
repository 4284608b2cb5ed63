// Guest checks copied from the register that keeps them, on the factory tables: the answers
// taken (echo, status, exact length), a check and its item blocks copied byte for byte into
// the local record and pool, answers that are refused or go on past the pool writing nothing
// outside the check's record and the pool, and which register routes or books a kind.
#include "app/guest/floatbal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/datamem.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/core/wm_net.h"
#include "app/engine/error.h"
#include "app/engine/tbuffer.h"
#include "app/guest/guest.h"
#include "tests/support/fixtures.h"

namespace {

using Bytes = std::vector<u8>;
constexpr u16 TABLE = TREC_TABLE, PLU_1 = 10001;
constexpr u32 TABLE_SIZE = 36;

class FloatingChecks : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    ErrorNumber.set(0);
  }
  // Table n open with `items` different items (11 fill a block and start the second).
  static void OpenTable(u16 n, int items) {
    for (int i = 0; i < items; ++i) {
      Bytes r(TREC_SIZE, 0);
      TRecSetCode(r.data(), static_cast<u16>(PLU_1 + i));
      Bcd q = ONE, p;
      DWordBcd(p, 100u + static_cast<u32>(i));
      TRec_RW(100, q, r.data());
      TRec_RW(101, p, r.data());
      ASSERT_EQ(BBufStore(TABLE, n, r.data(), 0), 1);
    }
  }
  static Bytes Record(u16 n) {
    const u32 at = FileBaseOf(32) + (n - 1u) * TABLE_SIZE;
    return {MemPtr + at, MemPtr + at + TABLE_SIZE};
  }
  // The slots of every block of table n's chain, in order.
  static std::vector<Bytes> Chain(u16 n) {
    std::vector<Bytes> blocks;
    if (!LoadBalTot(TABLE, n)) return blocks;
    BBufBlockBuf b{};
    for (u16 k = WM_BalFirstBlock.get(); k != 0 && blocks.size() <= BBufBlocks();) {
      ReadBlock(k, b.data(), 0);
      blocks.emplace_back(b.begin() + BBUF_LINK_SIZE, b.begin() + BBufBlockSize());
      k = static_cast<u16>(b[0] | b[1] << 8);
    }
    return blocks;
  }
  // The answers of a keeper for table n as it stands here: its working copy, then its blocks.
  static std::vector<Bytes> KeeperParts(u16 n) {
    std::vector<Bytes> parts;
    if (!LoadBalTot(TABLE, n)) return parts;
    parts.emplace_back(WM_BalTotRec.ptr(), WM_BalTotRec.ptr() + WM_BalTotRec.size);
    for (const Bytes& b : Chain(n)) parts.push_back(b);
    return parts;
  }
  static Bytes Memory() { return {MemPtr, MemPtr + AM_DataMemSize.get()}; }
};

// An answer is used only with the request repeated, status "0" or "1", and exactly the
// bytes of its part.
TEST_F(FloatingChecks, OnlyACompleteAnswerIsTaken) {
  const Bytes request = {0, 249, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  auto answer = [&](u8 status, std::size_t data) {
    Bytes a = request;
    a.push_back(status);
    a.resize(a.size() + data, 0x5A);
    return a;
  };
  struct Case {
    const char* what;
    Bytes a;
    u8 status;
  };
  Bytes wrong_echo = answer('0', 4);
  wrong_echo[3] = 8;
  const std::vector<Case> cases = {
      {"last part", answer('0', 4), '0'},
      {"more follow", answer('1', 4), '1'},
      {"cut short", answer('0', 3), 0},
      {"too long", answer('0', 5), 0},
      {"status 2", answer('2', 4), 0},
      {"wrong echo", wrong_echo, 0},
      {"echo only", request, 0},
      {"nothing", {}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FloatAnswerStatus(c.a.data(), static_cast<int>(c.a.size()), request.data(), 4),
              c.status)
        << c.what;
}

// Table 7 with two blocks of items as the keeper holds it: copied here (where table 7 was
// cleared), its record and chain read the same; the copy took blocks of the local pool.
TEST_F(FloatingChecks, ACheckAndItsBlocksAreCopiedAsTheKeeperHoldsThem) {
  ASSERT_NO_FATAL_FAILURE(OpenTable(7, 11));
  const std::vector<Bytes> parts = KeeperParts(7);
  ASSERT_EQ(parts.size(), 3u);
  const std::vector<Bytes> chain = Chain(7);
  ResetBalTot(TABLE, 7);
  ASSERT_TRUE(Chain(7).empty());
  int asked = 0;
  const int copied = CopyFloatBalance(TABLE, 7, [&](u16 block, u32 want, const u8** data) -> u8 {
    ++asked;
    if (block >= parts.size() || parts[block].size() != want) return 0;
    *data = parts[block].data();
    return block + 1u < parts.size() ? '1' : '0';
  });
  EXPECT_EQ(copied, 1);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(Chain(7), chain);
  // The working copy reads as the keeper's, but for the number of its first block here.
  const Bytes copy = KeeperParts(7).at(0);
  const u32 first = WM_BalFirstBlock.offset - WM_BalTotRec.offset;
  for (u32 i = 0; i < copy.size(); ++i)
    if (i != first && i != first + 1) {
      EXPECT_EQ(copy[i], parts[0][i]) << "byte " << i;
    }
  EXPECT_NE(WM_BalStatus.get() & BAL_STATUS_OPEN, 0);
}

// Bad answers: none at all writes nothing; a block that does not come fails the copy; a
// keeper that always has more fills the pool and stops, writing nothing outside table 7's
// record and the pool.
TEST_F(FloatingChecks, BadAnswersWriteNothingOutsideTheCheckAndThePool) {
  ASSERT_NO_FATAL_FAILURE(OpenTable(7, 1));
  const Bytes head = KeeperParts(7).at(0);
  const Bytes before = Memory();
  EXPECT_EQ(CopyFloatBalance(TABLE, 7, [](u16, u32, const u8**) -> u8 { return 0; }), 0);
  EXPECT_TRUE(Memory() == before);

  const Bytes slots(BBufBlockSize() - BBUF_LINK_SIZE, 0x11);  // never an empty block
  // A check whose second block does not come is not the keeper's check.
  EXPECT_EQ(CopyFloatBalance(TABLE, 7,
                             [&](u16 block, u32, const u8** data) -> u8 {
                               *data = block == 0 ? head.data() : slots.data();
                               return block == 2 ? 0 : '1';
                             }),
            0);
  int asked = 0;
  EXPECT_EQ(CopyFloatBalance(TABLE, 7,
                             [&](u16 block, u32 want, const u8** data) -> u8 {
                               ++asked;
                               if (want != (block == 0 ? head.size() : slots.size())) return 0;
                               *data = block == 0 ? head.data() : slots.data();
                               return '1';
                             }),
            1);
  EXPECT_LE(asked, BBufBlocks() + 1);
  const Bytes after = Memory();
  const u32 table = FileBaseOf(32) + 6 * TABLE_SIZE;
  const u32 pool = FileBaseOf(FILE_BALANCE_ITEMS);
  const u32 pool_end = pool + BBUF_LINK_SIZE + BBufBlocks() * BBufBlockSize();
  for (u32 i = 0; i < after.size(); ++i) {
    if ((i >= table && i < table + TABLE_SIZE) || (i >= pool && i < pool_end)) continue;
    ASSERT_EQ(after[i], before[i]) << "data memory byte " << i;
  }
  EXPECT_EQ(Chain(7).size(), BBufBlocks() - 1u) << "every block but the last one";
}

// Which register books a kind itself, and where an outgoing check record goes.
TEST_F(FloatingChecks, TheKeeperOfAKindRoutesAndBooks) {
  SetParam(P_REGISTER, 2);
  SetParam(P_REGISTER_COUNT, 3);
  struct Case {
    const char* what;
    bool floating;
    u8 keeper;
    int booked_here, routed;
  };
  const Case cases[] = {
      {"without option 412", false, 1, 0, 0},
      {"no keeper", true, 0, 1, 0},
      {"kept here", true, 2, 1, 1},
      {"kept by register 1", true, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SetOption(OPT_FLOATING_CHECKS, c.floating);
    SetParam(P_TABLE_KEEPER, c.keeper);
    EXPECT_EQ(CheckFloatBalance(TABLE), c.booked_here) << c.what;
    WM_NetDataType.set('I');
    WM_NetDataLength.set(3);
    WM_NetData.ptr()[0] = static_cast<u8>(TABLE);
    WM_NetDataDest.set(0);
    EXPECT_EQ(CheckFloatBalance(65535), c.routed) << c.what;
    EXPECT_EQ(WM_NetDataDest.get(), c.routed != 0 ? c.keeper : 0) << c.what;
  }
  WM_NetDataType.set('P');
  EXPECT_EQ(CheckFloatBalance(65535), 0) << "a PLU record goes to every register";
}

// The keeper itself, and a register without network, ask nothing and change nothing; nothing
// asked is no failed fetch.
TEST_F(FloatingChecks, TheKeeperItselfFetchesNothing) {
  ASSERT_NO_FATAL_FAILURE(OpenTable(7, 1));
  SetOption(OPT_FLOATING_CHECKS, true);
  SetOption(OPT_CHECK_LIST_ENTRY, true);
  SetParam(P_REGISTER, 1);
  SetParam(P_REGISTER_COUNT, 2);
  SetParam(P_TABLE_KEEPER, 1);
  const Bytes before = Memory();
  bool failed = true;
  EXPECT_EQ(GetFloatBalance(1, TABLE, 7, nullptr, &failed), 0);
  EXPECT_FALSE(failed);
  SetParam(P_TABLE_KEEPER, 2);
  SetParam(P_NET_PORT, 0);
  failed = true;
  EXPECT_EQ(GetFloatBalance(1, TABLE, 7, nullptr, &failed), 0);  // no network port
  EXPECT_FALSE(failed);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_TRUE(Memory() == before);
}

}  // namespace
