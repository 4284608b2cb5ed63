// Guest checks on the running register: program 32 names a table and the PC downloads the
// tables (file 249); a full backup of a table (file 239) uploaded by the PC goes into the
// table's record and item pool, comes back by download, shows the table as occupied on the
// table map, and keeps a keyboard Z report from running while option 279 is set. The table
// key opens a table, stores a sale on it and brings it back; its bill waits for a tender,
// which pays and frees the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/engine/error.h"
#include "app/files/endorse.h"
#include "app/output/print.h"
#include "sim/lib/pc_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/pcpeer.h"
#include "tests/support/saved_tables.h"
#include "tests/support/screen.h"

namespace {

using Bytes = std::vector<u8>;

constexpr unsigned RECORD = 2, ENTER = 13, REPORT = 14, TYPE = 19;
constexpr unsigned LOCK_CODE_Z = 253, LOCK_CODE_P = 255;
constexpr int WAIT_MS = 90000, MAP_MS = 40000;
constexpr int BALANCE_STILL_OPEN = 44;
constexpr u32 TABLE_BASE = 23990, TABLE_SIZE = 36, POOL_BASE = 27590;
constexpr int W = 1024, H = 768;
const Bytes kAck0 = {0x06, 0x00};

// The taxable part and the tax of `total` (with a decimal point) when it includes 19 %
// VAT, worked out by Python's decimals (rounded half up to the cent) and written with the
// register's decimal comma; empty when Python gave no answer.
std::vector<std::string> IncludedVat(const std::string& total) {
  const std::string taxable =
      "(Decimal('" + total + "') * 100 / 119).quantize(Decimal('0.01'), ROUND_HALF_UP)";
  std::vector<std::string> out = {PythonValue(taxable, ','),
                                  PythonValue("Decimal('" + total + "') - " + taxable, ',')};
  if (out[0].empty() || out[1].empty()) return {};
  return out;
}

class GuestCheckRun : public PcRegisterTest {
 protected:
  void SetUp() override {
    register_ = std::make_unique<PcRegister>(root_);
    SetFileOption(root_, OPT_SOFT_MODE_LOCK);
  }
};

TEST_F(GuestCheckRun, ProgramThirtyTwoNamesATableThatThePcDownloads) {
  Start();
  ASSERT_EQ(Keys({LOCK_CODE_P}), 0);
  ASSERT_EQ(Keys("32", TYPE), 0) << register_->Log();
  ASSERT_EQ(Keys("5", RECORD), 0);
  // The factory tables have only the name line: the cursor stands on it.
  ASSERT_EQ(Keys("Window", ENTER), 0);
  ASSERT_EQ(Keys({TYPE}), 0);
  EXPECT_TRUE(WaitData(TABLE_BASE + 4 * TABLE_SIZE, {'W', 'i', 'n', 'd', 'o', 'w', 0}));

  const std::string reply = register_->Request("download 249 1 5");
  const std::vector<std::string> texts = PcTexts(reply);
  ASSERT_EQ(texts.size(), 5u) << reply;
  for (int n = 1; n <= 4; ++n)
    EXPECT_NE(texts[n - 1].find("\"Tab    " + std::to_string(n) + "\""), std::string::npos)
        << texts[n - 1];
  EXPECT_NE(texts[4].find("\"Window\""), std::string::npos) << texts[4];
  EXPECT_EQ(PcAnswer(reply), kAck0);
}

TEST_F(GuestCheckRun, AFullBackupOfATableComesBackShowsOnTheMapAndStopsAZReport) {
  SetFileOption(root_, OPT_Z_TABLES_CLOSED);
  SetFileParam(root_, P_IDLE_TIME, 1);
  SetFileParam(root_, P_TABLE_MAPS, 1);
  SetFileParam(root_, P_IDLE_MAP, 1);
  Start();
  // Part 1 the table's record, part 2 an item each (code, flags, quantity, price), part 3
  // the status (open), the slip bytes, the clerk and the totals.
  for (const char* record : {"239;12;1;", "239;12;2;10001;0;1;250;", "239;12;2;10001;0;1;250;",
                             "239;12;2;10001;0;1;300;", "239;12;3;16;0;0;1;8.00;0;0;0;"})
    ASSERT_EQ(register_->Answer(std::string("upload ") + record), kAck0)
        << record << register_->Log();

  const std::string reply = register_->Request("download 239");
  std::vector<std::string> items;
  for (const std::string& t : PcTexts(reply))
    if (t.rfind("239;12;2;", 0) == 0) items.push_back(t);
  ASSERT_EQ(items.size(), 2u) << reply;
  EXPECT_EQ(items[0], "239;12;2;10001;0;2;250");
  EXPECT_EQ(items[1], "239;12;2;10001;0;1;300");
  EXPECT_EQ(PcAnswer(reply), kAck0);
  // Block 1 holds both records (code 10001, quantity, price: u32s), the free head reads 2.
  EXPECT_TRUE(WaitData(POOL_BASE, {2, 0, 0, 0, 0x11, 0x27, 0, 2, 0, 0, 0, 0xFA, 0, 0, 0}));
  EXPECT_EQ(Data(POOL_BASE + 4 + 11, 7), (Bytes{0x11, 0x27, 0, 1, 0, 0, 0}));

  // The idle map: table 12's box (second row, second box) in the colour of an open table,
  // its neighbours in the colour of free tables.
  std::vector<std::uint32_t> shot;
  const auto inside = [&](int slot) {
    return shot[(4 + 59 * (slot / 10) + 8) * W + 4 + 80 * (slot % 10) + 60];
  };
  EXPECT_TRUE(WaitFor(
      [&] {
        shot = FbShot(root_, W, H, WAIT_MS);
        return !shot.empty() && inside(10) == inside(12) && inside(11) != inside(10) &&
               inside(0) == inside(10);
      },
      MAP_MS))
      << register_->Log();

  // A Z report from the keyboard finds the open table.
  ASSERT_EQ(Keys({LOCK_CODE_Z}), 0);
  EXPECT_EQ(Keys("1", REPORT), BALANCE_STILL_OPEN);
}

// PLU 1 at 2,50 and PLU 2 at 1,20 in department 1.
void UploadPlus(PcRegister& r) {
  for (const char* record :
       {"10000;1;\"Steak\";;1;;;2,50;0,00;0,00;0,00;0,00;;;;;;;;;;;;;;;;0,01;0;;;;0;0,00;0;;;;;;",
        "10000;2;\"Water\";;1;;;1,20;0,00;0,00;0,00;0,00;;;;;;;;;;;;;;;;0,01;0;;;;0;0,00;0;;;;;;"})
    ASSERT_EQ(r.Answer(std::string("upload ") + record), kAck0) << record << r.Log();
}

// Balance function 3 as type 3: print outside a sale, bill mark in one.
const std::string kBillFunction = "1300;3;\"Bill\";12;;1234567;8";
// Tax 1, VAT of 19 % included, on department 1.
const std::string kVat = "260;1;\"VAT\";1900;0,00;;;1234567;8";
const std::string kDeptVat = "5000;1;\"Dept   1\";1;;;;0;1234567;8;1;;;;;";

// A table sold on the running register: PLU 1 at 2,50 and PLU 2 at 1,20 in department 1.
class TableSale : public ::testing::Test {
 public:
  static constexpr unsigned TABLE_KEY = 1301, BILL_KEY = 1303, CASH = 701, TAX_SHIFT_1 = 276;
  static constexpr unsigned PLU_1 = 10001, PLU_2 = 10002;
  static constexpr u32 TABLE_12 = TABLE_BASE + 11 * TABLE_SIZE;
  static constexpr u32 STATUS = 25, FIRST_BLOCK = 28, TOTAL = 32;
  static constexpr u32 BLOCK = saved_table::BLOCK;

