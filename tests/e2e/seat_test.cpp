// Seats, split bills and transfers of tables on the running register: with seat mode and four
// seats a table is a block of five checks (the table, then seats 1-4) and "12.3" opens seat 3
// of table 12; a bill mark pays the seats one by one or all together; a split moves items of
// a table to a sale of their own; a split count prints the bill in equal parts; a transfer
// moves a table onto another one.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/core/options.h"
#include "app/core/params.h"
#include "app/engine/error.h"
#include "tests/support/fixtures.h"
#include "tests/support/guest_register.h"
#include "tests/support/keys.h"
#include "tests/support/pcpeer.h"

namespace {

using Bytes = std::vector<u8>;

constexpr int WAIT_MS = 90000;
constexpr u32 TABLE_BASE = 23990, TABLE_SIZE = 36, STATUS = 25, FIRST_BLOCK = 28, TOTAL = 32;
constexpr unsigned TABLE_KEY = 1301, CASH = 701, POINT = 29, PLU_1 = 10001, PLU_2 = 10002;

class Seats : public GuestCheckRegister {
 protected:
  void SetUp() override {
    GuestCheckRegister::SetUp();
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
  }
  // Starts the register with `seats` seats per table (0: no seat mode), the two PLUs and
  // `records`.
  void Start(int seats, const std::vector<std::string>& records = {}) {
    if (seats != 0) {
      SetFileOption(root_, OPT_SEAT_MODE);
      r_->SetParam(P_SEATS, static_cast<u8>(seats));
    }
    std::vector<std::string> all = {STEAK, WATER};
    all.insert(all.end(), records.begin(), records.end());
    StartWith(all);
  }
  int Keys(std::initializer_list<unsigned> codes) { return r_->Keys(codes); }
  // The keys of a typed number ("12.3") and then `key`.
  int Number(const std::string& typed, unsigned key) {
    std::vector<unsigned> codes;
    for (char c : typed) codes.push_back(c == '.' ? POINT : static_cast<unsigned>(c));
    codes.push_back(key);
    std::string request = "keys";
    for (unsigned c : codes) request += " " + std::to_string(c);
    const Bytes a = r_->Answer(request);
    return a.size() == 2 && a[0] == 0x06 ? a[1] : -1;
  }
  static u32 Record(u32 n) { return TABLE_BASE + (n - 1) * TABLE_SIZE; }
  // Waits until check record n is open (or free) and its first total reads `cents`.
  bool WaitCheck(u32 n, bool open, u32 cents) const {
    return WaitFor(
        [&] {
          const Bytes s = Data(Record(n) + STATUS, 1), t = Data(Record(n) + TOTAL, 4);
          if (s.size() != 1 || t.size() != 4) return false;
          const u32 bcd = t[0] | t[1] << 8 | t[2] << 16 | u32{t[3]} << 24;
          u32 value = 0, scale = 1;
          for (u32 v = bcd; v != 0; v >>= 4, scale *= 10) value += (v & 0xF) * scale;
          return ((s[0] & 0x10) != 0) == open && value == cents;
        },
        WAIT_MS);
  }
  // Seat 1 of table 12 (check 57) gets a Steak (2,50), seat 3 (check 59) two Waters (2,40).
  void SeatsOneAndThree() {
    ASSERT_EQ(Number("12.1", TABLE_KEY), 0) << r_->Log();
    ASSERT_EQ(Keys({PLU_1, TABLE_KEY}), 0) << r_->Log();
    ASSERT_EQ(Number("12.3", TABLE_KEY), 0) << r_->Log();
    ASSERT_EQ(Keys({PLU_2, PLU_2, TABLE_KEY}), 0) << r_->Log();
    ASSERT_TRUE(WaitCheck(59, true, 240)) << r_->Log();
  }
  std::vector<std::string> PrintedFrom(std::size_t n) const { return Since(n); }
  static std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
  }
  // The lines from the first one that holds `text` on (none when no line does).
  static std::vector<std::string> FromFirst(const std::vector<std::string>& lines,
                                            const std::string& text) {
    const auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(text) != std::string::npos;
    });
    return {at, lines.end()};
  }
  static int Count(const std::vector<std::string>& lines, const std::string& a,
                   const std::string& b = "") {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(a) != std::string::npos && l.find(b) != std::string::npos;
    }));
  }
};

