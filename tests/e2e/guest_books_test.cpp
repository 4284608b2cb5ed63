// Guest checks keep the books on the running register: what a table stores, what its bill
// prints and what the reports hold agree after line voids, splits, re-opened bills and
// cancelled sales. The shop: an added-on tax of 7,25 % and an included VAT of 19 %; Bread
// (1,99) in department 1 bears the added-on tax, Milk (0,85) in department 2 the VAT, Cake
// (12,49) in department 3 both; function 1 is the table key, 2 the bill, 3 the split, 4 the
// move; a tender pays a table whose bill was not printed (option 35).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/defaults.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/engine/error.h"
#include "tests/support/fixtures.h"
#include "tests/support/guest_register.h"
#include "tests/support/keys.h"
#include "tests/support/levels.h"
#include "tests/support/menus.h"
#include "tests/support/pcpeer.h"

namespace {

using Bytes = std::vector<u8>;
using Lines = std::vector<std::string>;

constexpr int WAIT_MS = 90000;
constexpr u32 TABLE_BASE = 23990, TABLE_SIZE = 36, STATUS = 25, TOTAL = 32;
constexpr unsigned TABLE_KEY = 1301, BILL = 1302, SPLIT = 1303, MOVE = 1304, CASH = 701;
constexpr unsigned VOID_LINE = 1101, VOID_NEXT = 1102, CANCEL = 1104, REPORT = 14;
constexpr unsigned LOCK_R = 251, LOCK_X = 252, MULTIPLY = 2;
constexpr unsigned BREAD = 10001, MILK = 10002, CAKE = 10003;

const std::vector<std::string> kShop = {
    "260;1;\"VAT\";1900;0,00;;;1234567;8",
    "260;2;\"AddTax\";725;0,00;1;;1234567;8",
    "5000;1;\"Dept   1\";1;;;;0;1234567;8;2;;;;;",
    "5000;2;\"Dept   2\";1;;;;0;1234567;8;1;;;;;",
    "5000;3;\"Dept   3\";1;;;;0;1234567;8;12;;;;;",
    "10000;1;\"Bread\";;1;;;1,99;0,00;0,00;0,00;0,00;;;;;;;;;;;;;;;;0,01;0;;;;0;0,00;0;;;;;;",
    "10000;2;\"Milk\";;2;;;0,85;0,00;0,00;0,00;0,00;;;;;;;;;;;;;;;;0,01;0;;;;0;0,00;0;;;;;;",
    "10000;3;\"Cake\";;3;;;12,49;0,00;0,00;0,00;0,00;;;;;;;;;;;;;;;;0,01;0;;;;0;0,00;0;;;;;;",
    "1300;1;\"Table\";;;1234567;8",
    "1300;2;\"Bill\";12;;1234567;8",
    "1300;3;\"Split\";13;;1234567;8",
    "1300;4;\"Move\";3;;1234567;8",
};

class GuestBooks : public GuestCheckRegister {
 protected:
  void SetUp() override {
    GuestCheckRegister::SetUp();
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
    SetFileOption(root_, OPT_PAY_UNBILLED_CHECK);
  }
  void StartShop(const std::vector<std::string>& more = {}) {
    std::vector<std::string> all = kShop;
    all.insert(all.end(), more.begin(), more.end());
    StartWith(all);
  }
  // The keys of `typed` (digits) and then `keys`; the register's status.
  int Keys(const std::string& typed, std::initializer_list<unsigned> keys) {
    std::vector<unsigned> codes;
    for (char c : typed) codes.push_back(static_cast<unsigned>(c));
    codes.insert(codes.end(), keys);
    return r_->Keys(codes);
  }
  int Keys(std::initializer_list<unsigned> keys) { return r_->Keys(keys); }
  static u32 Record(u32 n) { return TABLE_BASE + (n - 1) * TABLE_SIZE; }
  // Table n's first total in cents, negative when its sign is set; -1e9 when unreadable.
  long TableTotal(u32 n) const {
    const Bytes t = Data(Record(n) + TOTAL, 4);
    if (t.size() != 4) return -1000000000;
    const u32 bcd = t[0] | t[1] << 8 | t[2] << 16 | u32{t[3]} << 24;
    long value = 0, scale = 1;
    for (u32 v = bcd & 0x0FFFFFFF; v != 0; v >>= 4, scale *= 10) value += (v & 0xF) * scale;
    return (bcd & 0x80000000) != 0 ? -value : value;
  }
  bool TableOpen(u32 n) const {
    const Bytes s = Data(Record(n) + STATUS, 1);
    return s.size() == 1 && (s[0] & 0x10) != 0;
  }
  bool WaitTable(u32 n, bool open, long cents) const {
    return WaitFor([&] { return TableOpen(n) == open && TableTotal(n) == cents; }, WAIT_MS);
  }
  // A service of table n: its number and the table key, `items`, the table key again; it
  // stands open at `cents` and its ticket has printed to its end, and `mark` (when given) is
  // the count of lines up to that end. A table opened by one service already is served again.
  void Serve(u32 n, const std::vector<unsigned>& items, long cents, std::size_t* mark = nullptr) {
    const std::size_t from = PrintedCount();
    ASSERT_EQ(Keys(std::to_string(n), {TABLE_KEY}), 0) << r_->Log();
    std::vector<unsigned> codes = items;
    codes.push_back(TABLE_KEY);
    ASSERT_EQ(r_->Keys(codes), 0) << r_->Log();
    ASSERT_TRUE(WaitTable(n, true, cents)) << r_->Log();
    const std::size_t end = Ended(from);
    if (mark != nullptr) *mark = end;
  }
  // `count` times the PLU key `plu` (the count, the multiply key, the PLU).
  static std::vector<unsigned> Times(int count, unsigned plu) {
    std::vector<unsigned> codes;
    for (char c : std::to_string(count)) codes.push_back(static_cast<unsigned>(c));
    codes.push_back(MULTIPLY);
    codes.push_back(plu);
    return codes;
  }
  // Cash pays billed table n: it closes, and the payment's ticket takes `total` by cash once
  // and prints to its end; `mark` (when given) is the count of lines up to that end.
  void PayCash(u32 n, const std::string& total, std::size_t* mark = nullptr) {
    const std::size_t paid = PrintedCount();
    ASSERT_EQ(Keys({CASH}), 0) << r_->Log();
    EXPECT_TRUE(WaitTable(n, false, 0)) << r_->Log();
    const Lines taken = WaitLines(paid, "Tender 1");
    EXPECT_EQ(Count(taken, "Tender 1", total), 1) << Joined(taken);
    const std::size_t end = Ended(paid);
    if (mark != nullptr) *mark = end;
  }
  // The lines printed from `mark` on once one of them holds both `a` and `b`.
  Lines WaitLines(std::size_t mark, const std::string& a, const std::string& b = "") const {
    Lines lines;
    WaitFor(
        [&] {
          lines = Since(mark);
          return Count(lines, a, b) > 0;
        },
        WAIT_MS);
    return lines;
  }
  // Runs report `number` in X and gives its lines.
  Lines Report(const std::string& number) {
    std::vector<unsigned> keys;
    for (char c : number) keys.push_back(static_cast<unsigned>(c));
    keys.push_back(REPORT);
    Lines lines;
    EXPECT_EQ(r_->RunReport(LOCK_X, keys, LOCK_R, &lines), 0) << r_->Log();
    return lines;
  }
  // The figure at the end of the first line with `caption` after the first line with `heading`
  // ("" when there is none).
  static std::string Under(const Lines& lines, const std::string& heading,
                           const std::string& caption) {
    auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(heading) != std::string::npos;
    });
    if (at == lines.end()) return "";
    at = std::find_if(at + 1, lines.end(),
                      [&](const std::string& l) { return l.find(caption) != std::string::npos; });
    if (at == lines.end()) return "";
    const std::size_t end = at->find_last_not_of(' ');
    const std::size_t start = at->find_last_of(' ', end);
    return at->substr(start + 1, end - start);
  }
  static std::string Joined(const Lines& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
  }
  // The tax records keep every field of their totals, the tax amount among them (names of 8,
  // rate, limit, print mask and status, then the totals).
  void KeepTaxAmounts() {
    constexpr int TAX_FILE = 21;
    constexpr u32 TAX_SIZE = 88, TAX_TOTALS = 20, TAXES = 8;
    const auto jap = ReadFileBytes(root_.sd() / "jpos.jap");
    ApplyToFiles(root_, LongFilePatches(jap.data(), AM_DESC_TAXES, TAX_FILE, TAX_SIZE,
                                        TAX_TOTALS, Bytes(TAXES * TAX_SIZE, 0), nullptr));
  }
  // The shop with special itemizer 1, "Ten Off": 10 % off department 1 (Bread) beyond 50,00.
  void StartItemizerShop() {
    constexpr int STLZR_FILE = 44;
    constexpr u32 STLZR_SIZE = 88, STLZR_TOTALS = 20;
    const auto jap = ReadFileBytes(root_.sd() / "jpos.jap");
    ApplyToFiles(root_, LongFilePatches(jap.data(), AM_DESC_SPECIAL_ITEMIZERS, STLZR_FILE,
                                        STLZR_SIZE, STLZR_TOTALS, Bytes(STLZR_SIZE, 0), nullptr));
    r_->PatchAm(AM_DeptLayoutBits.offset, {0});
    StartShop({"280;1;\"Ten Off\";1000;50,00;1;;1234567;8",
               "5000;1;\"Dept   1\";1;;;;0;1234567;8;2;1;;;;"});
  }
  static int Count(const Lines& lines, const std::string& a, const std::string& b = "") {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(a) != std::string::npos && l.find(b) != std::string::npos;
    }));
  }
};