 protected:
  void SetUp() override {
    r_ = std::make_unique<PcRegister>(root_);
    r_->SellingSettings();
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);  // nobody closes the drawer between the sales
  }
  // Starts the register and uploads the two PLUs and `records`.
  void Start(const std::vector<std::string>& records = {}) {
    ASSERT_TRUE(r_->Start()) << r_->Log();
    started_ = true;
    for (const char* record :
         {"10000;1;\"Steak\";;1;;;2,50;0,00;0,00;0,00;0,00;;;;;;;;;;;;;;;;0,01;0;;;;0;0,00;0;;;;;;",
          "10000;2;\"Water\";;1;;;1,20;0,00;0,00;0,00;0,00;;;;;;;;;;;;;;;;0,01;0;;;;0;0,00;0;;;;;"
          ";"})
      ASSERT_EQ(r_->Answer(std::string("upload ") + record), kAck0) << record << r_->Log();
    for (const std::string& record : records)
      ASSERT_EQ(r_->Answer("upload " + record), kAck0) << record << r_->Log();
  }
  void TearDown() override {
    if (started_) {
      EXPECT_EQ(r_->Stop(), 0) << r_->Log();
    }
  }
  int Keys(std::initializer_list<unsigned> codes) { return r_->Keys(codes); }
  Bytes Data(u32 at, u32 n) const { return SavedBytes(root_.sd() / "jpos.d00", at, n); }
  bool WaitData(u32 at, const Bytes& want) const {
    return WaitSavedBytes(root_.sd() / "jpos.d00", at, want, WAIT_MS);
  }
  // The item records of the table's first block: code, quantity and price of each PLU slot.
  std::vector<std::vector<u32>> Plus() const {
    std::vector<std::vector<u32>> plus;
    for (const SavedItem& item : SavedTableItems(root_.sd() / "jpos.d00", 12))
      if (item.code > 10000) plus.push_back({item.code, item.quantity, item.price});
    return plus;
  }
  // The lines printed after the n-th line.
  std::vector<std::string> PrintedFrom(std::size_t n) const {
    const auto all = r_->Printed();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(n, all.size())), all.end()};
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& a,
                  const std::string& b = "") {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(a) != std::string::npos && l.find(b) != std::string::npos;
    });
  }

  TempRoot root_;
  std::unique_ptr<PcRegister> r_;
  bool started_ = false;
};