// With four seats, "12.1" and "12.3" are checks 57 and 59 of table 12's block 56-60; each
// keeps its own item; the table's own record 56 stays free. Seat 5 and seat 0 are refused.
TEST_F(Seats, EachSeatOfATableIsACheckOfItsOwn) {
  Start(4);
  ASSERT_EQ(Number("12.1", TABLE_KEY), 0) << r_->Log();
  ASSERT_EQ(Keys({PLU_1, TABLE_KEY}), 0) << r_->Log();
  ASSERT_EQ(Number("12.3", TABLE_KEY), 0) << r_->Log();
  ASSERT_EQ(Keys({PLU_2, TABLE_KEY}), 0) << r_->Log();
  EXPECT_TRUE(WaitCheck(57, true, 250)) << r_->Log();
  EXPECT_TRUE(WaitCheck(59, true, 120)) << r_->Log();
  EXPECT_TRUE(WaitCheck(56, false, 0)) << r_->Log();
  EXPECT_TRUE(WaitCheck(58, false, 0)) << r_->Log();
  EXPECT_EQ(Number("12.5", TABLE_KEY), ERR_INVALID_ENTRY) << r_->Log();
  EXPECT_EQ(Number("12.0", TABLE_KEY), ERR_INVALID_ENTRY) << r_->Log();
}

// Function 3 marks the bill (type 1). Choice 2 ("All Seperate") and cash pay each seat on a
// receipt of its own with its own total, headed by its seat; choice 1 pays them on one receipt
// whose total is the sum, through the table's own record 56 (no seat heads it), and afterwards
// seats and record 56 are free.
TEST_F(Seats, ABillMarkPaysTheSeatsOneByOneOrAllTogether) {
  for (const char choice : {'2', '1'}) {
    SCOPED_TRACE(choice);
    if (!started_) Start(4, {"1300;3;\"Bill\";1;;1234567;8"});
    const std::size_t before = PrintedCount();
    ASSERT_NO_FATAL_FAILURE(SeatsOneAndThree());
    const std::size_t mark = EndedAfter(before, "Water");
    ASSERT_EQ(Number("12.1", TABLE_KEY), 0) << r_->Log();
    ASSERT_EQ(Keys({static_cast<unsigned>(choice), 1303, CASH}), 0) << r_->Log();
    EXPECT_TRUE(WaitCheck(57, false, 0)) << r_->Log();
    EXPECT_TRUE(WaitCheck(59, false, 0)) << r_->Log();
    EXPECT_TRUE(WaitCheck(56, false, 0)) << r_->Log();
    ASSERT_TRUE(WaitFor([&] { return Count(PrintedFrom(mark), "Bill") >= (choice == '2' ? 2 : 1); },
                        WAIT_MS))
        << Joined(PrintedFrom(mark));
    const std::vector<std::string> lines = PrintedFrom(mark);
    const std::vector<std::string> bills = FromFirst(lines, "INVOICE#");
    if (choice == '2') {
      EXPECT_EQ(Count(lines, "Bill", "2,50"), 1) << Joined(lines);
      EXPECT_EQ(Count(lines, "Bill", "2,40"), 1) << Joined(lines);
      // Each seat's bill is headed by its seat.
      std::vector<std::string> order;
      for (const std::string& l : bills)
        if (l.find("Seat#") != std::string::npos || l.find("Bill") != std::string::npos)
          order.push_back(l);
      EXPECT_EQ(order.size(), 4u) << Joined(bills);
      if (order.size() == 4) {
        EXPECT_NE(order[0].find("Seat#   1"), std::string::npos) << Joined(bills);
        EXPECT_NE(order[1].find("2,50"), std::string::npos) << Joined(bills);
        EXPECT_NE(order[2].find("Seat#   3"), std::string::npos) << Joined(bills);
        EXPECT_NE(order[3].find("2,40"), std::string::npos) << Joined(bills);
      }
    } else {
      EXPECT_EQ(Count(bills, "Seat#"), 0) << Joined(bills);
      EXPECT_EQ(Count(lines, "Bill", "4,90"), 1) << Joined(lines);
      EXPECT_EQ(Count(lines, "Steak", "2,50"), 1) << Joined(lines);
      EXPECT_EQ(Count(lines, "Water", "2,40"), 1) << Joined(lines);
    }
  }
}

