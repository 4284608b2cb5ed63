// The clerk interrupt in the running register, keyed on the PC link's remote keyboard
// (sim/pcpeer): a clerk key during another clerk's sale parks that sale in the table of the
// data memory (read back from the jpos.d00 the register saves) with its "On Hold" line, and
// the clerk's next sign-on brings it back to be paid; with every slot taken a clerk change
// is refused and the sale stays with its clerk. Receipts come from the board simulator's
// printer, totals from the saved memories.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/memory.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/engine/error.h"
#include "sim/lib/pc_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/le_bytes.h"
#include "tests/support/pcpeer.h"
#include "tests/support/sale.h"
#include "tests/support/screen.h"

namespace {

using Lines = std::vector<std::string>;

constexpr unsigned DEPT_1 = 5001, DEPT_2 = 5002, DEPT_3 = 5003, CASH = 701, CLERK = 2000,
                   TABLE_KEY = 1301, BILL_KEY = 1303;
constexpr u16 FACTORY_CLERKS = 15;
// The table behind the factory files (which end at 50992): 3 slots of 40 binary records.
constexpr u32 BASE = 50992, SLOTS = 3, CAPACITY = 40, RECORD = 11, HEADER = 21;
constexpr u32 SLOT_SIZE = HEADER + CAPACITY * RECORD;
constexpr int SAVE_MS = 90000, W = 1024, H = 768;
// The factory total-sales record: its totals at 18 of the file at 20.
constexpr u32 TOTSAL_TOTALS = 20 + 18;

// Whether the screen shows `text` in the register's font (dots dw x dh), waited for until it
// does (`shown`) or does not.
bool screen_shows(const TempRoot& root, const std::vector<std::string>& texts, bool shown,
                  int dw = 1, int dh = 1) {
  return WaitFor(
      [&] {
        const auto shot = FbShot(root, W, H, SAVE_MS);
        if (shot.empty()) return false;
        const bool any = std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
          return FindText(shot, W, t, dw, dh).x >= 0;
        });
        return any == shown;
      },
      SAVE_MS);
}

int count_with(const Lines& lines, const std::string& text, const std::string& amount = "") {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(text) != std::string::npos && l.find(amount) != std::string::npos;
  }));
}

// The lines of a printed check from its table's line to the line of the bill function (or of
// the service's balance function "Bal 1"), each by what it is: "Table #", "Tab" (the table's
// name line), "Seat#", "Dept n", "Total", "Bill", "Bal", or "=" and "-" for a rule.
Lines BillShape(const Lines& lines) {
  Lines shape;
  bool in = false;
  for (const std::string& l : lines) {
    if (l.find("Table #") != std::string::npos) in = true;
    if (!in) continue;
    for (const char* what :
         {"Table #", "Tab ", "Seat#", "Dept   1", "Dept   2", "Total", "Bill", "Bal "})
      if (l.find(what) != std::string::npos) {
        std::string w = what;
        if (w.rfind("Dept", 0) == 0) w = "Dept " + w.substr(w.size() - 1);
        if (w == "Tab " || w == "Bal ") w.pop_back();
        shape.push_back(w);
        break;
      }
    for (const char rule : {'=', '-'})
      if (l.find(std::string(10, rule)) != std::string::npos) shape.push_back(std::string(1, rule));
    if (l.find("Bill") != std::string::npos || l.find("Bal ") != std::string::npos) break;
  }
  return shape;
}