// "12" and the table key open table 12 with its header and the no-invoice line; three items
// and the table key store them on the table and end the ticket: the table is open (status
// bit 4) with 6,20 and its first block holds PLU 1 twice and PLU 2 once. Opened again it
// lists them; PLU 1 once more and the key merge it into the stored record (quantity 3, no
// second record) and bring the total to 8,70.
TEST_F(TableSale, TheTableKeyOpensStoresAndBringsBackATable) {
  Start();
  std::size_t mark = r_->Printed().size();
  ASSERT_EQ(Keys({'1', '2', TABLE_KEY}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("** NO INVOICE **")) << r_->Log();
  ASSERT_TRUE(WaitFor([&] { return Has(PrintedFrom(mark), "Table #", "12"); }, WAIT_MS))
      << r_->Log();
  ASSERT_EQ(Keys({PLU_1, PLU_1, PLU_2, TABLE_KEY}), 0) << r_->Log();
  ASSERT_TRUE(WaitFor([&] { return Has(PrintedFrom(mark), "#000001"); }, WAIT_MS)) << r_->Log();
  EXPECT_TRUE(WaitFor(
      [&] {
        const Bytes s = Data(TABLE_12 + STATUS, 1);
        return s.size() == 1 && (s[0] & 0x10) != 0;
      },
      WAIT_MS));
  EXPECT_TRUE(WaitData(TABLE_12 + TOTAL, {0x20, 0x06, 0, 0})) << r_->Log();
  EXPECT_TRUE(WaitFor(
      [&] {
        return Plus() == std::vector<std::vector<u32>>{{PLU_1, 2, 250}, {PLU_2, 1, 120}};
      },
      WAIT_MS));

  mark = r_->Printed().size();
  ASSERT_EQ(Keys({'1', '2', TABLE_KEY}), 0) << r_->Log();
  ASSERT_TRUE(WaitFor([&] { return Has(PrintedFrom(mark), "Table #", "12"); }, WAIT_MS));
  ASSERT_EQ(Keys({PLU_1, TABLE_KEY}), 0) << r_->Log();
  EXPECT_TRUE(WaitData(TABLE_12 + TOTAL, {0x70, 0x08, 0, 0})) << r_->Log();
  EXPECT_TRUE(WaitFor(
      [&] {
        return Plus() == std::vector<std::vector<u32>>{{PLU_1, 3, 250}, {PLU_2, 1, 120}};
      },
      WAIT_MS));
}

// An item sold under a tax shift is taxed otherwise than the same item without it: on the
// table the two stay apart and do not merge into one record. Table 12 gets PLU 1, then PLU 1
// under tax shift 1: its block holds two records of one PLU 1 each.
TEST_F(TableSale, ItemsOfDifferentTaxShiftsStayApart) {
  Start();
  ASSERT_EQ(Keys({'1', '2', TABLE_KEY, PLU_1, TAX_SHIFT_1, PLU_1, TABLE_KEY}), 0) << r_->Log();
  EXPECT_TRUE(WaitData(TABLE_12 + TOTAL, {0x00, 0x05, 0, 0})) << r_->Log();
  // (The stored quantity carries the tax shift in its digits 8 and 9.)
  EXPECT_TRUE(WaitFor(
      [&] {
        return Plus() == std::vector<std::vector<u32>>{{PLU_1, 1, 250}, {PLU_1, 100000001, 250}};
      },
      WAIT_MS))
      << r_->Log();
}

// Balance function 3 uploaded as type 3 (print, or bill mark in a sale). Outside a sale "12"
// and its key print table 12's bill: the header, the items, a line of "-", the included tax
// and the total 8,70 with an invoice number, and the bill waits for a tender. Cash pays it:
// the table is free and its block heads the pool's free chain.
TEST_F(TableSale, ABillPrintedOutsideASaleWaitsForItsTenderThatFreesTheTable) {
  Start({kVat, kDeptVat, kBillFunction});
  ASSERT_EQ(Keys({'1', '2', TABLE_KEY, PLU_1, PLU_1, PLU_2, PLU_1, TABLE_KEY}), 0) << r_->Log();
  ASSERT_TRUE(WaitData(TABLE_12 + TOTAL, {0x70, 0x08, 0, 0})) << r_->Log();
  const Bytes first = Data(TABLE_12 + FIRST_BLOCK, 2);

  const std::size_t mark = r_->Printed().size();
  ASSERT_EQ(Keys({'1', '2', BILL_KEY}), 0) << r_->Log();
  ASSERT_TRUE(WaitFor([&] { return Has(PrintedFrom(mark), "Bill", "8,70"); }, WAIT_MS))
      << r_->Log();
  const std::vector<std::string> bill = PrintedFrom(mark);
  std::string all;
  for (const std::string& l : bill) all += l + "\n";
  EXPECT_TRUE(Has(bill, "INVOICE# 1")) << all;
  EXPECT_TRUE(Has(bill, "Table #", "12")) << all;
  EXPECT_TRUE(Has(bill, "Steak", "7,50")) << all;
  EXPECT_TRUE(Has(bill, "Water", "1,20")) << all;
  const std::vector<std::string> vat = IncludedVat("8.70");
  ASSERT_EQ(vat.size(), 2u);
  EXPECT_TRUE(Has(bill, "Taxable VAT", vat[0])) << all;
  EXPECT_TRUE(Has(bill, "VAT", vat[1])) << all;
  EXPECT_TRUE(Has(bill, "Bill", "8,70")) << all;
  ASSERT_EQ(Keys({CASH}), 0) << r_->Log();
  EXPECT_TRUE(WaitFor(
      [&] {
        const Bytes s = Data(TABLE_12 + STATUS, 1);
        return s.size() == 1 && (s[0] & 0x10) == 0;
      },
      WAIT_MS))
      << r_->Log();
  EXPECT_TRUE(WaitData(POOL_BASE, first));
  EXPECT_TRUE(WaitData(TABLE_12 + TOTAL, {0, 0, 0, 0}));
}

// In a sale the same key marks the bill: "12", the table key, PLU 2, the bill key and the
// table key store PLU 2 on table 12 first (its ticket ends with the function's 1,20), then
// print the bill of all of it, 3,70 with its tax lines, which cash pays.
TEST_F(TableSale, ABillMarkedInASaleStoresTheItemFirstThenPrintsTheBill) {
  Start({kVat, kDeptVat, kBillFunction});
  ASSERT_EQ(Keys({'1', '2', TABLE_KEY, PLU_1, TABLE_KEY}), 0) << r_->Log();
  ASSERT_TRUE(WaitData(TABLE_12 + TOTAL, {0x50, 0x02, 0, 0})) << r_->Log();
  const std::size_t mark = r_->Printed().size();
  ASSERT_EQ(Keys({'1', '2', TABLE_KEY, PLU_2, BILL_KEY, TABLE_KEY}), 0) << r_->Log();
  ASSERT_TRUE(WaitFor([&] { return Has(PrintedFrom(mark), "Bill", "3,70"); }, WAIT_MS))
      << r_->Log();
  std::vector<std::string> lines = PrintedFrom(mark);
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  const auto at = [&](const std::string& a, const std::string& b) {
    return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(a) != std::string::npos && l.find(b) != std::string::npos;
    });
  };
  // The service of PLU 2 comes first, then the bill with both items.
  const auto stored = at("Bal    1", "1,20");
  const auto invoice = at("INVOICE#", "");
  ASSERT_NE(stored, lines.end()) << all;
  ASSERT_NE(invoice, lines.end()) << all;
  EXPECT_LT(stored, invoice) << all;
  EXPECT_NE(std::find_if(invoice, lines.end(),
                         [](const std::string& l) { return l.find("Steak") != std::string::npos; }),
            lines.end())
      << all;
  const std::vector<std::string> vat = IncludedVat("3.70");
  ASSERT_EQ(vat.size(), 2u);
  for (const auto& [name, figure] : {std::pair{"Taxable VAT", vat[0]}, std::pair{"VAT", vat[1]}}) {
    const auto l = at(name, figure);
    EXPECT_TRUE(l != lines.end() && invoice < l) << name << " " << figure << "\n" << all;
  }
  ASSERT_EQ(Keys({CASH}), 0) << r_->Log();
  EXPECT_TRUE(WaitData(TABLE_12 + TOTAL, {0, 0, 0, 0})) << r_->Log();
}

