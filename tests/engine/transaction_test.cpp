// The life cycle of a sale on factory records: a sale of department items from the first
// item to its end, read back from the internal printer's spooler, the electronic journal's
// lines, the counters, the department totals and the memory file; the kinds of
// TransactionEnd; proforma and training tickets; merging, re-posting and the sold quantity;
// printing from the buffer; and walks that survive a background round that reads and
// posts elsewhere.
#include "app/engine/transaction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/clock.h"
#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/lineout.h"
#include "app/core/lx_jctl.h"
#include "app/core/main.h"
#include "app/core/options.h"
#include "app/core/wm.h"
#include "app/engine/counters.h"
#include "app/engine/depart.h"
#include "app/engine/error.h"
#include "app/engine/group.h"
#include "app/engine/item.h"
#include "app/engine/tbuffer.h"
#include "app/engine/tbufpost.h"
#include "app/output/print.h"
#include "app/reports/totals.h"
#include "tests/support/bcd_text.h"
#include "tests/support/fixtures.h"
#include "tests/support/sale.h"
#include "tests/support/spooler.h"

namespace {

using Lines = std::vector<std::string>;

constexpr u32 DEPT_BASE = 3750;  // the factory department file

Lines ejournal;
void trace(int output, const char* l1, const char*) {
  if (output == 8 && l1 != nullptr) ejournal.emplace_back(l1);
}

// True when every needle is found in the lines, each after the one before.
bool InOrder(const Lines& lines, const Lines& needles) {
  std::size_t at = 0;
  for (const std::string& n : needles) {
    while (at < lines.size() && lines[at].find(n) == std::string::npos) ++at;
    if (at == lines.size()) return false;
    ++at;
  }
  return true;
}
int Count(const Lines& lines, const std::string& needle) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(needle) != std::string::npos;
  }));
}

class Sale : public SaleMemories {
 protected:
  void SetUp() override {
    ClockManual(1709647629, 0);  // 2024-03-05 14:07:09 UTC, standing still
    SaleMemories::SetUp();
    AM_EJournalSlots.set(1000);
    AM_EJournalRecSize.set(40);
    std::memcpy(AmReceiptLine(1, 0), "GOOD DAY", 8);
    WM_ClerkSignOn.set(1);
    PrinterSelection.set(0x807F);
    ejournal.clear();
    OutPutTrace = trace;
    POS_RamSave();
  }
  void TearDown() override {
    OutPutTrace = nullptr;
    PollTrace = nullptr;
    ClockReal();
    SaleMemories::TearDown();
  }

  // One department item as the item sale takes it: the sale opens with the first item, the
  // item line is printed on the department's routing, the record stored, the running totals
  // and the department, group and total-sales totals posted.
  static bool Sell(int dept, const char* qty, const char* price) {
    WM_DeptNo.set(static_cast<u16>(dept));
    if (ReadDept() == 0) return false;
    PrinterSelection.set(WM_DeptRouting.get());
    if (TransactionStart(0) == 0) return false;
    const Bcd q = num(qty), p = num(price);
    Bcd amount = q;
    BcdAmtMultiply(amount, p);
    PrinterSelection.set(WM_DeptRouting.get());
    OutPut(&q, std::string(WM_DeptName.text()).c_str(), &amount);
    if (TBufStore(static_cast<u16>(CODE_DEPT_BASE + dept), &q, &p) == 0) return false;
    WM_ItemRegisters.fill(0);
    StoreBcd(WM_ItemReg1, q);
    StoreBcd(WM_ItemAmount, amount);
    TransactionAddDept();
    AddDeptTotal(static_cast<u32>(dept));
    if (WM_DeptGroup.get() != 0) {
      AddGroupTotal(WM_DeptGroup.get());
      AddTotalSales();
    }
    return true;
  }
  // A whole sale of three items ending in `kind`.
  static void ThreeItems(int kind) {
    ASSERT_TRUE(Sell(1, "1", "1250"));
    ASSERT_TRUE(Sell(2, "2", "300"));
    ASSERT_TRUE(Sell(1, "1", "1250"));
    TransactionSubt(1);
    TransactionEnd(kind);
  }
};