// A line void on a table takes the voided item off the table: Milk and Cake sold on table 54,
// the Cake voided with the line void, the service stores Milk alone, and the bill of the table
// lists Milk only.
TEST_F(GuestBooks, ALineVoidOnATableTakesTheItemOffTheTable) {
  StartShop();
  std::size_t mark = 0;
  ASSERT_NO_FATAL_FAILURE(Serve(54, {MILK, CAKE, VOID_LINE}, 85, &mark));
  ASSERT_EQ(Keys("54", {BILL}), 0) << r_->Log();
  const Lines bill = WaitLines(mark, "Bill", "0,85");
  EXPECT_EQ(Count(bill, "Cake"), 0) << Joined(bill);
  EXPECT_EQ(Count(bill, "Milk", "0,85"), 1) << Joined(bill);
  PayCash(54, "0,85");
}

// A split takes what it moves off the table, taxes too: Cake (both taxes) and Milk (VAT) on
// table 50 book the added-on tax's taxable 12,49 once; the split pays the Cake and books no
// taxable amount again; the bill of the Milk left prints the VAT of the Milk alone.
TEST_F(GuestBooks, ASplitMovesItsTaxesOffTheTable) {
  StartShop();
  ASSERT_NO_FATAL_FAILURE(Serve(50, {CAKE, MILK}, 1425));
  const Lines before = Report("5");
  EXPECT_EQ(Under(before, "AddTax", "Taxable"), "12,49") << Joined(before);
  const std::size_t split = PrintedCount();
  ASSERT_EQ(Keys("50", {TABLE_KEY, SPLIT, CAKE, CASH}), 0) << r_->Log();
  ASSERT_TRUE(WaitTable(50, true, 85)) << r_->Log();
  Ended(split);
  const Lines after = Report("5");
  EXPECT_EQ(Under(after, "AddTax", "Taxable"), "12,49") << Joined(after);
  const std::size_t mark = PrintedCount();
  ASSERT_EQ(Keys("50", {BILL}), 0) << r_->Log();
  const Lines bill = WaitLines(mark, "Bill", "0,85");
  EXPECT_EQ(Under(bill, "Milk", "Taxable VAT"), "0,71") << Joined(bill);
  EXPECT_EQ(Under(bill, "Taxable VAT", " VAT "), "0,14") << Joined(bill);
  PayCash(50, "0,85");
}