// Bit 9 of a check function asks for an endorsement (two records, each one line on the
// receipt). The bill marked in a sale is endorsed by its bill function alone: function 4's bit
// gives the paid bill endorsement 1; the table key's own bit (function 2, which would give
// endorsement 2) reaches neither the stored sale nor the bill.
TEST_F(TableSale, ABillIsEndorsedByItsBillFunctionAlone) {
  LoadSavedMemories(root_);
  constexpr int LINE = 40;
  constexpr u32 SIZE = 2 + (LINE + 1);
  const u32 base = AM_DataMemSize.get();
  AM_DataMemSize.set(base + 2 * SIZE);
  AM_FileBase.set(FILE_ENDORSEMENTS - FIRST_FILE_NUMBER, base);
  AM_EndorseCount.set(2);
  AM_EndorseSize.set(SIZE);
  AM_EndorseLineLen.set(LINE);
  AM_EndorseLines.set(1);
  AmChanged();
  for (u32 n : {1u, 2u}) {
    WriteEndorseMask(n, PRN_RECEIPT);
    ASSERT_EQ(WriteEndorseLine(n, 1, n == 1 ? "ENDORSED ONE" : "ENDORSED TWO", 0), 1);
  }
  PatchFile(root_.sd() / "jpos.jap", 0, std::vector<u8>(AM, AM + AM_SIZE));
  PatchFile(root_.sd() / "jpos.d00", 0, std::vector<u8>(MemPtr, MemPtr + DATA_MEM_SIZE));
  DataMemoryFree();
  Start({"1300;2;\"Tab2\";;2;1234567;8", "1300;3;\"Bill\";1;;1234567;8",
         "1300;4;\"Bill4\";1;2;1234567;8"});
  const struct {
    unsigned key, bill;
    const char* endorsed;
  } cases[] = {{TABLE_KEY, BILL_KEY, nullptr}, {1302, BILL_KEY, nullptr}, {TABLE_KEY, 1304, "ONE"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + " " + std::to_string(c.bill));
    const std::size_t mark = r_->Printed().size();
    ASSERT_EQ(Keys({'1', '2', c.key, PLU_1, c.bill, c.key}), 0) << r_->Log();
    ASSERT_EQ(Keys({CASH}), 0) << r_->Log();
    // The paid bill's ticket ends (its line of "+") after its tender line; an endorsement
    // prints before that end.
    const auto ended = [&] {
      const std::vector<std::string> lines = PrintedFrom(mark);
      const auto tender = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("Tender 1") != std::string::npos;
      });
      return tender != lines.end() && Has({tender, lines.end()}, "+++++");
    };
    ASSERT_TRUE(WaitFor(ended, WAIT_MS)) << r_->Log();
    EXPECT_TRUE(WaitData(TABLE_12 + TOTAL, {0, 0, 0, 0})) << r_->Log();
    const std::vector<std::string> lines = PrintedFrom(mark);
    EXPECT_EQ(Has(lines, "ENDORSED ONE"), c.endorsed != nullptr) << r_->Log();
    EXPECT_FALSE(Has(lines, "ENDORSED TWO")) << r_->Log();
  }
}

