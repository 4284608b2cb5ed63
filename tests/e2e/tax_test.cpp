// Taxes in the running register: the factory tax file written by the cold start, and taxed
// department items keyed on the serial keyboard, whose lines show the rates of their taxes
// and whose subtotal on the board's graphic customer display holds the add-on tax.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/options.h"
#include "sim/lib/board_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/keyed_register.h"
#include "tests/support/program.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr u16 DEPT_1 = 5001, DEPT_2 = 5002;
// The factory files: taxes of 49 bytes (name 14, rate, limit, print mask, status) at 20150,
// departments of 92 bytes (name 16, group, routing, status, HALO byte, tax bits) at 3750.
constexpr u32 TAX_BASE = 20150, TAX_SIZE = 49, DEPT_BASE = 3750, DEPT_SIZE = 92;
constexpr u32 DEPT_TAX_BITS = 22;

// A tax record's fields before its totals.
Bytes tax_record(const std::string& name, u32 rate, u16 status) {
  Bytes r(name.begin(), name.end());
  r.resize(14, 0);
  for (const Bytes& field : {LittleEndian(rate, 4), LittleEndian(0, 4), LittleEndian(0x807F, 2),
                             LittleEndian(status, 2)})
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
// the customer display holds the add-on tax, 129.50.
TEST_F(TaxKeys, TaxedItemsShowTheirRatesAndTheSubtotalTheAddOnTax) {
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
  // 10.00 with the add-on tax of 0.50; the included tax adds nothing.
  std::map<std::string, std::string> state;
  EXPECT_TRUE(WaitFor(
      [&] {
        state = BoardState();
        return state["line4"].find("129,50") != std::string::npos;
      },
      TIMEOUT_MS))
      << state["line4"];
  EXPECT_EQ(state["line3"], "TOTAL");
  EXPECT_EQ(state["line4"], std::string(17, '_') + " 129,50");
}

}  // namespace