class ClerkIntRun : public PcSaleRun {
 protected:
  void SetUp() override {
    PcSaleRun::SetUp();
    r_->PatchAm(AM_ClerkCount.offset, LeBytes(FACTORY_CLERKS, 2));
    r_->PatchAm(AM_ClerkIntBase.offset, LeBytes(BASE, 4));
    r_->PatchAm(AM_ClerkIntSlots.offset, {static_cast<u8>(SLOTS)});
    r_->PatchAm(AM_ClerkIntSlotSize.offset, LeBytes(SLOT_SIZE, 2));
    r_->PatchAm(AM_ClerkIntCapacity.offset, LeBytes(CAPACITY, 2));
    r_->PatchAm(AM_ClerkIntForm.offset, {0});
    r_->PatchAm(AM_DataMemSize.offset, LeBytes(BASE + SLOTS * SLOT_SIZE, 4));
  }
  // Starts the register; clerks 1 to n each sell 1,00 on department 1 and are followed by
  // the next clerk, which parks their sales.
  void ParkSales(unsigned n) {
    ASSERT_TRUE(r_->Start()) << r_->Log();
    ASSERT_EQ(r_->Keys({'1', CLERK}), 0) << r_->Log();
    for (unsigned clerk = 1; clerk <= n; ++clerk) {
      SCOPED_TRACE(clerk);
      ASSERT_EQ(r_->Keys({'1', '0', '0', DEPT_1}), 0) << r_->Log();
      ASSERT_EQ(r_->Keys({'0' + clerk + 1, CLERK}), 0) << r_->Log();
    }
  }
  // The u16 at `at` of slot i in the jpos.d00 the register saved.
  u16 SlotWord(int i, u32 at) {
    const auto w =
        ReadFileRange(root_.sd() / "jpos.d00", BASE + static_cast<u32>(i) * SLOT_SIZE + at, 2);
    return w.size() == 2 ? static_cast<u16>(w[0] | w[1] << 8) : 0xFFFF;
  }
  std::vector<u8> SlotBytes(int i, u32 at, u32 n) {
    return ReadFileRange(root_.sd() / "jpos.d00", BASE + static_cast<u32>(i) * SLOT_SIZE + at, n);
  }
};