// The keys' refusals and counts: key 1300 without a number is no function (6) and with 3 runs
// function 3 (here a table key: its list shows); function 4 of no kind is refused (6); once a
// tender was given the table key is refused (11); option 35 lets the tender pay a table whose
// bill was not marked. A service on a free table with nothing sold ends the ticket and leaves
// the table free.
TEST_F(TableSale, TheKeysRefuseWhatTheyCannotDo) {
  SetFileOption(root_, OPT_PAY_UNBILLED_CHECK);
  Start({"1300;3;\"Tab3\";;;1234567;8", "1300;4;\"Kindless\";56;;1234567;8"});
  EXPECT_EQ(Keys({1300}), ERR_INVALID_FUNCTION) << r_->Log();
  EXPECT_EQ(Keys({'7', 1300}), ERR_INVALID_FUNCTION) << r_->Log();
  EXPECT_EQ(Keys({'3', 1300}), 0) << r_->Log();
  EXPECT_EQ(Keys({'1', '2', 1304}), ERR_INVALID_FUNCTION) << r_->Log();
  EXPECT_EQ(Keys({'1', '2', TABLE_KEY, PLU_1, '1', '0', '0', CASH}), 0) << r_->Log();
  EXPECT_EQ(Keys({TABLE_KEY}), ERR_STILL_IN_TENDER) << r_->Log();
  ASSERT_EQ(Keys({CASH}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000001")) << r_->Log();

  ASSERT_EQ(Keys({'2', '0', TABLE_KEY, TABLE_KEY}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000002")) << r_->Log();
  const u32 table_20 = TABLE_BASE + 19 * TABLE_SIZE;
  EXPECT_EQ(Data(table_20 + STATUS, 1), Bytes{0}) << r_->Log();
  EXPECT_EQ(Data(table_20 + FIRST_BLOCK, 2), (Bytes{0, 0}));
}

// The order time of function 5 (type 14): the day, then the kind, then the half-hour: entries
// 1, 2, 3 and 4 stand for 08:00, 08:30, 09:00 and 09:30 and print so on the table's bill.
TEST_F(TableSale, OrderTimesStepByHalfHoursFromEight) {
  Start({kBillFunction, "1300;5;\"Pickup\";234;;1234567;8"});
  const struct {
    unsigned entry;
    const char* time;
  } cases[] = {{'1', "08:00"}, {'2', "08:30"}, {'3', "09:00"}, {'4', "09:30"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    ASSERT_EQ(
        Keys({'1', '2', TABLE_KEY, PLU_1, 1305, '1', 1305, '1', 1305, c.entry, 1305, TABLE_KEY}), 0)
        << r_->Log();
    const std::size_t mark = r_->Printed().size();
    ASSERT_EQ(Keys({'1', '2', BILL_KEY}), 0) << r_->Log();
    ASSERT_TRUE(WaitFor([&] { return Has(PrintedFrom(mark), "Bill", "2,50"); }, WAIT_MS))
        << r_->Log();
    const std::vector<std::string> bill = PrintedFrom(mark);
    std::string all;
    for (const std::string& l : bill) all += l + "\n";
    EXPECT_TRUE(Has(bill, "Pickup", c.time)) << all;
    ASSERT_EQ(Keys({CASH}), 0) << r_->Log();
  }
}

// Tables with three totals (44-byte records): the sale goes to every total, or with option
// 107 to the first only. Table 9's status and totals lie clear of the factory names.
TEST(TableTotals, OptionOneHundredSevenBooksTheFirstTotalOnly) {
  for (bool first_only : {false, true}) {
    SCOPED_TRACE(first_only);
    TempRoot root;
    PcRegister r(root);
    r.SellingSettings();
    if (first_only) SetFileOption(root, OPT_BAL_FIRST_TOTAL);
    r.PatchAm(AM_DESC_TABLES, {80, 0, 44, 0, 4, 3});
    ASSERT_TRUE(r.Start()) << r.Log();
    UploadPlus(r);
    ASSERT_EQ(r.Keys({'9', TableSale::TABLE_KEY, TableSale::PLU_1, TableSale::PLU_2,
                      TableSale::TABLE_KEY}),
              0)
        << r.Log();
    const Bytes amount = {0x70, 0x03, 0, 0}, none = {0, 0, 0, 0};
    const u32 totals = TABLE_BASE + 8 * 44 + 32;
    EXPECT_TRUE(WaitSavedBytes(root.sd() / "jpos.d00", totals, amount, WAIT_MS)) << r.Log();
    EXPECT_EQ(SavedBytes(root.sd() / "jpos.d00", totals + 4, 4), first_only ? none : amount);
    EXPECT_EQ(SavedBytes(root.sd() / "jpos.d00", totals + 8, 4), first_only ? none : amount);
    EXPECT_EQ(r.Stop(), 0) << r.Log();
  }
}

// Order records (option 425): each service of table 12 keeps the date and time of its order
// with the amount, or with option 451 the order number (the receipt counter's next value):
// "#" and six digits, four with option 111, the register's letter ("B" on register 2) with
// option 305. The bill lists them.
TEST(OrderRecords, EachServiceOfATableKeepsItsOrderForTheBill) {
  const struct {
    std::vector<int> options;
    u8 register_no;
    const char* first;  // what the two order lines hold
    const char* second;
  } cases[] = {{{}, 1, "2,50", "1,20"},
               {{OPT_ORDER_NUMBERS}, 1, " #000001", " #000002"},
               {{OPT_ORDER_NUMBERS, OPT_NUMBER_4_DIGITS}, 1, " #0001", " #0002"},
               {{OPT_ORDER_NUMBERS, OPT_REGISTER_LETTER}, 2, " B000001", " B000002"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    TempRoot root;
    PcRegister r(root);
    r.SellingSettings();
    SetFileOption(root, OPT_OPEN_DRAWER_OK);
    SetFileOption(root, OPT_TABLE_ORDER_RECORDS);
    for (int o : c.options) SetFileOption(root, o);
    r.SetParam(P_REGISTER, c.register_no);
    ASSERT_TRUE(r.Start()) << r.Log();
    UploadPlus(r);
    ASSERT_EQ(r.Answer("upload " + kBillFunction), kAck0) << r.Log();
    constexpr unsigned TABLE = TableSale::TABLE_KEY;
    ASSERT_EQ(r.Keys({'1', '2', TABLE, TableSale::PLU_1, TABLE}), 0) << r.Log();
    ASSERT_EQ(r.Keys({'1', '2', TABLE, TableSale::PLU_2, TABLE}), 0) << r.Log();
    const std::size_t mark = r.Printed().size();
    ASSERT_EQ(r.Keys({'1', '2', TableSale::BILL_KEY}), 0) << r.Log();
    std::vector<std::string> bill;
    const auto order_line = [&](const char* text) {
      return std::count_if(bill.begin(), bill.end(), [&](const std::string& l) {
        return l.find(':') != std::string::npos && l.find(text) != std::string::npos;
      });
    };
    EXPECT_TRUE(WaitFor(
        [&] {
          const auto all = r.Printed();
          bill.assign(all.begin() + static_cast<long>(std::min(mark, all.size())), all.end());
          return order_line(c.first) == 1 && order_line(c.second) == 1;
        },
        WAIT_MS))
        << testing::PrintToString(bill);
    ASSERT_EQ(r.Keys({TableSale::CASH}), 0) << r.Log();
    EXPECT_EQ(r.Stop(), 0) << r.Log();
  }
}

// The hand-over of function 6 (type 8, tables): clerk 1 stores tables 12 and 14, clerk 2
// table 15; clerk 1 presses the function outside a sale, then the key of clerk 3. Tables 12
// and 14 now belong to clerk 3, table 15 still to clerk 2; the hand-over's ticket names the
// function, clerk 3, each table moved with its balance, and their subtotal 3,70.
TEST(ClerkHandOver, TheClerksOpenTablesGoToTheClerkNamedNext) {
  TempRoot root;
  PcRegister r(root);
  r.SellingWithClerks();
  SetFileOption(root, OPT_OPEN_DRAWER_OK);
  ASSERT_TRUE(r.Start()) << r.Log();
  UploadPlus(r);
  ASSERT_EQ(r.Answer("upload 1300;6;\"Handover\";4;;1234567;8"), kAck0) << r.Log();
  constexpr unsigned TABLE = TableSale::TABLE_KEY, HANDOVER = 1306, CLERK = 2000;
  ASSERT_EQ(r.Keys({CLERK + 1, '1', '2', TABLE, TableSale::PLU_1, TABLE}), 0) << r.Log();
  ASSERT_EQ(r.Keys({'1', '4', TABLE, TableSale::PLU_2, TABLE}), 0) << r.Log();
  ASSERT_EQ(r.Keys({CLERK + 2, '1', '5', TABLE, TableSale::PLU_1, TABLE}), 0) << r.Log();
  ASSERT_EQ(r.Keys({CLERK + 1, HANDOVER}), 0) << r.Log();
  ASSERT_EQ(r.Keys({CLERK + 3}), 0) << r.Log();
  // The hand-over's ticket: from the function's name on.
  const auto since = [&] {
    const auto all = r.Printed();
    auto from = std::find_if(all.rbegin(), all.rend(), [](const std::string& l) {
      return l.find("Handover") != std::string::npos;
    });
    return from == all.rend() ? std::vector<std::string>{}
                              : std::vector<std::string>(std::prev(from.base()), all.end());
  };
  const auto has = [](const std::vector<std::string>& lines, const std::string& a,
                      const std::string& b) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(a) != std::string::npos && l.find(b) != std::string::npos;
    });
  };
  ASSERT_TRUE(WaitFor([&] { return has(since(), "Subtotal", "3,70"); }, WAIT_MS))
      << testing::PrintToString(since()) << r.Log();
  const std::vector<std::string> ticket = since();
  EXPECT_TRUE(has(ticket, "Clerk  3", "")) << testing::PrintToString(ticket);
  EXPECT_TRUE(has(ticket, "Table", "12") && has(ticket, "Table", "14"))
      << testing::PrintToString(ticket);
  EXPECT_FALSE(has(ticket, "Table", "15")) << testing::PrintToString(ticket);
  EXPECT_TRUE(has(ticket, "Balance", "2,50") && has(ticket, "Balance", "1,20"))
      << testing::PrintToString(ticket);
  const auto clerk_of = [&](u32 table) {
    return TABLE_BASE + (table - 1) * TABLE_SIZE + TableSale::STATUS + 5;
  };
  EXPECT_TRUE(WaitSavedBytes(root.sd() / "jpos.d00", clerk_of(12), {3, 0}, WAIT_MS)) << r.Log();
  EXPECT_EQ(SavedBytes(root.sd() / "jpos.d00", clerk_of(14), 2), (Bytes{3, 0}));
  EXPECT_EQ(SavedBytes(root.sd() / "jpos.d00", clerk_of(15), 2), (Bytes{2, 0}));
  EXPECT_EQ(r.Stop(), 0) << r.Log();
}

// A table's full backup (file 239) downloaded, then uploaded line by line (its first line
// clears the table) gives the same item chain, byte for byte.
TEST_F(TableSale, AFullBackupUploadedAgainRebuildsTheSameChain) {
  Start();
  ASSERT_EQ(Keys({'1', '2', TABLE_KEY, PLU_1, PLU_1, PLU_2, TABLE_KEY}), 0) << r_->Log();
  ASSERT_TRUE(WaitData(TABLE_12 + TOTAL, {0x20, 0x06, 0, 0})) << r_->Log();
  const Bytes first = Data(TABLE_12 + FIRST_BLOCK, 2);
  ASSERT_EQ(first.size(), 2u);
  const u32 block = first[0] | first[1] << 8;
  ASSERT_NE(block, 0u);
  const Bytes chain = Data(POOL_BASE + 2 + (block - 1) * BLOCK, BLOCK);
  const std::string reply = r_->Request("download 239");
  std::vector<std::string> lines;
  for (const std::string& t : PcTexts(reply))
    if (t.rfind("239;12;", 0) == 0) lines.push_back(t);
  ASSERT_GE(lines.size(), 3u) << reply;
  ASSERT_EQ(r_->Answer("upload " + lines[0]), kAck0) << lines[0] << r_->Log();
  EXPECT_TRUE(WaitData(TABLE_12 + FIRST_BLOCK, {0, 0})) << lines[0];
  for (std::size_t i = 1; i < lines.size(); ++i)
    ASSERT_EQ(r_->Answer("upload " + lines[i]), kAck0) << lines[i] << r_->Log();
  EXPECT_TRUE(WaitFor([&] { return Data(TABLE_12 + FIRST_BLOCK, 2) != Bytes{0, 0}; }, WAIT_MS));
  const Bytes again = Data(TABLE_12 + FIRST_BLOCK, 2);
  ASSERT_EQ(again.size(), 2u);
  const u32 block_again = again[0] | again[1] << 8;
  EXPECT_TRUE(WaitFor(
      [&] { return Data(POOL_BASE + 2 + (block_again - 1) * BLOCK, BLOCK) == chain; }, WAIT_MS))
      << reply;
}

// The slots of table 12's first item block (code, flags and the rest of each), sorted: the
// order of a chain rebuilt from a backup may differ from the stored order.
std::vector<Bytes> SortedSlots(const Bytes& block) {
  std::vector<Bytes> slots;
  for (u32 i = 0; i < saved_table::SLOTS; ++i) {
    const u32 at = 2 + i * saved_table::SLOT;
    if (at + saved_table::SLOT > block.size()) break;
    Bytes slot(block.begin() + at, block.begin() + at + saved_table::SLOT);
    if (slot[0] == 0 && slot[1] == 0) continue;
    slots.push_back(slot);
  }
  std::sort(slots.begin(), slots.end());
  return slots;
}

// The short backup (file 236) carries a table's items as text records of their families: a
// typed 12-digit text of modifier 6 (one packed record) and a 20-character text uploaded
// into the table (three records) among the PLUs; both print whole on the bill. The lines
// downloaded and uploaded again give the same records. Bad item records are refused and leave
// the pool as it was: a text longer than 31 characters, a family the register does not know
// (condiment tables, 1400), a PLU record cut short.
TEST_F(TableSale, AShortBackupCarriesTheItemsAndRefusesBadOnes) {
  Start({"4000;6;\"Text\";3;;1234567;8", kBillFunction});
  std::vector<unsigned> keys = {'1', '2', TABLE_KEY, PLU_1, PLU_1, PLU_2};
  for (char c : std::string("123456789012")) keys.push_back(static_cast<unsigned>(c));
  keys.push_back(4006);
  keys.push_back(TABLE_KEY);
  for (unsigned k : keys) ASSERT_EQ(Keys({k}), 0) << k << r_->Log();
  ASSERT_TRUE(WaitData(TABLE_12 + TOTAL, {0x20, 0x06, 0, 0})) << r_->Log();
  ASSERT_EQ(r_->Answer("upload 236;12;2;4000;6;\"ABCDEFGHIJKLMNOPQRST\";"), kAck0) << r_->Log();
  const auto block = [&] {
    const Bytes first = Data(TABLE_12 + FIRST_BLOCK, 2);
    const u32 n = first.size() == 2 ? first[0] | first[1] << 8 : 0;
    return n == 0 ? Bytes{} : Data(POOL_BASE + 2 + (n - 1) * BLOCK, BLOCK);
  };
  ASSERT_TRUE(WaitFor([&] { return SortedSlots(block()).size() == 7; }, WAIT_MS))
      << testing::PrintToString(SortedSlots(block()));
  const std::vector<Bytes> slots = SortedSlots(block());
  // Modifier 6 (4006): the digits in one record (flag 0x20 + 12), the text in three (0x80 +
  // 0x20 + 20, then 0x60 twice).
  std::vector<u8> text_flags;
  for (const Bytes& slot : slots)
    if (slot[0] == (4006 & 0xFF) && slot[1] == 4006 >> 8) text_flags.push_back(slot[2]);
  std::sort(text_flags.begin(), text_flags.end());
  EXPECT_EQ(text_flags, (std::vector<u8>{0x2C, 0x60, 0x60, 0xB4}));

  const std::string reply = r_->Request("download 236");
  std::vector<std::string> lines;
  for (const std::string& t : PcTexts(reply))
    if (t.rfind("236;12;", 0) == 0) lines.push_back(t);
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  ASSERT_EQ(lines.size(), 6u) << reply;
  EXPECT_NE(all.find("236;12;2;10000;1;\"Steak\""), std::string::npos) << all;
  EXPECT_NE(all.find("\"123456789012\""), std::string::npos) << all;
  EXPECT_NE(all.find("\"ABCDEFGHIJKLMNOPQRST\""), std::string::npos) << all;
  for (const std::string& l : lines) ASSERT_EQ(r_->Answer("upload " + l), kAck0) << l << r_->Log();
  // The items come back as they were; the total record is the closing part's.
  const auto items = [](std::vector<Bytes> v) {
    const auto total = [](const Bytes& b) { return b[0] == 99 && b[1] == 0; };
    v.erase(std::remove_if(v.begin(), v.end(), total), v.end());
    return v;
  };
  EXPECT_TRUE(WaitFor([&] { return items(SortedSlots(block())) == items(slots); }, WAIT_MS))
      << testing::PrintToString(SortedSlots(block())) << testing::PrintToString(slots) << all;
  EXPECT_TRUE(WaitData(TABLE_12 + TOTAL, {0x20, 0x06, 0, 0})) << all;
  const std::vector<Bytes> restored = SortedSlots(block());

  for (const std::string& bad : {std::string("236;12;2;4000;6;\"") + std::string(40, 'X') + "\";",
                                 std::string("236;12;2;1400;1;\"Cond\";1;1,00;"),
                                 std::string("236;12;2;10000;1;\"Steak\";0;1;")}) {
    EXPECT_NE(r_->Answer("upload " + bad), kAck0) << bad;
    EXPECT_EQ(SortedSlots(block()), restored) << bad;
  }

  const std::size_t mark = r_->Printed().size();
  ASSERT_EQ(Keys({'1', '2', BILL_KEY}), 0) << r_->Log();
  ASSERT_TRUE(WaitFor([&] { return Has(PrintedFrom(mark), "Bill", "6,20"); }, WAIT_MS))
      << r_->Log();
  EXPECT_TRUE(Has(PrintedFrom(mark), "123456789012")) << testing::PrintToString(PrintedFrom(mark));
  EXPECT_TRUE(Has(PrintedFrom(mark), "ABCDEFGHIJKLMNOPQRST"))
      << testing::PrintToString(PrintedFrom(mark));
  ASSERT_EQ(Keys({CASH}), 0) << r_->Log();
}

}  // namespace