TEST_F(Sale, ThreeItemsFromStartToEnd) {
  const auto file = root_.sd() / "jpos.d00";
  // A sector the sale never writes, changed on the card behind the register's back: a save
  // of the dirty sectors leaves it alone.
  constexpr u32 untouched = 100 * SECTOR_SIZE;
  PatchFile(file, untouched, {0xAB});

  ASSERT_TRUE(Sell(1, "1", "1250"));
  EXPECT_EQ(WM_TBufCount.get(), 4);
  EXPECT_EQ(TRecCode(TBufRecord(0)), TREC_HEADER);
  EXPECT_EQ(TRecCode(TBufRecord(1)), TREC_DATE);
  EXPECT_EQ(TRecCode(TBufRecord(3)), CODE_DEPT_BASE + 1);
  ASSERT_TRUE(Sell(2, "2", "300"));
  ASSERT_TRUE(Sell(1, "1", "1250"));
  EXPECT_EQ(str(LoadBcd(WM_SaleAmount)), "3100");
  TransactionSubt(1);
  EXPECT_EQ(str(LoadBcd(WM_SaleTotal)), "3100");
  EXPECT_EQ(TRecCode(TBufRecord(WM_TBufCount.get() - 2)), TREC_TOTAL);
  TransactionEnd(0);

  const Lines receipt = SpooledText();
  EXPECT_TRUE(InOrder(receipt, {"SHOP NAME", "1 Dept   1                         12,50",
                                "2 Dept   2                          6,00",
                                "1 Dept   1                         12,50", "-----",
                                "4 Total                            31,00", "#000001", "GOOD DAY"}))
      << ::testing::PrintToString(receipt);
  EXPECT_TRUE(InOrder(ejournal, {"Dept   1", "Dept   2", "Dept   1", "Total"}))
      << ::testing::PrintToString(ejournal);

  // Numbered once; the next sale takes the next number.
  EXPECT_EQ(RWCounter(0, COUNTER_RECEIPT, 0), 1u);
  EXPECT_EQ(WM_TicketReceiptLow.get(), 1);
  EXPECT_EQ(WM_TransState.get(), 0);

  // Posted once while the sale ran; the end only cleared the counted marks. The two sales of
  // department 1 were merged into one record.
  const DeptBlock d1 = DeptTotals(1), d2 = DeptTotals(2);
  EXPECT_EQ(d1.counter, "1");
  EXPECT_EQ(d1.quantity, "2");
  EXPECT_EQ(d1.amount, "2500");
  EXPECT_FALSE(d1.counted);
  EXPECT_EQ(d2.amount, "600");
  EXPECT_FALSE(d2.counted);
  EXPECT_EQ(TRecCode(TBufRecord(5)), 0);
  Bcd merged;
  TRec_RW(0, merged, TBufRecord(3));
  EXPECT_EQ(str(merged), "2");

  // Saved: the file is the memory, and the sector that was not dirty was not written.
  const auto bytes = ReadFileBytes(file);
  ASSERT_EQ(bytes.size(), DATA_MEM_SIZE);
  EXPECT_EQ(bytes[untouched], 0xAB);
  for (u32 s = 0; s < SECTOR_COUNT; ++s) {
    if (s == untouched / SECTOR_SIZE) continue;
    ASSERT_EQ(std::memcmp(bytes.data() + s * SECTOR_SIZE, MemPtr + s * SECTOR_SIZE, SECTOR_SIZE), 0)
        << "sector " << s;
    EXPECT_EQ(SecPtr[s], 0) << "sector " << s;
  }

  // A second sale counts again.
  EmptySpooler();
  ThreeItems(0);
  EXPECT_EQ(DeptTotals(1).counter, "2");
  EXPECT_EQ(DeptTotals(1).amount, "5000");
  EXPECT_EQ(RWCounter(0, COUNTER_RECEIPT, 0), 2u);
  EXPECT_TRUE(InOrder(SpooledText(), {"#000002"}));
}