// With a copy of every receipt (option 143) the bill of table 12's seats paid all together
// prints twice: the receipt and, after it, its copy, each listing the table's Steak and Waters
// under the bill's line of 4,90 (the copy prints while the table still holds them).
TEST_F(Seats, TheReceiptCopyOfABillListsItsItems) {
  SetFileOption(root_, OPT_COPY_1);
  Start(4, {"1300;3;\"Bill\";1;;1234567;8"});
  const std::size_t before = PrintedCount();
  ASSERT_NO_FATAL_FAILURE(SeatsOneAndThree());
  const std::size_t mark = EndedAfter(before, "Water");
  ASSERT_EQ(Number("12.1", TABLE_KEY), 0) << r_->Log();
  ASSERT_EQ(Keys({'1', 1303, CASH}), 0) << r_->Log();
  // The receipt and its copy, which ends with its copy line.
  std::vector<std::string> lines;
  ASSERT_TRUE(WaitFor(
      [&] {
        lines = PrintedFrom(mark);
        if (Count(lines, "Bill", "4,90") < 2) return false;
        const auto bill = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& l) {
          return l.find("Bill") != std::string::npos;
        });
        return Count(std::vector<std::string>(lines.rbegin(), bill), "COPY RECEIPT") >= 1;
      },
      WAIT_MS))
      << Joined(PrintedFrom(mark));
  // The copy: from its invoice line to the end.
  const auto head = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& l) {
    return l.find("INVOICE#") != std::string::npos;
  });
  ASSERT_NE(head, lines.rend()) << Joined(lines);
  const std::vector<std::string> copy(head.base() - 1, lines.end());
  EXPECT_EQ(Count(copy, "Steak", "2,50"), 1) << Joined(copy);
  EXPECT_EQ(Count(copy, "Water", "2,40"), 1) << Joined(copy);
  EXPECT_EQ(Count(copy, "Bill", "4,90"), 1) << Joined(copy);
  EXPECT_EQ(Count(copy, "Tender 1", "4,90"), 1) << Joined(copy);
  EXPECT_EQ(Count(copy, "COPY RECEIPT"), 1) << Joined(copy);
}

// Choice 3 ("Single/Group") bills the sale's last seat alone: seat 3 of table 12 is brought
// back and marked, and the table key (or cash at once, which bills it first) prints its bill,
// headed by its seat; cash pays it and frees that seat, and seat 1 keeps its Steak.
TEST_F(Seats, ASingleSeatBillPaysThatSeatAlone) {
  Start(4, {"1300;3;\"Bill\";1;;1234567;8"});
  for (const unsigned key : {TABLE_KEY, CASH}) {
    SCOPED_TRACE(key);
    const std::size_t before = PrintedCount();
    ASSERT_NO_FATAL_FAILURE(SeatsOneAndThree());
    const std::size_t mark = EndedAfter(before, "Water");
    ASSERT_EQ(Number("12.3", TABLE_KEY), 0) << r_->Log();
    ASSERT_EQ(Keys({'3', 1303, key}), 0) << r_->Log();
    if (key != CASH) {
      ASSERT_EQ(Keys({CASH}), 0) << r_->Log();
    }
    EXPECT_TRUE(WaitCheck(59, false, 0)) << r_->Log();
    EXPECT_TRUE(WaitCheck(57, true, 250)) << r_->Log();
    ASSERT_TRUE(WaitFor([&] { return Count(PrintedFrom(mark), "Tender 1") >= 1; }, WAIT_MS))
        << Joined(PrintedFrom(mark));
    const std::vector<std::string> lines = PrintedFrom(mark);
    const std::vector<std::string> billed = FromFirst(lines, "INVOICE#");
    EXPECT_EQ(Count(billed, "Seat#", "3"), 1) << Joined(lines);
    EXPECT_EQ(Count(billed, "Water", "2,40"), 1) << Joined(lines);
    EXPECT_EQ(Count(billed, "Bill", "2,40"), 1) << Joined(lines);
    ASSERT_EQ(Number("12.1", TABLE_KEY), 0) << r_->Log();
    ASSERT_EQ(Keys({'3', 1303, CASH}), 0) << r_->Log();
    ASSERT_TRUE(WaitCheck(57, false, 0)) << r_->Log();
  }
}

