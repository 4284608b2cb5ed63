// Hold and recall on factory records: a sale parked with the hold key lies in the hold area as
// its records and closing records, and comes back byte for byte with its totals, taxable
// amounts, price level and tax shift; the size of the area, a sale in tender, a PLU whose
// code moved in the code index meanwhile, a sale without a clerk, the refusals of the key,
// the takeover form, and the hold journal that keeps the last ticket.
#include "app/engine/hold.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/jh_pos.h"
#include "app/core/main.h"
#include "app/core/options.h"
#include "app/core/wm.h"
#include "app/engine/counters.h"
#include "app/engine/depart.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/engine/transaction.h"
#include "app/files/files.h"
#include "app/output/screen.h"
#include "tests/files/plu_fixture.h"
#include "tests/support/bcd_text.h"

namespace {

using Bytes = std::vector<u8>;
using Codes = std::vector<u16>;

constexpr u16 HOLD = 257, MULTIPLY = 2, CASH = 701, CLEAR = 1;

Bytes wm(u32 at, u32 n) {
  return Bytes(WM + at, WM + at + n);
}
u8* area() {
  return BufPtr + HOLD_AREA_OFFSET;
}

class Hold : public plu_test::PluMemories {
 protected:
  void SetUp() override {
    PluMemories::SetUp();
    InitTax();
    InitTender();
    PrinterSelection.set(0x807F);
    ErrorNumber.set(0);
  }
  // The codes of the records stored in the area behind the sale's `count` records.
  static Codes Closing(int count) {
    const int n = LoadLe<u16>(area() + 4);
    Codes codes;
    for (int i = count; i < n; ++i) codes.push_back(LoadLe<u16>(area() + 6 + TREC_SIZE * i));
    return codes;
  }
  // An open sale of one item padded with character lines to `count` records.
  static void SaleOf(int count) {
    Sell("100", 5001);
    while (TBufCount() < count) ASSERT_EQ(StoreCharLine(' '), 1);
  }
  static void SetDeptTax(int dept, u8 taxes) {
    WM_DeptNo.set(static_cast<u16>(dept));
    ASSERT_EQ(ReadDept(), 1);
    WM_DeptTax.set(taxes);
    ASSERT_EQ(WriteDept(), 1);
  }
};

// Five items on two taxes with price level 2 and a tax shift: the area holds the printers,
// the states, the count and the records, then 257, 302 (tax mask in byte 2), 88, 87 and one
// record for each tax; the recall gives back the records, the totals, the taxable amounts,
// the level and the mask byte for byte, and the sale is paid.
TEST_F(Hold, ASaleComesBackAsItWasParked) {
  SetDeptTax(1, 0x01);
  SetDeptTax(2, 0x02);
  Sell("125", 5001);
  Sell("250", 5002);
  Press('3');
  Press(MULTIPLY);
  Sell("100", 5001);
  Sell("50", 5002);
  Sell("99", 5003);
  WM_PriceLevel.set(2);
  WM_TaxMask.set(0x01);
  const int count = TBufCount();
  const Bytes records = wm(WM_TBUF_OFFSET, TREC_SIZE * static_cast<u32>(count));
  const Bytes sums = wm(WM_SaleSums.offset, 36);  // registers 0-3 of the sale
  const Bytes taxes = wm(WM_TaxItemizerSums.offset, WM_TaxItemizerSums.size);
  const u16 printers = PrintersStarted.get();

  Press(HOLD);
  ASSERT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(WM_HoldFlags.get(), 1);
  EXPECT_EQ(WM_TransState.get(), 0);
  EXPECT_EQ(LoadLe<u16>(area()), printers);
  EXPECT_EQ(area()[2], 0);  // no guest check
  EXPECT_EQ(area()[3], 0);  // no split
  EXPECT_EQ(Bytes(area() + 6, area() + 6 + records.size()), records);
  EXPECT_EQ(Closing(count), (Codes{257, 302, 88, 87, 261, 262}));
  const u8* level = area() + 6 + TREC_SIZE * (count + 1);
  EXPECT_EQ(level[2], 0x01);
  EXPECT_EQ(level[3], 0);
  const u8* totals = area() + 6 + TREC_SIZE * count;
  Bcd items, amount;
  std::memcpy(TRecScratch(), totals, TREC_SIZE);
  GetTRec(&items, &amount);
  EXPECT_EQ(str(items), "7");
  EXPECT_EQ(str(amount), "824");

  WM_PriceLevel.set(0);
  WM_TaxMask.set(0);
  Press(HOLD);
  ASSERT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(WM_HoldFlags.get(), 0);
  EXPECT_EQ(WM_TransState.get(), 1);
  ASSERT_EQ(TBufCount(), count);
  EXPECT_EQ(wm(WM_TBUF_OFFSET, TREC_SIZE * static_cast<u32>(count)), records);
  EXPECT_EQ(wm(WM_SaleSums.offset, 36), sums);
  EXPECT_EQ(wm(WM_TaxItemizerSums.offset, WM_TaxItemizerSums.size), taxes);
  EXPECT_EQ(WM_PriceLevel.get(), 2);
  EXPECT_EQ(WM_TaxMask.get(), 0x01);
  Press(CASH);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(WM_TransState.get(), 0);
}

// The area holds 430 records in their block form, 403 with the PC link's block mode; a
// sale that does not fit is error 7 and stays open as it was.
TEST_F(Hold, ASaleTooBigForTheAreaStaysOpen) {
  const struct {
    bool block_mode;
    int records;
    bool parked;
  } cases[] = {{false, 430, true}, {false, 431, false}, {true, 403, true}, {true, 404, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.records);
    SetOption(OPT_BLOCK_MODE, c.block_mode);
    Sell("100", 5001);
    const int closing = StoreTransaction() - TBufCount();
    ASSERT_GT(closing, 0);
    while (TBufCount() + closing < c.records) ASSERT_EQ(StoreCharLine(' '), 1);
    const int count = TBufCount();
    Press(HOLD);
    EXPECT_EQ(PendingError(ErrorNumber.get()), c.parked ? 0 : ERR_TBUF_FULL);
    EXPECT_EQ(WM_HoldFlags.get() != 0, c.parked);
    if (!c.parked) {
      EXPECT_EQ(WM_TransState.get(), 1);
      EXPECT_EQ(TBufCount(), count);
      ErrorNumber.set(0);
    } else {
      Press(HOLD);
      ASSERT_EQ(ErrorNumber.get(), 0);
      EXPECT_EQ(TBufCount(), count);
    }
    Press(CASH);
    ASSERT_EQ(WM_TransState.get(), 0);
  }
}

// In tender the taxes follow 257 and the amounts 88 and 87 as in a sale before its tender,
// and last the amount still due; the recalled sale is in tender again with what is still due
// and its taxable amounts, which the end of the sale prints and a cancel takes back.
TEST_F(Hold, ASaleInTenderComesBackInTender) {
  SetDeptTax(1, 0x01);
  Sell("200", 5001);
  Press('5');
  Press('0');
  Press(CASH);
  ASSERT_EQ(WM_SaleMode.get(), 1);
  const int count = TBufCount();
  const Bcd due = LoadBcd(WM_SaleTotal);
  const Bytes taxes = wm(WM_TaxItemizerSums.offset, WM_TaxItemizerSums.size);
  ASSERT_NE(str(WM_Taxable.get(0)), "0");
  Press(HOLD);
  ASSERT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(Closing(count), (Codes{257, 88, 87, 261, 86}));
  Press(HOLD);
  ASSERT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(WM_SaleMode.get(), 1);
  EXPECT_EQ(LoadBcd(WM_SaleTotal), due);
  EXPECT_EQ(str(due), "150");
  EXPECT_EQ(wm(WM_TaxItemizerSums.offset, WM_TaxItemizerSums.size), taxes);
  Press(CASH);
  EXPECT_EQ(WM_TransState.get(), 0);
}

// In PLU code mode (option 388) a PLU record is parked with its scanned code and comes back
// under the position its code has now: a new code sorted in front moved it from 1 to 2.
TEST_F(Hold, APluFollowsItsCodeInTheIndex) {
  CodeMode(3);
  SetOption(OPT_DEFERRED_PLU_INDEX, true);
  ASSERT_EQ(Create(500), 1u);
  Sell("100", 5001);
  const Bcd one = ONE, price = plu_test::Code(250);
  ASSERT_EQ(TBufStore(10001, &one, &price), 1);
  const int plu_at = TBufCount() - 1;
  Press(HOLD);
  ASSERT_EQ(ErrorNumber.get(), 0);
  // The record in its storage form (11 bytes), then the code's 3 bytes.
  const u8* stored = area() + 6 + TREC_BINARY_SIZE * plu_at;
  EXPECT_EQ(LoadLe<u16>(stored), 10001);
  EXPECT_EQ(Bytes(stored + TREC_BINARY_SIZE, stored + TREC_BINARY_SIZE + 3),
            (Bytes{0x00, 0x05, 0x00}));
  ASSERT_EQ(Create(300), 1u);
  EXPECT_EQ(plu_test::PluMemories::NameAt(2), "C500");
  Press(HOLD);
  ASSERT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(TRecCode(TBufRecord(plu_at)), 10002);
  EXPECT_EQ(TRecCode(TBufRecord(plu_at - 1)), 5001);
}

// A sale parked while no clerk is signed on marks the area with a number no clerk has, so it
// can be recalled: the recall signs no clerk on.
TEST_F(Hold, ASaleWithoutAClerkCanBeRecalled) {
  WM_ClerkNo.set(0);
  Sell("100", 5001);
  Press(HOLD);
  ASSERT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(WM_HoldFlags.get(), HOLD_NO_CLERK);
  Press(HOLD);
  ASSERT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(WM_TransState.get(), 1);
  EXPECT_EQ(WM_HoldFlags.get(), 0);
  EXPECT_EQ(WM_ClerkNo.get(), 0);
}

// The refusals of the hold key.
TEST_F(Hold, TheKeyRefuses) {
  const struct {
    const char* what;
    void (*prepare)();
    u16 error;
  } cases[] = {
      {"nothing to park or recall", [] {}, ERR_INVALID_ENTRY},
      {"an entry", [] { Sell("100", 5001), Press('2'); }, ERR_INVALID_ENTRY},
      {"a factor", [] { Sell("100", 5001), Press('2'), Press(MULTIPLY); }, ERR_INVALID_ENTRY},
      {"handhelds park", [] { Sell("100", 5001), SetOption(OPT_HANDHELD_PARKS, true); },
       ERR_INVALID_FUNCTION},
      {"clerk interrupt", [] { Sell("100", 5001), AM_ClerkIntSlots.set(2); }, ERR_INVALID_FUNCTION},
      {"a correction", [] { Sell("100", 5001), WM_ActiveCorr.set(1); }, ERR_STILL_IN_TRANS},
      {"a proforma ticket", [] { Sell("100", 5001), WM_NoCount.set(1); }, ERR_STILL_IN_TRANS},
      {"another sale parked", [] { Sell("100", 5001), WM_HoldFlags.set(3); }, ERR_STILL_ON_HOLD},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    const int count = TBufCount();
    ErrorNumber.set(0);
    Press(HOLD);
    EXPECT_EQ(PendingError(ErrorNumber.get()), c.error);
    EXPECT_EQ(TBufCount(), count);
    SetOption(OPT_HANDHELD_PARKS, false);
    AM_ClerkIntSlots.set(0);
    WM_ActiveCorr.set(0);
    WM_NoCount.set(0);
    WM_HoldFlags.set(0);
    ErrorNumber.set(0);
    Press(CLEAR);
    if (WM_TransState.get() != 0) Press(CASH);
    ASSERT_EQ(WM_TransState.get(), 0);
  }
}

// A handheld's takeover parks with the entry cleared and prints for nothing of the sale; the
// print job comes back on every path.
TEST_F(Hold, TheTakeoverPutsThePrintJobBack) {
  WM_PrintJob.set(0x1234);
  TransactionHold(1);  // nothing to do
  EXPECT_EQ(PendingError(ErrorNumber.get()), ERR_INVALID_ENTRY);
  EXPECT_EQ(WM_PrintJob.get(), 0x1234);
  ErrorNumber.set(0);
  Sell("100", 5001);
  Press('7');
  WM_PrintJob.set(0x1234);
  TransactionHold(1);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(WM_HoldFlags.get(), 1);
  EXPECT_EQ(WM_EntryLen.get(), 0);
  EXPECT_EQ(WM_PrintJob.get(), 0x1234);
  TransactionHold(1);
  EXPECT_EQ(WM_TransState.get(), 1);
  EXPECT_EQ(WM_PrintJob.get(), 0x1234);
}

// The hold journal keeps the last ticket's records for its copies: written at the end of a
// sale, read back into the buffer; a ticket longer than the journal leaves it empty.
TEST_F(Hold, TheJournalKeepsTheLastTicket) {
  constexpr u32 base = 51000;
  AM_HoldJournalBase.set(base);
  AM_HoldJournalSize.set(12);
  AM_DataMemSize.set(base + 2 + 12 * TREC_BINARY_SIZE);
  Sell("100", 5001);
  Sell("200", 5002);
  Press(CASH);
  const int count = TBufCount();
  ASSERT_LE(count, 12);
  const Bytes ticket = wm(WM_TBUF_OFFSET, TREC_SIZE * static_cast<u32>(count));
  EXPECT_EQ(LoadLe<u16>(MemPtr + base), count);
  std::memset(WM + WM_TBUF_OFFSET, 0, ticket.size());
  WM_TBufCount.set(0);
  RW_TJournal(1);
  ASSERT_EQ(TBufCount(), count);
  for (int i = 0; i < count; ++i)  // the binary form keeps 11 bytes of each record
    EXPECT_EQ(
        wm(WM_TBUF_OFFSET + TREC_SIZE * i, TREC_BINARY_SIZE),
        Bytes(ticket.begin() + TREC_SIZE * i, ticket.begin() + TREC_SIZE * i + TREC_BINARY_SIZE))
        << i;
  for (u16 d = 5001; d <= 5006; ++d) Sell("100", d);
  Press(CASH);
  ASSERT_GT(TBufCount(), 12);
  EXPECT_EQ(LoadLe<u16>(MemPtr + base), 0);
}

// The invoice of the last ticket: three lines asked with prompts 84-86, each either typed
// (records 66, 65, 64) or the prompt itself (record 73 with its number), then a new invoice
// number; the dialog left with CLEAR drops what it stored and numbers nothing.
TEST_F(Hold, TheInvoiceAsksItsRecipientsLines) {
  static int idle = 0;
  idle = 0;
  PollTrace = [](const char* step) {  // a wait that the keys do not end ends by the lock
    if (std::string(step) == "CheckComputer" && ++idle == 100000) CurrentLock ^= 1;
  };
  constexpr u16 KEY_1 = 1, KEY_2 = 2, KEY_SUBTOTAL = 14, KEY_CLEAR = 171;
  Sell("100", 5001);
  Press(CASH);
  const int count = TBufCount();
  const u32 invoice = RWCounter(0, 4, 0);
  const struct {
    std::vector<u16> keys;
    Codes stored;
    u32 numbered;
  } cases[] = {
      {{KEY_1, KEY_2, KEY_SUBTOTAL, KEY_SUBTOTAL, KEY_2, KEY_SUBTOTAL}, {66, 73, 83, 64}, 1},
      {{KEY_1, KEY_SUBTOTAL, KEY_CLEAR}, {}, 0},
  };
  u32 numbered = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.size());
    KeyRead = KeyWrite = 0;
    WM_TBufCount.set(static_cast<u16>(count));
    for (u16 k : c.keys) StoreKey(k);
    KeyCode.set(28);
    GetInvoiceName();
    Codes stored;
    for (int i = count; i < TBufCount(); ++i) stored.push_back(TRecCode(TBufRecord(i)));
    EXPECT_EQ(stored, c.stored);
    numbered += c.numbered;
    EXPECT_EQ(RWCounter(0, 4, 0), invoice + numbered);
    EXPECT_EQ(WM_AsciiMode.get() & 1, 0);  // text entry is off again
    EXPECT_EQ(KbHit(), 0);
  }
  PollTrace = nullptr;
}

}  // namespace