// A re-opened table bills its included VAT once: table 4 with Cake and Bread is billed, paid
// and kept (option 252); re-opened by function 5 (type 9) it takes Milk, and its bill prints
// the VAT of Cake and Milk (13,34 with VAT: 11,21 taxable, 2,13 VAT) once.
TEST_F(GuestBooks, AReopenedTableBillsItsVatOnce) {
  SetFileOption(root_, OPT_SEAT_PAID_KEPT);
  StartShop({"1300;5;\"Reopen\";14;;1234567;8"});
  constexpr unsigned REOPEN = 1305;
  std::size_t billed = 0;
  ASSERT_NO_FATAL_FAILURE(Serve(4, {CAKE, BREAD}, 1553, &billed));
  ASSERT_EQ(Keys("4", {BILL, CASH}), 0) << r_->Log();
  ASSERT_TRUE(WaitFor([&] { return !TableOpen(4); }, WAIT_MS)) << r_->Log();
  const std::size_t served = Ended(billed);
  ASSERT_EQ(Keys("4", {REOPEN}), 0) << r_->Log();
  ASSERT_EQ(Keys({MILK, TABLE_KEY}), 0) << r_->Log();
  ASSERT_TRUE(WaitTable(4, true, 1638)) << r_->Log();
  const std::size_t mark = Ended(served);
  ASSERT_EQ(Keys("4", {BILL}), 0) << r_->Log();
  const Lines bill = WaitLines(mark, "Bill", "16,38");
  EXPECT_EQ(Under(bill, "Milk", "Taxable VAT"), "11,21") << Joined(bill);
  EXPECT_EQ(Under(bill, "Taxable VAT", " VAT "), "2,13") << Joined(bill);
  EXPECT_EQ(Count(bill, "Taxable VAT"), 1) << Joined(bill);
  ASSERT_EQ(Keys({CASH}), 0) << r_->Log();
}

