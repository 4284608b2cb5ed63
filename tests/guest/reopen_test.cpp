// Paid checks kept for re-opening, on the factory tables (option 252): kept or cleared at
// payment, the first total moved into the others and back with option 107, a re-open of a
// check that is not kept, a kept check given up for a full pool, and the invoice of a check
// closed on another register; what a check of deferred posting books at its bill and takes
// back when it is re-opened.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/error.h"
#include "app/engine/depart.h"
#include "app/engine/tbuffer.h"
#include "app/files/stlzr.h"
#include "app/files/tax.h"
#include "app/guest/guest.h"
#include "tests/support/fixtures.h"
#include "tests/support/levels.h"
#include "tests/support/sale.h"

namespace {

constexpr u16 TABLE = TREC_TABLE, PLU_1 = 10001;

Bcd Number(u32 value) {
  Bcd b;
  DWordBcd(b, value);
  return b;
}

class KeptChecks : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    SetOption(OPT_SEAT_PAID_KEPT, true);
    ErrorNumber.set(0);
  }
  // Table n open with one item and the totals given.
  void OpenTable(u16 n, const std::vector<u32>& totals) {
    std::vector<u8> r(TREC_SIZE, 0);
    TRecSetCode(r.data(), PLU_1);
    Bcd q = ONE, p = Number(250);
    TRec_RW(100, q, r.data());
    TRec_RW(101, p, r.data());
    ASSERT_EQ(BBufStore(TABLE, n, r.data(), 0), 1);
    ASSERT_TRUE(LoadBalTot(TABLE, n));
    for (std::size_t i = 0; i < totals.size(); ++i) WM_BalTotals.set(i, Number(totals[i]));
    WriteBalTot(2);
  }
  static std::vector<u32> Totals(u16 n, std::size_t count) {
    std::vector<u32> t;
    if (!LoadBalTot(TABLE, n)) return t;
    for (std::size_t i = 0; i < count; ++i) t.push_back(BcdDWord(WM_BalTotals.get(i)));
    return t;
  }
  static u8 Status(u16 n) { return LoadBalTot(TABLE, n, 2) ? WM_BalStatus.get() : 0xEE; }
  static std::vector<u8> Tables() {
    const u32 base = FileBaseOf(32);
    return {MemPtr + base, MemPtr + base + 100 * 36};
  }
};

// Tables with three totals: paid with option 107 the first total joins totals 1 and 2 and
// the check is kept with its items; re-opened for a further payment they read as before.
// Without option 252 a paid table is cleared, its blocks back in the pool.
TEST_F(KeptChecks, PaidAndReopenedWithTheFirstTotalMovedAndBack) {
  StoreLe<u16>(AM + AM_DESC_TABLES + 2, 44);
  AmChanged();
  StoreLe<u16>(AM + AM_DESC_TABLES, 80);
  AmChanged();
  AM[AM_DESC_TABLES + 5] = 3;
  AmChanged();
  InitBalTot(TABLE);
  SetOption(OPT_BAL_FIRST_TOTAL, true);
  ASSERT_NO_FATAL_FAILURE(OpenTable(9, {870, 1000, 2000}));
  ASSERT_EQ(ReOpenBal(0, TABLE), 1);
  EXPECT_EQ(Status(9) & (BAL_STATUS_OPEN | BAL_STATUS_KEPT), BAL_STATUS_KEPT);
  EXPECT_NE(WM_BalFirstBlock.get(), 0);
  EXPECT_EQ(Totals(9, 3), (std::vector<u32>{870, 1870, 2870}));
  ASSERT_EQ(ReOpenBal(3, TABLE), 1);
  EXPECT_EQ(Status(9) & (BAL_STATUS_OPEN | BAL_STATUS_KEPT), BAL_STATUS_OPEN);
  EXPECT_EQ(Totals(9, 3), (std::vector<u32>{870, 1000, 2000}));

  SetOption(OPT_SEAT_PAID_KEPT, false);
  EXPECT_EQ(ReOpenBal(5, TABLE), 0);
  const u16 free_head = [] {
    DataOffset = FileBaseOf(35);
    return ReadDataU16();
  }();
  ASSERT_TRUE(LoadBalTot(TABLE, 9));
  const u16 first = WM_BalFirstBlock.get();
  ResetBalance(TABLE, 9, 0);
  EXPECT_EQ(Status(9), 0);
  EXPECT_EQ(WM_BalFirstBlock.get(), 0);
  DataOffset = FileBaseOf(35);
  EXPECT_EQ(ReadDataU16(), first) << "the chain heads the free chain, before " << free_head;
}