// Function 4 splits (type 5): table 12 holds Steak and Water; after the split key the Steak
// sold moves from the table into the sale, cash pays it, and the table keeps the Water alone.
TEST_F(Seats, ASplitPaysOneItemAndTheTableKeepsTheRest) {
  Start(0, {"1300;4;\"Split\";13;;1234567;8"});
  ASSERT_EQ(Number("12", TABLE_KEY), 0) << r_->Log();
  const std::size_t served = PrintedCount();
  ASSERT_EQ(Keys({PLU_1, PLU_2, TABLE_KEY}), 0) << r_->Log();
  ASSERT_TRUE(WaitCheck(12, true, 370)) << r_->Log();
  const std::size_t mark = Ended(served);
  ASSERT_EQ(Number("12", TABLE_KEY), 0) << r_->Log();
  ASSERT_EQ(Keys({1304, PLU_1, CASH}), 0) << r_->Log();
  EXPECT_TRUE(WaitCheck(12, true, 120)) << Joined(PrintedFrom(mark));
  ASSERT_TRUE(WaitFor([&] { return Count(PrintedFrom(mark), "Tender 1") >= 1; }, WAIT_MS))
      << Joined(PrintedFrom(mark));
  EXPECT_EQ(Count(PrintedFrom(mark), "Steak", "2,50"), 1) << Joined(PrintedFrom(mark));
  // The split key refuses a sale without a check.
  EXPECT_EQ(Keys({1304}), ERR_ENTER_BALANCE) << r_->Log();
}

// In seat mode a split of seat 2 (check 58) pays the Steak and leaves the Water on seat 2;
// seat 1 (check 57) and seat 3 (check 59) stay free. (The split sale holds no seat record:
// the end of the split books its items back by the seat records of the sale, counted from the
// seat's own check.)
TEST_F(Seats, ASplitOfASeatLeavesTheRestOnThatSeat) {
  Start(4, {"1300;4;\"Split\";13;;1234567;8"});
  ASSERT_EQ(Number("12.2", TABLE_KEY), 0) << r_->Log();
  const std::size_t served = PrintedCount();
  ASSERT_EQ(Keys({PLU_1, PLU_2, TABLE_KEY}), 0) << r_->Log();
  ASSERT_TRUE(WaitCheck(58, true, 370)) << r_->Log();
  const std::size_t mark = Ended(served);
  ASSERT_EQ(Number("12.2", TABLE_KEY), 0) << r_->Log();
  ASSERT_EQ(Keys({1304, PLU_1, CASH}), 0) << r_->Log();
  ASSERT_TRUE(WaitFor([&] { return Count(PrintedFrom(mark), "Tender 1") >= 1; }, WAIT_MS))
      << Joined(PrintedFrom(mark));
  EXPECT_EQ(Count(PrintedFrom(mark), "Steak", "2,50"), 1) << Joined(PrintedFrom(mark));
  EXPECT_TRUE(WaitCheck(58, true, 120)) << Joined(PrintedFrom(mark));
  EXPECT_TRUE(WaitCheck(57, false, 0)) << Joined(PrintedFrom(mark));
  EXPECT_TRUE(WaitCheck(59, false, 0)) << Joined(PrintedFrom(mark));
}

