// The tax file and the tax computation: the tax of single amounts against Python's decimal,
// the stored record and its step tables, the programming lines, the taxes of a whole sale
// (computed, printed, stored and posted), the toggle mask, the tax on the total, the tax
// lines, the rounding spread, the tax shift by price level and the other services of the
// sale.
#include "app/files/tax.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/jh_pos.h"
#include "app/core/lineout.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/depart.h"
#include "app/engine/keyboard.h"
#include "app/engine/tbuffer.h"
#include "app/engine/tbufpost.h"
#include "app/engine/transaction.h"
#include "app/output/print.h"
#include "app/reports/totals.h"
#include "tests/support/bcd_text.h"
#include "tests/support/program.h"
#include "tests/support/sale.h"

namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<u8>;

// The factory tax file: 8 records of 49 bytes at 20150, the totals at 26 (a counter, quantity
// and amount block of 10 bytes for period 1, 13 for period 2), names of 14 characters.
constexpr u32 TAX_BASE = 20150, TAX_SIZE = 49, TAX_TOTALS = 26;
constexpr u16 RAW_DEPT_1 = 30;  // the factory keyboard: departments 1-50 on keys 30-79

std::string Blanks(std::size_t n) {
  return std::string(n, ' ');
}

Bytes data(u32 at, u32 n) {
  return Bytes(MemPtr + at, MemPtr + at + n);
}

// A register ready to sell with the factory tax file.
class Taxes : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    InitTax();
    PrinterSelection.set(0x807F);
  }
  void TearDown() override {
    OutPutTrace = nullptr;
    SaleMemories::TearDown();
  }

  // Tax n programmed (the working copy written back); the current tax stays n.
  static void SetTax(int n, u16 status, u32 rate, u32 limit = 0, const char* name = nullptr) {
    WM_TaxNo.set(static_cast<u8>(n));
    ASSERT_EQ(ReadTax(), 1);
    WM_TaxStatus.set(status);
    WM_TaxRate.set(rate);
    WM_TaxLimit.set(limit);
    WM_TaxPrintMask.set(0x807F);
    if (name != nullptr) {
      WM_TaxName.fill(0);
      std::memcpy(WM_TaxName.ptr(), name, std::strlen(name));
    }
    ASSERT_EQ(WriteTax(), 1);
  }
  // Step tables of 4 and 4 bytes with names of 4 characters: the record keeps its 26 bytes of
  // fields (name 4, numbers 12, two used-step bytes, two tables of 4) before its totals.
  static void StepLayout() {
    AM_TaxNameLen.set(4);
    AM_TaxSteps.set(4);
    AM_TaxRepeatSteps.set(4);
  }
  // The two tables of tax n written where they lie, directly before the totals.
  static void SetSteps(int n, const Bytes& first, const Bytes& repeat) {
    const u32 tables = TAX_BASE + TAX_SIZE * static_cast<u32>(n - 1) + TAX_TOTALS - 8;
    Bytes both(8, 0);
    std::copy(first.begin(), first.end(), both.begin());
    std::copy(repeat.begin(), repeat.end(), both.begin() + 4);
    std::memcpy(MemPtr + tables, both.data(), both.size());
  }
  // Department n with the tax bits.
  static void DeptTaxes(int n, u8 bits) {
    WM_DeptNo.set(static_cast<u16>(n));
    ASSERT_EQ(ReadDept(), 1);
    WM_DeptTax.set(bits);
    ASSERT_EQ(WriteDept(), 1);
  }
  // Keys of the factory keyboard: digits, "D<n>" department n.
  static void Keys(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) {
      StoreKey(k[0] == 'D' ? static_cast<u16>(RAW_DEPT_1 + std::stoi(k.substr(1)) - 1)
                           : static_cast<u16>(k[0] - '0'));
      CheckKeyboard();
    }
  }
  // The first-period totals block of tax n: counter, quantity and amount.
  static std::string Totals(int n) {
    WM_CntWidth.set(AM_PeriodWidths[0]);
    WM_QtyWidth.set(AM_PeriodWidths[1]);
    WM_AmtWidth.set(AM_PeriodWidths[2]);
    DataOffset = TAX_BASE + TAX_SIZE * static_cast<u32>(n - 1) + TAX_TOTALS;
    TotalBlock b;
    ReadTotal(0x07, b);
    Bcd c = b.field[TOT_COUNTER];
    c.b[0] = static_cast<u8>(c.b[0] & ~TOTAL_COUNTED);
    return str(c) + " " + str(b.field[TOT_QUANTITY]) + " " + str(b.field[TOT_AMOUNT]);
  }
  static std::string Reg(int n) { return str(WM_Taxable.get(static_cast<std::size_t>(n - 1))); }
  static void SetRegs(const std::vector<const char*>& amounts) {
    WM_Taxable.fill(0);
    WM_TaxableQty.fill(0);
    for (std::size_t i = 0; i < amounts.size(); ++i) WM_Taxable.set(i, num(amounts[i]));
  }
  // The tax records of the buffer from index `from`: "code companion taxable".
  static Lines TaxRecords(int from = 0) {
    Lines found;
    for (int i = from; i < TBufCount(); ++i) {
      u8* rec = TBufRecord(i);
      const u16 code = TRecCode(rec);
      if (code <= TREC_TAX_BASE || code > TREC_TAX_BASE + 8) continue;
      Bcd f1, f2;
      TRec_RW(0, f1, rec);
      TRec_RW(1, f2, rec);
      found.push_back(std::to_string(code) + " " + str(f1) + " " + str(f2));
    }
    return found;
  }
  // A receipt line of text and amount in the 42 columns: the amount right-aligned.
  static std::string Line(const std::string& text, const std::string& amount) {
    return "    " + text + Blanks(38 - text.size() - amount.size()) + amount;
  }
};