// A cancelled sale takes back what its set menu's item discount booked: menu 1 (Lunch at
// 15,00: Bread, Milk and Cake) with 32 % off it (discount 2, on the item), cancelled, leaves
// no discount in the departments of its parts.
TEST_F(GuestBooks, ACancelTakesBackASetMenusDiscount) {
  const auto jap = ReadFileBytes(root_.sd() / "jpos.jap");
  ApplyToFiles(
      root_, MenuFilePatches(jap.data(), {{"Lunch", 0, 1500, {{1, 1}, {1, 2}, {1, 3}}}}, nullptr));
  StartShop({"1000;2;\"Disc   2\";0;0;56;5;0;0;1234567;8"});
  ASSERT_EQ(Keys({601}), 0) << r_->Log();
  ASSERT_EQ(Keys("32", {1002}), 0) << r_->Log();
  ASSERT_EQ(Keys({CANCEL}), 0) << r_->Log();
  const Lines after = Report("3");
  EXPECT_EQ(Under(after, "Departments", "Discount"), "") << Joined(after);
}

// A table's special itemizer is the whole table's too: Bread 20 times (39,80) and then 10 times
// (19,90) on table 48 pass the itemizer's 50,00 only together, and the second service books
// its 10 % off the whole (-5,97): the table's total, its bill (59,70 - 5,97 + 4,33 added-on
// tax = 58,06), what is taken and the itemizer's report agree.
TEST_F(GuestBooks, ATablesItemizerIsTheWholeTables) {
  StartItemizerShop();
  ASSERT_NO_FATAL_FAILURE(Serve(48, Times(20, BREAD), 4269));
  std::size_t mark = 0;
  ASSERT_NO_FATAL_FAILURE(Serve(48, Times(10, BREAD), 5806, &mark));
  ASSERT_EQ(Keys("48", {BILL}), 0) << r_->Log();
  const Lines bill = WaitLines(mark, "Bill", "58,06");
  EXPECT_EQ(Under(bill, "Bread", "Ten Off"), "-5,97") << Joined(bill);
  EXPECT_EQ(Under(bill, "Ten Off", "Total"), "58,06") << Joined(bill);
  ASSERT_NO_FATAL_FAILURE(PayCash(48, "58,06"));
  const Lines itemizers = Report("18");
  EXPECT_EQ(Under(itemizers, "Ten Off", "Discount"), "-5,97") << Joined(itemizers);
}

