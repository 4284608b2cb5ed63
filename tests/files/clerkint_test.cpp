// The clerk interrupt on factory records: a clerk's sale parked in a slot of the table in the
// data memory and taken up again with its totals and state; the answers of the table's
// operations, the refusals, a slot too small for its capacity; the main loop's park when
// another register takes the clerk away; and the floating clerk whose sale is pulled from
// another register through scripted float answers, good and bad.
#include "app/files/clerkint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/comm/comm.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/jh_pos.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/tbuffer.h"
#include "app/engine/transaction.h"
#include "app/files/clerk.h"
#include "app/files/files.h"
#include "common/clock.h"
#include "tests/files/plu_fixture.h"
#include "tests/support/bcd_text.h"
#include "tests/support/sale.h"

namespace {

using Bytes = std::vector<u8>;

constexpr u16 CASH = 701, CLEAR = 1;
constexpr u16 RAW_CLEAR = 171;  // the clear key as the keyboard sends it
constexpr u16 SLOTS = 3, CAPACITY = 40;
constexpr u32 WM_TBUF_END = WM_TBUF_OFFSET + TREC_SIZE * TBUF_CAPACITY;

Bytes wm(u32 at, u32 n) {
  return Bytes(WM + at, WM + at + n);
}

class ClerkInt : public plu_test::PluMemories {
 protected:
  void SetUp() override {
    PluMemories::SetUp();
    InitTax();
    InitTender();
    WithStaffFiles();
    PrinterSelection.set(0x807F);
    ErrorNumber.set(0);
    AM_ClerkIntBase.set(0);
    Table(SLOTS, CAPACITY);
  }
  void TearDown() override {
    FloatRequest = SendFloatRequest;
    OperatorDisplayTrace = nullptr;
    ClockReal();
    PluMemories::TearDown();
  }
  // The table at the end of the used data memory: `slots` slots of `size` bytes (0: as many
  // as `capacity` records need).
  static void Table(u8 slots, u16 capacity, u32 size = 0, u8 form = 0) {
    const u32 record = TRecCopySize() + ((form & 1) != 0 ? AM_PluCodeLen.get() : 0);
    if (size == 0) size = CLERK_INT_HEADER + capacity * record;
    if (AM_ClerkIntBase.get() == 0) {
      AM_ClerkIntBase.set(AM_DataMemSize.get());
      AM_DataMemSize.set(AM_DataMemSize.get() + 4 * 1024);
    }
    AM_ClerkIntSlots.set(slots);
    AM_ClerkIntCapacity.set(capacity);
    AM_ClerkIntSlotSize.set(static_cast<u16>(size));
    AM_ClerkIntForm.set(form);
  }
  static u8* Slot(int i) {
    return MemPtr + AM_ClerkIntBase.get() + static_cast<u32>(i) * AM_ClerkIntSlotSize.get();
  }
  // Clerk 1's sale of 1,00 and 2,50 padded with character lines to `count` records.
  static void SaleOf(int count = 0) {
    WM_ClerkNo.set(1);
    Sell("100", 5001);
    Sell("250", 5002);
    while (TBufCount() < count) ASSERT_EQ(StoreCharLine(' '), 1);
  }
  static Bcd Total() { return LoadBcd(WM_SaleAmount); }
};

// Clerk 1's sale with its guest-check state, split state and item work bytes is parked in
// the first slot: owner, count, printers, states and the records in their storage form; no
// sale and no clerk remain. Clerk 2 sells and pays meanwhile. Clerk 1's recall brings the
// records, totals and states back, signs clerk 1 on, frees the slot and narrows the printing
// to the journals; the sale is paid.
TEST_F(ClerkInt, AParkedSaleComesBackWithItsState) {
  SaleOf();
  const int count = TBufCount();
  const u32 size = TRecCopySize();
  Bytes records;
  for (int i = 0; i < count; ++i)
    records.insert(records.end(), TBufRecord(i), TBufRecord(i) + size);
  const Bcd total = Total();
  const Bytes work = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::memcpy(WM_ItemWork.ptr(), work.data(), work.size());
  WM_SplitState.set(5);
  const u16 printers = PrintersStarted.get();

  ASSERT_EQ(ClerkIntCmd(1, 1), 1);
  ASSERT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(WM_TransState.get(), 0);
  EXPECT_EQ(WM_ClerkNo.get(), 0);
  EXPECT_EQ(TBufCount(), 0);
  const u8* slot = Slot(0);
  EXPECT_EQ(LoadLe<u16>(slot), 1);
  const int parked = LoadLe<u16>(slot + 2);
  EXPECT_GT(parked, count);  // with the closing records
  EXPECT_EQ(LoadLe<u16>(slot + 4), printers);
  EXPECT_EQ(slot[7], 5);
  EXPECT_EQ(Bytes(slot + 9, slot + 21), work);
  EXPECT_EQ(Bytes(slot + 21, slot + 21 + records.size()), records);
  EXPECT_EQ(ClerkIntCmd(5, 0), 0);
  EXPECT_EQ(ClerkIntCmd(4, 2), 1);
  ASSERT_EQ(ClerkIntCmd(4, 1), 0);
  EXPECT_EQ(DataOffset, AM_ClerkIntBase.get());

  std::memset(WM_ItemWork.ptr(), 0, WM_ItemWork.size);
  WM_SplitState.set(0);
  WM_ClerkNo.set(2);
  Sell("500", 5003);
  Press(CASH);
  ASSERT_EQ(WM_TransState.get(), 0);

  ASSERT_EQ(ClerkIntCmd(0, 1), 1);
  ASSERT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(WM_TransState.get(), 1);
  EXPECT_EQ(WM_ClerkNo.get(), 1);
  ASSERT_EQ(TBufCount(), count);
  for (int i = 0; i < count; ++i)
    EXPECT_EQ(Bytes(TBufRecord(i), TBufRecord(i) + size),
              Bytes(records.begin() + i * size, records.begin() + (i + 1) * size))
        << "record " << i;
  EXPECT_EQ(str(Total()), str(total));
  EXPECT_EQ(WM_SplitState.get(), 5);
  EXPECT_EQ(wm(WM_ItemWork.offset, 12), work);
  EXPECT_EQ(WM_PrintJob.get(), 0xFF9F);
  EXPECT_EQ(LoadLe<u16>(Slot(0)), 0);
  EXPECT_EQ(ClerkIntCmd(5, 0), 1);
  std::memset(WM_ItemWork.ptr(), 0, WM_ItemWork.size);
  WM_SplitState.set(0);
  Press(CASH);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(WM_TransState.get(), 0);
}

// The answers of the table's operations in each situation.
TEST_F(ClerkInt, TheOperationsAnswer) {
  struct Case {
    const char* name;
    std::function<void()> before;
    int op, clerk, result;
    u16 error;
    bool still_open;  // the sale is still open afterwards
  };
  const Case cases[] = {
      {"no slots: every op is done", [] { AM_ClerkIntSlots.set(0); }, 5, 0, 1, 0, false},
      {"no capacity: park is done",
       [] {
         AM_ClerkIntCapacity.set(0);
         SaleOf();
       },
       1, 1, 1, 0, true},
      {"no sale: nothing to park", [] {}, 1, 1, 1, 0, false},
      {"clerk 0: nothing to park", [] { SaleOf(); }, 1, 0, 1, 0, true},
      {"a correction",
       [] {
         SaleOf();
         WM_ActiveCorr.set(1);
       },
       1, 1, 0, ERR_STILL_IN_TRANS, true},
      {"a non-counting ticket",
       [] {
         SaleOf();
         WM_NoCount.set(1);
       },
       7, 1, 0, ERR_STILL_IN_TRANS, true},
      {"all slots taken",
       [] {
         for (int i = 0; i < SLOTS; ++i) StoreLe<u16>(Slot(i), static_cast<u16>(5 + i));
         SaleOf();
       },
       1, 1, 0, ERR_TBUF_FULL, true},
      {"a free slot is only tested", [] { SaleOf(); }, 7, 1, 1, 0, true},
      {"too many records for the capacity",
       [] {
         Table(SLOTS, 8);
         SaleOf(6);
       },
       1, 1, 0, ERR_TBUF_FULL, true},
      {"the table's slots run past the data memory",
       [] {
         AM_DataMemSize.set(AM_ClerkIntBase.get() + 10);
         SaleOf();
       },
       1, 1, 0, ERR_TBUF_FULL, true},
      {"nothing parked: nothing to recall first", [] {}, 6, 0, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    InitTax();
    InitTender();
    WithStaffFiles();
    ErrorNumber.set(0);
    AM_ClerkIntBase.set(0);
    Table(SLOTS, CAPACITY);
    c.before();
    const int records = TBufCount();
    EXPECT_EQ(ClerkIntCmd(c.op, c.clerk), c.result);
    EXPECT_EQ(ErrorNumber.get(), c.error);
    EXPECT_EQ(WM_TransState.get() != 0, c.still_open);
    if (c.still_open) {
      EXPECT_EQ(TBufCount(), records);
    }
  }
}

// Slots whose bytes hold fewer records than the capacity says: a sale that the slot cannot
// hold is refused (7) and stays open, and the next slot keeps what it holds; op 3 frees every
// slot.
TEST_F(ClerkInt, ASlotTakesOnlyWhatItsBytesHold) {
  const u32 small = CLERK_INT_HEADER + 6 * TRecCopySize();
  Table(SLOTS, CAPACITY, small);
  std::memset(Slot(1), 0xA5, small);
  const Bytes next(Slot(1), Slot(1) + small);
  SaleOf(8);
  EXPECT_EQ(ClerkIntCmd(1, 1), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_TBUF_FULL);
  EXPECT_EQ(WM_TransState.get(), 1);
  EXPECT_EQ(WM_ClerkNo.get(), 1);
  EXPECT_EQ(LoadLe<u16>(Slot(0)), 0);
  EXPECT_EQ(Bytes(Slot(1), Slot(1) + small), next);
  EXPECT_EQ(ClerkIntCmd(3, 0), 1);
  EXPECT_EQ(LoadLe<u16>(Slot(1)), 0);
}

// A guest check (state 2 and above) under option 112 or 92 is closed instead of parked.
// (The stand-in check has no kind, so it closes by the cash key: option 35 lets it pay
// without a bill.)
TEST_F(ClerkInt, AGuestCheckIsClosedInsteadOfParked) {
  SetOption(OPT_PAY_UNBILLED_CHECK, true);
  for (int option : {OPT_FLOATING_CLERKS, OPT_CHECK_LIST_ENTRY}) {
    SCOPED_TRACE(option);
    SetOption(option, true);
    SaleOf();
    WM_BalState.set(2);
    EXPECT_EQ(ClerkIntCmd(1, 1), 1);
    EXPECT_EQ(ErrorNumber.get(), 0);
    EXPECT_EQ(WM_TransState.get(), 0);
    EXPECT_EQ(ClerkIntCmd(5, 0), 1);  // nothing parked
    SetOption(option, false);
    WM_BalState.set(0);
  }
}

// The recalled sale prints on no receipt and no slip; a training clerk's not on the journals
// either, unless option 239 journals training sales.
TEST_F(ClerkInt, TheRecallPrintsWhereItsClerkMay) {
  const struct {
    bool training, journal;
    u16 job;
  } cases[] = {{false, false, 0xFF9F}, {true, false, 0xFF87}, {true, true, 0xFF9F}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.training << c.journal);
    WM_ClerkNo.set(1);
    ASSERT_EQ(ReadClerk(), 1);
    WM_ClerkStatus.set(c.training ? CLERK_TRAINING : 0);
    ASSERT_EQ(WriteClerk(), 1);
    SetOption(OPT_TRAINING_JOURNAL, c.journal);
    SaleOf();
    ASSERT_EQ(ClerkIntCmd(1, 1), 1);
    ASSERT_EQ(ClerkIntCmd(0, 1), 1);
    EXPECT_EQ(WM_PrintJob.get(), c.job);
    Press(CASH);
    ASSERT_EQ(WM_TransState.get(), 0);
  }
}

// Another register took the signed-on clerk: the next pass parks its sale, no clerk is signed
// on, "Select    Clerk" shows, and the flag and the error are clear. Without a clerk the flag
// is only cleared.
TEST_F(ClerkInt, AFloatRequestParksTheSignedOnClerk) {
  static std::vector<std::string> shown;
  shown.clear();
  OperatorDisplayTrace = [](const char* line1, const char*) { shown.emplace_back(line1); };
  SaleOf();
  WM_ClerkIntRequest.set(1);
  EXPECT_EQ(CheckFloatClerk(0), 1);
  EXPECT_EQ(LoadLe<u16>(Slot(0)), 1);
  EXPECT_EQ(WM_TransState.get(), 0);
  EXPECT_EQ(WM_ClerkNo.get(), 0);
  EXPECT_EQ(WM_ClerkIntRequest.get(), 0);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_NE(
      std::find_if(shown.begin(), shown.end(),
                   [](const std::string& l) { return l.find("Select") != std::string::npos; }),
      shown.end());
  WM_ClerkIntRequest.set(1);
  EXPECT_EQ(CheckFloatClerk(0), 1);
  EXPECT_EQ(WM_ClerkIntRequest.get(), 0);
  EXPECT_EQ(LoadLe<u16>(Slot(1)), 0);
}

// --- Floating clerks ------------------------------------------------------------------------

// The other registers of a scripted network: each request is logged and answered by `answer`.
struct Ask {
  int r;
  u16 clerk, block, at;
};
std::vector<Ask> asks;
std::function<Bytes(int r, u16 block)> answer;
int scripted(int r, u16 clerk, u16 block, u8* out, int room) {
  asks.push_back({r, clerk, block, TimerRead()});
  const Bytes a = answer(r, block);
  const int n = std::min<int>(static_cast<int>(a.size()), room);
  if (n > 0) std::memcpy(out, a.data(), static_cast<std::size_t>(n));
  return n;
}

class FloatingClerk : public ClerkInt {
 protected:
  void SetUp() override {
    ClerkInt::SetUp();
    SetOption(OPT_FLOATING_CLERKS, true);
    SetParam(P_NET_PORT, 3);
    SetParam(P_REGISTER, 1);
    SetParam(P_REGISTER_COUNT, 4);
    SetParam(P_STORE, 7);
    ClockManual(1700000000, 1);
    asks.clear();
    FloatRequest = scripted;
  }
  // Clerk 1's sale as another register holds it: parked here, taken out of the slot (header
  // and records), and the table emptied.
  void ParkedElsewhere(int count, Bytes& head, Bytes& records) {
    SaleOf(count);
    sale_count_ = TBufCount();
    TRec_HeadRegister.set(TBufRecord(0), 3);
    TRec_HeadStore.set(TBufRecord(0), 2);
    ASSERT_EQ(ClerkIntCmd(1, 1), 1);
    const u8* slot = Slot(0);
    head.assign(slot, slot + CLERK_INT_HEADER);
    const u32 bytes = static_cast<u32>(LoadLe<u16>(slot + 2)) * Record();
    records.assign(slot + CLERK_INT_HEADER, slot + CLERK_INT_HEADER + bytes);
    ASSERT_EQ(ClerkIntCmd(3, 0), 1);
  }
  int sale_count_ = 0;
  static u32 Record() {
    return TRecCopySize() + ((AM_ClerkIntForm.get() & 1) != 0 ? AM_PluCodeLen.get() : 0);
  }
  // Answer "1" with block k of `records`, "2" and the header when they are all sent, "3" to
  // the release request.
  static Bytes Serve(u16 block, const Bytes& head, const Bytes& records) {
    if (block == 0xFFFF) return {'3'};
    const u32 per = 256 / Record(), n = static_cast<u32>(records.size()) / Record();
    if (block * per >= n) {
      Bytes a{'2'};
      a.insert(a.end(), head.begin(), head.end());
      return a;
    }
    const u32 count = std::min(per, n - block * per);
    Bytes a{'1', static_cast<u8>(count >> 8), static_cast<u8>(count)};
    const auto from = records.begin() + static_cast<long>(block * per * Record());
    a.insert(a.end(), from, from + static_cast<long>(count * Record()));
    return a;
  }
};

// Register 2 holds nothing ("0"), register 3 is busy twice ("R": the waits run on the manual
// clock) and then sends the sale in two blocks, its header and "3"; register 4 is not asked.
// The sale comes back with its records and totals, this register's number and store.
TEST_F(FloatingClerk, TheSaleComesFromTheRegisterThatHoldsIt) {
  Bytes head, records;
  ParkedElsewhere(30, head, records);
  const int count = LoadLe<u16>(head.data() + 2);
  ASSERT_GT(static_cast<u32>(count), 256 / Record());  // two blocks
  const Bcd total = LoadBcd(WM_SaleAmount);
  int busy = 2;
  answer = [&](int r, u16 block) -> Bytes {
    if (r == 2) return {'0'};
    if (r != 3) return {};
    if (busy > 0) {
      --busy;
      return {'R'};
    }
    return Serve(block, head, records);
  };
  ResetTransTotals();
  EXPECT_EQ(CheckFloatClerk(1), 1);
  ASSERT_EQ(ErrorNumber.get(), 0);
  std::vector<std::pair<int, u16>> asked;
  for (const Ask& a : asks) asked.emplace_back(a.r, a.block);
  EXPECT_EQ(asked, (std::vector<std::pair<int, u16>>{
                       {2, 0}, {3, 0}, {3, 0}, {3, 0}, {3, 1}, {3, 2}, {3, 0xFFFF}}));
  EXPECT_GE(static_cast<u16>(asks[3].at - asks[1].at), 2 * 202);
  EXPECT_EQ(WM_TransState.get(), 1);
  EXPECT_EQ(TBufCount(), sale_count_);
  EXPECT_EQ(str(LoadBcd(WM_SaleAmount)), str(total));
  EXPECT_EQ(TRec_HeadRegister.get(TBufRecord(0)), 1);
  EXPECT_EQ(TRec_HeadStore.get(TBufRecord(0)), 7);
  EXPECT_EQ(WM_PrintJob.get(), 0xFF9F);
  Press(CASH);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(WM_TransState.get(), 0);
}

// No register holds the sale: 1 and no sale. Without option 112 nobody is asked.
TEST_F(FloatingClerk, NoRegisterHoldsTheSale) {
  answer = [](int, u16) -> Bytes { return {'0'}; };
  EXPECT_EQ(CheckFloatClerk(1), 1);
  EXPECT_EQ(asks.size(), 3u);  // registers 2, 3 and 4
  EXPECT_EQ(WM_TransState.get(), 0);
  McStatus[3] = 0x01;  // off line: skipped
  asks.clear();
  EXPECT_EQ(CheckFloatClerk(1), 1);
  EXPECT_EQ(asks.size(), 2u);
  McStatus[3] = 0;
  SetOption(OPT_FLOATING_CLERKS, false);
  asks.clear();
  EXPECT_EQ(CheckFloatClerk(1), 1);
  EXPECT_TRUE(asks.empty());
}

// Answers that end the search with 0: an error, no answer, CLEAR after ten busy waits, and
// bad answers of a faulty peer (too many records a block, blocks past 800 records, a block
// shorter than its count, a short header, unknown letters). Nothing beyond the buffer
// changes, no release is asked for, no sale opens.
TEST_F(FloatingClerk, BadAnswersEndTheSearch) {
  const u32 per = 256 / Record();
  auto block = [&](u16 count, u32 bytes) {
    Bytes a{'1', static_cast<u8>(count >> 8), static_cast<u8>(count)};
    a.resize(3 + bytes, 0x33);
    return a;
  };
  const struct {
    const char* name;
    std::function<Bytes(u16)> answer;
    u16 error;
    bool clear_key;
  } cases[] = {
      {"error 24",
       [](u16) {
         return Bytes{'E', 24};
       },
       ERR_ENTER_QUANTITY, false},
      {"no answer", [](u16) { return Bytes{}; }, 0, false},
      {"busy until CLEAR", [](u16) { return Bytes{'R'}; }, 0, true},
      {"300 records", [&](u16) { return block(300, 300 * Record()); }, ERR_TBUF_FULL, false},
      {"one record too many, then the header",
       [&](u16 b) {
         if (b == 0) return block(static_cast<u16>(per + 1), (per + 1) * Record());
         Bytes header(1 + CLERK_INT_HEADER, 0);
         header[0] = '2';
         header[1] = 1;
         return b == 0xFFFF ? Bytes{'3'} : header;
       },
       ERR_TBUF_FULL, false},
      {"past 800 records", [&](u16) { return block(static_cast<u16>(per), per * Record()); },
       ERR_TBUF_FULL, false},
      {"short block", [&](u16) { return block(5, 2 * Record()); }, ERR_TBUF_FULL, false},
      {"short header",
       [](u16) {
         return Bytes{'2', 1, 0, 5};
       },
       0, false},
      {"unknown letter",
       [](u16) {
         return Bytes{'X', 0, 0};
       },
       0, false},
  };
  const Bytes beyond = wm(WM_TBUF_END, 64);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asks.clear();
    ErrorNumber.set(0);
    KeyWrite = KeyRead = 0;
    if (c.clear_key) StoreKey(RAW_CLEAR);
    answer = [&](int r, u16 b) { return r == 2 ? c.answer(b) : Bytes{'0'}; };
    EXPECT_EQ(CheckFloatClerk(1), 0);
    EXPECT_EQ(ErrorNumber.get(), c.error);
    EXPECT_EQ(wm(WM_TBUF_END, 64), beyond);
    EXPECT_EQ(WM_TransState.get(), 0);
    EXPECT_TRUE(
        std::none_of(asks.begin(), asks.end(), [](const Ask& a) { return a.block == 0xFFFF; }));
    if (c.clear_key) {
      EXPECT_EQ(asks.size(), 11u);
    }
  }
}