// --- Single amounts -----------------------------------------------------------------------------

// Every kind of tax on its edge amounts, each expected tax computed by tests/files/tax_oracle.py
// with Python's decimal from the rules of the register.
TEST_F(Taxes, SingleAmountsAgreeWithPythonDecimal) {
  StepLayout();
  constexpr u16 ADD = TAX_ADD_ON, BP = TAX_BREAK_POINT;
  struct Case {
    const char* what;
    u16 status;
    u32 rate, limit;
    Bytes steps, repeat;
    std::vector<long long> amounts;
    u32 combined = 0;  // the rate of a second combined tax
  } cases[] = {
      {"steps 10 10 20", BP, 0, 0, {10, 10, 20}, {}, {10, 11, 20, 21, 40, 41, 1000, -21}},
      {"and repeating 5", BP, 0, 0, {10, 10, 20}, {5}, {40, 41, 45, 46, 50, 51, 55, 56, 1000}},
      {"a 0 step ends a table", BP, 0, 0, {10, 0, 20}, {5, 3, 0, 9}, {10, 11, 15, 16, 18, 19}},
      {"repeating only", BP, 0, 0, {}, {7, 3}, {1, 7, 8, 10, 11, 1000000}},
      {"10^9 units on steps of 1", BP, 0, 0, {}, {1}, {1000000000, 10000000000000000 - 1}},
      {"a repeating table that begins with 0", BP, 0, 0, {10}, {0, 5}, {10, 11, 500}},
      {"limit exceeded: the rate", BP | ADD, 1000, 100, {10, 10, 20}, {5}, {100, 101, -101}},
      {"add-on with limit 1000", ADD, 500, 1000, {}, {}, {1000, 1001, -1000, -1001, 0}},
      {"add-on 5 %", ADD, 500, 0, {}, {}, {1, 9, 10, 29, 30, 1000, -30}},
      {"included 19 % by division", 0, 1900, 0, {}, {}, {11900, 1, 119, 100, -11900, 99999}},
      {"included 19 % by factor", TAX_BY_FACTOR, 1900, 0, {}, {}, {11900, 119, 100, 99999}},
      {"included 7 % by factor", TAX_BY_FACTOR, 700, 0, {}, {}, {10700, 1, 12345678}},
      {"combined 7 % with 5 %", TAX_COMBINED, 700, 0, {}, {}, {11200, 112, -11200}, 500},
      {"combined 5 % with 7 %", TAX_COMBINED, 500, 0, {}, {}, {11200, 1, 99999}, 700},
      {"no rate", 0, 0, 0, {}, {}, {11900}},
      {"exempt", TAX_EXEMPT | ADD, 1900, 0, {}, {}, {11900}},
  };

  const std::string input = (root_.path() / "tax_cases.txt").string();
  std::ofstream out(input);
  std::vector<std::string> got, labels;
  for (const Case& c : cases) {
    SetTax(1, c.status, c.rate, c.limit);
    SetTax(2, c.combined != 0 ? TAX_COMBINED : 0, c.combined);
    SetSteps(1, c.steps, c.repeat);
    auto list = [](const Bytes& t) {
      std::string s;
      for (u8 w : t) s += (s.empty() ? "" : ",") + std::to_string(w);
      return s.empty() ? std::string("-") : s;
    };
    for (long long a : c.amounts) {
      out << c.status << ' ' << c.rate << ' ' << c.limit << ' ' << list(c.steps) << ' '
          << list(c.repeat) << ' ' << c.combined << ' ' << a << '\n';
      WM_TaxNo.set(1);
      ASSERT_EQ(ReadTax(), 1);
      Bcd amount = num(std::to_string(a));
      RemoveGstVat(amount);
      GetTax(amount);
      got.push_back(str(amount));
      labels.push_back(std::string(c.what) + " on " + std::to_string(a));
    }
  }
  out.close();

  int status = -1;
  const std::string script = std::string(JPOS_SOURCE_DIR) + "/tests/files/tax_oracle.py";
  const std::string output = RunTool({"/usr/bin/python3", script, input}, status);
  ASSERT_EQ(status, 0) << "the oracle script failed";
  std::istringstream expected(output);
  std::size_t i = 0;
  for (std::string want; expected >> want; ++i) {
    ASSERT_LT(i, got.size());
    EXPECT_EQ(got[i], want == "-0" ? "0" : want) << labels[i];
  }
  EXPECT_EQ(i, got.size());

  // The edge values of the list above, as the oracle gives them.
  const std::string by_hand[] = {"0", "1", "1", "2", "2", "3", "3", "-2"};
  for (std::size_t k = 0; k < std::size(by_hand); ++k) EXPECT_EQ(got[k], by_hand[k]) << labels[k];
}

