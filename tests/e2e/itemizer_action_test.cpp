// Special itemizers and sales actions in the running register: the itemizer and action files
// are laid out in jpos.jap before the start, their records come from the PC (sim/pcpeer
// uploads of files 280 and 500), the keys from the PC link's remote keyboard. The receipt is
// read from the board simulator's printer, the totals from the jpos.d00 the register saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/engine/depart.h"
#include "app/engine/error.h"
#include "app/engine/recfile.h"
#include "app/files/plu.h"
#include "tests/support/bcd_text.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/le_bytes.h"
#include "tests/support/levels.h"
#include "tests/support/pcpeer.h"
#include "tests/support/sale.h"
#include "tests/support/screen.h"

namespace {

using Lines = std::vector<std::string>;

constexpr unsigned DEPT_1 = 5001, DEPT_2 = 5002, DEPT_3 = 5003, PLU_1 = 10001, PLU_2 = 10002,
                   CASH = 701;
constexpr unsigned CLEAR = 1, ENTER = 13;
constexpr int STLZR_FILE = 44, ACTION_FILE = 47;
// Itemizer records: name (8), rate, threshold (u32), print mask, status (u16); totals at 20.
constexpr u32 STLZR_SIZE = 88, STLZR_TOTALS = 20;
// Action records with amounts of 4 bytes and no links: name (8), mask, status, 3 amounts, the
// link count (25 bytes), the sale area (a header of 9, then entries of 5 bytes for 8 taxes
// and items without tax, 2 itemizers and items without itemizer: 69); totals at 96.
constexpr u32 ACTION_SIZE = 164, ACTION_TOTALS = 96;
// The factory department record: 16-character name, group, routing, status, HALO, tax and
// (with the extra-flags layout bit cleared) the itemizer byte at 23.
constexpr u32 DEPT_TAX_AT = 22, DEPT_ITEMIZER_AT = 23;
// The factory PLU record: 24-character name, department, five prices of 2 bytes from 25;
// with layout bit 7 instead of bit 6 the cost price at 35 and the action link at 37.
constexpr u32 PLU_BASE = 8350, PLU_SIZE = 118, PLU_DEPT_AT = 24, PLU_ACTION_AT = 37;
constexpr u16 PLU_LAYOUT_ACTION = 0x0080;

// A file of `count` empty records of `size` bytes, the totals at `totals_at`.
std::vector<MemPatch> EmptyFile(const std::vector<u8>& jap, u32 desc, int file, u32 count, u32 size,
                                u32 totals_at, u32* base) {
  return LongFilePatches(jap.data(), desc, file, size, totals_at, std::vector<u8>(count * size, 0),
                         base);
}

int Count(const Lines& lines, const std::string& text) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(text) != std::string::npos;
  }));
}
// The printed lines that hold `text`.
Lines With(const Lines& lines, const std::string& text) {
  Lines out;
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) out.push_back(l);
  return out;
}

// The tax of `amount` cents at `rate` hundredths of a percent, rounded half up to cents, by
// Python's decimal module, with the register's decimal comma.
std::string decimal_tax(long amount, long rate) {
  return PythonValue("(Decimal(" + std::to_string(amount) + ") * Decimal(" + std::to_string(rate) +
                         ") / Decimal(1000000)).quantize(Decimal('0.01'), ROUND_HALF_UP)",
                     ',');
}