// The same sale through the item sale itself, and the receipt copy and the reprint from the
// buffer, whose item lines must be the original's.
TEST_F(Sale, ItemSaleCopyAndReprintGiveTheOriginalItemLines) {
  SetOption(OPT_COPY_1, true);  // one receipt copy
  struct Item {
    int dept;
    const char *qty, *price;
  } items[] = {{1, "1", "1250"}, {2, "2", "300"}, {3, "1", "99"}};
  for (const Item& it : items) {
    WM_DeptNo.set(static_cast<u16>(it.dept));
    ASSERT_EQ(ReadDept(), 1);
    StoreBcd(WM_ItemPriceBcd, num(it.price));
    WM_ItemRepeat.set(1);
    StoreBcd(WM_ItemQtyBcd, num(it.qty));
    WM_MultiplyCount.set(1);
    ASSERT_EQ(ProcessItem(0), 1) << it.dept;
  }
  TransactionSubt(1);
  TransactionEnd(0);
  auto item_lines = [](const Lines& lines, std::size_t from, std::size_t to) {
    Lines found;
    for (std::size_t i = from; i < to && i < lines.size(); ++i)
      if (lines[i].find("Dept") != std::string::npos) found.push_back(lines[i]);
    return found;
  };
  const Lines receipt = SpooledText();
  const auto copy_at = std::find_if(receipt.begin(), receipt.end(), [](const std::string& l) {
    return l.find("GOOD DAY") != std::string::npos;
  });
  ASSERT_NE(copy_at, receipt.end());
  const std::size_t split = static_cast<std::size_t>(copy_at - receipt.begin()) + 1;
  const Lines original = item_lines(receipt, 0, split);
  ASSERT_EQ(original.size(), 3u) << ::testing::PrintToString(receipt);
  EXPECT_EQ(item_lines(receipt, split, receipt.size()), original);
  EXPECT_EQ(RWCounter(0, COUNTER_RECEIPT, 0), 1u);
  EXPECT_EQ(DeptTotals(2).amount, "600");
  EXPECT_FALSE(DeptTotals(2).counted);

  TBufPrint(3, 0, PRN_RECEIPT);
  EXPECT_EQ(item_lines(SpooledText(), 0, 1000), original);
}

// What each kind of TransactionEnd does, as its callers pass it (the callers that are not
// built are stood in for here): the receipt ends with its information line, the receipt
// number is taken or not, the buffer's totals are marked, receipt copies follow, the
// memories are saved.
TEST_F(Sale, EndKinds) {
  struct Case {
    int kind;
    const char* caller;
    bool numbered, posted, copy, saved;
  } cases[] = {
      {0, "tender", true, true, true, true},
      {1, "transaction void", true, false, true, true},
      {2, "guest-check close", true, true, false, false},
      {4, "hold", false, true, false, true},  // a parked sale frees its counted marks
      {5, "guest-check bill", true, false, true, true},
      {6, "tender transfer", true, true, true, true},
      {7, "guest-check transfer", true, true, true, true},
      {8, "guest-check close", true, false, true, true},
      {9, "negative receipt", false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caller);
    SetUp();
    SetOption(OPT_COPY_1, true);  // one receipt copy
    ASSERT_TRUE(Sell(1, "1", "500"));
    TransactionSubt(1);
    TransactionEnd(c.kind);
    const Lines receipt = SpooledText();
    EXPECT_EQ(RWCounter(0, COUNTER_RECEIPT, 0), c.numbered ? 1u : 0u);
    EXPECT_EQ(DeptTotals(1).counted, !c.posted);
    EXPECT_EQ(Count(receipt, "** COPY RECEIPT ******"), c.copy ? 1 : 0)
        << ::testing::PrintToString(receipt);
    EXPECT_EQ(Count(receipt, "SHOP NAME"), c.copy ? 2 : 1);
    EXPECT_EQ(WM_TransState.get(), 0);
    const bool dirty = std::any_of(SecPtr, SecPtr + SECTOR_COUNT, [](u8 f) { return f != 0; });
    EXPECT_EQ(dirty, !c.saved);
  }
}