// A table moved onto an open table joins its invoice: the itemizer works on the joined amount
// as a service onto the table would. Tables 48 (20 Bread) and 47 (10 Bread) are each under
// the 50,00 threshold; moved together they are over it: the move books the Ten Off of the
// whole (its ticket shows it), the table's total, its bill, what is taken and the itemizer
// report agree: its discount is the -5,97, its amount the 59,70 served (the move adds nothing).
TEST_F(GuestBooks, AMoveOntoAnOpenTableWorksTheItemizerOnTheWhole) {
  StartItemizerShop();
  ASSERT_NO_FATAL_FAILURE(Serve(48, Times(20, BREAD), 4269));
  std::size_t move = 0;
  ASSERT_NO_FATAL_FAILURE(Serve(47, Times(10, BREAD), 2134, &move));
  ASSERT_EQ(Keys("47", {TABLE_KEY, MOVE}), 0) << r_->Log();
  ASSERT_EQ(Keys("48", {TABLE_KEY}), 0) << r_->Log();
  ASSERT_TRUE(WaitTable(47, false, 0)) << r_->Log();
  EXPECT_TRUE(WaitTable(48, true, 5806)) << r_->Log();
  const Lines moved = WaitLines(move, "Table #", "48");
  EXPECT_EQ(Count(moved, "Ten Off", "-5,97"), 1) << Joined(moved);
  const std::size_t mark = Ended(move);
  ASSERT_EQ(Keys("48", {BILL}), 0) << r_->Log();
  const Lines bill = WaitLines(mark, "Bill", "58,");
  EXPECT_EQ(Under(bill, "Bread", "Ten Off"), "-5,97") << Joined(bill);
  EXPECT_EQ(Under(bill, "Ten Off", "Total"), "58,06") << Joined(bill);
  ASSERT_NO_FATAL_FAILURE(PayCash(48, "58,06"));
  const Lines itemizers = Report("18");
  EXPECT_EQ(Under(itemizers, "Ten Off", "Discount"), "-5,97") << Joined(itemizers);
  EXPECT_EQ(Under(itemizers, "Ten Off", "Amount"), "59,70") << Joined(itemizers);
}

// A table moved onto an open table joins its invoice: its added-on tax is worked on the joined
// taxable amount. Tables 45 and 44 with one Bread each come to 1,99 + 0,14; together the tax of
// 3,98 is 0,29: the move books the cent (its ticket shows it), and the table's total, its bill
// (3,98 + 0,29 = 4,27), what is taken and the tax report agree.
TEST_F(GuestBooks, AMoveOntoAnOpenTableWorksTheTaxOnTheWhole) {
  KeepTaxAmounts();
  StartShop();
  ASSERT_NO_FATAL_FAILURE(Serve(45, {BREAD}, 213));
  std::size_t move = 0;
  ASSERT_NO_FATAL_FAILURE(Serve(44, {BREAD}, 213, &move));
  ASSERT_EQ(Keys("45", {TABLE_KEY, MOVE}), 0) << r_->Log();
  ASSERT_EQ(Keys("44", {TABLE_KEY}), 0) << r_->Log();
  ASSERT_TRUE(WaitTable(45, false, 0)) << r_->Log();
  EXPECT_TRUE(WaitTable(44, true, 427)) << r_->Log();
  const Lines moved = WaitLines(move, "Table #", "44");
  EXPECT_EQ(Count(moved, "AddTax", "0,01"), 1) << Joined(moved);
  const std::size_t mark = Ended(move);
  ASSERT_EQ(Keys("44", {BILL}), 0) << r_->Log();
  const Lines bill = WaitLines(mark, "Bill", "4,2");
  EXPECT_EQ(Under(bill, "Taxable AddTax", "AddTax"), "0,29") << Joined(bill);
  EXPECT_EQ(Under(bill, "AddTax", "Total"), "4,27") << Joined(bill);
  EXPECT_EQ(Count(bill, "Bill", "4,27"), 1) << Joined(bill);
  ASSERT_NO_FATAL_FAILURE(PayCash(44, "4,27"));
  const Lines taxes = Report("5");
  EXPECT_EQ(Under(taxes, "AddTax", "Taxable"), "3,98") << Joined(taxes);
  EXPECT_EQ(Under(taxes, "AddTax", "    Tax "), "0,29") << Joined(taxes);
}

