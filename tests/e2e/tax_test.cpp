// Taxes in the running register: the factory tax file written by the cold start, and taxed
// department items keyed on the serial keyboard, whose lines show the rates of their taxes,
// whose subtotal on the board's graphic customer display is their amount, and whose cash
// payment prints and posts the taxes.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/options.h"
#include "sim/lib/board_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/keyed_register.h"
#include "tests/support/le_bytes.h"
#include "tests/support/program.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr u16 DEPT_1 = 5001, DEPT_2 = 5002, CASH = 701;
// The factory files: taxes of 49 bytes (name 14, rate, limit, print mask, status) at 20150,
// departments of 92 bytes (name 16, group, routing, status, HALO byte, tax bits) at 3750.
constexpr u32 TAX_BASE = 20150, TAX_SIZE = 49, DEPT_BASE = 3750, DEPT_SIZE = 92;
constexpr u32 DEPT_TAX_BITS = 22;

// A tax record's fields before its totals.
Bytes tax_record(const std::string& name, u32 rate, u16 status) {
  Bytes r(name.begin(), name.end());
  r.resize(14, 0);
  for (const Bytes& field : {LeBytes(rate, 4), LeBytes(0, 4), LeBytes(0x807F, 2),
                             LeBytes(status, 2)})
    r.insert(r.end(), field.begin(), field.end());
  return r;
}

class TaxKeys : public KeyedRegister {};

// The cold start writes the eight factory taxes: "Tax" and the number, print mask 0x807F.
TEST_F(TaxKeys, TheColdStartWritesTheFactoryTaxes) {
  WriteFactoryFiles(root_);
  std::filesystem::remove(DataFile());
  {
    Program cold(root_, "jpos");
    ASSERT_EQ(cold.Wait(TIMEOUT_MS), 0) << cold.Log();
  }
  const Bytes d00 = ReadFileBytes(DataFile());
  ASSERT_EQ(d00.size(), 8388608u);
  for (const u32 n : {1u, 8u}) {
    const auto at = d00.begin() + TAX_BASE + TAX_SIZE * (n - 1);
    EXPECT_EQ(Bytes(at, at + 26), tax_record("Tax    " + std::to_string(n), 0, 0)) << n;
    EXPECT_EQ(Bytes(at + 26, at + 49), Bytes(23, 0)) << n;  // the totals
  }
}

// Tax 1 an included 19 %, tax 2 an add-on 5 %, departments 1 and 2 carrying them, the rate on
// the item lines (option 121): 119.00 and 10.00 print with their rates, and the subtotal on
// the customer display is the sale's amount, 129.00: without promotions the add-on tax comes
// with the total at the first tender (below).
TEST_F(TaxKeys, TaxedItemsShowTheirRatesAndTheSubtotalTheSaleAmount) {
  Start([&] { SetFileOption(root_, OPT_TAX_RATE_LINE); }, {DEPT_1, DEPT_2},
        [&] {
          PatchFile(DataFile(), TAX_BASE, tax_record("VAT", 1900, 0));
          PatchFile(DataFile(), TAX_BASE + TAX_SIZE, tax_record("Sales tax", 500, 1));
          PatchFile(DataFile(), DEPT_BASE + DEPT_TAX_BITS, {0x01});
          PatchFile(DataFile(), DEPT_BASE + DEPT_SIZE + DEPT_TAX_BITS, {0x02});
        },
        "jpos", {"--display", "R"});
  keys_->Keys("11900", {DEPT_1});
  keys_->Keys("1000", {DEPT_2});
  const Lines lines = PrintedUpTo("10,00");
  EXPECT_EQ(
      Only(lines,
           {"Dept   1         19%            119,00", "Dept   2         5%              10,00"}),
      (Lines{"Dept   1         19%            119,00", "Dept   2         5%              10,00"}));
  // The subtotal after each item (the board's graphic display, lines 3 and 4): 119.00 and
  // 10.00; neither tax adds anything yet.
  std::map<std::string, std::string> state;
  EXPECT_TRUE(WaitFor(
      [&] {
        state = BoardState();
        return state["line4"].find("129,00") != std::string::npos;
      },
      TIMEOUT_MS))
      << state["line4"];
  EXPECT_EQ(state["line3"], "TOTAL");
  EXPECT_EQ(state["line4"], std::string(17, '_') + " 129,00");
}

// The same taxes paid in cash: the add-on tax before the total, the included one at the end of
// the ticket (the included 19 % of 119,00: taxable 100,00 and tax 19,00; the add-on 5 % of
// 10,00: 0,50), the total of 129,50; jpos.d00 holds both taxes' totals once the sale has
// ended (checked by eye against the layout of the totals).
TEST_F(TaxKeys, ACashSalePrintsAndPostsItsTaxes) {
  Start([] {}, {DEPT_1, DEPT_2, CASH},
        [&] {
          PatchFile(DataFile(), TAX_BASE, tax_record("VAT", 1900, 0));
          PatchFile(DataFile(), TAX_BASE + TAX_SIZE, tax_record("Sales tax", 500, 1));
          PatchFile(DataFile(), DEPT_BASE + DEPT_TAX_BITS, {0x01});
          PatchFile(DataFile(), DEPT_BASE + DEPT_SIZE + DEPT_TAX_BITS, {0x02});
        });
  keys_->Keys("11900", {DEPT_1});
  keys_->Keys("1000", {DEPT_2});
  keys_->Keys("", {CASH});
  const Lines lines = PrintedUpTo("#000001");
  EXPECT_EQ(Only(lines, {"    Taxable Sales tax                10,00",
                         "    Sales tax                         0,50",
                         "  2 Total                           129,50",
                         "    Taxable VAT                     100,00",
                         "    VAT                              19,00"}),
            (Lines{"    Taxable Sales tax                10,00",
                   "    Sales tax                         0,50",
                   "  2 Total                           129,50",
                   "    Taxable VAT                     100,00",
                   "    VAT                              19,00"}));
  jpos_->Signal(SIGTERM);
  ASSERT_EQ(jpos_->Wait(TIMEOUT_MS), 0) << jpos_->Log();
  const Bytes d00 = ReadFileBytes(DataFile());
  ASSERT_EQ(d00.size(), 8388608u);
  // The first-period blocks (flag, counter 2, quantity 3 and amount 4 digit bytes, lowest
  // first): each tax counted once with quantity 1 and its taxable amount, 119,00 and 10,00.
  const auto tax1 = d00.begin() + TAX_BASE + 26, tax2 = tax1 + TAX_SIZE;
  EXPECT_EQ(Bytes(tax1, tax1 + 10), (Bytes{0x10, 0x01, 0, 0x01, 0, 0, 0x00, 0x19, 0x01, 0}));
  EXPECT_EQ(Bytes(tax2, tax2 + 10), (Bytes{0x10, 0x01, 0, 0x01, 0, 0, 0x00, 0x10, 0x00, 0}));
}

}  // namespace