// What is refused changes nothing: a re-open of an open or a cleared table, room making for
// accounts (never kept) or without a kept check.
TEST_F(KeptChecks, RefusalsChangeNothing) {
  ASSERT_NO_FATAL_FAILURE(OpenTable(3, {500}));
  const std::vector<u8> before = Tables();
  for (u16 n : {3, 4}) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(LoadBalTot(TABLE, n));
    EXPECT_EQ(ReOpenBal(1, TABLE), 0);
    EXPECT_EQ(ReOpenBal(3, TABLE), 0);
  }
  EXPECT_EQ(ReOpenBal(2, TREC_ACCOUNT), 0);
  EXPECT_EQ(ReOpenBal(5, TREC_ACCOUNT), 0);
  EXPECT_EQ(ReOpenBal(2, TABLE), 0);
  EXPECT_EQ(Tables(), before);
}

// Room making clears the first kept table that has blocks, not an open one, and leaves the
// check in work as it was.
TEST_F(KeptChecks, RoomMakingGivesUpTheFirstKeptTable) {
  ASSERT_NO_FATAL_FAILURE(OpenTable(2, {100}));
  ASSERT_NO_FATAL_FAILURE(OpenTable(5, {200}));
  ASSERT_NO_FATAL_FAILURE(OpenTable(7, {300}));
  ASSERT_TRUE(LoadBalTot(TABLE, 5));
  ASSERT_EQ(ReOpenBal(0, TABLE), 1);
  ASSERT_TRUE(LoadBalTot(TABLE, 7));
  ASSERT_EQ(ReOpenBal(0, TABLE), 1);
  ASSERT_TRUE(LoadBalTot(TABLE, 2));
  EXPECT_EQ(ReOpenBal(2, TABLE), 1);
  EXPECT_EQ(WM_BalTotNo.get(), 2);
  EXPECT_EQ(Status(5) & BAL_STATUS_KEPT, 0);
  EXPECT_EQ(WM_BalFirstBlock.get(), 0);
  EXPECT_EQ(Status(7) & BAL_STATUS_KEPT, BAL_STATUS_KEPT);
  EXPECT_EQ(Status(2) & BAL_STATUS_OPEN, BAL_STATUS_OPEN);
}

// With option 419 a table whose invoice link names register 12 is not re-opened here: error
// 77 with "12" in place of "xx"; the link of this register's own invoice does not stop it.
TEST_F(KeptChecks, ACheckClosedOnAnotherRegisterStaysClosed) {
  SetOption(OPT_REOPEN_OWN_ONLY, true);
  for (u8 reg : {12, 0}) {
    SCOPED_TRACE(int{reg});
    const u16 n = reg == 12 ? 6 : 8;
    ASSERT_NO_FATAL_FAILURE(OpenTable(n, {870}));
    u8 link[TREC_SIZE] = {};
    TRecSetCode(link, TREC_INVOICE_LINK);
    TRec_LinkRegister.set(link, reg == 0 ? Param(P_REGISTER) : reg);
    TRec_Link.set(link, 44);
    ASSERT_EQ(BBufStore(TABLE, n, link, 0), 1);
    ASSERT_TRUE(LoadBalTot(TABLE, n));
    ASSERT_EQ(ReOpenBal(0, TABLE), 1);
    ASSERT_TRUE(LoadBalTot(TABLE, n));
    ErrorNumber.set(0);
    if (reg == 12) {
      EXPECT_EQ(ReOpenBal(1, TABLE), 0);
      EXPECT_EQ(ErrorNumber.get(), ERR_CLOSED_ELSEWHERE);
      const u8* text = TmRecord(TextKind::Error, ERR_CLOSED_ELSEWHERE);
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), 2), "12");
      EXPECT_EQ(Status(n) & BAL_STATUS_KEPT, BAL_STATUS_KEPT);
    } else {
      EXPECT_EQ(ReOpenBal(1, TABLE), 1);
      EXPECT_EQ(Status(n) & BAL_STATUS_OPEN, BAL_STATUS_OPEN);
    }
  }
}