TEST_F(Sale, TwoCopiesGiveThreeReceipts) {
  SetOption(OPT_COPY_2, true);
  ThreeItems(0);
  const Lines receipt = SpooledText();
  EXPECT_EQ(Count(receipt, "SHOP NAME"), 3);
  EXPECT_EQ(Count(receipt, "** COPY RECEIPT ******"), 2);
  EXPECT_EQ(Count(receipt, "GOOD DAY"), 3);
}

TEST_F(Sale, ProformaTicket) {
  WM_NoCount.set(1);
  ASSERT_TRUE(Sell(1, "1", "500"));
  EXPECT_EQ(TRecCode(TBufRecord(3)), CODE_PROFORMA);
  EXPECT_EQ(TRecCode(TBufRecord(4)), CODE_DEPT_BASE + 1);
  TransactionSubt(1);
  TransactionEnd(0);
  EXPECT_TRUE(InOrder(SpooledText(), {"Proforma", "Dept   1"}));
  EXPECT_EQ(RWCounter(0, COUNTER_RECEIPT, 0), 0u);
  EXPECT_EQ(WM_TBufCount.get(), 0);
  EXPECT_EQ(WM_NoCount.get(), 0);
  EXPECT_EQ(DeptTotals(1).amount, "0");  // a ticket that does not count posts nothing
}

TEST_F(Sale, TrainingClerkTicket) {
  WM_ClerkStatus.set(0x20);
  ThreeItems(0);
  EXPECT_TRUE(InOrder(SpooledText(), {"* TRAINING *", "Dept   1", "Total"}));
  EXPECT_TRUE(ejournal.empty()) << ::testing::PrintToString(ejournal);
  EXPECT_EQ(RWCounter(0, COUNTER_RECEIPT, 0), 0u);
  EXPECT_EQ(RWCounter(0, COUNTER_TRAINING, 0), 1u);
}

TEST_F(Sale, StartRefusals) {
  // No paper: the sale does not open and no header is written.
  JCT_PrintStatus.store(1 | 4);
  WM_DeptNo.set(1);
  ReadDept();
  PrinterSelection.set(WM_DeptRouting.get());
  EXPECT_EQ(TransactionStart(0), 0);
  EXPECT_EQ(WM_TransState.get(), 0);
  EXPECT_EQ(WM_TBufCount.get(), 0);
  EXPECT_TRUE(SpooledText().empty());

  // A new ticket while the sale is in tender.
  JCT_PrintStatus.store(1);
  ASSERT_TRUE(Sell(1, "1", "500"));
  WM_SaleMode.set(1);
  ErrorNumber.set(0);
  EXPECT_EQ(TicketStart(), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_STILL_IN_TENDER);
}