// A split that takes part of a table's itemizer or added-on tax base leaves the table what its
// bill of the rest shows: the table gives up what the itemizer and the tax take of its whole
// amounts before the split, less the split's own, and takes what they take of the rest.
// Table 46: 26 Bread (51,74) pass the itemizer's 50,00 (-5,17) and bear 3,75 tax: 50,32; one
// Bread split off pays 1,99 + 0,14 and leaves 25 (49,75, no longer beyond 50,00): its bill is
// 49,75 + 3,61 = 53,36. Table 47: two Bread (3,98 + 0,29 = 4,27); one split off pays 2,13 and
// leaves 1,99 + 0,14 = 2,13, the cent the whole table's tax took beyond its halves given back.
// The split's ticket shows what the table takes beside the split's total: Ten Off 5,17 given
// back on table 46, the tax's cent -0,01 on table 47. Every bill prints its lines, tax and
// total as what it takes, and the reports agree: the tax's taxable amount is department 1's,
// the tenders are the departments, itemizer and tax.
TEST_F(GuestBooks, ASplitOfPartOfATablesItemizerOrTaxBaseLeavesTheRestsBill) {
  KeepTaxAmounts();
  StartItemizerShop();
  struct Case {
    u32 table;
    int breads;
    long served, left;
    const char *leaves, *by, *tax, *total;  // the line the split's ticket shows for the rest
  };
  const Case cases[] = {{46, 26, 5032, 5336, "Ten Off", "5,17", "3,61", "53,36"},
                        {47, 2, 427, 213, "AddTax", "-0,01", "0,14", "2,13"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    std::size_t split = 0;
    ASSERT_NO_FATAL_FAILURE(Serve(c.table, Times(c.breads, BREAD), c.served, &split));
    ASSERT_EQ(Keys(std::to_string(c.table), {TABLE_KEY, SPLIT, BREAD, CASH}), 0) << r_->Log();
    EXPECT_EQ(Count(WaitLines(split, "Tender 1"), "Tender 1", "2,13"), 1) << r_->Log();
    EXPECT_TRUE(WaitTable(c.table, true, c.left)) << r_->Log();
    const std::size_t mark = Ended(split);
    const Lines paid_split = Since(split);
    EXPECT_EQ(Under(paid_split, "Tender 1", c.leaves), c.by) << Joined(paid_split);
    ASSERT_EQ(Keys(std::to_string(c.table), {BILL}), 0) << r_->Log();
    const Lines bill = WaitLines(mark, "Bill");
    EXPECT_EQ(Count(bill, "Ten Off"), 0) << Joined(bill);
    EXPECT_EQ(Under(bill, "Taxable AddTax", "AddTax"), c.tax) << Joined(bill);
    EXPECT_EQ(Under(bill, "AddTax", "Total"), c.total) << Joined(bill);
    EXPECT_EQ(Count(bill, "Bill", c.total), 1) << Joined(bill);
    ASSERT_NO_FATAL_FAILURE(PayCash(c.table, c.total));
  }
  // Department 1 holds the 28 Bread served (55,72), the tax takes them as its taxable amount
  // and books the 4,03 paid (0,14 by each split, 3,61 and 0,14 by the bills), the itemizer
  // holds the 55,72 once (not the split Bread again) and gave back what it took, and the
  // tenders are 55,72 and 4,03.
  const Lines depts = Report("3");
  EXPECT_EQ(Under(depts, "Dept   1", "Amount"), "55,72") << Joined(depts);
  EXPECT_EQ(Under(depts, "Dept   1", "Discount"), "") << Joined(depts);
  const Lines taxes = Report("5");
  EXPECT_EQ(Under(taxes, "AddTax", "Taxable"), "55,72") << Joined(taxes);
  EXPECT_EQ(Under(taxes, "AddTax", "    Tax "), "4,03") << Joined(taxes);
  const Lines itemizers = Report("18");
  EXPECT_EQ(Under(itemizers, "Ten Off", "Discount"), "") << Joined(itemizers);
  EXPECT_EQ(Under(itemizers, "Ten Off", "Amount"), "55,72") << Joined(itemizers);
  const Lines tenders = Report("6");
  EXPECT_EQ(Under(tenders, "Tender 1", "Amount"), "59,75") << Joined(tenders);
}

// A split moved onto another open table keeps both tables one invoice each: the source gives
// up what its itemizer and tax take of the whole beyond the rest, the target takes what they
// take of the joined amounts beyond its own and the split's. Table 46: 26 Bread (51,74, past
// the itemizer's 50,00: -5,17, tax 3,75) comes to 50,32; table 43: 25 Bread (49,75, tax 3,61)
// to 53,36. One Bread split onto 43 turns them round: 46 comes to 53,36, 43 to 50,32, and so
// do their bills; the split's ticket shows the Ten Off each table's total takes beside the
// Bread's 2,13. The reports agree: department 1, the itemizer's amount and the tax's taxable
// amount hold the 51 Bread served once, the itemizer's discount and the tax are the bills'.
TEST_F(GuestBooks, ASplitMovedOntoAnotherTableKeepsBothTablesOneInvoice) {
  KeepTaxAmounts();
  StartItemizerShop();
  ASSERT_NO_FATAL_FAILURE(Serve(46, Times(26, BREAD), 5032));
  std::size_t split = 0;
  ASSERT_NO_FATAL_FAILURE(Serve(43, Times(25, BREAD), 5336, &split));
  ASSERT_EQ(Keys("46", {TABLE_KEY, SPLIT, BREAD}), 0) << r_->Log();
  ASSERT_EQ(Keys("43", {TABLE_KEY}), 0) << r_->Log();
  EXPECT_TRUE(WaitTable(46, true, 5336)) << r_->Log();
  EXPECT_TRUE(WaitTable(43, true, 5032)) << r_->Log();
  const std::size_t bills = Ended(split);
  const Lines moved = Since(split);
  EXPECT_EQ(Count(moved, "Ten Off", "5,17"), 2) << Joined(moved);
  EXPECT_EQ(Count(moved, "Ten Off", "-5,17"), 1) << Joined(moved);
  std::size_t mark = bills;
  for (const u32 table : {46u, 43u}) {
    SCOPED_TRACE(table);
    const char* total = table == 46 ? "53,36" : "50,32";
    ASSERT_EQ(Keys(std::to_string(table), {BILL}), 0) << r_->Log();
    const Lines bill = WaitLines(mark, "Bill");
    EXPECT_EQ(Under(bill, "Table #", "Total"), total) << Joined(bill);
    EXPECT_EQ(Count(bill, "Bill", total), 1) << Joined(bill);
    ASSERT_NO_FATAL_FAILURE(PayCash(table, total, &mark));
  }
  const Lines depts = Report("3");
  EXPECT_EQ(Under(depts, "Dept   1", "Amount"), "101,49") << Joined(depts);
  const Lines itemizers = Report("18");
  EXPECT_EQ(Under(itemizers, "Ten Off", "Amount"), "101,49") << Joined(itemizers);
  EXPECT_EQ(Under(itemizers, "Ten Off", "Discount"), "-5,17") << Joined(itemizers);
  const Lines taxes = Report("5");
  EXPECT_EQ(Under(taxes, "AddTax", "Taxable"), "101,49") << Joined(taxes);
  EXPECT_EQ(Under(taxes, "AddTax", "    Tax "), "7,36") << Joined(taxes);
}

// A bill is one invoice: its added-on tax is worked out on the table's whole taxable amount,
// and its lines, that tax, its total, what is taken and the reports agree. Bread served twice
// on table 49 (1,99 + 0,14 each time) bills 3,98 + 0,29 = 4,27: the second service books the
// cent, in the table's total and in the tax totals; with option 162 (the service works the
// table's tax out at once) and without.
class BillTotals : public GuestBooks, public ::testing::WithParamInterface<bool> {};

TEST_P(BillTotals, TheBillsTaxTotalTenderAndReportsAgree) {
  if (GetParam()) SetFileOption(root_, OPT_CLOSE_QUIET);
  KeepTaxAmounts();
  StartShop();
  ASSERT_NO_FATAL_FAILURE(Serve(49, {BREAD}, 213));
  std::size_t mark = 0;
  ASSERT_NO_FATAL_FAILURE(Serve(49, {BREAD}, 427, &mark));
  ASSERT_EQ(Keys("49", {BILL}), 0) << r_->Log();
  const Lines bill = WaitLines(mark, "Bill", "4,2");
  EXPECT_EQ(Under(bill, "Taxable AddTax", "AddTax"), "0,29") << Joined(bill);
  EXPECT_EQ(Under(bill, "AddTax", "Total"), "4,27") << Joined(bill);
  EXPECT_EQ(Count(bill, "Bill", "4,27"), 1) << Joined(bill);
  ASSERT_NO_FATAL_FAILURE(PayCash(49, "4,27"));
  const Lines taxes = Report("5");
  EXPECT_EQ(Under(taxes, "AddTax", "Taxable"), "3,98") << Joined(taxes);
  EXPECT_EQ(Under(taxes, "AddTax", "    Tax "), "0,29") << Joined(taxes);
  const Lines tenders = Report("6");
  EXPECT_EQ(Under(tenders, "Tender 1", "Amount"), "4,27") << Joined(tenders);
}

INSTANTIATE_TEST_SUITE_P(GuestBooks, BillTotals, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "TaxWorkedOutAtEachService" : "Factory";
                         });