// A sale's total record going into its check loses the check's balance brought forward (its
// balance line, record 90, before the total in the same seat), for a kind that keeps paid checks.
TEST_F(KeptChecks, TheTotalOfACheckLosesTheBalanceBroughtForward) {
  constexpr u16 ROOM = TREC_ROOM_CHECK, ACCOUNT = TREC_ACCOUNT;
  struct Case {
    const char* name;
    u16 kind;
    bool keeps;  // option 252 (tables) or 344 (rooms)
    bool line;   // a balance line in the seat
    int seat;    // records before the seat start
    int result;
    u32 total;
  };
  for (const Case& c : std::vector<Case>{
           {"table", TABLE, true, true, 0, 1, 250},
           {"room", ROOM, true, true, 0, 1, 250},
           {"table without option 252", TABLE, false, true, 0, 0, 750},
           {"account", ACCOUNT, true, true, 0, 0, 750},
           {"no balance line", TABLE, true, false, 0, 0, 750},
           {"balance line of an earlier seat", TABLE, true, true, 2, 0, 750},
       }) {
    SCOPED_TRACE(c.name);
    SetOption(OPT_SEAT_PAID_KEPT, c.keeps);
    SetOption(OPT_ROOM_PAID_KEPT, c.keeps);
    WM_TBufCount.set(TBUF_FIRST_ITEM);
    const Bcd balance = Number(500), sale = Number(250), total = Number(750);
    ASSERT_EQ(TBufStore(c.line ? TREC_BALANCE_LINE : PLU_1, &ZERO, &balance), 1);
    ASSERT_EQ(TBufStore(PLU_1, &ONE, &sale), 1);
    WM_SeatFirstRec.set(static_cast<u16>(TBUF_FIRST_ITEM + c.seat));
    ASSERT_EQ(TBufStore(TREC_TOTAL, &ONE, &total), 1);
    const int at = TBufCount() - 1;
    std::memcpy(TRecScratch(), TBufRecord(at), TREC_SIZE);
    EXPECT_EQ(ReOpenBal(6, c.kind, at), c.result);
    Bcd left;
    TRec_RW(1, left, TRecScratch());
    EXPECT_EQ(BcdDWord(left), c.total);
    Bcd stored;
    TRec_RW(1, stored, TBufRecord(at));
    EXPECT_EQ(BcdDWord(stored), 750u) << "the buffer's record stays";
  }
}