// A toggled tax: one with bit 10 applies only while its bit of the toggle mask is set; the
// others ignore the mask here (the sale's computation takes it).
TEST_F(Taxes, TheToggleMaskSwitchesATaxOfBit10On) {
  SetTax(3, TAX_ADD_ON | TAX_TOGGLED_ON, 1000);
  for (const u8 mask : {u8{0}, u8{0x04}, u8{0xFB}}) {
    WM_TaxMask.set(mask);
    Bcd amount = num("2000");
    GetTax(amount);
    EXPECT_EQ(str(amount), (mask & 0x04) != 0 ? "200" : "0") << int{mask};
  }
}

// --- The record ----------------------------------------------------------------------------------

// The factory records: the name, the print mask, zeros; the step tables lie before the
// totals and are cleared too; the working copy reads the fields back.
TEST_F(Taxes, FactoryRecordsAndTheirWayBack) {
  Bytes tax1 = {'T', 'a', 'x', ' ', ' ', ' ', ' ', '1', 0, 0, 0, 0, 0, 0};
  Bytes numbers(12, 0);
  numbers[8] = 0x7F;
  numbers[9] = 0x80;
  Bytes stored = tax1;
  stored.insert(stored.end(), numbers.begin(), numbers.end());
  EXPECT_EQ(data(TAX_BASE, 26), stored);
  EXPECT_EQ(data(TAX_BASE + 7 * TAX_SIZE, 8), (Bytes{'T', 'a', 'x', ' ', ' ', ' ', ' ', '8'}));

  StepLayout();
  std::memset(MemPtr + TAX_BASE, 0xEE, 8 * TAX_SIZE);  // old bytes everywhere
  InitTax();
  EXPECT_EQ(data(TAX_BASE + TAX_SIZE, 26), (Bytes{'T',  'a', 'x', ' ', 0, 0, 0, 0, 0, 0, 0, 0, 0x7F,
                                                  0x80, 0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0}));

  // A record programmed: its fields in order, the used-step bytes first of the first table.
  WM_TaxNo.set(2);
  ASSERT_EQ(ReadTax(), 1);
  std::memcpy(WM_TaxName.ptr(), "VAT", 4);
  WM_TaxRate.set(0x01020304);
  WM_TaxLimit.set(0x05060708);
  WM_TaxPrintMask.set(0x0A09);
  WM_TaxStatus.set(0x0C0B);
  WM_TaxStepsUsed.set(0x0D);
  WM_TaxRepeatUsed.set(0x0E);
  ASSERT_EQ(WriteTax(), 1);
  EXPECT_EQ(data(TAX_BASE + TAX_SIZE, 18),
            (Bytes{'V', 'A', 'T', 0, 4, 3, 2, 1, 8, 7, 6, 5, 9, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E}));
  WM_TaxRec.fill(0);
  ASSERT_EQ(ReadTax(), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(WM_TaxName.ptr()), "VAT");
  EXPECT_EQ(WM_TaxRate.get(), 0x01020304u);
  EXPECT_EQ(WM_TaxRepeatUsed.get(), 0x0E);

  // Record numbers outside 1..count are refused; the ninth never exists for the sale.
  for (const int n : {0, 9}) {
    WM_TaxNo.set(static_cast<u8>(n));
    EXPECT_EQ(GetTaxOffset(), 0) << n;
  }
  // Step tables that pass the place of the totals make the whole file refused.
  AM_TaxSteps.set(5);
  WM_TaxNo.set(1);
  EXPECT_EQ(ReadTax(), 0);
  EXPECT_EQ(CheckRecordFiles(), 1);
}