// Merging at the end of a sale: equal whole items merge, weights do not, a discount or a
// change of clerk between them stops it, and option 20 keeps the buffer as it is.
TEST_F(Sale, MergingEqualItems) {
  struct Case {
    const char* name;
    std::vector<std::pair<u16, const char*>> records;  // code, quantity (items: price 100)
    bool no_merge_option;
    std::vector<u16> codes;  // codes from record 3 after the merge
    const char* first_qty;
  } cases[] = {
      {"two equal", {{5001, "1"}, {5001, "1"}}, false, {5001, 0}, "2"},
      {"weights", {{5001, "0.5"}, {5001, "0.5"}}, false, {5001, 5001}, "0.5"},
      {"discount between", {{5001, "1"}, {1001, "0"}, {5001, "1"}}, false, {5001, 1001, 5001}, "1"},
      {"clerk between", {{5001, "1"}, {2002, "0"}, {5001, "1"}}, false, {5001, 2002, 5001}, "1"},
      {"other item between", {{5001, "1"}, {5002, "1"}, {5001, "1"}}, false, {5001, 5002, 0}, "2"},
      {"option 20", {{5001, "1"}, {5001, "1"}}, true, {5001, 5001}, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    SetOption(OPT_NO_MERGE_AT_END, c.no_merge_option);
    WM_TBufCount.set(3);
    WM_SeatFirstRec.set(3);
    const Bcd price = num("100");
    for (auto [code, qty] : c.records) {
      const Bcd q = num(qty);
      TBufStore(code, &q, &price);
    }
    TBufResetCC();
    for (std::size_t i = 0; i < c.codes.size(); ++i)
      EXPECT_EQ(TRecCode(TBufRecord(3 + static_cast<int>(i))), c.codes[i]) << i;
    Bcd q;
    TRec_RW(0, q, TBufRecord(3));
    EXPECT_EQ(str(q), c.first_qty);
  }
}

// The void of a whole sale posts every record again with the opposite sign.
TEST_F(Sale, RepostingReversesTheSale) {
  ASSERT_TRUE(Sell(1, "2", "500"));
  ASSERT_TRUE(Sell(2, "1", "300"));
  EXPECT_EQ(DeptTotals(1).amount, "1000");
  EXPECT_EQ(TBufUpdate(0), 0);
  EXPECT_EQ(DeptTotals(1).amount, "0");
  EXPECT_EQ(DeptTotals(1).quantity, "0");
  EXPECT_EQ(DeptTotals(2).amount, "0");
  EXPECT_EQ(WM_BalUpdate.get(), POST_ADD);
}

TEST_F(Sale, SoldQuantityForVoids) {
  ASSERT_TRUE(Sell(1, "2", "500"));
  ASSERT_TRUE(Sell(1, "1", "700"));
  Bcd q = num("1"), p = num("500");
  std::memset(TRecScratch(), 0, TREC_SIZE);
  TRec_RW(100, q, TRecScratch());
  TRec_RW(101, p, TRecScratch());
  struct Case {
    const char* qty;
    int ok;
  } cases[] = {{"-1", 1}, {"-2", 1}, {"-3", 0}};
  for (const Case& c : cases) EXPECT_EQ(TBufCheck(CODE_DEPT_BASE + 1, num(c.qty)), c.ok) << c.qty;
  // A discounted item is reported when the check fails.
  TBufRecord(3)[2] |= TREC_FLAG_DISCOUNTED;
  ErrorNumber.set(0);
  EXPECT_EQ(TBufCheck(CODE_DEPT_BASE + 1, num("-3")), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_ALREADY_DISCOUNTED);
  EXPECT_EQ(TBufCheck(CODE_DEPT_BASE + 1, num("-1")), 1);
  EXPECT_EQ(ErrorNumber.get(), 0);
}

// A split bill in three parts: the part line, and every amount divided by three.
TEST_F(Sale, SplitBillPart) {
  ThreeItems(0);
  EmptySpooler();
  StoreBcd(WM_ItemQtyBcd, num("3"));
  EXPECT_EQ(TBufPrint(6, 1, PRN_RECEIPT), 1);
  const Lines part = SpooledText();
  EXPECT_TRUE(InOrder(part, {"1/3 DIVIDED BILL:", "Complete Meal                    10,33", "-----",
                             "Total                            10,33"}))
      << ::testing::PrintToString(part);
  // A count that is no whole number of parts prints nothing.
  for (const char* parts : {"0", "-3", "1.5", "0.5"}) {
    SCOPED_TRACE(parts);
    StoreBcd(WM_ItemQtyBcd, num(parts));
    ErrorNumber.set(0);
    EXPECT_EQ(TBufPrint(6, 1, PRN_RECEIPT), 0);
    EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_ENTRY);
    EXPECT_EQ(SpooledText(), Lines{});
  }
  StoreBcd(WM_ItemQtyBcd, num("2.0"));
  EXPECT_EQ(TBufPrint(6, 2, PRN_RECEIPT), 1);
  EXPECT_TRUE(InOrder(SpooledText(), {"2/2 DIVIDED BILL:"}));
}