// Table 12 of deferred posting holding what its sales stored: 119,00 on department 1 under an
// included 19 % (tax 1), 10,00 on department 2 under an added-on 5 % (tax 2) and a cash
// payment of 129,50.
class DeferredCheck : public SaleMemories {
 protected:
  // The factory tax file: 49-byte records at 20150, the totals at 26.
  static constexpr u32 TAX_BASE = 20150, TAX_SIZE = 49, TAX_TOTALS = 26;
  void SetUp() override {
    SaleMemories::SetUp();
    InitTax();
    SetOption(OPT_DEFER_TABLES, true);
    for (const auto& [n, status, rate] : {std::tuple{1, 0, 1900}, {2, int{TAX_ADD_ON}, 500}}) {
      WM_TaxNo.set(static_cast<u8>(n));
      ASSERT_EQ(ReadTax(), 1);
      WM_TaxStatus.set(static_cast<u16>(status));
      WM_TaxRate.set(static_cast<u32>(rate));
      ASSERT_EQ(WriteTax(), 1);
    }
    for (const auto& [code, f1, f2] :
         {std::tuple{5001, 1u, 11900u}, {5002, 1u, 1000u}, {261, 1900u, 11900u},
          {262, 50u, 1000u}, {701, 1u, 12950u}}) {
      u8 r[TREC_SIZE] = {};
      TRecSetCode(r, static_cast<u16>(code));
      Bcd a = Number(f1), b = Number(f2);
      if (code == 5001 || code == 5002) a = ONE;
      TRec_RW(100, a, r);
      TRec_RW(101, b, r);
      ASSERT_EQ(BBufStore(TREC_TABLE, 12, r, 0), 1);
    }
    ASSERT_TRUE(LoadBalTot(TREC_TABLE, 12));
    first_ = WM_BalFirstBlock.get();
  }
  static std::string TaxAmount(int n) {
    return TotalsAt(TAX_BASE + TAX_SIZE * static_cast<u32>(n - 1) + TAX_TOTALS).amount;
  }
  u16 first_ = 0;
};

// The bill books the departments and the added-on tax, not the included tax (the tender books
// it from the check) nor the payment; taken back, the departments and both taxes lose what the
// bill and the tender booked.
TEST_F(DeferredCheck, TheBillBooksItsSalesAndTheReopenTakesThemBack) {
  PostCheckRecords(first_, false);
  EXPECT_EQ(DeptTotals(1).amount, "11900");
  EXPECT_EQ(DeptTotals(2).amount, "1000");
  EXPECT_EQ(TaxAmount(1), "0");
  EXPECT_EQ(TaxAmount(2), "1000");
  PostCheckRecords(first_, true);
  EXPECT_EQ(DeptTotals(1).amount, "0");
  EXPECT_EQ(DeptTotals(2).amount, "0");
  EXPECT_EQ(TaxAmount(1), "-11900");
  EXPECT_EQ(TaxAmount(2), "0");
  EXPECT_EQ(TBufCount(), 0);
}

// An itemizer record stored on the check (itemizer 1, plain, 11,90 collected) is booked once
// by the bill and taken out again by the re-open.
TEST_F(DeferredCheck, TheBillBooksTheItemizerOnceAndTheReopenTakesItBack) {
  constexpr int STLZR_FILE = 44;
  constexpr u32 STLZR_SIZE = 88, STLZR_TOTALS = 20;
  u32 base = 0;
  ApplyToMemories(LongFilePatches(AM, AM_DESC_SPECIAL_ITEMIZERS, STLZR_FILE, STLZR_SIZE,
                                  STLZR_TOTALS, std::vector<u8>(STLZR_SIZE, 0), &base));
  WM_STlzrNo.set(1);
  WM_STlzrRec.fill(0);
  std::memcpy(WM_STlzrName.ptr(), "Food", 4);
  ASSERT_EQ(WriteSTlzr(), 1);
  u8 r[TREC_SIZE] = {};
  TRecSetCode(r, TREC_STLZR_BASE + 1);
  Bcd none = ZERO, amount = Number(1190);
  TRec_RW(100, none, r);
  TRec_RW(101, amount, r);
  ASSERT_EQ(BBufStore(TREC_TABLE, 12, r, 0), 1);
  PostCheckRecords(first_, false);
  EXPECT_EQ(TotalsAt(base + STLZR_TOTALS).amount, "1190");
  PostCheckRecords(first_, true);
  EXPECT_EQ(TotalsAt(base + STLZR_TOTALS).amount, "0");
}

}  // namespace