// Programming: the lines that exist by the settings, at most 50 lines of the first table
// (the repeating table's lines begin at 58), and a step written sets its table's used count.
TEST_F(Taxes, ProgrammingLines) {
  // Records of 123 bytes (the clerk and tender files after them left out): names of 14, a
  // first table of 60 steps and a repeating one of 3 before the totals at 100.
  AM_TenderCount.set(0);
  AM_TaxSteps.set(60);
  AM_TaxRepeatSteps.set(3);
  StoreLe<u16>(AM + AM_DESC_TAXES + DESC_TOTALS, 100);
  AmChanged();
  StoreLe<u32>(AM + AM_DESC_TAXES + DESC_RECSIZE, 123);
  AmChanged();
  WM_ProgRecNo.set(2);
  char text[40];
  struct Line {
    int line, result;
  } lines[] = {{0, 1},  {1, 1},  {2, 1},  {7, 1},  {8, 1},  {57, 1},
               {58, 1}, {60, 1}, {61, 0}, {62, 0}, {400, 0}};
  for (const Line& l : lines) EXPECT_EQ(ProgTax(3, text, l.line), l.result) << l.line;
  AM_TaxRepeatSteps.set(0);
  StoreLe<u16>(AM + AM_DESC_TAXES + DESC_TOTALS, 97);
  AmChanged();
  for (const Line& l : {Line{8 + 49, 1}, Line{58, 0}})
    EXPECT_EQ(ProgTax(3, text, l.line), l.result);
  AM_TaxSteps.set(3);
  for (const Line& l : {Line{10, 1}, Line{11, 2}, Line{57, 2}, Line{58, 0}})
    EXPECT_EQ(ProgTax(3, text, l.line), l.result) << l.line;

  // Stored steps 4, 0, 6 and 7, 7, 0 with stale used counts: a step written (here its own
  // value again) counts the steps of its table before the first 0.
  AM_TaxSteps.set(60);
  AM_TaxRepeatSteps.set(3);
  StoreLe<u16>(AM + AM_DESC_TAXES + DESC_TOTALS, 100);
  AmChanged();
  const u32 record = TAX_BASE + 123;
  std::memcpy(MemPtr + record + 37, Bytes{4, 0, 6}.data(), 3);
  std::memcpy(MemPtr + record + 97, Bytes{7, 7, 0}.data(), 3);
  MemPtr[record + 26] = 3;
  MemPtr[record + 27] = 1;
  ClearEntry();
  KeyToE_Buf('4');
  ErrorNumber.set(0);
  EXPECT_EQ(ProgTax(1, text, 8), 1);
  EXPECT_EQ(MemPtr[record + 26], 1);
  ClearEntry();
  KeyToE_Buf('7');
  EXPECT_EQ(ProgTax(1, text, 59), 1);
  EXPECT_EQ(MemPtr[record + 27], 2);
  EXPECT_EQ(data(record + 37, 3), (Bytes{4, 0, 6}));
  EXPECT_EQ(data(record + 97, 3), (Bytes{7, 7, 0}));

  // A record that does not exist is error 6.
  WM_ProgRecNo.set(9);
  EXPECT_EQ(ProgTax(0, text, 8), 0);
  EXPECT_EQ(ErrorNumber.get(), 6);
}

// --- The sale ------------------------------------------------------------------------------------

// Tax 1 an included 19 %, tax 2 an add-on 5 %: 119.00 on department 1 and 10.00 on department 2.
// The subtotal adds, prints, stores and posts the add-on tax and posts the included one; the
// tender's final computation prints and stores the included tax without posting it again.
TEST_F(Taxes, ASaleComputesPrintsStoresAndPostsItsTaxes) {
  SetTax(1, 0, 1900, 0, "VAT");
  SetTax(2, TAX_ADD_ON, 500, 0, "Sales tax");
  DeptTaxes(1, 0x01);
  DeptTaxes(2, 0x02);
  Keys({"1", "1", "9", "0", "0", "D1", "1", "0", "0", "0", "D2"});
  ASSERT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(Reg(1), "11900");
  EXPECT_EQ(Reg(2), "1000");
  SpooledText();
  const int first = TBufCount();
  TransactionSubt(1);
  EXPECT_EQ(str(LoadBcd(WM_SaleTotal)), "12950");
  EXPECT_EQ(SpooledText(),
            (Lines{std::string(42, '-'), Line("Taxable Sales tax", "10,00"),
                   Line("Sales tax", "0,50"), "  2 Total" + Blanks(27) + "129,50", ""}));
  EXPECT_EQ(TaxRecords(first), (Lines{"262 1 1000"}));
  EXPECT_EQ(Totals(1), "1 1 11900");
  EXPECT_EQ(Totals(2), "1 1 1000");

  const int tender = TBufCount();
  CalculateTax(1, 5);
  EXPECT_EQ(SpooledText(), (Lines{Line("Taxable VAT", "100,00"), Line("VAT", "19,00")}));
  EXPECT_EQ(TaxRecords(tender), (Lines{"261 1 11900"}));
  EXPECT_EQ(Totals(1), "1 1 11900");
  EXPECT_EQ(WM_TaxNo.get(), 2);  // the current tax is kept

  // The buffer prints the tax records again as the sale printed them, and the void of the
  // sale takes back what it posted.
  TBufPrint(3, 0, PRN_RECEIPT);
  Lines again;
  for (const std::string& l : SpooledText())
    if (l.find("tax") != std::string::npos || l.find("VAT") != std::string::npos)
      again.push_back(l);
  EXPECT_EQ(again, (Lines{Line("Taxable Sales tax", "10,00"), Line("Sales tax", "0,50"),
                          Line("Taxable VAT", "100,00"), Line("VAT", "19,00")}));
  TBufUpdate(0);
  EXPECT_EQ(Totals(1), "0 0 0");
  EXPECT_EQ(Totals(2), "0 0 0");
}

// The taxes of an open guest check with the present sale (the check holding no stored taxes
// here): mode 0 gives the taxes on the total the sale total; modes 1 and 2 reverse nothing
// without a toggle mask; mode 3 prints each add-on tax and leaves the total as it is.
TEST_F(Taxes, TheTaxesOfAGuestCheck) {
  SetTax(1, TAX_ADD_ON, 1000, 0, "Tax A");
  SetTax(2, TAX_ADD_ON | TAX_ON_TOTAL, 500, 0, "Tax B");
  SetTax(3, 0, 1900, 0, "VAT");
  SetRegs({"10000", "0", "11900"});
  StoreBcd(WM_SaleTotal, num("23000"));
  GetBalanceTax(0);
  EXPECT_EQ(Reg(2), "23000");
  EXPECT_TRUE(SpooledText().empty());
  GetBalanceTax(1);
  GetBalanceTax(2);
  EXPECT_TRUE(SpooledText().empty());
  EXPECT_EQ(TBufCount(), 0);
  // Mode 3 adds the sale total to the register of the tax on the total.
  SetRegs({"10000", "1000", "11900"});
  GetBalanceTax(3);
  EXPECT_EQ(SpooledText(), (Lines{Line("Taxable Tax A", "100,00"), Line("Tax A", "10,00"),
                                  Line("Taxable Tax B", "240,00"), Line("Tax B", "12,00")}));
  EXPECT_EQ(str(LoadBcd(WM_SaleTotal)), "23000");
  GetBalanceTax(4);
  EXPECT_EQ(SpooledText(), (Lines{Line("Taxable VAT", "100,00"), Line("VAT", "19,00")}));
}