// Function 5 counts the parts of a split bill (type 13): a count of 3 prints the paid sale as
// three part invoices, a count of 150 as one, and 0 is refused. With the table key after the
// count the bill prints first, its function's line with the count as quantity ("3 Parts"),
// and the cash that pays it prints the three part invoices.
TEST_F(Seats, ASplitCountPrintsThatManyInvoices) {
  SetFileOption(root_, OPT_PAY_UNBILLED_CHECK);  // the refused count leaves the bill unmarked
  Start(0, {"1300;5;\"Parts\";134;;1234567;8"});
  const struct {
    const char* count;
    int error;
    int invoices;
    bool bill;  // the table key prints the bill before the cash
  } cases[] = {{"3", 0, 3, false},
               {"150", 0, 1, false},
               {"0", ERR_ENTER_QUANTITY, 0, false},
               {"3", 0, 3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.count) + (c.bill ? " bill" : ""));
    const std::size_t mark = r_->Printed().size();
    ASSERT_EQ(Number("12", TABLE_KEY), 0) << r_->Log();
    ASSERT_EQ(Keys({PLU_1, PLU_2}), 0) << r_->Log();
    ASSERT_EQ(Number(c.count, 1305), c.error) << r_->Log();
    if (c.error != 0) {
      ASSERT_EQ(Keys({1}), 0);  // CLEAR
    }
    if (c.bill) {
      ASSERT_EQ(Keys({TABLE_KEY}), 0) << r_->Log();
      ASSERT_TRUE(WaitFor([&] { return Count(PrintedFrom(mark), "3 Parts", "3,70") == 1; },
                          WAIT_MS))
          << Joined(PrintedFrom(mark));
    }
    ASSERT_EQ(Keys({CASH}), 0) << r_->Log();
    ASSERT_TRUE(WaitFor([&] { return Count(PrintedFrom(mark), "Tender 1") >= 1; }, WAIT_MS));
    const std::string last =
        c.invoices == 0 ? "" : std::to_string(c.invoices) + "/" + std::to_string(c.invoices);
    if (c.invoices != 0) {
      EXPECT_TRUE(WaitFor([&] { return Count(PrintedFrom(mark), "DIVIDED", last) == 1; }, WAIT_MS))
          << Joined(PrintedFrom(mark));
    }
    EXPECT_EQ(Count(PrintedFrom(mark), "DIVIDED"), c.invoices) << Joined(PrintedFrom(mark));
  }
}

// Function 4 transfers (type 4), function 5 transfers to a free table only (type 12): table
// 12 onto open table 20 merges the Steaks and adds the totals, table 12 is free; type 12 onto
// an open table is refused (38) and the transfer stays marked; onto the same table nothing
// moves.
TEST_F(Seats, ATransferMovesATableOntoAnother) {
  Start(0, {"1300;4;\"Move\";3;;1234567;8", "1300;5;\"MoveFree\";34;;1234567;8"});
  ASSERT_EQ(Number("12", TABLE_KEY), 0) << r_->Log();
  ASSERT_EQ(Keys({PLU_1, TABLE_KEY}), 0) << r_->Log();
  ASSERT_EQ(Number("20", TABLE_KEY), 0) << r_->Log();
  ASSERT_EQ(Keys({PLU_1, PLU_2, TABLE_KEY}), 0) << r_->Log();
  ASSERT_TRUE(WaitCheck(20, true, 370)) << r_->Log();

  ASSERT_EQ(Number("12", TABLE_KEY), 0) << r_->Log();
  ASSERT_EQ(Keys({1305}), 0) << r_->Log();
  EXPECT_EQ(Number("20", TABLE_KEY), ERR_BALANCE_USED) << r_->Log();
  EXPECT_EQ(Number("12", TABLE_KEY), 0) << r_->Log();  // still marked: the same table
  EXPECT_TRUE(WaitCheck(12, true, 250)) << r_->Log();

  ASSERT_EQ(Number("12", TABLE_KEY), 0) << r_->Log();
  ASSERT_EQ(Keys({1304}), 0) << r_->Log();
  ASSERT_EQ(Number("20", TABLE_KEY), 0) << r_->Log();
  EXPECT_TRUE(WaitCheck(20, true, 620)) << r_->Log();
  EXPECT_TRUE(WaitCheck(12, false, 0)) << r_->Log();
  const Bytes first = Data(Record(12) + FIRST_BLOCK, 2);
  EXPECT_EQ(first, (Bytes{0, 0}));
}