// In code mode with the records' PLU codes (form bit 0), a PLU whose code has another index
// on this register comes back under that index.
TEST_F(FloatingClerk, APluComesBackUnderItsCode) {
  CodeMode(3);
  Table(SLOTS, CAPACITY, 0, 1);
  ASSERT_EQ(Create(500), 1u);
  WM_ClerkNo.set(1);
  Sell("100", 5001);
  const Bcd one = ONE, price = plu_test::Code(250);
  ASSERT_EQ(TBufStore(10001, &one, &price), 1);
  const int plu_at = TBufCount() - 1;
  ASSERT_EQ(ClerkIntCmd(1, 1), 1);
  const u8* slot = Slot(0);
  const Bytes head(slot, slot + CLERK_INT_HEADER);
  const Bytes records(slot + CLERK_INT_HEADER,
                      slot + CLERK_INT_HEADER + LoadLe<u16>(slot + 2) * Record());
  ASSERT_EQ(ClerkIntCmd(3, 0), 1);
  ASSERT_EQ(Create(300), 1u);  // code 500 moves to index 2
  answer = [&](int r, u16 block) { return r == 2 ? Serve(block, head, records) : Bytes{'0'}; };
  EXPECT_EQ(CheckFloatClerk(1), 1);
  ASSERT_EQ(ErrorNumber.get(), 0);
  ASSERT_GT(TBufCount(), plu_at);
  EXPECT_EQ(TRecCode(TBufRecord(plu_at)), 10002);
  EXPECT_EQ(TRecCode(TBufRecord(plu_at - 1)), 5001);
}

}  // namespace