// A table is one customer of the clerk who served it, also when another clerk bills it (the
// bill is booked under the table's clerk, whose name the bill's receipt does not print): clerk
// 1 serves Milk on table 61, clerk 2 bills and pays it, clerk 1 then sells Milk for cash. The
// clerks' customers add up to total sales' at every step; clerk 2 counts none, and the cash
// sale one more for clerk 1.
TEST_F(GuestBooks, ABillCountsItsCustomerUnderTheClerkWhoServedTheTable) {
  constexpr unsigned CLERK_1 = 2001, CLERK_2 = 2002;
  r_->PatchAm(AM_ClerkCount.offset,
              {DefApp[AM_ClerkCount.offset], DefApp[AM_ClerkCount.offset + 1]});
  StartShop();
  const auto customers = [&](const std::string& who) {
    const Lines lines = Report(who.empty() ? "1" : "1001");
    const std::string n = Under(lines, who.empty() ? "Tot.Sale" : who, "CCount");
    return n.empty() ? 0 : std::stoi(n);
  };
  // Clerk 1's customers, once the clerks' add up to the whole and clerk 2 has none.
  const auto first_clerks = [&] {
    const int whole = customers(""), first = customers("Clerk  1"), second = customers("Clerk  2");
    EXPECT_EQ(second, 0);
    EXPECT_EQ(first + second, whole) << "clerk 1 " << first << ", clerk 2 " << second;
    return first;
  };
  ASSERT_EQ(Keys({CLERK_1}), 0) << r_->Log();
  std::size_t served = 0;
  ASSERT_NO_FATAL_FAILURE(Serve(61, {MILK}, 85, &served));
  ASSERT_EQ(Keys({CLERK_2}), 0) << r_->Log();
  ASSERT_EQ(Keys("61", {BILL}), 0) << r_->Log();
  WaitLines(served, "Bill", "0,85");
  ASSERT_EQ(Keys({CASH}), 0) << r_->Log();
  ASSERT_TRUE(WaitTable(61, false, 0)) << r_->Log();
  Ended(served);
  const int billed = first_clerks();
  EXPECT_EQ(billed, 1);
  const std::size_t paid = PrintedCount();
  ASSERT_EQ(Keys({CLERK_1}), 0) << r_->Log();
  ASSERT_EQ(Keys({MILK, CASH}), 0) << r_->Log();
  WaitLines(paid, "Tender 1", "0,85");
  Ended(paid);
  EXPECT_EQ(first_clerks(), billed + 1);
}