// A split's item put on another table instead of paid (function 4 splits, then table 20's
// key): the Steak leaves table 12 and lands on table 20 as sold, and table 20's bill lists
// it at 2,50 with that total.
TEST_F(Seats, ASplitItemPutOnAnotherTableMovesThere) {
  Start(0, {"1300;4;\"Split\";13;;1234567;8", "1300;3;\"Bill\";12;;1234567;8"});
  const std::size_t start = PrintedCount();
  ASSERT_EQ(Number("12", TABLE_KEY), 0) << r_->Log();
  ASSERT_EQ(Keys({PLU_1, PLU_2, TABLE_KEY}), 0) << r_->Log();
  ASSERT_TRUE(WaitCheck(12, true, 370)) << r_->Log();
  const std::size_t served = Ended(start);
  ASSERT_EQ(Number("12", TABLE_KEY), 0) << r_->Log();
  ASSERT_EQ(Keys({1304, PLU_1}), 0) << r_->Log();
  ASSERT_EQ(Number("20", TABLE_KEY), 0) << r_->Log();
  EXPECT_TRUE(WaitCheck(12, true, 120)) << r_->Log();
  EXPECT_TRUE(WaitCheck(20, true, 250)) << r_->Log();
  const std::size_t mark = Ended(served);
  ASSERT_EQ(Number("20", 1303), 0) << r_->Log();
  ASSERT_TRUE(WaitFor([&] { return Count(PrintedFrom(mark), "Bill") >= 1; }, WAIT_MS))
      << Joined(PrintedFrom(mark));
  const std::vector<std::string> bill = PrintedFrom(mark);
  EXPECT_EQ(Count(bill, "Steak", "2,50"), 1) << Joined(bill);
  EXPECT_EQ(Count(bill, "Steak", "-2,50"), 0) << Joined(bill);
  EXPECT_EQ(Count(bill, "Water"), 0) << Joined(bill);
  EXPECT_EQ(Count(bill, "Bill", "2,50"), 1) << Joined(bill);
}

// Table 12 holds Steak and Water with its bill printed before (status 0x90, uploaded so);
// function 4 splits the Steak off onto another table. The split function books what moved
// (2,50 each time in the balance-function section of the X report); with option 494 (the
// register started again with it) table 12 loses its bill mark, since what it holds now was
// not billed; without it the mark stays.
TEST_F(Seats, AnItemSplitOntoAnotherTableIsBookedOnTheSplitFunction) {
  constexpr unsigned REPORT = 14, LOCK_CODE_R = 251, LOCK_CODE_X = 252;
  const std::vector<std::string> table = {"239;12;1;", "239;12;2;10001;0;1;250;",
                                          "239;12;2;10002;0;1;120;",
                                          "239;12;3;144;0;0;1;3.70;0;0;0;"};
  SetFileOption(root_, OPT_SOFT_MODE_LOCK);  // the report's lock code stays
  Start(0, {"1300;4;\"Split\";13;;1234567;8"});
  const struct {
    bool unmarks;
    const char* target;
    u32 record;
    const char* booked;
  } cases[] = {{false, "20", 20, " 2,50"}, {true, "21", 21, " 5,00"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unmarks);
    if (c.unmarks) {
      ASSERT_EQ(r_->Stop(), 0) << r_->Log();
      started_ = false;
      SetFileOption(root_, OPT_TRANSFER_UNMARKS);
      StartWith({});
    }
    for (const std::string& record : table)
      ASSERT_EQ(r_->Answer("upload " + record), (Bytes{0x06, 0x00})) << record << r_->Log();
    ASSERT_TRUE(WaitCheck(12, true, 370)) << r_->Log();
    ASSERT_EQ(Number("12", TABLE_KEY), 0) << r_->Log();
    ASSERT_EQ(Keys({1304, PLU_1}), 0) << r_->Log();
    ASSERT_EQ(Number(c.target, TABLE_KEY), 0) << r_->Log();
    EXPECT_TRUE(WaitCheck(c.record, true, 250)) << r_->Log();
    EXPECT_TRUE(WaitCheck(12, true, 120)) << r_->Log();
    const u8 mark = c.unmarks ? 0 : 0x80;
    EXPECT_TRUE(WaitFor([&] { return (Data(Record(12) + STATUS, 1).at(0) & 0x80) == mark; },
                        WAIT_MS))
        << r_->Log();
    std::vector<std::string> report;
    ASSERT_EQ(r_->RunReport(LOCK_CODE_X, {'1', '2', REPORT}, LOCK_CODE_R, &report), 0)
        << r_->Log();
    EXPECT_TRUE(AmountLineAfter(report, "Split", c.booked)) << Joined(report);
  }
}

}  // namespace