// Clerk 1 sells 1,00 and 2,50; clerk 2's sign-on parks it: "On Hold" with 3,50 prints, the
// saved slot 1 holds owner 1, the count and the records (header, date, two items), and the
// lock button shows "H" before the mode (read in the register's font, double width).
// Clerk 2 sells 5,00 and pays. Clerk 1's sign-on brings the sale back with "Recall" 3,50
// and the "H" goes; cash ends it; the slot is free and every department counts once.
TEST_F(ClerkIntRun, AClerkChangeParksTheSaleAndTheNextSignOnRecallsIt) {
  ASSERT_TRUE(r_->Start()) << r_->Log();
  ASSERT_EQ(r_->Keys({'1', CLERK}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({'1', '0', '0', DEPT_1, '2', '5', '0', DEPT_2}), 0) << r_->Log();
  EXPECT_TRUE(screen_shows(root_, {"H   R"}, false, 2, 1));
  ASSERT_EQ(r_->Keys({'2', CLERK}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("On Hold")) << r_->Log();
  EXPECT_EQ(count_with(r_->Printed(), "On Hold", "3,50"), 1);
  ASSERT_TRUE(WaitFor([&] { return SlotWord(0, 0) == 1; }, SAVE_MS)) << r_->Log();
  const u16 parked = SlotWord(0, 2);
  EXPECT_GE(parked, 5);
  EXPECT_LT(parked, CAPACITY - 1);
  const std::vector<u8> items = SlotBytes(0, HEADER + 3 * RECORD, 2 * RECORD);
  ASSERT_EQ(items.size(), 2 * RECORD);
  EXPECT_EQ(items[0] | items[1] << 8, DEPT_1);
  EXPECT_EQ(items[RECORD] | items[RECORD + 1] << 8, DEPT_2);
  EXPECT_EQ(SlotWord(1, 0), 0);
  EXPECT_TRUE(screen_shows(root_, {"H   R"}, true, 2, 1)) << "the info button's mark";

  ASSERT_EQ(r_->Keys({'5', '0', '0', DEPT_3, CASH}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000001")) << r_->Log();
  ASSERT_EQ(r_->Keys({'1', CLERK}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("Recall")) << r_->Log();
  EXPECT_EQ(count_with(r_->Printed(), "Recall", "3,50"), 1);
  EXPECT_TRUE(screen_shows(root_, {"H   R"}, false, 2, 1)) << "nothing is parked any more";
  ASSERT_EQ(r_->Keys({CASH}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000002")) << r_->Log();
  ASSERT_TRUE(WaitFor([&] { return SlotWord(0, 0) == 0; }, SAVE_MS)) << r_->Log();

  StopAndLoad();
  for (int d : {1, 2, 3}) {
    SCOPED_TRACE(d);
    EXPECT_EQ(DeptTotals(d).counter, "1");
  }
  EXPECT_EQ(TotalsAt(TOTSAL_TOTALS).counter, "2");  // clerk 2's sale between counts too
  EXPECT_EQ(DeptTotals(1).amount, "100");
  EXPECT_EQ(DeptTotals(2).amount, "250");
  EXPECT_EQ(DeptTotals(3).amount, "500");
}

// Clerk 1's sale of 4,40 is parked by clerk 2's sign-on, then the register is cut off and
// started again, which signs clerk 1 on by itself: clerk 1's key brings the sale back
// ("Recall" 4,40) as any sign-on does, cash pays it, and its slot is free again.
TEST_F(ClerkIntRun, AfterARestartTheOwnersKeyBringsItsSaleBack) {
  ASSERT_TRUE(r_->Start()) << r_->Log();
  ASSERT_EQ(r_->Keys({'1', CLERK}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({'4', '4', '0', DEPT_1}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({'2', CLERK}), 0) << r_->Log();
  ASSERT_TRUE(WaitFor([&] { return SlotWord(0, 0) == 1; }, SAVE_MS)) << r_->Log();
  r_->Signal(SIGKILL);
  ASSERT_NE(r_->Wait(SAVE_MS), -1) << r_->Log();
  ASSERT_TRUE(r_->Start()) << r_->Log();
  ASSERT_EQ(r_->Keys({'1', CLERK}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("Recall")) << r_->Log();
  EXPECT_EQ(count_with(r_->Printed(), "Recall", "4,40"), 1);
  ASSERT_EQ(r_->Keys({CASH}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000001")) << r_->Log();
  ASSERT_TRUE(WaitFor([&] { return SlotWord(0, 0) == 0; }, SAVE_MS)) << r_->Log();
  EXPECT_EQ(SlotWord(1, 0), 0);

  StopAndLoad();
  EXPECT_EQ(DeptTotals(1).counter, "1");
  EXPECT_EQ(DeptTotals(1).amount, "440");
}

// Clerks 1, 2 and 3 park their sales in the three slots; clerk 4's change to clerk 5 during
// its sale is error 7, and the sale stays open with clerk 4, who pays it. The parked items
// are in the departments once, as every entered item is.
TEST_F(ClerkIntRun, WithEverySlotTakenAClerkChangeIsRefused) {
  ASSERT_NO_FATAL_FAILURE(ParkSales(3));
  ASSERT_TRUE(WaitFor([&] { return SlotWord(2, 0) == 3; }, SAVE_MS)) << r_->Log();
  ASSERT_EQ(r_->Keys({'7', '0', '0', DEPT_2}), 0) << r_->Log();
  EXPECT_EQ(r_->Keys({'5', CLERK}), ERR_TBUF_FULL) << r_->Log();
  ASSERT_EQ(r_->Keys({1, CASH}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000001")) << r_->Log();
  const Lines printed = r_->Printed();
  EXPECT_EQ(count_with(printed, "On Hold"), 3);
  EXPECT_GE(count_with(printed, "Clerk  4"), 1);

  StopAndLoad();
  EXPECT_EQ(DeptTotals(1).amount, "300");  // items count as they are entered, parked or not
  EXPECT_EQ(DeptTotals(2).amount, "700");
}

// A report request of the PC in an upper-case mode closes the open sale and every parked one
// with the first tender before it runs; a lower-case one leaves them (and the report is
// refused in the open sale).
TEST_F(ClerkIntRun, AReportOfThePcClosesEveryParkedSaleFirst) {
  ASSERT_NO_FATAL_FAILURE(ParkSales(2));
  ASSERT_EQ(r_->Keys({'7', '0', '0', DEPT_2}), 0) << r_->Log();
  EXPECT_EQ(r_->Answer("report Sx0000006"), (std::vector<u8>{0x06, ERR_STILL_IN_TRANS}));
  const std::string reply = r_->Request("report SX0000006");
  EXPECT_EQ(PcAnswer(reply), (std::vector<u8>{0x06, 0x00})) << r_->Log();
  const Lines tenders = PcTexts(reply);
  EXPECT_TRUE(std::any_of(tenders.begin(), tenders.end(), [](const std::string& t) {
    return t.rfind("1;1;1;6;1;\"Tender 1\";3;", 0) == 0 && t.find(";9,00;") != std::string::npos;
  })) << ::testing::PrintToString(tenders);
  ASSERT_TRUE(WaitFor([&] { return SlotWord(0, 0) == 0 && SlotWord(1, 0) == 0; }, SAVE_MS))
      << "both slots free" << r_->Log();
}

// With the clerk interrupt the receipt of a sale is printed from its records at its end. A
// table's bill lists the table's items, which lie on the table, not among the bill's records:
// its receipt is the bill as the journal shows it, with the items, the bill function's line
// and the total, not the tender and taxes alone, and headed as the bill printed directly is:
// the table's line, its name line and the rule over the items, the rule between the items
// and the total only. Table 12 holds 1,00 and 2,50 (the service's receipt is headed so too);
// its bill (balance function 3, type 3) is paid in cash.
TEST_F(ClerkIntRun, ATablesBillPrintsItsItemsOnTheReceipt) {
  ASSERT_TRUE(r_->Start()) << r_->Log();
  ASSERT_EQ(r_->Answer("upload 1300;3;\"Bill\";12;;1234567;8"), (std::vector<u8>{0x06, 0x00}))
      << r_->Log();
  ASSERT_EQ(r_->Keys({'1', CLERK}), 0) << r_->Log();
  ASSERT_EQ(
      r_->Keys({'1', '2', TABLE_KEY, '1', '0', '0', DEPT_1, '2', '5', '0', DEPT_2, TABLE_KEY}), 0)
      << r_->Log();
  // The service: the journal's lines, then the receipt from the records.
  ASSERT_TRUE(WaitFor([&] { return count_with(r_->Printed(), "#000001") >= 2; }, SAVE_MS))
      << r_->Log();
  const Lines service = r_->Printed();
  const auto ends = [](const std::string& l) { return l.find("#000001") != std::string::npos; };
  const auto journal_end = std::find_if(service.begin(), service.end(), ends);
  const Lines served(journal_end + 1, std::find_if(journal_end + 1, service.end(), ends));
  EXPECT_EQ(BillShape(served),
            (Lines{"Table #", "Tab", "=", "Dept 1", "Dept 2", "-", "Total", "Bal"}))
      << ::testing::PrintToString(served);
  const std::size_t mark = r_->Printed().size();
  ASSERT_EQ(r_->Keys({'1', '2', BILL_KEY, CASH}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000002")) << r_->Log();
  // The receipt follows the journal's lines: it begins with the header's rule.
  ASSERT_TRUE(WaitFor(
      [&] {
        const Lines p = r_->Printed();
        return count_with(Lines(p.begin() + static_cast<long>(mark), p.end()), "#000002") >= 2;
      },
      SAVE_MS))
      << r_->Log();
  const Lines printed = r_->Printed();
  const Lines bill(printed.begin() + static_cast<long>(mark), printed.end());
  std::size_t at = 0;
  for (std::size_t i = 0; i < bill.size(); ++i)
    if (bill[i].find("#000002") != std::string::npos) {
      at = i + 1;
      break;
    }
  const Lines receipt(bill.begin() + static_cast<long>(at), bill.end());
  std::string text;
  for (const std::string& l : receipt) text += l + "\n";
  EXPECT_EQ(count_with(receipt, "Dept", "1,00"), 1) << text;
  EXPECT_EQ(count_with(receipt, "Dept", "2,50"), 1) << text;
  EXPECT_EQ(count_with(receipt, "Bill", "3,50"), 1) << text;
  EXPECT_EQ(count_with(receipt, "Total", "3,50"), 1) << text;
  EXPECT_EQ(count_with(receipt, "Tender 1", "3,50"), 1) << text;
  EXPECT_EQ(BillShape(receipt), (Lines{"Table #", "Tab", "=", "Dept 1", "Dept 2", "-", "Total",
                                       "Bill"}))
      << text;
  // The copy lists the table without adding to the sale: nothing more follows the payment
  // than the ticket's end.
  const auto paid = std::find_if(receipt.begin(), receipt.end(), [](const std::string& l) {
    return l.find("Tender 1") != std::string::npos;
  });
  EXPECT_EQ(count_with(Lines(paid, receipt.end()), "---"), 0) << text;
}

// Seats 1 and 3 of table 12 (four seats a table) hold 1,00 and 2,50; the table's bill of
// both (function 3 marks it, type 1, all together) is paid in cash, which clears the table,
// and the subtotal key then prints a copy of that receipt. The table's items are gone with the
// payment, so the copy cannot list them again; it shows the bill's line with the 3,50 billed
// above the payment, not the payment alone.
TEST_F(ClerkIntRun, ACopyOfAPaidTablesBillShowsTheBill) {
  constexpr unsigned POINT = 29, SUBTOTAL = 28;
  SetFileOption(root_, OPT_SEAT_MODE);
  SetFileOption(root_, OPT_OPEN_DRAWER_OK);
  r_->SetParam(P_SEATS, 4);
  ASSERT_TRUE(r_->Start()) << r_->Log();
  ASSERT_EQ(r_->Answer("upload 1300;3;\"Bill\";1;;1234567;8"), (std::vector<u8>{0x06, 0x00}))
      << r_->Log();
  ASSERT_EQ(r_->Keys({'1', CLERK}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({'1', '2', POINT, '1', TABLE_KEY, '1', '0', '0', DEPT_1, TABLE_KEY}), 0)
      << r_->Log();
  ASSERT_EQ(r_->Keys({'1', '2', POINT, '3', TABLE_KEY, '2', '5', '0', DEPT_2, TABLE_KEY}), 0)
      << r_->Log();
  ASSERT_EQ(r_->Keys({'1', '2', POINT, '1', TABLE_KEY, '1', BILL_KEY, CASH}), 0) << r_->Log();
  // The bill's receipt, printed from its records after the journal's lines.
  ASSERT_TRUE(WaitFor([&] { return count_with(r_->Printed(), "#000003") >= 2; }, SAVE_MS))
      << r_->Log();
  ASSERT_EQ(r_->Keys({SUBTOTAL}), 0) << r_->Log();
  ASSERT_TRUE(WaitFor([&] { return count_with(r_->Printed(), "#000003") >= 3; }, SAVE_MS))
      << r_->Log();
  const Lines printed = r_->Printed();
  const auto at = std::find_if(printed.begin(), printed.end(), [](const std::string& l) {
    return l.find("COPY RECEIPT") != std::string::npos;
  });
  const Lines copy(at, printed.end());
  std::string text;
  for (const std::string& l : copy) text += l + "\n";
  EXPECT_EQ(count_with(copy, "Bill", "3,50"), 1) << text;
  EXPECT_EQ(count_with(copy, "Tender 1", "3,50"), 1) << text;
}

}  // namespace
