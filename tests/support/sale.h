// Test support: a register ready to sell on factory records, and what a sale leaves on the
// receipt and in the department totals.
#pragma once

#include <string>
#include <vector>

#include "app/core/memory.h"
#include "app/reports/totals.h"
#include "tests/support/fixtures.h"

// Factory memories after a cold start (HW_HardInit) with the factory records of the total
// sales, groups and departments; the receipt on the internal printer (present, 42 columns,
// no controller thread), no clerk or salesperson file (their records cannot be read yet,
// so a sale starts without them), clerk 1, the receipt on, two money decimals, the mode
// lock in R and an empty spooler.
class SaleMemories : public FactoryMemories {
 protected:
  void SetUp() override;
  void TearDown() override;
};
// The work memory of such a register (receipt on, two money decimals, clerk 1, lock R) and
// an empty spooler; the rest of WM is left as it is.
void ReadyToSell();

// The factory clerk (15) and salesperson (5) files of such a register written, clerk 1 and
// salesperson 1 current.
void WithStaffFiles();

// The widths of period p (0-3) made current, as the reports do before reading a block; the
// block at `at` read so; `active` tells whether it was.
void SetPeriodWidths(int period);
TotalBlock TotalBlockAt(u32 at, int period, u8 mask, bool* active = nullptr);

// The first-period block of department n's totals (factory department file).
struct DeptBlock {
  std::string counter, quantity, amount;
  std::string returned;  // quantity 2, the refunded quantity
  bool counted;
};
DeptBlock DeptTotals(int n);
// The first-period block (of the factory widths) that lies at `at` in the data memory.
DeptBlock TotalsAt(u32 at);

// The printed text of the spooled lines (style bytes before the text and trailing blanks
// dropped); the spooler is emptied.
std::vector<std::string> SpooledText();