// A split takes an item off a table at the amount it was sold for: with item amounts
// cash-rounded to 5 cents (option 435, P91 = 1), two Milk at 0,83 are served on table 60 at
// 0,85 each; the split of one prints and takes 0,85 and leaves 0,85 on the table (the split
// worked the unrounded 0,83 and left 0,87).
TEST_F(GuestBooks, ASplitTakesAnItemAtTheAmountItWasSoldFor) {
  SetFileOption(root_, OPT_ROUND_ITEMS);
  SetFileParam(root_, P_CASH_ROUND_MODE, 1);
  StartShop(
      {"10000;2;\"Milk\";;2;;;0,83;0,00;0,00;0,00;0,00;;;;;;;;;;;;;;;;0,01;0;;;;0;0,00;0;;;;;;"});
  const std::size_t served = PrintedCount();
  ASSERT_EQ(Keys("60", {TABLE_KEY, MILK, MILK, TABLE_KEY}), 0) << r_->Log();
  ASSERT_TRUE(WaitTable(60, true, 170)) << r_->Log();
  const std::size_t split = Ended(served);
  ASSERT_EQ(Keys("60", {TABLE_KEY, SPLIT, MILK, CASH}), 0) << r_->Log();
  const Lines paid = WaitLines(split, "Tender 1");
  EXPECT_EQ(Under(paid, "Split", "Milk"), "0,85") << Joined(paid);
  EXPECT_EQ(Under(paid, "Milk", "Tender 1"), "0,85") << Joined(paid);
  EXPECT_TRUE(WaitTable(60, true, 85)) << r_->Log();
}

}  // namespace