class ItemizerRun : public PcSaleRun {
 protected:
  // The itemizer file of `itemizers` records and the action file of `actions` records laid
  // out; department 1 on itemizer 1, departments 2 and 3 on itemizers 2 and 3; PLU 1 at 1,00
  // on action 1.
  void Prepare(u32 itemizers, u32 actions, const std::vector<int>& options = {}) {
    const auto jap = ReadFileBytes(root_.sd() / "jpos.jap");
    ApplyToFiles(root_, EmptyFile(jap, AM_DESC_SPECIAL_ITEMIZERS, STLZR_FILE, itemizers, STLZR_SIZE,
                                  STLZR_TOTALS, &stlzr_base_));
    r_->PatchAm(AM_DeptLayoutBits.offset, {0});
    if (actions != 0) {
      const auto jap2 = ReadFileBytes(root_.sd() / "jpos.jap");
      ApplyToFiles(root_, EmptyFile(jap2, AM_DESC_ACTIONS, ACTION_FILE, actions, ACTION_SIZE,
                                    ACTION_TOTALS, &action_base_));
      r_->PatchAm(AM_PluLayout.offset, {PLU_LAYOUT_ACTION, 0});
      ApplyToFiles(root_, {PluPrices(1, {100}), {false, PLU_BASE + PLU_ACTION_AT, {1}}});
    }
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
    for (int option : options) SetFileOption(root_, option);
    // Departments 1-3 on itemizers 1-3.
    std::memcpy(AM, ReadFileBytes(root_.sd() / "jpos.jap").data(), AM_SIZE);
    AmChanged();
    const u32 dept_base = RecordFileBase(DeptFile), dept_size = RecordStride(DeptFile);
    for (u32 d = 1; d <= 3; ++d)
      ApplyToFiles(root_, {{false,
                            dept_base + dept_size * (d - 1) + DEPT_ITEMIZER_AT,
                            {static_cast<u8>(1 << (d - 1))}}});
    // Department 1 under tax 1 when the sale has actions.
    if (actions != 0) ApplyToFiles(root_, {{false, dept_base + DEPT_TAX_AT, {0x01}}});
  }
  void Upload(const std::string& record) {
    EXPECT_EQ(r_->Answer("upload " + record), (std::vector<u8>{0x06, 0x00})) << record << r_->Log();
  }
  // Sells with `keys`, pays cash and returns the lines of that sale.
  Lines Sale(const std::vector<unsigned>& keys) {
    std::vector<unsigned> paid = keys;
    paid.push_back(CASH);
    return Ticket(paid);
  }
  // Types `keys`, which end a ticket, and returns the lines printed from the first key on.
  Lines Ticket(const std::vector<unsigned>& keys) {
    const std::size_t before = r_->Printed().size();
    for (unsigned k : keys) EXPECT_EQ(r_->Keys({k}), 0) << k << r_->Log();
    ++sales_;
    const std::string n = std::to_string(sales_);
    const std::string number = "#" + std::string(6 - n.size(), '0') + n;
    EXPECT_TRUE(r_->WaitPrinted(number)) << r_->Log();
    const Lines all = r_->Printed();
    return Lines(all.begin() + static_cast<long>(std::min(before, all.size())), all.end());
  }
  // Tables with the added-on tax "Sales" of 7,25 % on department 2 and function 3 as the bill
  // (type 3: print and wait for the tender), the register started with `options` and these
  // `records` uploaded as well.
  void StartTaxedTables(const std::vector<int>& options, const std::vector<std::string>& records) {
    Prepare(2, 0, options);
    const u32 dept_base = RecordFileBase(DeptFile), dept_size = RecordStride(DeptFile);
    ApplyToFiles(root_, {{false, dept_base + dept_size + DEPT_TAX_AT, {0x01}}});
    ASSERT_TRUE(r_->Start()) << r_->Log();
    Upload("260;1;\"Sales\";725;0,00;1;;1234567;8");
    Upload("1300;3;\"Bill\";12;;1234567;8");
    for (const std::string& record : records) Upload(record);
  }
  // The one line of `lines` that holds `text` holds `amount` too.
  static void ExpectLine(const Lines& lines, const std::string& text, const std::string& amount) {
    const Lines found = With(lines, text);
    ASSERT_EQ(found.size(), 1u) << text << ::testing::PrintToString(lines);
    EXPECT_NE(found[0].find(amount), std::string::npos) << ::testing::PrintToString(lines);
  }
  // Waits until the question "AGE Control" is on the screen (shown) or gone; false when it
  // did not come to that.
  bool AgeAsking(bool shown) {
    return WaitFor(
        [&] {
          const auto shot = FbShot(root_, SCREEN_W, SCREEN_H, SCREEN_WAIT_MS);
          if (shot.empty()) return false;
          const bool seen = FindText(shot, SCREEN_W, "AGE Control", 2, 2).x >= 0 ||
                            FindText(shot, SCREEN_W, "AGE Control").x >= 0;
          return seen == shown;
        },
        SCREEN_WAIT_MS);
  }
  // A key that asks for the age: typed on the PC, its request ends once the question is
  // answered on the serial keyboard (`yes`: ENTER, else CLEAR). The error the key left.
  int AgeAsked(SerialKeys& answer, unsigned key, bool yes) {
    auto typed = std::async(std::launch::async, [&, key] { return r_->Keys({key}); });
    const bool seen = AgeAsking(true);
    answer.Keys("", {static_cast<u16>(yes ? CODE_ENTER : CODE_CLEAR)});
    const int status = typed.get();
    EXPECT_TRUE(seen) << "no question for " << key << r_->Log();
    return status;
  }
  static constexpr int SCREEN_W = 1024, SCREEN_H = 768, SCREEN_WAIT_MS = 30000;
  // The first-period block of record n of a file at `base`.
  static DeptBlock Block(u32 base, u32 size, u32 totals, u32 n) {
    return TotalsAt(base + size * (n - 1) + totals);
  }
  u32 stlzr_base_ = 0, action_base_ = 0;
  int sales_ = 0;
};