// A voided record is left out of a whole ticket; with option 376 it prints with the opposite
// sign after the void line.
TEST_F(Sale, VoidedRecords) {
  ASSERT_TRUE(Sell(1, "1", "500"));
  const Bcd zero = ZERO, amount = num("250");
  TBufStore(TREC_BALANCE_LINE, &zero, &amount);
  TBufRecord(WM_TBufCount.get() - 1)[2] |= TREC_FLAG_VOIDED;
  EmptySpooler();
  TBufPrint(0, 0, PRN_RECEIPT);
  EXPECT_EQ(Count(SpooledText(), "Balance"), 0);
  SetOption(OPT_VOID_LINES, true);
  TBufPrint(0, 0, PRN_RECEIPT);
  const Lines lines = SpooledText();
  EXPECT_TRUE(InOrder(lines, {"Balance                          -2,50"}))
      << ::testing::PrintToString(lines);
}

TEST_F(Sale, PrintFromBeyondTheBufferFails) {
  ThreeItems(0);
  EXPECT_EQ(TBufPrint(0, WM_TBufCount.get() + 1, PRN_RECEIPT), 0);
}

// The screen text window draws single records while a correction is in force: the
// correction and the ticket's printers stay as they were.
TEST_F(Sale, SingleRecordKeepsTheSaleState) {
  ASSERT_TRUE(Sell(1, "1", "500"));
  const u16 started = PrintersStarted.get();
  WM_ActiveCorr.set(2);
  EXPECT_EQ(TBufPrint(0, 4, 4), 1);
  EXPECT_EQ(WM_ActiveCorr.get(), 2);
  EXPECT_EQ(PrintersStarted.get(), started);
  // A whole ticket printed inside the sale keeps the sale's printers too.
  WM_ActiveCorr.set(0);
  EXPECT_EQ(TBufPrint(5, 0, PRN_RECEIPT), 1);
  EXPECT_EQ(PrintersStarted.get(), started);
}

// A background round inside the walks reads another department, moves the data cursor,
// writes over the scratch record and the work registers and changes the clerk: the walks
// go on as if nothing had happened.
TEST_F(Sale, WalksSurviveTheBackgroundRound) {
  auto run = [this](bool disturb) {
    SetUp();
    PollTrace = disturb ? [](const char* step) {
      if (std::string(step) != "CheckNetwork") return;
      WM_DeptNo.set(7);
      ReadDept();
      DataOffset = 12345;
      std::memset(TRecScratch(), 0x55, TREC_SIZE);
      WM_ItemRegisters.fill(0x11);
      WM_ClerkNo.set(9);
      WM_BalUpdate.set(11);
    } : static_cast<void (*)(const char*)>(nullptr);
    ThreeItems(0);
    Lines receipt = SpooledText();
    TBufUpdate(0);
    PollTrace = nullptr;
    return std::make_pair(receipt, std::vector<u8>(MemPtr + DEPT_BASE, MemPtr + DEPT_BASE + 200));
  };
  const auto quiet = run(false);
  const auto disturbed = run(true);
  EXPECT_EQ(disturbed.first, quiet.first);
  EXPECT_EQ(disturbed.second, quiet.second);
}

}  // namespace