// The toggle mask of the sale (option 158): a tax without bit 10 whose bit is set computes 0
// and prints its amount with the star in place of the currency symbol; a tax with bit 10
// applies only while its bit is set and never shows the star. The mask is kept in the ticket.
TEST_F(Taxes, ToggledTaxesInTheSale) {
  SetOption(OPT_SALE_TAX_SHIFT, true);
  SetTax(1, TAX_ADD_ON | TAX_PRINT_ZERO, 1000, 0, "Tax A");
  SetTax(2, TAX_ADD_ON | TAX_TOGGLED_ON, 1000, 0, "Tax B");
  struct Case {
    u8 mask;
    Lines printed;
    const char* total;
  } cases[] = {
      {0x00,
       {Line("Taxable Tax A", "100,00"), Line("Tax A", "10,00"), Line("Taxable Tax B", "100,00")},
       "11000"},
      {0x01,
       {Line("Taxable Tax A", "100,00"), Line("Tax A", "***0,00"), Line("Taxable Tax B", "100,00")},
       "10000"},
      {0x03,
       {Line("Taxable Tax A", "100,00"), Line("Tax A", "***0,00"), Line("Taxable Tax B", "100,00"),
        Line("Tax B", "10,00")},
       "11000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.mask});
    SetRegs({"10000", "10000"});
    StoreBcd(WM_SaleTotal, num("10000"));
    WM_TaxMask.set(c.mask);
    CalculateTax(0, 1);
    EXPECT_EQ(SpooledText(), c.printed);
    EXPECT_EQ(str(LoadBcd(WM_SaleTotal)), c.total);
    EXPECT_EQ(WM_TicketTaxExempt.get(), c.mask);
  }
  // Without option 158 the mask is not the sale's: both taxes as they are.
  SetOption(OPT_SALE_TAX_SHIFT, false);
  WM_TaxMask.set(0x03);
  StoreBcd(WM_SaleTotal, num("10000"));
  CalculateTax(0, 0);
  EXPECT_EQ(str(LoadBcd(WM_SaleTotal)), "12000");
}

// A tax on the total (bit 2) is worked out in a second pass on the sale total, which by then
// holds the add-on taxes of the first pass; with option 177 the exempt tax's sales are left
// out of it.
TEST_F(Taxes, TheTaxOnTheTotalHoldsTheAddOnTaxes) {
  SetTax(1, TAX_ADD_ON, 1000, 0, "Tax A");
  SetTax(3, TAX_ADD_ON | TAX_ON_TOTAL, 500, 0, "Tax C");
  SetTax(4, TAX_EXEMPT, 0, 0, "Exempt");
  for (const bool leave_out : {false, true}) {
    SCOPED_TRACE(leave_out);
    SetOption(OPT_TAX_NON_TAXABLE_OUT, leave_out);
    SetRegs({"10000", "0", "0", "2000"});
    StoreBcd(WM_SaleTotal, num("12000"));
    CalculateTax(0, 0);
    EXPECT_EQ(Reg(3), leave_out ? "11000" : "13000");
    EXPECT_EQ(str(LoadBcd(WM_SaleTotal)), leave_out ? "13550" : "13650");
  }
  EXPECT_EQ(TBufCount(), 0);  // mode 0 stores nothing
}

// The lines of one tax by its status bits: an included 19 % tax "VAT" with its tax 19.00 on
// 119.00 (an add-on or combined tax 5.00 or 19.00 on the net 100.00).
TEST_F(Taxes, TheLinesOfATaxByItsStatus) {
  const std::string taxable = Line("Taxable VAT", "100,00"), tax = Line("VAT", "19,00");
  struct Case {
    const char* what;
    u16 status;
    const char *x, *n;  // null: absent
    Lines printed;
  } cases[] = {
      {"included", 0, "1900", "11900", {taxable, tax}},
      {"with the gross",
       TAX_GROSS_LINE,
       "1900",
       "11900",
       {Line("Gross VAT", "119,00"), taxable, tax}},
      {"no base lines", TAX_NO_BASE_LINE, "1900", "11900", {tax}},
      {"the base only", TAX_BASE_ONLY, "1900", "11900", {taxable}},
      {"the rate after the name",
       TAX_RATE_IN_NAME,
       "1900",
       "11900",
       {taxable, Line("VAT 19%", "19,00")}},
      {"combined: no names",
       TAX_COMBINED | TAX_GROSS_LINE,
       "1900",
       "10000",
       {Line("Gross", "119,00"), Line("Taxable", "100,00"), tax}},
      {"add-on",
       TAX_ADD_ON | TAX_GROSS_LINE,
       "500",
       "10000",
       {Line("Gross VAT", "105,00"), taxable, Line("VAT", "5,00")}},
      {"exempt", TAX_EXEMPT, "0", "11900", {Line("VAT", "119,00")}},
      {"exempt without base lines", TAX_EXEMPT | TAX_NO_BASE_LINE, "0", "11900", {}},
      {"a zero tax on a zero base", 0, "0", "0", {}},
      {"a zero tax: the base only", 0, "0", "11900", {Line("Taxable VAT", "119,00")}},
      {"zeros printed",
       TAX_PRINT_ZERO,
       "0",
       "0",
       {Line("Taxable VAT", "0,00"), Line("VAT", "0,00")}},
      {"an absent tax", 0, nullptr, "11900", {Line("Taxable VAT", "119,00")}},
      {"a zero toggled tax without base lines",
       TAX_NO_BASE_LINE | TAX_TOGGLED_ON,
       "0",
       "11900",
       {}},
      {"a zero tax without base lines", TAX_NO_BASE_LINE, "0", "11900", {Line("VAT", "0,00")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetTax(1, c.status, 1900, 0, "VAT");
    const Bcd x = c.x != nullptr ? num(c.x) : ZERO, n = num(c.n);
    PrintTax(0, c.x != nullptr ? &x : nullptr, &n);
    EXPECT_EQ(SpooledText(), c.printed);
    EXPECT_EQ(PrinterSelection.get(), 0x807F);
  }
  // Taxes without names: the rate names the tax line.
  AM_TaxNameLen.set(0);
  SetTax(1, 0, 1950);
  const Bcd x = num("1950"), n = num("11950");
  PrintTax(0, &x, &n);
  EXPECT_EQ(SpooledText(), (Lines{Line("Taxable", "100,00"), Line("19.5%", "19,50")}));
}

// Where the lines of a tax go: the print mask, the screen text window for included taxes
// only with option 498, and with option 333 only on the ticket of a guest check with a bill.
TEST_F(Taxes, WhereTheLinesOfATaxGo) {
  static int screen_lines;
  OutPutTrace = [](int output, const char*, const char*) {
    if (output == 4) ++screen_lines;
  };
  struct Case {
    const char* what;
    u16 status, mask;
    std::function<void()> settings;
    int receipt, screen;
  } cases[] = {
      {"an add-on tax", TAX_ADD_ON, 0x807F, [] {}, 2, 2},
      {"an included tax", 0, 0x807F, [] {}, 2, 0},
      {"an included tax with 498", 0, 0x807F, [] { SetOption(OPT_INCLUDED_TAX_ON_SCREEN, true); },
       2, 2},
      {"a mask without the receipt", TAX_ADD_ON, 0x805F, [] {}, 0, 2},
      {"333 without a guest check", TAX_ADD_ON, 0x807F, [] { SetOption(OPT_FISCAL_ROUTING, true); },
       0, 0},
      {"333 on a guest check without a bill", TAX_ADD_ON, 0x807F,
       [] {
         SetOption(OPT_FISCAL_ROUTING, true);
         WM_TicketBalKind.set(TREC_TABLE);
         WM_BillCounter.set(0xFFFF);
       },
       0, 0},
      {"333 on a guest check with a bill", TAX_ADD_ON, 0x807F,
       [] {
         SetOption(OPT_FISCAL_ROUTING, true);
         WM_TicketBalKind.set(TREC_TABLE);
         WM_BillCounter.set(65533);
       },
       2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetOption(OPT_INCLUDED_TAX_ON_SCREEN, false);
    SetOption(OPT_FISCAL_ROUTING, false);
    WM_TicketBalKind.set(0);
    c.settings();
    SetTax(1, c.status, 1000, 0, "Tax");
    WM_TaxPrintMask.set(c.mask);
    ASSERT_EQ(WriteTax(), 1);
    screen_lines = 0;
    const Bcd x = num("100"), n = num("1000");
    PrintTax(0, &x, &n);
    EXPECT_EQ(static_cast<int>(SpooledText().size()), c.receipt);
    EXPECT_EQ(screen_lines, c.screen);
    EXPECT_EQ(PrinterSelection.get(), 0x807F);
  }
}

// The summary of the included taxes: with option 145 the "NET Sales" line (the net less the
// tax), with option 363 the "Total Tax" line; record 85 holds the tax (363) and the net in
// its two fields, where the readers of the record look for them. A split bill's own
// computation (state 5) prints nothing.
TEST_F(Taxes, TheSummaryOfTheIncludedTaxes) {
  SetTax(1, 0, 1900, 0, "VAT");
  SetTax(2, 0, 700, 0, "VAT 7");
  // 119.00 and 53.50: the taxes 19.00 and 3.50, the net 150.00.
  struct Case {
    bool net_line, total_line;
    Lines summary;
    const char *field1, *field2;
  } cases[] = {
      {true, false, {Line("NET Sales", "150,00")}, "0", "15000"},
      {false, true, {Line("Total Tax", "22,50")}, "2250", "17250"},
      {true, true, {Line("NET Sales", "150,00"), Line("Total Tax", "22,50")}, "2250", "15000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.net_line) + std::to_string(c.total_line));
    SetOption(OPT_NET_SALES_LINE, c.net_line);
    SetOption(OPT_TOTAL_TAX, c.total_line);
    SetRegs({"11900", "5350"});
    WM_TBufCount.set(0);
    CalculateTax(1, 5);
    Lines printed = SpooledText();
    ASSERT_EQ(printed.size(), 4 + c.summary.size());
    EXPECT_EQ(Lines(printed.begin() + 4, printed.end()), c.summary);
    ASSERT_EQ(TBufCount(), 3);
    u8* rec = TBufRecord(2);
    EXPECT_EQ(TRecCode(rec), TREC_TAX_TOTAL);
    Bcd f1, f2;
    TRec_RW(0, f1, rec);
    TRec_RW(1, f2, rec);
    EXPECT_EQ(str(f1), c.field1);
    EXPECT_EQ(str(f2), c.field2);
  }
  WM_BalState.set(5);
  WM_TBufCount.set(0);
  CalculateTax(1, 3);
  EXPECT_TRUE(SpooledText().empty());
  EXPECT_EQ(TBufCount(), 0);
}

// The rounding tender's spread: the taxable amounts of the taxes with a rate change in
// proportion and together by exactly the cash-rounding difference of their sum (P91 3: to
// 0.00 or 0.50); without a taxed amount the first amount of a zero-rate tax takes it.
TEST_F(Taxes, TheRoundingSpreadMovesTheAmountsByExactlyTheDifference) {
  SetParam(P_CASH_ROUND_MODE, 3);
  SetTax(1, 0, 1900);
  SetTax(2, 0, 700);
  SetTax(3, 0, 0);
  struct Case {
    std::vector<const char*> before, after;
  } cases[] = {
      {{"1000", "2000", "500"}, {"1000", "2000", "500"}},  // 35.00: nothing to round
      {{"1010", "2020", "7"}, {"1014", "2029", "7"}},      // 30.37 -> 30.50: 4 and 9
      {{"333", "333", "333"}, {"334", "333", "333"}},      // 9.99 -> 10.00: the first takes 1
      {{"-1010", "-2020", "0"}, {"-1017", "-2033", "0"}},  // -30.30 -> -30.50
      {{"0", "0", "1017"}, {"0", "0", "1000"}},            // no taxed amount
  };
  for (const Case& c : cases) {
    SetRegs(c.before);
    CorrectTaxableRound();
    EXPECT_EQ((Lines{Reg(1), Reg(2), Reg(3)}), Lines(c.after.begin(), c.after.end()))
        << c.before[0] << " " << c.before[1] << " " << c.before[2];
  }
}

// The tax shift of a price level: which registers move for which level bits (taxable amount
// and companion together); with option 231 or 245 the unvoided items of the seat then carry
// the level.
TEST_F(Taxes, TheTaxShiftOfAPriceLevel) {
  struct Case {
    u16 status;
    int shifted;
    std::vector<const char*> after;
  } cases[] = {
      {0x0041, 1, {"0", "300", "0", "1100"}},     // 1 into 2, 3 into 4
      {0x0061, 1, {"0", "300", "0", "1100"}},     // bit 0 alone decides
      {0x0060, 1, {"0", "200", "400", "800"}},    // 1 into 3
      {0x0440, 1, {"100", "0", "500", "800"}},    // 2 into 3
      {0x0860, 1, {"200", "0", "400", "800"}},    // 1 into 3, then 2 into 1
      {0x0840, 0, {"100", "200", "300", "800"}},  // bit 11 alone is no shift
      {0x0021, 0, {"100", "200", "300", "800"}},  // no bit 6
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    SetRegs({"100", "200", "300", "800"});
    for (std::size_t i = 0; i < 4; ++i) WM_TaxableQty.set(i, WM_Taxable.get(i));
    EXPECT_EQ(ApplyTaxShift(c.status), c.shifted);
    for (int n = 1; n <= 4; ++n) {
      EXPECT_EQ(Reg(n), c.after[static_cast<std::size_t>(n - 1)]) << n;
      EXPECT_EQ(str(WM_TaxableQty.get(static_cast<std::size_t>(n - 1))), Reg(n)) << n;
    }
  }

  // Three price levels; two items sold at level 1, the second voided: the shift to level 3
  // reaches the first only.
  AM_LevelCount.set(3);
  SetOption(OPT_TAX_LETTERS, true);
  WM_LevelNo.set(1);
  Keys({"5", "0", "0", "D1", "3", "0", "0", "D2"});
  ASSERT_EQ(TBufCount(), 5);
  TBufRecord(4)[2] |= TREC_FLAG_VOIDED;
  const std::vector<u8> voided(TBufRecord(4), TBufRecord(4) + TREC_SIZE);
  WM_LevelNo.set(3);
  EXPECT_EQ(ApplyTaxShift(0x0041), 1);
  Bcd price;
  TRec_RW(1, price, TBufRecord(3));
  EXPECT_EQ(ExtractPriceLevel(price), 3);
  EXPECT_EQ(str(price), "500");
  EXPECT_EQ(std::vector<u8>(TBufRecord(4), TBufRecord(4) + TREC_SIZE), voided);
}

// The four-tax scheme (option 179): an item of taxes 1 and 2 also fills tax 5, and tax 2 is
// worked out on its amount plus tax 1 of it.
TEST_F(Taxes, TheFourTaxSchemeAddsTax1ToTheBaseOfTheOthers) {
  SetOption(OPT_FOUR_TAXES, true);
  SetTax(1, TAX_ADD_ON, 500, 0, "GST");
  SetTax(2, TAX_ADD_ON, 800, 0, "PST");
  DeptTaxes(1, 0x03);
  Keys({"1", "0", "0", "0", "0", "D1"});
  EXPECT_EQ((Lines{Reg(1), Reg(2), Reg(5)}), (Lines{"10000", "10000", "10000"}));
  StoreBcd(WM_SaleTotal, LoadBcd(WM_SaleAmount));
  CalculateTax(0, 0);
  EXPECT_EQ(str(LoadBcd(WM_SaleTotal)), "11340");  // 5.00 and 8 % of 105.00
}

// Other services of the sale: the exempt tax's sales leave an amount; the taxes post under
// the tender with option 171 (and not in the sale's own computation); a change amount is
// spread over the included taxes, the first taking what the proportions leave.
TEST_F(Taxes, ServicesOfTheSale) {
  SetTax(1, 0, 1900, 0, "VAT");
  SetTax(2, 0, 700, 0, "VAT 7");
  SetTax(3, TAX_ADD_ON, 500, 0, "Sales tax");
  SetTax(4, TAX_EXEMPT, 0, 0, "Exempt");
  SetRegs({"10000", "5000", "3000", "2000"});
  Bcd amount = num("20000");
  RemoveNonTax(amount);
  EXPECT_EQ(str(amount), "18000");

  SetOption(OPT_TAX_PER_SALPER, true);
  CalculateTax(0, 1);
  EXPECT_EQ(Totals(3), "0 0 0");
  WM_SalPerNo.set(4);
  WM_TenderNo.set(2);
  UpdateSalPerTax();
  EXPECT_EQ(Totals(1), "1 0 10000");
  EXPECT_EQ(Totals(3), "1 0 3000");
  EXPECT_EQ(Totals(4), "1 0 2000");
  EXPECT_EQ(WM_SalPerNo.get(), 4);
  SetOption(OPT_TAX_PER_SALPER, false);

  SetRegs({"10000", "5000", "3000"});
  CZ_AddChangeVat(num("100"));
  EXPECT_EQ((Lines{Reg(1), Reg(2), Reg(3)}), (Lines{"10066", "5034", "3000"}));
  // Posted on the taxes' totals (which hold the amounts posted under the tender): 67 and -1.
  EXPECT_EQ(Totals(1), "1 0 10066");
  EXPECT_EQ(Totals(2), "1 0 5034");
  EXPECT_EQ(WM_TaxNo.get(), 4);  // the current tax is kept
}

// The item line of a taxed department with option 121 shows the rate of its tax.
TEST_F(Taxes, TheItemLineShowsTheRateOfItsTax) {
  SetOption(OPT_TAX_RATE_LINE, true);
  SetTax(1, 0, 1900, 0, "VAT");
  SetTax(2, 0, 750, 0, "VAT 7.5");
  DeptTaxes(1, 0x01);
  DeptTaxes(2, 0x02);
  Keys({"1", "1", "9", "0", "0", "D1", "2", "0", "0", "D2"});
  const Lines printed = SpooledText();
  ASSERT_GE(printed.size(), 2u);
  EXPECT_EQ(Lines(printed.end() - 2, printed.end()),
            (Lines{"  1 Dept   1         19%            119,00",
                   "  1 Dept   2         7.5%             2,00"}));
}

// Cash-rounding mode 8 (P91) rounds the printed net and the stored taxable amount to 0.00 or
// 0.50 and, with option 218, the tax to 0.10; with option 222 the taxable amount is rounded
// before its tax is worked out.
TEST_F(Taxes, CashRoundingOfTheTaxLines) {
  SetParam(P_CASH_ROUND_MODE, 8);
  SetOption(OPT_ROUND_TAX, true);
  SetTax(1, TAX_ADD_ON, 700, 0, "Tax");
  for (const bool first : {false, true}) {
    SCOPED_TRACE(first);
    SetOption(OPT_GRAND_TOTAL_RULES, first);
    SetRegs({"12345"});
    StoreBcd(WM_SaleTotal, num("12345"));
    WM_TBufCount.set(0);
    CalculateTax(0, 1);
    // 7 % of 123.45 is 8.64 (8.60), of 123.50 8.65 (8.70).
    const char* tax = first ? "8,70" : "8,60";
    EXPECT_EQ(SpooledText(), (Lines{Line("Taxable Tax", "123,50"), Line("Tax", tax)}));
    EXPECT_EQ(TaxRecords(), (Lines{"261 0 12350"}));
    EXPECT_EQ(Reg(1), first ? "12350" : "12345");
    EXPECT_EQ(str(LoadBcd(WM_SaleTotal)), first ? "13215" : "13205");
  }
}

}  // namespace