std::vector<unsigned> Amount(const std::string& digits, unsigned key) {
  std::vector<unsigned> k;
  for (char c : digits) k.push_back(static_cast<unsigned>(c));
  k.push_back(key);
  return k;
}
std::vector<unsigned> operator+(std::vector<unsigned> a, const std::vector<unsigned>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Itemizer 1 with status bit 0, rate 10,00 % and threshold 50,00 on department 1: 49,99
// prints no itemizer line, 50,00 prints it with -5,00 and a total of 45,00; the itemizer's
// totals hold the one sale it acted on. With status bit 12 it acts below the threshold only.
TEST_F(ItemizerRun, ADiscountFromTheThresholdOn) {
  Prepare(2, 0);
  ASSERT_TRUE(r_->Start()) << r_->Log();
  Upload("280;1;\"Ten Off\";1000;50,00;1;;1234567;8");

  Lines s = Sale(Amount("4999", DEPT_1));
  EXPECT_EQ(Count(s, "Ten Off"), 0) << ::testing::PrintToString(s);
  s = Sale(Amount("5000", DEPT_1));
  ASSERT_EQ(With(s, "Ten Off").size(), 1u) << ::testing::PrintToString(s);
  EXPECT_NE(With(s, "Ten Off")[0].find("-5,00"), std::string::npos);
  EXPECT_EQ(Count(s, "45,00"), 2) << "the total and the cash" << ::testing::PrintToString(s);

  Upload("280;1;\"Ten Off\";1000;50,00;1;5;1234567;8");  // bit 12: below the threshold
  s = Sale(Amount("5000", DEPT_1));
  EXPECT_EQ(Count(s, "Ten Off"), 0) << ::testing::PrintToString(s);
  s = Sale(Amount("2000", DEPT_1));
  ASSERT_EQ(With(s, "Ten Off").size(), 1u) << ::testing::PrintToString(s);
  EXPECT_NE(With(s, "Ten Off")[0].find("-2,00"), std::string::npos);

  StopAndLoad();
  const DeptBlock b = Block(stlzr_base_, STLZR_SIZE, STLZR_TOTALS, 1);
  EXPECT_EQ(b.counter, "4");  // every sale that fed it
  EXPECT_EQ(b.amount, "16999");
}

// Status bit 6 with the window "10:00;11:00" in caption 92: the discount comes at 10:30 and
// not at 11:30.
TEST_F(ItemizerRun, ATimedDiscountActsOnlyInsideItsWindow) {
  Prepare(2, 0);
  PatchFile(root_.sd() / "jpos.j00", 6932 + 18 * 92,
            std::vector<unsigned char>{'1', '0', ':', '0', '0', ';', '1', '1', ':', '0', '0', 0});
  ASSERT_TRUE(r_->Start()) << r_->Log();
  Upload("280;1;\"Happy\";1000;0,00;17;;1234567;8");
  ASSERT_EQ(r_->Answer("clock 103000 01062026"), (std::vector<u8>{0x06, 0x00})) << r_->Log();
  Lines s = Sale(Amount("1000", DEPT_1));
  ASSERT_EQ(With(s, "Happy").size(), 1u) << ::testing::PrintToString(s);
  EXPECT_NE(With(s, "Happy")[0].find("-1,00"), std::string::npos);
  ASSERT_EQ(r_->Answer("clock 113000 01062026"), (std::vector<u8>{0x06, 0x00})) << r_->Log();
  s = Sale(Amount("1000", DEPT_1));
  EXPECT_EQ(Count(s, "Happy"), 0) << ::testing::PrintToString(s);
}

// Points: itemizer 1 one point per 10,00 (bit 9), itemizer 2 two points per item (bit 10):
// 45,99 on department 1 and three items on department 2 give 4 and 6 points, and the line
// "Total Points:" with 10.
TEST_F(ItemizerRun, PointsAndTheirSum) {
  Prepare(2, 0);
  ASSERT_TRUE(r_->Start()) << r_->Log();
  Upload("280;1;\"Points A\";1000;0,00;;2;1234567;8");
  Upload("280;2;\"Points B\";2;0,00;;3;1234567;8");
  const Lines s = Sale(Amount("4599", DEPT_1) + Amount("100", DEPT_2) + Amount("100", DEPT_2) +
                       Amount("100", DEPT_2));
  ASSERT_EQ(With(s, "Points A").size(), 1u) << ::testing::PrintToString(s);
  EXPECT_NE(With(s, "Points A")[0].find("4"), std::string::npos) << With(s, "Points A")[0];
  ASSERT_EQ(With(s, "Points B").size(), 1u) << ::testing::PrintToString(s);
  EXPECT_NE(With(s, "Points B")[0].find("6"), std::string::npos) << With(s, "Points B")[0];
  ASSERT_EQ(With(s, "Total Points:").size(), 1u) << ::testing::PrintToString(s);
  EXPECT_NE(With(s, "Total Points:")[0].find("10"), std::string::npos);
}

// Three for the price of two on PLU 1 at 1,00 (amount 1 = 3, status bit 4): seven sold print
// the action line with 2 deals and -2,00; the add-on tax of 19 % is taken on the 5,00 left
// (checked against Python's decimal) and the total is 5,00 and that tax; the action's totals
// count it. A maximum of 1,50 caps the next sale's discount.
TEST_F(ItemizerRun, ThreeForTwo) {
  Prepare(2, 2);
  ASSERT_TRUE(r_->Start()) << r_->Log();
  Upload("260;1;\"VAT\";1900;0,00;1;;1234567;8");
  Upload("500;1;\"3 for 2\";5;;1234567;8;3;0;0;0");
  std::vector<unsigned> seven;
  for (int i = 0; i < 7; ++i) seven.push_back(PLU_1);
  Lines s = Sale(seven);
  ASSERT_EQ(With(s, "3 for 2").size(), 1u) << ::testing::PrintToString(s) << r_->Log();
  EXPECT_NE(With(s, "3 for 2")[0].find("-2,00"), std::string::npos) << With(s, "3 for 2")[0];
  EXPECT_NE(With(s, "3 for 2")[0].find(" 2 3 for 2"), std::string::npos) << "the deals in front";
  const std::string tax = decimal_tax(500, 1900);
  ASSERT_EQ(tax, "0,95");
  const Lines tax_line = With(s, "    VAT  ");
  ASSERT_EQ(tax_line.size(), 1u) << ::testing::PrintToString(s);
  EXPECT_NE(tax_line[0].find(tax), std::string::npos) << tax_line[0];
  ASSERT_EQ(With(s, "Taxable VAT").size(), 1u);
  EXPECT_NE(With(s, "Taxable VAT")[0].find("5,00"), std::string::npos) << "after the action";
  EXPECT_EQ(Count(s, "5,95"), 2) << "the total and the cash" << ::testing::PrintToString(s);

  Upload("500;1;\"3 for 2\";5;;1234567;8;3;0;150;0");
  s = Sale(seven);
  ASSERT_EQ(With(s, "3 for 2").size(), 1u) << ::testing::PrintToString(s);
  EXPECT_NE(With(s, "3 for 2")[0].find("-1,50"), std::string::npos) << With(s, "3 for 2")[0];

  StopAndLoad();
  const DeptBlock b = Block(action_base_, ACTION_SIZE, ACTION_TOTALS, 1);
  EXPECT_EQ(b.counter, "2");
  EXPECT_EQ(b.amount, "-350");
}

// Age groups (option 428): itemizer 2 asks for 18 years on department 2, itemizer 3 for 21
// on department 3; PLU 1 (1,00) is on department 2, PLU 2 (2,50) on department 3. The keys
// come from the PC; the question "AGE Control" is read off the screen and answered on the
// serial keyboard (ENTER confirms, CLEAR refuses). The first PLU 1 asks and sells once
// confirmed, a second one does not ask; PLU 2 asks again, and refused it sells nothing: the
// receipt holds two PLU 1, no PLU 2 and no line of the age-21 itemizer, and a total of 2,00;
// PLU 2 and department 3 have no totals. The next sale asks again.
TEST_F(ItemizerRun, AnAgeItemAsksAndARefusalSellsNothing) {
  Prepare(3, 0, {OPT_AGE_CHECK});
  ApplyToFiles(root_, {PluPrices(1, {100}),
                       PluPrices(2, {250}),
                       {false, PLU_BASE + PLU_DEPT_AT, {2}},
                       {false, PLU_BASE + PLU_SIZE + PLU_DEPT_AT, {3}}});
  SerialKeys answer(root_, {CODE_ENTER});
  ASSERT_TRUE(r_->Start()) << r_->Log();
  Upload("280;2;\"Age 18\";0;0,18;8;;1234567;8");
  Upload("280;3;\"Age 21\";0;0,21;8;;1234567;8");

  const std::size_t before = r_->Printed().size();
  EXPECT_EQ(AgeAsked(answer, PLU_1, true), 0) << r_->Log();
  EXPECT_EQ(r_->Keys({PLU_1}), 0) << "a second 18 does not ask" << r_->Log();
  EXPECT_EQ(AgeAsked(answer, PLU_2, false), ERR_INVALID_AGE) << r_->Log();
  EXPECT_EQ(r_->Keys({CLEAR, CASH}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000001")) << r_->Log();
  const Lines all = r_->Printed();
  const Lines s(all.begin() + static_cast<long>(std::min(before, all.size())), all.end());
  EXPECT_EQ(Count(s, "PLU1"), 2) << ::testing::PrintToString(s);
  EXPECT_EQ(Count(s, "PLU2"), 0) << ::testing::PrintToString(s);
  EXPECT_EQ(Count(s, "Age 21"), 0) << ::testing::PrintToString(s);
  ASSERT_EQ(With(s, "Total").size(), 1u) << ::testing::PrintToString(s);
  EXPECT_NE(With(s, "Total")[0].find("2,00"), std::string::npos) << With(s, "Total")[0];

  // The limit holds for one sale only.
  EXPECT_EQ(AgeAsked(answer, PLU_1, true), 0) << r_->Log();
  EXPECT_EQ(r_->Keys({CASH}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000002")) << r_->Log();

  StopAndLoad();
  const auto plu = [](u32 n) {
    return Block(RecordFileBase(PluFile), RecordStride(PluFile), RecordTotalsOffset(PluFile), n);
  };
  EXPECT_EQ(plu(1).amount, "300");
  EXPECT_EQ(plu(2).amount, "0");
  EXPECT_EQ(DeptTotals(3).amount, "0");
  EXPECT_EQ(DeptTotals(2).amount, "300");
}

// With the age checked at the tender (option 456) PLU 1 (age 18, department 2) sells without
// a question and the cash key asks instead: refused, it leaves error 79 with the age in front
// of its text ("18valid Age", read by the PC) and the sale open; asked again and confirmed, the
// sale ends with its one PLU 1 and a total of 1,00.
TEST_F(ItemizerRun, WithTheCheckAtTheTenderTheTenderAsks) {
  Prepare(3, 0, {OPT_AGE_CHECK, OPT_AGE_ITEMS});
  ApplyToFiles(root_, {PluPrices(1, {100}), {false, PLU_BASE + PLU_DEPT_AT, {2}}});
  SerialKeys answer(root_, {CODE_ENTER});
  ASSERT_TRUE(r_->Start()) << r_->Log();
  Upload("280;2;\"Age 18\";0;0,18;8;;1234567;8");

  const std::size_t before = r_->Printed().size();
  EXPECT_EQ(r_->Keys({PLU_1}), 0) << "no question at the item" << r_->Log();
  EXPECT_EQ(AgeAsked(answer, CASH, false), ERR_INVALID_AGE) << r_->Log();
  // The error texts as the PC reads them (file 19).
  EXPECT_NE(r_->Request("download 19").find("18valid Age"), std::string::npos)
      << "the age in the error's text" << r_->Log();
  EXPECT_EQ(r_->Keys({CLEAR}), 0) << r_->Log();
  EXPECT_EQ(AgeAsked(answer, CASH, true), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000001")) << r_->Log();
  const Lines all = r_->Printed();
  const Lines s(all.begin() + static_cast<long>(std::min(before, all.size())), all.end());
  EXPECT_EQ(Count(s, "PLU1"), 1) << ::testing::PrintToString(s);
  ASSERT_EQ(With(s, "Total").size(), 1u) << ::testing::PrintToString(s);
  EXPECT_NE(With(s, "Total")[0].find("1,00"), std::string::npos) << With(s, "Total")[0];
}

// A whole-sale action (status bits 3 and 8: 1,00 off a sale with an item of action 1) on PLU 1
// (1,00, department 1, VAT 19 % added) and PLU 2 (3,00, department 2, no tax): the sale of
// both prints the action line with -1,00; the shares go item by item, 0,25 and 0,75, so the
// VAT is taken on 0,75 (0,14 by Python's decimal) and the total is 3,14; the departments'
// discount totals hold -0,25 and -0,75 and the action's totals the -1,00.
TEST_F(ItemizerRun, AWholeSaleActionIsSharedItemByItem) {
  Prepare(2, 2);
  ApplyToFiles(root_, {PluPrices(2, {300}),
                       {false, PLU_BASE + PLU_SIZE + PLU_DEPT_AT, {2}},
                       {false, PLU_BASE + PLU_SIZE + PLU_ACTION_AT, {1}}});
  ASSERT_TRUE(r_->Start()) << r_->Log();
  Upload("260;1;\"VAT\";1900;0,00;1;;1234567;8");
  Upload("500;1;\"Sale Off\";4;1;1234567;8;1;100;0;0");
  const Lines s = Sale({PLU_1, PLU_2});
  ASSERT_EQ(With(s, "Sale Off").size(), 1u) << ::testing::PrintToString(s) << r_->Log();
  EXPECT_NE(With(s, "Sale Off")[0].find("-1,00"), std::string::npos) << With(s, "Sale Off")[0];
  const std::string tax = decimal_tax(75, 1900);
  ASSERT_EQ(tax, "0,14");
  ASSERT_EQ(With(s, "Taxable VAT").size(), 1u) << ::testing::PrintToString(s);
  EXPECT_NE(With(s, "Taxable VAT")[0].find("0,75"), std::string::npos) << With(s, "Taxable VAT")[0];
  const Lines tax_line = With(s, "    VAT  ");
  ASSERT_EQ(tax_line.size(), 1u) << ::testing::PrintToString(s);
  EXPECT_NE(tax_line[0].find(tax), std::string::npos) << tax_line[0];
  EXPECT_EQ(Count(s, "3,14"), 2) << "the total and the cash" << ::testing::PrintToString(s);

  StopAndLoad();
  const auto discount = [](u32 dept) {
    const u32 at = RecordFileBase(DeptFile) + RecordStride(DeptFile) * (dept - 1) +
                   RecordTotalsOffset(DeptFile);
    return str(TotalBlockAt(at, 0, 0xFF).field[TOT_AMOUNT2]);  // every field
  };
  EXPECT_EQ(discount(1), "-25");
  EXPECT_EQ(discount(2), "-75");
  const DeptBlock b = Block(action_base_, ACTION_SIZE, ACTION_TOTALS, 1);
  EXPECT_EQ(b.counter, "1");
  EXPECT_EQ(b.amount, "-100");
}

// A whole-sale action of 1,00 off a sale with a Soap (PLU 1, 3,33, department 1, action 2)
// beside a deal of three Colas for two (PLU 2, 1,99, department 2, action 1, which lowers only
// the taxable amounts) and an itemizer of 10 % off from 50,00 on department 1, with discounts
// before it: the departments' discount fields take each discount line of the receipt and the
// action's -1,00 with them, as total sales do, whatever the discount left of the Soap.
struct DiscountedSoap {
  const char* name;
  std::vector<unsigned> keys;
  // Clerk 1 signs on first and the clerk interrupt parks a clerk's sale when another signs on.
  bool clerks = false;
};
constexpr unsigned SUBTOTAL = 28, POINT = 29, TIMES = 2, HOLD = 257, DISC_SUBTOTAL = 1001,
                   DISC_PERCENT = 1002, REFUND = 1103, CLERK = 2000;
const DiscountedSoap kDiscountedSoaps[] = {
    {"HalfOffTheSoap", {PLU_1, '5', '0', DISC_PERCENT}},
    {"HalfOffTheSoapOfAQuantity", {'1', POINT, '5', TIMES, PLU_1, '3', POINT, '5', DISC_PERCENT}},
    {"HalfOffTheLastOfFourQuarters",
     {'0', POINT, '2',   '5', TIMES, PLU_1, '0', POINT, '2',
      '5', TIMES, PLU_1, '0', POINT, '2',   '5', TIMES, PLU_1,
      '0', POINT, '2',   '5', TIMES, PLU_1, '5', '0',   DISC_PERCENT}},
    {"ATenthOffTheSubtotal", {PLU_1, '3', TIMES, PLU_2, '1', '0', DISC_SUBTOTAL}},
    {"AfterTheSubtotalKey", {PLU_1, '3', TIMES, PLU_2, SUBTOTAL, '6', DISC_PERCENT}},
    {"AHalfOffTheColas", {'3', TIMES, PLU_2, '5', '0', DISC_PERCENT, PLU_1}},
    {"ARefundedSoap", {PLU_1, PLU_1, REFUND, PLU_1, '5', '0', DISC_PERCENT}},
    {"ParkedAndRecalled", {PLU_1, '5', '0', DISC_PERCENT, HOLD, HOLD}},
    // The recall counts the Soaps into the action again: 1,5 and 0,25 of them for 5,00 and
    // 0,83 as sold, not their unrounded products.
    {"FractionalSoapsParkedAndRecalled",
     {'1', POINT, '5', TIMES, PLU_1, '0', POINT, '2', '5', TIMES, PLU_1, HOLD, HOLD}},
    // The same parked by clerk 2's sign-on and brought back by clerk 1's.
    {"FractionalSoapsOfAClerkParkedAndRecalled",
     {'1', POINT, '5', TIMES, PLU_1, '0', POINT, '2', '5', TIMES, PLU_1, '2', CLERK, '1', CLERK},
     true},
    {"WithTheItemizer", {'6', '0', '0', '0', DEPT_1, PLU_1, '1', '0', DISC_SUBTOTAL}},
};

// The cents of the amount a printed line ends with ("-1,67": -167).
long LineCents(const std::string& line) {
  std::string digits;
  for (char ch : line.substr(line.find_last_of(' ') + 1))
    if (ch == '-' || (ch >= '0' && ch <= '9')) digits += ch;
  return std::stol(digits);
}

class WholeSaleAfterDiscount : public ItemizerRun, public ::testing::WithParamInterface<int> {};

TEST_P(WholeSaleAfterDiscount, TheDepartmentsTakeTheActionWithTheDiscounts) {
  const DiscountedSoap& c = kDiscountedSoaps[GetParam()];
  Prepare(2, 2);
  ApplyToFiles(root_, {PluPrices(1, {333}),
                       PluPrices(2, {199}),
                       {false, PLU_BASE + PLU_ACTION_AT, {2}},
                       {false, PLU_BASE + PLU_SIZE + PLU_DEPT_AT, {2}},
                       {false, PLU_BASE + PLU_SIZE + PLU_ACTION_AT, {1}}});
  // The discount records make room for their itemizer byte with a name of 15 characters.
  r_->PatchAm(AM_DESC_DISCOUNTS + DESC_NAMELEN, {15});
  if (c.clerks) {
    // The factory clerks, and a clerk-interrupt table of 2 slots of 40 binary records behind
    // the files.
    constexpr u32 SLOTS = 2, SLOT_SIZE = 21 + 40 * 11;
    std::memcpy(AM, ReadFileBytes(root_.sd() / "jpos.jap").data(), AM_SIZE);
    const u32 base = AM_DataMemSize.get();
    r_->PatchAm(AM_ClerkCount.offset, {15, 0});
    r_->PatchAm(AM_ClerkIntBase.offset, LeBytes(base, 4));
    r_->PatchAm(AM_ClerkIntSlots.offset, {static_cast<u8>(SLOTS)});
    r_->PatchAm(AM_ClerkIntSlotSize.offset, LeBytes(SLOT_SIZE, 2));
    r_->PatchAm(AM_ClerkIntCapacity.offset, LeBytes(40, 2));
    r_->PatchAm(AM_ClerkIntForm.offset, {0});
    r_->PatchAm(AM_DataMemSize.offset, LeBytes(base + SLOTS * SLOT_SIZE, 4));
  }
  ASSERT_TRUE(r_->Start()) << r_->Log();
  if (c.clerks) {
    ASSERT_EQ(r_->Keys({'1', CLERK}), 0) << r_->Log();
  }
  Upload("280;1;\"Ten Off\";1000;50,00;1;;1234567;8");
  Upload("500;1;\"ColaDeal\";5;;1234567;8;3;0;0;0");
  Upload("500;2;\"Soap Off\";4;1;1234567;8;1;100;0;0");
  Upload("1000;1;\"Disc   1\";0;0;6;5;0;0;1234567;8");
  Upload("1000;2;\"Disc   2\";0;0;56;5;0;0;1234567;8");
  Lines s = Sale(c.keys);
  if (c.clerks) {
    // The journal's lines, which end with the ticket's number; the receipt printed from the
    // records at the end of the sale follows them (waited for, and left out).
    ASSERT_TRUE(WaitFor([&] { return Count(r_->Printed(), "#000001") >= 2; }, 90000))
        << r_->Log();
    const auto end = std::find_if(s.begin(), s.end(), [](const std::string& l) {
      return l.find("#000001") != std::string::npos;
    });
    s = Lines(s.begin(), end);
    EXPECT_EQ(Count(s, "On Hold"), 1) << ::testing::PrintToString(s);
    EXPECT_EQ(Count(s, "Recall"), 1) << ::testing::PrintToString(s);
  }
  ASSERT_EQ(With(s, "Soap Off").size(), 1u) << ::testing::PrintToString(s) << r_->Log();
  EXPECT_NE(With(s, "Soap Off")[0].find("-1,00"), std::string::npos) << With(s, "Soap Off")[0];
  long printed = 0;
  for (const char* shared : {"Disc   ", "Soap Off"})
    for (const std::string& line : With(s, shared)) printed += LineCents(line);
  StopAndLoad();
  const auto discount = [](u32 dept) {
    const u32 at = RecordFileBase(DeptFile) + RecordStride(DeptFile) * (dept - 1) +
                   RecordTotalsOffset(DeptFile);
    return std::stol(str(TotalBlockAt(at, 0, 0xFF).field[TOT_AMOUNT2]));
  };
  EXPECT_EQ(discount(1) + discount(2), printed)
      << discount(1) << " " << discount(2) << ::testing::PrintToString(s);
}

INSTANTIATE_TEST_SUITE_P(Cases, WholeSaleAfterDiscount,
                         ::testing::Range(0, static_cast<int>(std::size(kDiscountedSoaps))),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return std::string(kDiscountedSoaps[p.param].name);
                         });

// A meal deal (status bits 5 and 9, links per action 2): a department-1 item and a
// department-2 item for 3,00. PLU 1 (1,00, department 1) and PLU 2 (3,00, department 2) make
// one deal of 1,00 off, shared 0,25 and 0,75 over the departments at the first tender (1,00
// paid). The cancel then takes back the sale as it came to (-3,00) and, with the items, the
// deal's shares: the departments and the action hold nothing of the sale.
TEST_F(ItemizerRun, ACancelInTheTenderTakesAMealDealBack) {
  constexpr unsigned CANCEL = 1104;
  constexpr u32 LINKS_AT = 65;  // the links per action in the action file's descriptor
  Prepare(2, 2);
  r_->PatchAm(AM_DESC_ACTIONS + LINKS_AT, {2});
  ApplyToFiles(root_, {PluPrices(2, {300}),
                       {false, PLU_BASE + PLU_SIZE + PLU_DEPT_AT, {2}},
                       {false, PLU_BASE + PLU_SIZE + PLU_ACTION_AT, {1}}});
  ASSERT_TRUE(r_->Start()) << r_->Log();
  Upload("260;1;\"VAT\";1900;0,00;1;;1234567;8");
  Upload("500;1;\"Meal\";6;2;1234567;8;1;300;0;2;1;1;1;2");
  for (unsigned k : {PLU_1, PLU_2, unsigned{'1'}, unsigned{'0'}, unsigned{'0'}, CASH})
    EXPECT_EQ(r_->Keys({k}), 0) << k << r_->Log();
  const std::size_t before = r_->Printed().size();
  EXPECT_EQ(r_->Keys({CANCEL}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000001")) << r_->Log();
  const Lines all = r_->Printed();
  ASSERT_EQ(With(all, "Meal").size(), 1u) << ::testing::PrintToString(all);
  EXPECT_NE(With(all, "Meal")[0].find("-1,00"), std::string::npos) << With(all, "Meal")[0];
  const Lines cancel = With(Lines(all.begin() + static_cast<long>(before), all.end()), "Correc 4");
  ASSERT_EQ(cancel.size(), 1u) << ::testing::PrintToString(all);
  EXPECT_NE(cancel[0].find("-3,00"), std::string::npos) << cancel[0];

  StopAndLoad();
  for (u32 dept = 1; dept <= 2; ++dept) {
    SCOPED_TRACE(dept);
    const u32 at = RecordFileBase(DeptFile) + RecordStride(DeptFile) * (dept - 1) +
                   RecordTotalsOffset(DeptFile);
    const TotalBlock b = TotalBlockAt(at, 0, 0xFF);  // every field
    EXPECT_EQ(str(b.field[TOT_AMOUNT]), "0");
    EXPECT_EQ(str(b.field[TOT_AMOUNT2]), "0") << "the deal's share";
  }
  EXPECT_EQ(Block(action_base_, ACTION_SIZE, ACTION_TOTALS, 1).amount, "0");
}

// Tables: a sale stored on table 12 (its key 1301), then its bill (function 3, type 3: print
// and wait for the tender) paid by cash. The bill asks for what the table holds: the add-on
// tax of 7,25 % on department 2 (6,71 taxable, its tax checked against Python's decimal) is
// not added a second time, and the itemizer's 10 % off from 50,00 on department 1 prints its
// line on the bill as the receipt of the same sale without a table prints it.
TEST_F(ItemizerRun, ATablesBillAsksForWhatTheTableHolds) {
  StartTaxedTables({}, {"280;1;\"Ten Off\";1000;50,00;1;;1234567;8"});
  ASSERT_EQ(decimal_tax(671, 725), "0,49");
  constexpr unsigned TABLE = 1301, BILL = 1303;
  const struct {
    std::vector<unsigned> keys;
    const char* line;  // a line of the bill with its amount
    const char* amount;
    const char* total;
  } cases[] = {{Amount("666", DEPT_2) + Amount("5", DEPT_2), "    Sales  ", "0,49", "7,20"},
               {Amount("5015", DEPT_1), "Ten Off", "-5,02", "45,13"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    // The same sale without a table: the receipt the bill must match.
    ExpectLine(Sale(c.keys), c.line, c.amount);
    Ticket(std::vector<unsigned>{'1', '2', TABLE} + c.keys + std::vector<unsigned>{TABLE});
    const Lines bill = Ticket({'1', '2', BILL, CASH});
    ExpectLine(bill, c.line, c.amount);
    ExpectLine(bill, "Bill", c.total);
    ExpectLine(bill, "Tender 1", c.total);
  }
}

// A table kept quiet at its service (option 162): the service works the added-on tax out on
// the whole table (1,00 and 1,00 of department 2 at 7,25 %: 0,07 each apart, 0,15 together,
// by Python's decimal) and books the difference with the sale. The running balance the
// service prints (function 1 with the running balance and its line) is what the table then
// holds, the amount its bill asks for: the difference is not added to it a second time.
TEST_F(ItemizerRun, AQuietTablesRunningBalanceIsWhatTheTableHolds) {
  StartTaxedTables({OPT_CLOSE_QUIET}, {"1300;1;\"Table\";;45;1234567;8"});
  ASSERT_EQ(decimal_tax(100, 725), "0,07");
  ASSERT_EQ(decimal_tax(200, 725), "0,15");
  constexpr unsigned TABLE = 1301, BILL = 1303;
  for (const char* balance : {"1,07", "2,15"}) {
    SCOPED_TRACE(balance);
    ExpectLine(Ticket(std::vector<unsigned>{'1', '2', TABLE} + Amount("100", DEPT_2) +
                      std::vector<unsigned>{TABLE}),
               "Balance", balance);
  }
  ExpectLine(Ticket({'1', '2', BILL, CASH}), "Tender 1", "2,15");
}

}  // namespace
